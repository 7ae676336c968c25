// Who wrote a file: the signature a process leaves inside what it writes for
// itself (a replace's journal), so that a reader recognises what it wrote and
// tells the process and the machine apart from any other.
//
// A signature names the process (its id and its start, in clock ticks after
// the machine's boot: an id reused by a later process has another start) and
// the machine (the id of its boot, which no other boot shares, and its host
// name). It is read from the host's process information through Env; what
// cannot be read stays zero or empty, never guessed.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr size_t kBootIdSize = 36;   // the boot id as text, "xxxxxxxx-xxxx-..."
inline constexpr size_t kHostNameMax = 64;  // the longest host name kept

struct ProcessSignature {
  uint32_t pid = 0;
  uint64_t start = 0;  // clock ticks after boot
  std::string boot;    // kBootIdSize characters, or empty
  std::string host;    // at most kHostNameMax bytes
  bool operator==(const ProcessSignature& o) const {
    return pid == o.pid && start == o.start && boot == o.boot && host == o.host;
  }
};

// The signature of the running process (computed on each call: a forked
// child has its own).
ProcessSignature ThisProcess();

}  // namespace platform
