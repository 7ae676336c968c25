#include "boundary/search/dispatch_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "boundary/search/search.h"
#include "platform/env.h"
#include "tests/boundary/gsbfile_reader.h"
#include "tests/boundary/search_fixture.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;
using searchtest::OpenFile;
using searchtest::Square;

constexpr int32_t kX = -80000000;
constexpr int32_t kY = 35000000;
constexpr int32_t kSide = 100000;  // about 36,000 feet north to south

class SearchTest : public searchtest::FileTest {
 protected:
  // Where the named object's record starts in the file at path.
  uint64_t RecordOffsetOf(const std::string& path, const char* name) {
    OpenFile f(c_, path);
    EXPECT_EQ(pipObjectFindFirstName(f.handle(), name, name_, 128), 1);
    uint32_t low = 0, high = 0;
    EXPECT_EQ(pipObjectGetHandle64(f.handle(), &low, &high), 1);
    return uint64_t(high) << 32 | low;
  }
};

TEST_F(SearchTest, TheBorderCountsAsInside) {
  const std::string segments =
      Build({searchtest::Region("square", {Square(kX, kY, kSide)})}, PIP_IMPORT_SEGMENTS);
  OpenFile f(c_, segments);
  ASSERT_TRUE(f.ok());
  struct Case {
    int32_t x, y;
    uint32_t radius;
    int32_t result;
  } cases[] = {
      {kX + kSide / 2, kY, 0, 1},  // on an edge
      {kX, kY, 0, 1},              // on a corner
      {kX + kSide / 2, kY + kSide / 2, 0, 1},
      {kX - 1, kY, 0, 0},
      {kX + kSide / 2, kY, 100, 3},  // inside and within reach of the border
      {kX + kSide / 2, kY + kSide / 2, 100, 1},
      {kX + kSide / 2, kY - 200, 100, 2},  // 73 feet south of it
      {kX + kSide / 2, kY - 400, 100, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), k.x, k.y, k.radius, name_, 128), k.result)
        << k.x << " " << k.y << " " << k.radius;

  const std::string plain = Build({searchtest::Region("square", {Square(kX, kY, kSide)})}, 0);
  OpenFile g(c_, plain);
  EXPECT_EQ(pipObjectFindFirstContaining(g.handle(), kX, kY, 100, name_, 128), -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_INVALID_DATA);
  EXPECT_EQ(c_.Detail(), "Non-Zero radius used but objects do not have buffers.\n");
}

TEST_F(SearchTest, RadiusZeroNeverFindsLinesOrPoints) {
  const std::string path = Build({searchtest::Line("line", {{{kX, kY}, {kX + kSide, kY}}}),
                                  searchtest::Point("point", kX, kY)},
                                 PIP_IMPORT_SEGMENTS);
  OpenFile f(c_, path);
  EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), kX + 10, kY, 0, name_, 128), 0);
  auto names = searchtest::Names(
      f.handle(), pipObjectFindFirstContaining(f.handle(), kX + 10, kY, 50, name_, 128), name_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"line", "point"}));
}

TEST_F(SearchTest, FindNextAfterNothingFoundIsAnError) {
  const std::string path = Build({searchtest::Region("square", {Square(kX, kY, kSide)})}, 0);
  OpenFile f(c_, path);
  EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_INVALID_DATA);
  EXPECT_EQ(c_.Detail(), "FindNext called before FindFirst");
  EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), 0, 0, 0, name_, 128), 0);
  EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);
  EXPECT_EQ(c_.Detail(), "Invalid Function call after pipFindFirst returned PIP_NOT_FOUND.\n");
  EXPECT_EQ(pipObjectFindFirstRect(f.handle(), 0, 0, 10, 10, name_, 128), 0);
  EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);
}

TEST_F(SearchTest, NamePatterns) {
  std::vector<Obj> objects;
  for (const char* n : {"Wake", "Wakefield", "WALTON", "Ashe", "Warren", "wake"})
    objects.push_back(searchtest::Point(n, kX, kY));
  const std::string path = Build(objects, 0);
  OpenFile f(c_, path);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"wa*", {"Wake", "wake", "Wakefield", "WALTON", "Warren"}},
      {"WAKE*xyz", {"Wake", "wake", "Wakefield"}},
      {"Wake", {"Wake", "wake"}},
      {"*", {"Ashe", "Wake", "wake", "Wakefield", "WALTON", "Warren"}},
      {"Wakefields", {}},
      {"zz", {}},
      {"", {}},
  };
  for (const Case& k : cases) {
    auto names = searchtest::Names(
        f.handle(), pipObjectFindFirstName(f.handle(), k.pattern, name_, 128), name_);
    // In the name index's order: ignoring case, a name before those it
    // begins; equal keys in the order stored.
    EXPECT_EQ(names, k.names) << k.pattern;
  }
}

// The name index orders its entries by their keys, a name's first 8
// characters; the answers come in the order of the whole names (ignoring
// case, a name before those it begins), names equal but for case in the
// order stored.
TEST_F(SearchTest, NamesComeInTheOrderOfTheirWholeNames) {
  std::vector<Obj> objects;
  for (const char* n : {"Charlottesville", "CHARLOTTE", "Charlotte Amalie", "Charlotte",
                        "charlotta", "Charlott", "Charlou"})
    objects.push_back(searchtest::Point(n, kX, kY));
  // One key over several leaves of the index (63 entries a leaf), stored
  // out of order, between two other keys.
  std::vector<std::string> regional;
  for (int i = 1; i <= 200; ++i) regional.push_back("Regional " + std::to_string(i));
  for (size_t i = 0; i < regional.size(); ++i)
    objects.push_back(searchtest::Point(regional[(i * 7) % regional.size()], kX, kY));
  objects.push_back(searchtest::Point("Regions", kX, kY));
  objects.push_back(searchtest::Point("Regio", kX, kY));
  const std::string path = Build(objects, 0);
  OpenFile f(c_, path);
  std::vector<std::string> regi = regional;
  std::sort(regi.begin(), regi.end());
  std::vector<std::string> regional2;
  for (const std::string& n : regi)
    if (n.rfind("Regional 2", 0) == 0) regional2.push_back(n);
  regi.insert(regi.begin(), "Regio");
  regi.push_back("Regions");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"char*",
       {"Charlott", "charlotta", "CHARLOTTE", "Charlotte", "Charlotte Amalie", "Charlottesville",
        "Charlou"}},
      {"Charlotte*", {"CHARLOTTE", "Charlotte", "Charlotte Amalie", "Charlottesville"}},
      {"charlotte", {"CHARLOTTE", "Charlotte"}},
      {"Regi*", regi},
      {"Regional 2*", regional2},  // 2, 20, 200, 21, ... 29
  };
  for (const Case& k : cases) {
    auto names = searchtest::Names(
        f.handle(), pipObjectFindFirstName(f.handle(), k.pattern, name_, 128), name_);
    EXPECT_EQ(names, k.names) << k.pattern;
  }
  // Each answer is the current object: its name is the one given.
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "charlott*", name_, 128), 1);
  ASSERT_EQ(pipObjectFindNext(f.handle(), name_, 128), 1);
  pipObjectInfoStruct info{};
  ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1);
  EXPECT_STREQ(info.name, "charlotta");
}

// A walk by name reads the records of a key's entries for their names,
// then fetches those that match: each record is read once, not again for
// its fetch (records are read by calls while the store fills, mode 3).
TEST_F(SearchTest, AWalkByNameReadsEachRecordOnce) {
  std::vector<Obj> objects;
  std::vector<std::string> names;
  for (int i = 1; i <= 120; ++i) {
    // Names out of the records' order, most of them under one key.
    names.push_back((i % 5 ? "Regional " : "Ward ") + std::to_string((i * 7) % 121));
    objects.push_back(searchtest::Region(names.back(), {Square(kX + i * kSide, kY, kSide)}));
  }
  const std::string path = Build(objects, 0);
  std::map<int64_t, int> reads;
  struct CountingEnv : platform::EnvWrapper {
    std::map<int64_t, int>& reads;
    explicit CountingEnv(std::map<int64_t, int>& r)
        : EnvWrapper(platform::Env::Current()), reads(r) {}
    int64_t ReadAt(int fd, void* b, size_t n, int64_t o) override {
      ++reads[o];
      return EnvWrapper::ReadAt(fd, b, n, o);
    }
  } counting(reads);
  platform::ScopedEnv scope(counting);
  OpenFile f(c_, path, 3);
  ASSERT_TRUE(f.ok());
  const auto records = gsbtest::File(path).Records();
  struct Case {
    const char* pattern;
    const char* begins;
  } cases[] = {{"*", ""}, {"Regional 1*", "Regional 1"}, {"ward*", "Ward"}};
  for (const Case& k : cases) {
    reads.clear();
    const size_t found =
        searchtest::Names(f.handle(), pipObjectFindFirstName(f.handle(), k.pattern, name_, 128),
                          name_)
            .size();
    EXPECT_EQ(found, size_t(std::count_if(
                         names.begin(), names.end(),
                         [&](const std::string& n) { return n.rfind(k.begins, 0) == 0; })))
        << k.pattern;
    int recordReads = 0;
    for (const auto& r : records) {
      const auto read = reads.find(int64_t(r.offset));
      if (read == reads.end()) continue;
      EXPECT_EQ(read->second, 1) << k.pattern << ": the record at " << r.offset;
      recordReads += read->second;
    }
    // The first walk reads every record; later ones find the objects in the
    // store and read the names of their keys' entries only.
    if (!*k.begins) {
      EXPECT_EQ(recordReads, int(records.size()));
    }
  }
}

// A reader that passes once over the file (an export) reads the records of
// its walk by name ahead of it, a window of the name order at a time, in
// the file's order: the names and objects come out as from any walk (the
// records kept without their segment records), each record is read once,
// by a few calls for many records, and the objects are not kept in the
// file's store. Windows smaller than the records, records longer than a
// run's read past its last start and packed files are in the table.
TEST_F(SearchTest, AWalkInRunsReadsEachRecordOnceByFewCalls) {
  std::vector<Obj> objects;
  for (int i = 1; i <= 300; ++i) {
    // Names out of the records' order; a few under one key.
    char name[16];
    if (i % 12)
      std::snprintf(name, sizeof name, "R%07d", (i * 7919) % 1009);
    else
      std::snprintf(name, sizeof name, "Regional %d", (i * 7) % 301);
    const int32_t x = kX + i * kSide;
    if (i % 3 == 0)
      objects.push_back(searchtest::Point(name, x, kY));
    else if (i % 7 == 0)
      objects.push_back(searchtest::Line(name, {{{x, kY}, {x + kSide, kY}, {x, kY + kSide}}}));
    else
      objects.push_back(searchtest::Region(
          name, {Square(x, kY, kSide), Square(x + kSide / 4, kY + kSide / 4, kSide / 2)}));
  }
  // Longer than a first read (4,096 bytes): 700 points.
  searchtest::Ring long_ring;
  for (int i = 0; i < 700; ++i)
    long_ring.push_back(
        {kX + int32_t(1000 * std::cos(i * 0.009)), kY + int32_t(1000 * std::sin(i * 0.009))});
  objects.insert(objects.begin() + 150, searchtest::Region("R0000500", {long_ring}));
  const std::map<uint32_t, std::string> paths = {
      {0, Build(objects, 0)},
      {PIP_IMPORT_SEGMENTS, Build(objects, PIP_IMPORT_SEGMENTS)},
      {PIP_IMPORT_SEGMENTS | PIP_IMPORT_PACKED,
       Build(objects, PIP_IMPORT_SEGMENTS | PIP_IMPORT_PACKED)}};

  // What a walk gives: each name with its object's points.
  auto walk = [&](pipObjectFileObject* file, const char* pattern) {
    std::vector<std::string> out;
    char name[128];
    std::vector<int32_t> points(2 * 1000);
    std::vector<uint32_t> parts(8);
    for (int32_t r = pipObjectFindFirstNameIntern(file, pattern, name, 128); r > 0;
         r = pipObjectFindNextIntern(file, name, 128)) {
      uint32_t got = 0;
      EXPECT_EQ(pipObjectGetCoordsIntern(file, points.data(), 1000, parts.data(), 8, &got), 1);
      std::string line = name;
      for (uint32_t p = 0, at = 0; p < got; ++p)
        for (uint32_t k = 0; k < parts[p]; ++k, ++at)
          line += " " + std::to_string(points[2 * at]) + "," + std::to_string(points[2 * at + 1]);
      out.push_back(line);
    }
    return out;
  };
  auto open = [&](const std::string& path, pipObjectFileObject** file) {
    return pipObjectFileOpenOnIntern(std::make_shared<pipError>(), path.c_str(), 2, file);
  };

  struct Call {
    int64_t offset;
    size_t size;
  };
  std::vector<Call> reads;
  struct CountingEnv : platform::EnvWrapper {
    std::vector<Call>& reads;
    explicit CountingEnv(std::vector<Call>& r) : EnvWrapper(platform::Env::Current()), reads(r) {}
    int64_t ReadAt(int fd, void* b, size_t n, int64_t o) override {
      reads.push_back({o, n});
      return EnvWrapper::ReadAt(fd, b, n, o);
    }
  } counting(reads);

  struct Case {
    uint32_t flags;
    const char* pattern;
    uint64_t budget;
    size_t mostCalls;
  } cases[] = {
      {PIP_IMPORT_SEGMENTS, "*", 1 << 20, 3},
      {PIP_IMPORT_SEGMENTS, "*", 8 << 10, 16},  // windows of about 60 records
      {0, "*", 8 << 10, 16},
      {0, "regional*", 8 << 10, 3},
      {PIP_IMPORT_SEGMENTS | PIP_IMPORT_PACKED, "*", 1 << 20, 3},
      {PIP_IMPORT_SEGMENTS | PIP_IMPORT_PACKED, "R00005*", 1 << 20, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.pattern) + " within " + std::to_string(k.budget) + ", flags " +
                 std::to_string(k.flags));
    const std::string& path = paths.at(k.flags);
    const auto records = gsbtest::File(path).Records();
    pipObjectFileObject* plain = nullptr;
    ASSERT_EQ(open(path, &plain), 1);
    const auto expected = walk(plain, k.pattern);
    pipObjectFileCloseIntern(&plain);
    ASSERT_FALSE(expected.empty());

    pipObjectFileObject* file = nullptr;
    ASSERT_EQ(open(path, &file), 1);
    pipObjectFileReadInRuns(file, k.budget);
    reads.clear();
    {
      platform::ScopedEnv scope(counting);
      EXPECT_EQ(walk(file, k.pattern), expected);
    }
    EXPECT_LE(reads.size(), k.mostCalls);
    // No record is read again by a call of its own (one too long for a
    // small window is read as a walk without runs reads it: by a first
    // read, then whole).
    for (const auto& r : records)
      EXPECT_LE(std::count_if(reads.begin(), reads.end(),
                              [&](const Call& x) { return x.offset == int64_t(r.offset); }),
                r.length > k.budget / 16 ? 2 : 1)
          << "the record at " << r.offset;
    EXPECT_EQ(file->Search().Shared()->objects.Count(), 0u);
    pipObjectFileCloseIntern(&file);
  }
}

TEST_F(SearchTest, NearestPoints) {
  // Points at 1, 2 (two of them, north and south), 3 and 200 km from the
  // query; the search distance (366,000 feet) stops short of the last.
  const int32_t km = 11000;     // about a kilometre east at 35 degrees
  const int32_t north = 18012;  // two kilometres north
  const std::string path = Build(
      {searchtest::Point("three", kX + 3 * km, kY), searchtest::Point("one", kX + km, kY),
       searchtest::Point("two north", kX, kY + north), searchtest::Point("far", kX + 200 * km, kY),
       searchtest::Point("two south", kX, kY - north),
       searchtest::Region("region", {Square(kX, kY, 10)})},
      0);
  OpenFile f(c_, path);
  EXPECT_EQ(pipObjectFindFirstNearest(f.handle(), kX, kY, 0, name_, 128), 0);
  EXPECT_EQ(pipObjectFindFirstNearest(f.handle(), kX, kY, 65537, name_, 128), -1);
  auto names = searchtest::Names(
      f.handle(), pipObjectFindFirstNearest(f.handle(), kX, kY, 10, name_, 128), name_);
  ASSERT_EQ(names.size(), 4u) << "the far point lies beyond the search distance";
  EXPECT_EQ(names[0], "one");
  EXPECT_EQ(names[3], "three");
  // Equal distances by record number: north (the third inserted) first.
  EXPECT_EQ(names[1], "two north");
  EXPECT_EQ(names[2], "two south");
  EXPECT_EQ(searchtest::Names(f.handle(),
                              pipObjectFindFirstNearest(f.handle(), kX, kY, 2, name_, 128), name_)
                .size(),
            2u);
  ASSERT_EQ(pipObjectSetSearchDistance(f.handle(), 36521358), 1);
  EXPECT_EQ(searchtest::Names(f.handle(),
                              pipObjectFindFirstNearest(f.handle(), kX, kY, 10, name_, 128), name_)
                .size(),
            5u);
}

// A point is where its record says, whatever its index rectangle shows:
// "near" is indexed a kilometre from the query but its record lies five
// kilometres away, so it must neither be taken at one kilometre nor push
// out the points truly nearer.
TEST_F(SearchTest, NearestTakesAPointWhereItsRecordPutsIt) {
  const int32_t km = 11000;  // about a kilometre east at 35 degrees
  const std::string path =
      Build({searchtest::Point("near", kX + km, kY), searchtest::Point("two", kX + 2 * km, kY),
             searchtest::Point("three", kX + 3 * km, kY)});
  const uint64_t offset = RecordOffsetOf(path, "near");
  ASSERT_FALSE(HasFailure());
  {
    // The point's x, eight bytes into its record.
    const int32_t x = kX + 5 * km;
    const uint8_t bytes[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset + 8));
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    ASSERT_TRUE(file.good());
  }
  OpenFile f(c_, path);
  ASSERT_EQ(pipObjectSetSearchDistance(f.handle(), 36521358), 1);
  const struct {
    uint32_t k;
    std::vector<std::string> names;
  } cases[] = {
      {1, {"two"}},
      {2, {"two", "three"}},
      {3, {"two", "three", "near"}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(
        searchtest::Names(f.handle(),
                          pipObjectFindFirstNearest(f.handle(), kX, kY, k.k, name_, 128), name_),
        k.names)
        << k.k;
}

// Answers come out named before anything else of them is asked for: each
// name (cut to the caller's room) and each later query must be what the
// object itself gives, whatever the pool mode, with or without the
// extension record before the first object.
TEST_F(SearchTest, NearestAnswersGiveWhatTheirObjectsGive) {
  const std::string longest(127, 'n');
  const std::vector<Obj> points = {
      searchtest::Point("near", kX + 10, kY), searchtest::Point("", kX + 20, kY),
      searchtest::Point(longest, kX + 30, kY), searchtest::Point("far", kX + 40, kY)};
  for (bool extension : {false, true}) {
    Obj named = searchtest::Point("second named", kX + 25, kY);
    named.name2 = "second";
    std::vector<Obj> objects = points;
    objects.push_back(named);
    const std::string path = Build(objects, 0, extension);
    for (uint32_t mode = 0; mode < 4; ++mode) {
      OpenFile f(c_, path, mode);
      ASSERT_TRUE(f.ok());
      const std::string what = "mode " + std::to_string(mode) + (extension ? " extension" : "");
      std::vector<std::string> expected = {"near", "", "second named", longest, "far"};
      std::vector<uint32_t> records = {1, 2, 5, 3, 4};
      size_t i = 0;
      for (int32_t r = pipObjectFindFirstNearest(f.handle(), kX, kY, 10, name_, 128); r > 0;
           r = pipObjectFindNext(f.handle(), name_, 128), ++i) {
        ASSERT_LT(i, expected.size()) << what;
        EXPECT_EQ(name_, expected[i]) << what;
        pipObjectInfoStruct info;
        ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1) << what;
        EXPECT_STREQ(info.name, name_) << what;
        EXPECT_EQ(info.recordNumber, records[i]) << what;
        EXPECT_STREQ(info.name2, i == 2 ? "second" : "") << what;
      }
      EXPECT_EQ(i, expected.size()) << what;
      // A short buffer gets the name's start, terminated.
      char small[4];
      std::vector<std::string> cut;
      for (int32_t r = pipObjectFindFirstNearest(f.handle(), kX, kY, 10, small, sizeof small);
           r > 0; r = pipObjectFindNext(f.handle(), small, sizeof small))
        cut.push_back(small);
      EXPECT_EQ(cut, (std::vector<std::string>{"nea", "", "sec", "nnn", "far"})) << what;
    }
  }
}

// A point record whose index entry and first bytes are sound but whose rest
// is not: as an answer it fails the search with the text a fetch of it
// reports; as a mere candidate it is passed over.
TEST_F(SearchTest, NearestAndNameSearchesReportADamagedRecordAsAFetchDoes) {
  struct Case {
    const char* what;
    uint32_t at;  // from the record's start
    std::vector<uint8_t> bytes;
    bool headSound;  // its kind, position and record number can be read
  } cases[] = {
      {"names without their NULs", 24, std::vector<uint8_t>(12, 'x'), true},
      {"longer than the largest record", 4, {0x00, 0x01, 0x00, 0x00}, true},
      {"shorter than a point", 4, {20, 0, 0, 0}, false},
  };
  for (const Case& k : cases) {
    const std::string path =
        Build({searchtest::Point("sound", kX, kY), searchtest::Point("target", kX + 50000, kY),
               searchtest::Point("other", kX + 90000, kY)});
    const uint64_t offset = RecordOffsetOf(path, "target");
    ASSERT_FALSE(HasFailure());
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(std::streamoff(offset + k.at));
      file.write(reinterpret_cast<const char*>(k.bytes.data()), std::streamsize(k.bytes.size()));
      ASSERT_TRUE(file.good()) << k.what;
    }
    OpenFile f(c_, path);
    ASSERT_TRUE(f.ok()) << k.what;
    EXPECT_EQ(pipObjectFindFirstRect(f.handle(), kX + 50000, kY, kX + 50000, kY, name_, 128), -1)
        << k.what;
    const std::string fetched = c_.Detail();
    EXPECT_NE(fetched.find(std::to_string(offset)), std::string::npos) << fetched;
    EXPECT_EQ(pipObjectFindFirstNearest(f.handle(), kX, kY, 1, name_, 128), 1) << k.what;
    EXPECT_STREQ(name_, "sound");
    EXPECT_EQ(pipObjectFindFirstNearest(f.handle(), kX + 90000, kY, 1, name_, 128), 1) << k.what;
    EXPECT_STREQ(name_, "other");
    int32_t r = pipObjectFindFirstNearest(f.handle(), kX + 50000, kY, 3, name_, 128);
    EXPECT_EQ(r, -1) << k.what;
    EXPECT_EQ(c_.Code(), 111) << k.what;
    EXPECT_EQ(c_.Detail(), fetched) << k.what;
    // The name search, which reads names from the records, gives the
    // answers before it and fails where it meets it.
    std::vector<std::string> walked;
    for (r = pipObjectFindFirstName(f.handle(), "*", name_, 128); r > 0;
         r = pipObjectFindNext(f.handle(), name_, 128))
      walked.push_back(name_);
    EXPECT_EQ(r, -1) << k.what;
    EXPECT_EQ(walked, (std::vector<std::string>{"other", "sound"})) << k.what;
    EXPECT_EQ(c_.Detail(), fetched) << k.what;
    // Reached second, it ends the search where it comes; a record whose
    // first bytes fail already fails the walk that meets it.
    r = pipObjectFindFirstNearest(f.handle(), kX, kY, 3, name_, 128);
    if (!k.headSound) {
      EXPECT_EQ(r, -1) << k.what;
      EXPECT_EQ(c_.Detail(), fetched) << k.what;
      continue;
    }
    ASSERT_EQ(r, 1) << k.what;
    EXPECT_STREQ(name_, "sound");
    EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), -1) << k.what;
    EXPECT_EQ(c_.Detail(), fetched) << k.what;
  }
}

TEST_F(SearchTest, InfoOfPointsAndRegions) {
  Obj region = searchtest::Region("region", {Square(kX, kY, kSide)}, "second");
  region.x = kX + 5;
  region.y = kY + 6;
  const std::string path = Build({searchtest::Point("point", kX, kY), region}, 0);
  OpenFile f(c_, path);
  pipObjectInfoStruct info;
  ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), -1) << "nothing found yet";
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "point", name_, 128), 1);
  ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1);
  EXPECT_EQ(info.kind, PIP_OBJECT_POINT);
  const int32_t point[4] = {kX, kY, kX, kY};
  EXPECT_TRUE(std::equal(point, point + 4, info.bounds));
  EXPECT_EQ(info.recordNumber, 1u);
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "region", name_, 128), 1);
  ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1);
  EXPECT_STREQ(info.name2, "second");
  EXPECT_EQ(info.x, kX + 5);
  EXPECT_EQ(info.recordNumber, 2u);
  const int32_t widened[4] = {kX - 1, kY - 1, kX + kSide + 1, kY + kSide + 1};
  EXPECT_TRUE(std::equal(widened, widened + 4, info.bounds));
}

TEST(RadiusRectTest, HeldInTheCoordinateRange) {
  struct Case {
    const char* what;
    int32_t x, y;
    uint32_t radius;
    SpatialRect expected;
  } cases[] = {
      {"no radius", 5, 6, 0, {5, 6, 5, 6}},
      {"35 degrees north", 0, 35000000, 1000, {-3349, 35000000 - 2744, 3349, 35000000 + 2744}},
      {"at the pole", 0, 90000000, 1000, {INT32_MIN, 90000000 - 2744, INT32_MAX, 90000000 + 2744}},
      {"past the pole", 0, 179000000, 10, {INT32_MIN, 179000000 - 27, INT32_MAX, 179000000 + 27}},
      {"wider than the world", 100, 0, 0xFFFFFFFF, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {"near the edge", INT32_MAX - 10, 0, 1000, {INT32_MAX - 10 - 2744, -2744, INT32_MAX, 2744}},
  };
  for (const Case& c : cases) {
    const SpatialRect r = PolySearchPointInPolygon::RadiusRect(c.x, c.y, c.radius, 1);
    EXPECT_EQ(r.x1, c.expected.x1) << c.what;
    EXPECT_EQ(r.y1, c.expected.y1) << c.what;
    EXPECT_EQ(r.x2, c.expected.x2) << c.what;
    EXPECT_EQ(r.y2, c.expected.y2) << c.what;
  }
  const SpatialRect plain = PolySearchPointInPolygon::RadiusRect(10, 10, 5, 0);
  EXPECT_EQ(plain.x1, 5);
  EXPECT_EQ(plain.y2, 15);
}

TEST(HitOrderTest, DeepestInsideThenNearestOutsideThenByOffset) {
  auto node = [](int32_t distance, uint32_t low, uint32_t high) {
    SpatialPolygonNode n;
    n.Set("", distance > 0 ? 1 : 2, distance, low, high);
    return n;
  };
  struct Case {
    SpatialPolygonNode a, b;
    int expected;
  } cases[] = {
      {node(500, 1, 0), node(20, 0, 0), -1},    // deeper inside first
      {node(20, 0, 0), node(-10, 0, 0), -1},    // inside before outside
      {node(-10, 5, 0), node(-300, 0, 0), -1},  // the nearer outside first
      {node(7, 8, 0), node(7, 8, 0), 0},       {node(7, 4, 0), node(7, 8, 0), -1},
      {node(7, 8, 1), node(7, 8, 0), 1},  // equal low words: the high words decide
      {node(7, 8, 0), node(7, 8, 1), -1},      {node(7, 9, 0), node(7, 8, 1), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolygonSearchHitCompare(&c.a, &c.b), c.expected)
        << c.a.distance << " " << c.a.Offset() << " vs " << c.b.distance << " " << c.b.Offset();
    EXPECT_EQ(PolygonSearchHitCompare(&c.b, &c.a), -c.expected);
  }
}

TEST_F(SearchTest, PolygonOverlapCodes) {
  const std::string path = Build({searchtest::Region("square", {Square(kX, kY, kSide)}),
                                  searchtest::Point("point", kX + 10, kY + 10)},
                                 0);
  OpenFile f(c_, path);
  struct Case {
    const char* what;
    searchtest::Ring query;
    int32_t code;
    double percent;
  } cases[] = {
      {"the same square", Square(kX, kY, kSide), 6, 100.0},
      {"inside it", Square(kX + 10, kY + 10, 100), 3, 100.0},
      {"around it", Square(kX - 10, kY - 10, kSide + 20), 4, -1},
      {"across its border", Square(kX - kSide / 2, kY, kSide), 5, 50.0},
      {"apart", Square(kX + 2 * kSide, kY, 10), 0, -1},
      {"round its corner, the point in its box",
       {{kX - 10, kY - 10},
        {kX + 20, kY - 10},
        {kX + 20, kY - 1},
        {kX - 1, kY - 1},
        {kX - 1, kY + 20},
        {kX - 10, kY + 20}},
       0,
       -1},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> xy;
    for (const RingPoint& p : c.query) xy.insert(xy.end(), {p.x, p.y});
    const uint32_t counts[1] = {uint32_t(c.query.size())};
    EXPECT_EQ(pipObjectFindFirstPolygon(f.handle(), xy.data(), counts, 1, name_, 128), c.code)
        << c.what;
    double percent = -2;
    EXPECT_EQ(
        pipObjectFindFirstPolygonEx(f.handle(), xy.data(), counts, 1, name_, 128, 200, &percent),
        c.code)
        << c.what;
    if (c.percent >= 0) {
      EXPECT_NEAR(percent, c.percent, 1.0) << c.what;
      EXPECT_STREQ(name_, "square");
      // The largest precision is capped as the overlap check caps it.
      EXPECT_EQ(pipObjectFindFirstPolygonEx(f.handle(), xy.data(), counts, 1, name_, 128,
                                            UINT32_MAX, &percent),
                c.code)
          << c.what;
      EXPECT_NEAR(percent, c.percent, 1.0) << c.what;
    }
    // Objects passed over are not named.
    if (c.code == 0) {
      EXPECT_STREQ(name_, "") << c.what;
    }
  }
}

TEST_F(SearchTest, DistanceToBorder) {
  const std::string path =
      Build({searchtest::Region("square", {Square(kX, kY, kSide)}),
             searchtest::Line(
                 "u", {{{kX, kY + kSide}, {kX, kY}, {kX + kSide, kY}, {kX + kSide, kY + kSide}}})},
            PIP_IMPORT_SEGMENTS);
  OpenFile f(c_, path);
  const int32_t px = kX + kSide / 2, py = kY + kSide - 1000;  // 1000 millionths below the top
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "square", name_, 128), 1);
  const int32_t inside = pipObjectDistanceToBorder(f.handle(), px, py);
  EXPECT_NEAR(inside, 1000 * 0.36432, 1.0);
  uint32_t nx = 0, ny = 0;
  EXPECT_EQ(pipObjectDistanceToBorderEx(f.handle(), px, py, &nx, nullptr), -1);
  EXPECT_NEAR(pipObjectDistanceToBorderEx(f.handle(), px, py, &nx, &ny), 364, 1);
  EXPECT_EQ(int32_t(nx), px);
  EXPECT_EQ(int32_t(ny), kY + kSide);
  // The line is open at the top: the nearest part is a side, half the
  // square's width away.
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "u", name_, 128), 1);
  const double side = kSide / 2 * 0.36432 * std::cos(kY * 1.745329252e-8);
  EXPECT_NEAR(pipObjectDistanceToBorder(f.handle(), px, py), side, 3.0);
  EXPECT_EQ(pipPointInPoly(f.handle(), px, py), 0) << "a line holds no points";
}

}  // namespace

}  // namespace GSB_UNITY_ID
