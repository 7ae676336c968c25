// gsbtool's commands that ask a boundary file without points: info (the
// file's summary), names and name (its objects by name), rect (those whose
// rectangles meet one) and zip4 (the ZIP+4 centroids in its regions).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/shown.h"
#include "tools/gsbtool_common.h"
#include "zonelib.h"

namespace gsbtool {

// The second argument is ignored; only the file path in words[0] is used.
int InfoCommand(const std::vector<std::string>& words, bool) { return Info(words[0]); }

int Info(const std::string& path) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  pipObjectFileInfoStruct h;
  // The header is read by path through the file's context; any result other than 1 is reported
  // through Fail, which supplies the exit value.
  if (pipObjectFileQuery(f.context(), path.c_str(), &h) != 1) return f.Fail("reading the header");
  // strnlen keeps the copy inside the fixed array even when the header text has no terminating
  // zero.
  std::string text(h.headerText, strnlen(h.headerText, sizeof h.headerText));
  // Carriage returns, line feeds and 0x1A bytes become spaces, so the text prints on one line.
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\x1A') c = ' ';
  // Trailing spaces are trimmed; for text of only spaces, find_last_not_of gives npos, npos + 1
  // wraps to 0, and the whole string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  std::printf("file         %s\n", path.c_str());
  std::printf("text         %s\n", text.c_str());
  std::printf("flags        0x%02X%s%s%s\n", h.flags,
              h.flags & PIP_IMPORT_SEGMENTS ? " segments" : "",
              h.flags & PIP_IMPORT_PACKED ? " packed" : "", h.flags & PIP_IMPORT_TAX ? " tax" : "");
  std::printf("coordinates  kind %u%s\n", h.coordinateKind,
              h.coordinateKind == 1 ? " (millionths of a degree)" : "");
  std::printf("objects      %u (%u regions, %u lines, %u points)\n",
              h.regionCount + h.lineCount + h.pointCount, h.regionCount, h.lineCount, h.pointCount);
  std::printf("bounds       %d %d %d %d\n", h.bounds[0], h.bounds[1], h.bounds[2], h.bounds[3]);
  // For kind 1, each bound is divided by 1e6, so -78640000 prints as -78.640000.
  if (h.coordinateKind == 1)
    std::printf("in degrees   %.6f %.6f %.6f %.6f (west south east north)\n", h.bounds[0] / 1e6,
                h.bounds[1] / 1e6, h.bounds[2] / 1e6, h.bounds[3] / 1e6);
  std::printf("largest      %u bytes, %u points, %u rings\n", h.maxObjectSize, h.maxPoints,
              h.maxParts);
  pipObjectFileExtraInfoStruct e;
  // The extra details are optional: the line appears only when the query returns 1, with control
  // characters made visible.
  if (pipObjectHandleFileQueryEx(f.file(), &e) == 1)
    std::printf("made from    %s, %s\n", formats::ShownAsciiControls(e.name).c_str(),
                formats::ShownAsciiControls(e.created).c_str());
  int32_t fields = 0;
  if (pipObjectGetAttributeCount(f.file(), &fields) == 1)
    std::printf("attributes   %d fields\n", fields);
  return 0;
}

namespace {

// Prints every hit of a search begun with result r.
int Hits(const OpenFile& f, int32_t r, char* name) {
  // The caller starts the search; each positive result has a name in the buffer, and FindNext
  // overwrites the same buffer.
  for (; r > 0; r = pipObjectFindNext(f.file(), name, kNameSize))
    std::printf("%s\n", f.ShowName(name).c_str());
  // Zero ends the search normally, so a search with no hits prints nothing and returns 0.
  return r < 0 ? f.Fail("searching") : 0;
}

}  // namespace

int NamesCommand(const std::vector<std::string>& words, bool) {
  OpenFile f(words[0]);
  if (!f.ok()) return 1;
  char name[kNameSize];
  // The pattern "*" lists every object's name.
  return Hits(f, pipObjectFindFirstName(f.file(), "*", name, sizeof name), name);
}

int NameCommand(const std::vector<std::string>& words, bool) {
  OpenFile f(words[0]);
  if (!f.ok()) return 1;
  std::string pattern;
  // The pattern goes through Take before the search; when Take refuses it, the command returns 1.
  if (!f.Take(words[1], "pattern", &pattern)) return 1;
  char name[kNameSize];
  return Hits(f, pipObjectFindFirstName(f.file(), pattern.c_str(), name, sizeof name), name);
}

// The corners x1 y1 x2 y2 follow the file.
int RectCommand(const std::vector<std::string>& words, bool) {
  int32_t c[4];
  // All four corners are converted to millionths before the file is opened, so a bad number ends
  // with the usage text and no file work.
  for (int i = 0; i < 4; ++i)
    if (!Millionths(words[1 + i], &c[i])) {
      std::fprintf(stderr, "gsbtool: a corner must be a number of degrees, not '%s'\n",
                   words[1 + i].c_str());
      return Usage("rect");
    }
  OpenFile f(words[0]);
  if (!f.ok()) return 1;
  char name[kNameSize];
  return Hits(f, pipObjectFindFirstRect(f.file(), c[0], c[1], c[2], c[3], name, sizeof name), name);
}

// The centroid file comes first, then the boundary file.
int Zip4Command(const std::vector<std::string>& words, bool) {
  const std::string& z9 = words[0];
  // The boundary file in words[1] is opened first, because the centroid file is opened through its
  // context.
  OpenFile f(words[1]);
  if (!f.ok()) return 1;
  uint32_t zip4 = 0;
  if (pipZip4FileOpen(f.context(), z9.c_str(), &zip4) != 1)
    return f.Fail(("opening " + z9).c_str());
  char code[10], type[2], name[kNameSize];
  int32_t r = pipZip4FindFirst(zip4, f.file(), 0, code, type, name, kNameSize);
  for (; r > 0; r = pipZip4FindNext(zip4, code, type, name, kNameSize))
    std::printf("%s %s %s\n", code, type, f.ShowName(name).c_str());
  // The centroid file is closed before a search failure is reported, so it is released on both
  // outcomes.
  pipZip4FileClose(zip4);
  return r < 0 ? f.Fail("searching") : 0;
}

}  // namespace gsbtool
