#include "boundary/handles/radial_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/distance_model.h"
#include "base/pagefile.h"
#include "tests/services/services_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using svctest::Context;

// A radius search handle for one test.
class Search {
 public:
  Search(const Context& c, int32_t kind) { result_ = pipRadInit(c.handle(), kind, &handle_); }
  ~Search() {
    if (result_ == 1) pipRadTerm(handle_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  uint32_t handle() const { return handle_; }
  int32_t result() const { return result_; }
  void Insert(int32_t x, int32_t y, const std::string& name) {
    ASSERT_EQ(pipRadInsertPoint(handle_, x, y, name.c_str()), 1);
  }

  // Every hit of a search that began with first, as "name@x,y", in order.
  std::vector<std::string> Hits(int32_t first) {
    std::vector<std::string> out;
    for (int32_t r = first; r > 0; r = pipRadFindNext(handle_, &x_, &y_, name_, sizeof name_))
      out.push_back(std::string(name_) + "@" + std::to_string(x_) + "," + std::to_string(y_));
    return out;
  }
  std::vector<std::string> Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Hits(pipRadFindFirstInRect(handle_, x1, y1, x2, y2, &x_, &y_, name_, sizeof name_));
  }
  std::vector<std::string> Radius(int32_t x, int32_t y, int32_t r) {
    return Hits(pipRadFindFirstInRadius(handle_, x, y, r, &x_, &y_, name_, sizeof name_));
  }
  std::vector<std::string> Nearest(int32_t x, int32_t y, int32_t n) {
    return Hits(pipRadFindFirstNearest(handle_, x, y, n, &x_, &y_, name_, sizeof name_));
  }

 private:
  uint32_t handle_ = 0;
  int32_t result_ = -1;
  int32_t x_ = 0, y_ = 0;
  char name_[128] = {};
};

struct Pt {
  int32_t x, y;
  std::string name;
};

std::string Hit(const std::string& name, int32_t x, int32_t y) {
  return name + "@" + std::to_string(x) + "," + std::to_string(y);
}

TEST(RadiusSearch, FindNextBeforeFindFirst) {
  Context c;
  Search s(c, 0);
  ASSERT_EQ(s.result(), 1);
  char name[16];
  int32_t x, y;
  EXPECT_EQ(pipRadFindNext(s.handle(), &x, &y, name, sizeof name), -1);
  EXPECT_EQ(c.Code(), 100);
  EXPECT_EQ(c.Detail(), "Attempt to call pipRadFindNext before pipRadFindFirst...");
  // An empty search finds nothing, and find-next after it is again too early.
  EXPECT_EQ(pipRadFindFirstInRect(s.handle(), 0, 0, 10, 10, &x, &y, name, sizeof name), 0);
  EXPECT_EQ(pipRadFindNext(s.handle(), &x, &y, name, sizeof name), -1);
}

TEST(RadiusSearch, HandlesOfOtherFamiliesAreRefused) {
  Context c;
  uint32_t h = 0;
  EXPECT_EQ(pipRadInit(c.handle() + 1000, 1, &h), -1);
  EXPECT_EQ(pipRadInsertPoint(c.handle(), 0, 0, "x"), -1);
  EXPECT_EQ(pipRadTerm(c.handle()), -1);
  EXPECT_EQ(pipRadTerm(0), -1);
}

struct RectCase {
  const char* name;
  int32_t kind;
  int32_t x1, y1, x2, y2;
  std::vector<std::string> hits;
};

TEST(RadiusSearch, RectangleCorners) {
  Context c;
  Search plane(c, 0), geographic(c, 1);
  for (Search* s : {&plane, &geographic}) {
    for (int32_t x : {-7, 0, 7}) {
      for (int32_t y : {-7, 0, 7}) s->Insert(x, y, "p");
    }
    s->Insert(190000000, 5, "far east");
    s->Insert(179999999, 5, "east");
  }
  // clang-format off
  const std::vector<RectCase> cases = {
      {"corners in order", 0, 5, 5, 10, 10, {Hit("p", 7, 7)}},
      {"both positive and reversed are swapped", 0, 10, 10, 5, 5, {Hit("p", 7, 7)}},
      {"both negative and reversed are swapped", 0, -5, 0, -10, 0, {Hit("p", -7, 0)}},
      {"different signs are searched as given", 0, 5, 0, -5, 0, {}},
      {"different signs in order", 0, -5, -5, 5, 5, {Hit("p", 0, 0)}},
      {"zero counts as negative", 0, 0, 0, -10, 0, {Hit("p", -7, 0), Hit("p", 0, 0)}},
      {"bounds are included", 0, 7, 7, 7, 7, {Hit("p", 7, 7)}},
      {"plane bounds are not clamped", 0, 170000000, 0, 200000000, 10,
       {Hit("far east", 190000000, 5), Hit("east", 179999999, 5)}},
      {"a longitude past 180 degrees is searched as 180", 1, 170000000, 0, 200000000, 10,
       {Hit("east", 179999999, 5)}},
      {"latitudes are clamped too", 1, 170000000, -100000000, 185000000, 95000000,
       {Hit("east", 179999999, 5)}},
  };
  // clang-format on
  for (const RectCase& r : cases) {
    Search& s = r.kind == 1 ? geographic : plane;
    EXPECT_EQ(s.Rect(r.x1, r.y1, r.x2, r.y2), r.hits) << r.name;
  }
}

TEST(RadiusSearch, DistancesAreTruncated) {
  Context c;
  Search s(c, 0);
  s.Insert(3, 4, "five");
  s.Insert(1, 1, "root two");
  s.Insert(-6, 0, "six");
  EXPECT_EQ(s.Radius(0, 0, 5),
            (std::vector<std::string>{Hit("root two", 1, 1), Hit("five", 3, 4)}));
  EXPECT_EQ(s.Radius(0, 0, 4), (std::vector<std::string>{Hit("root two", 1, 1)}));
  EXPECT_EQ(s.Radius(0, 0, 1), (std::vector<std::string>{Hit("root two", 1, 1)}));
  EXPECT_EQ(s.Radius(0, 0, 0), std::vector<std::string>{});
  EXPECT_EQ(s.Radius(0, 0, -3), std::vector<std::string>{});
  // Plane coordinates a whole range apart.
  s.Insert(INT32_MAX, INT32_MAX, "corner");
  EXPECT_EQ(s.Radius(INT32_MIN, INT32_MIN, INT32_MAX), std::vector<std::string>{});
  EXPECT_EQ(s.Radius(INT32_MAX - 3, INT32_MAX - 4, 5),
            (std::vector<std::string>{Hit("corner", INT32_MAX, INT32_MAX)}));
  // In feet a point may lie past the radius along an axis and still show
  // it: 276 millionths north and east of the equator's 0 are 100.55 feet.
  Search feet(c, 1);
  feet.Insert(0, 276, "north");
  feet.Insert(276, 0, "east");
  feet.Insert(0, -270, "nearer");
  EXPECT_EQ(pipDistance(0, 0, 0, 276, 1, nullptr), 100);
  EXPECT_EQ(feet.Radius(0, 0, 100),
            (std::vector<std::string>{Hit("nearer", 0, -270), Hit("north", 0, 276),
                                      Hit("east", 276, 0)}));
}

TEST(RadiusSearch, NearestGivesItsCountNearestFirst) {
  Context c;
  Search s(c, 0);
  for (int i = 1; i <= 10; ++i) s.Insert(i * 10, 0, "p" + std::to_string(i));
  EXPECT_EQ(s.Nearest(32, 0, 3),
            (std::vector<std::string>{Hit("p3", 30, 0), Hit("p4", 40, 0), Hit("p2", 20, 0)}));
  EXPECT_EQ(s.Nearest(0, 0, 100).size(), 10u);
  EXPECT_EQ(s.Nearest(0, 0, INT32_MAX).size(), 10u);
  EXPECT_EQ(s.Nearest(0, 0, 0), std::vector<std::string>{});
  EXPECT_EQ(s.Nearest(0, 0, -1), std::vector<std::string>{});
}

TEST(RadiusSearch, NameBuffers) {
  Context c;
  Search s(c, 0);
  s.Insert(1, 1, "a rather long name");
  char name[8];
  int32_t x = 0, y = 0;
  std::memset(name, 'z', sizeof name);
  EXPECT_EQ(pipRadFindFirstInRect(s.handle(), 0, 0, 2, 2, &x, &y, name, 5), 1);
  EXPECT_STREQ(name, "a ra");
  EXPECT_EQ(name[5], 'z');
  // Too small a buffer is refused, never written before its start.
  char guard[4] = {'g', 'g', 'g', 'g'};
  EXPECT_EQ(pipRadFindFirstInRect(s.handle(), 0, 0, 2, 2, &x, &y, guard + 1, 0), -1);
  EXPECT_EQ(pipRadFindFirstInRadius(s.handle(), 0, 0, 5, &x, &y, guard + 1, -4), -1);
  EXPECT_EQ(pipRadFindFirstNearest(s.handle(), 0, 0, 1, &x, &y, nullptr, 10), -1);
  EXPECT_EQ(std::string(guard, 4), "gggg");
  EXPECT_EQ(pipRadFindFirstNearest(s.handle(), 0, 0, 1, &x, &y, name, 1), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(pipRadFindNext(s.handle(), &x, &y, guard + 1, 0), -1);
}

// The search's own distance model, squared as it compares distances: feet,
// x shortened at the centre's latitude, for kind 1; plain units otherwise.
double Square(int32_t kind, int32_t cx, int32_t cy, int32_t x, int32_t y) {
  const double latitude = std::clamp(cy, -90000000, 90000000);
  const double xs =
      kind == 1 ? std::fabs(std::cos(latitude * kRadiansPerMillionth)) * kFeetPerMillionth : 1.0;
  const double ys = kind == 1 ? kFeetPerMillionth : 1.0;
  const double dx = double(int64_t{x} - cx) * xs;
  const double dy = double(int64_t{y} - cy) * ys;
  return dx * dx + dy * dy;
}

// The key hits come in: the whole feet gsbtool prints (pipDistance's; one
// it cannot give after all others), then the place in points (the order
// they went in, or their record numbers).
std::pair<int64_t, size_t> Key(int32_t kind, int32_t cx, int32_t cy, const Pt& p, size_t i) {
  const int feet = pipDistance(cx, cy, p.x, p.y, kind, nullptr);
  return {feet < 0 ? INT64_MAX : feet, i};
}

TEST(RadiusSearch, NearThePoles) {
  Context c;
  Search s(c, 1);
  s.Insert(0, 89999000, "near");
  s.Insert(179000000, 89999500, "across");
  s.Insert(-120000000, 90000000, "pole");
  s.Insert(10000000, 89000000, "south of it");
  // At the pole every longitude lies within reach; nothing overflows.
  EXPECT_EQ(
      s.Radius(0, 90000000, 1000),
      (std::vector<std::string>{Hit("pole", -120000000, 90000000),
                                Hit("across", 179000000, 89999500), Hit("near", 0, 89999000)}));
  EXPECT_EQ(s.Radius(45000000, 89999999, 300).size(), 2u);
  // A centre past the pole searches a window held to it, and is far from all.
  EXPECT_EQ(s.Radius(0, 95000000, 1000).size(), 0u);
  EXPECT_EQ(s.Radius(0, -90000000, INT32_MAX).size(), 4u);
  EXPECT_EQ(s.Nearest(0, 90000000, 2).size(), 2u);
  EXPECT_EQ(s.Nearest(0, 100000000, 4).size(), 4u);
  // Past the pole the walk measures about the pole, pipDistance about the
  // query: the walk's farthest candidates lie nearest it.
  Search past(c, 1);
  for (int32_t y = 91000000; y <= 96000000; y += 1000000) past.Insert(0, y, std::to_string(y));
  EXPECT_EQ(past.Nearest(0, 95000000, 1), (std::vector<std::string>{Hit("95000000", 0, 95000000)}));
}

TEST(RadiusSearch, LoadsThePointObjectsOfAFile) {
  testsupport::TempDir dir;
  const std::string regions = dir.File("regions.gsb");
  const std::string mixed = dir.File("mixed.gsb");
  ASSERT_TRUE(svctest::BuildFile(regions, {svctest::Region("r", {svctest::Box(0, 0, 10, 10)})}));
  ASSERT_TRUE(svctest::BuildFile(
      mixed, {svctest::Point("b", 5, 5), svctest::Region("r", {svctest::Box(0, 0, 10, 10)}),
              svctest::Point("a", 1, 2)}));
  Context c;
  Search s(c, 1);
  svctest::OpenFile none(c, regions), some(c, mixed);
  ASSERT_TRUE(none.ok() && some.ok());
  EXPECT_EQ(pipRadLoadPoints(s.handle(), none.handle()), -1);
  EXPECT_EQ(s.Rect(-100, -100, 100, 100), std::vector<std::string>{});
  EXPECT_EQ(pipRadLoadPoints(s.handle(), some.handle()), 1);
  EXPECT_EQ(s.Rect(-100, -100, 100, 100),
            (std::vector<std::string>{Hit("b", 5, 5), Hit("a", 1, 2)}));
  EXPECT_EQ(pipRadLoadPoints(s.handle(), s.handle()), -1);
  EXPECT_EQ(pipRadLoadPoints(some.handle(), some.handle()), -1);
}

// A search loaded from a file reads the file as queries reach it: damage
// in a record or in the spatial index fails every query that reaches it
// (-1, code 111), whether the file answers or the tree made of its index
// (from the fifth query of 200 points on), never giving a damaged point;
// damage in the name index shows when the points go into memory (an
// insert after the load).
TEST(RadiusSearch, ADamagedFileFailsTheQueriesThatReachIt) {
  testsupport::TempDir dir;
  std::vector<svctest::Obj> objects;
  // More names than one leaf of the name index holds; no other kind, so
  // that the tree is made of the index.
  for (int i = 0; i < 200; ++i)
    objects.push_back(svctest::Point("p" + std::to_string(1000 + i), i * 10, i * 20));
  const std::string good = dir.File("good.gsb");
  ASSERT_TRUE(svctest::BuildFile(good, objects));
  const std::string bytes = testsupport::ReadAll(good);
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
  };
  ASSERT_EQ(u16(322), 1);  // 64-bit index offsets
  // The spatial index is one leaf: 24-byte entries of bounds and record offset.
  const size_t leaf = size_t(u64(336));
  ASSERT_EQ(u16(leaf + 6), 0) << "the spatial index is one leaf";
  size_t entry = 0;
  for (size_t i = 0; i < u16(leaf) && !entry; ++i) {
    const size_t at = leaf + 24 + 24 * i;
    if (bytes.substr(size_t(u64(at + 16)) + 24, 6) == std::string("p1100", 6)) entry = at;
  }
  ASSERT_NE(entry, 0u);
  const size_t record = size_t(u64(entry + 16));
  ASSERT_EQ(bytes[record], 2);
  // The name index's second leaf.
  const size_t names = size_t(u64(328));
  ASSERT_GT(u16(names + 4), 0) << "the name index is one leaf";
  const size_t secondLeaf = size_t(u64(names + 12 + 16 + 8));

  auto le = [](uint64_t v, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += char(v >> (8 * i));
    return out;
  };
  struct Case {
    const char* what;
    size_t at;
    std::string with;
    bool resign;         // the index page's check value made again
    const char* detail;  // reported for the damage
  };
  const Case cases[] = {
      {"record longer than the largest", record + 4, le(0x7FFFFFFF, 4), false,
       "longer than the file's"},
      {"names without their NUL", record + 24, std::string(8, 'x'), false, "Object record at"},
      {"entry offset past the end", entry + 16, le(bytes.size() + 64, 8), true, "cannot be read"},
      {"entry offset in the header", entry + 16, le(100, 8), true, "inside the file's header"},
      {"point beside its entry", entry, le(1005, 4) + le(2000, 4) + le(1005, 4) + le(2000, 4), true,
       "does not lie in its spatial index entry"},
  };
  for (const Case& k : cases) {
    std::string damaged = bytes;
    damaged.replace(k.at, k.with.size(), k.with);
    if (k.resign) QPageSetCheckValue(reinterpret_cast<uint8_t*>(&damaged[leaf]), 32768);
    const std::string path = dir.Write(std::string(k.what) + ".gsb", damaged);
    Context c;
    svctest::OpenFile file(c, path);
    ASSERT_TRUE(file.ok()) << k.what;
    Search s(c, 1);
    ASSERT_EQ(pipRadLoadPoints(s.handle(), file.handle()), 1) << k.what;
    int32_t x, y;
    char name[64];
    for (int round = 0; round < 3; ++round) {
      int32_t r =
          pipRadFindFirstInRect(s.handle(), -100, -100, 10000, 10000, &x, &y, name, sizeof name);
      for (; r > 0; r = pipRadFindNext(s.handle(), &x, &y, name, sizeof name))
        EXPECT_NE(std::string(name), "p1100") << k.what;
      EXPECT_EQ(r, -1) << k.what << " round " << round;
      EXPECT_EQ(c.Code(), 111) << k.what;
      EXPECT_NE(c.Detail().find(k.detail), std::string::npos) << k.what << ": " << c.Detail();
      EXPECT_EQ(pipRadFindFirstNearest(s.handle(), 1000, 2000, 1, &x, &y, name, sizeof name), -1)
          << k.what << " round " << round;
    }
  }
  {
    std::string damaged = bytes;
    damaged[leaf + 100] ^= 1;
    const std::string path = dir.Write("index page.gsb", damaged);
    Context c;
    svctest::OpenFile file(c, path);
    ASSERT_TRUE(file.ok());
    Search s(c, 1);
    EXPECT_EQ(pipRadLoadPoints(s.handle(), file.handle()), -1);
    EXPECT_EQ(c.Code(), 111);
    EXPECT_NE(c.Detail().find("Spatial index page"), std::string::npos) << c.Detail();
  }
  {
    std::string damaged = bytes;
    damaged.replace(secondLeaf + 2, 2, le(0x1234, 2));
    const std::string path = dir.Write("name index.gsb", damaged);
    Context c;
    svctest::OpenFile file(c, path);
    Search s(c, 1);
    ASSERT_EQ(pipRadLoadPoints(s.handle(), file.handle()), 1);
    EXPECT_EQ(s.Rect(-100, -100, 10000, 10000).size(), 200u);
    EXPECT_EQ(pipRadInsertPoint(s.handle(), 5, 5, "more"), -1);
    EXPECT_EQ(c.Code(), 111);
  }
  Context c;
  svctest::OpenFile file(c, good);
  Search s(c, 1);
  ASSERT_EQ(pipRadLoadPoints(s.handle(), file.handle()), 1);
  EXPECT_EQ(s.Rect(-100, -100, 10000, 10000).size(), 200u);
}

// Radius and nearest answers over points equal a scan of them all, in
// order: by Key (whole feet, then the order the points went in).
void CompareWithBruteForce(Search& s, const std::vector<Pt>& points, int32_t kind,
                           const std::vector<std::tuple<int32_t, int32_t, int32_t>>& queries,
                           const char* what) {
  for (const auto& [cx, cy, radius] : queries) {
    std::vector<std::pair<int64_t, size_t>> all;
    for (size_t i = 0; i < points.size(); ++i) all.push_back(Key(kind, cx, cy, points[i], i));
    std::sort(all.begin(), all.end());
    std::vector<std::string> expect;
    for (const auto& [feet, i] : all)
      if (std::trunc(std::sqrt(Square(kind, cx, cy, points[i].x, points[i].y))) <= radius)
        expect.push_back(Hit(points[i].name, points[i].x, points[i].y));
    ASSERT_EQ(s.Radius(cx, cy, radius), expect)
        << what << " radius " << radius << " at " << cx << "," << cy;
    const size_t k = std::min<size_t>(10, points.size());
    expect.clear();
    for (size_t n = 0; n < k; ++n) {
      const Pt& p = points[all[n].second];
      expect.push_back(Hit(p.name, p.x, p.y));
    }
    ASSERT_EQ(s.Nearest(cx, cy, int32_t(k)), expect) << what << " nearest at " << cx << "," << cy;
  }
}

// A file's points answered from the file give what the same points
// inserted one by one give, hit for hit in order (equal distances and
// rectangles by record number, the order of insertion), while
// the file answers, once the tree is made of its index (after a 64th of
// its points in queries; a file with regions too goes on answering, its
// regions' entries met first and passed over), and once an insert has put
// them into memory. Over both signs of each coordinate, where some leaves
// of the index are not in order of y, with points that share places,
// through a handle closed right after the load.
TEST(RadiusSearch, AFilesPointsAnswerAsInsertedPoints) {
  for (const bool regions : {false, true}) {
    SCOPED_TRACE(regions ? "with regions" : "points only");
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> coordinate(-3000000, 3000000);
    std::vector<Pt> points;
    std::vector<svctest::Obj> objects;
    for (int i = 0; i < 20000; ++i) {
      Pt p{coordinate(random), coordinate(random), "n" + std::to_string(i)};
      if (i % 40 == 39) p = {points[size_t(i / 2)].x, points[size_t(i / 2)].y, p.name};
      points.push_back(p);
      objects.push_back(svctest::Point(p.name, p.x, p.y));
      if (regions && i % 2000 == 0)
        objects.push_back(svctest::Region(
            "r" + std::to_string(i),
            {svctest::Box(-3000000 + i * 100, -3000000, 3000000, 3000000 - i * 100)}));
    }
    testsupport::TempDir dir;
    const std::string path = dir.File("points.gsb");
    ASSERT_TRUE(svctest::BuildFile(path, objects));
    Context c;
    Search fromFile(c, 1), inserted(c, 1);
    {
      svctest::OpenFile file(c, path);
      ASSERT_TRUE(file.ok());
      ASSERT_EQ(pipRadLoadPoints(fromFile.handle(), file.handle()), 1);
    }
    for (const Pt& p : points) inserted.Insert(p.x, p.y, p.name);
    std::uniform_int_distribution<int32_t> feet(0, 200000), count(1, 40);
    auto compare = [&](int queries, const char* stage) {
      for (int q = 0; q < queries; ++q) {
        // Half the queries on a point, where distances tie.
        const Pt& at = points[size_t(q * 37) % points.size()];
        const int32_t cx = q % 2 ? at.x : coordinate(random);
        const int32_t cy = q % 2 ? at.y : coordinate(random);
        const int32_t r = feet(random), k = count(random);
        ASSERT_EQ(fromFile.Radius(cx, cy, r), inserted.Radius(cx, cy, r))
            << stage << " radius " << r << " at " << cx << "," << cy;
        ASSERT_EQ(fromFile.Rect(cx - r, cy - r, cx + r, cy + r),
                  inserted.Rect(cx - r, cy - r, cx + r, cy + r))
            << stage << " rectangle " << r << " about " << cx << "," << cy;
        ASSERT_EQ(fromFile.Nearest(cx, cy, k), inserted.Nearest(cx, cy, k))
            << stage << " nearest " << k << " at " << cx << "," << cy;
      }
      ASSERT_EQ(fromFile.Rect(-3000000, -3000000, 3000000, 3000000),
                inserted.Rect(-3000000, -3000000, 3000000, 3000000))
          << stage;
    };
    compare(100, "from the file");
    compare(100, "from the tree of the index");
    // Beyond every query: its order (the count of points and one) is not a
    // record number's.
    fromFile.Insert(10000000, 10000000, "more");
    inserted.Insert(10000000, 10000000, "more");
    compare(30, "in memory");
  }
}

// Rectangle and radius hits come in one order whatever answers them: the
// file (a fresh load), the tree made of its index, the points read into
// memory by an insert, or the same points inserted one by one. Nearest
// first, equal distances and a rectangle's hits by record number, the
// order of insertion: about the grid's points and between them a dozen tie,
// three points share a place, and the records go in an order unlike their
// places.
TEST(RadiusSearch, HitsComeInOneOrderWhateverAnswers) {
  std::vector<Pt> points;
  for (int32_t i = 0; i < 144; ++i) points.push_back({i % 12 * 1000, i / 12 * 1000, ""});
  std::shuffle(points.begin(), points.end(), std::mt19937(3));
  points.insert(points.begin() + 40, {5000, 5000, ""});
  points.insert(points.begin() + 20, {5000, 5000, ""});
  std::vector<svctest::Obj> objects;
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].name = "p" + std::to_string(i);
    objects.push_back(svctest::Point(points[i].name, points[i].x, points[i].y));
  }
  testsupport::TempDir dir;
  const std::string path = dir.File("grid.gsb");
  ASSERT_TRUE(svctest::BuildFile(path, objects));

  struct Query {
    bool rect;
    int32_t a, b, c, d;  // x1, y1, x2, y2; or cx, cy, radius
  };
  const std::vector<Query> queries = {
      {false, 5000, 5000, 1500, 0},   {false, 5500, 5500, 2000, 0},
      {false, 5000, 5500, 900, 0},    {false, 0, 0, 100000, 0},
      {true, 2000, 7000, 7000, 2000}, {true, -1000, -1000, 20000, 20000},
      {true, 5000, 5000, 5000, 5000},
  };
  auto expected = [&](const Query& q) {
    std::vector<std::pair<int64_t, size_t>> hits;
    for (size_t i = 0; i < points.size(); ++i) {
      const Pt& p = points[i];
      if (q.rect ? p.x >= std::min(q.a, q.c) && p.x <= std::max(q.a, q.c) &&
                       p.y >= std::min(q.b, q.d) && p.y <= std::max(q.b, q.d)
                 : std::trunc(std::sqrt(Square(1, q.a, q.b, p.x, p.y))) <= q.c)
        hits.push_back(q.rect ? std::pair<int64_t, size_t>{0, i} : Key(1, q.a, q.b, p, i));
    }
    std::sort(hits.begin(), hits.end());
    std::vector<std::string> out;
    for (const auto& [square, i] : hits)
      out.push_back(Hit(points[i].name, points[i].x, points[i].y));
    return out;
  };
  auto ask = [](Search& s, const Query& q) {
    return q.rect ? s.Rect(q.a, q.b, q.c, q.d) : s.Radius(q.a, q.b, q.c);
  };

  Context c;
  Search inserted(c, 1), loaded(c, 1);
  for (const Pt& p : points) inserted.Insert(p.x, p.y, p.name);
  svctest::OpenFile file(c, path);
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(pipRadLoadPoints(loaded.handle(), file.handle()), 1);
  for (size_t n = 0; n < queries.size(); ++n) {
    const std::vector<std::string> expect = expected(queries[n]);
    ASSERT_GT(expect.size(), 2u) << "query " << n;
    Search fresh(c, 1);
    ASSERT_EQ(pipRadLoadPoints(fresh.handle(), file.handle()), 1);
    EXPECT_EQ(ask(fresh, queries[n]), expect) << "from the file, query " << n;
    EXPECT_EQ(ask(inserted, queries[n]), expect) << "inserted, query " << n;
  }
  // The tree is made of the index at the third query.
  for (int round = 0; round < 3; ++round) {
    for (size_t n = 0; n < queries.size(); ++n)
      EXPECT_EQ(ask(loaded, queries[n]), expected(queries[n]))
          << "round " << round << ", query " << n;
  }
  loaded.Insert(-50000000, -50000000, "far");
  for (size_t n = 0; n < queries.size(); ++n)
    EXPECT_EQ(ask(loaded, queries[n]), expected(queries[n])) << "in memory, query " << n;
}

// Points of one order (two files' record numbers) at one distance come by
// place, then name, whichever file went in first.
TEST(RadiusSearch, PointsOfOneOrderComeByPlaceThenName) {
  testsupport::TempDir dir;
  const std::string first = dir.File("first.gsb"), second = dir.File("second.gsb");
  ASSERT_TRUE(svctest::BuildFile(first, {svctest::Point("b", 10, 0), svctest::Point("d", 0, 10)}));
  ASSERT_TRUE(
      svctest::BuildFile(second, {svctest::Point("a", 10, 0), svctest::Point("c", -10, 0)}));
  const std::vector<std::string> expect = {Hit("a", 10, 0), Hit("b", 10, 0), Hit("c", -10, 0),
                                           Hit("d", 0, 10)};
  Context c;
  svctest::OpenFile one(c, first), two(c, second);
  ASSERT_TRUE(one.ok() && two.ok());
  for (const bool firstFirst : {true, false}) {
    Search s(c, 1);
    ASSERT_EQ(pipRadLoadPoints(s.handle(), (firstFirst ? one : two).handle()), 1);
    ASSERT_EQ(pipRadLoadPoints(s.handle(), (firstFirst ? two : one).handle()), 1);
    EXPECT_EQ(s.Radius(0, 0, 100), expect) << firstFirst;
    EXPECT_EQ(s.Rect(-100, -100, 100, 100), expect) << firstFirst;
  }
}

TEST(RadiusSearch, CitiesEqualBruteForce) {
  const std::string path = svctest::RealFile(svctest::kCities);
  ASSERT_FALSE(path.empty());
  Context c;
  svctest::OpenFile file(c, path);
  ASSERT_TRUE(file.ok());
  Search s(c, 1);
  ASSERT_EQ(pipRadLoadPoints(s.handle(), file.handle()), 1);
  const std::vector<std::string> all = s.Rect(-180000000, -90000000, 180000000, 90000000);
  std::vector<Pt> points;
  for (const std::string& h : all) {
    const size_t at = h.rfind('@'), comma = h.rfind(',');
    points.push_back({std::stoi(h.substr(at + 1, comma - at - 1)), std::stoi(h.substr(comma + 1)),
                      h.substr(0, at)});
  }
  ASSERT_GT(points.size(), 200u);
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> lon(-180000000, 180000000), lat(-85000000, 85000000);
  std::uniform_int_distribution<int32_t> feet(0, 4000000);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> queries;
  for (int i = 0; i < 200; ++i) queries.emplace_back(lon(random), lat(random), feet(random));
  for (const Pt& p : points) {
    if (queries.size() > 260) break;
    queries.emplace_back(p.x, p.y, 2000000);
  }
  CompareWithBruteForce(s, points, 1, queries, "cities");
}

TEST(RadiusSearch, SortedInputSearchesAsShuffled) {
  Context c;
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> coordinate(-1000000, 1000000);
  std::vector<Pt> points;
  for (int i = 0; i < 100000; ++i)
    points.push_back({coordinate(random), coordinate(random), "p" + std::to_string(i)});
  std::vector<std::tuple<int32_t, int32_t, int32_t>> queries;
  for (int i = 0; i < 60; ++i) queries.emplace_back(coordinate(random), coordinate(random), 20000);

  std::vector<Pt> sorted = points;
  std::sort(sorted.begin(), sorted.end(),
            [](const Pt& a, const Pt& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
  // A grid in row order: equal coordinates on every split.
  std::vector<Pt> grid;
  for (int32_t y = 0; y < 300; ++y) {
    for (int32_t x = 0; x < 300; ++x) grid.push_back({x * 1000, y * 1000, "g"});
  }
  for (const auto* set : {&points, &sorted, &grid}) {
    RadialSearch search(0, std::make_shared<pipError>());
    for (const Pt& p : *set) ASSERT_EQ(search.Insert(p.x, p.y, p.name.c_str()), 1);
    // A tree of 2^17 points is 17 levels deep when balanced; a chain would
    // be as deep as the points are many.
    EXPECT_LE(search.Depth(), 2 * std::log2(double(set->size())) + 2);
  }
  Search shuffled(c, 0), inOrder(c, 0);
  for (const Pt& p : points) shuffled.Insert(p.x, p.y, p.name);
  for (const Pt& p : sorted) inOrder.Insert(p.x, p.y, p.name);
  CompareWithBruteForce(shuffled, points, 0, queries, "shuffled");
  CompareWithBruteForce(inOrder, sorted, 0, queries, "sorted");
}

// Points at one whole distance come in the order they were inserted, so
// the n found are the n least by whole distance and then that order: a
// grid of 80 by 80 (more points than a cluster of the tree) inserted
// shuffled, asked beside grid points and between them, where four or eight
// tie. Between two
// queries more points go in, which join the tree as a second batch.
TEST(RadiusSearch, NearestTiesComeInInsertionOrder) {
  Context c;
  std::vector<Pt> points;
  for (int32_t i = 0; i < 6400; ++i) points.push_back({i % 80 * 10, i / 80 * 10, ""});
  std::shuffle(points.begin(), points.end(), std::mt19937(5));
  for (size_t i = 0; i < points.size(); ++i) points[i].name = "p" + std::to_string(i);
  Search s(c, 0);
  // One list for every query: under the address sanitizer a list grown
  // afresh each time is mapped and unmapped each time, most of the run.
  std::vector<std::pair<int64_t, size_t>> all;
  auto check = [&](size_t inserted) {
    for (const auto& [dx, dy] : {std::pair{5, 0}, std::pair{5, 5}, std::pair{0, 0}}) {
      for (size_t q = 0; q < points.size(); q += 7) {
        const int32_t cx = points[q].x + dx, cy = points[q].y + dy;
        all.clear();
        for (size_t i = 0; i < inserted; ++i) all.push_back(Key(0, cx, cy, points[i], i));
        std::partial_sort(all.begin(), all.begin() + 9, all.end());
        std::vector<std::string> expect;
        for (size_t k = 0; k < 9; ++k) {
          const Pt& p = points[all[k].second];
          expect.push_back(Hit(p.name, p.x, p.y));
        }
        ASSERT_EQ(s.Nearest(cx, cy, 9), expect) << cx << "," << cy << " of " << inserted;
      }
    }
  };
  for (size_t i = 0; i < 5000; ++i) s.Insert(points[i].x, points[i].y, points[i].name);
  check(5000);
  for (size_t i = 5000; i < points.size(); ++i) s.Insert(points[i].x, points[i].y, points[i].name);
  check(points.size());
}

TEST(RadiusSearch, RandomGeographicPointsEqualBruteForce) {
  Context c;
  std::mt19937 random(13);
  std::uniform_int_distribution<int32_t> lon(-180000000, 180000000), lat(-90000000, 90000000);
  std::vector<Pt> points;
  for (int i = 0; i < 100000; ++i)
    points.push_back({lon(random), lat(random), "p" + std::to_string(i)});
  // Radii up to a few hundred miles, some centres near the poles, where the
  // window spans every longitude.
  std::uniform_int_distribution<int32_t> feet(0, 2000000);
  std::vector<std::tuple<int32_t, int32_t, int32_t>> queries;
  for (int i = 0; i < 50; ++i) queries.emplace_back(lon(random), lat(random), feet(random));
  for (int32_t y : {89900000, -89990000, 90000000}) queries.emplace_back(lon(random), y, 1000000);
  Search s(c, 1);
  for (const Pt& p : points) s.Insert(p.x, p.y, p.name);
  CompareWithBruteForce(s, points, 1, queries, "geographic");
}

TEST(RadiusSearch, PointsInsertedBetweenQueries) {
  Context c;
  Search s(c, 0);
  s.Insert(1, 1, "a");
  EXPECT_EQ(s.Rect(0, 0, 10, 10).size(), 1u);
  s.Insert(2, 2, "b");
  s.Insert(3, 3, "c");
  EXPECT_EQ(s.Rect(0, 0, 10, 10).size(), 3u);
  EXPECT_EQ(s.Nearest(3, 3, 1), (std::vector<std::string>{Hit("c", 3, 3)}));
}

}  // namespace

// The count found are the least by whole feet and then record number, the
// set as well as its order, where many points tie at the count-th's whole
// feet: random points of a small lattice (places shared, mirrored about
// the queries), asked at lattice points, between them and past a pole
// (where the walks' scales are not pipDistance's). From the file while it
// answers (the first 64th of its points in queries), from the tree made of
// its index after, and from the same points inserted in record order.
TEST(RadiusSearch, NearestOfManyTiesEqualBruteForce) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> cell(0, 39);
  std::vector<Pt> points;
  std::vector<svctest::Obj> objects;
  for (int i = 0; i < 4000; ++i) {
    Pt p{-80000000 + cell(random) * 30, 40000000 + cell(random) * 30, "n" + std::to_string(i)};
    objects.push_back(svctest::Point(p.name, p.x, p.y));
    points.push_back(std::move(p));
  }
  testsupport::TempDir dir;
  const std::string path = dir.File("lattice.gsb");
  ASSERT_TRUE(svctest::BuildFile(path, objects));
  Context c;
  svctest::OpenFile file(c, path);
  ASSERT_TRUE(file.ok());
  Search loaded(c, 1), inserted(c, 1);
  ASSERT_EQ(pipRadLoadPoints(loaded.handle(), file.handle()), 1);
  for (const Pt& p : points) inserted.Insert(p.x, p.y, p.name);

  std::vector<std::pair<int32_t, int32_t>> queries;
  for (int q = 0; q < 36; ++q) {
    const int32_t x = -80000000 + cell(random) * 30, y = 40000000 + cell(random) * 30;
    queries.emplace_back(x + (q % 3 == 1 ? 15 : 0), y + (q % 3 == 2 ? 15 : 0));
  }
  queries.emplace_back(-79999400, 95000000);
  queries.emplace_back(-79999400, 100000000);
  int calls = 0;
  for (const auto& [cx, cy] : queries) {
    std::vector<std::pair<int64_t, size_t>> all;
    for (size_t i = 0; i < points.size(); ++i) all.push_back(Key(1, cx, cy, points[i], i));
    std::sort(all.begin(), all.end());
    for (const int32_t k : {1, 3, 8, 57, 400}) {
      std::vector<std::string> expect;
      for (size_t n = 0; n < size_t(k); ++n) {
        const Pt& p = points[all[n].second];
        expect.push_back(Hit(p.name, p.x, p.y));
      }
      const char* route = ++calls <= int(points.size() / 64) ? "the file" : "the tree";
      ASSERT_EQ(loaded.Nearest(cx, cy, k), expect)
          << route << ", " << k << " at " << cx << "," << cy;
      ASSERT_EQ(inserted.Nearest(cx, cy, k), expect)
          << "inserted, " << k << " at " << cx << "," << cy;
    }
  }
}

// k at and past the count of points gives every point, in the brute
// force's order, by both routes: the file's index (a fresh load's first
// query) and the tree made of it (once a 64th of the points were asked).
// The searches once went on for ever there, and on a lattice of ties below
// it (where the search asks the index for twice the count). Points within
// 0.02 degrees of one place, asked at it and off to one side.
TEST(RadiusSearch, NearestUpToAndPastEveryPointEqualsBruteForce) {
  struct Case {
    const char* name;
    int n;
    bool lattice;
    std::vector<int32_t> ks;
  };
  const Case cases[] = {
      {"100 random", 100, false, {99, 100, 101, 200}},
      {"1000 random", 1000, false, {999, 1000, 1001, 2000}},
      {"3000 random", 3000, false, {1750, 2999, 3000, 3001, 6000}},
      {"3000 on a lattice", 3000, true, {1750, 1800, 2500, 3000, 6000}},
  };
  const int32_t x0 = -118600000, y0 = 33700000;
  for (const Case& t : cases) {
    std::mt19937 random(uint32_t(t.n));
    std::uniform_int_distribution<int32_t> offset(-20000, 20000);
    const int side = int(std::sqrt(t.n)) + 1;
    std::vector<Pt> points;
    std::vector<svctest::Obj> objects;
    for (int i = 0; i < t.n; ++i) {
      Pt p{x0 + offset(random), y0 + offset(random), "P" + std::to_string(i)};
      if (t.lattice)
        p = {x0 - 20000 + i % side * 40000 / side, y0 - 20000 + i / side * 40000 / side, p.name};
      objects.push_back(svctest::Point(p.name, p.x, p.y));
      points.push_back(std::move(p));
    }
    testsupport::TempDir dir;
    const std::string path = dir.File("s.gsb");
    ASSERT_TRUE(svctest::BuildFile(path, objects)) << t.name;
    Context c;
    svctest::OpenFile file(c, path);
    ASSERT_TRUE(file.ok()) << t.name;
    for (const auto& [cx, cy] : {std::pair{x0, y0}, std::pair{x0 + 30000, y0 - 7000}}) {
      std::vector<std::pair<int64_t, size_t>> all;
      for (size_t i = 0; i < points.size(); ++i) all.push_back(Key(1, cx, cy, points[i], i));
      std::sort(all.begin(), all.end());
      for (const int32_t k : t.ks) {
        std::vector<std::string> expect;
        for (size_t i = 0; i < std::min<size_t>(size_t(k), points.size()); ++i) {
          const Pt& p = points[all[i].second];
          expect.push_back(Hit(p.name, p.x, p.y));
        }
        for (const bool tree : {false, true}) {
          Search s(c, 1);
          ASSERT_EQ(pipRadLoadPoints(s.handle(), file.handle()), 1);
          for (int q = 0; tree && q < t.n / 64; ++q) ASSERT_EQ(s.Nearest(x0, y0, 1).size(), 1u);
          ASSERT_EQ(s.Nearest(cx, cy, k), expect)
              << t.name << ", k " << k << " at " << cx << "," << cy << " from "
              << (tree ? "the tree" : "the file");
        }
      }
    }
  }
}

}  // namespace GSB_UNITY_ID
