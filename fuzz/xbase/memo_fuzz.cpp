// A data file with its memo files (.dbf, .fpt, .dbt) through the xBase
// engine: every memo of every record read.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/xbase/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CODE4& c4 = fuzzxbase::Engine();
  c4.autoOpen = 0;
  fuzzsupport::WriteSet(data, size, {"in.dbf", "in.fpt", "in.dbt"});
  if (DATA4* table = d4open(&c4, fuzzsupport::PathOf("in.dbf").c_str())) {
    fuzzxbase::Walk(table);
    c4.errorCode = 0;
    d4close(table);
  }
  c4.errorCode = 0;
  return 0;
}
