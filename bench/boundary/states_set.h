// A set of few, large regions for the lookup benchmarks: the US states (and
// the District and Puerto Rico) as the union of the US counties of each,
// grouped by the first two digits of their FIPS code (the id field), made
// with GEOS and written as a shapefile with the library's own writers. Each
// state is a region of its outer rings and holes, named "S" and its two
// digits; rings of thousands of vertices (the coasts, the Great Lakes).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/geos_oracle.h"
#include "tests/support/shp_rings.h"
#include "zonelib.h"

namespace states {

// The FIPS codes of the counties, in record order ("" where unreadable).
inline std::vector<std::string> CountyIds(const std::string& dbfPath) {
  std::vector<std::string> ids;
  DbfHandle dbf{};
  if (dbOpen(&dbf, dbfPath.c_str()) != 0) return ids;
  int id = -1;
  for (uint32_t f = 0; f < dbf.fieldCount; ++f)
    if (std::string(dbf.fields[f].name) == "id") id = int(f);
  while (id >= 0 && dbRead(&dbf) == 0) ids.push_back(dbf.fields[id].value.text);
  dbClose(&dbf);
  return ids;
}

// Appends the rings of a polygon (its shell, then its holes) in degrees.
inline void PolygonRings(GEOSContextHandle_t c, const GEOSGeometry* polygon,
                         std::vector<std::vector<double>>* rings) {
  auto add = [&](const GEOSGeometry* ring) {
    const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(c, ring);
    unsigned n = 0;
    GEOSCoordSeq_getSize_r(c, seq, &n);
    std::vector<double> xy;
    for (unsigned i = 0; i < n; ++i) {
      double x = 0, y = 0;
      GEOSCoordSeq_getXY_r(c, seq, i, &x, &y);
      xy.push_back(x / 1e6);
      xy.push_back(y / 1e6);
    }
    if (xy.size() >= 8) rings->push_back(std::move(xy));
  };
  add(GEOSGetExteriorRing_r(c, polygon));
  for (int h = 0; h < GEOSGetNumInteriorRings_r(c, polygon); ++h)
    add(GEOSGetInteriorRingN_r(c, polygon, h));
}

// Writes base.shp, .shx and .dbf (field NAME) of the states.
inline bool WriteStates(const std::string& countiesBase, const std::string& base) {
  std::vector<testsupport::ShpShape> shapes;
  std::string error;
  if (!testsupport::ReadShpRings(countiesBase + ".shp", &shapes, &error)) return false;
  const std::vector<std::string> ids = CountyIds(countiesBase + ".dbf");
  if (ids.size() != shapes.size()) return false;
  testsupport::Geos geos;
  GEOSContextHandle_t c = geos.context();
  std::map<std::string, std::vector<GEOSGeometry*>> groups;
  for (size_t i = 0; i < shapes.size(); ++i) {
    std::vector<std::vector<testsupport::ShpPoint>> rings;
    for (const auto& r : shapes[i].rings) rings.push_back(testsupport::WithoutClosingPoint(r));
    testsupport::Geos::Geom region = geos.Region(rings);
    if (region && ids[i].size() >= 2) groups[ids[i].substr(0, 2)].push_back(region.release());
  }
  ShapeHandle shp{};
  if (ShapeCreate(&shp, base.c_str()) != 0) return false;
  DbfField field{};
  std::snprintf(field.name, sizeof field.name, "NAME");
  field.type = DBF_CHARACTER;
  field.width = 10;
  DbfHandle dbf{};
  dbf.fieldCount = 1;
  dbf.fields = &field;
  bool ok = dbCreate(&dbf, base.c_str()) == 0;
  for (auto& [code, members] : groups) {
    GEOSGeometry* all = GEOSGeom_createCollection_r(c, GEOS_GEOMETRYCOLLECTION, members.data(),
                                                    unsigned(members.size()));
    testsupport::Geos::Geom state = geos.Own(all ? GEOSUnaryUnion_r(c, all) : nullptr);
    if (all) GEOSGeom_destroy_r(c, all);
    if (!ok || !state) continue;
    std::vector<std::vector<double>> rings;
    for (int p = 0; p < GEOSGetNumGeometries_r(c, state.get()); ++p) {
      const GEOSGeometry* g = GEOSGetGeometryN_r(c, state.get(), p);
      if (GEOSGeomTypeId_r(c, g) == GEOS_POLYGON) PolygonRings(c, g, &rings);
    }
    if (rings.empty()) continue;
    std::vector<ShapePart> parts;
    for (auto& r : rings) parts.push_back(ShapePart{uint32_t(r.size() / 2), r.data()});
    ShapePartList list{uint32_t(parts.size()), parts.data()};
    std::snprintf(field.value.text, sizeof field.value.text, "S%s", code.c_str());
    ok = ShapeWritePoly(&shp, &list, SHAPE_POLYGON) == 0 && dbWrite(&dbf) == 0;
  }
  const bool closed = ShapeClose(&shp) == 0;
  return dbClose(&dbf) == 0 && closed && ok && !groups.empty();
}

}  // namespace states
