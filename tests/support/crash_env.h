#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/env.h"

namespace testsupport {

// The exit status of a child that CrashEnv ended.
constexpr int kCrashed = 77;

// Ends the process, as a crash or a kill would, before the step numbered
// `at` (from 0) of those that change a folder or make a file durable. A
// child that installs it and runs to its end has met fewer steps than at.
struct CrashEnv : platform::EnvWrapper {
  explicit CrashEnv(int at) : EnvWrapper(platform::Env::Current()), at(at) {}
  void Step() {
    if (steps++ == at) std::_Exit(kCrashed);
  }
  int Open(std::string_view p, unsigned f, int m) override {
    if (f & platform::kCreate) Step();
    return EnvWrapper::Open(p, f, m);
  }
  int Rename(std::string_view a, std::string_view b) override {
    Step();
    return EnvWrapper::Rename(a, b);
  }
  int Remove(std::string_view p) override {
    Step();
    return EnvWrapper::Remove(p);
  }
  int Link(std::string_view a, std::string_view b) override {
    Step();
    return EnvWrapper::Link(a, b);
  }
  int MakeDirectory(std::string_view p) override {
    Step();
    return EnvWrapper::MakeDirectory(p);
  }
  int RemoveDirectory(std::string_view p) override {
    Step();
    return EnvWrapper::RemoveDirectory(p);
  }
  int Sync(int fd) override {
    Step();
    return EnvWrapper::Sync(fd);
  }
  int at;
  int steps = 0;
};

// A clock that runs a second on each look, so that a bounded wait ends at
// once.
struct HurriedClock : platform::EnvWrapper {
  HurriedClock() : EnvWrapper(platform::Env::Current()) {}
  int64_t NowMicros() override { return EnvWrapper::NowMicros() + (ticks += 1000000); }
  int64_t ticks = 0;
};

}  // namespace testsupport
