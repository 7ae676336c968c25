// A workbook (.xls) through the table library's ADO table and its
// spreadsheet provider: each of its first tables (sheets, then names) read
// whole, as gsbbuild would read one.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/tables/read.h"
#include "tables/adodb.h"
#include "tables/qtblado.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kParams =
      "Provider='Microsoft.Jet.OLEDB.4.0';Extended Properties='Excel 8.0'";
  const std::string path = fuzzsupport::Write("in.xls", fuzzsupport::Bytes(data, size));
  std::vector<std::string> tables;
  try {
    tables = adodb::Connect(std::string(kParams) + ";Data Source='" + path + "'")->TableNames();
  } catch (const adodb::ComError&) {
  }
  for (size_t i = 0; i < tables.size() && i < 4; ++i) {
    CQmsAdoTable table(path.c_str(), tables[i].c_str(), kParams);
    fuzztables::ReadWhole(table);
  }
  return 0;
}
