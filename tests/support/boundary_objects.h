// Every object of a boundary file, read through Zonelib's C interface: the
// walk over them in name order, and the rings of the object a walk (or any
// search) stands on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/boundary_context.h"
#include "zonelib.h"

namespace testsupport {

// Calls visit once for every object of the open boundary file, in name
// order (a search by the name "*"), with the file's current object set to
// it, so that pipObjectGetInfo, the coordinate and the attribute calls
// answer for it; visit returns false to end the walk. The number of objects
// visited, or -1 when the search failed.
inline int ForEachObject(uint32_t file, const std::function<bool(const char* name)>& visit) {
  char name[256] = "";
  int visited = 0;
  int32_t r = pipObjectFindFirstName(file, "*", name, sizeof name);
  for (; r > 0; r = pipObjectFindNext(file, name, sizeof name)) {
    ++visited;
    if (!visit(name)) return visited;
  }
  return r < 0 ? -1 : visited;
}

// As ForEachObject, over the boundary file at path opened (in mode, as
// pipObjectFileOpen takes it) in a context of its own for the walk; -1
// when it does not open.
inline int ForEachObjectIn(const std::string& path, uint32_t mode,
                           const std::function<bool(uint32_t file, const char* name)>& visit) {
  Context context;
  uint32_t file = 0;
  if (pipObjectFileOpen(context.handle(), path.c_str(), mode, &file) != 1) return -1;
  const int visited = ForEachObject(file, [&](const char* name) { return visit(file, name); });
  pipObjectFileClose(file);
  return visited;
}

// The parts (rings or lines) of the object current in an open file, as
// stored, each point made as Point{x, y}; false when its coordinates
// cannot be read.
template <class Point>
bool CurrentRings(uint32_t file, std::vector<std::vector<Point>>* rings) {
  rings->clear();
  uint32_t points = 0, parts = 0;
  if (pipObjectGetNumCoords(file, &points, &parts) != 1) return false;
  std::vector<int32_t> xy(2 * size_t(points));
  std::vector<uint32_t> counts(parts);
  uint32_t got = 0;
  if (pipObjectGetCoords(file, xy.data(), points, counts.data(), int32_t(parts), &got) != 1)
    return false;
  size_t at = 0;
  for (uint32_t part = 0; part < got && part < parts; ++part) {
    std::vector<Point>& ring = rings->emplace_back();
    for (uint32_t i = 0; i < counts[part] && at < points; ++i, ++at)
      ring.push_back(Point{xy[2 * at], xy[2 * at + 1]});
  }
  return true;
}

}  // namespace testsupport
