#pragma once

#include "tests/support/crash_env.h"

namespace testsupport {

// Ends the process, as kill -9 would, before the write numbered `at` (from
// 0) of those that change a file's bytes or its name: writes (each piece of
// a gathered write on its own, so a gathered write is also cut in two),
// cuts, time stamps, renames and removals. A child that installs it and
// runs to its end has met fewer writes than at; one it ended exits with
// kCrashed.
struct KillEnv : CrashEnv {
  explicit KillEnv(int at) : CrashEnv(at, kWritten | kNamed) {}
};

}  // namespace testsupport
