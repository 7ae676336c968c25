// An Excel workbook (.xls, records alone or in a compound file) registered as a map table and read
// through it.
#include <cstdint>

#include "fuzz/mapfile/tables/register.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Register(data, size, "in.xls", 4);
  return 0;
}
