// gsbbuild: builds a boundary file and its attribute file from one input
// table. See builder/program.h for the command line and the exit values.
#include "builder/console.h"
#include "builder/program.h"
#include "platform/crt.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  // The build runs in phases (geometry, attribute table, attribute file),
  // each freeing what the next one asks for again.
  platform::KeepFreedHeap();
  // An interrupted run removes its temporary files and its lock.
  platform::InstallStopHandlers();
  // The table library's log files ("Error.log", "Trace.log") are the
  // program's: started here, not by linking the library, and only once the
  // input is open, so that a refused run leaves the working folder as it
  // was.
  return GsbBuildMain(argc, argv, BuildTableLogStart, BuildTableLogFiles);
}
