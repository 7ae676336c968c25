// The grid-based datum shifts, engaged through their state references as
// only the tests set them, over grids the tests write: the grid pair set,
// the mesh table (an in-memory table here; the one read from a map table is
// tested with the table code) and the node grid. Expected shifts are
// interpolated by hand; points outside every grid take the formula shift,
// which the references left null give.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/coordsys/datum_grid.h"
#include "support/bytes.h"
#include "tests/mapfile/foundation/file_fixture.h"

namespace layerio {
namespace GSB_UNITY_ID {

namespace {

using testsupport::Le32;
using testsupport::LeDouble;

constexpr double kTight = 1e-12;  // degrees: the interpolation is exact arithmetic

PXDatum Datum(int n) {
  PXDatum d;
  DatumRecordGet(n, &d);
  return d;
}

DPoint Shift(DPoint p, const PXDatum& from, const PXDatum& to) {
  EllipsoidParams fromEll, toEll;
  EllipsoidGet(from.ellipsoid, &fromEll);
  EllipsoidGet(to.ellipsoid, &toEll);
  DPoint out;
  DatumShiftPoints(&p, &from, &fromEll, &out, &to, &toEll, 1);
  return out;
}

// The formula shift, whatever grid a test engaged.
DPoint FormulaShift(DPoint p, const PXDatum& from, const PXDatum& to) {
  const DatumGrids saved = DatumGridsInUse();
  DatumGridPairSetUse(nullptr);
  DatumMeshTableUse(nullptr);
  DatumNodeGridUse(nullptr);
  DPoint out = Shift(p, from, to);
  DatumGridPairSetUse(saved.pairSet);
  DatumMeshTableUse(saved.mesh);
  DatumNodeGridUse(saved.node);
  return out;
}

std::string F32(float v) { return Le32(std::bit_cast<uint32_t>(v)); }

class DatumGridTest : public mapfiletest::FileLayerTest {
 protected:
  void TearDown() override {
    DatumGridPairSetUse(nullptr);
    DatumMeshTableUse(nullptr);
    DatumNodeGridUse(nullptr);
    GridPairSetClose(set_);
    NodeGridClose(node_);
    FileLayerTest::TearDown();
  }

  GridPairSet* set_ = nullptr;
  NodeGrid* node_ = nullptr;
};

// ===== Grid pair set ==========================================================

struct PairGridSpec {
  int columns, rows;
  float x0, dx, y0, dy;
  std::function<float(int c, int r)> node;  // 1-based column and row
};

// One file of a pair: the 96-byte header padded to a record of
// (columns + 1) values, then a record per row whose first value (never
// read) is a marker far from any shift.
std::string PairGridBytes(const PairGridSpec& g, int zCount = 1) {
  std::string bytes = "grid written by the test";
  bytes.resize(64, ' ');
  bytes += Le32(g.columns) + Le32(g.rows) + Le32(zCount) + F32(g.x0) + F32(g.dx) + F32(g.y0) +
           F32(g.dy) + F32(0);
  bytes.resize(size_t(g.columns + 1) * 4, '\0');
  for (int r = 1; r <= g.rows; ++r) {
    bytes += F32(-99999);
    for (int c = 1; c <= g.columns; ++c) bytes += F32(g.node(c, r));
  }
  return bytes;
}

// Grid A: 24 columns from -100 by 0.25, 5 rows from 30 by 0.5.
const PairGridSpec kGridALat = {
    24, 5, -100, 0.25f, 30, 0.5f, [](int c, int r) { return 0.5f * c * c + r + c * r; }};
const PairGridSpec kGridALon = {
    24, 5, -100, 0.25f, 30, 0.5f, [](int c, int r) { return -2.0f * c - r * r; }};
// Grid B, east of Greenwich as the grids see it (-351 is 9 degrees east).
const PairGridSpec kGridBLat = {
    23, 3, -351, 0.5f, 40, 1, [](int c, int r) { return c + 10.0f * r; }};
const PairGridSpec kGridBLon = {23, 3, -351, 0.5f, 40, 1, [](int, int) { return 4.0f; }};
// Grid C overlaps A's east part and runs on past it.
const PairGridSpec kGridCLat = {23, 3, -99, 0.25f, 30, 0.5f, [](int, int) { return 1000.0f; }};
const PairGridSpec kGridCLon = {23, 3, -99, 0.25f, 30, 0.5f, [](int, int) { return -500.0f; }};

class GridPairTest : public DatumGridTest {
 protected:
  void SetUp() override {
    DatumGridTest::SetUp();
    const std::pair<const char*, const PairGridSpec*> files[] = {
        {"A.LAS", &kGridALat}, {"A.LOS", &kGridALon}, {"B.LAS", &kGridBLat},
        {"B.LOS", &kGridBLon}, {"C.LAS", &kGridCLat}, {"C.LOS", &kGridCLon}};
    for (const auto& [name, spec] : files) paths_.push_back(dir_.Write(name, PairGridBytes(*spec)));
  }
  GridPairSet* OpenAll() {
    const GridPairPaths pairs[] = {{paths_[0].c_str(), paths_[1].c_str()},
                                   {paths_[2].c_str(), paths_[3].c_str()},
                                   {paths_[4].c_str(), paths_[5].c_str()}};
    return GridPairSetOpen(pairs, 3);
  }

  std::vector<std::string> paths_;
};

// NAD 27 (datum 62, Clarke 1866) onto datum 33 (ellipsoid 0, no shift).
TEST_F(GridPairTest, ForwardShiftInterpolatesTheCellOfTheFirstGridHoldingThePoint) {
  set_ = OpenAll();
  ASSERT_NE(set_, nullptr);
  DatumGridPairSetUse(set_);
  // (-98.9375, 30.75) lies a quarter into column 5..6 and half into row
  // 2..3 of grid A. Latitude nodes 0.5c^2 + r + cr: g00 = 24.5, g10 = 32,
  // g01 = 30.5, g11 = 39, so 24.5 + 7.5(0.25) + 6(0.5) + 1(0.125) = 29.5";
  // longitude nodes -2c - r^2: -14, -16, -19, -21, so -14 - 0.5 - 2.5 = -17".
  struct Case {
    const char* what;
    double lon, lat, latSeconds, lonSeconds;
  } cases[] = {
      {"inside grid A (and C, which comes later)", -98.9375, 30.75, 29.5, -17},
      {"grid A's north-east node", -94.25, 32, 413, -73},
      {"grid A's south-west node", -100, 30, 0.5 + 1 + 1, -2 - 1},
      {"past A, inside C", -94, 30.5, 1000, -500},
      // 10.25 is -349.75 to the grids: half into column 3..4 of B, a
      // quarter into row 1..2: 13 + 0.5 + 2.5 = 16".
      {"east of Greenwich, grid B", 10.25, 40.25, 16, 4},
  };
  const PXDatum nad27 = Datum(62), plain = Datum(33);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DPoint p = Shift({c.lon, c.lat}, nad27, plain);
    EXPECT_NEAR(p.x, c.lon + c.lonSeconds / 3600, kTight);
    EXPECT_NEAR(p.y, c.lat + c.latSeconds / 3600, kTight);
  }
  // Outside every grid, and for a destination that is not ellipsoid 0 with
  // no shift (104 is ellipsoid 28), the formula.
  const DPoint outside = {-50, 30.75};
  DPoint p = Shift(outside, nad27, plain), formula = FormulaShift(outside, nad27, plain);
  EXPECT_EQ(p.x, formula.x);
  EXPECT_EQ(p.y, formula.y);
  p = Shift({-98.9375, 30.75}, nad27, Datum(104));
  formula = FormulaShift({-98.9375, 30.75}, nad27, Datum(104));
  EXPECT_EQ(p.x, formula.x);
  EXPECT_EQ(p.y, formula.y);
}

// A call of several points shifts each by the grid or the formula on its
// own, in place too.
TEST_F(GridPairTest, EachPointOfACallGoesItsOwnWay) {
  set_ = OpenAll();
  ASSERT_NE(set_, nullptr);
  const PXDatum nad27 = Datum(62), plain = Datum(33);
  std::vector<DPoint> points = {{-98.9375, 30.75}, {-50, 30.75}, {10.25, 40.25}};
  const DPoint formula = FormulaShift(points[1], nad27, plain);
  // Not engaged: every point by formula, though the set is open.
  DPoint unengaged = Shift(points[0], nad27, plain);
  EXPECT_GT(std::fabs(unengaged.y - (30.75 + 29.5 / 3600)), 1e-6);
  DatumGridPairSetUse(set_);
  EllipsoidParams e7, e0;
  EllipsoidGet(7, &e7);
  EllipsoidGet(0, &e0);
  DatumShiftPoints(points.data(), &nad27, &e7, points.data(), &plain, &e0, 3);
  EXPECT_NEAR(points[0].y, 30.75 + 29.5 / 3600, kTight);
  EXPECT_EQ(points[1].x, formula.x);
  EXPECT_EQ(points[1].y, formula.y);
  EXPECT_NEAR(points[2].x, 10.25 + 4.0 / 3600, kTight);
}

// The reverse pair iterates the forward shift: it lands on the point whose
// forward shift gives the input.
TEST_F(GridPairTest, InverseShiftUndoesTheForwardShift) {
  set_ = OpenAll();
  ASSERT_NE(set_, nullptr);
  DatumGridPairSetUse(set_);
  const PXDatum nad27 = Datum(62), plain = Datum(33);
  const DPoint starts[] = {{-98.9375, 30.75}, {-97.1, 31.3}, {10.25, 40.25}};
  for (const DPoint& start : starts) {
    SCOPED_TRACE(start.x);
    const DPoint forward = Shift(start, nad27, plain);
    const DPoint back = Shift(forward, plain, nad27);
    EXPECT_NEAR(back.x, start.x, 1e-10);
    EXPECT_NEAR(back.y, start.y, 1e-10);
  }
  const DPoint outside = {-50, 30.75};
  const DPoint back = Shift(outside, plain, nad27), formula = FormulaShift(outside, plain, nad27);
  EXPECT_EQ(back.x, formula.x);
  EXPECT_EQ(back.y, formula.y);
}

// A damaged file is refused with the fault on the stack, and nothing of the
// set stays in the file table.
TEST_F(GridPairTest, DamagedFilesAreRefused) {
  auto withCount = [](PairGridSpec g, int columns, int rows) {
    g.columns = columns;
    g.rows = rows;
    return PairGridBytes(g);
  };
  const std::string good = PairGridBytes(kGridALat);
  std::string otherText = PairGridBytes(kGridALon);
  otherText.replace(0, 4, "XXXX");  // the text is not compared
  struct Case {
    const char* what;
    std::string latitude, longitude;
    int code;  // 0: opens
  } cases[] = {
      {"header cut", good.substr(0, 95), PairGridBytes(kGridALon), kErrGridDamaged},
      {"22 columns: no room for the header", withCount(kGridALat, 22, 5),
       withCount(kGridALon, 22, 5), kErrGridDamaged},
      {"one row", withCount(kGridALat, 24, 1), withCount(kGridALon, 24, 1), kErrGridDamaged},
      {"last row cut", good.substr(0, good.size() - 1), PairGridBytes(kGridALon), kErrGridDamaged},
      {"zero step",
       [] {
         PairGridSpec g = kGridALat;
         g.dx = 0;
         return PairGridBytes(g);
       }(),
       PairGridBytes(kGridALon), kErrGridDamaged},
      {"NaN origin",
       [] {
         PairGridSpec g = kGridALat;
         g.y0 = NAN;
         return PairGridBytes(g);
       }(),
       PairGridBytes(kGridALon), kErrGridDamaged},
      {"z counts differ", good, PairGridBytes(kGridALon, 2), kErrGridDamaged},
      {"rows count differs", good, withCount(kGridALon, 24, 6), kErrGridDamaged},
      {"texts differ", good, otherText, 0},
      {"longitude file missing", good, "", kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string lat = dir_.Write("T.LAS", c.latitude);
    std::string lon = dir_.File("T.LOS");
    std::remove(lon.c_str());
    if (!c.longitude.empty()) dir_.Write("T.LOS", c.longitude);
    ErrorClear();
    const GridPairPaths pair = {lat.c_str(), lon.c_str()};
    GridPairSet* set = GridPairSetOpen(&pair, 1);
    if (c.code == 0) {
      EXPECT_NE(set, nullptr);
    } else {
      EXPECT_EQ(set, nullptr);
      EXPECT_TRUE(Pushed(c.code));
    }
    GridPairSetClose(set);
    EXPECT_EQ(FileTableFind(lat.c_str(), 0), 0);
    EXPECT_EQ(FileTableFind(lon.c_str(), 0), 0);
  }
}

// ===== Mesh table =============================================================

TEST(MeshCode, ThirdLevelCodes) {
  struct Case {
    double lon, lat;
    bool has;
    uint32_t code;
  } cases[] = {
      // 35.70 * 1.5 = 53.55: 53, then 0.55 * 8 = 4.4: 4, then 0.4 * 10: 4;
      // 39.76: 39, 0.76 * 8 = 6.08: 6, 0.08 * 10 = 0.8: 0.
      {139.76, 35.70, true, 53394640}, {140.999, 35.999, true, 53407799},
      {100.0001, 0.0001, true, 0},     {99.9, 35, false, 0},
      {139, -0.1, false, 0},           {200, 35, false, 0},
      {139, 66.67, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t code = 12345;
    EXPECT_EQ(MeshCodeAt(c.lon, c.lat, &code), c.has) << c.lon << " " << c.lat;
    if (c.has) {
      EXPECT_EQ(code, c.code) << c.lon << " " << c.lat;
    }
  }
  for (double code : {53394640.0, 0.0, 99997799.0}) EXPECT_TRUE(MeshCodeValid(code)) << code;
  for (double code : {53398640.0, 53394840.0, 53394640.5, -1.0, 100000000.0, double(NAN)})
    EXPECT_FALSE(MeshCodeValid(code)) << code;
}

// A mesh table in memory: the shifts of each code.
class MemoryMesh {
 public:
  explicit MemoryMesh(std::map<uint32_t, std::pair<double, double>> cells)
      : cells_(std::move(cells)), table_{this, &Cell} {}
  const MeshTable* table() const { return &table_; }

 private:
  static bool Cell(const void* context, uint32_t code, double* lat, double* lon) {
    const auto& cells = static_cast<const MemoryMesh*>(context)->cells_;
    auto it = cells.find(code);
    if (it == cells.end()) return false;
    *lat = it->second.first;
    *lon = it->second.second;
    return true;
  }
  std::map<uint32_t, std::pair<double, double>> cells_;
  MeshTable table_;
};

// Cell 53394640 (latitude 4284 / 120, longitude 100 + 3180 / 80) and its
// east, north and north-east neighbours; the east-most pair has no east
// neighbour in the table.
const std::map<uint32_t, std::pair<double, double>> kMeshCells = {
    {53394640, {11.0, -12.0}}, {53394641, {11.4, -12.8}}, {53394650, {10.2, -12.4}},
    {53394651, {10.8, -13.0}}, {53394642, {11.5, -12.9}}, {53394652, {10.9, -13.1}},
};

TEST_F(DatumGridTest, MeshShiftInterpolatesInsideTheCell) {
  MemoryMesh mesh(kMeshCells);
  DatumMeshTableUse(mesh.table());
  // A quarter east and half north into cell 53394640:
  //   latitude  11 + 0.4(0.25) - 0.8(0.5) + (10.8 - 11.4 - 10.2 + 11)(0.125) = 10.725"
  //   longitude -12 - 0.8(0.25) - 0.4(0.5) + (-13 + 12.8 + 12.4 - 12)(0.125) = -12.375"
  const double lat = (4284 + 0.5) / 120, lon = 100 + (3180 + 0.25) / 80;
  struct Case {
    const char* what;
    int from, to;
    double sign;  // from Bessel the shifts are added
  } cases[] = {
      {"WGS 84 onto Tokyo (97)", 104, 97, -1},
      {"Tokyo onto WGS 84", 97, 104, 1},
      {"ellipsoid 0 onto a Bessel datum in the range (1015)", 33, 1015, -1},
      {"1015 onto ellipsoid 0", 1015, 33, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DPoint p = Shift({lon, lat}, Datum(c.from), Datum(c.to));
    EXPECT_NEAR(p.x, lon + c.sign * -12.375 / 3600, kTight);
    EXPECT_NEAR(p.y, lat + c.sign * 10.725 / 3600, kTight);
  }
}

// A point whose cell lacks a corner, or that has no code, takes the formula
// shift with datum 1015 standing in for the Bessel side.
TEST_F(DatumGridTest, MeshFallsBackToTheFormulaThroughDatum1015) {
  MemoryMesh mesh(kMeshCells);
  DatumMeshTableUse(mesh.table());
  const DPoint points[] = {
      {100 + (3182 + 0.5) / 80, (4284 + 0.5) / 120},  // cell 53394642: no east neighbour
      {99.5, 35},                                     // west of every code
  };
  for (const DPoint& at : points) {
    SCOPED_TRACE(at.x);
    DPoint p = Shift(at, Datum(104), Datum(97));
    DPoint formula = FormulaShift(at, Datum(104), Datum(1015));
    EXPECT_EQ(p.x, formula.x);
    EXPECT_EQ(p.y, formula.y);
    EXPECT_NE(p.x, FormulaShift(at, Datum(104), Datum(97)).x);
    p = Shift(at, Datum(97), Datum(104));
    formula = FormulaShift(at, Datum(1015), Datum(104));
    EXPECT_EQ(p.x, formula.x);
    EXPECT_EQ(p.y, formula.y);
  }
  // A pair that is not the reference against Bessel keeps its own datums.
  const DPoint at = {100 + (3180 + 0.25) / 80, (4284 + 0.5) / 120};
  DPoint p = Shift(at, Datum(62), Datum(97));
  DPoint formula = FormulaShift(at, Datum(62), Datum(97));
  EXPECT_EQ(p.x, formula.x);
  EXPECT_EQ(p.y, formula.y);
}

// ===== Node grid ==============================================================

struct NodeGridSpec {
  double west, east, south, north, lonStep, latStep;
  int columns, rows;                                    // the nodes written
  std::function<void(int c, int r, double t[3])> node;  // 0-based
};

std::string NodeGridBytes(const NodeGridSpec& g) {
  std::string bytes = "node grid written by the test";
  bytes.resize(64, ' ');
  for (double v : {g.west, g.east, g.south, g.north, g.lonStep, g.latStep}) bytes += LeDouble(v);
  bytes.resize(192, '\0');
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      double t[3];
      g.node(c, r, t);
      std::string record = LeDouble(t[0]) + LeDouble(t[1]) + LeDouble(t[2]);
      record.resize(64, '\x7f');  // the rest of a record is never read
      bytes += record;
    }
  }
  return bytes;
}

// 3 x 3 nodes over longitude 2..3 and latitude 48..49.
const NodeGridSpec kNodeGrid = {2, 3, 48, 49, 0.5, 0.5, 3, 3, [](int c, int r, double t[3]) {
                                  t[0] = -168 + c + 2 * r;
                                  t[1] = -60 - 0.5 * c * c;
                                  t[2] = 320 + c * r;
                                }};

// Datum 107 is Clarke 1880 IGN (ellipsoid 30, -168, -60, 320); 1002 is the
// same on the Paris meridian.
TEST_F(DatumGridTest, NodeGridAppliesTheInterpolatedTranslationGeocentrically) {
  node_ = NodeGridOpen(dir_.Write("NODES.BIN", NodeGridBytes(kNodeGrid)).c_str());
  ASSERT_NE(node_, nullptr);
  // (2.125, 48.75): a quarter into columns 0..1, half into rows 1..2.
  //   tx = -168 + c + 2r:  -166, -165, -164, -163  -> -166 + 0.25 + 1 = -164.75
  //   ty = -60 - c^2 / 2:  -60, -60.5, -60, -60.5  -> -60.125
  //   tz = 320 + cr:        320, 321, 320, 322     -> 320 + 0.25 + 0.125 = 320.375
  double t[3];
  ASSERT_TRUE(NodeGridTranslation(node_, 2.125, 48.75, t));
  EXPECT_EQ(t[0], -164.75);
  EXPECT_EQ(t[1], -60.125);
  EXPECT_EQ(t[2], 320.375);
  EXPECT_FALSE(NodeGridTranslation(node_, 3.01, 48.75, t));
  DatumNodeGridUse(node_);
  // cs2cs +proj=longlat +a=6378249.2 +rf=293.4660213
  // +towgs84=-164.75,-60.125,320.375 to and from +a=6378137
  // +rf=298.257223563 +towgs84=0,0,0, at (2.125, 48.75).
  const double paris = 2.337229167;
  struct Case {
    const char* what;
    int from, to;
    double lon, lat, expectedLon, expectedLat;
  } cases[] = {
      {"IGN onto WGS 84", 107, 104, 2.125, 48.75, 2.124266028585, 48.749910241732},
      {"IGN on Paris onto WGS 84", 1002, 104, 2.125 - paris, 48.75, 2.124266028585,
       48.749910241732},
      {"WGS 84 onto IGN", 104, 107, 2.125, 48.75, 2.125733948912, 48.750089754827},
      {"WGS 84 onto IGN on Paris", 104, 1002, 2.125, 48.75, 2.125733948912 - paris,
       48.750089754827},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DPoint p = Shift({c.lon, c.lat}, Datum(c.from), Datum(c.to));
    EXPECT_NEAR(p.x, c.expectedLon, 1e-11);
    EXPECT_NEAR(p.y, c.expectedLat, 1e-11);
  }
  // Outside the grid: the formula with the datums' own translations.
  const DPoint outside = {4, 48.5};
  DPoint p = Shift(outside, Datum(107), Datum(104));
  DPoint formula = FormulaShift(outside, Datum(107), Datum(104));
  EXPECT_EQ(p.x, formula.x);
  EXPECT_EQ(p.y, formula.y);
}

TEST_F(DatumGridTest, DamagedNodeGridsAreRefused) {
  auto with = [](std::function<void(NodeGridSpec&)> change) {
    NodeGridSpec g = kNodeGrid;
    change(g);
    return NodeGridBytes(g);
  };
  const std::string good = NodeGridBytes(kNodeGrid);
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"head cut", good.substr(0, 191), kErrGridDamaged},
      {"east of west", with([](NodeGridSpec& g) { std::swap(g.west, g.east); }), kErrGridDamaged},
      {"step not whole", with([](NodeGridSpec& g) { g.lonStep = 0.4; }), kErrGridDamaged},
      {"NaN step", with([](NodeGridSpec& g) { g.latStep = NAN; }), kErrGridDamaged},
      {"zero step", with([](NodeGridSpec& g) { g.latStep = 0; }), kErrGridDamaged},
      {"last node cut", good.substr(0, good.size() - 1), kErrGridDamaged},
      {"a node missing", with([](NodeGridSpec& g) { g.rows = 2; }), kErrGridDamaged},
      {"missing file", "", kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.File("N.BIN");
    std::remove(path.c_str());
    if (!c.bytes.empty()) dir_.Write("N.BIN", c.bytes);
    ErrorClear();
    NodeGrid* grid = NodeGridOpen(path.c_str());
    EXPECT_EQ(grid, nullptr);
    EXPECT_TRUE(Pushed(c.code));
    NodeGridClose(grid);
    EXPECT_EQ(FileTableFind(path.c_str(), 0), 0);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace layerio
