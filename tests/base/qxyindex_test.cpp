#include "base/qxyindex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <array>

#include "base/distance_model.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Le16;
using testsupport::Le32;
using testsupport::TempDir;

#ifdef __SANITIZE_ADDRESS__
constexpr uint32_t kTreePoints = 20000;
#else
constexpr uint32_t kTreePoints = 100000;
#endif

// ---------------------------------------------------------------------------
// QxyIndex

struct Entry {
  uint16_t xmin, ymin, xmax, ymax;
  uint32_t data;
};
struct Page {
  uint16_t xmin, ymin, xmax, ymax;
  std::vector<Entry> entries;
  int countOverride = -1;
};

// An index of 4-byte entries after `lead` bytes of something else.
std::string IndexBytes(const std::vector<Page>& pages, uint16_t pageSize, size_t lead,
                       uint32_t dataSize = 4) {
  std::string b(lead, 'x');
  b += Le16(uint16_t(pages.size()));
  b += Le16(pageSize);
  b += Le32(dataSize);
  b.append(8, '\0');
  for (const Page& p : pages) {
    size_t start = b.size();
    b += Le16(uint16_t(p.countOverride >= 0 ? p.countOverride : int(p.entries.size())));
    b += Le16(0);
    for (uint16_t v : {p.xmin, p.ymin, p.xmax, p.ymax}) b += Le16(v);
    for (const Entry& e : p.entries) {
      for (uint16_t v : {e.xmin, e.ymin, e.xmax, e.ymax}) b += Le16(v);
      b += Le32(e.data);
    }
    b.resize(start + pageSize, '\0');
  }
  return b;
}

std::vector<uint32_t> Enumerate(const QxyIndex& index, QxyCellRect query) {
  std::vector<uint32_t> found;
  QxyIndexEnum walk;
  if (!index.First(walk, query)) return found;
  uint32_t data;
  while (index.Next(walk, &data, sizeof data)) found.push_back(data);
  return found;
}

const std::vector<Page> kPages = {
    {0, 0, 100, 100, {{0, 0, 10, 10, 1}, {50, 50, 60, 60, 2}, {90, 0, 100, 5, 3}}},
    {200, 200, 300, 300, {}},
    {150, 0, 250, 90, {{150, 0, 160, 10, 4}, {240, 80, 250, 90, 5}}},
};

TEST(QxyIndexTest, EnumeratesEntriesMeetingTheQueryInFileOrder) {
  TempDir dir;
  std::string path = dir.Write("old.gsb", IndexBytes(kPages, 64, 100));
  QError error;
  QFile file(error, path.c_str(), QFile::kRead);
  QxyIndex index(file, 100, error);
  ASSERT_TRUE(index.IsOpen()) << error.Detail();
  EXPECT_EQ(index.PageCount(), 3);
  EXPECT_EQ(index.EntryDataSize(), 4u);

  struct Case {
    const char* name;
    QxyCellRect query;
    std::vector<uint32_t> found;
  } cases[] = {
      {"everything", {0, 0, 65535, 65535}, {1, 2, 3, 4, 5}},
      {"borders meet", {10, 10, 50, 50}, {1, 2}},
      {"only the last page", {155, 5, 245, 85}, {4, 5}},
      {"a page but no entry", {20, 20, 40, 40}, {}},
      {"no page", {400, 400, 500, 500}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Enumerate(index, c.query), c.found) << c.name;

  // Data is copied up to the caller's room.
  QxyIndexEnum walk;
  ASSERT_TRUE(index.First(walk, {0, 0, 65535, 65535}));
  uint16_t half = 0xFFFF;
  ASSERT_TRUE(index.Next(walk, &half, sizeof half));
  EXPECT_EQ(half, 1);
}

TEST(QxyIndexTest, DamagedIndexesStayClosed) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header cut short", IndexBytes(kPages, 64, 100).substr(0, 110)},
      {"last page cut short", IndexBytes(kPages, 64, 100).substr(0, 100 + 16 + 64 * 2 + 10)},
      {"entries overrun their page", IndexBytes({{0, 0, 1, 1, {{0, 0, 1, 1, 7}}, 5}}, 40, 100)},
      {"entry count past the page", IndexBytes({{0, 0, 1, 1, {}, 65535}}, 64, 100)},
      {"page smaller than one entry", IndexBytes({{0, 0, 1, 1, {}}}, 16, 100)},
      {"entry data larger than a page", IndexBytes({{0, 0, 1, 1, {}}}, 64, 100, 0xFFFFFFF0u)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Write("old.gsb", c.bytes);
    QError error;
    QFile file(error, path.c_str(), QFile::kRead);
    QxyIndex index(file, 100, error);
    EXPECT_FALSE(index.IsOpen()) << c.name;
    EXPECT_EQ(error.Code(), Q_ERROR_CHECKSUM) << c.name;
    EXPECT_EQ(Enumerate(index, {0, 0, 65535, 65535}), std::vector<uint32_t>{}) << c.name;
  }
  // No pages at all is a valid, empty index.
  TempDir dir;
  std::string path = dir.Write("old.gsb", IndexBytes({}, 0, 100));
  QError error;
  QFile file(error, path.c_str(), QFile::kRead);
  QxyIndex index(file, 100, error);
  EXPECT_TRUE(index.IsOpen());
  EXPECT_EQ(Enumerate(index, {0, 0, 65535, 65535}), std::vector<uint32_t>{});
}

TEST(QxyGridCellsTest, QueriesAreClampedIntoTheGridAtBothEnds) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    uint16_t xmin, ymin, xmax, ymax;
  } cases[] = {
      {"inside", -100000000, 40000000, -90000000, 41000000, 15000, 20000, 20000, 20500},
      {"east of -60 degrees", -100000000, 40000000, 0, 41000000, 0, 20000, 20000, 20500},
      {"wholly east of -60 degrees", 10000000, 40000000, 20000000, 41000000, 0, 20000, 0, 20500},
      {"west of -180 degrees", -200000000, 40000000, -190000000, 41000000, 59999, 20000, 59999,
       20500},
      {"south of the grid and north of it", -100000000, -5000000, -90000000, 95000000, 15000, 5,
       20000, 44999},
      {"the extremes", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 5, 59999, 44999},
  };
  for (const Case& c : cases) {
    QxyCellRect r = QxyGridCells(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(r.xmin, c.xmin) << c.name;
    EXPECT_EQ(r.ymin, c.ymin) << c.name;
    EXPECT_EQ(r.xmax, c.xmax) << c.name;
    EXPECT_EQ(r.ymax, c.ymax) << c.name;
  }
}

// ---------------------------------------------------------------------------
// QxyTree

std::vector<const QxyTreeNode*> InRect(const QxyTree& tree, int32_t x1, int32_t y1, int32_t x2,
                                       int32_t y2) {
  QxyTreeRectSearch search(tree);
  search.Reset(x1, y1, x2, y2);
  std::vector<const QxyTreeNode*> found;
  while (const QxyTreeNode* n = tree.NextInRect(search)) found.push_back(n);
  return found;
}

TEST(QxyTreeTest, ArenaPieces) {
  QxyTree tree;
  ASSERT_TRUE(tree.IsValid());
  EXPECT_EQ(tree.Alloc(QxyTree::kBlockRoom), nullptr);
  void* a = tree.Alloc(3);
  void* b = tree.Alloc(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  // A piece that does not fit the newest block starts another.
  void* big = tree.Alloc(QxyTree::kBlockRoom - 8);
  ASSERT_NE(big, nullptr);
  EXPECT_NE(tree.Alloc(QxyTree::kBlockRoom - 8), nullptr);
}

TEST(QxyTreeTest, EqualCoordinatesGoRightAndBoundsAreIncluded) {
  QxyTree tree;
  ASSERT_TRUE(tree.Insert({5, 5}, 1));
  ASSERT_TRUE(tree.Insert({5, 9}, 2));  // equal y under a y node: right
  ASSERT_TRUE(tree.Insert({5, 1}, 3));
  ASSERT_TRUE(tree.Insert({5, 9}, 4));  // equal x under an x node: right
  EXPECT_EQ(tree.Count(), 4u);
  EXPECT_EQ(tree.Depth(), 3u);
  const QxyTreeNode* first = tree.Right(tree.Root());
  EXPECT_EQ(first->value, 1u);
  EXPECT_EQ(tree.Right(first)->value, 2u);
  EXPECT_EQ(tree.Left(first)->value, 3u);
  EXPECT_EQ(tree.Right(tree.Right(first))->value, 4u);
  // Pre-order, left subtree first.
  std::vector<uint64_t> values;
  for (const QxyTreeNode* n : InRect(tree, 0, 0, 5, 9)) values.push_back(n->value);
  EXPECT_EQ(values, (std::vector<uint64_t>{1, 3, 2, 4}));
  EXPECT_EQ(InRect(tree, 0, 0, 4, 9).size(), 0u);
  EXPECT_EQ(InRect(tree, 5, 9, 5, 9).size(), 2u);
}

TEST(QxyTreeTest, EmptyTreesFindNothing) {
  QxyTree tree;
  EXPECT_TRUE(InRect(tree, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).empty());
  QxyTreeNearestSearch nearest(tree, 3, true);
  EXPECT_EQ(nearest.Find({0, 0}), nullptr);
  EXPECT_FALSE(nearest.Found());
  EXPECT_EQ(nearest.Count(), 0);
}

TEST(QxyTreeTest, NearestOfFewerPointsThanAskedAndGeographicScales) {
  QxyTree tree;
  tree.Insert({0, 3000000}, 1);
  tree.Insert({1, 0}, 2);
  QxyTreeNearestSearch search(tree, 3, true);
  const QxyTreeNode* nearest = search.Find({0, 0});
  ASSERT_NE(nearest, nullptr);
  EXPECT_TRUE(search.Found());
  EXPECT_EQ(nearest->value, 2u);
  ASSERT_EQ(search.Count(), 2);
  EXPECT_EQ(search.At(1).node->value, 1u);
  // At latitude 0 a millionth of a degree is 0.36432 feet on both axes.
  EXPECT_DOUBLE_EQ(search.At(0).distance, kFeetPerMillionth);
  EXPECT_DOUBLE_EQ(search.At(1).distance, 3000000 * kFeetPerMillionth);
  QxyTreeNearestSearch plain(tree, 1, false);
  plain.Find({0, 0});
  EXPECT_DOUBLE_EQ(plain.At(0).distance, 1.0);
}

// Whether two subtrees hold the same points in the same places.
bool SameTree(const QxyTree& ta, const QxyTreeNode* a, const QxyTree& tb, const QxyTreeNode* b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y && a->value == b->value &&
         SameTree(ta, ta.Left(a), tb, tb.Left(b)) && SameTree(ta, ta.Right(a), tb, tb.Right(b));
}

// A bulk build must give a tree Insert would: replaying its nodes through
// Insert in the order they lie in memory (each after its parent) rebuilds it
// exactly only if every point sits on the side of each ancestor that Insert
// sends it to. Rows of a grid, repeated points and a scatter, with more
// points than one cluster, so that both the upper levels and the clusters
// are checked; a second batch then goes in through Insert. A first batch of
// 20,000 points and one of 40,000, whose nodes (over a mebibyte) are made
// after its sorted orders are given back.
TEST(QxyTreeTest, BulkBuildIsATreeInsertWouldMake) {
  for (const size_t firstCount : {size_t{20000}, size_t{40000}}) {
    SCOPED_TRACE(firstCount);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> wide(-1000000, 1000000), few(0, 40);
    std::vector<QxyTreeEntry> points;
    for (uint32_t i = 0; i < firstCount + 10000; ++i) {
      const int32_t x = i % 3 == 0 ? wide(rng) : few(rng) * 1000;
      const int32_t y = i % 3 == 0 ? wide(rng) : (i % 5 == 0 ? 7000 : few(rng) * 1000);
      points.push_back({x, y, i});
    }
    std::vector<QxyTreeEntry> first(points.begin(), points.begin() + long(firstCount));
    QxyTree bulk;
    ASSERT_TRUE(bulk.InsertBalanced(first.data(), first.size()));
    EXPECT_EQ(bulk.Count(), firstCount);
    std::vector<const QxyTreeNode*> nodes =
        InRect(bulk, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    ASSERT_EQ(nodes.size(), firstCount);
    std::sort(nodes.begin(), nodes.end());
    QxyTree replay;
    for (const QxyTreeNode* n : nodes) ASSERT_TRUE(replay.Insert({n->x, n->y}, n->value));
    EXPECT_TRUE(SameTree(bulk, bulk.Right(bulk.Root()), replay, replay.Right(replay.Root())));
    EXPECT_EQ(bulk.Depth(), replay.Depth());

    std::vector<QxyTreeEntry> second(points.begin() + long(firstCount), points.end());
    ASSERT_TRUE(bulk.InsertBalanced(second.data(), second.size()));
    EXPECT_EQ(bulk.Count(), points.size());
    for (const auto& [x1, y1, x2, y2] : std::vector<std::array<int32_t, 4>>{
             {0, 0, 40000, 40000}, {7000, 7000, 7000, 7000}, {-500000, -500000, 3000, 900000}}) {
      std::multiset<uint64_t> expected, found;
      for (const QxyTreeEntry& p : points)
        if (p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2) expected.insert(p.value);
      for (const QxyTreeNode* n : InRect(bulk, x1, y1, x2, y2)) found.insert(n->value);
      EXPECT_EQ(found, expected) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
  }
}

// A point of a reference build and its place in the input.
struct Placed {
  int32_t x, y;
  uint32_t value, place;
};

// The tree of median splits by its definition, its nodes in pre-order: of
// a range, the node is the point that came first among those at the
// (n / 2)-th least coordinate (from 0) on the level's axis; the points less
// than it go left, the others right.
void MedianSplits(Placed* first, Placed* last, bool byY, std::vector<Placed>& preorder) {
  while (first != last) {
    auto key = [byY](const Placed& p) { return byY ? p.y : p.x; };
    std::vector<int32_t> keys;
    for (const Placed* p = first; p != last; ++p) keys.push_back(key(*p));
    std::nth_element(keys.begin(), keys.begin() + long(keys.size() / 2), keys.end());
    const int32_t k = keys[keys.size() / 2];
    Placed* split = std::partition(first, last, [&](const Placed& p) { return key(p) < k; });
    Placed* node = nullptr;
    for (Placed* p = split; p != last; ++p)
      if (key(*p) == k && (!node || p->place < node->place)) node = p;
    std::swap(*split, *node);
    preorder.push_back(*split);
    MedianSplits(first, split, !byY, preorder);
    first = split + 1;  // ties go right: a chain of them is walked, not recursed
    byY = !byY;
  }
}

// The bulk build gives exactly the tree of median splits, whose shape the
// order of a rectangle's answers follows: replaying the reference's nodes
// in pre-order through Insert rebuilds it. Sets cross the length of range
// built at once, and one (over a million points) is long enough that the
// median's band is counted in parts before anything is gathered; ties on
// one axis, on both and at one place, sorted input, and a band holding
// more points than are gathered.
TEST(QxyTreeTest, BulkBuildIsTheTreeOfMedianSplits) {
  struct Set {
    const char* name;
    uint32_t count;
    QxyPoint (*make)(uint32_t i, std::mt19937& rng);
  };
  const Set sets[] = {
      {"scatter", 30000,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
         return QxyPoint{any(rng), any(rng)};
       }},
      {"short: built whole at once", 3000,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> any(-500, 500);
         return QxyPoint{any(rng), any(rng)};
       }},
      {"one place", 5000,
       [](uint32_t, std::mt19937&) {
         return QxyPoint{7, 7};
       }},
      {"grid, ties on both axes", 32000,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> step(0, 79);
         return QxyPoint{step(rng) * 10, step(rng) * 10};
       }},
      {"three columns", 20000,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> column(-1, 1), row(0, 50);
         return QxyPoint{column(rng) * 5, row(rng)};
       }},
      {"two rows, more at the median than gathered", 140000,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> any(-1000000, 1000000), row(0, 1);
         return QxyPoint{any(rng), row(rng)};
       }},
      {"sorted by x", 30000,
       [](uint32_t i, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> any(-1000, 1000);
         return QxyPoint{int32_t(i), any(rng)};
       }},
      {"wide, bands counted in parts", kTreePoints * 11,
       [](uint32_t, std::mt19937& rng) {
         std::uniform_int_distribution<int32_t> lon(-125000000, -67000000), lat(25000000, 49000000);
         return QxyPoint{lon(rng), lat(rng)};
       }},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.name);
    std::mt19937 rng(11);
    std::vector<QxyTreeEntry> points;
    std::vector<Placed> placed;
    for (uint32_t i = 0; i < set.count; ++i) {
      const QxyPoint p = set.make(i, rng);
      points.push_back({p.x, p.y, i * 3});
      placed.push_back({p.x, p.y, i * 3, i});
    }
    std::vector<Placed> preorder;
    // Under the sentinel, which splits on x, the first level splits on y.
    MedianSplits(placed.data(), placed.data() + placed.size(), true, preorder);
    QxyTree reference;
    for (const Placed& p : preorder) ASSERT_TRUE(reference.Insert({p.x, p.y}, p.value));
    QxyTree bulk;
    ASSERT_TRUE(bulk.InsertBalanced(points.data(), points.size()));
    EXPECT_EQ(bulk.Count(), set.count);
    EXPECT_EQ(bulk.Depth(), reference.Depth());
    EXPECT_TRUE(
        SameTree(bulk, bulk.Right(bulk.Root()), reference, reference.Right(reference.Root())));
  }
}

// Equal distances come by the caller's key, lower first, and without a key
// by link: a grid of 80 by 80 (more points than a cluster), its values the
// keys in shuffled order, asked beside grid points, whose neighbours tie.
TEST(QxyTreeTest, EqualDistancesComeInKeyOrder) {
  std::vector<QxyTreeEntry> points;
  for (uint32_t i = 0; i < 6400; ++i)
    points.push_back({int32_t(i % 80) * 10, int32_t(i / 80) * 10, i});
  std::mt19937 rng(9);
  std::shuffle(points.begin(), points.end(), rng);
  // Keys in no relation to the coordinates or to the tree's layout.
  std::vector<uint32_t> keys(points.size());
  std::iota(keys.begin(), keys.end(), 0u);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < points.size(); ++i) points[i].value = keys[i];
  QxyTree tree;
  ASSERT_TRUE(tree.InsertBalanced(points.data(), points.size()));
  const QxyTreeNode* first = tree.Node(1);
  QxyTreeNearestSearch byKey(tree, 9, false,
                             [](const void*, const QxyTreeNode& n) { return n.value; });
  QxyTreeNearestSearch byLink(tree, 9, false);
  // One list for every point: under the address sanitizer a list grown
  // afresh each time is mapped and unmapped each time, most of the run.
  std::vector<std::pair<int64_t, uint32_t>> all;
  for (QxyTreeNearestSearch* search : {&byKey, &byLink}) {
    int ties = 0;
    for (const QxyTreeEntry& p : points) {
      ASSERT_NE(search->Find({p.x + 5, p.y}), nullptr);
      // The nine: the least by (squared distance, key or link) of all.
      all.clear();
      for (uint32_t link = 1; link <= points.size(); ++link) {
        const QxyTreeNode* n = tree.Node(link);
        const int64_t dx = n->x - (p.x + 5), dy = n->y - p.y;
        all.push_back({dx * dx + dy * dy, search == &byKey ? n->value : link});
      }
      std::partial_sort(all.begin(), all.begin() + 9, all.end());
      ASSERT_EQ(search->Count(), 9);
      for (int k = 0; k < 9; ++k) {
        const auto& hit = search->At(k);
        const uint32_t order = search == &byKey ? hit.node->value : uint32_t(hit.node - first) + 1;
        ASSERT_EQ(order, all[size_t(k)].second) << p.x << "," << p.y << " #" << k;
        if (k > 0 && hit.distance == search->At(k - 1).distance) ++ties;
      }
    }
    EXPECT_GT(ties, 6400);
  }
}

// Brute force over 100,000 points: clusters, a wide scatter and repeated
// points, plain and geographic; in a tree of points inserted one by one, in
// one bulk build, and in a bulk build of two thirds of them with the rest
// inserted after it (whose nodes hang below the bulk nodes).
enum class Built { kInserted, kBulk, kBulkThenInserted };

class QxyTreeBruteForceTest : public ::testing::TestWithParam<Built> {
 protected:
  void SetUp() override {
    std::mt19937_64 rng(31);
    std::normal_distribution<double> spread(0.0, 20000.0);
    std::uniform_int_distribution<int32_t> wide(-180000000, 180000000);
    std::uniform_int_distribution<int32_t> lat(-80000000, 80000000);
    std::vector<QxyTreeEntry> entries;
    for (uint32_t i = 0; i < kTreePoints; ++i) {
      QxyPoint p;
      if (i % 3 == 0) {
        p = {wide(rng), lat(rng)};
      } else if (i % 3 == 1 && i > 10) {
        p = points_[i / 2];
      } else {
        p = {static_cast<int32_t>(-80000000 + spread(rng)),
             static_cast<int32_t>(35000000 + spread(rng))};
      }
      points_.push_back(p);
      entries.push_back({p.x, p.y, i});
    }
    const size_t bulk = GetParam() == Built::kInserted ? 0
                        : GetParam() == Built::kBulk   ? entries.size()
                                                       : entries.size() * 2 / 3;
    if (bulk > 0) {
      ASSERT_TRUE(tree_.InsertBalanced(entries.data(), bulk));
    }
    if (bulk < entries.size()) {
      ASSERT_TRUE(tree_.InsertBalanced(entries.data() + bulk, entries.size() - bulk));
    }
    nodes_ = InRect(tree_, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    ASSERT_EQ(nodes_.size(), kTreePoints);
  }

  QxyTree tree_;
  std::vector<QxyPoint> points_;
  std::vector<const QxyTreeNode*> nodes_;
};

INSTANTIATE_TEST_SUITE_P(Builds, QxyTreeBruteForceTest,
                         ::testing::Values(Built::kInserted, Built::kBulk,
                                           Built::kBulkThenInserted),
                         [](const ::testing::TestParamInfo<Built>& info) {
                           return info.param == Built::kInserted ? std::string("Inserted")
                                  : info.param == Built::kBulk   ? std::string("Bulk")
                                                                 : std::string("BulkThenInserted");
                         });

TEST_P(QxyTreeBruteForceTest, RectanglesFindExactlyThePointsInside) {
  std::mt19937_64 rng(32);
  for (int q = 0; q < 200; ++q) {
    int32_t cx = -80000000 + std::uniform_int_distribution<int32_t>(-60000, 60000)(rng);
    int32_t cy = 35000000 + std::uniform_int_distribution<int32_t>(-60000, 60000)(rng);
    int32_t w = std::uniform_int_distribution<int32_t>(0, q % 10 == 0 ? 50000000 : 20000)(rng);
    int32_t h = std::uniform_int_distribution<int32_t>(0, 20000)(rng);
    std::multiset<uint64_t> expected, found;
    for (const QxyTreeNode* n : nodes_) {
      if (n->x >= cx - w && n->x <= cx + w && n->y >= cy - h && n->y <= cy + h) {
        expected.insert(n->value);
      }
    }
    for (const QxyTreeNode* n : InRect(tree_, cx + w, cy + h, cx - w, cy - h))
      found.insert(n->value);
    ASSERT_EQ(found, expected) << "query " << q;
  }
}

TEST_P(QxyTreeBruteForceTest, NearestPointsForOneToTwentyHits) {
  std::mt19937_64 rng(33);
  // Equal distances come by value: by link, the order the nodes were
  // inserted in, as their values are, in a tree of inserted points; by the
  // values as keys in the others.
  const QxyTreeNearestSearch::TieKey byValue = [](const void*, const QxyTreeNode& node) {
    return node.value;
  };
  const QxyTreeNearestSearch::TieKey key = GetParam() == Built::kInserted ? nullptr : byValue;
  std::vector<std::tuple<double, uint32_t, const QxyTreeNode*>> all(nodes_.size());
  for (bool geographic : {false, true}) {
    for (int n = 1; n <= 20; ++n) {
      for (int q = 0; q < 12; ++q) {
        QxyPoint p =
            q % 4 == 0
                ? points_[std::uniform_int_distribution<size_t>(0, points_.size() - 1)(rng)]
                : QxyPoint{-80000000 + std::uniform_int_distribution<int32_t>(-90000, 90000)(rng),
                           35000000 + std::uniform_int_distribution<int32_t>(-90000, 90000)(rng)};
        if (q % 6 == 5) p = {std::uniform_int_distribution<int32_t>(-170000000, 170000000)(rng), 0};
        double xs = geographic ? kFeetPerMillionth * std::cos(p.y * kRadiansPerMillionth) : 1.0;
        double ys = geographic ? kFeetPerMillionth : 1.0;
        for (size_t i = 0; i < nodes_.size(); ++i) {
          double dx = double(int64_t{nodes_[i]->x} - p.x) * xs;
          double dy = double(int64_t{nodes_[i]->y} - p.y) * ys;
          all[i] = {std::sqrt(dx * dx + dy * dy), nodes_[i]->value, nodes_[i]};
        }
        std::partial_sort(all.begin(), all.begin() + n, all.end());
        QxyTreeNearestSearch search(tree_, n, geographic, key);
        const QxyTreeNode* nearest = search.Find(p);
        ASSERT_EQ(nearest, std::get<2>(all[0]));
        ASSERT_EQ(search.Count(), n);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(search.At(k).node, std::get<2>(all[k]))
              << "n " << n << " hit " << k << (geographic ? " geographic" : " plain");
          ASSERT_EQ(search.At(k).distance, std::get<0>(all[k]));
        }
      }
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
