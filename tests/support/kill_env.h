#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/env.h"
#include "tests/support/crash_env.h"

namespace testsupport {

// Ends the process, as kill -9 would, before the write numbered `at` (from
// 0) of those that change a file's bytes or its name: writes (each piece of
// a gathered write on its own, so a gathered write is also cut in two),
// cuts, time stamps, renames and removals. A child that installs it and
// runs to its end has met fewer writes than at; one it ended exits with
// kCrashed.
struct KillEnv : platform::EnvWrapper {
  explicit KillEnv(int at) : EnvWrapper(platform::Env::Current()), at(at) {}
  void Step() {
    if (steps++ == at) std::_Exit(kCrashed);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    Step();
    return EnvWrapper::WriteAt(fd, b, n, o);
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    Step();
    return EnvWrapper::Write(fd, b, n);
  }
  int Truncate(int fd, int64_t n) override {
    Step();
    return EnvWrapper::Truncate(fd, n);
  }
  int SetModifiedOpen(int fd, int64_t nanos) override {
    Step();
    return EnvWrapper::SetModifiedOpen(fd, nanos);
  }
  int Rename(std::string_view a, std::string_view b) override {
    Step();
    return EnvWrapper::Rename(a, b);
  }
  int Remove(std::string_view p) override {
    Step();
    return EnvWrapper::Remove(p);
  }
  int at;
  int steps = 0;
};

}  // namespace testsupport
