// An environment that counts the calls that reach the operating system,
// for tests and benchmarks that say how many a piece of work makes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace testsupport {

// Each override adds one to its counter and forwards the call unchanged to the current
// environment. RawStat and FileStat both count as stats, Read and ReadAt as reads, Write and
// WriteAt as writes; calls not overridden here pass through uncounted.
struct CountingEnv : platform::EnvWrapper {
  CountingEnv() : EnvWrapper(platform::Env::Current()) {}
  int Open(std::string_view p, unsigned f, int m) override {
    ++opens;
    return EnvWrapper::Open(p, f, m);
  }
  int Close(int fd) override {
    ++closes;
    return EnvWrapper::Close(fd);
  }
  int RawStat(std::string_view p, platform::FileInfo* i) override {
    ++stats;
    return EnvWrapper::RawStat(p, i);
  }
  int FileStat(int fd, platform::FileInfo* i) override {
    ++stats;
    return EnvWrapper::FileStat(fd, i);
  }
  int64_t Read(int fd, void* b, size_t n) override {
    ++reads;
    return EnvWrapper::Read(fd, b, n);
  }
  int64_t ReadAt(int fd, void* b, size_t n, int64_t o) override {
    ++reads;
    return EnvWrapper::ReadAt(fd, b, n, o);
  }
  int64_t Write(int fd, const void* b, size_t n) override {
    ++writes;
    return EnvWrapper::Write(fd, b, n);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    ++writes;
    return EnvWrapper::WriteAt(fd, b, n, o);
  }
  bool ListDirectory(std::string_view d, std::vector<std::string>* n) override {
    ++lists;
    return EnvWrapper::ListDirectory(d, n);
  }
  std::FILE* OpenStream(int fd, const char* m) override {
    ++streams;
    return EnvWrapper::OpenStream(fd, m);
  }
  // Zeroes every counter, so a test can set up first and then count only the work it measures.
  void Reset() { opens = closes = stats = reads = writes = lists = streams = 0; }
  int64_t opens = 0, closes = 0, stats = 0, reads = 0, writes = 0, lists = 0, streams = 0;
};

}  // namespace testsupport
