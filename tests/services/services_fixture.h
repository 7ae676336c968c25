// Boundary files and contexts for the tests of the boundary services: small
// files built object by object, and the real data sets built through the
// shapefile reader (once per program, without attribute files).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/boundary_context.h"
#include "tests/support/boundary_objects.h"
#include "tests/support/import_params.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace svctest {

// One point in the file's integer coordinates; CurrentRings builds these as Point{x, y}, so the
// struct must stay an aggregate with x before y.
struct XY {
  int32_t x;
  int32_t y;
};

// One object to insert: a region of rings, or a point.
struct Obj {
  // Region by default; Point() switches it, and BuildFile then ignores rings and sends x and y as
  // the single coordinate.
  uint32_t kind = PIP_OBJECT_REGION;
  std::string name;
  std::vector<std::vector<XY>> rings;
  int32_t x = 0;
  int32_t y = 0;
};

inline Obj Region(std::string name, std::vector<std::vector<XY>> rings) {
  Obj o;
  o.name = std::move(name);
  o.rings = std::move(rings);
  return o;
}
inline Obj Point(std::string name, int32_t x, int32_t y) {
  Obj o;
  o.kind = PIP_OBJECT_POINT;
  o.name = std::move(name);
  o.x = x;
  o.y = y;
  return o;
}
// The corners in the order (x1,y1), (x2,y1), (x2,y2), (x1,y2), the first not repeated at the end:
// Box(0, 0, 10, 5) gives (0,0), (10,0), (10,5), (0,5).
inline std::vector<XY> Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

using Context = testsupport::Context;
using testsupport::CurrentRings;

// True only when the init, every insert and the final term all return 1. The import ends inside
// the return expression, so before the destructor of c ends the context.
inline bool BuildFile(const std::string& path, const std::vector<Obj>& objects,
                      uint32_t coordinateKind = 1, uint32_t flags = 0) {
  Context c;
  pipImportParamStruct params = testsupport::ImportParams(
      testsupport::kImportPointLimit, testsupport::kImportPolygonLimit, coordinateKind, flags);
  uint32_t import = 0;
  if (pipImportInit(c.handle(), path.c_str(), &params, &import) != 1) return false;
  for (const Obj& o : objects) {
    pipObjectInfoStruct info;
    std::memset(&info, 0, sizeof info);
    // The memset leaves the last byte zero and strncpy copies at most one byte fewer, so the name
    // always ends in a zero; longer names are cut.
    std::strncpy(info.name, o.name.c_str(), sizeof info.name - 1);
    info.kind = o.kind;
    info.x = o.x;
    info.y = o.y;
    std::vector<int32_t> xy;
    std::vector<uint32_t> counts;
    // Rings are flattened into x,y pairs with a point count per ring: rings of 4 and 3 points give
    // 14 numbers and counts {4, 3}.
    for (const auto& ring : o.rings) {
      counts.push_back(uint32_t(ring.size()));
      for (const XY& p : ring) {
        xy.push_back(p.x);
        xy.push_back(p.y);
      }
    }
    // A point replaces whatever rings it holds with one part of one coordinate pair.
    if (o.kind == PIP_OBJECT_POINT) {
      xy = {o.x, o.y};
      counts = {1};
    }
    if (pipImportInsert(import, &info, xy.data(), counts.data(), int32_t(counts.size())) != 1) {
      // On a failed insert the import is ended with 0 instead of 1, and false is returned.
      pipImportTerm(import, 0);
      return false;
    }
  }
  return pipImportTerm(import, 1) == 1;
}

// Imports every record of the shapefile at shp into the boundary file at path, each named from
// nameField; true only when the reading ended without error and the term returned 1.
inline bool BuildFromShape(const std::string& shp, const std::string& path, const char* nameField) {
  Context c;
  pipImportParamStruct params = testsupport::ImportParams();
  uint32_t import = 0;
  if (pipImportInit(c.handle(), path.c_str(), &params, &import) != 1) return false;
  if (pipImportOpenShape(import, shp.c_str(), nameField, nullptr) != 1) {
    pipImportTerm(import, 0);
    return false;
  }
  char name[128];
  int32_t status;
  // Each read takes one record; the name it fills is not used. A positive status goes on, 0 ends
  // the loop and a negative one stops it too.
  while ((status = pipImportRead(import, name, sizeof name, nullptr, nullptr)) > 0) {
  }
  pipImportClose(import);
  return status >= 0 && pipImportTerm(import, 1) == 1;
}

// The real data sets: a shapefile under ../shared/data (without extension)
// and its name field.
struct DataSet {
  // Names both the built file (key plus ".gsb") and its entry in RealFile's cache.
  const char* key;
  const char* shapefile;
  const char* nameField;
};
inline constexpr DataSet kNc{"nc", "nc/nc", "NAME"};
inline constexpr DataSet kCountries{"countries", "naturalearth/naturalearth_lowres", "name"};
inline constexpr DataSet kCities{"cities", "naturalearth/naturalearth_cities", "name"};
inline constexpr DataSet kCounties{"counties", "us/us_counties", "name"};

// The data set's boundary file, built once per program; empty when it
// cannot be built.
inline std::string RealFile(const DataSet& set) {
  // One folder and one map for the whole program: a second call with the same key returns the
  // stored path, or the stored empty string after a failed build, without building again.
  static testsupport::TempDir folder;
  static std::map<std::string, std::string> built;
  auto it = built.find(set.key);
  if (it != built.end()) return it->second;
  const std::string path = folder.File(std::string(set.key) + ".gsb");
  const std::string shp = testsupport::ShapefileWithoutPrj(set.shapefile, folder, set.key);
  const std::string result = BuildFromShape(shp, path, set.nameField) ? path : "";
  built[set.key] = result;
  return result;
}

class OpenFile {
 public:
  // Opens in mode 2 and keeps the call's result; the destructor closes only when that result was
  // 1.
  OpenFile(const Context& c, const std::string& path) {
    opened_ = pipObjectFileOpen(c.handle(), path.c_str(), 2, &handle_);
  }
  ~OpenFile() {
    if (opened_ == 1) pipObjectFileClose(handle_);
  }
  // Not copyable, so a handle is never closed by two owners.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool ok() const { return opened_ == 1; }
  uint32_t handle() const { return handle_; }

 private:
  int32_t opened_ = -1;
  uint32_t handle_ = 0;
};

// Every region of an open file by name, with its rings as stored.
struct NamedRegion {
  std::string name;
  std::vector<std::vector<XY>> rings;
};
// Walks the file in name order; points, objects whose info cannot be read and regions whose rings
// cannot be read are left out, and the callback always returns true so the walk covers every
// object.
inline std::vector<NamedRegion> Regions(uint32_t file) {
  std::vector<NamedRegion> out;
  testsupport::ForEachObject(file, [&](const char* name) {
    pipObjectInfoStruct info;
    if (pipObjectGetInfo(file, &info) != 1 || info.kind != PIP_OBJECT_REGION) return true;
    NamedRegion region{name, {}};
    if (CurrentRings(file, &region.rings)) out.push_back(region);
    return true;
  });
  return out;
}

}  // namespace svctest
