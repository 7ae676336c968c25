// A boundary file with its attribute file (.gsb, .gsa): opened for
// searching, then a search of each kind at the middle and over the bounds
// the header gives, the current object's record, points and attributes, and
// the radius search over its points, and the same file opened as a surface
// file.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/boundary/import.h"

namespace {

// Every hit of the search begun (a few hundred at most), with the current
// object's record, points and attributes for the first few.
void Walk(uint32_t file, int32_t first, const pipObjectFileInfoStruct& info, int32_t x, int32_t y) {
  char name[128];
  static std::vector<int32_t> points;
  static std::vector<uint32_t> parts;
  for (int n = 0; first > 0 && n < 300; ++n) {
    if (n < 4) {
      pipObjectInfoStruct object;
      pipObjectGetInfo(file, &object);
      uint32_t pointCount = 0, partCount = 0, got = 0;
      pipObjectGetNumCoords(file, &pointCount, &partCount);
      const uint32_t maxPoints = std::min<uint32_t>(std::max(info.maxPoints, pointCount), 1u << 20);
      const uint32_t maxParts = std::min<uint32_t>(std::max(info.maxParts, partCount), 1u << 16);
      points.resize(2 * size_t(maxPoints) + 2);
      parts.resize(size_t(maxParts) + 1);
      pipObjectGetCoords(file, points.data(), maxPoints, parts.data(), int32_t(maxParts), &got);
      pipObjectDistanceToBorder(file, x, y);
      pipPointInPoly(file, x, y);
      int32_t count = 0;
      pipObjectGetAttributeCount(file, &count);
      pipAttributeInfoStruct attribute;
      for (int32_t a = 0; a < std::min(count, 64); ++a)
        pipObjectGetAttributeInfoByNumber(file, uint32_t(a), &attribute);
      pipObjectGetAttributeInfoByName(file, "NAME", &attribute);
    }
    first = pipObjectFindNext(file, name, sizeof name);
  }
}

// The radius search over the file's points: a radius, the nearest and a
// rectangle about the middle, enough queries that the tree of the file's
// index is made and the later ones are answered from it.
void RadiusSearch(uint32_t context, uint32_t file, const pipObjectFileInfoStruct& info, int32_t x,
                  int32_t y) {
  uint32_t search = 0;
  if (pipRadInit(context, int32_t(info.coordinateKind), &search) != 1) return;
  if (pipRadLoadPoints(search, file) == 1) {
    const uint32_t queries = std::min<uint32_t>(info.pointCount / 64 + 3, 200);
    char name[128];
    int32_t hx = 0, hy = 0;
    // Coordinates near the middle, held to the 32-bit range.
    auto near = [](int32_t v, int64_t d) {
      return int32_t(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
    };
    for (uint32_t q = 0; q < queries; ++q) {
      const int32_t qx = near(x, int64_t(q * 7919 % 20001) - 10000);
      const int32_t qy = near(y, int64_t(q * 104729 % 20001) - 10000);
      int32_t r = 0;
      if (q % 3 == 0)
        r = pipRadFindFirstInRadius(search, qx, qy, 30000, &hx, &hy, name, sizeof name);
      else if (q % 3 == 1)
        r = pipRadFindFirstNearest(search, qx, qy, 1 + int32_t(q % 7), &hx, &hy, name, sizeof name);
      else
        r = pipRadFindFirstInRect(search, near(qx, -50000), near(qy, -50000), near(qx, 50000),
                                  near(qy, 50000), &hx, &hy, name, sizeof name);
      for (int n = 0; r > 0 && n < 50; ++n) r = pipRadFindNext(search, &hx, &hy, name, sizeof name);
    }
  }
  pipRadTerm(search);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.gsb", "in.gsa"});
  const std::string path = fuzzsupport::PathOf("in.gsb");
  const uint32_t context = fuzzboundary::Context();
  uint32_t file = 0;
  if (pipObjectFileOpen(context, path.c_str(), 1, &file) == 1) {
    pipObjectFileInfoStruct info{};
    pipObjectHandleFileQuery(file, &info);
    pipObjectFileExtraInfoStruct extra;
    pipObjectHandleFileQueryEx(file, &extra);
    const int32_t x = int32_t((int64_t(info.bounds[0]) + info.bounds[2]) / 2);
    const int32_t y = int32_t((int64_t(info.bounds[1]) + info.bounds[3]) / 2);
    char name[128];
    Walk(file, pipObjectFindFirstContaining(file, x, y, 0, name, sizeof name), info, x, y);
    Walk(file, pipObjectFindFirstContaining(file, x, y, 5000, name, sizeof name), info, x, y);
    Walk(file, pipObjectFindFirstContainingEx(file, x, y, 5000, name, sizeof name), info, x, y);
    Walk(file,
         pipObjectFindFirstRect(file, info.bounds[0], info.bounds[1], info.bounds[2],
                                info.bounds[3], name, sizeof name),
         info, x, y);
    Walk(file, pipObjectFindFirstName(file, "*", name, sizeof name), info, x, y);
    Walk(file, pipObjectFindFirstNearest(file, x, y, 5, name, sizeof name), info, x, y);
    Walk(file, pipObjectFindFirstNearestEx(file, x, y, 5, "NAME > A", name, sizeof name), info, x,
         y);
    const int32_t square[] = {
        info.bounds[0], info.bounds[1], x, info.bounds[1], x, y, info.bounds[0], y,
        info.bounds[0], info.bounds[1]};
    const uint32_t ring[] = {5};
    double share = 0;
    Walk(file, pipObjectFindFirstPolygonEx(file, square, ring, 1, name, sizeof name, 20, &share),
         info, x, y);
    RadiusSearch(context, file, info, x, y);
    pipObjectFileClose(file);
  }
  uint32_t surface = 0;
  if (pipSurfFileOpen(context, path.c_str(), 1, &surface) == 1) {
    pipObjectFileInfoStruct info{};
    pipObjectHandleFileQuery(surface, &info);
    const int32_t x = int32_t((int64_t(info.bounds[0]) + info.bounds[2]) / 2);
    const int32_t y = int32_t((int64_t(info.bounds[1]) + info.bounds[3]) / 2);
    int32_t value = 0;
    for (int32_t found = pipSurfFindFirstValue(surface, x, y, &value), n = 0; found == 1 && n < 50;
         ++n) {
      pipSurfInfo surf;
      pipSurfGetInfo(surface, &surf);
      int32_t corners[16];
      uint32_t count = 0;
      pipSurfGetCoords(surface, corners, 8, &count);
      found = pipSurfFindNextValue(surface, &value);
    }
    pipSurfFileClose(surface);
  }
  return 0;
}
