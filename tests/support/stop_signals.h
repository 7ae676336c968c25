// Stop signals a test sends to a child of its own. The programs keep a stop
// signal they inherited ignored (a background job of a non-interactive
// shell starts with interrupts ignored), so a test that sends one first
// gives the child the default action, whatever the test program inherited.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace testsupport {

// In a forked child, before it installs its handlers.
inline void TakeStopSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

// Words that start a program with the stop signals at their default.
inline std::vector<std::string> StopSignalsTaken() {
  return {"env", "--default-signal=INT,TERM,HUP"};
}

}  // namespace testsupport
