// A data file with its compound index (.dbf, .cdx) through the xBase
// engine: the production index opened with the table (or, when the header
// does not name one, opened by name), every tag walked and searched.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/xbase/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CODE4& c4 = fuzzxbase::Engine();
  c4.autoOpen = 1;
  fuzzsupport::WriteSet(data, size, {"in.dbf", "in.cdx"});
  if (DATA4* table = d4open(&c4, fuzzsupport::PathOf("in.dbf").c_str())) {
    c4.errorCode = 0;
    if (!d4tagNext(table, nullptr)) i4open(table, fuzzsupport::PathOf("in.cdx").c_str());
    c4.errorCode = 0;
    fuzzxbase::Walk(table);
    c4.errorCode = 0;
    d4close(table);
  }
  c4.errorCode = 0;
  return 0;
}
