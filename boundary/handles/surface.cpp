/*
 * Answers point queries on surface regions, whose second name is a plane "a|b|c|d" and whose name
 * holds three texts. A hit gives the plane's value at the point: coordinates in millionths of a
 * degree are scaled to degrees, and the result is cut toward zero and held to 32 bits. The info
 * call copies the region's position, bounds and texts. When d is nonzero, it also weights the
 * triangle's three corners at the search's stored point.
 */
#include "boundary/handles/surface_internal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "base/qstring.h"
#include "boundary/handles/handles.h"
#include "boundary/search/cursor_internal.h"
#include "boundary/search/search.h"
#include "platform/env.h"

namespace {

// The leading number of a text as the C runtime's atof reads it in the C
// locale: blanks, a sign, digits with a point and an exponent; 0 when none.
double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && platform::AsciiIsSpace(text[i])) ++i;
  // from_chars does not accept a leading '+', so it is skipped here; "+2.5" then reads as 2.5,
  // while '-' is left for from_chars.
  if (i < text.size() && text[i] == '+') ++i;
  double value = 0;
  const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
  // Text with no number, such as "" or "x", or a number out of range, makes from_chars report an
  // error, and 0 is returned.
  return result.ec == std::errc() ? value : 0.0;
}

// A value cut toward zero, held to the 32-bit range; NaN gives 0.
int32_t ClampValue(double v) {
  // The negated comparisons let NaN in, since every comparison with NaN is false; v != v then
  // picks 0. For example, -3e9 gives INT32_MIN.
  if (!(v > double(INT32_MIN))) return v != v ? 0 : INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return int32_t(v);
}

int32_t ValueAt(int32_t x, int32_t y, const char* plane) {
  const SurfacePlane p = ParseSurfacePlane(plane);
  // Example: x = 2,000,000 and y = 1,000,000 with plane "3|4|0.5|0" give 6 + 4 + 0.5 = 10.5,
  // truncated to 10. The plane text is parsed again on each call.
  return ClampValue(std::trunc(x / 1e6 * p.a + y / 1e6 * p.b + p.c));
}

}  // namespace

std::vector<std::string> SplitSurfaceTexts(const char* text, size_t count) {
  std::vector<std::string> pieces;
  const char* p = text ? text : "";
  while (*p && pieces.size() < count) {
    while (*p == '|') ++p;
    if (!*p) break;
    const char* end = std::strchr(p, '|');
    const size_t n = end ? size_t(end - p) : std::strlen(p);
    pieces.emplace_back(p, n);
    p += n;
  }
  // Short input is padded with empty strings, so callers can index 0 to count-1 without checks.
  pieces.resize(count);
  return pieces;
}

SurfacePlane ParseSurfacePlane(const char* text) {
  const std::vector<std::string> n = SplitSurfaceTexts(text, 4);
  // Example: "1|2" gives a=1, b=2, c=0, d=0.
  return {LeadingNumber(n[0]), LeadingNumber(n[1]), LeadingNumber(n[2]), LeadingNumber(n[3])};
}

int32_t pipSurfFindFirstValueIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                    int32_t* value) {
  if (!value) return -1;
  *value = -1;
  char name[kSurfaceNameBufferSize];
  int32_t r = pipObjectFindFirstContainingIntern(file, x, y, 0, name, sizeof name);
  if (r != 1) return r;
  pipObjectInfoStruct info;
  r = pipObjectGetInfoIntern(file, &info);
  if (r != 1) return r;
  *value = ValueAt(x, y, info.name2);
  return 1;
}

int32_t pipSurfFindNextValueIntern(pipObjectFileObject* file, int32_t* value) {
  if (!value) return -1;
  *value = -1;
  char name[kSurfaceNameBufferSize];
  int32_t r = pipObjectFindNextIntern(file, name, sizeof name);
  if (r != 1) return r;
  pipObjectInfoStruct info;
  r = pipObjectGetInfoIntern(file, &info);
  if (r != 1) return r;
  int32_t x = 0, y = 0;
  // A next hit has no query point of its own, so the plane is evaluated at the point the search
  // keeps.
  SearchGetExtraResults(file, &x, &y);
  *value = ValueAt(x, y, info.name2);
  return 1;
}

int32_t pipSurfGetCoordsIntern(pipObjectFileObject* file, int32_t* points, int32_t size,
                               uint32_t* count) {
  if (!points || size < 3) return -1;
  uint32_t partCounts[1] = {0};
  uint32_t parts = 0;
  const int32_t r = pipObjectGetCoordsIntern(file, points, uint32_t(size), partCounts, 1, &parts);
  // Only the first part's point count is reported, and only on success; count may be null.
  if (r == 1 && count) *count = partCounts[0];
  return r;
}

int32_t pipSurfGetInfoIntern(pipObjectFileObject* file, pipSurfInfo* out) {
  if (!out) return -1;
  pipObjectInfoStruct info;
  int32_t r = pipObjectGetInfoIntern(file, &info);
  if (r != 1) return r;
  // Zeroing first leaves the weights at 0 on each early return below.
  std::memset(out, 0, sizeof *out);
  out->x = info.x;
  out->y = info.y;
  std::memcpy(out->bounds, info.bounds, sizeof out->bounds);
  const std::vector<std::string> texts = SplitSurfaceTexts(info.name, 3);
  StrCopySized(out->text1, texts[0].c_str(), sizeof out->text1);
  StrCopySized(out->text2, texts[1].c_str(), sizeof out->text2);
  StrCopySized(out->text3, texts[2].c_str(), sizeof out->text3);
  const SurfacePlane plane = ParseSurfacePlane(info.name2);
  int32_t corners[6];
  uint32_t count = 0;
  r = pipSurfGetCoordsIntern(file, corners, 3, &count);
  // A region that is not a triangle still returns the lookup's result, with zero weights.
  if (r != 1 || count != 3) return r;
  if (plane.d == 0) return 1;
  int32_t px = 0, py = 0;
  SearchGetExtraResults(file, &px, &py);
  const double x = px / 1e6, y = py / 1e6;
  const double x1 = corners[0] / 1e6, y1 = corners[1] / 1e6;
  const double x2 = corners[2] / 1e6, y2 = corners[3] / 1e6;
  const double x3 = corners[4] / 1e6, y3 = corners[5] / 1e6;
  const double d = plane.d;
  // Each numerator is twice the signed area the point forms with the other two corners. Example:
  // corners (0,0), (1,0), (0,1), point (0.25,0.25) and d=1 give weights 0.5, 0.25 and 0.25.
  out->weights[0] = ((y2 - y3) * x - (x2 - x3) * y + (x2 * y3 - x3 * y2)) / d;
  out->weights[1] = ((x1 - x3) * y - (y1 - y3) * x - (x1 * y3 - x3 * y1)) / d;
  out->weights[2] = ((y1 - y2) * x - (x1 - x2) * y + (x1 * y2 - x2 * y1)) / d;
  return 1;
}
