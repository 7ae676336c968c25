// The rollback journal of a group of files changed together (pager.h's
// groups): the bytes a change is about to write over, and the sizes the
// files had at their last commit, kept in a file beside them before the
// first byte of the change reaches them. A process killed in the middle of
// a change leaves the journal; played back, it gives every file the bytes
// and the size of its last commit.
//
// A journal names its files by their role in the group (a number from 1 to
// 255 its maker gives), never by a path: who plays it back gives each
// role's path, derived from what the files belong to. It also records the
// identity of every file its change was writing (device and inode) and of
// itself, for every page it keeps the states the change wrote there, and
// the largest size the change may give each file: it is played only onto
// the very files it was written for, as a killed change left them, and a
// journal carried to another folder, copied, or written by someone else is
// never played. Its bytes, every number little-endian:
//
//   the header, 256 bytes at offset 0:
//     0   the magic "GSBROWJ1"; "GSBROWJ0" says no change is under way
//     8   u32 the version, 3 (one of version 2, which records no reach, is
//         played without that check; one of version 1 is not played)
//     12  u32 the change's number (each change of a group has a new one)
//     16  u32 the page size, 512
//     20  u32 the files, 0 to 4
//     24  u64 the device and 32 u64 the inode of the journal's own file
//     40  four times 48 bytes (zeros for an unused place):
//           0   u32 the role, 1 to 255
//           4   u32 0
//           8   i64 the file's size at the last commit
//           16  i64 its modification time then (nanoseconds since 1970; 0
//               unknown)
//           24  u64 the device and 32 u64 the inode of the file the change
//               writes (a link at the file's name is followed to it)
//           40  u64 0
//     232 16 zero bytes
//     248 u32 CRC-32 of bytes 0 to 247
//     252 u32 0
//   then records of 544 bytes. A page's window is the bytes of the page
//   the file held at the last commit: from page * 512, at most 512 of them,
//   none at or past the committed size. A record keeps the page's window as
//   the last commit left it (its image), or a state the change wrote into
//   it, or both; or it is a reach:
//     0   u32 the change's number
//     4   u32 the role
//     8   u32 the bytes of the image (1 to 512, the whole window), or 0 for
//         a record of a state only, or of a reach
//     12  u32 the count of bytes the window holds after a write of the
//         change (0 to the window's size), 0xFFFFFFFF for no state, or
//         0xFFFFFFFE for a reach
//     16  i64 the page number; of a reach, the largest size the change may
//         give the file from then on (not below its committed size)
//     24  u32 CRC-32 of the bytes the window holds after that write (0
//         without a state)
//     28  512 bytes of the image, zeros past its bytes (all zeros without
//         one)
//     540 u32 CRC-32 of bytes 0 to 539
//   A page has one image, in a record before any record of a state of it; a
//   page written more than once in a change has a state for each write. A
//   reach is written before the change makes the file longer than the
//   last reach (or its committed size): a file longer than every reach of
//   its role was not left so by the change. The records end at the first
//   one that does not check (a change's writer killed while it wrote them,
//   or a record of an earlier change).
//
// Who may act on it: a journal counts only when it is a plain file (no
// link) of the running user's that no one else may write. A journal that is
// empty (its maker killed before it wrote) or begins with the cleared mark
// is stale: its owner removes it, anyone else passes it by. Any other file
// at the name that is no whole journal is refused as a damaged one, never
// removed: a file of the user's own may have that name. The writer of a
// change holds an exclusive share lock on the journal (Env::ShareLock) from
// its making to its removal: a journal whose lock another holder keeps
// belongs to a live writer and is never touched. A lock counts only while
// the name still reaches the file locked: whoever locks looks again.
// Another table's journal (in the folder of a file a table reads) is only
// looked at (JournalLookFor), never played or removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace layerio {

inline constexpr int kJournalFilesMost = 4;
inline constexpr int kJournalHeaderBytes = 256;
inline constexpr int kJournalRecordBytes = 544;
inline constexpr int kJournalPageBytes = 512;
inline constexpr uint32_t kJournalVersion = 3;
// The last version that records no reach (still played, without that check).
inline constexpr uint32_t kJournalVersionWithoutReach = 2;
// Where the header's parts are (above): its own file's identity, the
// places of the files, a place's identity, the header's CRC-32.
inline constexpr int kJournalSelfAt = 24;
inline constexpr int kJournalPlacesAt = 40;
inline constexpr int kJournalPlaceBytes = 48;
inline constexpr int kJournalPlaceFileAt = 24;
inline constexpr int kJournalHeaderCrcAt = 248;

// A file as the journal records it: its device and inode.
struct JournalFileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const JournalFileId&) const = default;
};
JournalFileId JournalIdOf(const platform::FileInfo& info);

struct JournalHeader {
  uint32_t version = kJournalVersion;
  uint32_t change = 0;
  JournalFileId journal;  // the journal's own file
  int count = 0;
  uint8_t roles[kJournalFilesMost] = {};
  int64_t sizes[kJournalFilesMost] = {};
  int64_t modified[kJournalFilesMost] = {};
  JournalFileId files[kJournalFilesMost] = {};
};

// What a page's window holds after a write: the count of its bytes and
// their CRC-32.
struct JournalPageState {
  int32_t count = 0;
  uint32_t crc = 0;
  bool operator==(const JournalPageState&) const = default;
};
// The state of a window that holds `count` bytes (those at `bytes`).
JournalPageState JournalStateOf(const unsigned char* bytes, int32_t count);
// The size of a page's window in a file whose committed size is `size`.
int32_t JournalWindow(int64_t page, int64_t size);

// One record: an image (held > 0, its bytes), a state, or both; or a reach
// (reach >= 0, nothing else).
struct JournalRecord {
  uint8_t role = 0;
  int64_t page = 0;
  int32_t held = 0;
  const unsigned char* bytes = nullptr;  // held bytes
  bool hasState = false;
  JournalPageState state;
  int64_t reach = -1;
};

// The journal's path beside a file: its name with the extension
// kJournalExtension in place of its own.
inline constexpr const char* kJournalExtension = ".journal";
std::string JournalPathBeside(const std::string& path);

void JournalEncodeHeader(const JournalHeader& header, unsigned char out[kJournalHeaderBytes]);
enum class JournalHeaderIs { kGood, kEarlier, kDamaged };
// The header of the `n` bytes read from a journal's start; kEarlier for one
// of version 1.
JournalHeaderIs JournalDecodeHeader(const unsigned char* bytes, int64_t n, JournalHeader* out);
void JournalEncodeRecord(uint32_t change, const JournalRecord& record,
                         unsigned char out[kJournalRecordBytes]);
// A record as read back: its file's place in the header (that of its
// role), and what it holds, as JournalRecord has it (`bytes` into the
// bytes decoded).
struct JournalRecordRead {
  int place = 0;
  int64_t page = 0;
  int32_t held = 0;  // 0: a state only, or a reach
  const unsigned char* bytes = nullptr;
  bool hasState = false;
  JournalPageState state;
  int64_t reach = -1;  // of a reach, else -1
};
// kEnd: a record that does not check (the records end there: its writer
// was killed while it wrote it, or it is of an earlier change); kDamaged:
// one that checks but says what no writer writes.
enum class JournalRecordIs { kEnd, kGood, kDamaged };
JournalRecordIs JournalDecodeRecord(const JournalHeader& header,
                                    const unsigned char bytes[kJournalRecordBytes],
                                    JournalRecordRead* out);
// Reads the records of the journal open as fd in runs and hands each good
// one, with its offset in the journal, to `use` (false from it stops);
// false when one is damaged, the file cannot be read, or `use` stopped.
bool JournalForEachRecord(int fd, const JournalHeader& header,
                          const std::function<bool(const JournalRecordRead&, int64_t)>& use);
// The offset of the magic and its length: a writer that has committed its
// change writes the cleared mark there.
inline constexpr int kJournalMagicBytes = 8;
inline constexpr char kJournalCleared[kJournalMagicBytes + 1] = "GSBROWJ0";

// A plain file of the running user's that no one else may write.
bool JournalOwnFile(const platform::FileInfo& info);

// Why a journal was not played, or a change's journal could not be made.
enum class JournalWhy : uint8_t {
  kNone,
  kNotPlain,          // a link, folder, FIFO or device stands at its name
  kNotYours,          // another user's, or others may write it (owner)
  kUnreadable,        // it cannot be read
  kUnwritable,        // the user's own, but it cannot be opened for writing
  kDamaged,           // it is no whole journal
  kEarlier,           // written by an earlier version
  kNotItsOwn,         // not the file its change wrote: copied or received
  kOtherRole,         // it names a file no change of the table writes
  kFilesGone,         // every file of it is gone
  kNotTheFiles,       // the files at the names are not the ones it was for
  kSize,              // a file is shorter than the journal can make whole (file)
  kLonger,            // a file is longer than its change could make it (file)
  kNotRegular,        // a file of it is not a regular file of the user's (file)
  kUnsettled,         // a writer finds a journal of a change nobody played
  kWriteNotOwn,       // a writer's file is not a regular file of the user's (file)
  kWriteElsewhere,    // a writer's file is not the one its name reaches (file)
  kWriteLinked,       // a writer's file has another name, a hard link (file)
  kWriteThroughLink,  // a writer's file is named by a symbolic link (file, target)
  // A writer's file lies outside its definition's folder, links resolved
  // (file; target, where a folder link of its path leads, when it differs).
  kWriteOutside,
  kCannotWrite,  // a file of it cannot be written back (file)
  // Another table's journal of a change cut short of a file a reader reaches
  // through a symbolic link (file, target).
  kLinkedChange,
  // Another table's journal of a change cut short of a file a reader reads
  // by no symbolic link at its name (file; target, where a folder link of
  // its path leads, when it differs).
  kOtherChange,
};
// What the table's files are, as far as a journal that is not played can
// tell: of kNotItsOwn, whether the files beside it are those its change
// was writing, as a kill left them (copied or moved with the journal).
enum class JournalFilesAre : uint8_t {
  kUnknown,  // not as its change left them, or not looked at
  kWhole,    // they hold nothing of the change: as its last commit left them
  kTorn,     // they hold part of the change
};
struct JournalRefusal {
  JournalWhy why = JournalWhy::kNone;
  uint32_t owner = 0;                                 // kNotYours
  std::string file;                                   // the file it is about, where it is one
  std::string target;                                 // where a link at `file` leads
  bool writing = false;                               // a writer's journal could not be made
  JournalFilesAre files = JournalFilesAre::kUnknown;  // kNotItsOwn
};
// What follows "The row journal <path> " in the refusal's message: why it
// was not played (or could not be made) and what the user may do.
std::string JournalRefusalText(const JournalRefusal& refusal);

// The journals this process holds (a group's writer registers its own), so
// that an open in the same process passes them by.
void JournalHeldHere(const std::string& path, bool held);
bool JournalIsHeldHere(const std::string& path);

// A journal at the path, checked and held: a plain file (no link) opened
// without following one, the file the name showed, locked (exclusively when
// the user's own, else shared), still named by the path once locked, and
// its start read.
struct JournalTaken {
  int fd = -1;  // closed with the object unless released
  bool own = false;
  bool stale = false;
  JournalHeader header;    // when not stale
  JournalRefusal refusal;  // when refused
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
  kRefused,  // no journal of a change a writer here could make (its refusal)
};
JournalTake JournalTakeOver(const std::string& path, JournalTaken* taken);

// A look, read only, at a journal another table keeps (one in the folder
// of a file a reader's table reads, other than the table's own): whether it
// records a change of one of the files (their identities; *which, the
// index of the one it names) that is under way or was cut short, so that
// the file may be torn. It is never played or removed here: only an open of
// the table it belongs to does that. `strict`: the journal is of the name
// of the file's own table (beside the file, of its stem), and what stands
// at its name is refused as an open of that table would refuse it; any
// other name is the table's only when it holds a whole journal naming one
// of the files, so that a file of the user's own of such a name keeps no
// table from opening.
enum class JournalOfFile {
  kNone,      // nothing at the name, a stale journal, or one of other files
  kBusy,      // a live writer holds it
  kCutShort,  // it names the file, and its change was cut short
  kRefused,   // a file at its name fails a check (*refusal), as an open of
              // its own table would find
};
JournalOfFile JournalLookFor(const std::string& path, const std::vector<JournalFileId>& files,
                             bool strict, int* which, JournalRefusal* refusal);

}  // namespace layerio
