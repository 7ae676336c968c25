// A map table as it is received: the definition (.TAB) with its native data
// file, map file, row index and field index (.DAT, .MAP, .ID, .IND), opened
// through PXOpenTable and read whole; then the same definition asked for
// its query description.
#include <cstdint>

#include "fuzz/mapfile/tables/session.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Initialise();
  fuzzsupport::WriteSet(data, size, {"in.TAB", "in.DAT", "in.MAP", "in.ID", "in.IND"});
  const std::string path = fuzzsupport::PathOf("in.TAB");
  if (PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    fuzzmapfile::ReadAndClose(table);
  PXQueryInfo* info = nullptr;
  if (PXGetQueryInfo(path.c_str(), &info)) PXFreeQueryInfo(&info);
  return 0;
}
