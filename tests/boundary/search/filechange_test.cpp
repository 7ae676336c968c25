// A boundary file changed in place under its open handles: another file
// copied over it, cut short, garbage written into it. Every lookup answers
// as the file was opened or as it now is, or fails with code 107 (the file
// is out of date); none ends the process, in every open mode and on several
// threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/qerror.h"
#include "boundary/spatial.h"
#include "platform/env.h"
#include "tests/boundary/file_change.h"
#include "tests/boundary/search_fixture.h"
#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;

// Small regions of eight points, one round the centre of each cell of a
// grid: several times the decoded budget of mode 1, so that its store
// turns over, and far less than that of mode 3, which holds them all.
constexpr int kRegions = 16000;
constexpr int kPerRow = 80;
constexpr int32_t kStep = 100000;

RingPoint Centre(int cell) { return {(cell % kPerRow) * kStep, (cell / kPerRow) * kStep}; }

// Region "r<i>" round the centre of cell i + shift: with shift 1, a file of
// the same names and layout in which every cell's region is another one.
std::vector<Obj> Regions(int shift) {
  std::vector<Obj> objects;
  for (int i = 0; i < kRegions; ++i) {
    const RingPoint c = Centre(i + shift);
    searchtest::Ring ring;
    for (int k = 0; k < 8; ++k) {
      const double a = 2 * 3.141592653589793 * k / 8;
      ring.push_back({c.x + int32_t(30000 * std::cos(a)), c.y + int32_t(30000 * std::sin(a))});
    }
    objects.push_back(searchtest::Region("r" + std::to_string(i), {ring}));
  }
  return objects;
}

using filechange::Apply;
using filechange::Change;
using filechange::NameOf;

struct Answer {
  int32_t result;
  int32_t code;  // the context's error when the lookup failed
  std::string name;
};

Answer Lookup(uint32_t context, uint32_t file, int cell) {
  const RingPoint p = Centre(cell);
  char name[128];
  const int32_t r = pipObjectFindFirstContaining(file, p.x, p.y, 0, name, sizeof name);
  return {r, r < 0 ? testsupport::ContextErrorCode(context) : 0, r > 0 ? name : ""};
}

// Whether a lookup of cell's centre gave what it may: the region of the
// file as opened, that of the other file once copied over it, or -1 with
// code 107.
bool Allowed(const Answer& a, int cell, bool copied) {
  if (a.result < 0) return a.code == Q_ERROR_OUT_OF_DATE;
  const std::string now = copied && cell > 0 ? "r" + std::to_string(cell - 1) : "";
  if (a.result == 0) return copied && now.empty();
  return a.name == "r" + std::to_string(cell) || (!now.empty() && a.name == now);
}

class FileChangeTest : public searchtest::FileTest {
 protected:
  void SetUp() override {
    original_ = testsupport::ReadAll(Build(Regions(0)));
    other_ = testsupport::ReadAll(Build(Regions(1)));
    ASSERT_FALSE(original_.empty());
    ASSERT_FALSE(other_.empty());
  }
  // A file of its own with the original's bytes (filechange::WriteAged).
  std::string Fresh() {
    return filechange::WriteAged(temp_, "x" + std::to_string(files_++) + ".gsb", original_);
  }

  std::string original_, other_;
};

// Opened in each mode (3 holds every object, 1 turns over, 0 holds one),
// the first half of the cells looked up, the file changed, then every cell
// looked up: in a child, so that a lookup that ends the process fails the
// case. The store of mode 3 answers for the objects it holds as before the
// change, after the lookups that failed; a file opened again after the copy
// reads the copy.
TEST_F(FileChangeTest, EveryLookupAnswersAsOpenedOrAsNowOrFailsWithACode) {
  for (Change change : filechange::kChanges) {
    for (uint32_t mode : {3u, 1u, 0u}) {
      SCOPED_TRACE(std::string(NameOf(change)) + ", mode " + std::to_string(mode));
      const std::string path = Fresh();
      const int64_t child = platform::StartChild([&]() {
        Context c;
        searchtest::OpenFile f(c, path, mode);
        if (!f.ok()) return 2;
        for (int cell = 0; cell < kRegions / 2; ++cell) {
          const Answer a = Lookup(c.handle(), f.handle(), cell);
          if (a.result < 0 || !Allowed(a, cell, false)) return 3;
        }
        Apply(change, path, other_);
        const bool copied = change == Change::kCopyOther;
        // The cells not met yet, then those met before.
        int wrong = 0, heldFailed = 0;
        for (int cell = kRegions / 2; cell < kRegions; ++cell)
          wrong += !Allowed(Lookup(c.handle(), f.handle(), cell), cell, copied);
        for (int cell = 0; cell < kRegions / 2; ++cell) {
          const Answer a = Lookup(c.handle(), f.handle(), cell);
          wrong += !Allowed(a, cell, copied);
          heldFailed += a.result < 0;
        }
        if (wrong) return 10 + std::min(wrong, 100);
        // A store that holds the objects met answers for them as before.
        if (mode == 3 && heldFailed) return 5;
        if (copied) {
          searchtest::OpenFile again(c, path, mode);
          for (int cell = 1; cell < kRegions; cell += 97)
            if (!again.ok() ||
                Lookup(c.handle(), again.handle(), cell).name != "r" + std::to_string(cell - 1))
              return 4;
        }
        return 0;
      });
      EXPECT_EQ(platform::WaitChild(child), 0);
    }
  }
}

// Four threads look cells up, each on a handle of its own, while the file
// is copied over and then cut short under them.
TEST_F(FileChangeTest, LookupsOnSeveralThreadsWhileTheFileChanges) {
  for (uint32_t mode : {1u, 3u}) {
    SCOPED_TRACE(mode);
    const std::string path = Fresh();
    const int64_t child = platform::StartChild([&]() {
      std::atomic<bool> stop{false}, copied{false};
      std::atomic<int> wrong{0}, lookups{0}, opened{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
          Context c;
          searchtest::OpenFile f(c, path, mode);
          wrong += !f.ok();
          ++opened;
          if (!f.ok()) return;
          std::mt19937 random{uint32_t(t)};
          while (!stop.load()) {
            const int cell = int(random() % kRegions);
            const Answer a = Lookup(c.handle(), f.handle(), cell);
            // A lookup that ended before the copy began answers as opened.
            wrong += !Allowed(a, cell, copied.load());
            ++lookups;
          }
        });
      }
      const auto after = [&](int count) {
        while (lookups.load() < count && wrong.load() == 0) std::this_thread::yield();
      };
      while (opened.load() < 4) std::this_thread::yield();
      after(20000);
      copied = true;
      Apply(Change::kCopyOther, path, other_);
      after(40000);
      Apply(Change::kCutToHalf, path, other_);
      after(60000);
      stop = true;
      for (std::thread& t : threads) t.join();
      return std::min(wrong.load(), 100);
    });
    EXPECT_EQ(platform::WaitChild(child), 0);
  }
}

// ---- The other readers of a file changed under their handles --------------

// The radius search, the ZIP+4 search, pipObjectFileValidate and the class
// facades, each over files changed in place between its calls or within
// one. Each call answers as the files were opened, or fails with 107 and
// ends its search (a find-next after it fails too); none gives what the
// changed file holds.

// Points "<prefix><i>" at the centres of cells: a 64th of them in queries
// makes the radius search's tree of the file's index.
constexpr int kPoints = 4000;

std::vector<Obj> Points(const std::string& prefix) {
  std::vector<Obj> points;
  for (int i = 0; i < kPoints; ++i) {
    const RingPoint c = Centre(i);
    points.push_back(searchtest::Point(prefix + std::to_string(i), c.x, c.y));
  }
  return points;
}

// The ZIP+4 set: a grid of small squares "<prefix><i>" near 80 W 35 N,
// kZipColumns a ZIP Code, with the centroid of each square as its ZIP+4
// record (ZIP Code 10000 + column, add-on row + 1, one ZIP Code a data page).
constexpr int kZipColumns = 40;
constexpr int32_t kZipWest = -80000000, kZipSouth = 35000000, kZipCell = 10000;

std::vector<Obj> ZipSquares(const std::string& prefix) {
  std::vector<Obj> squares;
  for (int col = 0; col < kZipColumns; ++col)
    for (int row = 0; row < kZipColumns; ++row)
      squares.push_back(searchtest::Region(
          prefix + std::to_string(col * kZipColumns + row),
          {searchtest::Square(kZipWest + col * kZipCell, kZipSouth + row * kZipCell, 8000)}));
  return squares;
}

// The records of the ZIP+4 set, of one type letter.
std::string ZipRecords(char type) {
  std::string csv;
  for (int col = 0; col < kZipColumns; ++col)
    for (int row = 0; row < kZipColumns; ++row) {
      const int32_t x = kZipWest + col * kZipCell + 5000, y = kZipSouth + row * kZipCell + 5000;
      csv += std::to_string(10000 + col) + "," + std::to_string(row + 1) + ",1,1," +
             std::to_string(-x / 100) + "," + std::to_string(y / 100) + "," + type + ",0\n";
    }
  return csv;
}

// The hit k of the ZIP+4 search over the set as opened (squares "r").
std::string ZipHit(int k) {
  const int col = k / kZipColumns, row = k % kZipColumns;
  char code[16];
  std::snprintf(code, sizeof code, "%05d%04d", 10000 + col, row + 1);
  return std::string(code) + " S r" + std::to_string(k);
}

bool Failed107(int32_t result, uint32_t context) {
  return result == -1 && testsupport::ContextErrorCode(context) == Q_ERROR_OUT_OF_DATE;
}

// Calls Apply once, right after the after-th FileStat of the process (its
// caller then goes on, as if the file had changed just after it looked):
// a change within a call.
struct ChangeAfterStat : platform::EnvWrapper {
  ChangeAfterStat(int after, std::function<void()> change)
      : EnvWrapper(platform::Env::Current()), after(after), change(std::move(change)) {}
  int FileStat(int fd, platform::FileInfo* info) override {
    const int r = EnvWrapper::FileStat(fd, info);
    if (++stats == after) change();
    return r;
  }
  int after;
  std::function<void()> change;
  int stats = 0;
};

class OtherReadersTest : public FileChangeTest {
 protected:
  void SetUp() override {
    FileChangeTest::SetUp();
    points_ = testsupport::ReadAll(Build(Points("p")));
    otherPoints_ = testsupport::ReadAll(Build(Points("q")));
    squares_ = testsupport::ReadAll(Build(ZipSquares("r")));
    otherSquares_ = testsupport::ReadAll(Build(ZipSquares("s")));
    for (char type : {'S', 'T'}) {
      const std::string csv = temp_.Write(std::string(1, type) + ".csv", ZipRecords(type));
      std::string out;
      ASSERT_TRUE(testsupport::RunCommand(std::string(testsupport::kPython) + " " +
                                              testsupport::FixturePath("z9/make_z9.py") + " " +
                                              csv + " " + csv + ".z9 --per-page 40 2>&1",
                                          &out))
          << out;
      (type == 'S' ? z9_ : otherZ9_) = testsupport::ReadAll(csv + ".z9");
    }
  }
  // A file of its own of bytes (filechange::WriteAged).
  std::string Aged(const std::string& bytes, const char* extension = ".gsb") {
    return filechange::WriteAged(temp_, "y" + std::to_string(files_++) + extension, bytes);
  }

  // A facade call made on a file of bytes as it is (its whole answer), then
  // on fresh copies changed into other (as change says) right after the
  // first, the second, ... FileStat of the call, until a call makes fewer.
  // Each answer is the whole one, or a part of it ended by a failure (ask
  // gives -1) with 107; where the end of the hits after the first may be a
  // failure too (ends), a part ended so, with 107. open makes the facade over a path
  // (opened in mode 3). 0 when so, else the check that failed.
  template <class Facade>
  int SweepWithin(const std::string& bytes, const std::string& other, Change change, bool ends,
                  const std::function<std::unique_ptr<Facade>(uint32_t, const char*)>& open,
                  const std::function<int(Facade&, std::vector<std::string>*)>& ask) {
    std::vector<std::string> whole;
    for (int after = 0;; ++after) {
      const std::string path = Aged(bytes);
      Context c;
      std::unique_ptr<Facade> facade = open(c.handle(), path.c_str());
      if (!facade) return 2;
      ChangeAfterStat within(after, [&] { Apply(change, path, other); });
      std::vector<std::string> names;
      int r;
      {
        platform::ScopedEnv env(within);
        r = ask(*facade, after == 0 ? &whole : &names);
      }
      if (after == 0) {
        if (r != 0 || whole.size() < 5) return 3;
        continue;
      }
      if (within.stats < after) return 0;
      const bool part =
          names.size() <= whole.size() && std::equal(names.begin(), names.end(), whole.begin());
      const bool failed = r == -1 || (ends && !names.empty() && names.size() < whole.size());
      if (!part || (failed ? c.Code() != Q_ERROR_OUT_OF_DATE : names != whole)) return 4;
    }
  }

  std::string points_, otherPoints_, squares_, otherSquares_, z9_, otherZ9_;
};

// A radius search handle for a row.
struct Radius {
  explicit Radius(const Context& c) { pipRadInit(c.handle(), 1, &handle); }
  ~Radius() { pipRadTerm(handle); }
  // The hits of a radius query about cell's centre, until the first
  // failure (kept in last).
  std::vector<std::string> Query(int cell, int32_t feet, int32_t* last) {
    const RingPoint p = Centre(cell);
    int32_t x, y;
    char name[64];
    std::vector<std::string> names;
    int32_t r = pipRadFindFirstInRadius(handle, p.x, p.y, feet, &x, &y, name, sizeof name);
    for (; r > 0; r = pipRadFindNext(handle, &x, &y, name, sizeof name)) names.push_back(name);
    *last = r;
    return names;
  }
  uint32_t handle = 0;
};

// Hits of a radius search that are the file's as opened: each name one of
// the points "p", and the hits ended by their end (last 0) or by a failure
// with 107.
bool AsOpenedOr107(const std::vector<std::string>& names, int32_t last, uint32_t context) {
  for (const std::string& n : names)
    if (n.empty() || n[0] != 'p') return false;
  return last >= 0 || Failed107(last, context);
}

TEST_F(OtherReadersTest, EveryCallAnswersAsOpenedOrFailsWith107) {
  // A ZIP+4 search whose boundary file (or centroid file) changes after its
  // first hit: every later hit is right, or the search fails with 107 and
  // stays ended.
  auto zipSearch = [&](Change change, bool centroids) {
    const std::string path = Aged(squares_);
    const std::string z9 = Aged(z9_, ".z9");
    Context c;
    searchtest::OpenFile f(c, path, 0);
    uint32_t zip4 = 0;
    if (pipZip4FileOpen(c.handle(), z9.c_str(), &zip4) != 1) return 2;
    char code[10], type[2], name[64];
    int32_t r = pipZip4FindFirst(zip4, f.handle(), 0, code, type, name, sizeof name);
    int k = 0;
    for (; r > 0; r = pipZip4FindNext(zip4, code, type, name, sizeof name), ++k) {
      if (std::string(code) + " " + type + " " + name != ZipHit(k)) return 3;
      if (k == 0) {
        if (centroids) {
          Apply(change, z9, otherZ9_);
        } else {
          Apply(change, path, otherSquares_);
        }
      }
    }
    if (r < 0 && !Failed107(r, c.handle())) return 4;
    // A find that fails leaves nothing of the changed file behind.
    if (r < 0 && (code[0] || type[0] || name[0])) return 7;
    if (r == 0 && k != kZipColumns * kZipColumns) return 5;
    if (r < 0 && pipZip4FindNext(zip4, code, type, name, sizeof name) != -1) return 6;
    pipZip4FileClose(zip4);
    return 0;
  };
  struct Row {
    const char* what;
    std::function<int(Change)> run;  // 0 when right, else the failed check
  };
  const std::vector<Row> rows = {
      {"radius search answered from the file",
       [&](Change change) {
         const std::string path = Aged(points_);
         Context c;
         searchtest::OpenFile f(c, path, 1);
         Radius s(c);
         if (pipRadLoadPoints(s.handle, f.handle()) != 1) return 2;
         int32_t last = 0;
         if (s.Query(10, 20000, &last) != std::vector<std::string>{"p10"}) return 3;
         Apply(change, path, otherPoints_);
         for (int cell = 20; cell < 30; ++cell) {
           const std::vector<std::string> names = s.Query(cell, 20000, &last);
           if (!AsOpenedOr107(names, last, c.handle())) return 4;
           if (last == 0 && names != std::vector<std::string>{"p" + std::to_string(cell)}) return 5;
         }
         return 0;
       }},
      {"radius search answered from the tree of the file's index, a query under way",
       [&](Change change) {
         const std::string path = Aged(points_);
         Context c;
         searchtest::OpenFile f(c, path, 1);
         Radius s(c);
         if (pipRadLoadPoints(s.handle, f.handle()) != 1) return 2;
         int32_t last = 0;
         for (int cell = 0; cell <= kPoints / 64; ++cell)
           if (s.Query(cell, 20000, &last).size() != 1) return 3;
         // Some thirteen points within two cells, the first given before the
         // change and the rest after it (no two at one distance, so that
         // each name is read as its hit is given).
         const RingPoint p = Centre(1010);
         int32_t x, y;
         char name[64];
         if (pipRadFindFirstInRadius(s.handle, p.x + 1234, p.y + 567, 80000, &x, &y, name,
                                     sizeof name) != 1 ||
             std::string(name) != "p1010")
           return 4;
         Apply(change, path, otherPoints_);
         int32_t r;
         std::vector<std::string> names;
         while ((r = pipRadFindNext(s.handle, &x, &y, name, sizeof name)) > 0)
           names.push_back(name);
         if (!AsOpenedOr107(names, r, c.handle())) return 5;
         if (r < 0 && pipRadFindNext(s.handle, &x, &y, name, sizeof name) != -1) return 6;
         names = s.Query(1500, 20000, &last);
         if (!AsOpenedOr107(names, last, c.handle())) return 7;
         return 0;
       }},
      {"radius search, a point inserted after the load",
       [&](Change change) {
         const std::string path = Aged(points_);
         Context c;
         searchtest::OpenFile f(c, path, 1);
         Radius s(c);
         if (pipRadLoadPoints(s.handle, f.handle()) != 1) return 2;
         Apply(change, path, otherPoints_);
         const int32_t r = pipRadInsertPoint(s.handle, -50000000, 0, "mine");
         if (r != 1 && !Failed107(r, c.handle())) return 3;
         int32_t last = 0;
         const std::vector<std::string> names = s.Query(10, 20000, &last);
         if (!AsOpenedOr107(names, last, c.handle())) return 4;
         return 0;
       }},
      {"radius search, the points of a file changed since it was opened into memory",
       [&](Change change) {
         const std::string path = Aged(points_);
         Context c;
         searchtest::OpenFile f(c, path, 1);
         Radius s(c);
         // A point first: the file's points go into memory beside it.
         if (pipRadInsertPoint(s.handle, -50000000, 0, "mine") != 1) return 2;
         Apply(change, path, otherPoints_);
         const int32_t r = pipRadLoadPoints(s.handle, f.handle());
         if (r != 1 && !Failed107(r, c.handle())) return 3;
         int32_t last = 0;
         const std::vector<std::string> names = s.Query(10, 20000, &last);
         // Loaded as opened, or nothing of it loaded.
         if (names != (r == 1 ? std::vector<std::string>{"p10"} : std::vector<std::string>{}) ||
             last != 0)
           return 4;
         return 0;
       }},
      {"ZIP+4 search, the boundary file changed between its calls",
       [&](Change change) { return zipSearch(change, false); }},
      {"ZIP+4 search, the centroid file changed between its calls",
       [&](Change change) { return zipSearch(change, true); }},
      {"pipObjectFileValidate, the file changed within the call",
       [&](Change change) {
         for (int after = 1;; ++after) {
           const std::string path = Aged(points_);
           Context c;
           ChangeAfterStat within(after, [&] { Apply(change, path, otherPoints_); });
           int32_t r;
           {
             platform::ScopedEnv env(within);
             r = pipObjectFileValidate(c.handle(), path.c_str());
           }
           if (within.stats < after) return r == 1 ? 0 : 2;
           if (r == 1 || Failed107(r, c.handle())) continue;
           // Or as the file is now: a changed file read whole from the
           // start of a call (its header by path) fails as it is.
           const int32_t code = c.Code();
           if (pipObjectFileValidate(c.handle(), path.c_str()) != -1 || c.Code() != code) return 3;
         }
       }},
      {"CSpatial::findNearestPoint, the file changed within the call",
       [&](Change change) {
         // The points of a box about cell 1010, nearest first.
         const RingPoint p = Centre(1010);
         return SweepWithin<CSpatial>(
             points_, otherPoints_, change, false,
             [](uint32_t context, const char* path) {
               auto spatial = std::make_unique<CSpatial>(context);
               return spatial->openFile(path, 3) == 1 ? std::move(spatial) : nullptr;
             },
             [&](CSpatial& spatial, std::vector<std::string>* names) {
               CPipPoint out;
               int r = spatial.findNearestPoint(CPipPoint(p.x, p.y), &out, 60000);
               for (; r > 0; r = spatial.findNextPoint(&out)) names->push_back(out.getName());
               return r;
             });
       }},
      {"GSBObject::FindPolygonOverlapPercentage, the file changed within the call",
       [&](Change change) {
         // Nine squares, each a share of its own of the query, largest first.
         const int32_t x = kZipWest + 10 * kZipCell + 3000, y = kZipSouth + 10 * kZipCell + 1000;
         const int corners[] = {x, y, x + 27000, y, x + 27000, y + 25000, x, y + 25000};
         const int counts[] = {4};
         CGsbShape query;
         query.setGeometry(new CPolyPolygon(corners, counts, 1));
         query.setType(kShapePolygon);
         return SweepWithin<GSBObject>(
             squares_, otherSquares_, change, true,
             [](uint32_t context, const char* path) {
               auto object = std::make_unique<GSBObject>(context, path, 3, 0);
               return object->IsOpen() ? std::move(object) : nullptr;
             },
             [&](GSBObject& object, std::vector<std::string>* names) {
               CGsbShape* hit = nullptr;
               double share = 0;
               int r = object.FindPolygonOverlapPercentage(&query, &hit, &share);
               for (; r == 1; r = object.FindNextPolygonOverlapPercentage(&hit, &share)) {
                 names->push_back(hit->getGeometry()->getName());
                 delete hit;
               }
               // The next hit's 0 is the end of them, or a failure.
               return r < 0 ? -1 : 0;
             });
       }},
  };
  for (const Row& row : rows) {
    for (Change change : filechange::kChanges) {
      SCOPED_TRACE(std::string(row.what) + ", " + NameOf(change));
      const int64_t child = platform::StartChild([&] { return row.run(change); });
      EXPECT_EQ(platform::WaitChild(child), 0);
    }
  }
}

// ---- How often a file is checked ------------------------------------------

// A walk's answers, and lookups, check their file a fixed number of times
// a search (FileStat through the platform's seam), not once an answer, an
// object or a page; and none when they read nothing but what a check has
// passed before (the store's objects, the copy of the file, the index pages
// published).
class FileChecksTest : public OtherReadersTest {
 protected:
  // The checks of files (fstat) that body makes.
  struct Checks : platform::EnvWrapper {
    Checks() : EnvWrapper(platform::Env::Current()) {}
    int FileStat(int fd, platform::FileInfo* info) override {
      ++count;
      return EnvWrapper::FileStat(fd, info);
    }
    int64_t count = 0;
  };
  template <class Body>
  int64_t ChecksOf(Body&& body) {
    Checks checks;
    platform::ScopedEnv scoped(checks);
    body();
    return checks.count;
  }
};

TEST_F(FileChecksTest, ANearestWalkOfAHundredAnswersChecksItsFileOnce) {
  const std::string path = Aged(points_);
  Context c;
  searchtest::OpenFile f(c, path, 3);
  ASSERT_TRUE(f.ok());
  const RingPoint p = Centre(1010);
  int answers = 0;
  auto walk = [&] {
    char name[64];
    answers = 0;
    for (int32_t r =
             pipObjectFindFirstNearest(f.handle(), p.x + 1234, p.y + 567, 100, name, sizeof name);
         r > 0; r = pipObjectFindNext(f.handle(), name, sizeof name))
      ++answers;
  };
  // The records read in the file's view: one check, at the end of the
  // find-first, which gathered every answer.
  EXPECT_EQ(ChecksOf(walk), 1);
  EXPECT_EQ(answers, 100);
  // Once the records are read in the handles' copy of the file (a piece is
  // copied after a thousand reads in the view), a walk reads nothing a
  // check must cover.
  for (int i = 0; i < 20; ++i) walk();
  EXPECT_EQ(ChecksOf(walk), 0);
  EXPECT_EQ(answers, 100);
}

TEST_F(FileChecksTest, AThousandColdLookupsCheckTheirFileOnceEach) {
  // About each of a thousand places, four triangles whose boxes hold the
  // place but which do not: a lookup there reads all four, and finds none.
  constexpr int kLookups = 1000;
  constexpr int32_t a = 10000, b = 40000;
  std::vector<Obj> triangles;
  for (int i = 0; i < kLookups; ++i) {
    const RingPoint p = Centre(i);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int32_t sx = quadrant % 2 ? -1 : 1, sy = quadrant / 2 ? -1 : 1;
      triangles.push_back(
          searchtest::Region("t" + std::to_string(i) + "_" + std::to_string(quadrant),
                             {{{p.x - sx * a, p.y + sy * b},
                               {p.x + sx * b, p.y + sy * b},
                               {p.x + sx * b, p.y - sy * a}}}));
    }
  }
  const std::string path = Build(triangles);
  Context c;
  searchtest::OpenFile f(c, path, 3);
  ASSERT_TRUE(f.ok());
  auto lookups = [&] {
    for (int i = 0; i < kLookups; ++i) EXPECT_EQ(Lookup(c.handle(), f.handle(), i).result, 0);
  };
  // Each reads the index pages and the records of its four candidates,
  // which the store takes: one check a lookup, after which they are shared.
  // Two more are the file's, once: the handle's own reader of the records
  // must be the file opened, and so must the flat page of the whole index
  // that point lookups are given after a few hundred.
  EXPECT_LE(ChecksOf(lookups), kLookups + 2);
  // Met again, from the store and the pages published: none.
  EXPECT_EQ(ChecksOf(lookups), 0);
}

// The radius search's queries, answered from the file's index and then
// from the tree of its entries, read their pages and records in the copy of
// the file its handles share once those are copied: after a warm-up, a
// thousand queries check nothing; and a file changed under them still
// answers as opened (from the copy) or fails with 107.
TEST_F(FileChecksTest, RadiusSearchQueriesAfterAWarmUpCheckTheirFileAFewTimesNotOnceEach) {
  struct Row {
    const char* what;
    // The names of the query about cell, until the first failure (in last).
    std::function<std::vector<std::string>(Radius&, int cell, int32_t* last)> query;
  };
  auto nearest = [](int32_t count) {
    return [count](Radius& s, int cell, int32_t* last) {
      const RingPoint p = Centre(cell);
      int32_t x, y;
      char name[64];
      std::vector<std::string> names;
      int32_t r =
          pipRadFindFirstNearest(s.handle, p.x + 1234, p.y + 567, count, &x, &y, name, sizeof name);
      for (; r > 0; r = pipRadFindNext(s.handle, &x, &y, name, sizeof name)) names.push_back(name);
      *last = r;
      return names;
    };
  };
  const std::vector<Row> rows = {
      {"radius", [](Radius& s, int cell, int32_t* last) { return s.Query(cell, 20000, last); }},
      {"nearest 1", nearest(1)},
      {"nearest 10", nearest(10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = Aged(points_);
    Context c;
    searchtest::OpenFile f(c, path, 3);
    ASSERT_TRUE(f.ok());
    Radius s(c);
    ASSERT_EQ(pipRadLoadPoints(s.handle, f.handle()), 1);
    int32_t last = 0;
    auto queries = [&](int from, int count) {
      for (int i = from; i < from + count; ++i) {
        const int cell = (i * 7) % kPoints;
        const std::vector<std::string> names = row.query(s, cell, &last);
        ASSERT_EQ(last, 0);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "p" + std::to_string(cell));
      }
    };
    // The first queries read the file's index and records in the view, one
    // check each; the tree of the index comes after a 64th of the points,
    // and the pieces of the file are copied as they are read again.
    EXPECT_GE(ChecksOf([&] { queries(0, 100); }), 50);
    queries(100, 1400);
    EXPECT_LE(ChecksOf([&] { queries(1500, 1000); }), 2);
    // Copied over now: answered from the copy as the file was opened, or
    // (a read the copy did not hold) failed with 107.
    Apply(Change::kCopyOther, path, otherPoints_);
    for (int cell = 0; cell < 100; ++cell) {
      const std::vector<std::string> names = row.query(s, cell, &last);
      EXPECT_TRUE(AsOpenedOr107(names, last, c.handle()));
      if (last == 0) {
        EXPECT_EQ(names.at(0), "p" + std::to_string(cell));
      }
    }
  }
}

// A find that fails the check of its file gives -1 with 107 and leaves
// none of its outputs as the changed file would have them: an empty name,
// no position, no share.
TEST_F(FileChecksTest, AFindThatFailsTheCheckLeavesNoAnswerBehind) {
  struct Row {
    const char* what;
    // 0 when the find failed with 107 and left its outputs cleared.
    std::function<int(const Context&, uint32_t file, const std::string& path)> run;
  };
  // A name buffer full of a mark, which the find must leave all zero.
  auto cleared = [](const char* name, size_t size) {
    return std::all_of(name, name + size, [](char ch) { return ch == 0; });
  };
  const RingPoint p = Centre(1010);
  const std::vector<Row> rows = {
      {"nearest",
       [&](const Context& c, uint32_t file, const std::string& path) {
         Apply(Change::kCopyOther, path, otherPoints_);
         char name[64];
         std::memset(name, '#', sizeof name);
         const int32_t r = pipObjectFindFirstNearest(file, p.x, p.y, 3, name, sizeof name);
         if (!Failed107(r, c.handle())) return 2;
         return cleared(name, sizeof name) ? 0 : 3;
       }},
      {"rectangle",
       [&](const Context& c, uint32_t file, const std::string& path) {
         Apply(Change::kCopyOther, path, otherPoints_);
         char name[64];
         std::memset(name, '#', sizeof name);
         const int32_t r = pipObjectFindFirstRect(file, p.x - 10, p.y - 10, p.x + 10, p.y + 10,
                                                  name, sizeof name);
         if (!Failed107(r, c.handle())) return 2;
         return cleared(name, sizeof name) ? 0 : 3;
       }},
      {"radius search's nearest",
       [&](const Context& c, uint32_t file, const std::string& path) {
         Radius s(c);
         if (pipRadLoadPoints(s.handle, file) != 1) return 4;
         Apply(Change::kCopyOther, path, otherPoints_);
         int32_t x = 7, y = 7;
         char name[64];
         std::memset(name, '#', sizeof name);
         const int32_t r = pipRadFindFirstNearest(s.handle, p.x, p.y, 3, &x, &y, name, sizeof name);
         if (!Failed107(r, c.handle())) return 2;
         return cleared(name, sizeof name) && x == 0 && y == 0 ? 0 : 3;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = Aged(points_);
    Context c;
    searchtest::OpenFile f(c, path, 3);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(row.run(c, f.handle(), path), 0);
  }
  // The overlap search with its share, over the squares.
  const std::string path = Aged(squares_);
  Context c;
  searchtest::OpenFile f(c, path, 3);
  ASSERT_TRUE(f.ok());
  Apply(Change::kCopyOther, path, otherSquares_);
  const int32_t x = kZipWest + 10 * kZipCell + 3000, y = kZipSouth + 10 * kZipCell + 1000;
  const int32_t corners[] = {x, y, x + 27000, y, x + 27000, y + 25000, x, y + 25000};
  const uint32_t counts[] = {4};
  char name[64];
  std::memset(name, '#', sizeof name);
  double share = 99;
  const int32_t r =
      pipObjectFindFirstPolygonEx(f.handle(), corners, counts, 1, name, sizeof name, 100, &share);
  EXPECT_TRUE(Failed107(r, c.handle()));
  EXPECT_TRUE(cleared(name, sizeof name));
  EXPECT_EQ(share, 0);
}

}  // namespace

}  // namespace GSB_UNITY_ID
