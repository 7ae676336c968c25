// The watch for a full disk that gsbtool and lio install while they write
// an output. It stands alone, over the platform layer only, so that a
// program that links the libraries rather than their objects (the tests)
// can hold it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/env.h"

namespace tableoutput {

// Watches a run's writes for a full disk: installed over the Env while a
// program writes an output (platform::ScopedEnv), it notes a write, a file
// or folder made, a rename or a stream closed that failed for want of room
// (ENOSPC, EDQUOT), so that the program says the
// disk is full whatever code the library that met it gave (the map-table
// library's codes name what could not be done: a row, a definition, a
// table, not why).
class DiskWatch : public platform::EnvWrapper {
 public:
  DiskWatch() : EnvWrapper(platform::Env::Current()) {}
  bool Full() const { return full_; }

  int Open(std::string_view path, unsigned flags, int permission) override;
  int64_t Write(int fd, const void* bytes, size_t count) override;
  int64_t WriteAt(int fd, const void* bytes, size_t count, int64_t offset) override;
  // Passed on whole, so that the host's one call for a run of pages stays
  // one call under the watch (the default would split it piece by piece).
  int64_t WriteAtGather(int fd, const WritePiece* pieces, int count, int64_t offset) override;
  int Truncate(int fd, int64_t length) override;
  int Sync(int fd) override;
  int CloseStream(std::FILE* stream) override;
  int Rename(std::string_view from, std::string_view to) override;
  int MakeDirectory(std::string_view path) override;
  int Link(std::string_view from, std::string_view to) override;

 private:
  int Noted(int result);
  int64_t Wrote(int64_t done, size_t count);
  bool full_ = false;
};

}  // namespace tableoutput
