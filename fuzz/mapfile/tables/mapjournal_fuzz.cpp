// A map table received with a row journal beside it (a writer killed in
// the middle of a change): the definition, its native data file, map file,
// row index, field index and the journal ("in.journal"), opened through
// PXOpenTable, which plays the journal back or refuses it, and read whole.
//
// A journal is played only onto the files it records by device and inode,
// and only when it is itself the file its change wrote. The files written
// here are new each run, so a journal whose header checks is given their
// identities (its CRC made anew), as the writer would have recorded them:
// the fuzzer then reaches the checks of the pages and the playback. A
// header that does not check is left as it is. A table of links to those
// files (ln.TAB) is opened first: its open looks at that journal, read
// only.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/crc32.h"
#include "formats/endian.h"
#include "fuzz/mapfile/tables/session.h"
#include "fuzz/support/fuzz_files.h"
#include "mapfile/foundation/filejournal.h"
#include "platform/env.h"

namespace {

using namespace layerio;

// The file of each role, as the table's journal names them.
const char* FileOfRole(uint32_t role) {
  switch (role) {
    case 1:
      return "in.DAT";
    case 2:
      return "in.MAP";
    case 3:
      return "in.ID";
    case 4:
      return "in.IND";
    default:
      return nullptr;
  }
}

void StoreIdentity(unsigned char* at, const std::string& path) {
  platform::FileInfo info;
  if (platform::Env::Current().RawStat(path, &info) != 0) return;
  QStoreU64LE(at, info.device);
  QStoreU64LE(at + 8, info.inode);
}

void GiveJournalItsFiles(const std::string& path) {
  std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char head[kJournalHeaderBytes];
  if (!io.read(reinterpret_cast<char*>(head), sizeof head)) return;
  if (QLoadU32LE(head + kJournalHeaderCrcAt) != formats::Crc32(head, kJournalHeaderCrcAt)) return;
  StoreIdentity(head + kJournalSelfAt, path);
  const uint32_t count = QLoadU32LE(head + 20);
  for (uint32_t i = 0; i < count && i < uint32_t(kJournalFilesMost); ++i) {
    unsigned char* place = head + kJournalPlacesAt + kJournalPlaceBytes * i;
    if (const char* file = FileOfRole(QLoadU32LE(place)))
      StoreIdentity(place + kJournalPlaceFileAt, fuzzsupport::PathOf(file));
  }
  QStoreU32LE(head + kJournalHeaderCrcAt, formats::Crc32(head, kJournalHeaderCrcAt));
  io.seekp(0);
  io.write(reinterpret_cast<const char*>(head), sizeof head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzmapfile::Initialise();
  fuzzsupport::WriteSet(data, size,
                        {"in.TAB", "in.DAT", "in.MAP", "in.ID", "in.IND", "in.journal"});
  const std::string journal = fuzzsupport::PathOf("in.journal");
  // Only the user's own journal that no one else may write is played.
  std::error_code ignored;
  std::filesystem::permissions(
      journal, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  GiveJournalItsFiles(journal);
  // First a table of links to in.*, whose open only looks at the journal
  // beside the files they lead to (and refuses while it names them).
  const std::string links = fuzzsupport::PathOf("ln.TAB");
  std::filesystem::remove(links, ignored);
  std::filesystem::copy_file(fuzzsupport::PathOf("in.TAB"), links, ignored);
  for (const char* extension : {".DAT", ".MAP", ".ID", ".IND"}) {
    const std::string link = fuzzsupport::PathOf(std::string("ln") + extension);
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(std::string("in") + extension, link, ignored);
  }
  if (PXTableHandle table = PXOpenTable(links.c_str(), PX_OPEN_READ))
    fuzzmapfile::ReadAndClose(table);
  const std::string path = fuzzsupport::PathOf("in.TAB");
  if (PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    fuzzmapfile::ReadAndClose(table);
  return 0;
}
