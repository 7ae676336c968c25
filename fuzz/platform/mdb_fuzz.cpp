// An Access database (.mdb) through the platform's reader over libmdb: each
// table opened and its rows read.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_files.h"
#include "platform/mdbread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Write("in.mdb", fuzzsupport::Bytes(data, size));
  std::string error;
  std::shared_ptr<mdbread::File> file = mdbread::File::Open(path, &error);
  if (!file) return 0;
  int tables = 0;
  for (const std::string& name : file->TableNames()) {
    if (++tables > 16) break;
    std::unique_ptr<mdbread::Table> table = file->OpenTable(name, &error);
    if (!table) continue;
    std::vector<mdbread::Row> rows;
    table->ReadRows(&rows, &error);
  }
  return 0;
}
