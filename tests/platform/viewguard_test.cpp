#include "platform/viewguard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/env.h"
#include "tests/support/blocked_signals.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

constexpr size_t kPage = 4096;

// Runs body on a view of a file of three pages of 'v' and a little, cut to
// one page and a little once mapped: in a child, so that a fault the guard
// misses ends the child, not the tests. The child's exit value.
int WithViewCutShort(bool guarded, int (*body)(const platform::MappedView& view)) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("view.bin", std::string(3 * kPage + 100, 'v'));
  return platform::WaitChild(platform::StartChild([&]() {
    platform::Env& env = platform::Env::Current();
    const int fd = env.Open(path, platform::kRead);
    platform::MappedView view;
    if (fd < 0 || !env.MapFile(fd, &view) || view.guard < 0) return 2;
    if (!guarded) platform::UnguardView(view.guard);
    if (view.data[2 * kPage] != 'v' || platform::ViewLostPages(view.guard)) return 3;
    std::filesystem::resize_file(path, kPage + 100);
    const int result = body(view);
    if (guarded) env.Unmap(view);
    env.Close(fd);
    return result;
  }));
}

// A read of a page its file no longer has finds zeroes there, and the view
// says it lost pages; the pages the file still has read as before, and a
// new view of the file is whole and unmarked.
TEST(ViewGuardTest, AViewOfAFileCutShortReadsZeroesPastItsNewEnd) {
  EXPECT_EQ(WithViewCutShort(true,
                             [](const platform::MappedView& view) {
                               if (view.data[2 * kPage + 7] != 0) return 10;
                               if (!platform::ViewLostPages(view.guard)) return 11;
                               if (view.data[kPage + 50] != 'v' || view.data[0] != 'v') return 12;
                               // Past the end within the file's last page: zeroes, no fault.
                               if (view.data[kPage + 200] != 0) return 13;
                               if (view.data[3 * kPage + 50] != 0) return 14;
                               return 0;
                             }),
            0);
}

// A fault that lies in no guarded view ends the process as it would have
// without the guard (here, by its default action).
TEST(ViewGuardTest, AFaultOutsideTheGuardedViewsEndsTheProcess) {
  EXPECT_EQ(WithViewCutShort(false,
                             [](const platform::MappedView& view) {
                               return view.data[2 * kPage + 7] == 0 ? 20 : 21;
                             }),
            -1);
}

// A handler of SIGBUS left at its default action with SA_SIGINFO among its
// flags (as a handler that reset itself once it ran leaves them) is the
// default action still: a fault outside the guarded views ends the process
// by the signal. Run in a process of its own, in which no view was guarded
// before, so that the guard finds that handler there.
TEST(ViewGuardTest, ADefaultActionLeftWithItsFlagsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        standard.sa_flags = SA_SIGINFO;
        sigemptyset(&standard.sa_mask);
        sigaction(SIGBUS, &standard, nullptr);
        // A fault passed on to no handler would come again for ever.
        alarm(10);
        platform::Env& env = platform::Env::Current();
        platform::MappedView view;
        {
          testsupport::TempDir dir;
          const std::string path = dir.Write("view.bin", std::string(3 * kPage + 100, 'v'));
          const int fd = env.Open(path, platform::kRead);
          if (fd < 0 || !env.MapFile(fd, &view) || view.guard < 0) std::exit(2);
          platform::UnguardView(view.guard);
          std::filesystem::resize_file(path, kPage + 100);
        }
        std::exit(view.data[2 * kPage + 7] == 0 ? 20 : 21);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

using testsupport::BlockedSignals;

// As a server that takes its signals in one thread with sigwait blocks them
// in the others.
void BlockEverySignal() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
}

// A thread that blocks every signal reads zeroes past the new end within
// the span of a ViewReads, and of a span within it, and has its mask back
// as it was after each: SIGBUS blocked again, the rest as it was. Read
// outside such a span, the same fault ends the process, whatever handler is
// installed: the kernel does not hold a fault back.
TEST(ViewGuardTest, AThreadThatBlocksEverySignalReadsZeroesWithinViewReads) {
  struct Case {
    const char* what;
    int (*body)(const platform::MappedView& view);
    int exit;
  };
  const Case cases[] = {
      {"within ViewReads",
       [](const platform::MappedView& view) {
         BlockEverySignal();
         const std::string before = BlockedSignals();
         if (before[SIGBUS - 1] != 'b') return 30;
         for (int round = 0; round < 2; ++round) {
           {
             const platform::ViewReads reads;
             if (view.data[2 * kPage + 7 + round] != 0) return 31;
             {
               const platform::ViewReads within;
               if (view.data[3 * kPage + round] != 0) return 32;
             }
             if (BlockedSignals()[SIGBUS - 1] != '-') return 33;
             if (view.data[kPage + 50] != 'v') return 34;
           }
           if (BlockedSignals() != before) return 35;
         }
         return platform::ViewLostPages(view.guard) ? 0 : 36;
       },
       0},
      {"outside it",
       [](const platform::MappedView& view) {
         BlockEverySignal();
         return view.data[2 * kPage + 7] == 0 ? 40 : 41;
       },
       -1},
  };
  for (const Case& c : cases) EXPECT_EQ(WithViewCutShort(true, c.body), c.exit) << c.what;
}

// A guard is given back for another view; a view of an empty file needs
// none.
TEST(ViewGuardTest, GuardsAreGivenBack) {
  testsupport::TempDir dir;
  platform::Env& env = platform::Env::Current();
  const std::string path = dir.Write("small.bin", "some bytes");
  const std::string empty = dir.Write("empty.bin", "");
  for (int round = 0; round < 2 * platform::kGuardedViewsMax; ++round) {
    const int fd = env.Open(path, platform::kRead);
    platform::MappedView view;
    ASSERT_TRUE(env.MapFile(fd, &view)) << round;
    ASSERT_GE(view.guard, 0);
    env.Unmap(view);
    env.Close(fd);
  }
  const int fd = env.Open(empty, platform::kRead);
  platform::MappedView view;
  ASSERT_TRUE(env.MapFile(fd, &view));
  EXPECT_EQ(view.guard, -1);
  EXPECT_FALSE(platform::ViewLostPages(view.guard));
  env.Unmap(view);
  env.Close(fd);
}

}  // namespace

}  // namespace GSB_UNITY_ID
