#include "boundary/search/polysrch_internal.h"
#include "boundary/search/recordcopy_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/pagefile.h"
#include "base/qio.h"
#include "base/qtree.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "tests/boundary/gsbfile_reader.h"
#include "tests/boundary/search_fixture.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;
using searchtest::OpenFile;
using searchtest::Square;

GsbHeader Header(uint32_t maxRecord, uint32_t maxPoints, uint16_t flags, uint32_t regions,
                 uint32_t maxRings) {
  GsbHeader h;
  h.maxRecordLength = maxRecord;
  h.maxPoints = maxPoints;
  h.flags = flags;
  h.regionCount = regions;
  h.maxRings = maxRings;
  return h;
}

TEST(PolygonCacheTest, SizeByMode) {
  const uint32_t mib = 1048576;
  struct Case {
    const char* what;
    GsbHeader header;
    uint32_t mode;
    int32_t count;
  } cases[] = {
      {"mode 0", Header(1000, 100, 0, 5, 1), 0, 1},
      {"mode 4 is mode 0", Header(1000, 100, 0, 5, 1), 4, 1},
      {"largest object 6 MB", Header(6 * mib, 100, 0, 5, 1), 1, 2},
      {"raw 1000 bytes, 5 MiB", Header(1000, 100, 0, 5, 1), 1, 5242},
      {"packed, 20 MiB", Header(1000, 500, kGsbFlagPacked, 5, 1), 2, 20 * mib / 5000},
      {"packed with segments, 100 MiB", Header(1000, 500, kGsbFlagPacked | kGsbFlagSegments, 5, 1),
       3, 100 * mib / 19000},
      {"segments without packing count nothing", Header(1000, 500, kGsbFlagSegments, 5, 1), 3,
       100 * mib / 1000},
      {"mode 7 is mode 3", Header(1000, 100, 0, 5, 1), 7, 100 * mib / 1000},
      {"points only, mode 1", Header(40, 0, kGsbFlagPacked, 0, 0), 1, 2},
      {"points only, mode 3", Header(40, 0, kGsbFlagPacked, 0, 0), 3, 2},
      {"points only, mode 0", Header(40, 0, 0, 0, 0), 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PolygonSearch::CacheCount(c.header, c.mode), c.count) << c.what;
}

// The views that show the last kViewsShared of offsets, fetched again
// from the oldest.
size_t DistinctViews(PolygonSearch& search, const std::vector<uint64_t>& offsets) {
  std::set<PolygonObject*> views;
  for (size_t i = offsets.size() - PolygonSearch::kViewsShared; i < offsets.size(); ++i)
    views.insert(search.FetchObject(offsets[i]));
  return views.size();
}

class ReaderTest : public searchtest::FileTest {
 protected:
  std::unique_ptr<PolygonSearch> Open(const std::string& path, uint32_t mode) {
    return std::make_unique<PolygonSearch>(path.c_str(), mode, error_);
  }
  // The search's mapped view with none of its pages present (null when the
  // file is not mapped), so that what a walk maps of it shows.
  static const uint8_t* ViewReleased(PolygonSearch& search) {
    const uint8_t* view = search.File().View();
    if (view) platform::ReleaseViewPages(view, search.File().ViewSize());
    return view;
  }

  pipErrorRef error_ = std::make_shared<pipError>();
};

TEST_F(ReaderTest, PoolOfPointsKeepsTwoAndGivesWayLeastRecentlyUsed) {
  const std::string path = Build(
      {searchtest::Point("a", 1, 1), searchtest::Point("b", 2, 2), searchtest::Point("c", 3, 3)},
      PIP_IMPORT_PACKED);
  ASSERT_EQ(Open(path, 0)->CacheSize(), 1u);
  auto search = Open(path, 3);
  ASSERT_TRUE(search->IsOpen());
  ASSERT_EQ(search->CacheSize(), 2u);
  const auto records = gsbtest::File(path).Records();
  const uint64_t a = records[0].offset, b = records[1].offset, c = records[2].offset;
  PolygonObject* slotA = search->FetchObject(a);
  PolygonObject* slotB = search->FetchObject(b);
  ASSERT_TRUE(slotA && slotB && slotA != slotB);
  EXPECT_EQ(search->FetchObject(a), slotA) << "a hit";
  EXPECT_EQ(search->FetchObject(c), slotB) << "b was used least recently";
  EXPECT_STREQ(slotB->Name(), "c");
  EXPECT_EQ(search->FetchObject(b), slotA);
  EXPECT_EQ(search->FetchObject(c), slotB);
  EXPECT_EQ(search->FetchObject(b), slotA);
  EXPECT_STREQ(slotA->Name(), "b");
}

// Handles of one file in one mode share what they decode; another mode or
// another file (a copy) has its own, and what is shared goes with the last
// handle.
TEST_F(ReaderTest, HandlesOfOneFileShareWhatTheyDecode) {
  const std::string path =
      Build({searchtest::Point("a", 1, 1), searchtest::Point("b", 2, 2)}, PIP_IMPORT_PACKED);
  const std::string copy = temp_.File("copy.gsb");
  std::filesystem::copy_file(path, copy);
  const uint64_t a = gsbtest::File(path).Records()[0].offset;
  {
    auto one = Open(path, 1), two = Open(path, 1), other = Open(path, 2), copied = Open(copy, 1);
    ASSERT_TRUE(one->IsOpen() && two->IsOpen() && other->IsOpen() && copied->IsOpen());
    EXPECT_EQ(one->Shared(), two->Shared());
    EXPECT_NE(one->Shared(), other->Shared());
    EXPECT_NE(one->Shared(), copied->Shared());
    ASSERT_TRUE(one->FetchObject(a));
    // Shared once the check that ends each call of the interface passes.
    EXPECT_EQ(two->Shared()->objects.Count(), 0u) << "one's own until its check";
    ASSERT_TRUE(one->StillAsOpened());
    EXPECT_EQ(two->Shared()->objects.Count(), 1u) << "decoded by one, held for both";
  }
  auto again = Open(path, 1);
  ASSERT_TRUE(again->IsOpen());
  EXPECT_EQ(again->Shared()->objects.Count(), 0u) << "the last close let the decoded objects go";
}

// count round regions r0, r1, ... of points vertices and radius 30,000,
// centred 100,000 apart in rows of perRow; their centres into centres when
// given.
std::vector<Obj> RoundRegions(int count, int perRow, int points,
                              std::vector<RingPoint>* centres = nullptr) {
  std::vector<Obj> objects;
  for (int i = 0; i < count; ++i) {
    const int32_t cx = (i % perRow) * 100000, cy = (i / perRow) * 100000;
    searchtest::Ring ring;
    for (int k = 0; k < points; ++k) {
      const double a = 2 * 3.141592653589793 * k / points;
      ring.push_back({cx + int32_t(30000 * std::cos(a)), cy + int32_t(30000 * std::sin(a))});
    }
    objects.push_back(searchtest::Region("r" + std::to_string(i), {ring}));
    if (centres) centres->push_back({cx, cy});
  }
  return objects;
}

// A handle whose store turns over (objects of several times its budget,
// mode 1) asks the store for few of its fetches, and tests most objects it
// does not index where their records lie: every fetch still gives the
// object at its offset, with its rings and coordinates, on one thread and
// on several handles at once, as a handle whose store holds everything
// (mode 3) gives it. Regions of 80 points are large (indexed once met
// often); of 8, small (decoded only when the store takes them). Most of
// either are tested where they lie.
TEST_F(ReaderTest, AStoreInTurnoverGivesTheObjectsAskedFor) {
  struct Case {
    const char* what;
    int regions;
    int points;
  };
  for (const Case& c : {Case{"large regions", 3000, 1200}, Case{"small regions", 16000, 8}}) {
    SCOPED_TRACE(c.what);
    std::vector<RingPoint> centres;
    const std::string path = Build(RoundRegions(c.regions, 80, c.points, &centres));
    std::vector<uint64_t> offsets;
    for (const auto& r : gsbtest::File(path).Records()) offsets.push_back(r.offset);
    ASSERT_EQ(offsets.size(), size_t(c.regions));
    std::map<uint64_t, std::string> names;
    std::map<uint64_t, std::vector<int32_t>> coordinates;
    std::vector<int32_t> xy(2 * size_t(c.points));
    {
      auto whole = Open(path, 3);
      ASSERT_TRUE(whole->IsOpen());
      for (uint64_t offset : offsets) {
        PolygonObject* o = whole->FetchObject(offset);
        ASSERT_TRUE(o);
        names[offset] = o->Name();
        uint32_t parts = 0, count = 0;
        ASSERT_EQ(o->GetCoords(xy.data(), uint32_t(c.points), &count, 1, &parts), 1);
        coordinates[offset] = xy;
      }
      EXPECT_FALSE(whole->Shared()->objects.Turning());
      EXPECT_EQ(whole->CacheSize(), PolygonSearch::kViewsMax) << "a file of many objects";
    }
    // Each fetch is checked against its offset's name, its region's rings
    // and, one fetch in four, its coordinates.
    auto fetches = [&](PolygonSearch& search, uint64_t seed, int count, int* stored = nullptr) {
      std::mt19937_64 rng(seed);
      std::vector<int32_t> got(xy.size());
      int wrong = 0;
      for (int n = 0; n < count; ++n) {
        const uint64_t offset = offsets[rng() % offsets.size()];
        PolygonObject* o = search.FetchObject(offset);
        if (!o || names.at(offset) != o->Name()) {
          ++wrong;
          continue;
        }
        if (stored) *stored += !o->Object()->decoded;
        const RingPoint centre = centres[size_t(std::stoi(o->Name() + 1))];
        wrong +=
            !o->ContainsPoint(centre.x, centre.y) || o->ContainsPoint(centre.x + 50000, centre.y);
        if (n % 4 == 0) {
          uint32_t parts = 0, points = 0;
          wrong += o->GetCoords(got.data(), uint32_t(c.points), &points, 1, &parts) != 1 ||
                   got != coordinates.at(offset);
        }
      }
      return wrong;
    };
    auto one = Open(path, 1);
    ASSERT_TRUE(one->IsOpen());
    int tested = 0;
    EXPECT_EQ(fetches(*one, 1, 3 * c.regions, &tested), 0);
    EXPECT_TRUE(one->Shared()->objects.Turning());
    EXPECT_GT(tested, 3 * c.regions / 10) << "objects tested where they lie";
    constexpr int kThreads = 3;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        PolygonSearch own(path.c_str(), 1, std::make_shared<pipError>());
        wrong[size_t(t)] = own.IsOpen() ? fetches(own, 2 + uint64_t(t), 2 * c.regions) : -1;
      });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
    // Read in a copy of the handles' own.
    EXPECT_GT(one->Shared()->records.CopiedBytes(), 0u);
  }
}

// The pages of [start, start + length) of this process that are mapped
// now (/proc/self/pagemap: a word a page, bit 63 set when present).
size_t PresentPages(const uint8_t* start, size_t length) {
  constexpr size_t kPage = 4096;
  std::FILE* map = std::fopen("/proc/self/pagemap", "rb");
  if (!map) return SIZE_MAX;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) / kPage;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(start) + length - 1) / kPage;
  size_t present = 0;
  if (fseeko(map, off_t(first * 8), SEEK_SET) != 0) present = SIZE_MAX;
  for (uintptr_t page = first; page <= last && present != SIZE_MAX; ++page) {
    uint64_t word = 0;
    if (std::fread(&word, 8, 1, map) != 1) present = SIZE_MAX;
    present += (word >> 63) & 1;
  }
  std::fclose(map);
  return present;
}

// While a store takes every object it meets, each record is read once, by
// a call: no page of the records it keeps decoded is mapped (the system
// would map a read's neighbours with it), for small objects and for large
// ones it has room for. A store that turns over (mode 0) reads its misses
// from the view, and keeps those pages.
TEST_F(ReaderTest, AStoreThatHoldsTheFileMapsNoneOfItsRecords) {
  for (int points : {24, 100}) {
    SCOPED_TRACE(points);
    const std::string path = Build(RoundRegions(12000, 100, points));
    std::vector<uint64_t> offsets;
    for (const auto& r : gsbtest::File(path).Records()) offsets.push_back(r.offset);
    std::shuffle(offsets.begin(), offsets.end(), std::mt19937_64(3));
    const uint64_t records = gsbtest::File(path).Records().back().offset;
    for (uint32_t mode : {3u, 0u}) {
      SCOPED_TRACE(mode);
      auto search = Open(path, mode);
      ASSERT_TRUE(search->IsOpen());
      const uint8_t* view = ViewReleased(*search);
      ASSERT_NE(view, nullptr);
      for (uint64_t offset : offsets) ASSERT_TRUE(search->FetchObject(offset));
      const size_t present = PresentPages(view, size_t(records));
      if (mode == 3) {
        EXPECT_FALSE(search->Shared()->objects.Turning());
        EXPECT_EQ(present, 0u);
      } else {
        EXPECT_GT(present, records / 4096 / 2);
        EXPECT_NE(present, SIZE_MAX);
      }
    }
  }
}

// Records read by calls go to a room of the handle's: a handle that walks
// the whole file (ReadInRuns) keeps it from one record to the next, no
// longer than the longest record, and reads each record right into it; a
// handle that looks records up keeps no more than kScratchKept of it.
TEST_F(ReaderTest, TheRoomOfRecordsReadByCallsIsKeptOnlyForAWalk) {
  // Raw points of eight bytes: records of about 160 KB, and a small one.
  std::vector<Obj> objects = RoundRegions(3, 3, 20000);
  objects.push_back(searchtest::Region("small", {Square(0, 0, 100)}));
  const std::string path = Build(objects);
  const std::vector<gsbtest::Record> records = gsbtest::File(path).Records();
  ASSERT_EQ(records.size(), objects.size());
  uint32_t longest = 0;
  for (const auto& r : records) longest = std::max(longest, r.length);
  ASSERT_GT(longest, PolygonSearch::kScratchKept);
  for (bool walk : {true, false}) {
    SCOPED_TRACE(walk ? "a walk" : "lookups");
    auto search = Open(path, 3);
    ASSERT_TRUE(search->IsOpen());
    if (walk) {
      ASSERT_TRUE(search->ReadInRuns(uint64_t{32} << 20));
    }
    for (size_t i = 0; i < records.size(); ++i) {
      PolygonObject* o = search->FetchObject(records[i].offset);
      ASSERT_TRUE(o);
      EXPECT_EQ(std::string(o->Name()), objects[i].name);
      EXPECT_EQ(o->Object()->record.points, uint32_t(objects[i].parts[0].size()));
      if (walk) {
        EXPECT_GE(search->ScratchBytes(), longest) << "kept after " << objects[i].name;
        EXPECT_LE(search->ScratchBytes(), search->Header().maxRecordLength);
      } else {
        EXPECT_LE(search->ScratchBytes(), PolygonSearch::kScratchKept);
      }
    }
  }
}

// A walk by name reads each record's name and then fetches its object: the
// record is read whole once, by a call, into one room the handle keeps from
// the first record to the last (made once, not swapped for another nor
// made again for a longer record), a record longer than a lookup keeps
// (kNamedBytesKept) too.
TEST_F(ReaderTest, AWalkReadsEachRecordOnceIntoTheOneRoomItKeeps) {
  // Raw points of eight bytes: records of about 16 KB to 1.1 MB, growing.
  std::vector<Obj> objects;
  for (int points : {2000, 20000, 60000, 140000, 8000}) {
    std::vector<Obj> one = RoundRegions(1, 1, points);
    one[0].name = "r" + std::to_string(points);
    objects.push_back(one[0]);
  }
  const std::string path = Build(objects);
  const std::vector<gsbtest::Record> records = gsbtest::File(path).Records();
  ASSERT_EQ(records.size(), objects.size());
  ASSERT_GT(records[3].length, PolygonSearch::kNamedBytesKept);
  std::map<int64_t, std::vector<size_t>> reads;  // the sizes read at each offset
  struct CountingEnv : platform::EnvWrapper {
    std::map<int64_t, std::vector<size_t>>& reads;
    explicit CountingEnv(std::map<int64_t, std::vector<size_t>>& r)
        : EnvWrapper(platform::Env::Current()), reads(r) {}
    int64_t ReadAt(int fd, void* b, size_t n, int64_t o) override {
      reads[o].push_back(n);
      return EnvWrapper::ReadAt(fd, b, n, o);
    }
  } counting(reads);
  platform::ScopedEnv scope(counting);
  auto search = Open(path, 3);
  ASSERT_TRUE(search->IsOpen());
  ASSERT_TRUE(search->ReadInRuns(uint64_t{32} << 20));
  const uint8_t* room = nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(objects[i].name);
    search->ForgetNamed();
    std::string name;
    ASSERT_TRUE(search->NameAt(records[i].offset, &name));
    EXPECT_EQ(name, objects[i].name);
    if (i == 0) room = search->NamedRoom();
    EXPECT_EQ(search->NamedRoom(), room);
    PolygonObject* o = search->FetchObject(records[i].offset);
    ASSERT_TRUE(o);
    EXPECT_EQ(std::string(o->Name()), objects[i].name);
    EXPECT_EQ(o->Object()->record.points, records[i].points);
    const std::vector<size_t>& at = reads[int64_t(records[i].offset)];
    EXPECT_EQ(std::count(at.begin(), at.end(), size_t(records[i].length)), 1);
  }
}

// Small regions of several times the budget of mode 1, in two pieces of
// the copy at least, and their centres by name.
struct SmallRegions {
  std::vector<Obj> objects;
  std::vector<RingPoint> centres;
  SmallRegions() { objects = RoundRegions(16000, 80, 8, &centres); }
  RingPoint Centre(const std::string& name) const {
    return centres[size_t(std::stoi(name.substr(1)))];
  }
};

// A store that turns over (mode 1) copies the pieces of the file whose
// records it reads often into memory of its own, and reads them there: the
// view's pages of the records go and are not mapped again, every fetch
// gives the object at its offset, and a damaged record is refused from the
// copy as it is from the view (mode 0, which copies nothing).
TEST_F(ReaderTest, AStoreInTurnoverReadsItsRecordsInACopyOfItsOwn) {
  const SmallRegions regions;
  const std::string good = Build(regions.objects);
  const auto records = gsbtest::File(good).Records();
  ASSERT_GT(records.back().offset, RecordCopy::kPieceBytes);
  const size_t damaged = records.size() * 3 / 4;
  std::string bytes = testsupport::ReadAll(good);
  QStoreU32LE(
      reinterpret_cast<uint8_t*>(bytes.data()) + records[damaged].offset + kGsbRecordPointsAt,
      1000000);
  const std::string path = temp_.Write("damaged.gsb", bytes);
  const uint64_t from = (gsbtest::File(path).FirstRecord() + 4095) / 4096 * 4096;
  const uint64_t to = records.back().offset;
  for (uint32_t mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    auto search = Open(path, mode);
    ASSERT_TRUE(search->IsOpen());
    const uint8_t* view = ViewReleased(*search);
    ASSERT_NE(view, nullptr);
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t{0});
    int wrong = 0, refused = 0;
    for (uint64_t round = 0; round < 3; ++round) {
      std::shuffle(order.begin(), order.end(), std::mt19937_64(round));
      for (size_t i : order) {
        error_->Clear();
        PolygonObject* o = search->FetchObject(records[i].offset);
        if (i == damaged) {
          refused += !o && error_->Code() == Q_ERROR_CHECKSUM;
          continue;
        }
        const RingPoint c = regions.Centre(records[i].name);
        wrong += !o || o->Name() != records[i].name || !o->ContainsPoint(c.x, c.y) ||
                 o->ContainsPoint(c.x + 50000, c.y);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(refused, 3);
    RecordCopy& copy = search->Shared()->records;
    const size_t present = PresentPages(view + from, size_t(to - from));
    if (mode == 1) {
      EXPECT_NE(copy.Bytes(records[damaged].offset, 64, false), nullptr) << "its piece copied";
      EXPECT_NE(copy.Bytes(records[0].offset, 64, false), nullptr);
      EXPECT_EQ(present, 0u) << "the records read in the copy";
    } else {
      EXPECT_EQ(copy.CopiedBytes(), 0u);
      EXPECT_GT(present, (to - from) / 4096 / 2);
    }
  }
}

// A file changed in place under its handles is read as it is now, in its
// view: no more of it is copied, and a record the change damaged is
// refused, while the piece copied before keeps what it copied (as the
// store keeps the objects it decoded).
TEST_F(ReaderTest, AFileChangedUnderItsCopyIsReadInItsView) {
  const SmallRegions regions;
  const std::string path = Build(regions.objects);
  const auto records = gsbtest::File(path).Records();
  std::vector<size_t> first, second;  // records wholly in the first piece, and past it
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].offset + records[i].length <= RecordCopy::kPieceBytes) first.push_back(i);
    if (records[i].offset >= RecordCopy::kPieceBytes) second.push_back(i);
  }
  ASSERT_GT(second.size(), 1000u);
  // The first piece's records alone turn the store over, and are read
  // until their piece is copied.
  auto search = Open(path, 1);
  ASSERT_TRUE(search->IsOpen());
  RecordCopy& copy = search->Shared()->records;
  for (int round = 0; round < 10 && copy.CopiedBytes() == 0; ++round)
    for (size_t i : first) ASSERT_TRUE(search->FetchObject(records[i].offset));
  ASSERT_TRUE(search->Shared()->objects.Turning());
  ASSERT_EQ(copy.CopiedBytes(), RecordCopy::kPieceBytes);
  // A record of the second piece, never read, is damaged in place, and the
  // file grows by a byte.
  const size_t victim = second[second.size() / 2];
  {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t points[4];
    QStoreU32LE(points, 1000000);
    io.seekp(std::streamoff(records[victim].offset + kGsbRecordPointsAt));
    io.write(reinterpret_cast<const char*>(points), 4);
    io.seekp(0, std::ios::end);
    io.put('\0');
    ASSERT_TRUE(io.good());
  }
  int wrong = 0, refused = 0;
  for (int round = 0; round < 4; ++round) {
    for (size_t i : second) {
      error_->Clear();
      PolygonObject* o = search->FetchObject(records[i].offset);
      if (i == victim)
        refused += !o && error_->Code() == Q_ERROR_CHECKSUM;
      else
        wrong += !o || o->Name() != records[i].name;
    }
    for (size_t k = 0; k < first.size(); k += 7) {
      PolygonObject* o = search->FetchObject(records[first[k]].offset);
      const RingPoint c = regions.Centre(records[first[k]].name);
      wrong += !o || o->Name() != records[first[k]].name || !o->ContainsPoint(c.x, c.y);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(copy.CopiedBytes(), RecordCopy::kPieceBytes) << "nothing copied since the change";
}

// A file of few objects: a handle's pool holds kViewsShared views while its
// store holds everything (mode 3), and kViewsMax once its store turns over
// (objects of about three times the budget of mode 1), the views given up
// emptied; every fetch gives the object at its offset all along.
TEST_F(ReaderTest, APoolOfAFileOfFewObjectsHoldsMoreViewsUntilItsStoreTurnsOver) {
  constexpr int kRegions = int(PolygonSearch::kFewObjects);
  const std::string path = Build(RoundRegions(kRegions, 16, 4000));
  std::vector<uint64_t> offsets;
  std::vector<std::string> names;
  for (const auto& r : gsbtest::File(path).Records()) {
    offsets.push_back(r.offset);
    names.push_back(r.name);
  }
  ASSERT_EQ(offsets.size(), size_t(kRegions));
  // Each fetch a call of the interface, which checks the file at its end.
  auto fetchAll = [&](PolygonSearch& search) {
    int wrong = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      PolygonObject* o = search.FetchObject(offsets[i]);
      wrong += !o || o->Name() != names[i] || !search.StillAsOpened();
    }
    return wrong;
  };
  auto whole = Open(path, 3);
  ASSERT_TRUE(whole->IsOpen());
  EXPECT_EQ(fetchAll(*whole), 0);
  EXPECT_FALSE(whole->Shared()->objects.Turning());
  EXPECT_EQ(whole->CacheSize(), PolygonSearch::kViewsShared);
  EXPECT_EQ(DistinctViews(*whole, offsets), PolygonSearch::kViewsShared) << "all held";

  auto one = Open(path, 1);
  ASSERT_TRUE(one->IsOpen());
  EXPECT_EQ(one->CacheSize(), PolygonSearch::kViewsShared);
  EXPECT_EQ(fetchAll(*one), 0);
  EXPECT_EQ(fetchAll(*one), 0);
  EXPECT_TRUE(one->Shared()->objects.Turning());
  EXPECT_EQ(one->CacheSize(), PolygonSearch::kViewsMax);
  EXPECT_EQ(DistinctViews(*one, offsets), PolygonSearch::kViewsMax);
}

// A ring of count points about (cx, cy), its radius wavering about 30,000
// units, as a border wavers.
searchtest::Ring Wavy(int32_t cx, int32_t cy, int count) {
  searchtest::Ring ring;
  for (int k = 0; k < count; ++k) {
    const double a = 2 * 3.141592653589793 * k / count;
    const double r = 30000 * (0.8 + 0.1 * std::sin(7 * a) + 0.05 * std::sin(101 * a));
    ring.push_back({cx + int32_t(r * std::cos(a)), cy + int32_t(r * std::sin(a))});
  }
  return ring;
}

// The answer of the rings' plain walk.
bool Walked(const std::vector<searchtest::Ring>& rings, int32_t x, int32_t y) {
  int parity = 0;
  for (const auto& ring : rings) {
    const int c = RingCrossings(ring.data(), uint32_t(ring.size()), x, y);
    if (c < 0) return true;
    parity ^= c & 1;
  }
  return parity != 0;
}

// A store smaller than one object (mode 1, an object of about twice its
// budget with its index) never takes it: a view tests the object's rings
// where they are stored, with no index, and makes one for itself only once
// its tests there have walked the points kWalksBeforeIndex times; the
// answers are the plain walk's all along, on one handle and on several at
// once, and the store holds nothing beyond its budget.
TEST_F(ReaderTest, AStoreSmallerThanOneObjectLeavesItToItsViews) {
  const std::vector<searchtest::Ring> big = {Wavy(0, 0, 250000), Wavy(70000, 0, 2000),
                                             Wavy(0, 0, 500)};
  const std::string path =
      Build({searchtest::Region("big", big), searchtest::Region("small", {Wavy(200000, 0, 40)})});
  const auto records = gsbtest::File(path).Records();
  const uint64_t offset = records[0].offset;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int32_t> at(-40000, 110000);
  auto ask = [&](PolygonSearch& search, int count, int* wrong) {
    for (int q = 0; q < count; ++q) {
      const int32_t x = at(rng), y = at(rng) / 3;
      // Another object between, as a lookup meets others.
      ASSERT_TRUE(search.FetchObject(records[1].offset));
      PolygonObject* o = search.FetchObject(offset);
      ASSERT_TRUE(o);
      *wrong += o->ContainsPoint(x, y) != Walked(big, x, y);
    }
  };
  auto one = Open(path, 1);
  ASSERT_TRUE(one->IsOpen());
  const ObjectStore& store = one->Shared()->objects;
  int wrong = 0;
  ask(*one, 1, &wrong);
  const SharedObject* shown = one->FetchObject(offset)->Object();
  EXPECT_FALSE(shown->indexed) << "not met again yet";
  EXPECT_FALSE(shown->decoded) << "tested where it is stored";
  ask(*one, int(kWalksBeforeIndex), &wrong);
  shown = one->FetchObject(offset)->Object();
  EXPECT_TRUE(shown->indexed) << "met again often enough";
  EXPECT_FALSE(shown->stored);
  ask(*one, 200, &wrong);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(store.Turning());
  std::vector<int> wrongs(3, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      PolygonSearch own(path.c_str(), 1, std::make_shared<pipError>());
      std::mt19937_64 mine{uint64_t(t)};
      for (int q = 0; q < 100 && own.IsOpen(); ++q) {
        const int32_t x = at(mine), y = at(mine) / 3;
        PolygonObject* o = own.FetchObject(offset);
        wrongs[size_t(t)] += !o || o->ContainsPoint(x, y) != Walked(big, x, y);
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 3; ++t) EXPECT_EQ(wrongs[size_t(t)], 0) << "thread " << t;
  EXPECT_LE(store.Bytes(), store.Budget());
  EXPECT_EQ(store.Bytes(), store.HeldBytes());
}

// Objects far beyond the budget (mode 1), fetched at random by several
// handles at once, some with their segment records: the bytes the store
// counts are those its objects hold, their ring indexes and segment
// records included, and stay within its budget.
TEST_F(ReaderTest, TheStoreCountsWhatItHoldsAndKeepsItsBudget) {
  std::vector<Obj> objects;
  for (int i = 0; i < 200; ++i)
    objects.push_back(searchtest::Region("r" + std::to_string(i),
                                         {Wavy((i % 20) * 100000, (i / 20) * 100000, 3000)}));
  const std::string path = Build(objects, PIP_IMPORT_SEGMENTS);
  std::vector<uint64_t> offsets;
  for (const auto& r : gsbtest::File(path).Records()) offsets.push_back(r.offset);
  auto first = Open(path, 1);
  ASSERT_TRUE(first->IsOpen());
  const ObjectStore& store = first->Shared()->objects;
  std::vector<std::thread> threads;
  std::vector<int> failed(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      PolygonSearch own(path.c_str(), 1, std::make_shared<pipError>());
      std::mt19937_64 rng{uint64_t(t)};
      for (int q = 0; q < 3000 && own.IsOpen(); ++q) {
        const size_t i = rng() % offsets.size();
        PolygonObject* o = own.FetchObject(offsets[i], q % 5 == 0);
        const int32_t cx = int32_t(i % 20) * 100000, cy = int32_t(i / 20) * 100000;
        failed[size_t(t)] += !o || !o->ContainsPoint(cx, cy) || o->ContainsPoint(cx + 40000, cy);
        if (o && q % 7 == 0) failed[size_t(t)] += o->SegmentDistance(cx + 40000, cy) <= 0;
        // The check that ends each call of the interface.
        failed[size_t(t)] += !own.StillAsOpened();
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failed[size_t(t)], 0) << "thread " << t;
  EXPECT_TRUE(store.Turning());
  EXPECT_GT(store.Count(), 5u);
  EXPECT_LE(store.Bytes(), store.Budget());
  EXPECT_EQ(store.Bytes(), store.HeldBytes());
  // Each object's index is counted: more than its points and segment
  // records alone.
  EXPECT_GT(store.HeldBytes(), store.Count() * 3000 * sizeof(RingPoint) * 3 / 2);
}

// A containment lookup decodes the rings alone; the segment records come
// with a radius search, or at the first query that needs them.
TEST_F(ReaderTest, SegmentRecordsAreDecodedOnlyWhenNeeded) {
  const std::string path = Build({searchtest::Region("r", {Square(0, 0, 1000)}),
                                  searchtest::Region("s", {Square(5000, 0, 1000)})},
                                 PIP_IMPORT_PACKED | PIP_IMPORT_SEGMENTS);
  auto search = Open(path, 1);
  ASSERT_TRUE(search->IsOpen());
  const auto records = gsbtest::File(path).Records();
  auto decoded = [&](uint64_t offset) {
    SharedObject* o = search->Shared()->objects.Find(offset);
    const bool held = o && o->segments.load() != nullptr;
    if (o) o->Unref();
    return held;
  };
  // Each step a call of the interface, which checks the file at its end
  // and then shares what it decoded.
  PolygonObject* r = search->FetchObject(records[0].offset);
  ASSERT_TRUE(r && r->SegmentCount() > 0);
  EXPECT_TRUE(r->ContainsPoint(500, 500));
  ASSERT_TRUE(search->StillAsOpened());
  EXPECT_FALSE(decoded(records[0].offset));
  EXPECT_GE(r->SegmentDistance(3000, 500), 0);
  ASSERT_TRUE(search->StillAsOpened());
  EXPECT_TRUE(decoded(records[0].offset));
  ASSERT_TRUE(search->FetchObject(records[1].offset, true));
  ASSERT_TRUE(search->StillAsOpened());
  EXPECT_TRUE(decoded(records[1].offset));
}

// The side index over the pool behaves as a map through every mix of
// inserts and erases, with offsets crowding a few home slots.
TEST(PolygonCacheIndexTest, AgreesWithAMap) {
  PolygonCacheIndex index;
  index.Reserve(4);
  std::map<uint64_t, PolygonObject*> model;
  std::mt19937_64 rng(3);
  std::vector<PolygonObject*> objects(64);
  for (size_t i = 0; i < objects.size(); ++i)
    objects[i] = reinterpret_cast<PolygonObject*>(uintptr_t(0x1000 + 16 * i));
  for (int step = 0; step < 200000; ++step) {
    const uint64_t offset = 860 + 4 * (rng() % 150);
    if (rng() % 2 && model.size() < 90) {
      PolygonObject* o = objects[rng() % objects.size()];
      index.Reserve(model.size() + 1);
      index.Insert(offset, o);
      model[offset] = o;
    } else {
      index.Erase(offset);
      model.erase(offset);
    }
    const uint64_t probe = 860 + 4 * (rng() % 150);
    auto it = model.find(probe);
    ASSERT_EQ(index.Find(probe), it == model.end() ? nullptr : it->second) << step;
  }
}

TEST_F(ReaderTest, TheEmptyNameWalksEveryObjectInKeyOrder) {
  std::vector<Obj> objects;
  for (const char* name : {"Wake", "alamance", "Buncombe", "wakefield", "Ashe", "", "Zeta", "ashe"})
    objects.push_back(searchtest::Point(name, 1, 1));
  const std::string path = Build(objects, 0);
  auto search = Open(path, 1);
  ASSERT_TRUE(search->IsOpen());
  std::vector<uint64_t> walked;
  uint64_t offset = 0;
  for (PolygonObject* o = search->NextByName("", &offset); o;
       o = search->NextByName(nullptr, &offset))
    walked.push_back(offset);
  std::vector<uint64_t> expected;
  for (const auto& [key, at] : gsbtest::File(path).NameEntries()) expected.push_back(at);
  EXPECT_EQ(walked, expected);
  ASSERT_EQ(walked.size(), objects.size());
  // A key finds the first name beginning with it, ignoring case.
  PolygonObject* o = search->NextByName("WAKE", &offset);
  ASSERT_TRUE(o);
  EXPECT_STREQ(o->Name(), "Wake");
}

TEST_F(ReaderTest, SearchDistanceIsHeldInItsRange) {
  const std::string path = Build({searchtest::Point("a", 1, 1)}, 0);
  auto search = Open(path, 0);
  EXPECT_EQ(search->GetSearchDistance(), 366000);
  struct Case {
    uint32_t set;
    int32_t result;
    int32_t stored;
  } cases[] = {{1000, -1, 2738},        {2737, -1, 2738},         {2738, 1, 2738},
               {36521358, 1, 36521358}, {36521359, -1, 36521358}, {0xFFFFFFFF, -1, 36521358},
               {500000, 1, 500000}};
  for (const Case& c : cases) {
    EXPECT_EQ(search->SetSearchDistance(c.set), c.result) << c.set;
    EXPECT_EQ(search->GetSearchDistance(), c.stored) << c.set;
  }
}

TEST_F(ReaderTest, CoordinatesFitExactlyOrFailWithTheirTexts) {
  const std::string path =
      Build({searchtest::Region("two rings", {Square(0, 0, 100), Square(200, 0, 50)})},
            PIP_IMPORT_PACKED);
  Context c;
  OpenFile f(c, path);
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "two rings", nullptr, 0), 1);
  uint32_t points = 0, parts = 0;
  ASSERT_EQ(pipObjectGetNumCoords(f.handle(), &points, &parts), 1);
  EXPECT_EQ(points, 8u);
  EXPECT_EQ(parts, 2u);
  int32_t xy[16];
  uint32_t counts[2];
  uint32_t got = 0;
  ASSERT_EQ(pipObjectGetCoords(f.handle(), xy, 8, counts, 2, &got), 1);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(counts[0] + counts[1], 8u);
  EXPECT_EQ(pipObjectGetCoords(f.handle(), xy, 8, counts, 1, &got), -1);
  EXPECT_EQ(c.Code(), Q_ERROR_TABLE_OVERFLOW);
  EXPECT_EQ(c.Detail(), "Object to large for input size (too many polygons).");
  EXPECT_EQ(pipObjectGetCoords(f.handle(), xy, 7, counts, 2, &got), -1);
  EXPECT_EQ(c.Detail(), "Object to large for input size (too many points).");
}

// An old file (magic 0x7755CDC9): records of the old layout with their
// bounds as grid numbers, the name index and the grid point index at the
// header's 32-bit offsets. A square region 5000 by 5000 millionths at
// (-80, 35) degrees and a point beside it.
std::string OldFile(const std::string& path) {
  QError error;
  QioFile out(path.c_str(), error);
  EXPECT_GE(out.Descriptor(), 0);
  out.Reserve(kGsbHeaderSize);
  // Region: old fixed part of 64 bytes, names, ring counts, raw points.
  GsbObjectRecord r;
  r.kind = kGsbRegion;
  r.rings = 1;
  r.points = 4;
  const size_t names = GsbNamesBlockLength(6, 0);
  r.ringOffset = uint32_t(kGsbOldRegionFixedSize + names);
  r.coordinateOffset = r.ringOffset + 4;
  r.length = r.coordinateOffset + 32;
  r.gridWest = 10000;   // x -80,000,000
  r.gridEast = 9997;    // x -79,994,000
  r.gridSouth = 17500;  // y 35,000,000
  r.gridNorth = 17503;  // y 35,006,000
  r.recordNumber = 1;
  std::vector<uint8_t> region(r.length);
  uint8_t fixed[kGsbLineFixedSize];
  EncodeGsbLineFixed(r, fixed);
  std::memcpy(region.data(), fixed, kGsbOldRegionFixedSize);
  EncodeGsbNamesBlock("square", "", region.data() + kGsbOldRegionFixedSize);
  QStoreU32LE(region.data() + r.ringOffset, 4);
  const int32_t xy[8] = {-80000000, 35000000, -79994000, 35000000,
                         -79994000, 35006000, -80000000, 35006000};
  for (int i = 0; i < 8; ++i)
    QStoreU32LE(region.data() + r.coordinateOffset + 4 * i, uint32_t(xy[i]));
  const int64_t regionAt = out.Reserve(r.length);
  out.WriteAt(regionAt, r.length, region.data());
  GsbObjectRecord p;
  p.kind = kGsbPoint;
  p.x = -79990000;
  p.y = 35003000;
  p.recordNumber = 2;
  p.length = uint32_t(kGsbPointFixedSize + GsbNamesBlockLength(5, 0));
  std::vector<uint8_t> point(p.length);
  EncodeGsbPointFixed(p, point.data());
  EncodeGsbNamesBlock("point", "", point.data() + kGsbPointFixedSize);
  const int64_t pointAt = out.Reserve(p.length);
  out.WriteAt(pointAt, p.length, point.data());

  QTreeBuild tree(error, std::string(platform::DirectoryOf(path)));
  uint8_t key[8] = {}, data[8];
  std::memcpy(key, "point", 5);
  QStoreU64LE(data, uint64_t(pointAt));
  tree.Add(key, data);
  std::memset(key, 0, 8);
  std::memcpy(key, "square", 6);
  QStoreU64LE(data, uint64_t(regionAt));
  tree.Add(key, data);
  const int64_t treeAt = tree.Write(out);
  EXPECT_GT(treeAt, 0);

  // Grid index: one page of two entries (cells x = (-x - 60,000,000) / 2000,
  // y = y / 2000), 4-byte record offsets.
  uint8_t index[16 + 64] = {};
  QStoreU16LE(index, 1);
  QStoreU16LE(index + 2, 64);
  QStoreU32LE(index + 4, 4);
  uint8_t* page = index + 16;
  QStoreU16LE(page, 2);
  const uint16_t pageRect[4] = {9995, 17500, 10000, 17503};
  const uint16_t regionRect[4] = {9997, 17500, 10000, 17503},
                 pointRect[4] = {9995, 17501, 9995, 17501};
  for (int i = 0; i < 4; ++i) {
    QStoreU16LE(page + 4 + 2 * i, pageRect[i]);
    QStoreU16LE(page + 12 + 2 * i, regionRect[i]);
    QStoreU16LE(page + 24 + 2 * i, pointRect[i]);
  }
  QStoreU32LE(page + 20, uint32_t(regionAt));
  QStoreU32LE(page + 32, uint32_t(pointAt));
  const int64_t indexAt = out.Reserve(sizeof index);
  out.WriteAt(indexAt, sizeof index, index);

  GsbHeader h;
  h.magic = kGsbMagicOld;
  h.flags = 0;
  h.coordinateKind = 1;
  h.nameIndexOffset32 = uint32_t(treeAt);
  h.spatialIndexOffset32 = uint32_t(indexAt);
  h.maxRecordLength = r.length;
  h.maxPoints = 4;
  h.maxRings = 1;
  h.regionCount = 1;
  h.pointCount = 1;
  h.gridWest = 10000;
  h.gridEast = 9995;
  h.gridSouth = 17500;
  h.gridNorth = 17503;
  uint8_t header[kGsbHeaderSize];
  EncodeGsbHeader(h, header);
  out.WriteAt(0, kGsbHeaderSize, header);
  out.Close();
  return path;
}

TEST_F(ReaderTest, OldFilesAreReadThroughTheirGridIndex) {
  const std::string path = OldFile(temp_.File("old.gsb"));
  OpenFile f(c_, path);
  ASSERT_TRUE(f.ok()) << c_.Detail();
  EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), -79997000, 35003000, 0, name_, 128), 1);
  EXPECT_STREQ(name_, "square");
  pipObjectInfoStruct info;
  ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1);
  const int32_t grid[4] = {-80000000, 35000000, -79994000, 35006000};
  EXPECT_TRUE(std::equal(grid, grid + 4, info.bounds));
  EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), -79990000, 35003000, 0, name_, 128), 0);
  EXPECT_EQ(searchtest::Names(f.handle(),
                              pipObjectFindFirstRect(f.handle(), -80000000, 35000000, -79980000,
                                                     35010000, name_, 128),
                              name_),
            (std::vector<std::string>{"square", "point"}));
  EXPECT_EQ(
      searchtest::Names(f.handle(), pipObjectFindFirstName(f.handle(), "*", name_, 128), name_),
      (std::vector<std::string>{"point", "square"}));
  pipObjectFileInfoStruct header;
  ASSERT_EQ(pipObjectHandleFileQuery(f.handle(), &header), 1);
  EXPECT_EQ(header.bounds[0], -80002000) << "the header's grid numbers widened by one cell";
  EXPECT_EQ(header.bounds[3], 35008000);
}

// ---- damaged files ----------------------------------------------------------------

std::vector<Obj> MixedObjects() {
  std::vector<Obj> objects;
  for (int i = 0; i < 12; ++i) {
    const int32_t x = -80000000 + i * 300000;
    objects.push_back(
        searchtest::Region("region " + std::to_string(i),
                           {Square(x, 35000000, 250000), Square(x + 50000, 35050000, 100000)},
                           "second " + std::to_string(i)));
    objects.push_back(
        searchtest::Line("line " + std::to_string(i),
                         {{{x, 34000000}, {x + 100000, 34100000}, {x + 200000, 34000000}}}));
    objects.push_back(searchtest::Point("point " + std::to_string(i), x, 36000000));
  }
  return objects;
}

struct RecordPatch {
  const char* what;
  void (*patch)(uint8_t* record);
};

// A record whose counts or offsets do not fit fails to load: the search
// returns -1 with code 111 and the record's offset in the text.
TEST_F(ReaderTest, RecordsThatDoNotFitFailToLoad) {
  const RecordPatch cases[] = {
      {"more points than the largest object", [](uint8_t* r) { QStoreU32LE(r + 12, 1000000); }},
      {"more rings than the largest object", [](uint8_t* r) { QStoreU32LE(r + 8, 5000); }},
      {"ring counts not adding up",
       [](uint8_t* r) {
         QStoreU32LE(r + QLoadU32LE(r + 20), QLoadU32LE(r + QLoadU32LE(r + 20)) + 1);
       }},
      {"ring table past the coordinates", [](uint8_t* r) { QStoreU32LE(r + 20, 1u << 30); }},
      {"stream past the record", [](uint8_t* r) { QStoreU32LE(r + QLoadU32LE(r + 24), 60000); }},
      {"longer than the largest record", [](uint8_t* r) { QStoreU32LE(r + 4, 1u << 31); }},
      {"names without their NULs",
       [](uint8_t* r) { std::memset(r + 80, 'x', QLoadU32LE(r + 20) - 80); }},
      {"more segments than points", [](uint8_t* r) { QStoreU32LE(r + 16, 100000); }},
  };
  const std::string good = Build(MixedObjects(), PIP_IMPORT_PACKED | PIP_IMPORT_SEGMENTS);
  const uint64_t first = gsbtest::File(good).FirstRecord();
  for (const RecordPatch& p : cases) {
    std::string bytes = testsupport::ReadAll(good);
    p.patch(reinterpret_cast<uint8_t*>(bytes.data()) + first);
    const std::string path = temp_.Write("damaged.gsb", bytes);
    Context c;
    OpenFile f(c, path, 0);
    ASSERT_TRUE(f.ok()) << p.what;
    EXPECT_EQ(pipObjectFindFirstName(f.handle(), "region 0", nullptr, 0), -1) << p.what;
    EXPECT_EQ(c.Code(), Q_ERROR_CHECKSUM) << p.what;
    EXPECT_EQ(c.Detail().rfind("Object record at " + std::to_string(first), 0), 0u)
        << p.what << ": " << c.Detail();
    // The other objects are still there.
    EXPECT_EQ(pipObjectFindFirstName(f.handle(), "region 1", nullptr, 0), 1) << p.what;
  }
}

TEST_F(ReaderTest, TextsAreCopiedNoFurtherThanTheirFields) {
  const std::string good = Build({searchtest::Point("a", 1, 1)}, 0, true);
  std::string bytes = testsupport::ReadAll(good);
  std::memset(bytes.data(), 'H', 256);
  std::memset(bytes.data() + 536, 'N', 256 + 32 + 32);
  const std::string path = temp_.Write("texts.gsb", bytes);
  Context c;
  pipObjectFileInfoStruct info;
  ASSERT_EQ(pipObjectFileQuery(c.handle(), path.c_str(), &info), 1);
  EXPECT_EQ(std::string(info.headerText), std::string(255, 'H'));
  OpenFile f(c, path);
  ASSERT_TRUE(f.ok());
  pipObjectFileExtraInfoStruct extra;
  ASSERT_EQ(pipObjectHandleFileQueryEx(f.handle(), &extra), 1);
  EXPECT_EQ(std::string(extra.name), std::string(255, 'N'));
  EXPECT_EQ(std::string(extra.text), std::string(31, 'N'));
  EXPECT_EQ(std::string(extra.created), std::string(31, 'N'));
  EXPECT_EQ(extra.tag, 12u);
  EXPECT_EQ(extra.kind, 7u);
}

TEST_F(ReaderTest, HeaderQueries) {
  Context c;
  pipObjectFileInfoStruct info;
  const std::string other = temp_.Write("other.gsb", std::string(600, 'x'));
  EXPECT_EQ(pipObjectFileQuery(c.handle(), other.c_str(), &info), -1);
  EXPECT_EQ(c.Code(), Q_ERROR_SIGNATURE);
  EXPECT_EQ(c.Detail(), other);
  // A file that ends within the header keeps the short read's code, and its
  // message says what the file is not, whatever errno was left at.
  for (const std::string& cut :
       {temp_.Write("empty.gsb", ""), temp_.Write("short.gsb", std::string(100, '\0'))}) {
    SCOPED_TRACE(cut);
    errno = ENOENT;
    EXPECT_EQ(pipObjectFileQuery(c.handle(), cut.c_str(), &info), -1);
    EXPECT_EQ(c.Code(), 28);
    EXPECT_EQ(c.Message(),
              "Not a boundary file: the file ends before a boundary file's header does.");
    EXPECT_EQ(c.Detail(), cut);
    uint32_t h = 0;
    errno = ENOENT;
    EXPECT_EQ(pipObjectFileOpen(c.handle(), cut.c_str(), 3, &h), -1);
    EXPECT_EQ(c.Code(), 28);
    EXPECT_EQ(c.Message(),
              "Not a boundary file: the file ends before a boundary file's header does.");
  }

  const std::string plain = Build({searchtest::Region("r", {Square(10, 20, 30)})},
                                  PIP_IMPORT_PACKED | PIP_IMPORT_SEGMENTS);
  ASSERT_EQ(pipObjectFileQuery(c.handle(), plain.c_str(), &info), 1);
  EXPECT_EQ(info.flags, PIP_IMPORT_PACKED | PIP_IMPORT_SEGMENTS) << "0x08 reads 0";
  EXPECT_EQ(info.regionCount, 1u);
  EXPECT_EQ(info.maxPoints, 4u);
  EXPECT_EQ(info.maxParts, 1u);
  EXPECT_EQ(info.coordinateKind, 1u);
  const int32_t bounds[4] = {9, 19, 41, 51};
  EXPECT_TRUE(std::equal(bounds, bounds + 4, info.bounds));

  const std::string tax = temp_.File("tax.gsb");
  pipImportParamStruct params = testsupport::ImportParams();
  uint32_t import = 0;
  ASSERT_EQ(pipImportTXBInit(c.handle(), tax.c_str(), &params, &import), 1);
  ASSERT_EQ(pipImportTerm(import, 1), 1);
  ASSERT_EQ(pipObjectFileQuery(c.handle(), tax.c_str(), &info), 1);
  EXPECT_EQ(info.flags & PIP_IMPORT_TAX, PIP_IMPORT_TAX);
  OpenFile f(c, tax);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(pipObjectIsTaxFile(f.handle()), 1);
  OpenFile g(c, plain);
  EXPECT_EQ(pipObjectIsTaxFile(g.handle()), -1);
}

// A boundary file another program is replacing is there, and busy: the open
// and the query wait their bounded time (here a clock that runs fast), then
// fail with EBUSY and its text, naming the journal the other one holds.
TEST_F(ReaderTest, AFileBeingReplacedIsBusyNotMissing) {
  const std::string path = Build({searchtest::Region("r", {Square(10, 20, 30)})}, 0);
  platform::Env& env = platform::Env::Current();
  const std::string marker = outputs::ReplaceMarkerOf(outputs::BoundaryPairSet(path));
  const int fd = env.Open(marker, platform::kReadWrite | platform::kCreate);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(env.LockExclusive(fd), 0);
  struct FastClock : platform::EnvWrapper {
    int64_t now;
    FastClock() : EnvWrapper(platform::Env::Current()), now(EnvWrapper::NowMicros()) {}
    int64_t NowMicros() override { return now += 20 * 1000 * 1000; }
  } clock;
  platform::ScopedEnv scope(clock);
  Context c;
  pipObjectFileInfoStruct info;
  uint32_t h = 0;
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "query");
    EXPECT_EQ(open ? pipObjectFileOpen(c.handle(), path.c_str(), 3, &h)
                   : pipObjectFileQuery(c.handle(), path.c_str(), &info),
              -1);
    EXPECT_EQ(c.Code(), EBUSY);
    EXPECT_EQ(c.Message(), platform::ErrnoText(EBUSY));
    EXPECT_EQ(c.Detail(), path +
                              ": another program is replacing it and its attribute file (it "
                              "holds " +
                              marker + ").");
  }
  env.Close(fd);
  env.Remove(marker);
}

TEST_F(ReaderTest, HeaderMaximaBeyondTheFileAreRefused) {
  const std::string good =
      Build({searchtest::Region("r", {Square(10, 20, 30)})}, PIP_IMPORT_PACKED);
  struct Case {
    size_t at;
    uint32_t value;
  } cases[] = {{268, 0x7FFFFFFF}, {272, 0x40000000}, {288, 0x10000000}};
  for (const Case& k : cases) {
    std::string bytes = testsupport::ReadAll(good);
    QStoreU32LE(reinterpret_cast<uint8_t*>(bytes.data()) + k.at, k.value);
    const std::string path = temp_.Write("maxima.gsb", bytes);
    Context c;
    OpenFile f(c, path, 3);
    EXPECT_FALSE(f.ok()) << k.at;
    EXPECT_EQ(c.Code(), Q_ERROR_CHECKSUM) << k.at;
  }
}

// Files truncated anywhere and bytes flipped in every part, opened and
// searched in every way: each call gives a result or an error recorded,
// never a crash (the sanitizer run checks the reads).
// A name index whose leaves say they hold more than a record offset would
// have a name search copy past the room for one.
TEST_F(ReaderTest, NameIndexLeavesOfAnotherDataLengthAreRefused) {
  const std::string good = Build({searchtest::Point("a", 1, 1), searchtest::Point("b", 2, 2)}, 0);
  std::string bytes = testsupport::ReadAll(good);
  const uint64_t root = gsbtest::File(good).NameIndex();
  ASSERT_LT(root + 9, bytes.size());
  bytes[root + 9] = char(200);  // the root is the only leaf
  const std::string path = temp_.Write("names.gsb", bytes);
  Context c;
  OpenFile f(c, path, 3);
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(c.Code(), Q_ERROR_CHECKSUM);
}

TEST_F(ReaderTest, DamagedFilesGiveErrorsAndNeverCrash) {
  const std::string good = Build(MixedObjects(), PIP_IMPORT_PACKED | PIP_IMPORT_SEGMENTS, true);
  const std::string base = testsupport::ReadAll(good);
  gsbtest::File layout(good);
  const uint64_t records = layout.FirstRecord(), names = layout.NameIndex();
  const uint64_t pages = layout.SpatialRoot();
  const std::string path = temp_.File("fuzz.gsb");
  std::mt19937_64 rng(99);
  // The file is changed in place and put back after each run: a few bytes
  // written, or a cut, instead of a new file each time.
  std::ofstream(path, std::ios::binary).write(base.data(), std::streamsize(base.size()));
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  auto put = [&io](uint64_t at, const char* bytes, size_t n) {
    io.seekp(std::streamoff(at));
    io.write(bytes, std::streamsize(n));
    io.flush();
  };
  const int kRuns = 10000;
  int opened = 0, failures = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::string bytes = base;
    std::vector<uint64_t> changed;
    const int kind = run % 5;
    if (kind == 0) {
      std::filesystem::resize_file(path, rng() % base.size());
    } else {
      // Where to flip: header and extension, records, name index, pages.
      const uint64_t from[] = {0, records, names, pages};
      const uint64_t to[] = {records, names, pages, base.size()};
      const int part = kind - 1;
      for (int n = 1 + int(rng() % 3); n > 0; --n) {
        const uint64_t at = from[part] + rng() % (to[part] - from[part]);
        bytes[at] = char(uint8_t(bytes[at]) ^ uint8_t(1u << (rng() % 8)));
        changed.push_back(at);
        if (part == 3 && rng() % 2) {
          // Often with a sound check value, so that the walk reaches the damage.
          const uint64_t page = at / 32768 * 32768;
          if (page + 32768 <= bytes.size()) {
            QPageSetCheckValue(reinterpret_cast<uint8_t*>(bytes.data()) + page, 32768);
            changed.push_back(page + 32766);
            changed.push_back(page + 32767);
          }
        }
      }
      for (uint64_t at : changed) put(at, bytes.data() + at, 1);
    }
    struct Restore {
      std::function<void()> undo;
      ~Restore() { undo(); }
    } restore{[&] {
      if (kind == 0) {
        std::filesystem::resize_file(path, base.size());
        put(0, base.data(), base.size());
      } else {
        for (uint64_t at : changed) put(at, base.data() + at, 1);
      }
    }};
    Context c;
    uint32_t h = 0;
    const int32_t open = pipObjectFileOpen(c.handle(), path.c_str(), uint32_t(run % 4), &h);
    if (open != 1) {
      ASSERT_EQ(open, -1);
      ASSERT_NE(c.Code(), -1) << "a failed open records why (run " << run << ")";
      ++failures;
      continue;
    }
    ++opened;
    char name[128];
    int32_t xy[2 * 64];
    uint32_t counts[8], parts = 0;
    pipObjectInfoStruct info;
    auto check = [&](int32_t r, const char* what) {
      if (r < -1) ADD_FAILURE() << what << " gave " << r;
      if (r == -1 && c.Code() == -1) ADD_FAILURE() << what << " failed without an error";
    };
    const int32_t x = -80000000 + int32_t(rng() % 4000000), y = 34000000 + int32_t(rng() % 2500000);
    for (int32_t r = pipObjectFindFirstContaining(h, x, y, uint32_t(rng() % 3) * 5000, name, 128);
         r > 0; r = pipObjectFindNext(h, name, 128)) {
      pipObjectGetInfo(h, &info);
      pipObjectGetCoords(h, xy, 64, counts, 8, &parts);
      pipObjectDistanceToBorder(h, x, y);
    }
    check(pipObjectFindFirstContainingEx(h, x, y, 20000, name, 128), "buffered search");
    int32_t r = pipObjectFindFirstRect(h, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, name, 128);
    for (int n = 0; r > 0 && n < 100; ++n) r = pipObjectFindNext(h, name, 128);
    check(r, "rectangle search");
    r = pipObjectFindFirstName(h, "*", name, 128);
    for (int n = 0; r > 0 && n < 100; ++n) r = pipObjectFindNext(h, name, 128);
    check(r, "name search");
    check(pipObjectFindFirstNearest(h, x, y, 5, name, 128), "nearest search");
    pipObjectFileClose(h);
  }
  EXPECT_GT(opened, 0);
  EXPECT_GT(failures, 0);
}

}  // namespace

}  // namespace GSB_UNITY_ID
