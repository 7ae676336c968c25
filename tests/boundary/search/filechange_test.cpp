// A boundary file changed in place under its open handles: another file
// copied over it, cut short, garbage written into it. Every lookup answers
// as the file was opened or as it now is, or fails with code 107 (the file
// is out of date); none ends the process, in every open mode and on several
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/qerror.h"
#include "platform/env.h"
#include "tests/boundary/search_fixture.h"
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

enum class Change { kCopyOther, kCutToHalf, kCutToNothing, kGarbageInTheMiddle };

const char* NameOf(Change change) {
  switch (change) {
    case Change::kCopyOther:
      return "another file copied over it";
    case Change::kCutToHalf:
      return "cut to half";
    case Change::kCutToNothing:
      return "cut to nothing";
    case Change::kGarbageInTheMiddle:
      return "garbage in its middle";
  }
  return "";
}

// Changes the file at path in place, as cp (other's bytes), truncate and a
// writer of garbage do.
void Apply(Change change, const std::string& path, const std::string& other) {
  const uintmax_t size = std::filesystem::file_size(path);
  switch (change) {
    case Change::kCopyOther: {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(other.data(), std::streamsize(other.size()));
      break;
    }
    case Change::kCutToHalf:
      std::filesystem::resize_file(path, size / 2);
      break;
    case Change::kCutToNothing:
      std::filesystem::resize_file(path, 0);
      break;
    case Change::kGarbageInTheMiddle: {
      std::string garbage(size / 3, '\0');
      std::mt19937 random(7);
      for (char& c : garbage) c = char(random());
      std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
      io.seekp(std::streamoff(size / 3));
      io.write(garbage.data(), std::streamsize(garbage.size()));
      break;
    }
  }
}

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
  // A file of its own with the original's bytes, last changed an hour ago,
  // so that a change now shows in its time whatever the clock's grain.
  std::string Fresh() {
    const std::string path = temp_.Write("x" + std::to_string(files_++) + ".gsb", original_);
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
    return path;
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
  for (Change change : {Change::kCopyOther, Change::kCutToHalf, Change::kCutToNothing,
                        Change::kGarbageInTheMiddle}) {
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

}  // namespace

}  // namespace GSB_UNITY_ID
