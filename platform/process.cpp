// The process signature, read from the host's process information files.
#include "platform/process.h"

#include <string_view>

#include "platform/env.h"

namespace platform {

namespace {

// The first `most` bytes of a small file of the host's ("" when it cannot be
// read).
std::string ReadSmall(const char* path, size_t most) {
  Env& env = Env::Current();
  const int fd = env.Open(path, kRead);
  if (fd < 0) return std::string();
  std::string text(most, '\0');
  const int64_t got = env.Read(fd, text.data(), text.size());
  env.Close(fd);
  text.resize(got > 0 ? size_t(got) : 0);
  return text;
}

std::string FirstLine(std::string text) {
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

uint64_t Number(std::string_view text) {
  uint64_t n = 0;
  for (char c : text) {
    if (!AsciiIsDigit(c)) return 0;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

}  // namespace

ProcessSignature ThisProcess() {
  ProcessSignature s;
  // "pid (name) state ppid ..." where the name may hold blanks and
  // parentheses: the fields after the last ')' are counted from the state
  // (field 3); the start is field 22.
  const std::string stat = ReadSmall("/proc/self/stat", 1024);
  const size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    s.pid = uint32_t(Number(std::string_view(stat).substr(0, stat.find(' '))));
    std::string_view rest = std::string_view(stat).substr(close + 1);
    for (int field = 3; !rest.empty(); ++field) {
      const size_t at = rest.find_first_not_of(' ');
      if (at == std::string_view::npos) break;
      rest = rest.substr(at);
      const size_t end = rest.find(' ');
      if (field == 22) {
        s.start = Number(rest.substr(0, end));
        break;
      }
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
  }
  s.boot = FirstLine(ReadSmall("/proc/sys/kernel/random/boot_id", 64));
  if (s.boot.size() != kBootIdSize) s.boot.clear();
  s.host = FirstLine(ReadSmall("/proc/sys/kernel/hostname", 256));
  if (s.host.size() > kHostNameMax) s.host.resize(kHostNameMax);
  return s;
}

}  // namespace platform
