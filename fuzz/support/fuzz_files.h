// What every fuzz target shares: a folder of its own process for the files
// it writes, the input cut into the files of a set, and quiet helpers.
//
// A reader that takes paths gets the fuzzer's bytes as a file, as a received
// file would reach it. An input for a set of files (a shapefile with its
// index, a table with its companions) holds their bytes one after another,
// separated by kPartSeparator; a part that is missing or empty removes that
// file, so that a set without one of its companions is tried too. The seed
// corpora (tools/run-fuzz) are made the same way.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

inline constexpr std::string_view kPartSeparator = "\n--fuzz-next-file--\n";

// A fresh folder of this process (under TMPDIR, else /tmp), removed when the
// process ends normally. libFuzzer's crash exits leave it, which a crashed
// run's reproduction may use.
inline const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gsbfuzz.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("fuzz: cannot make a temporary folder");
      std::abort();
    }
    static std::string kept = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(kept, ignored);
    });
    return pattern;
  }();
  return folder;
}

inline std::string PathOf(std::string_view name) { return Folder() + "/" + std::string(name); }

// Writes bytes at the name in the folder (replacing what was there) and gives
// the path.
inline std::string Write(std::string_view name, std::string_view bytes) {
  const std::string path = PathOf(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

inline void Remove(std::string_view name) { std::remove(PathOf(name).c_str()); }

// The input as text.
inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The parts of an input, at most `most` (the last keeps any further
// separators).
inline std::vector<std::string_view> Parts(const uint8_t* data, size_t size, size_t most) {
  std::vector<std::string_view> parts;
  std::string_view rest = Bytes(data, size);
  while (parts.size() + 1 < most) {
    const size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  return parts;
}

// Writes the parts at the names, in order; a name without its part, or with
// an empty one, is removed.
inline void WriteSet(const uint8_t* data, size_t size, const std::vector<std::string>& names) {
  const std::vector<std::string_view> parts = Parts(data, size, names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (i < parts.size() && !parts[i].empty())
      Write(names[i], parts[i]);
    else
      Remove(names[i]);
  }
}

// The input as a C string without its NULs past the first (texts the readers
// take as strings).
inline std::string Text(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, text.find('\0'));
}

}  // namespace fuzzsupport
