// A dBASE table through the boundary engine's reader: dbOpen, every record
// with dbRead, then a few by number; and through the checks the programs
// make of the same bytes before the engine reads them: the records marked
// deleted, and its texts against a code page of one byte and one of many
// bytes a character (formats/dbfrecords.h, formats/codepage.h).
#include <cstdint>

#include "formats/codepage.h"
#include "formats/dbfdeleted.h"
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
  formats::CountDeletedRecords(path);
  for (const char* codePage : {"1252", "UTF-8"}) {
    formats::DbaseCodePageSource source;
    source.file = path;
    source.codePage = codePage;
    formats::DbaseTextsRefusal(path, source);
  }
  return 0;
}
