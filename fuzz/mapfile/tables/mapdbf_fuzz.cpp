// A dBASE table registered as a map table and read through it.
#include <cstdint>

#include "fuzz/mapfile/tables/register.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Register(data, size, "in.dbf", 1);
  return 0;
}
