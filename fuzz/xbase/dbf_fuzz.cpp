// A data file (.dbf) alone through the xBase engine: opened and read whole.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/xbase/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CODE4& c4 = fuzzxbase::Engine();
  c4.autoOpen = 0;
  const std::string path = fuzzsupport::Write("in.dbf", fuzzsupport::Bytes(data, size));
  if (DATA4* table = d4open(&c4, path.c_str())) {
    fuzzxbase::Walk(table);
    c4.errorCode = 0;
    d4close(table);
  }
  c4.errorCode = 0;
  return 0;
}
