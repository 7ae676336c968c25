// A dBASE table with its memo and index files (.dbf, .fpt, .cdx) through
// the table library's xBase table, as gsbbuild reads its attribute inputs.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/tables/read.h"
#include "tables/qtablefr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.dbf", "in.fpt", "in.cdx"});
  CQmsFolioRackTable table("", fuzzsupport::PathOf("in.dbf").c_str());
  fuzztables::ReadWhole(table);
  return 0;
}
