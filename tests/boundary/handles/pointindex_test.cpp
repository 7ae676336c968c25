#include "boundary/handles/pointindex_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "boundary/search/cursor_internal.h"
#include "tests/boundary/search_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::BuildFile;
using searchtest::Context;
using searchtest::Obj;

// The index's own distance (squared, in its scales), as Nearest figures it.
double Square(int32_t x, int32_t y, int32_t cx, int32_t cy, double sx, double sy) {
  const double dx = double(int64_t{x} - cx) * sx, dy = double(int64_t{y} - cy) * sy;
  return dx * dx + dy * dy;
}

// A count at and past the points of the file gives them all, in the index's
// order (distance, then record number), as a look at every point does: such
// a search once went on for ever once it had every point. Points random or
// on a lattice of ties, asked at their middle and off to one side.
TEST(PointIndexTest, NearestUpToAndPastEveryPointIsTheBruteForce) {
  struct Case {
    const char* name;
    int n;
    bool lattice;
  };
  for (const Case& t : {Case{"100 random", 100, false}, Case{"500 on a lattice", 500, true}}) {
    std::mt19937 random(uint32_t(t.n));
    std::uniform_int_distribution<int32_t> offset(-20000, 20000);
    const int side = 23;
    std::vector<Obj> objects;
    for (int i = 0; i < t.n; ++i) {
      int32_t x = offset(random), y = offset(random);
      if (t.lattice) x = -20000 + i % side * 1800, y = -20000 + i / side * 1800;
      objects.push_back(searchtest::Point("P" + std::to_string(i), x - 118600000, y + 33700000));
    }
    testsupport::TempDir dir;
    const std::string path = dir.File("points.gsb");
    ASSERT_TRUE(BuildFile(path, objects, 0)) << t.name;
    Context c;
    uint32_t handle = 0;
    ASSERT_EQ(pipObjectFileOpen(c.handle(), path.c_str(), 3, &handle), 1) << t.name;
    auto* file =
        static_cast<pipObjectFileObject*>(HandleTable::Global().Lookup(handle, kHandleObjectFile));
    ASSERT_NE(file, nullptr);
    const CursorFile source = CursorFileOf(*file);
    GsbPointIndex index(source, source.error);
    ASSERT_TRUE(index.IsOpen()) << t.name;
    const double sx = 0.3, sy = 0.36;
    for (const auto& [cx, cy] :
         {std::pair{-118600000, 33700000}, std::pair{-118570000, 33693000}}) {
      std::vector<std::tuple<double, uint32_t>> all;
      for (size_t i = 0; i < objects.size(); ++i)
        all.emplace_back(Square(objects[i].x, objects[i].y, cx, cy, sx, sy), uint32_t(i + 1));
      std::sort(all.begin(), all.end());
      for (const uint32_t count :
           {uint32_t(t.n - 1), uint32_t(t.n), uint32_t(t.n + 1), uint32_t(2 * t.n)}) {
        std::vector<GsbPointIndex::Hit> hits;
        ASSERT_TRUE(index.Nearest(cx, cy, sx, sy, count, &hits)) << t.name << ", " << count;
        ASSERT_EQ(hits.size(), std::min<size_t>(count, all.size())) << t.name << ", " << count;
        for (size_t i = 0; i < hits.size(); ++i)
          ASSERT_EQ(std::tuple(hits[i].distance, hits[i].point.recordNumber), all[i])
              << t.name << ", " << count << ", answer " << i;
      }
    }
    pipObjectFileClose(handle);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
