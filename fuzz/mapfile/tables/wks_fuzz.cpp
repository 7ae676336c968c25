// A Lotus worksheet (.wk1, .wk3, .wks) registered as a map table and read through it.
#include <cstdint>

#include "fuzz/mapfile/tables/register.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Register(data, size, "in.wk1", 2);
  return 0;
}
