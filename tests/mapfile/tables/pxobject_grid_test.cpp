// A valid region stays valid when its points are rounded onto a table's
// grid, on a longitude/latitude grid and on projected ones alike: the
// world's countries converted inward as PXInsertRow converts them, each
// stored region checked by GEOS (the independent oracle) in the table's own
// integers. A country the projection itself makes invalid (one that crosses
// the projection's edge, or holds a pole) is not counted: its rings,
// projected without rounding, are already invalid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layerio.h"
#include "mapfile/coordsys/coordsys.h"
#include "mapfile/objects/geom.h"
#include "mapfile/tables/pxobject.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"
#include "tests/support/geos_oracle.h"
#include "tests/support/shp_rings.h"

namespace GSB_UNITY_ID {

namespace {

using layerio::CoordSys;
using layerio::GeomObject;
using pxrecords::Put;
using pxrecords::Records;
using testsupport::Geos;

using Ring = std::vector<PXPoint>;

std::string SharedData(const std::string& name) {
  return std::string(GSB_SHARED_DATA_DIR) + "/" + name;
}

// The region as polygons, each outer ring with the holes it was given with
// (a shapefile's holes follow their outer ring and turn the other way), in
// the plane the points are in.
template <typename P>
Geos::Geom Polygons(const Geos& geos, const std::vector<std::vector<P>>& rings,
                    const std::vector<uint32_t>& holes) {
  std::vector<GEOSGeometry*> polygons;
  for (size_t i = 0; i < rings.size(); i += holes[i] + 1) {
    GEOSGeometry* shell =
        GEOSGeom_createLinearRing_r(geos.context(), geos.Sequence(rings[i], true, {}));
    std::vector<GEOSGeometry*> inner;
    for (size_t k = i + 1; k <= i + holes[i]; ++k)
      inner.push_back(
          GEOSGeom_createLinearRing_r(geos.context(), geos.Sequence(rings[k], true, {})));
    polygons.push_back(GEOSGeom_createPolygon_r(geos.context(), shell, inner.data(),
                                                static_cast<unsigned>(inner.size())));
  }
  return geos.Own(GEOSGeom_createCollection_r(geos.context(), GEOS_MULTIPOLYGON, polygons.data(),
                                              static_cast<unsigned>(polygons.size())));
}

double TwiceArea(const Ring& ring) {
  double sum = 0;
  for (size_t i = 0, n = ring.size(); i < n; ++i)
    sum += ring[i].x * ring[(i + 1) % n].y - ring[(i + 1) % n].x * ring[i].y;
  return sum;
}

// How many rings follow each ring as its holes in a shapefile: the
// counterclockwise rings after a clockwise one.
std::vector<uint32_t> ShapefileHoles(const std::vector<Ring>& rings) {
  std::vector<uint32_t> holes(rings.size(), 0);
  for (size_t i = 0; i < rings.size();) {
    size_t k = i + 1;
    while (k < rings.size() && TwiceArea(rings[k]) > 0) ++k;
    holes[i] = uint32_t(k - i - 1);
    i = k;
  }
  return holes;
}

class RoundedCountriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
    ASSERT_TRUE(layerio::CoordSysParseText(&lonLat_, "CoordSys Earth Projection 1, 104", true));
  }
  void TearDown() override {
    layerio::PublicObjectScratchFree();
    PXShutdown();
  }
  CoordSys lonLat_;
};

// naturalearth_lowres into Mollweide (13, on 0 and on 150 E), Mercator and
// longitude/latitude tables of the library's own bounds: the United States
// (two points of Alaska 9e-8 degrees apart) once came out crossing itself on
// the Mollweide grid.
TEST_F(RoundedCountriesTest, EveryCountryStaysValidOnEveryGrid) {
  std::vector<std::vector<Ring>> shapes;
  std::string error;
  ASSERT_TRUE(testsupport::ReadShpRingsAs<PXPoint>(
      SharedData("naturalearth/naturalearth_lowres.shp"), &shapes, &error,
      [](double x, double y, PXPoint* p) {
        *p = {x, y};
        return true;
      }))
      << error;
  ASSERT_EQ(shapes.size(), 177u);
  const char* const clauses[] = {
      "CoordSys Earth Projection 13, 104, \"m\", 0",
      "CoordSys Earth Projection 13, 104, \"m\", 150",
      "CoordSys Earth Projection 10, 104, \"m\", 0",
      "CoordSys Earth Projection 1, 104",
  };
  Geos geos;
  for (const char* clause : clauses) {
    SCOPED_TRACE(clause);
    CoordSys table;
    ASSERT_TRUE(layerio::CoordSysParseText(&table, clause, true));
    int counted = 0, invalid = 0, refused = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
      std::vector<Ring> rings = shapes[s];
      if (rings.empty()) continue;
      // Projected without rounding: the rings the projection itself gives.
      std::vector<Ring> projected = rings;
      for (Ring& ring : projected)
        layerio::LonLatToUnits(reinterpret_cast<const layerio::DPoint*>(ring.data()),
                               reinterpret_cast<layerio::DPoint*>(ring.data()), &table,
                               int(ring.size()));
      const Geos::Geom unrounded = Polygons(geos, projected, ShapefileHoles(rings));
      if (!geos.IsValid(unrounded.get())) continue;
      ++counted;

      Records r;
      PXObject region = r.Make(PX_OBJECT_REGION);
      Put<uint32_t>(region, PX_OBJECT_COUNT, uint32_t(rings.size()));
      Put<PXSection*>(region, PX_OBJECT_REGION_POLYGONS, r.Sections(rings));
      GeomObject object;
      // Beyond the projection's reach (a pole on Mercator): refused, not
      // stored.
      if (!layerio::ObjectFromPublic(&region, &object, &lonLat_, &table)) {
        ++refused;
        continue;
      }
      std::vector<std::vector<layerio::IPoint>> stored;
      std::vector<uint32_t> holes;
      const layerio::GeomPart* parts = layerio::GeomParts(&object);
      for (uint32_t i = 0; i < object.u.poly.partCount; ++i) {
        const layerio::IPoint* p = layerio::GeomPartPoints(&object, &parts[i]);
        // Stored closed; the oracle closes them itself.
        stored.emplace_back(p, p + parts[i].pointCount - 1);
        holes.push_back(parts[i].following);
      }
      layerio::GeomObjectFree(&object);
      const Geos::Geom got = Polygons(geos, stored, holes);
      if (!geos.IsValid(got.get())) {
        ++invalid;
        ADD_FAILURE() << "record " << s + 1 << " is stored invalid";
      }
    }
    EXPECT_GT(counted - refused, 170);
    EXPECT_LE(refused, 1);
    EXPECT_EQ(invalid, 0);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
