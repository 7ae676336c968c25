// A map table received with a row journal beside it (a writer killed in
// the middle of a change): the definition, its native data file, map file,
// row index, field index and the journal ("in.journal"), opened through
// PXOpenTable, which plays the journal back or refuses it, and read whole.
#include <cstdint>
#include <filesystem>

#include "fuzz/mapfile/tables/session.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Initialise();
  fuzzsupport::WriteSet(data, size,
                        {"in.TAB", "in.DAT", "in.MAP", "in.ID", "in.IND", "in.journal"});
  // Only the user's own journal that no one else may write is played.
  std::error_code ignored;
  std::filesystem::permissions(
      fuzzsupport::PathOf("in.journal"),
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  const std::string path = fuzzsupport::PathOf("in.TAB");
  if (PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    fuzzmapfile::ReadAndClose(table);
  return 0;
}
