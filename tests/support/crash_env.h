#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/env.h"

namespace testsupport {

// The exit status of a child that CrashEnv ended.
constexpr int kCrashed = 77;

// Ends the process, as a crash or a kill would, before the step numbered
// `at` (from 0) of the calls it counts: by default those that change a
// folder or make a file durable. A child that installs it and runs to its
// end has met fewer steps than at.
struct CrashEnv : platform::EnvWrapper {
  // The kinds of call that count as steps.
  enum Steps : unsigned {
    kMade = 1,      // a file made (an open that creates), a link, a folder made or removed
    kNamed = 2,     // a rename, a removal
    kSynced = 4,    // a sync, of a file or a folder
    kWritten = 8,   // a write (each piece of a gathered write), a cut, a time stamp
    kLocked = 16,   // a lock taken
    kUnnamed = 32,  // a file made without a name, or given one
  };
  explicit CrashEnv(int at, unsigned counted = kMade | kNamed | kSynced)
      : EnvWrapper(platform::Env::Current()), at(at), counted(counted) {}
  void Step(unsigned kind) {
    if ((counted & kind) && steps++ == at) std::_Exit(kCrashed);
  }
  int Open(std::string_view p, unsigned f, int m) override {
    if (f & platform::kCreate) Step(kMade);
    return EnvWrapper::Open(p, f, m);
  }
  int MakeDirectory(std::string_view p) override {
    Step(kMade);
    return EnvWrapper::MakeDirectory(p);
  }
  int Link(std::string_view a, std::string_view b) override {
    Step(kMade);
    return EnvWrapper::Link(a, b);
  }
  int RemoveDirectory(std::string_view p) override {
    Step(kMade);
    return EnvWrapper::RemoveDirectory(p);
  }
  int Sync(int fd) override {
    Step(kSynced);
    return EnvWrapper::Sync(fd);
  }
  int SyncFolder(std::string_view d) override {
    Step(kSynced);
    return EnvWrapper::SyncFolder(d);
  }
  int Rename(std::string_view a, std::string_view b) override {
    Step(kNamed);
    return EnvWrapper::Rename(a, b);
  }
  int Truncate(int fd, int64_t n) override {
    Step(kWritten);
    return EnvWrapper::Truncate(fd, n);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    Step(kWritten);
    return EnvWrapper::WriteAt(fd, b, n, o);
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    Step(kWritten);
    return EnvWrapper::Write(fd, b, n);
  }
  int Remove(std::string_view p) override {
    Step(kNamed);
    return EnvWrapper::Remove(p);
  }
  int SetModifiedOpen(int fd, int64_t nanos) override {
    Step(kWritten);
    return EnvWrapper::SetModifiedOpen(fd, nanos);
  }
  int LockExclusive(int fd) override {
    Step(kLocked);
    return EnvWrapper::LockExclusive(fd);
  }
  int ShareLock(int fd, bool exclusive) override {
    Step(kLocked);
    return EnvWrapper::ShareLock(fd, exclusive);
  }
  int OpenUnnamed(std::string_view d) override {
    Step(kUnnamed);
    return EnvWrapper::OpenUnnamed(d);
  }
  int NameUnnamed(int fd, std::string_view p) override {
    Step(kUnnamed);
    return EnvWrapper::NameUnnamed(fd, p);
  }
  int at;
  unsigned counted;
  int steps = 0;
};

// A host that makes no second names (hard links): Link fails with EPERM,
// as on a file system without them, or for another user's file where the
// kernel protects hard links.
struct NoLinksEnv : platform::EnvWrapper {
  NoLinksEnv() : EnvWrapper(platform::Env::Current()) {}
  int Link(std::string_view, std::string_view) override {
    errno = EPERM;
    return -1;
  }
};

// A clock that runs a second on each look, so that a bounded wait ends at
// once.
struct HurriedClock : platform::EnvWrapper {
  HurriedClock() : EnvWrapper(platform::Env::Current()) {}
  int64_t NowMicros() override { return EnvWrapper::NowMicros() + (ticks += 1000000); }
  int64_t ticks = 0;
};

// The exit status of a child of RunKilled that could not become its user.
constexpr int kNoUser = 99;

// Runs work in a child, as the user `user` when one is given (kNoUser when
// it cannot become that user), without second names unless links, ended by
// a CrashEnv counting `counted` before its step `at` (-1: never); the
// child's exit status.
inline int RunKilled(int at, std::optional<uint32_t> user, bool links, unsigned counted,
                     const std::function<int()>& work) {
  return platform::WaitChild(platform::StartChild([&]() {
    if (user && (::setresgid(*user, *user, *user) != 0 || ::setresuid(*user, *user, *user) != 0))
      return kNoUser;
    NoLinksEnv plain;
    std::optional<platform::ScopedEnv> noLinks;
    if (!links) noLinks.emplace(plain);
    CrashEnv env(at < 0 ? 1 << 30 : at, counted);
    platform::ScopedEnv scoped(env);
    return work();
  }));
}

}  // namespace testsupport
