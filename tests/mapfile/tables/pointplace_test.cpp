// Points a table's projection gives no place for (a transverse Mercator
// more than 67 degrees of arc from its central meridian): every way in and
// out of the interface refuses the object with 1966, the point and the
// projection in its words, rather than put another point in its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layerio.h"
#include "tests/mapfile/tables/pxrecords_fixture.h"
#include "tests/mapfile/tables/session_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using pxrecords::Get;
using pxrecords::Put;

constexpr const char* kUtm33 =
    "CoordSys Earth Projection 8, 104, \"m\", 15, 0, 0.9996, 500000, 0 Bounds (-3e7, -3e7) "
    "(3e7, 3e7)";
constexpr const char* kLonLat = "CoordSys Earth Projection 1, 104";

using pxrecords::Point;

std::string LastWords() {
  char text[512] = "";
  PXGetLastErrorText(text, sizeof text);
  return text;
}

class PointPlaceTest : public LayerioSessionTest {
 protected:
  PXCoordSys Parse(const char* clause) {
    PXCoordSys cs{};
    EXPECT_EQ(PXParseCoordSys(clause, &cs), 1) << clause;
    return cs;
  }
};

TEST_F(PointPlaceTest, ConvertingRefusesAPointBeyondTheProjectionsReach) {
  const PXCoordSys utm = Parse(kUtm33), lonLat = Parse(kLonLat);
  PXObject out;
  // Within reach both ways, 60 degrees off the meridian.
  PXObject near = Point(75, 10);
  ASSERT_EQ(PXConvertObject(&near, &lonLat, &out, &utm), 1);
  EXPECT_GT(Get<double>(out, PX_OBJECT_X), 7e6);

  const struct {
    const char* what;
    PXObject object;
    const PXCoordSys* from;
    const PXCoordSys* to;
    const char* point;
  } cases[] = {
      {"into the projection", Point(95, 2), &lonLat, &utm,
       "the point at longitude 95, latitude 2 "},
      {"out of it", Point(1.9e7, 0), &utm, &lonLat, "the point at x 19000000, y 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&out, 0x5A, sizeof out);
    EXPECT_EQ(PXConvertObject(&c.object, c.from, &out, c.to), 0);
    EXPECT_EQ(PXGetLastError(), PX_ERROR_POINT_NO_PLACE);
    const std::string words = LastWords();
    EXPECT_EQ(words.find(c.point), 0u) << words;
    EXPECT_NE(words.find("projection 8 (transverse Mercator on 15)"), std::string::npos) << words;
    for (uint8_t byte : out.u.bytes) ASSERT_EQ(byte, 0);
  }
  // One vertex beyond refuses the whole region.
  pxrecords::Records records;
  PXObject region = records.Make(PX_OBJECT_REGION);
  PXSection* ring = records.Sections({{{10, 5}, {20, 5}, {90, 0}, {10, 6}}});
  Put(region, PX_OBJECT_COUNT, uint32_t(1));
  Put(region, PX_OBJECT_REGION_POLYGONS, ring);
  EXPECT_EQ(PXConvertObject(&region, &lonLat, &out, &utm), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_POINT_NO_PLACE);
}

TEST_F(PointPlaceTest, RowsInAndOutOfATableRefuseSuchAPoint) {
  const PXCoordSys utm = Parse(kUtm33), lonLat = Parse(kLonLat);
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = 1;
  field.width = 8;
  const std::string path = dir_.File("t.TAB");
  PXTableHandle h = PXCreateTable(path.c_str(), &field, 1, &utm, 5);
  ASSERT_NE(h, 0) << PXGetLastError();
  // Another program may have stored a point the projection does not reach:
  // in the table's own units it goes in as it is.
  uint32_t row = 0;
  PXObject far = Point(1.9e7, 0), near = Point(600000, 5e6);
  ASSERT_EQ(PXInsertRow(h, "\"far\"", &far, &row), 1) << PXGetLastError();
  ASSERT_EQ(PXInsertRow(h, "\"near\"", &near, &row), 1) << PXGetLastError();

  ASSERT_EQ(PXSetApiCoordSys(h, &lonLat), 1);
  char text[PX_ROW_TEXT_SIZE];
  PXObject object;
  EXPECT_EQ(PXFetchRow(h, 1, text, &object), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_POINT_NO_PLACE);
  EXPECT_EQ(LastWords().find("the point at x 19000000, y 0 lies beyond the reach of projection 8"),
            0u)
      << LastWords();
  ASSERT_EQ(PXFetchRow(h, 2, text, &object), 1) << PXGetLastError();
  EXPECT_NEAR(Get<double>(object, PX_OBJECT_X), 16.2, 0.1);

  // In longitude and latitude, a point beyond the reach is not stored.
  PXObject beyond = Point(95, 2);
  EXPECT_EQ(PXInsertRow(h, "\"beyond\"", &beyond, &row), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_POINT_NO_PLACE);
  EXPECT_EQ(PXUpdateRow(h, 2, "\"beyond\"", &beyond), 0);
  EXPECT_EQ(PXGetLastError(), PX_ERROR_POINT_NO_PLACE);
  uint32_t rows = 0;
  ASSERT_EQ(PXGetRowCount(h, &rows), 1);
  EXPECT_EQ(rows, 2u);
  ASSERT_EQ(PXFetchRow(h, 2, text, &object), 1);
  EXPECT_NEAR(Get<double>(object, PX_OBJECT_X), 16.2, 0.1);
  EXPECT_EQ(PXCloseTable(h), 1);
}

}  // namespace

}  // namespace GSB_UNITY_ID
