// A file changed in place under the handles that read it, as other programs
// change it: another file copied over it (cp other x), cut short
// (truncate), garbage written into its middle; for the tests of every
// reader that keeps a file open across its calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"

namespace filechange {

enum class Change { kCopyOther, kCutToHalf, kCutToNothing, kGarbageInTheMiddle };
inline constexpr Change kChanges[] = {Change::kCopyOther, Change::kCutToHalf, Change::kCutToNothing,
                                      Change::kGarbageInTheMiddle};

inline const char* NameOf(Change change) {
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
inline void Apply(Change change, const std::string& path, const std::string& other) {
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

// A file of bytes named name in dir, last changed an hour ago, so that a
// change now shows in its time whatever the clock's grain.
inline std::string WriteAged(const testsupport::TempDir& dir, const std::string& name,
                             const std::string& bytes) {
  const std::string path = dir.Write(name, bytes);
  std::filesystem::last_write_time(path,
                                   std::filesystem::last_write_time(path) - std::chrono::hours(1));
  return path;
}

}  // namespace filechange
