// Trade areas: the operations (rings, non-overlapping rings, customer hulls)
// and the boundary files a job writes, checked with GEOS and read back
// through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "services/pma_api.h"
#include "services/pma_ops.h"
#include "tests/services/services_fixture.h"
#include "tests/support/geos_oracle.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using svctest::Context;
using svctest::NamedRegion;
using svctest::OpenFile;
using svctest::XY;

constexpr double kPi = 3.141592653589793;

// Sums the cross products of each vertex with the next, wrapping the last vertex back to the first
// through the modulo, and halves the absolute value so either winding gives a positive area.
// Worked example: the unit square (0,0),(1,0),(1,1),(0,1) gives terms 0, 1, 1 and 0, so twice is 2
// and the area is 1. Each product is taken in double so whole-number coordinates cannot overflow,
// and xScale stretches every x before it is multiplied. An empty ring gives 0.
double ShoelaceArea(const PmaPointList& ring, double xScale = 1.0) {
  double twice = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const PmaPoint& a = ring[i];
    const PmaPoint& b = ring[(i + 1) % ring.size()];
    twice += double(a.x) * xScale * b.y - double(b.x) * xScale * a.y;
  }
  return std::fabs(twice) / 2;
}

// Area of a regular n-gon inscribed in a circle of radius r. For example, n = 4 and r = 1 give 2 *
// sin(pi/2) = 2, the square with diagonal 2. As n grows, the value approaches pi * r * r.
double NgonArea(int32_t n, double r) { return n / 2.0 * r * r * std::sin(2 * kPi / n); }

// Copies the points in order into the form the GEOS helpers and region readers use.
std::vector<XY> ToXY(const PmaPointList& list) {
  std::vector<XY> out;
  for (const PmaPoint& p : list) out.push_back({p.x, p.y});
  return out;
}

// A job on its own context, through the handles.
class Job {
 public:
  // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only be used in functions
  // that return void, and a constructor cannot return early that way.
  Job() { EXPECT_EQ(pipPmaInit(context_.handle(), &handle_), 1); }
  // Ends the job with keep_, which defaults to 1. After End() has run, handle_ is 0, and that 0 is
  // the value passed here.
  ~Job() { pipPmaTerm(handle_, keep_); }
  uint32_t handle() const { return handle_; }
  const Context& context() const { return context_; }
  void KeepOnEnd(int32_t keep) { keep_ = keep; }
  // Ends the job at once, so a test can check the returned status and then read the files it left.
  // Clearing handle_ stops the destructor from passing the ended handle a second time.
  int32_t End(int32_t keep) {
    const int32_t r = pipPmaTerm(handle_, keep);
    handle_ = 0;
    return r;
  }

 private:
  // Declared before handle_, so the context already exists when the constructor calls pipPmaInit
  // with it. It also outlives the pipPmaTerm call in the destructor body.
  Context context_;
  uint32_t handle_ = 0;
  int32_t keep_ = 1;
};

// Reads a written file on a context of its own and maps each region by name. A later region with
// the same name replaces an earlier one. A file that cannot be opened gives an empty map, which
// the callers' size checks then catch.
std::map<std::string, NamedRegion> ReadRegions(const std::string& path) {
  Context c;
  OpenFile f(c, path);
  std::map<std::string, NamedRegion> out;
  if (!f.ok()) return out;
  for (NamedRegion& r : svctest::Regions(f.handle())) out[r.name] = r;
  return out;
}

// ---- Rings ----------------------------------------------------------------------

TEST(PmaRing, AreasAreTheRegularPolygons) {
  // x, y and radius are in coordinate units for the plane. For geographic cases, x and y are
  // millionths of a degree and the radius is scaled by 69, as the check below shows.
  struct Case {
    const char* name;
    int32_t x, y, segments;
    bool geographic;
    double radius;
  };
  // The plane cases run from a triangle to 360 segments. The geographic cases sit at the equator,
  // at 45N and at 70S, so the cos(latitude) stretch takes quite different values.
  const Case cases[] = {
      {"plane 3", 5000, -7000, 3, false, 10000},      {"plane 36", 0, 0, 36, false, 50000},
      {"plane 360", 123456, 7, 360, false, 1e6},      {"geo equator", 0, 0, 72, true, 10},
      {"geo 45N", -75000000, 45000000, 72, true, 25}, {"geo 70S", 20000000, -70000000, 90, true, 5},
  };
  for (const Case& c : cases) {
    PmaPointList ring;
    ASSERT_EQ(PmaRingOperation(c.x, c.y, c.segments, c.geographic, c.radius, &ring), 1) << c.name;
    // A ring has exactly one point per segment, and the first point is not repeated at the end.
    ASSERT_EQ(ring.size(), size_t(c.segments)) << c.name;
    // Geographic rings are circles of radius/69 degrees in the frame whose
    // x is scaled by cos(latitude).
    const double xScale = c.geographic ? std::cos(c.y / 1e6 * kPi / 180) : 1.0;
    // Worked example: a 10-mile radius is 10/69 of a degree, about 0.1449, which is 144928
    // millionths.
    const double r = c.geographic ? c.radius / 69.0 * 1e6 : c.radius;
    // The ratio of the measured area to the ideal n-gon must lie within 0.5% of 1, which leaves
    // room for vertices rounded to whole coordinates.
    EXPECT_NEAR(ShoelaceArea(ring, xScale) / NgonArea(c.segments, r), 1.0, 0.005) << c.name;
  }
}

TEST(PmaRing, SegmentAndRadiusLimits) {
  struct Case {
    int32_t segments;
    double radius;
    int32_t result;
    size_t points;
  };
  // Fewer than 3 segments gives -1, more than 360 gives -2, and a negative radius gives -3. A zero
  // radius succeeds but yields no points.
  const Case cases[] = {{2, 10, -1, 0},   {3, 10, 1, 3},  {360, 10, 1, 360},
                        {361, 10, -2, 0}, {8, -1, -3, 0}, {8, 0, 1, 0}};
  for (const Case& c : cases) {
    // The list starts with one stray point, so each case also shows that the output is cleared, on
    // failure as well as on success.
    PmaPointList ring{{1, 1}};
    EXPECT_EQ(PmaRingOperation(0, 0, c.segments, false, c.radius, &ring), c.result)
        << c.segments << " " << c.radius;
    EXPECT_EQ(ring.size(), c.points) << c.segments << " " << c.radius;
  }
}

TEST(PmaRing, NearThePoleStaysInTheCoordinateRange) {
  // Covers both poles, a latitude one millionth short of the pole, and a latitude beyond 90
  // degrees. Near these, cos(latitude) is at or near zero, and the ring's x stretch would
  // otherwise blow up.
  for (int32_t lat : {90000000, -90000000, 89999999, 95000000}) {
    PmaPointList ring;
    ASSERT_EQ(PmaRingOperation(10000000, lat, 36, true, 100, &ring), 1) << lat;
    ASSERT_EQ(ring.size(), 36u);
    for (const PmaPoint& p : ring) {
      // Widening to int64_t keeps std::abs well defined even for INT32_MIN.
      EXPECT_LE(std::abs(int64_t(p.x)), 180000000) << lat;
      EXPECT_LE(std::abs(int64_t(p.y)), 90000000) << lat;
    }
  }
  // Non-overlapping rings and hulls at a pole: finite, in range.
  const PmaStoreEntry stores[] = {{0, 90000000, 0}, {1000, 89990000, 1}};
  // The two stores are 0.01 degree apart, well within the 50-mile radius the index is built with.
  PmaNeighbourIndex index;
  ASSERT_TRUE(index.Build(stores, 2, true, 50));
  PmaPointList area;
  // Only x is checked here, since x is the coordinate the cos(latitude) stretch affects.
  ASSERT_EQ(PmaThiessenOperation(index, 0, 90000000, 36, true, 50, &area), 1);
  for (const PmaPoint& p : area) EXPECT_LE(std::abs(int64_t(p.x)), 180000000);
}

// ---- Non-overlapping rings ------------------------------------------------------

std::vector<PmaStoreEntry> RandomStores(size_t n, int32_t span, uint32_t seed, bool geographic,
                                        bool repeats = true) {
  // A fixed seed makes every run draw the same stores.
  std::mt19937 random(seed);
  // Each coordinate is drawn from the closed range [0, span].
  std::uniform_int_distribution<int32_t> coordinate(0, span);
  std::vector<PmaStoreEntry> stores;
  for (size_t i = 0; i < n; ++i) {
    PmaStoreEntry s{coordinate(random), coordinate(random), int32_t(i)};
    // Geographic stores are moved 60 degrees north, so the cos(latitude) stretch is about 0.5.
    if (geographic) s.y += 60000000;
    // Some stores stand where the one before stands, some where an earlier
    // one does.
    if (repeats && i % 17 == 5) s = {stores.back().x, stores.back().y, int32_t(i)};
    // The index i / 2 is always below i. For example, i = 7 copies store 3. When both conditions
    // hold, this copy wins.
    if (repeats && i % 23 == 7) s = {stores[i / 2].x, stores[i / 2].y, int32_t(i)};
    stores.push_back(s);
  }
  return stores;
}

// For each store, the index must return the same neighbours as the plain scan, in the same order
// and with the same numbers and positions.
TEST(PmaThiessen, TheIndexFindsWhatTheScanFinds) {
  for (bool geographic : {false, true}) {
    // The radius is 20 miles for geographic stores and 800 units in the plane.
    const double radius = geographic ? 20 : 800;
    const auto stores = RandomStores(600, geographic ? 3000000 : 20000, 7, geographic);
    PmaNeighbourIndex index;
    ASSERT_TRUE(index.Build(stores.data(), stores.size(), geographic, radius));
    std::vector<PmaStoreEntry> byIndex, byScan;
    size_t found = 0;
    for (const PmaStoreEntry& s : stores) {
      index.Neighbours(s.x, s.y, &byIndex);
      PmaScanNeighbours(stores.data(), stores.size(), geographic, radius, s.x, s.y, &byScan);
      ASSERT_EQ(byIndex.size(), byScan.size());
      for (size_t i = 0; i < byScan.size(); ++i) {
        EXPECT_EQ(byIndex[i].number, byScan[i].number);
        EXPECT_EQ(byIndex[i].x, byScan[i].x);
        EXPECT_EQ(byIndex[i].y, byScan[i].y);
      }
      found += byScan.size();
    }
    // A total above the store count shows that some query returned more than one entry.
    EXPECT_GT(found, stores.size()) << "the case must have neighbours";
  }
}

TEST(PmaThiessen, AloneIsTheFullCircleAndTwoMeetOnTheBisector) {
  // Store 2 lies 50000 units from the other two, far beyond the radius of 1000 units.
  const PmaStoreEntry stores[] = {{0, 0, 0}, {100, 0, 1}, {50000, 50000, 2}};
  PmaNeighbourIndex index;
  ASSERT_TRUE(index.Build(stores, 3, false, 1000));
  PmaPointList alone, ring, left, right;
  ASSERT_EQ(PmaThiessenOperation(index, 50000, 50000, 24, false, 1000, &alone), 1);
  ASSERT_EQ(PmaRingOperation(50000, 50000, 24, false, 1000, &ring), 1);
  // A store with no neighbour in range must get the plain ring: the same vertex count and an
  // identical area.
  EXPECT_EQ(ToXY(alone).size(), ring.size());
  EXPECT_DOUBLE_EQ(ShoelaceArea(alone), ShoelaceArea(ring));

  ASSERT_EQ(PmaThiessenOperation(index, 0, 0, 24, false, 1000, &left), 1);
  ASSERT_EQ(PmaThiessenOperation(index, 100, 0, 24, false, 1000, &right), 1);
  // Stores 0 and 1 are 100 units apart on the x axis, so the bisector between them is the line x =
  // 50.
  int32_t leftMax = INT32_MIN, rightMin = INT32_MAX;
  for (const PmaPoint& p : left) leftMax = std::max(leftMax, p.x);
  for (const PmaPoint& p : right) rightMin = std::min(rightMin, p.x);
  // Both areas must reach exactly x = 50 and stop there, so the clipped vertices land on the
  // bisector as whole coordinates.
  EXPECT_EQ(leftMax, 50);
  EXPECT_EQ(rightMin, 50);
}

// Where bisectors meet at a sharp angle no whole point next to their
// crossing may lie inside them all; such a vertex was once left out, and a
// store whose area had three vertices lost it (a store amid three others,
// and about one in thirty of many random stores). Each store's area now
// holds at least three vertices and covers the store.
TEST(PmaThiessen, EveryStoreGetsItsArea) {
  struct Case {
    const char* name;
    std::vector<PmaStoreEntry> stores;
    bool geographic;
    double radius;
  };
  std::vector<PmaStoreEntry> country, plane;
  std::mt19937 random(5);
  // Positions lie in a box from about 124W to 67W and 25N to 49N, in millionths of a degree.
  std::uniform_int_distribution<int32_t> lon(-124000000, -67000000), lat(25000000, 49000000);
  for (int32_t i = 0; i < 2000; ++i) country.push_back({lon(random), lat(random), i});
  // No repeated positions, so every store stands apart.
  plane = RandomStores(2000, 2000000, 13, false, false);
  // The geographic cases use 100 miles and the plane case 60000 units, so most stores are cut by
  // several neighbours.
  const Case cases[] = {
      {"a store amid three",
       {{-120141180, 42917040, 0},
        {-120056530, 42738870, 1},
        {-120549030, 43213200, 2},
        {-119831410, 43025080, 3}},
       true,
       100},
      {"random stores over the country", country, true, 100},
      {"random stores in the plane", plane, false, 60000},
  };
  testsupport::Geos geos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PmaNeighbourIndex index;
    ASSERT_TRUE(index.Build(c.stores.data(), c.stores.size(), c.geographic, c.radius));
    size_t lost = 0;
    for (const PmaStoreEntry& s : c.stores) {
      PmaPointList area;
      ASSERT_EQ(PmaThiessenOperation(index, s.x, s.y, 72, c.geographic, c.radius, &area), 1);
      // An area with fewer than three vertices cannot form a GEOS polygon, so it is counted as
      // lost instead of being tested.
      if (area.size() < 3) {
        ++lost;
        continue;
      }
      auto polygon = geos.Polygon(ToXY(area));
      ASSERT_TRUE(polygon);
      auto store = geos.Point(s.x, s.y);
      // Covers, unlike Contains, still accepts a store that lies on its area's boundary.
      EXPECT_TRUE(GEOSCovers_r(geos.context(), polygon.get(), store.get())) << s.number;
    }
    EXPECT_EQ(lost, 0u);
  }
}

// Stores spread over the country, some on a coarse grid as addresses often
// are (every seventh rounded to a hundredth of a degree).
std::vector<PmaStoreEntry> CountryStores(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> lon(-125000000, -65000000), lat(25000000, 50000000);
  std::vector<PmaStoreEntry> stores;
  for (size_t i = 0; i < n; ++i) {
    PmaStoreEntry s{lon(random), lat(random), int32_t(i)};
    // Integer division truncates toward zero, so -77123456 becomes -77120000. This snaps i = 0, 7,
    // 14 and so on to a grid of 0.01 degree.
    if (i % 7 == 0) s = {s.x / 10000 * 10000, s.y / 10000 * 10000, int32_t(i)};
    stores.push_back(s);
  }
  return stores;
}

// Each store's area as the job writes it and the engine reads it back; no
// two overlap. Geographic neighbours were once cut each on a line of its
// own (the bisector at its own latitude's scale), and their areas overlapped
// between the two lines.
TEST(PmaThiessen, StoresAreasDoNotOverlap) {
  struct Case {
    const char* name;
    std::vector<PmaStoreEntry> stores;
    bool geographic;
    double radius;
  };
  // Stores in one place share a circle whole: every store stands apart.
  const Case cases[] = {
      {"plane", RandomStores(80, 20000, 11, false, false), false, 3000},
      {"over the country", CountryStores(400, 1), true, 20},
      {"far north", RandomStores(150, 6000000, 3, true, false), true, 60},
  };
  testsupport::TempDir dir;
  testsupport::Geos geos;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".gsb");
    {
      // The job lives in its own block, so its destructor ends it before the file is read back.
      Job job;
      for (const PmaStoreEntry& s : c.stores)
        ASSERT_EQ(pipPmaAddStore(job.handle(), s.x, s.y, ("S" + std::to_string(s.number)).c_str()),
                  1);
      // Only the primary file is named. The secondary and tertiary outputs are null.
      ASSERT_EQ(
          pipPmaSetOutputFiles(job.handle(), c.geographic ? 1 : 0, path.c_str(), nullptr, nullptr),
          1);
      // The last two levels are 0, so only the primary level is generated.
      ASSERT_EQ(pipPmaGenerateNonoverlappingRingPolygons(job.handle(), c.geographic ? 72 : 48,
                                                         c.geographic, 1, c.radius, 0, 0),
                1);
    }
    const auto regions = ReadRegions(path);
    // Every store gets exactly one region, because no two stores share a position.
    ASSERT_EQ(regions.size(), c.stores.size());
    // Each area's GEOS polygon and its bounding box, used to skip pairs that cannot meet.
    struct Area {
      std::string name;
      testsupport::Geos::Geom polygon;
      int32_t x0, y0, x1, y1;
    };
    std::vector<Area> areas;
    for (const auto& [name, region] : regions) {
      ASSERT_EQ(region.rings.size(), 1u) << name;
      // The box starts inverted, so the first vertex sets all four bounds.
      Area a{name, geos.Polygon(region.rings[0]), INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      ASSERT_TRUE(a.polygon) << name;
      for (const XY& p : region.rings[0]) {
        a.x0 = std::min(a.x0, p.x), a.y0 = std::min(a.y0, p.y);
        a.x1 = std::max(a.x1, p.x), a.y1 = std::max(a.y1, p.y);
      }
      areas.push_back(std::move(a));
    }
    // No overlap bigger than the grid of whole coordinates lets GEOS see.
    size_t touching = 0;
    // Every pair is compared once. For 400 stores that is 79800 pairs.
    for (size_t i = 0; i < areas.size(); ++i)
      for (size_t j = i + 1; j < areas.size(); ++j) {
        const Area &a = areas[i], &b = areas[j];
        // Boxes that do not meet cannot overlap, and skipping them saves most of the GEOS
        // intersections.
        if (a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0) continue;
        auto both = geos.Own(GEOSIntersection_r(geos.context(), a.polygon.get(), b.polygon.get()));
        ASSERT_TRUE(both);
        // Any shared area must be at most half a square unit. The comparison after this adds 1 to
        // the count for each pair closer than 2 units.
        EXPECT_LE(geos.Area(both.get()), 0.5) << a.name << " " << b.name;
        // Whole vertices leave at most a sliver of a unit or two between them.
        touching += geos.Distance(a.polygon.get(), b.polygon.get()) < 2;
      }
    // More than 20 nearly touching pairs shows the stores were close enough to be cut against each
    // other.
    EXPECT_GT(touching, 20u) << "the case must have neighbours";
  }
}

// ---- Customer hulls --------------------------------------------------------------

TEST(PmaHull, HoldsEveryCustomerItWasBuiltFrom) {
  testsupport::Geos geos;
  // One generator serves both frames, so the geographic customers are not copies of the plane
  // ones.
  std::mt19937 random(3);
  for (bool geographic : {false, true}) {
    // The geographic store sits near 63N. There cos(latitude) is about 0.45, so the stretch
    // matters.
    const int32_t sx = geographic ? -100123457 : 5000, sy = geographic ? 63456789 : -3000;
    std::uniform_int_distribution<int32_t> offset(-300000, 300000);
    std::vector<PmaCustomerEntry> customers;
    for (int i = 0; i < 200; ++i)
      customers.push_back({sx + offset(random), sy + offset(random) / 2, 1.0 + i % 3});
    for (double share : {1.0, 0.5, 0.1}) {
      PmaPointList hull;
      // Distance 0 and kind 1 are passed. The threshold cases below show kind 1 shares by count
      // and that a distance of 0 sets no limit.
      ASSERT_EQ(PmaConvexHullOperation(sx, sy, customers.data(), customers.size(), 0, 1, geographic,
                                       share, &hull),
                1);
      // A hull must have at least three vertices to be a polygon.
      ASSERT_GE(hull.size(), 3u);
      auto area = geos.Polygon(ToXY(hull));
      ASSERT_TRUE(area);
      // A prepared geometry makes the many point-in-hull tests cheaper.
      auto prepared = geos.Prepare(area.get());
      // The share nearest the store (by the frame's distance) must be inside;
      // the farthest customer is a corner when every customer is taken.
      const double xScale = geographic ? std::cos(sy / 1e6 * kPi / 180) : 1.0;
      std::vector<std::pair<double, size_t>> order;
      for (size_t i = 0; i < customers.size(); ++i) {
        // Squared distance in the stretched frame is enough to order customers, so no square root
        // is taken.
        const double dx = (customers[i].x - sx) * xScale, dy = customers[i].y - sy;
        order.push_back({dx * dx + dy * dy, i});
      }
      // The pairs sort by distance, with ties broken by index.
      std::sort(order.begin(), order.end());
      // The taken counts are floor(200 * share): 200, 100 and 20. Only those nearest customers are
      // checked, and customers farther out may also fall inside.
      const size_t taken = size_t(customers.size() * share);
      for (size_t k = 0; k < taken; ++k) {
        const PmaCustomerEntry& c = customers[order[k].second];
        auto point = geos.Point(c.x, c.y);
        EXPECT_TRUE(GEOSPreparedCovers_r(geos.context(), prepared.get(), point.get()))
            << geographic << " " << share << " " << c.x << " " << c.y;
      }
    }
  }
}

TEST(PmaHull, ThresholdsAndDistance) {
  // Ten customers on a line of distances 1..10 units, values 1 each, spread
  // round the store so every few make a polygon.
  std::vector<PmaCustomerEntry> customers;
  // Customer i sits about 100 * i units out, at angle 2.1 * i radians, roughly 120 degrees past
  // the one before. For example, i = 1 rounds to (-50, 86).
  for (int i = 1; i <= 10; ++i) {
    const double a = i * 2.1;
    customers.push_back({int32_t(std::lround(100 * i * std::cos(a))),
                         int32_t(std::lround(100 * i * std::sin(a))), 1.0});
  }
  // Kind 1 shares by count and kind 2 by value. distance, when not 0, limits the customers
  // considered.
  struct Case {
    const char* name;
    int32_t kind;
    double share, distance;
    size_t nearest;  // how many nearest customers the hull is of (0: none)
  };
  // Worked examples from the table: 0.5 of 10 by count takes the 5 nearest. 0.2 takes 2, too few
  // for a polygon, so the hull is empty. 3.0 is capped at all 10. 0.45 of a value total of 10
  // takes 4. Distance 650 keeps customers 1 to 6, since 600 is within it and 700 is not. Half the
  // value within 650 then takes 3.
  const Case cases[] = {
      {"count half", 1, 0.5, 0, 5},     {"count all", 1, 1.0, 0, 10},
      {"count two", 1, 0.2, 0, 0},      {"count over 1", 1, 3.0, 0, 10},
      {"value 0.45", 2, 0.45, 0, 4},    {"distance 650", 1, 1.0, 650, 6},
      {"value within", 2, 0.5, 650, 3},
  };
  testsupport::Geos geos;
  for (const Case& c : cases) {
    PmaPointList hull;
    ASSERT_EQ(PmaConvexHullOperation(0, 0, customers.data(), customers.size(), c.distance, c.kind,
                                     false, c.share, &hull),
              1)
        << c.name;
    // When too few customers are taken for a hull, the operation still succeeds and returns no
    // points.
    if (c.nearest == 0) {
      EXPECT_TRUE(hull.empty()) << c.name;
      continue;
    }
    // Customers were made nearest first, so the expected set is a prefix of the list.
    std::vector<PmaCustomerEntry> expected(customers.begin(), customers.begin() + c.nearest);
    std::vector<pipWrapPoint> points;
    for (const auto& e : expected) points.push_back({double(e.x), double(e.y)});
    points.push_back({});
    // The n hull vertices are read back from the front of points. The operation's output must
    // match them in order, truncated to int32_t.
    const int32_t n = DetermineWrapConvexHull(int32_t(expected.size()), points.data());
    ASSERT_EQ(hull.size(), size_t(n)) << c.name;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(hull[size_t(i)].x, int32_t(points[size_t(i)].x)) << c.name;
      EXPECT_EQ(hull[size_t(i)].y, int32_t(points[size_t(i)].y)) << c.name;
    }
  }
  PmaPointList none;
  // Two customers cannot make a hull: the result is 1 with an empty list.
  EXPECT_EQ(PmaConvexHullOperation(0, 0, customers.data(), 2, 0, 1, false, 1, &none), 1);
  EXPECT_TRUE(none.empty());
}

TEST(PmaHull, CustomersUnchangedAfterThreeRuns) {
  testsupport::TempDir dir;
  // Uses the internal entry points directly with a context on the stack, so the job's customer
  // list can be inspected.
  pipContext context;
  CpmaInterface* job = nullptr;
  ASSERT_EQ(pipPmaInitIntern(&context, &job), 1);
  ASSERT_EQ(pipPmaAddStoreIntern(job, -80333333, 51777777, "North"), 1);
  std::mt19937 random(5);
  std::uniform_int_distribution<int32_t> offset(-200000, 200000);
  // given keeps its own copy of each customer added, for the comparison after the runs.
  std::vector<CpmaCustomer> given;
  for (int i = 0; i < 50; ++i) {
    given.push_back({-80333333 + offset(random), 51777777 + offset(random), 1.0});
    ASSERT_EQ(pipPmaAddCustomerIntern(job, given.back().x, given.back().y, "North", 1.0), 1);
  }
  std::vector<std::string> files;
  // The same job runs three times, each run writing to a fresh file. The primary and secondary
  // outputs share one path.
  for (int run = 0; run < 3; ++run) {
    files.push_back(dir.File("hull" + std::to_string(run)));
    ASSERT_EQ(
        pipPmaSetOutputFilesIntern(job, 1, files.back().c_str(), files.back().c_str(), nullptr), 1);
    ASSERT_EQ(pipPmaGenerateConvexHullPolygonsIntern(job, 1, 0, 1, 1, 0.5, 0.9, 0), 1);
  }
  // After three runs the first store's list must still hold 50 customers, in the order and at the
  // positions they were added.
  const CpmaCustomerList* list = job->Customers(0);
  ASSERT_EQ(list->Count(), 50);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ((*list)[i].x, given[size_t(i)].x) << i;
    EXPECT_EQ((*list)[i].y, given[size_t(i)].y) << i;
  }
  // The job is ended before the files are read back.
  ASSERT_EQ(pipPmaTermIntern(job, 1), 1);
  // Every run wrote the same polygons.
  const auto first = ReadRegions(files[0] + ".gsb");
  // One store with primary and secondary levels in one file gives two regions.
  ASSERT_EQ(first.size(), 2u);
  for (int run = 1; run < 3; ++run) {
    const auto again = ReadRegions(files[size_t(run)] + ".gsb");
    ASSERT_EQ(again.size(), 2u);
    for (const auto& [name, region] : first) {
      ASSERT_TRUE(again.count(name)) << name;
      const auto& rings = again.at(name).rings;
      ASSERT_EQ(rings.size(), region.rings.size());
      // The vertices are compared ring by ring, and they must match exactly for the runs to be
      // identical.
      for (size_t r = 0; r < rings.size(); ++r)
        for (size_t i = 0; i < rings[r].size(); ++i) {
          EXPECT_EQ(rings[r][i].x, region.rings[r][i].x);
          EXPECT_EQ(rings[r][i].y, region.rings[r][i].y);
        }
    }
  }
}

// ---- Jobs and their files ---------------------------------------------------------

TEST(PmaJob, OutputFilesAnswerPointLookups) {
  testsupport::TempDir dir;
  // No extension is given, so the name becomes rings.gsb.
  const std::string base = dir.File("rings");
  {
    Job job;
    ASSERT_EQ(pipPmaAddStore(job.handle(), -77000000, 39000000, "East"), 1);
    ASSERT_EQ(pipPmaAddStore(job.handle(), -78000000, 39000000, "West"), 1);
    // Primary and secondary go to rings.gsb, and the tertiary goes to a separate rings3.gsb.
    ASSERT_EQ(
        pipPmaSetOutputFiles(job.handle(), 1, base.c_str(), base.c_str(), (base + "3.gsb").c_str()),
        1);
    // Radii of 5, 10 and 20 miles around both stores.
    ASSERT_EQ(pipPmaGenerateRingPolygons(job.handle(), 72, 1, 1, 5, 10, 20), 1);
  }
  Context c;
  {
    // Primary and secondary share rings.gsb; the secondary is an annulus
    // (two parts), so a point within 5 miles is in the primary only.
    OpenFile f(c, base + ".gsb");
    ASSERT_TRUE(f.ok());
    char name[128];
    struct Probe {
      int32_t x, y;
      std::vector<std::string> names;
    };
    // Store West's probe lies 0.04 degree south of it, about 2.8 miles, inside its 5-mile primary.
    const Probe probes[] = {
        {-77000000, 39000000, {"PMA East PR"}},
        {-77000000, 39100000, {"PMA East SR"}},  // ~6.9 miles north
        {-77500000, 39000000, {}},               // ~27 miles from both
        {-78000000, 38960000, {"PMA West PR"}},
    };
    for (const Probe& p : probes) {
      std::vector<std::string> found;
      // Collects every object containing the point, in the order the search finds them.
      for (int32_t r = pipObjectFindFirstContaining(f.handle(), p.x, p.y, 0, name, sizeof name);
           r > 0; r = pipObjectFindNext(f.handle(), name, sizeof name))
        found.push_back(name);
      EXPECT_EQ(found, p.names) << p.x << " " << p.y;
    }
  }
  const auto tertiary = ReadRegions(base + "3.gsb");
  ASSERT_EQ(tertiary.size(), 2u);
  // The tertiary level is a band from 10 to 20 miles, so it has an outer ring and a hole.
  EXPECT_EQ(tertiary.at("PMA East TR").rings.size(), 2u);
}

TEST(PmaJob, LevelsTwoPartsAndFileNames) {
  struct Name {
    const char* given;
    const char* expected;
  };
  // ".gsb" is appended unless the name already ends in lowercase ".gsb" with something before it.
  // The match is case-sensitive, so "out.GSB" gets another extension.
  const Name names[] = {{"", ""},
                        {"out", "out.gsb"},
                        {"out.gsb", "out.gsb"},
                        {".gsb", ".gsb.gsb"},
                        {"out.GSB", "out.GSB.gsb"}};
  for (const Name& n : names) EXPECT_EQ(PmaOutputName(n.given), n.expected) << n.given;
  EXPECT_EQ(PmaOutputName(nullptr), "");

  testsupport::TempDir dir;
  struct Case {
    const char* name;
    double r1, r2, r3;
    int32_t twoPart;
    int32_t result;
    const char* message;
    std::vector<size_t> parts;  // of "PMA A PR", "PMA A SR", "PMA A TR" (0: absent)
  };
  // A level of 0 is absent. A band below a missing level is a single ring, and a band above a
  // present level is two rings, or one when twoPart is 0. Levels must strictly rise: equal or
  // falling levels refuse the run and write nothing for the store.
  const Case cases[] = {
      {"primary only", 1, 0, 0, 1, 1, "", {1, 0, 0}},
      {"two parts", 1, 2, 3, 1, 1, "", {1, 2, 2}},
      {"one part", 1, 2, 3, 0, 1, "", {1, 1, 1}},
      {"primary radius 0", 0, 2, 0, 1, 1, "", {0, 1, 0}},
      {"equal levels", 1, 2, 2, 1, -1, "Ring polygon - bad radius values.", {0, 0, 0}},
      {"falling levels", 2, 1, 0, 1, -1, "Ring polygon - bad radius values.", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(std::string("levels ") + c.name + ".gsb");
    Job job;
    ASSERT_EQ(pipPmaAddStore(job.handle(), 1000, 1000, "A"), 1);
    ASSERT_EQ(pipPmaSetOutputFiles(job.handle(), 0, path.c_str(), path.c_str(), path.c_str()), 1);
    // The coordinates are in plane units, since the output was opened with frame flag 0.
    EXPECT_EQ(pipPmaGenerateRingPolygons(job.handle(), 12, 1, c.twoPart, c.r1, c.r2, c.r3),
              c.result)
        << c.name;
    // A refused run leaves its reason as the context's detail text.
    if (c.result != 1) {
      EXPECT_EQ(job.context().Detail(), c.message) << c.name;
    }
    // The job is ended explicitly so the file is complete before it is read.
    job.End(1);
    const auto regions = ReadRegions(path);
    const char* objects[] = {"PMA A PR", "PMA A SR", "PMA A TR"};
    for (int level = 0; level < 3; ++level) {
      const auto it = regions.find(objects[level]);
      const size_t got = it == regions.end() ? 0 : it->second.rings.size();
      EXPECT_EQ(got, c.parts[size_t(level)]) << c.name << " " << objects[level];
    }
  }
  // A bad segment count stops the run with the operation's text.
  Job job;
  ASSERT_EQ(pipPmaAddStore(job.handle(), 0, 0, "A"), 1);
  const std::string path = dir.File("segments");
  ASSERT_EQ(pipPmaSetOutputFiles(job.handle(), 0, path.c_str(), nullptr, nullptr), 1);
  // Too few and too many segments give the same texts from both ring generators.
  EXPECT_EQ(pipPmaGenerateNonoverlappingRingPolygons(job.handle(), 2, 0, 1, 5, 0, 0), -1);
  EXPECT_EQ(job.context().Detail(), "Too few segments in polygon.");
  EXPECT_EQ(pipPmaGenerateRingPolygons(job.handle(), 361, 0, 1, 5, 0, 0), -1);
  EXPECT_EQ(job.context().Detail(), "Too many segments in polygon.");
  // A second threshold below the first is refused, just as falling radii are.
  EXPECT_EQ(pipPmaGenerateConvexHullPolygons(job.handle(), 1, 0, 0, 1, 0.5, 0.4, 0), -1);
  EXPECT_EQ(job.context().Detail(), "Convex hull polygon - bad threshold values.");
  // Levels that are no finite numbers are refused the same way, and nothing
  // is written for them.
  const double nan = std::nan(""), inf = HUGE_VAL;
  EXPECT_EQ(pipPmaGenerateRingPolygons(job.handle(), 36, 1, 1, nan, 0, 0), -1);
  EXPECT_EQ(job.context().Detail(), "Ring polygon - bad radius values.");
  EXPECT_EQ(pipPmaGenerateNonoverlappingRingPolygons(job.handle(), 36, 1, 1, 5, inf, 0), -1);
  EXPECT_EQ(job.context().Detail(), "Thiessen polygon - bad radius values.");
  EXPECT_EQ(pipPmaGenerateConvexHullPolygons(job.handle(), 1, 0, 0, 1, 0.2, 0.5, nan), -1);
  EXPECT_EQ(job.context().Detail(), "Convex hull polygon - bad threshold values.");
  EXPECT_EQ(job.End(1), 1);
  // Every run on this job was refused, so no output file exists even though one was set.
  EXPECT_FALSE(std::filesystem::exists(path + ".gsb"));
}

// The area a region's rings close in under the even-odd rule, put together
// as GEOS's polygons: a ring within an even number of the others is an
// outer ring, the others holes of the smallest outer ring round them. Null
// when a ring is no ring.
testsupport::Geos::Geom EvenOddArea(const testsupport::Geos& geos,
                                    const std::vector<std::vector<XY>>& rings) {
  GEOSContextHandle_t h = geos.context();
  std::vector<testsupport::Geos::Geom> polygons;
  // Each ring becomes its own GEOS polygon. If any ring fails, the result is null.
  for (const auto& ring : rings) {
    polygons.push_back(geos.Polygon(ring));
    if (!polygons.back()) return geos.Own(nullptr);
  }
  const size_t n = rings.size();
  // depth[i] counts the other rings that cover ring i.
  std::vector<size_t> depth(n, 0);
  // Worked example: outer ring A, hole B inside A, and island C inside B have depths 0, 1 and 2. A
  // and C are outer rings, and B becomes a hole of A only.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && GEOSCovers_r(h, polygons[j].get(), polygons[i].get()) == 1) ++depth[i];
  std::vector<GEOSGeometry*> parts;
  for (size_t i = 0; i < n; ++i) {
    // Rings of odd depth are holes and are handled with their outer ring.
    if (depth[i] % 2) continue;
    std::vector<GEOSGeometry*> holes;
    // The holes of ring i are the rings exactly one level deeper that ring i covers.
    for (size_t k = 0; k < n; ++k)
      if (depth[k] == depth[i] + 1 && GEOSCovers_r(h, polygons[i].get(), polygons[k].get()) == 1)
        holes.push_back(GEOSGeom_clone_r(h, GEOSGetExteriorRing_r(h, polygons[k].get())));
    // GEOS polygon creation takes ownership of the shell and holes, so clones are passed and the
    // polygons vector keeps its own.
    parts.push_back(GEOSGeom_createPolygon_r(
        h, GEOSGeom_clone_r(h, GEOSGetExteriorRing_r(h, polygons[i].get())), holes.data(),
        unsigned(holes.size())));
  }
  // The collection takes ownership of the parts, and Own manages the result.
  return geos.Own(
      GEOSGeom_createCollection_r(h, GEOS_MULTIPOLYGON, parts.data(), unsigned(parts.size())));
}

// Trade areas of every kind, three levels each, written as bands (each
// level less the one below it) and as whole levels. Every object is a
// valid area for GEOS, and each band is the difference of its two whole
// levels. The levels of a store often follow one line (a bisector between
// two stores, customers along a straight coast); the lower level was once
// written as a hole sharing those edges with the outer ring, or standing a
// unit out of it.
TEST(PmaJob, BandsAreValidAreas) {
  // Seven stores a few miles apart on a coast (customers only north of
  // latitude 42.30), their customers on a grid and scattered.
  const std::vector<PmaStoreEntry> stores = {{-71060000, 42310000, 0}, {-71100000, 42330000, 1},
                                             {-71020000, 42340000, 2}, {-71080000, 42380000, 3},
                                             {-71130000, 42360000, 4}, {-71040000, 42400000, 5},
                                             {-71110000, 42310000, 6}};
  // store is the number of the store whose name the customer is added under.
  struct Customer {
    int32_t x, y;
    double value;
    int32_t store;
  };
  std::vector<Customer> customers;
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> scatter(-40000, 40000);
  // A 13 by 13 grid at 0.005-degree steps around each store, kept only on or north of 42.30
  // degrees.
  for (const PmaStoreEntry& s : stores) {
    for (int32_t dx = -30000; dx <= 30000; dx += 5000)
      for (int32_t dy = -30000; dy <= 30000; dy += 5000)
        if (s.y + dy >= 42300000) customers.push_back({s.x + dx, s.y + dy, 1, s.number});
    // Forty scattered customers within 0.04 degree of the store, filtered by the same latitude.
    for (int i = 0; i < 40; ++i) {
      const Customer c{s.x + scatter(random), s.y + scatter(random), 1, s.number};
      if (c.y >= 42300000) customers.push_back(c);
    }
  }
  // levelTexts are the name suffixes of the three levels. run generates this kind with the given
  // twoPart.
  struct Kind {
    const char* name;
    const char* levelTexts[3];
    std::function<int32_t(uint32_t job, int32_t twoPart)> run;
  };
  // Rings and non-overlapping rings use radii of 1, 2 and 3.5. Hulls use thresholds of 0.3, 0.6
  // and 1.
  const Kind kinds[] = {
      {"ring",
       {"PR", "SR", "TR"},
       [](uint32_t job, int32_t twoPart) {
         return pipPmaGenerateRingPolygons(job, 72, 1, twoPart, 1, 2, 3.5);
       }},
      {"nonoverlapping",
       {"PT", "ST", "TT"},
       [](uint32_t job, int32_t twoPart) {
         return pipPmaGenerateNonoverlappingRingPolygons(job, 72, 1, twoPart, 1, 2, 3.5);
       }},
      {"hull",
       {"PC", "SC", "ST"},
       [](uint32_t job, int32_t twoPart) {
         return pipPmaGenerateConvexHullPolygons(job, 1, 0, 1, twoPart, 0.3, 0.6, 1);
       }},
  };
  testsupport::TempDir dir;
  testsupport::Geos geos;
  GEOSContextHandle_t h = geos.context();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Index 0 holds the output of twoPart 0 and index 1 the output of twoPart 1, so each pair can
    // be compared by name.
    std::map<std::string, NamedRegion> written[2];  // whole levels, bands
    for (int32_t twoPart : {0, 1}) {
      const std::string path = dir.File(std::string(kind.name) + std::to_string(twoPart) + ".gsb");
      Job job;
      for (const PmaStoreEntry& s : stores)
        ASSERT_EQ(pipPmaAddStore(job.handle(), s.x, s.y, ("S" + std::to_string(s.number)).c_str()),
                  1);
      for (const Customer& c : customers)
        ASSERT_EQ(pipPmaAddCustomer(job.handle(), c.x, c.y, ("S" + std::to_string(c.store)).c_str(),
                                    c.value),
                  1);
      // All three levels are written to one file.
      ASSERT_EQ(pipPmaSetOutputFiles(job.handle(), 1, path.c_str(), path.c_str(), path.c_str()), 1);
      ASSERT_EQ(kind.run(job.handle(), twoPart), 1);
      // The job is ended before reading, so the file holds every level.
      ASSERT_EQ(job.End(1), 1);
      written[twoPart] = ReadRegions(path);
    }
    size_t bands = 0;
    for (const PmaStoreEntry& s : stores) {
      // Object names take the form "PMA S<number> <level text>".
      const std::string store = "PMA S" + std::to_string(s.number) + " ";
      for (int level = 0; level < 3; ++level) {
        const std::string name = store + kind.levelTexts[level];
        const auto whole = written[0].find(name);
        ASSERT_NE(whole, written[0].end()) << name;
        // A whole level must itself be a valid area.
        auto expected = EvenOddArea(geos, whole->second.rings);
        ASSERT_TRUE(expected) << name;
        EXPECT_EQ(GEOSisValid_r(h, expected.get()), 1) << name;
        // The expected band is the whole level minus the whole level below it.
        if (level > 0) {
          auto below = EvenOddArea(geos, written[0].at(store + kind.levelTexts[level - 1]).rings);
          expected = geos.Own(GEOSDifference_r(h, expected.get(), below.get()));
        }
        const auto band = written[1].find(name);
        // A band may be missing only when the difference it stands for is under one square unit.
        if (band == written[1].end()) {
          // Nothing left of the level once the level below is taken out.
          EXPECT_LT(geos.Area(expected.get()), 1) << name;
          continue;
        }
        auto got = EvenOddArea(geos, band->second.rings);
        ASSERT_TRUE(got) << name;
        // An invalid band is reported with GEOS's reason, and the reason text is freed with the
        // GEOS context that allocated it.
        if (GEOSisValid_r(h, got.get()) != 1) {
          char* why = GEOSisValidReason_r(h, got.get());
          ADD_FAILURE() << name << ": " << why;
          GEOSFree_r(h, why);
          continue;
        }
        // Only bands above the primary count, since the primary band is the whole level.
        bands += level > 0;
        // Rounded crossings move the border by under a unit.
        auto apart = geos.Own(GEOSSymDifference_r(h, got.get(), expected.get()));
        // The allowed difference is the expected area's boundary length times one unit. For
        // example, a perimeter of 200000 units allows 200000 square units.
        double length = 0;
        GEOSLength_r(h, expected.get(), &length);
        EXPECT_LE(geos.Area(apart.get()), length) << name;
      }
    }
    // At least ten real bands must have been compared.
    EXPECT_GE(bands, 10u) << "the case must have bands";
  }
}

// Bands of non-overlapping rings among random stores, plane and geographic:
// the two levels follow the same bisectors a unit or so apart, and their
// difference rounded to whole points once crossed itself in about one band
// of sixty.
TEST(PmaThiessen, BandsOfRandomStoresAreValid) {
  testsupport::Geos geos;
  size_t bands = 0;
  for (uint32_t seed = 1; seed <= 80; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Odd seeds are geographic and even seeds are plane.
    const bool geographic = seed % 2;
    // The geographic span is 0.1 degree. The plane span is 20000 units.
    const int32_t span = geographic ? 100000 : 20000;
    std::uniform_int_distribution<int32_t> place(0, span);
    std::uniform_real_distribution<double> share(0.3, 2.0);
    std::vector<PmaStoreEntry> stores;
    for (int32_t i = 0; i < 7; ++i) {
      PmaStoreEntry s{place(random), place(random), i};
      // Moves the geographic stores to about 71W, 42N.
      if (geographic) s = {s.x - 71000000, s.y + 42000000, i};
      // Every third seed snaps stores to a grid of 1000 by truncation, so stores often line up.
      if (seed % 3 == 0) s = {s.x / 1000 * 1000, s.y / 1000 * 1000, i};
      stores.push_back(s);
    }
    double radii[3];
    // The primary is 0.3 to 2 miles for geographic seeds and 900 to 6000 units in the plane.
    radii[0] = geographic ? share(random) : 3000 * share(random);
    // The secondary is 1.3 to 3 times the primary, so the levels always strictly rise.
    radii[1] = radii[0] * (1 + share(random));
    radii[2] = radii[1] * 1.7;
    // Build takes the radius, so each level needs an index of its own.
    PmaNeighbourIndex indexes[3];
    for (int level = 0; level < 3; ++level)
      ASSERT_TRUE(indexes[level].Build(stores.data(), stores.size(), geographic, radii[level]));
    for (const PmaStoreEntry& s : stores) {
      PmaPointList levels[3];
      for (int level = 0; level < 3; ++level)
        ASSERT_EQ(PmaThiessenOperation(indexes[level], s.x, s.y, 72, geographic, radii[level],
                                       &levels[level]),
                  1);
      for (int level = 1; level < 3; ++level) {
        std::vector<PmaPointList> rings;
        // Builds the band's rings from a level and the level below it.
        ASSERT_EQ(PmaAreaRings(levels[level], &levels[level - 1], &rings), 1);
        std::vector<std::vector<XY>> xy;
        for (const PmaPointList& ring : rings) xy.push_back(ToXY(ring));
        // A band made of rings that are not valid rings makes EvenOddArea return null, which fails
        // the assertion.
        auto band = EvenOddArea(geos, xy);
        ASSERT_TRUE(band);
        EXPECT_EQ(GEOSisValid_r(geos.context(), band.get()), 1) << s.number << " " << level;
        ++bands;
      }
    }
  }
  // 80 seeds, 7 stores and 2 bands give 1120 bands when every run completes.
  EXPECT_GT(bands, 1000u);
}

TEST(PmaJob, AnOutputThatCannotBeOpenedClosesTheOthers) {
  testsupport::TempDir dir;
  const std::string good = dir.File("good.gsb");
  // The folder does not exist, so opening this file must fail.
  const std::string bad = dir.File("no such folder/bad.gsb");
  Job job;
  ASSERT_EQ(pipPmaAddStore(job.handle(), 0, 0, "A"), 1);
  // The opening error is printed to standard output with this exact text.
  testing::internal::CaptureStdout();
  EXPECT_EQ(pipPmaSetOutputFiles(job.handle(), 0, good.c_str(), bad.c_str(), nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening " + bad + " - err = -1 \n");
  // Nothing is open: a run writes nothing and the primary's file is gone.
  EXPECT_EQ(pipPmaGenerateRingPolygons(job.handle(), 12, 0, 1, 5, 0, 0), 1);
  EXPECT_EQ(job.End(1), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A progress callback that returns 0. The test below shows this stops generation at its first
// call.
int32_t StopAtFirst(int32_t, int32_t, const char*) { return 0; }

TEST(PmaJob, ACancelledJobLeavesNoOutput) {
  testsupport::TempDir dir;
  const std::string path = dir.File("cancelled.gsb");
  {
    Job job;
    ASSERT_EQ(pipPmaAddStore(job.handle(), 0, 0, "A"), 1);
    ASSERT_EQ(pipPmaAddStore(job.handle(), 5000, 0, "B"), 1);
    ASSERT_EQ(pipPmaSetProgressFunction(job.handle(), StopAtFirst), 1);
    ASSERT_EQ(pipPmaSetOutputFiles(job.handle(), 0, path.c_str(), nullptr, nullptr), 1);
    // The cancelled run returns -1.
    EXPECT_EQ(pipPmaGenerateNonoverlappingRingPolygons(job.handle(), 12, 0, 1, 100, 0, 0), -1);
    EXPECT_EQ(job.context().Detail(), "Pma polygon generation stopped before completion by user.");
    // Ended with keep 0. The directory must then be empty.
    EXPECT_EQ(job.End(0), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file, no leftovers";
}

// ---- gsbtool tradearea ----------------------------------------------------------------

TEST(PmaTool, TradeAreaWritesAFileTheSearchAnswers) {
  testsupport::TempDir dir;
  // A CRLF line, spaces around a number and a trailing blank line must all be read, since every
  // run using this file succeeds.
  const std::string stores = dir.Write("stores.csv", "A,-77.0,39.0\r\nB, -77.2 ,39.05\n\n");
  // The fourth field is each customer's value. Three customers belong to A and one to B.
  const std::string customers = dir.Write(
      "customers.csv", "A,-77.1,39.1,1\nA,-76.9,39.1,2.5\nA,-77.0,38.9,1\nB,-77.3,39.0,1\n");
  struct Case {
    std::vector<std::string> words;  // after the three files
    int status;
    std::string atStore;  // the object containing store A ("" none)
  };
  // Status 1 is given for falling radii. Status 2 is given for an unknown kind or a radius that is
  // not a number. A successful run must place store A in its primary object.
  const Case cases[] = {
      {{"ring", "5", "10"}, 0, "PMA A PR"},
      {{"nonoverlapping", "5"}, 0, "PMA A PT"},
      {{"hull", "1"}, 0, "PMA A PC"},
      {{"ring", "10", "5"}, 1, ""},
      {{"square", "5"}, 2, ""},
      {{"ring", "five"}, 2, ""},
  };
  for (const Case& c : cases) {
    // The same output path is used for every case.
    const std::string out = dir.File("areas.gsb");
    std::vector<std::string> words = {"tradearea", stores, customers, out};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("--overwrite");  // each case replaces the file of the one before
    // The file left by the previous case, kept to show that a failed run leaves it unchanged.
    const std::string before = testsupport::ReadAll(out);
    const testsupport::Outcome run = testsupport::RunProgram(dir, GSBTOOL_PATH, words);
    ASSERT_EQ(run.status, c.status) << c.words[0] << run.err;
    if (c.status != 0) {
      // A failed run leaves the file of the run before it.
      EXPECT_EQ(testsupport::ReadAll(out), before) << c.words[0];
      continue;
    }
    Context context;
    OpenFile f(context, out);
    ASSERT_TRUE(f.ok()) << c.words[0];
    char name[128] = "";
    // Only the first object found is checked, and it must be A's primary.
    EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), -77000000, 39000000, 0, name, sizeof name),
              1);
    EXPECT_EQ(std::string(name), c.atStore);
  }
  // A customer naming a store that does not exist fails the run and leaves no file.
  const std::string out = dir.File("bad.gsb");
  const std::string badCustomers = dir.Write("bad.csv", "Z,-77.0,39.0\n");
  const auto run = testsupport::RunProgram(dir, GSBTOOL_PATH,
                                           {"tradearea", stores, badCustomers, out, "ring", "5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Cannot add customer: no such store."), std::string::npos) << run.err;
  // No output file may be created for that run.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A hull's share is of the store's customers by count, or of their total
// value when every customer line gives a value.
TEST(PmaTool, HullSharesAreOfTheValueWhenTheCustomersGiveOne) {
  testsupport::TempDir dir;
  const std::string stores = dir.Write("stores.csv", "A,-77.0,39.0\n");
  // Eight customers round store A, nearest first.
  const std::vector<std::string> at = {"-76.99,39.0",  "-77.01,39.012", "-77.01,38.986",
                                       "-76.95,39.05", "-77.06,39.06",  "-77.07,38.93",
                                       "-76.92,38.92", "-76.9,39.1"};
  // Pairs values[k] with position at[order[k]]; an empty value writes no value field. For example,
  // customers({"0.3","0.2","0.1"}, {2,1,0}) writes A at -77.01,38.986 with 0.3 first and A at
  // -76.99,39.0 with 0.1 last.
  auto customers = [&](const std::vector<std::string>& values, std::vector<size_t> order = {}) {
    if (order.empty()) {
      for (size_t i = 0; i < values.size(); ++i) order.push_back(i);
    }
    std::string text;
    for (size_t k = 0; k < order.size(); ++k) {
      text += "A," + at[order[k]];
      if (!values[k].empty()) text += "," + values[k];
      text += "\n";
    }
    return text;
  };
  // Eight lines without values, so the hull shares by count.
  const std::vector<std::string> none(8, ""), ones(8, "1");
  std::vector<std::string> lastIsWorthMore = ones;
  // The total value is 1000007. Half of it is 500003.5, and the seven nearest customers sum to
  // only 7, so all seven are taken and the last is left out.
  lastIsWorthMore[7] = "1000000";
  std::vector<std::string> mixed = ones, negative = ones;
  mixed[2] = "";
  negative[5] = "-1";
  struct Case {
    const char* name;
    std::string customers;
    const char* share;
    int status;
    std::string said;                     // on standard error
    std::vector<size_t> inside, outside;  // customers the hull holds and not
  };
  // By count, 0.5 of 8 takes the 4 nearest, customers 0 to 3.
  const Case cases[] = {
      {"by count: the 4 nearest", customers(none), "0.5", 0, "", {0, 3}, {4, 5, 7}},
      {"values all 1: the same", customers(ones), "0.5", 0, "", {0, 3}, {4, 5, 7}},
      {"by value: all but the one worth the most",
       customers(lastIsWorthMore),
       "0.5",
       0,
       "",
       {0, 3, 4, 5, 6},
       {7}},
      // Summed in the order given, 0.3 + 0.2 + 0.1 is 0.6; nearest first,
      // 0.1 + 0.2 + 0.3 rounds above it, and the share of 1 must still take
      // all three.
      {"a share of 1 takes every customer",
       customers({"0.3", "0.2", "0.1"}, {2, 1, 0}),
       "1",
       0,
       "",
       {0, 1, 2},
       {3}},
      {"values on some lines",
       customers(mixed),
       "0.5",
       1,
       "customers.csv:3: a customer without a value, where line 1 gives one: every customer line "
       "gives a value or none does",
       {},
       {}},
      {"a value below 0",
       customers(negative),
       "0.5",
       1,
       "customers.csv:6: a customer's value must be a number of at least 0, not '-1'",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites customers.csv, which is why the error texts name that file.
    const std::string path = dir.Write("customers.csv", c.customers);
    const std::string out = dir.File("hulls.gsb");
    const testsupport::Outcome run = testsupport::RunProgram(
        dir, GSBTOOL_PATH, {"tradearea", stores, path, out, "hull", c.share, "--overwrite"});
    ASSERT_EQ(run.status, c.status) << run.err;
    if (!c.said.empty()) {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    if (c.status != 0) continue;
    Context context;
    OpenFile f(context, out);
    ASSERT_TRUE(f.ok());
    auto holds = [&](size_t customer) {
      const std::string& text = at[customer];
      const size_t comma = text.find(',');
      // Degrees become millionths, rounded. For example, -76.99 becomes -76990000.
      const auto x = int32_t(std::lround(std::stod(text.substr(0, comma)) * 1e6));
      const auto y = int32_t(std::lround(std::stod(text.substr(comma + 1)) * 1e6));
      char name[128] = "";
      // A customer is held only when the first containing object is A's hull.
      return pipObjectFindFirstContaining(f.handle(), x, y, 0, name, sizeof name) == 1 &&
             std::string(name) == "PMA A PC";
    };
    for (size_t i : c.inside) EXPECT_TRUE(holds(i)) << "customer " << i;
    for (size_t i : c.outside) EXPECT_FALSE(holds(i)) << "customer " << i;
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
