// The rollback journal of a group of files changed together (pager.h's
// groups): the bytes a change is about to write over, and the sizes the
// files had at their last commit, kept in a file beside them before the
// first byte of the change reaches them. A process killed in the middle of
// a change leaves the journal; played back, it gives every file the bytes
// and the size of its last commit.
//
// A journal names its files by their role in the group (a number from 1 to
// 255 its maker gives), never by a path: who plays it back gives each
// role's path, derived from what the files belong to, so a journal carried
// to another folder or written by someone else can only reach the files of
// the name it lies beside. Its bytes, every number little-endian:
//
//   the header, 128 bytes at offset 0:
//     0   the magic "GSBROWJ1"; "GSBROWJ0" says no change is under way
//     8   u32 the version, 1
//     12  u32 the change's number (each change of a group has a new one)
//     16  u32 the page size, 512
//     20  u32 the files, 0 to 4
//     24  four times: u32 the role (0 for an unused place), u32 0, i64 the
//         file's size at the last commit, i64 its modification time then
//         (nanoseconds since 1970; 0 unknown)
//     120 u32 CRC-32 of bytes 0 to 119
//     124 u32 0
//   then records of 540 bytes, each a page as the last commit left it:
//     0   u32 the change's number
//     4   u32 the role
//     8   u32 the bytes of the page the file held (1 to 512)
//     12  u32 0
//     16  i64 the page number (its first byte is at page * 512)
//     24  512 bytes of the page, zeros past those the file held
//     536 u32 CRC-32 of bytes 0 to 535
//   The records end at the first one that does not check (a change's writer
//   killed while it wrote them, or a record of an earlier change).
//
// Who may act on it: a journal counts only when it is a plain file (no
// link) of the running user's that no one else may write, and it is played
// only onto files of the running user's that are no links. A journal that is
// empty (its maker killed before it wrote) or begins with the cleared mark
// is stale: its owner removes it, anyone else passes it by. Any other file
// at the name that is no whole journal is refused as a damaged one, never
// removed: a file of the user's own may have that name. The writer of a
// change holds an exclusive share lock on the journal (Env::ShareLock) from
// its making to its removal: a journal whose lock another holder keeps
// belongs to a live writer and is never touched. A lock counts only while
// the name still reaches the file locked: whoever locks looks again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace layerio {

inline constexpr int kJournalFilesMost = 4;
inline constexpr int kJournalHeaderBytes = 128;
inline constexpr int kJournalRecordBytes = 540;
inline constexpr int kJournalPageBytes = 512;

struct JournalHeader {
  uint32_t change = 0;
  int count = 0;
  uint8_t roles[kJournalFilesMost] = {};
  int64_t sizes[kJournalFilesMost] = {};
  int64_t modified[kJournalFilesMost] = {};
};

// The journal's path beside a file: its name with the extension ".journal"
// in place of its own.
std::string JournalPathBeside(const std::string& path);

void JournalEncodeHeader(const JournalHeader& header, unsigned char out[kJournalHeaderBytes]);
void JournalEncodeRecord(uint32_t change, uint8_t role, int64_t page, int32_t valid,
                         const unsigned char* bytes, unsigned char out[kJournalRecordBytes]);
// The offset of the magic and its length: a writer that has committed its
// change writes the cleared mark there.
inline constexpr int kJournalMagicBytes = 8;
inline constexpr char kJournalCleared[kJournalMagicBytes + 1] = "GSBROWJ0";

// A plain file of the running user's that no one else may write.
bool JournalOwnFile(const platform::FileInfo& info);

// The journals this process holds (a group's writer registers its own), so
// that an open in the same process passes them by.
void JournalHeldHere(const std::string& path, bool held);

// A journal at the path, checked and held: a plain file (no link) opened
// without following one, the file the name showed, locked (exclusively when
// the user's own, else shared), still named by the path once locked, and
// its start read.
struct JournalTaken {
  int fd = -1;  // closed with the object unless released
  bool own = false;
  bool stale = false;
  JournalHeader header;  // when not stale
  JournalTaken() = default;
  JournalTaken(const JournalTaken&) = delete;
  JournalTaken& operator=(const JournalTaken&) = delete;
  ~JournalTaken();
  int Release();
};
enum class JournalTake {
  kGone,     // nothing at the name
  kTaken,    // *taken holds it: stale, or a whole header (only when own)
  kBusy,     // another holder keeps its lock, or the name went on changing
  kRefused,  // no journal of a change a writer here could make
};
JournalTake JournalTakeOver(const std::string& path, JournalTaken* taken);

enum class JournalSettled {
  kNone,     // no journal, a stale one, or one this process holds
  kPlayed,   // the files are as their last commit left them; the journal is gone
  kBusy,     // a live writer holds it: the files are in use
  kRefused,  // it fails a check; nothing was changed (*name: the journal)
  kFailed,   // a file could not be written or cut (*name); the journal stays
};
struct JournalRole {
  uint8_t role;
  std::string path;  // the file of the role, as the journal's owner derives it
};
// Settles the journal at the path: a stale one of the user's own goes, one
// that names a change under way is played back onto the files of its
// roles (a role whose file is gone is passed by: a journal never makes a
// file), each file given back its modification time too (a definition
// dated against its data file still finds it current), and then removed.
JournalSettled JournalSettle(const std::string& path, const std::vector<JournalRole>& roles,
                             std::string* name);

}  // namespace layerio
