// The spatial index of map-object files: the node layout, hand-laid trees
// that pin the choice of leaf, the leaf and node splits and the dropping of
// removed records, the refusal of maps with foreign type codes, and a long
// run of mixed inserts, replacements and deletions checked against the tree
// walk and a brute-force scan.
#include "mapfile/foundation/token.h"
#include "mapfile/objects/mapindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mapfile/coordsys/coordsys.h"
#include "tests/mapfile/foundation/file_fixture.h"
#include "mapfile/objects/mapfile.h"
#include "mapfile/objects/maprecord.h"
#include "mapfile/objects/mapstyles.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// Little-endian readers and writers of the test's own, apart from the
// library's helpers.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Assembles the four bytes least significant first, so the bytes 00 04 00 00 give 1024.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Reinterprets the unsigned word as two's complement, so a stored x1 of -5 (bytes FB FF FF FF)
// reads back as -5.
int32_t GetI32(const uint8_t* p) { return int32_t(Get32(p)); }
// Writes the low byte first, matching Get16.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Byte i takes bits 8i to 8i+7 of v, least significant first.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// An in-memory .ID file: row n's position at rows[n].
struct MemoryIds : IdFileAccess {
  // Indexed by row number; index 0 is never used, and a position of 0 means the row has no entry.
  std::vector<uint32_t> rows;
};
// Fails for a row below 1, a row past the vector's end, or a zero position, so a cleared entry
// reads the same as a missing one.
int16_t MemRead(int32_t row, uint32_t* position, IdFileAccess* handle) {
  auto* ids = static_cast<MemoryIds*>(handle);
  if (row < 1 || size_t(row) >= ids->rows.size() || !ids->rows[size_t(row)]) return 0;
  *position = ids->rows[size_t(row)];
  return 1;
}
// Grows the vector with zeros on demand: writing row 7 into an empty vector gives it 8 slots, and
// rows 1 to 6 stay 0 and read as missing.
int16_t MemWrite(int32_t row, uint32_t position, IdFileAccess* handle) {
  auto* ids = static_cast<MemoryIds*>(handle);
  if (row < 1) return 0;
  if (size_t(row) >= ids->rows.size()) ids->rows.resize(size_t(row) + 1, 0);
  ids->rows[size_t(row)] = position;
  return 1;
}
// Reports failure for every write, so an insert can be made to fail at the point where it records
// its row.
int16_t FailingWrite(int32_t, uint32_t, IdFileAccess*) { return 0; }

// Takes the corners in field order x1, y1, x2, y2; no reordering is done.
IRect R(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return {x1, y1, x2, y2}; }
// Compares all four fields exactly.
bool Same(const IRect& a, const IRect& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// An object block laid out from the layout: head, then point records of
// code 1 (u8 code, u32 row word, i16 dx, i16 dy, u8 symbol index).
struct GenPoint {
  // Absolute coordinates; LayPointLeaf stores them relative to the block's base point.
  int32_t x, y;
  // The row number, optionally ORed with kMapRowRemoved.
  uint32_t word;
};
// The whole block is zeroed first, so the head bytes 12 to 19 and everything past the last record
// are 0. The u16 at offset 2 is the records' byte length (count × 10), not their count; the base x
// and y go at offsets 4 and 8; records start at offset 20.
void LayPointLeaf(uint8_t* block, int blockSize, IPoint base, const std::vector<GenPoint>& pts) {
  std::memset(block, 0, size_t(blockSize));
  Put16(block, 2);
  Put16(block + 2, uint16_t(pts.size() * 10));
  Put32(block + 4, uint32_t(base.x));
  Put32(block + 8, uint32_t(base.y));
  uint8_t* r = block + 20;
  for (const GenPoint& p : pts) {
    r[0] = 1;
    Put32(r + 1, p.word);
    // Offsets are stored as int16, so callers keep each point within 32767 of the base.
    Put16(r + 5, uint16_t(int16_t(p.x - base.x)));
    Put16(r + 7, uint16_t(int16_t(p.y - base.y)));
    r[9] = 0;
    r += 10;
  }
}

// A point record is 10 bytes: 49 fill a 512-byte block.
constexpr int kPointsPerLeaf = 49;

// Builds a write-locked map with one block slot and an open index cursor. The .ID entries are kept
// in ids_ and reached through MemRead and MemWrite. The helpers lay out leaves and nodes by hand,
// so each test controls the exact tree shape the library starts from.
class MapIndexTest : public mapfiletest::FileLayerTest {
 protected:
  // Unit services are installed before any test parses a coordinate system in Create.
  void SetUp() override {
    FileLayerTest::SetUp();
    CoordSysInstallUnitServices();
    ids_.read = MemRead;
    ids_.write = MemWrite;
  }
  // Each release is guarded by its own flag or pointer. Tests that never call Create, or whose
  // Create stopped at a failed ASSERT, release only what was actually acquired, in the reverse
  // order of acquisition.
  void TearDown() override {
    if (cursorOpen_) MapIndexCursorClose(&cursor_, &map_);
    if (slot_) MapBlockSlotFree(&map_, &slot_);
    if (locked_) MapFileUnlock(&map_, nullptr);
    if (map_.file) MapFileClose(&map_);
    TokEnd();
    FileLayerTest::TearDown();
  }

  // The non-Earth system is bounded by ±1,000,000 m, which leaves room for MixedRun's objects. The
  // blockSize parameter defaults to 512, and every hand-laid layout in the tests assumes that
  // size.
  void Create(int blockSize = 512) {
    CoordSys cs;
    ASSERT_TRUE(CoordSysParseText(
        &cs, "CoordSys NonEarth Units \"m\" Bounds (-1000000, -1000000) (1000000, 1000000)", true));
    // The table handle is kept because the .ID file test later creates its file on the same table.
    table_ = Add("index.tab", 1);
    ASSERT_TRUE(MapFileCreate(&map_, &header_, table_, -1, &cs, 0, 0, blockSize));
    ASSERT_TRUE(MapFileLock(&map_, &header_, kFileModeWrite, nullptr));
    locked_ = true;
    ASSERT_TRUE(MapBlockSlotAlloc(&map_, &slot_));
    ASSERT_TRUE(MapIndexCursorOpen(&cursor_, &map_, 0));
    cursorOpen_ = true;
  }

  // Writes a block of raw bytes at a new position.
  uint32_t NewBlock(const uint8_t* bytes) {
    uint32_t position = 0;
    EXPECT_TRUE(MapBlockAlloc(&map_, &position));
    std::memcpy(slot_->bytes, bytes, size_t(map_.blockSize));
    EXPECT_TRUE(MapBlockWrite(&map_, slot_, position));
    return position;
  }
  // Copies the bytes out of the slot, so the caller keeps them after the slot is reused by the
  // next read or write.
  std::vector<uint8_t> Block(uint32_t position) {
    EXPECT_TRUE(MapBlockRead(&map_, slot_, position));
    return std::vector<uint8_t>(slot_->bytes, slot_->bytes + map_.blockSize);
  }
  // A leaf of points with .ID entries for their rows.
  uint32_t PointLeaf(IPoint base, const std::vector<GenPoint>& pts) {
    std::vector<uint8_t> b(size_t(map_.blockSize));
    LayPointLeaf(b.data(), map_.blockSize, base, pts);
    uint32_t position = NewBlock(b.data());
    for (size_t i = 0; i < pts.size(); ++i) {
      if (!(pts[i].word & kMapRowRemoved)) {
        MemWrite(int32_t(pts[i].word & kMapRowMask), position + 20 + uint32_t(i) * 10, &ids_);
      }
    }
    return position;
  }
  // Entries go through MapIndexNodeInsert, so the node holds them in the library's order. The node
  // is then serialised into a zeroed buffer and written as a new block.
  uint32_t Node(const std::vector<MapIndexEntry>& entries) {
    MapIndexNode node{};
    for (const MapIndexEntry& e : entries) MapIndexNodeInsert(&node, &e);
    std::vector<uint8_t> b(size_t(map_.blockSize));
    MapIndexNodeWrite(&map_, &node, b.data());
    return NewBlock(b.data());
  }
  // Overwrites the map's root fields directly. Depth 1 makes the root an object block; depth 2
  // makes it a node over leaves.
  void SetRoot(uint32_t block, IRect rect, uint8_t depth) {
    map_.rootBlock = block;
    map_.root = rect;
    map_.indexDepth = depth;
  }

  // Leaves side by side along x under one root node of `full` entries; the
  // first leaf is full, so that a point inside it splits it into two. The
  // next free row.
  int32_t FillRootNode(int full) {
    // Leaf i covers x from i × 1000. Leaf 0 holds 49 points at x 0, 2, …, 96 and is therefore
    // full. Every other leaf holds 2 points, and each leaf's rectangle is drawn up to y 6.
    std::vector<MapIndexEntry> entries;
    int32_t row = 1;
    for (int i = 0; i < full; ++i) {
      int32_t x0 = i * 1000;
      std::vector<GenPoint> pts;
      int n = i == 0 ? kPointsPerLeaf : 2;
      // Rows are numbered consecutively from 1. With full = 24 the rows run from 1 to 49 + 23 × 2
      // = 95, and 96 is returned.
      for (int k = 0; k < n; ++k) pts.push_back({x0 + k * 2, k % 7, uint32_t(row++)});
      IRect rect = R(x0, 0, x0 + (n - 1) * 2, 6);
      entries.push_back({rect, PointLeaf({x0 + 50, 3}, pts)});
    }
    // The root rectangle is the union of the leaf rectangles. For full = 25 it is (0, 0)–(24002,
    // 6).
    SetRoot(Node(entries), R(0, 0, (full - 1) * 1000 + 2, 6), 2);
    return row;
  }

  // A point's bounds are the degenerate rectangle at its position. MemWrite records the row's new
  // position in ids_.
  bool InsertPoint(int32_t row, int32_t x, int32_t y) {
    GeomObject object;
    GeomObjectInit(&object, kGeomPoint);
    object.u.point.position = {x, y};
    object.bounds = R(x, y, x, y);
    return MapIndexInsert(&cursor_, &map_, &object, row, 0, MemWrite, &ids_) != 0;
  }
  // The last row checked is the highest slot ever written in ids_.
  bool Check(MapIndexCheckResult* result) {
    int32_t last = int32_t(ids_.rows.size()) - 1;
    return MapIndexCheck(&map_, MemRead, &ids_, last, result) != 0;
  }
  // Rows reported by the walk are gathered into a set, so report order and repeats do not affect
  // comparisons.
  std::set<int32_t> Search(IRect rect) {
    std::set<int32_t> rows;
    EXPECT_TRUE(MapIndexSearch(
        &map_, &rect,
        [](void* context, int32_t row, uint32_t, const IRect*) {
          static_cast<std::set<int32_t>*>(context)->insert(row);
          return 1;
        },
        &rows));
    return rows;
  }
  // Checks that the block's kind word marks an object block, then reads the signed base x and y
  // from offsets 4 and 8.
  IPoint LeafBase(uint32_t position) {
    std::vector<uint8_t> b = Block(position);
    EXPECT_EQ(Get16(b.data()), kMapBlockObject);
    return {GetI32(&b[4]), GetI32(&b[8])};
  }
  MapIndexNode RootNode() {
    MapIndexNode node{};
    std::vector<uint8_t> b = Block(map_.rootBlock);
    EXPECT_TRUE(MapIndexNodeRead(&map_, b.data(), &node));
    return node;
  }

  MapFile map_{};
  MapHeader header_{};
  FileHandle table_ = 0;
  MemoryIds ids_{};
  MapIndexCursor cursor_{};
  // Allocated in Create and freed in TearDown through the map.
  MapBlockSlot* slot_ = nullptr;
  bool locked_ = false;
  bool cursorOpen_ = false;
};

// ----- the node layout -----------------------------------------------------------

TEST_F(MapIndexTest, NodesAreWrittenFieldByFieldAndReadBack) {
  // No file is created; the node routines here are given only map_ with its block size set.
  map_.blockSize = 512;
  MapIndexNode node{};
  MapIndexEntry a{R(-5, -6, 7, 8), 1024};
  MapIndexEntry b{R(100, 0, 300, 10), 1536};
  MapIndexNodeInsert(&node, &a);
  MapIndexNodeInsert(&node, &b);
  // Filled with 0xEE so that the check below shows the writer zeroes every byte past the two
  // entries.
  std::vector<uint8_t> block(512, 0xEE);
  MapIndexNodeWrite(&map_, &node, block.data());
  // Kind 1 marks a node; the next u16 is the entry count, here 2.
  EXPECT_EQ(Get16(&block[0]), 1);
  EXPECT_EQ(Get16(&block[2]), 2);
  // b's centre x (200) is larger: it comes first.
  const int32_t expect[2][5] = {{100, 0, 300, 10, 1536}, {-5, -6, 7, 8, 1024}};
  for (int i = 0; i < 2; ++i) {
    // Entries start at offset 4 and are 20 bytes each: x1, y1, x2, y2 as i32, then the child
    // position as u32.
    const uint8_t* p = &block[4 + 20 * size_t(i)];
    for (int f = 0; f < 4; ++f) EXPECT_EQ(GetI32(p + 4 * f), expect[i][f]) << i << " " << f;
    EXPECT_EQ(Get32(p + 16), uint32_t(expect[i][4]));
  }
  // The head is 4 bytes and the two entries are 20 bytes each, so everything from 4 + 2 × 20 = 44
  // onward must be zero.
  EXPECT_TRUE(std::all_of(block.begin() + 44, block.end(), [](uint8_t c) { return c == 0; }));
  MapIndexNode back{};
  ASSERT_TRUE(MapIndexNodeRead(&map_, block.data(), &back));
  ASSERT_EQ(back.count, 2);
  EXPECT_TRUE(Same(back.entries[0].rect, b.rect));
  EXPECT_EQ(back.entries[1].child, 1024u);
  // A 4-byte head plus 25 entries of 20 bytes is 504 bytes, which fits; a 26th entry would need
  // 524.
  EXPECT_EQ(MapIndexNodeCapacity(&map_), 25);
}

TEST_F(MapIndexTest, DamagedNodesAreRefused) {
  map_.blockSize = 512;
  struct Case {
    const char* name;
    uint16_t kind;
    uint16_t count;
    IRect rect;
    uint32_t child;
  } cases[] = {
      {"object block", 2, 1, R(0, 0, 1, 1), 1024},
      {"no entries", 1, 0, R(0, 0, 1, 1), 1024},
      {"26 entries in 512 bytes", 1, 26, R(0, 0, 1, 1), 1024},
      {"count far beyond the block", 1, 0xFFFF, R(0, 0, 1, 1), 1024},
      {"inverted rectangle", 1, 1, R(5, 0, 1, 1), 1024},
      {"child 0", 1, 1, R(0, 0, 1, 1), 0},
  };
  // All 25 entry slots hold the same rectangle and child, so each case differs from a readable
  // node only in its named field.
  for (const Case& c : cases) {
    std::vector<uint8_t> block(512, 0);
    Put16(&block[0], c.kind);
    Put16(&block[2], c.count);
    for (int i = 0; i < 25; ++i) {
      uint8_t* p = &block[4 + 20 * size_t(i)];
      Put32(p, uint32_t(c.rect.x1));
      Put32(p + 4, uint32_t(c.rect.y1));
      Put32(p + 8, uint32_t(c.rect.x2));
      Put32(p + 12, uint32_t(c.rect.y2));
      Put32(p + 16, c.child);
    }
    ErrorClear();
    MapIndexNode node{};
    EXPECT_FALSE(MapIndexNodeRead(&map_, block.data(), &node)) << c.name;
    EXPECT_TRUE(Pushed(kErrMapDamaged)) << c.name;
  }
  // 25 entries are a full node, not a damaged one.
  std::vector<uint8_t> full(512, 0);
  // The rectangles stay (0, 0, 0, 0), which is not inverted, and every child is 1024.
  Put16(&full[0], 1);
  Put16(&full[2], 25);
  // Offset 16 within an entry is the child position.
  for (int i = 0; i < 25; ++i) Put32(&full[4 + 20 * size_t(i) + 16], 1024);
  MapIndexNode node{};
  EXPECT_TRUE(MapIndexNodeRead(&map_, full.data(), &node));
}

TEST_F(MapIndexTest, EntriesAreOrderedByCentreXLargestFirstNewBeforeEqual) {
  MapIndexNode node{};
  const MapIndexEntry entries[] = {
      {R(0, 0, 10, 0), 1},   // centre 5
      {R(20, 0, 40, 0), 2},  // centre 30
      {R(-10, 0, 0, 0), 3},  // centre -5
      {R(4, 0, 6, 0), 4},    // centre 5, before the earlier 5
      {R(30, 0, 30, 0), 5},  // centre 30, before the earlier 30
  };
  // Centres are (x1 + x2) / 2. Entry 4 (centre 5) is placed before entry 1, and entry 5 (centre
  // 30) before entry 2, which gives the order 5, 2, 4, 1, 3.
  for (const MapIndexEntry& e : entries) MapIndexNodeInsert(&node, &e);
  const uint32_t order[] = {5, 2, 4, 1, 3};
  ASSERT_EQ(node.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(node.entries[i].child, order[i]) << i;
}

// ----- insertion into hand-laid trees --------------------------------------

TEST_F(MapIndexTest, TheFirstObjectMakesARootObjectBlockOfDepthOne) {
  // The map is empty here, so the first insert has to create the root.
  Create();
  GeomObject line;
  GeomObjectInit(&line, kGeomLine);
  line.u.line = {-300, 40, 500, 90};
  line.bounds = R(-300, 40, 500, 90);
  ASSERT_TRUE(MapIndexInsert(&cursor_, &map_, &line, 7, 0, MemWrite, &ids_));
  EXPECT_EQ(map_.indexDepth, 1);
  // In this freshly created 512-byte map, the first block given to data is at 1024.
  EXPECT_EQ(map_.rootBlock, 1024u);
  EXPECT_TRUE(Same(map_.root, R(-300, 40, 500, 90)));
  IPoint base = LeafBase(1024);
  // The base point is the centre of the bounds: (-300 + 500) / 2 = 100 and (40 + 90) / 2 = 65.
  EXPECT_EQ(base.x, 100);
  EXPECT_EQ(base.y, 65);
  // The first record starts right after the 20-byte head.
  EXPECT_EQ(ids_.rows[7], 1024u + 20);
  std::vector<uint8_t> b = Block(1024);
  EXPECT_EQ(Get32(&b[21]), 7u);  // the row word
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  EXPECT_EQ(result.live, 1u);
}

TEST_F(MapIndexTest, LeastGrowthChoosesTheLeafAndEqualGrowthTheLargerArea) {
  Create();
  // Three leaves; a point at (5, 5) grows neither A nor B, and B is larger.
  uint32_t a = PointLeaf({5, 5}, {{0, 0, 1}, {10, 10, 2}});
  uint32_t b = PointLeaf({10, 10}, {{0, 0, 3}, {20, 20, 4}});
  uint32_t c = PointLeaf({500, 500}, {{400, 400, 5}, {600, 600, 6}});
  uint32_t root = Node({{R(0, 0, 10, 10), a}, {R(0, 0, 20, 20), b}, {R(400, 400, 600, 600), c}});
  SetRoot(root, R(0, 0, 600, 600), 2);
  ASSERT_TRUE(InsertPoint(7, 5, 5));
  // Blocks are 512-aligned, so subtracting position % 512 gives the start of the record's block.
  EXPECT_EQ(ids_.rows[7] - ids_.rows[7] % 512, b);
  // Near c but outside every leaf: c grows least.
  ASSERT_TRUE(InsertPoint(8, 610, 590));
  EXPECT_EQ(ids_.rows[8] - ids_.rows[8] % 512, c);
  MapIndexNode node = RootNode();
  bool grown = false;
  for (int i = 0; i < node.count; ++i) {
    if (node.entries[i].child == c) grown = Same(node.entries[i].rect, R(400, 400, 610, 600));
  }
  EXPECT_TRUE(grown);
  EXPECT_TRUE(Same(map_.root, R(0, 0, 610, 600)));
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  // Six hand-laid points plus the two inserted ones.
  EXPECT_EQ(result.live, 8u);
}

TEST_F(MapIndexTest, AFullSquareLeafSplitsOnYAtItsMiddle) {
  Create();
  // 49 points in (0, 0)..(100, 100): the 50th does not fit.
  std::vector<GenPoint> pts;
  for (int i = 0; i < kPointsPerLeaf; ++i) {
    // With i × 53 % 101, only i = 20 lands on y 50, which is the split line.
    pts.push_back({(i * 37) % 101, (i * 53) % 101, uint32_t(i + 1)});
  }
  // The corner points pin the leaf's extent to (0, 0)–(100, 100), so its width equals its height.
  pts[0] = {0, 0, 1};
  pts[1] = {100, 100, 2};
  uint32_t leaf = PointLeaf({50, 50}, pts);
  SetRoot(leaf, R(0, 0, 100, 100), 1);
  ASSERT_EQ(pts[20].y, 50);  // the one record on the split line
  // Read before the insert to learn which side the tie on the split line goes to; the toggle flips
  // on every tie.
  const int toggle = MapIndexTieToggle();
  ASSERT_TRUE(InsertPoint(50, 30, 10));
  EXPECT_NE(MapIndexTieToggle(), toggle);
  ASSERT_EQ(map_.indexDepth, 2);
  MapIndexNode node = RootNode();
  ASSERT_EQ(node.count, 2);
  // The new object's side (below y 50) has the new block; the old position
  // holds the other side. Base points: the centres of the halves.
  uint32_t newBlock = ids_.rows[50] - ids_.rows[50] % 512;
  EXPECT_NE(newBlock, leaf);
  // The halves are y 0..50 and 50..100, so their centres are (50, 25) and (50, 75).
  IPoint low = LeafBase(newBlock);
  IPoint high = LeafBase(leaf);
  EXPECT_EQ(low.x, 50);
  EXPECT_EQ(low.y, 25);
  EXPECT_EQ(high.x, 50);
  EXPECT_EQ(high.y, 75);
  // The tie went to the side the toggle stood for.
  EXPECT_EQ(ids_.rows[21] - ids_.rows[21] % 512, toggle == 0 ? newBlock : leaf);
  for (int i = 0; i < node.count; ++i) {
    const IRect& r = node.entries[i].rect;
    if (node.entries[i].child == newBlock) {
      EXPECT_LE(r.y2, 50);
    } else {
      EXPECT_EQ(node.entries[i].child, leaf);
      EXPECT_GE(r.y1, 50);
    }
  }
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  // The 49 laid records plus the new one, spread over two leaves.
  EXPECT_EQ(result.live, 50u);
  EXPECT_EQ(result.leaves, 2u);
}

TEST_F(MapIndexTest, AWideLeafSplitsOnX) {
  Create();
  std::vector<GenPoint> pts;
  // The points span x 0..480 and y 0..1, so the leaf is far wider than tall and splits on x at
  // 240.
  for (int i = 0; i < kPointsPerLeaf; ++i) pts.push_back({i * 10, i % 2, uint32_t(i + 1)});
  uint32_t leaf = PointLeaf({240, 0}, pts);
  SetRoot(leaf, R(0, 0, 480, 1), 1);
  ASSERT_TRUE(InsertPoint(50, 470, 1));
  ASSERT_EQ(map_.indexDepth, 2);
  uint32_t newBlock = ids_.rows[50] - ids_.rows[50] % 512;
  IPoint high = LeafBase(newBlock);
  IPoint low = LeafBase(leaf);
  // The new point at x 470 falls on the high side, whose centre x is 360. The low side's centre is
  // (0 + 240) / 2 = 120. The y centre of 0..1 truncates to 0.
  EXPECT_EQ(high.x, (240 + 480) / 2);
  EXPECT_EQ(low.x, 120);
  EXPECT_EQ(high.y, 0);
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
}

TEST_F(MapIndexTest, ASplitWithEveryRecordOnTheNewSideFreesTheOtherBlock) {
  Create();
  // The leaf's rectangle reaches y 100 but every record lies below y 10;
  // four of them are marked removed and are dropped by the split.
  std::vector<GenPoint> pts;
  for (int i = 0; i < kPointsPerLeaf; ++i) {
    // The indexes i = 3, 15, 27 and 39 are marked removed, which covers rows 4, 16, 28 and 40.
    uint32_t word = uint32_t(i + 1) | (i % 12 == 3 ? kMapRowRemoved : 0);
    pts.push_back({i * 2, i % 10, word});
  }
  uint32_t leaf = PointLeaf({50, 5}, pts);
  // The rectangle is square, so the split is on y at 50. Every record, and the new point at y 5,
  // falls below that line, which leaves the other side empty.
  SetRoot(leaf, R(0, 0, 100, 100), 1);
  ASSERT_TRUE(InsertPoint(50, 50, 5));
  EXPECT_EQ(map_.indexDepth, 1);
  EXPECT_NE(map_.rootBlock, leaf);
  EXPECT_EQ(map_.freeHead, leaf);  // not the file's last block: chained
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  // 49 − 4 removed records + 1 new = 46. The removed records are gone rather than kept as marked
  // records.
  EXPECT_EQ(result.live, 46u);
  EXPECT_EQ(result.removed, 0u);
  EXPECT_EQ(Search(R(-1000, -1000, 1000, 1000)).count(4), 0u);
}

TEST_F(MapIndexTest, ANodeOf24TakesASecondEntry) {
  Create();
  // The point (50, 3) falls in the full leaf 0 and splits it. The node then holds 25 entries,
  // which is exactly its capacity.
  int32_t row = FillRootNode(24);
  ASSERT_TRUE(InsertPoint(row, 50, 3));
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  // The returned row was used for the inserted point, so it also equals the count of live records:
  // 95 + 1 = 96.
  EXPECT_EQ(result.live, uint32_t(row));
  EXPECT_EQ(map_.indexDepth, 2);
  EXPECT_EQ(RootNode().count, 25);
}

TEST_F(MapIndexTest, ANodeOf25SplitsOnASecondEntryAndTheTreeGrowsALevel) {
  Create();
  // After the leaf split the node would hold 26 entries, one more than fits. The node splits into
  // two halves, and a new root holding both halves is placed above them.
  int32_t row = FillRootNode(25);
  ASSERT_TRUE(InsertPoint(row, 50, 3));
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  EXPECT_EQ(result.live, uint32_t(row));
  EXPECT_EQ(map_.indexDepth, 3);
  // The new root plus the two halves of the old one.
  EXPECT_EQ(result.nodes, 3u);
  MapIndexNode top = RootNode();
  ASSERT_EQ(top.count, 2);
  int total = 0;
  IRect both = top.entries[0].rect;
  IRectUnion(&both, &top.entries[1].rect);
  EXPECT_TRUE(Same(map_.root, both));
  for (int i = 0; i < 2; ++i) {
    MapIndexNode half{};
    std::vector<uint8_t> b = Block(top.entries[i].child);
    ASSERT_TRUE(MapIndexNodeRead(&map_, b.data(), &half));
    EXPECT_GE(half.count, 2);
    total += half.count;
  }
  // The 25 original leaves plus the one created by the leaf split.
  EXPECT_EQ(total, 26);
}

TEST_F(MapIndexTest, DamagedTreesFailTheCheckTheWalkAndInsertsCleanly) {
  Create();
  uint32_t leaf = PointLeaf({0, 0}, {{0, 0, 1}, {10, 10, 2}});
  uint32_t self = 0;
  {
    // A node whose only entry is itself.
    MapIndexNode node{};
    node.count = 1;
    uint32_t at = 0;
    ASSERT_TRUE(MapBlockAlloc(&map_, &at));
    node.entries[0] = {R(0, 0, 10, 10), at};
    // Written through the slot because the entry must name the block's own position, which is
    // known only after MapBlockAlloc.
    MapIndexNodeWrite(&map_, &node, slot_->bytes);
    ASSERT_TRUE(MapBlockWrite(&map_, slot_, at));
    self = at;
  }
  uint32_t overLeaf = Node({{R(0, 0, 10, 10), leaf}});
  // The child lies at 51,200,000, far past the few blocks this file holds.
  uint32_t beyond = Node({{R(0, 0, 10, 10), 512u * 100000u}});
  struct Case {
    const char* name;
    uint32_t root;
    uint8_t depth;
  } cases[] = {
      {"a node below itself", self, 3},       {"an object block where a node belongs", overLeaf, 3},
      {"a child beyond the file", beyond, 2}, {"a node where a leaf belongs", overLeaf, 1},
      {"depth without a root", 0, 2},
  };
  for (const Case& c : cases) {
    // Every damaged root is given the same rectangle, so a point at (5, 5) would fall inside it.
    SetRoot(c.root, R(0, 0, 10, 10), c.depth);
    MapIndexCheckResult result;
    EXPECT_FALSE(Check(&result)) << c.name;
    EXPECT_NE(result.message[0], 0) << c.name;
    ErrorClear();
    EXPECT_FALSE(MapIndexSearch(
        &map_, &map_.root, [](void*, int32_t, uint32_t, const IRect*) { return 1; }, nullptr))
        << c.name;
    ErrorClear();
    EXPECT_FALSE(InsertPoint(3, 5, 5)) << c.name;
    EXPECT_TRUE(Pushed(kErrMapDamaged)) << c.name;
  }
}

// ----- removal --------------------------------------------------------------

TEST_F(MapIndexTest, ARemovedRecordIsMarkedAndNotRemovedTwice) {
  Create();
  // Rows 1 to 3 are points at x 10, 20 and 30.
  for (int32_t row = 1; row <= 3; ++row) ASSERT_TRUE(InsertPoint(row, row * 10, 0));
  uint32_t position = ids_.rows[2];
  int found = 0;
  int kind = 0;
  MapObjectCounts counts{};
  ASSERT_TRUE(MapRecordRemoveByRow(&cursor_, &map_, 2, MemRead, &ids_, &found, &kind, &counts));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(kind, kGeomPoint);
  EXPECT_EQ(counts.points, 1u);
  std::vector<uint8_t> b = Block(position - position % 512);
  // The row word sits one byte after the record's start, behind the code byte.
  EXPECT_EQ(Get32(&b[position % 512 + 1]), 2u | kMapRowRemoved);
  // The record stays where it was, the row word carries the mark: removing
  // it again is refused, and a row without an entry is no removal.
  MemHandle handle = nullptr;
  GeomObject* object = nullptr;
  ASSERT_TRUE(GeomObjectAlloc(&handle, &object, kGeomPoint, 0));
  int styleFailure = 0;
  // The removed row's .ID entry still names the record, yet the read is refused; row 3 still
  // reads.
  EXPECT_FALSE(MapObjectReadByRow(&map_, cursor_.object, cursor_.coord, 2, 1, MemRead, &ids_,
                                  nullptr, nullptr, object, &styleFailure));
  EXPECT_TRUE(MapObjectReadByRow(&map_, cursor_.object, cursor_.coord, 3, 1, MemRead, &ids_,
                                 nullptr, nullptr, object, &styleFailure));
  GeomObjectDestroy(handle);
  ErrorClear();
  EXPECT_FALSE(MapRecordRemove(&map_, slot_, position, 2, nullptr, nullptr));
  EXPECT_TRUE(Pushed(kErrMapDamaged));
  // A zero entry makes MemRead fail. The removal then succeeds but reports that nothing was found.
  ids_.rows[2] = 0;
  ASSERT_TRUE(MapRecordRemoveByRow(&cursor_, &map_, 2, MemRead, &ids_, &found, &kind, &counts));
  EXPECT_EQ(found, 0);
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
  EXPECT_EQ(result.live, 2u);
  EXPECT_EQ(result.removed, 1u);
  EXPECT_EQ(Search(R(-100, -100, 100, 100)), (std::set<int32_t>{1, 3}));
  // Clearing the mark brings it back.
  ASSERT_TRUE(MapRecordMark(&map_, position, 0));
  ids_.rows[2] = position;
  EXPECT_EQ(Search(R(-100, -100, 100, 100)), (std::set<int32_t>{1, 2, 3}));
}

TEST_F(MapIndexTest, MapsWithCodesAbove72RefuseChangesButAreStillWalked) {
  Create();
  ASSERT_TRUE(InsertPoint(1, 0, 0));
  // Raised above 72 by hand, as if the map held foreign codes.
  map_.highestCode = 80;
  GeomObject point;
  GeomObjectInit(&point, kGeomPoint);
  point.bounds = R(5, 5, 5, 5);
  int found = 0;
  struct Op {
    // Each change is wrapped as a callable so that all three share one check of both the failure
    // and the pushed error.
    const char* name;
    std::function<int()> run;
  } ops[] = {
      {"insert",
       [&] { return int(MapIndexInsert(&cursor_, &map_, &point, 2, 0, MemWrite, &ids_)); }},
      {"replace",
       [&] {
         return int(MapIndexReplace(&cursor_, &map_, &point, 1, 0, MemWrite, MemRead, &ids_));
       }},
      {"delete",
       [&] {
         return int(
             MapRecordRemoveByRow(&cursor_, &map_, 1, MemRead, &ids_, &found, nullptr, nullptr));
       }},
  };
  for (const Op& op : ops) {
    ErrorClear();
    EXPECT_FALSE(op.run()) << op.name;
    EXPECT_TRUE(Pushed(kErrMapForeignCodes)) << op.name;
  }
  // Walking and checking still work, and they show that row 1 was left untouched.
  EXPECT_EQ(Search(R(-1, -1, 1, 1)), (std::set<int32_t>{1}));
  MapIndexCheckResult result;
  EXPECT_TRUE(Check(&result)) << result.message;
}

TEST_F(MapIndexTest, AFailingIdWriterFailsTheInsert) {
  Create();
  GeomObject point;
  GeomObjectInit(&point, kGeomPoint);
  point.bounds = R(5, 5, 5, 5);
  // The failure of the .ID write becomes the failure of the whole insert.
  EXPECT_FALSE(MapIndexInsert(&cursor_, &map_, &point, 1, 0, FailingWrite, &ids_));
}

TEST_F(MapIndexTest, TheCheckFindsWhatDoesNotHold) {
  Create();
  // The points lie at (7·row, row % 5), so row 60 holds the largest x, 420.
  for (int32_t row = 1; row <= 60; ++row) ASSERT_TRUE(InsertPoint(row, row * 7, row % 5));
  MapIndexCheckResult result;
  ASSERT_TRUE(Check(&result)) << result.message;
  // An .ID entry pointing elsewhere, a row whose entry has no live record,
  // a root rectangle that misses an object.
  uint32_t kept = ids_.rows[5];
  // Row 5's entry now names row 6's record.
  ids_.rows[5] = ids_.rows[6];
  EXPECT_FALSE(Check(&result));
  ids_.rows[5] = kept;
  // Now the entry is right again, but its record carries the removed mark, and the check's message
  // names row 5.
  ASSERT_TRUE(MapRecordMark(&map_, kept, kMapRowRemoved));
  EXPECT_FALSE(Check(&result));
  EXPECT_NE(std::string(result.message).find("row 5"), std::string::npos) << result.message;
  ASSERT_TRUE(MapRecordMark(&map_, kept, 0));
  ASSERT_TRUE(Check(&result)) << result.message;
  IRect root = map_.root;
  // Shrinking x2 by 1 leaves row 60's point at x 420 outside the root rectangle.
  map_.root.x2 -= 1;
  EXPECT_FALSE(Check(&result));
  map_.root = root;
  EXPECT_TRUE(Check(&result)) << result.message;
}

// ----- a long mixed run ------------------------------------------------------

// What the test remembers of each live row's object.
struct Kept {
  int kind;
  IRect bounds;
  // Stays empty for rectangles and ellipses, which keep only their bounds.
  std::vector<IPoint> points;  // the position, the line's ends, or every vertex
  PenStyle pen;
};

// Returns an empty list for polylines or regions with more than one part. Make builds only
// single-part ones, so the comparison still covers every object it makes.
std::vector<IPoint> PointsOf(const GeomObject* object) {
  std::vector<IPoint> out;
  switch (object->kind) {
    case kGeomPoint:
      out.push_back(object->u.point.position);
      break;
    case kGeomLine:
      out.push_back({object->u.line.x1, object->u.line.y1});
      out.push_back({object->u.line.x2, object->u.line.y2});
      break;
    case kGeomPolyline:
    case kGeomRegion: {
      if (object->u.poly.partCount != 1) return {};
      GeomPart* part = GeomParts(object);
      out.resize(size_t(part->pointCount));
      GeomPartGetPoints(object, 0, 0, part->pointCount, out.data(), nullptr, nullptr);
      break;
    }
    default:
      break;
  }
  return out;
}

class MixedRun {
 public:
  // A fixed seed makes the whole run repeat exactly.
  explicit MixedRun(uint32_t seed) : rng_(seed) {}

  // A small object near one of a few hundred cluster centres, so that leaves
  // fill and split where objects crowd and stay sparse elsewhere.
  void Make(GeomObject* object, Kept* kept) {
    // The centres are drawn once, on the first call, uniformly within ±900,000. Adding a spread of
    // at most 5000 keeps every object inside the ±1,000,000 bounds.
    if (centres_.empty()) {
      for (int i = 0; i < 300; ++i) centres_.push_back({Coord(900000), Coord(900000)});
    }
    const IPoint c = centres_[Pick(centres_.size())];
    // Each axis gets its own uniform offset in [−spread, spread].
    auto near = [&](int32_t spread) { return IPoint{c.x + Coord(spread), c.y + Coord(spread)}; };
    const int kinds[] = {kGeomPoint,  kGeomLine, kGeomPolyline,
                         kGeomRegion, kGeomRect, kGeomEllipse};
    const int kind = kinds[Pick(6)];
    EXPECT_TRUE(GeomObjectReset(object, kind, 0));
    object->brush = StyleDefaults()->brush;
    kept->kind = kind;
    kept->points.clear();
    // The three pens differ, so their use counts can be told apart.
    static const PenStyle pens[] = {{1, 2, 0, 0xFF0000}, {2, 2, 0, 0x00FF00}, {3, 5, 0, 0x0000FF}};
    object->pen = pens[Pick(3)];
    kept->pen = object->pen;
    switch (kind) {
      case kGeomPoint: {
        IPoint p = near(3000);
        object->u.point.position = p;
        object->bounds = {p.x, p.y, p.x, p.y};
        kept->points.push_back(p);
        break;
      }
      case kGeomLine: {
        IPoint a = near(3000), b = near(3000);
        object->u.line = {a.x, a.y, b.x, b.y};
        IRectFromPoints(&object->bounds, &a, &b);
        kept->points = {a, b};
        break;
      }
      case kGeomPolyline:
      case kGeomRegion: {
        // Between 2 and 7 vertices.
        int32_t n = 2 + int32_t(Pick(6));
        std::vector<IPoint> pts;
        for (int32_t i = 0; i < n; ++i) pts.push_back(near(5000));
        int32_t count = int32_t(pts.size());
        EXPECT_TRUE(GeomPartsSetAll(object, 1, &count, pts.data(), nullptr, nullptr));
        IRectSetEmpty(&object->bounds);
        for (const IPoint& p : pts) IRectAddPoint(&object->bounds, &p);
        GeomParts(object)->bounds = object->bounds;
        IRectCenter(&object->bounds, &object->u.poly.centroid);
        kept->points = PointsOf(object);  // a region's ring closed
        break;
      }
      // Rectangles and ellipses get only bounds, and their points list stays empty.
      default: {
        IPoint a = near(4000), b = near(4000);
        IRectFromPoints(&object->bounds, &a, &b);
        break;
      }
    }
    kept->bounds = object->bounds;
  }

  // Two independent random corners within ±half. IRectFromPoints orders them into a proper
  // rectangle.
  IRect Rect(int32_t half) {
    IPoint a{Coord(half), Coord(half)}, b{Coord(half), Coord(half)};
    IRect r;
    IRectFromPoints(&r, &a, &b);
    return r;
  }
  // n must be at least 1, because the range is 0 to n − 1.
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

 private:
  int32_t Coord(int32_t half) { return std::uniform_int_distribution<int32_t>(-half, half)(rng_); }

  std::mt19937 rng_;
  std::vector<IPoint> centres_;
};

bool SamePoints(const std::vector<IPoint>& a, const std::vector<IPoint>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto& p, auto& q) {
           return p.x == q.x && p.y == q.y;
         });
}

std::string PointsText(const std::vector<IPoint>& pts) {
  std::string out;
  for (const IPoint& p : pts) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

// Accepts every rectangle.
int NoFilter(void*, const IRect*) { return 1; }

TEST_F(MapIndexTest, TwentyThousandMixedObjectsReplacedAndDeletedStayReachable) {
  Create();
  MixedRun run(34);
  std::map<int32_t, Kept> live;
  MemHandle handle = nullptr;
  GeomObject* object = nullptr;
  ASSERT_TRUE(GeomObjectAlloc(&handle, &object, kGeomPoint, 0));
  const int32_t rows = 20000;
  for (int32_t row = 1; row <= rows; ++row) {
    Kept kept;
    run.Make(object, &kept);
    ASSERT_TRUE(MapIndexInsert(&cursor_, &map_, object, row, 0, MemWrite, &ids_))
        << row << " error " << ErrorLastCode();
    live[row] = kept;
  }
  for (int i = 0; i < 2000; ++i) {
    // A row may be replaced more than once; live keeps only its latest object.
    int32_t row = int32_t(1 + run.Pick(size_t(rows)));
    Kept kept;
    run.Make(object, &kept);
    ASSERT_TRUE(MapIndexReplace(&cursor_, &map_, object, row, 0, MemWrite, MemRead, &ids_))
        << row << " error " << ErrorLastCode();
    live[row] = kept;
  }
  std::vector<int32_t> deleted;
  while (deleted.size() < 1000) {
    int32_t row = int32_t(1 + run.Pick(size_t(rows)));
    // Skips rows already deleted, so exactly 1000 distinct rows are removed.
    if (!live.count(row)) continue;
    int found = 0;
    ErrorClear();
    ASSERT_TRUE(
        MapRecordRemoveByRow(&cursor_, &map_, row, MemRead, &ids_, &found, nullptr, nullptr))
        << row << " error " << ErrorLastCode();
    ASSERT_EQ(found, 1);
    ids_.rows[size_t(row)] = 0;  // as the store does
    live.erase(row);
    deleted.push_back(row);
  }
  // 20,000 mixed objects in 512-byte blocks force at least two levels of nodes above the leaves.
  EXPECT_GE(map_.indexDepth, 3);

  MapIndexCheckResult result;
  ASSERT_TRUE(Check(&result)) << result.message;
  EXPECT_EQ(result.live, uint32_t(live.size()));
  EXPECT_EQ(result.depth, map_.indexDepth);
  // The tree's shape is recorded in the test report.
  RecordProperty("depth", int(result.depth));
  RecordProperty("nodes", int(result.nodes));
  RecordProperty("leaves", int(result.leaves));

  // Every live row reads back equal; deleted rows are gone.
  for (const auto& [row, kept] : live) {
    int styleFailure = 0;
    ASSERT_TRUE(MapObjectReadByRow(&map_, cursor_.object, cursor_.coord, row, 1, MemRead, &ids_,
                                   NoFilter, nullptr, object, &styleFailure))
        << row;
    EXPECT_EQ(object->kind, kept.kind) << row;
    EXPECT_TRUE(Same(object->bounds, kept.bounds)) << row;
    EXPECT_TRUE(SamePoints(PointsOf(object), kept.points))
        << row << " kind " << kept.kind << " " << PointsText(PointsOf(object)) << " want "
        << PointsText(kept.points);
    // Points are not compared by pen; the style test below treats them as carrying none.
    if (kept.kind != kGeomPoint) {
      EXPECT_TRUE(PenEqual(&object->pen, &kept.pen)) << row;
    }
  }
  for (int32_t row : deleted) {
    int styleFailure = 0;
    EXPECT_FALSE(MapObjectReadByRow(&map_, cursor_.object, cursor_.coord, row, 1, MemRead, &ids_,
                                    NoFilter, nullptr, object, &styleFailure))
        << row;
  }

  // Rectangles answered by walking the tree equal a scan of every live row.
  for (int i = 0; i < 50; ++i) {
    // The first 25 queries are wide (±1,000,000) and the last 25 are narrow (±60,000).
    IRect rect = run.Rect(i < 25 ? 1000000 : 60000);
    std::set<int32_t> expect;
    for (const auto& [row, kept] : live) {
      if (IRectsOverlap(&kept.bounds, &rect)) expect.insert(row);
    }
    EXPECT_EQ(Search(rect), expect) << i;
  }
  GeomObjectDestroy(handle);
}

TEST_F(MapIndexTest, ThroughTheIdFileSplitsKeepStyleUsesAndTheCheckHolds) {
  Create();
  // Here the .ID entries go to a real file created on the map's table, through its own read and
  // write functions.
  IdFileAccess ids{};
  ASSERT_TRUE(IdFileCreate(&ids, table_));
  MixedRun run(7);
  std::map<int32_t, Kept> live;
  MemHandle handle = nullptr;
  GeomObject* object = nullptr;
  ASSERT_TRUE(GeomObjectAlloc(&handle, &object, kGeomPoint, 0));
  const int32_t rows = 3000;
  for (int32_t row = 1; row <= rows; ++row) {
    // live[row] is filled in place, and a replacement below simply overwrites it.
    run.Make(object, &live[row]);
    ASSERT_TRUE(MapIndexInsert(&cursor_, &map_, object, row, 0, ids.write, &ids)) << row;
  }
  for (int i = 0; i < 300; ++i) {
    int32_t row = int32_t(1 + run.Pick(size_t(rows)));
    run.Make(object, &live[row]);
    ASSERT_TRUE(MapIndexReplace(&cursor_, &map_, object, row, 0, ids.write, ids.read, &ids));
  }
  for (int i = 0; i < 200; ++i) {
    int32_t row = int32_t(1 + run.Pick(size_t(rows)));
    int found = 0;
    MapObjectCounts counts{};
    ASSERT_TRUE(
        MapRecordRemoveByRow(&cursor_, &map_, row, ids.read, &ids, &found, nullptr, &counts));
    // A row picked a second time has already been removed, so it is found only the first time.
    EXPECT_EQ(found, live.count(row) ? 1 : 0) << row;
    if (!found) continue;
    // Exactly one object, of whatever kind, was counted per removal.
    EXPECT_EQ(counts.points + counts.lines + counts.regions + counts.others, 1u);
    // A zero position clears the row, as MemWrite's caller does in the in-memory tests.
    ASSERT_TRUE(ids.write(row, 0, &ids));
    live.erase(row);
  }
  EXPECT_GE(map_.indexDepth, 2);
  MapIndexCheckResult result;
  ASSERT_TRUE(MapIndexCheck(&map_, ids.read, &ids, rows, &result)) << result.message;
  EXPECT_EQ(result.live, uint32_t(live.size()));

  // Records that moved in splits kept their styles' use counts: each pen is
  // used by exactly the live objects that carry it (points carry none).
  std::map<uint32_t, uint32_t> expect;
  for (const auto& [row, kept] : live) {
    if (kept.kind == kGeomPoint) continue;
    uint8_t index = 0;
    ASSERT_TRUE(MapPenIndex(&map_, &kept.pen, &index, 0));
    // Pen indexes start at 1, which is why the entry below is read at index − 1.
    ASSERT_GT(index, 0);
    ++expect[index];
  }
  // With some 2,900 live objects, every one of the three pens is still in use.
  ASSERT_EQ(expect.size(), 3u);
  for (const auto& [index, uses] : expect) {
    uint32_t count = 0;
    ASSERT_TRUE(MapStyleUseCount(&map_, map_.pens[index - 1].position, 0, &count));
    EXPECT_EQ(count, uses) << int(index);
  }
  GeomObjectDestroy(handle);
  // The flush is given the highest row written in the run.
  ids.lastRow = rows;
  EXPECT_TRUE(IdFileFlush(&ids));
}

}  // namespace

}  // namespace GSB_UNITY_ID
