// A dBASE table through the boundary engine's reader: dbOpen, every record
// with dbRead, then a few by number.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "zonelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Write("in.dbf", fuzzsupport::Bytes(data, size));
  DbfHandle table{};
  if (dbOpen(&table, path.c_str()) == 0) {
    for (int n = 0; n < 100000 && dbRead(&table) == 0; ++n) {
    }
    for (uint32_t number :
         {0u, 1u, table.recordCount / 2, table.recordCount - 1, table.recordCount})
      dbReadByRecno(&table, number);
    dbClose(&table);
  }
  return 0;
}
