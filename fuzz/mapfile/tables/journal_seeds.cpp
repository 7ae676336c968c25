// fuzz_mapjournal_seeds TABLE.TAB: leaves beside a map table the journal of
// an update of its first row cut short, as a writer killed after the
// journal reached its file and before the table's files did, so that the
// journal target's seed corpus holds a journal the library wrote itself.
// The table's files are as before; the journal names the change.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "layerio.h"
#include "platform/env.h"

namespace {

// Ends the process before the second write: the first is the journal's.
struct StopAfterJournal : platform::EnvWrapper {
  StopAfterJournal() : EnvWrapper(platform::Env::Current()) {}
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    if (writes++ == 1) std::_Exit(0);
    return EnvWrapper::WriteAt(fd, b, n, o);
  }
  int writes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_mapjournal_seeds TABLE.TAB\n", stderr);
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (!PXInitialize(PX_INTERFACE_NUMBER)) std::_Exit(1);
    PXTableHandle table = PXOpenTable(argv[1], PX_OPEN_READ_WRITE);
    static char text[PX_ROW_TEXT_SIZE];
    PXObject object{};
    if (!table || PXFetchRow(table, 1, text, &object) != 1) std::_Exit(1);
    const std::string row = text;
    StopAfterJournal stop;
    platform::ScopedEnv scoped(stop);
    PXUpdateRow(table, 2, row.c_str(), &object);
    std::_Exit(1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "fuzz_mapjournal_seeds: %s: no journal was left\n", argv[1]);
    return 1;
  }
  return 0;
}
