// gsbbuild: builds a boundary file and its attribute file from one input
// table. See builder/program.h for the command line and the exit values.
#include "builder/console.h"
#include "builder/program.h"
#include "platform/crt.h"
#include "platform/env.h"
#include "tables/qtablefr.h"

namespace {

// The block cache of the table library's engine context.
constexpr long kBuildTableCacheBytes = 8L << 20;

}  // namespace

int main(int argc, char** argv) {
  // The build runs in phases (geometry, attribute table, attribute file),
  // each freeing what the next one asks for again.
  platform::KeepFreedHeap();
  // The temporary attribute table is written once, in order, and read back
  // by a reader of its own: a block cache sized by the free memory (up to
  // 50 MB) would only hold what the system's cache holds anyway.
  CQmsFolioRackTable::SetMemStartMax(kBuildTableCacheBytes);
  // An interrupted run removes its temporary files and its lock.
  platform::InstallStopHandlers();
  // The table library's log files ("Error.log", "Trace.log") are the
  // program's: started here, not by linking the library, and only once the
  // input is open, so that a refused run leaves the working folder as it
  // was.
  return GsbBuildMain(argc, argv, BuildTableLogStart, BuildTableLogFiles);
}
