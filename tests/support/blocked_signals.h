// The signals the calling thread blocks, for tests that check a call gives
// the thread back its mask exactly as it found it.
#pragma once

#include <csignal>
#include <string>

namespace testsupport {

// One character a signal, from signal 1: 'b' blocked, '-' not.
inline std::string BlockedSignals() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  std::string blocked;
  for (int signal = 1; signal < SIGRTMAX; ++signal)
    blocked += sigismember(&now, signal) ? 'b' : '-';
  return blocked;
}

}  // namespace testsupport
