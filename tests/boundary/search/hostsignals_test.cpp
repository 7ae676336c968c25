// A host that blocks every signal in the threads that look up and takes
// them in a thread of its own with sigwait, as many servers do: a boundary
// file cut short under its handle must not end it. A fault that comes while
// SIGBUS is blocked ends the process whatever handler is installed, so the
// library unblocks SIGBUS for the span of each call and puts the thread's
// mask back after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/qerror.h"
#include "platform/env.h"
#include "tests/boundary/file_change.h"
#include "tests/boundary/search_fixture.h"
#include "tests/support/blocked_signals.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;

// Small regions round the centres of a grid's cells. A fifth of the first
// half's are looked up before the cut and a third of all after it, so that
// lookups after it read objects not read before, in every mode.
constexpr int kRegions = 6400;
constexpr int kPerRow = 80;
constexpr int32_t kStep = 100000;

RingPoint Centre(int cell) { return {(cell % kPerRow) * kStep, (cell / kPerRow) * kStep}; }

std::vector<Obj> Regions() {
  std::vector<Obj> objects;
  for (int i = 0; i < kRegions; ++i) {
    const RingPoint c = Centre(i);
    searchtest::Ring ring;
    for (int k = 0; k < 8; ++k) {
      const double a = 2 * 3.141592653589793 * k / 8;
      ring.push_back({c.x + int32_t(30000 * std::cos(a)), c.y + int32_t(30000 * std::sin(a))});
    }
    objects.push_back(searchtest::Region("r" + std::to_string(i), {ring}));
  }
  return objects;
}

using testsupport::BlockedSignals;

// The host: every signal blocked before its threads start, so that they all
// block them; one thread takes them with sigwait (SIGUSR2 ends it), another
// runs work. work's result, or 99 when the signals could not be blocked.
int InAHostThatBlocksEverySignal(const std::function<int()>& work) {
  sigset_t all;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, nullptr) != 0) return 99;
  std::thread taker([all] {
    for (int signal = 0; signal != SIGUSR2;)
      if (sigwait(&all, &signal) != 0) return;
  });
  int result = 99;
  std::thread worker([&] { result = work(); });
  worker.join();
  pthread_kill(taker.native_handle(), SIGUSR2);
  taker.join();
  return result;
}

// Cuts the file once, right after the first look of the process at an open
// file (FileStat): within the call that looks, which then reads the file
// cut short.
struct CutAfterTheFirstStat : platform::EnvWrapper {
  explicit CutAfterTheFirstStat(std::function<void()> cut)
      : EnvWrapper(platform::Env::Current()), cut(std::move(cut)) {}
  int FileStat(int fd, platform::FileInfo* info) override {
    const int r = EnvWrapper::FileStat(fd, info);
    if (cut) std::exchange(cut, nullptr)();
    return r;
  }
  std::function<void()> cut;
};

class HostSignalsTest : public searchtest::FileTest {};

// How the file is cut short under the handle, and looked up after.
enum class Cut { kBetweenCalls, kWithinACall, kUnderTheFacade };

const char* NameOf(Cut cut) {
  switch (cut) {
    case Cut::kBetweenCalls:
      return "between two calls";
    case Cut::kWithinACall:
      return "within a call";
    case Cut::kUnderTheFacade:
      return "under the class facade, between two calls";
  }
  return "";
}

// Opened in modes 3, 1 and 0 by a worker that blocks every signal, the
// file looked up, cut short under the handle, looked up again: in a child,
// so that a lookup that ends the process fails the case. Each lookup gives
// the region of the file as opened or -1 with 107, and leaves the worker's
// mask as it was; the class facade's calls, which call the library's own
// within their span, too.
TEST_F(HostSignalsTest, AWorkerThatBlocksEverySignalOutlivesAFileCutShort) {
  const std::string original = testsupport::ReadAll(Build(Regions()));
  ASSERT_FALSE(original.empty());
  int files = 0;
  for (filechange::Change change :
       {filechange::Change::kCutToHalf, filechange::Change::kCutToNothing})
    for (Cut how : {Cut::kBetweenCalls, Cut::kWithinACall, Cut::kUnderTheFacade})
      for (uint32_t mode : {3u, 1u, 0u}) {
        SCOPED_TRACE(std::string(filechange::NameOf(change)) + ", " + NameOf(how) + ", mode " +
                     std::to_string(mode));
        const std::string path =
            filechange::WriteAged(temp_, "x" + std::to_string(files++) + ".gsb", original);
        const int64_t child = platform::StartChild([&] {
          return InAHostThatBlocksEverySignal([&]() -> int {
            const std::string mask = BlockedSignals();
            if (mask[SIGBUS - 1] != 'b') return 98;
            Context c;
            const bool facade = how == Cut::kUnderTheFacade;
            uint32_t file = 0;
            if ((facade ? gsbObjectFileOpen(c.handle(), path.c_str(), mode, 1, &file)
                        : pipObjectFileOpen(c.handle(), path.c_str(), mode, &file)) != 1)
              return 2;
            char name[128];
            const auto lookup = [&](int cell) {
              const RingPoint p = Centre(cell);
              const int32_t r =
                  facade ? gsbObjectFindFirstContaining(file, p.x, p.y, 0, name, sizeof name)
                         : pipObjectFindFirstContaining(file, p.x, p.y, 0, name, sizeof name);
              if (r < 0) return c.Code() == Q_ERROR_OUT_OF_DATE;
              return r == 1 && name == "r" + std::to_string(cell);
            };
            for (int cell = 0; cell < kRegions / 2; cell += 5)
              if (!lookup(cell)) return 3;
            if (BlockedSignals() != mask) return 4;
            const auto cut = [&] { filechange::Apply(change, path, original); };
            CutAfterTheFirstStat cutWithin(cut);
            std::optional<platform::ScopedEnv> env;
            if (how == Cut::kWithinACall)
              env.emplace(cutWithin);
            else
              cut();
            int wrong = 0;
            for (int cell = kRegions - 1; cell >= 0; cell -= 3) wrong += !lookup(cell);
            if (wrong) return 10 + std::min(wrong, 80);
            if (cutWithin.cut && how == Cut::kWithinACall) return 6;  // no lookup looked
            if (BlockedSignals() != mask) return 5;
            return (facade ? gsbObjectFileClose(file) : pipObjectFileClose(file)) == 1 ? 0 : 7;
          });
        });
        EXPECT_EQ(platform::WaitChild(child), 0);
      }
}

}  // namespace

}  // namespace GSB_UNITY_ID
