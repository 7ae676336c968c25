// The rollback journal's bytes and its settling (filejournal.h).
#include "mapfile/foundation/filejournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "formats/crc32.h"
#include "formats/endian.h"

namespace layerio {

namespace {

// The first kJournalMagicBytes bytes of every journal header this code writes; the extra byte
// holds the literal's terminating zero and is never copied.
constexpr char kMagic[kJournalMagicBytes + 1] = "GSBROWJ1";
constexpr uint32_t kFirstVersion = 1;
// Put in a page record's "after" word when the record keeps no state of the page after the change;
// its state CRC must then be zero.
constexpr uint32_t kNoState = 0xFFFFFFFF;
// Put in the "after" word of a record that holds a reach, not a page image; such records are
// accepted only from versions past kJournalVersionWithoutReach.
constexpr uint32_t kReach = 0xFFFFFFFE;
constexpr int kPlacesAt = kJournalPlacesAt;
constexpr int kPlaceBytes = kJournalPlaceBytes;
constexpr int kHeaderCrcAt = kJournalHeaderCrcAt;
// A record's layout: change number at 0, role at 4, held count at 8, after word at 12, page (or
// reach) at 16, after CRC at 24, the page image from 28, and at 540 the CRC of all the bytes
// before it.
constexpr int kRecordImageAt = 28;
constexpr int kRecordCrcAt = 540;
// Records read at once while a journal is checked and played.
constexpr int kRecordsAtOnce = 64;

platform::Env& Env() { return platform::Env::Current(); }

// Never destroyed: a group's end at the last PXShutdown, from an exit
// handler, still finds them.
std::mutex& HeldLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::set<std::string>& Held() {
  static auto* held = new std::set<std::string>;
  return *held;
}


// Two infos name the same file when device and inode agree; size and times are not compared.
bool Same(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// An empty range counts as all zero.
bool AllZero(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

// Whether n bytes read from a journal's start say it is stale.
bool JournalStale(const unsigned char* head, int64_t n) {
  // Nothing read at all counts as stale, as does a header starting with the cleared marker; a
  // header shorter than the marker and not empty is not stale and goes on to decoding.
  return n == 0 ||
         (n >= kJournalMagicBytes && std::memcmp(head, kJournalCleared, kJournalMagicBytes) == 0);
}

// The place of a role in the header, -1 when it has none.
int PlaceOf(const JournalHeader& h, uint32_t role) {
  // Only the first h.count places are searched, so a role matching an unused place is not found.
  for (int i = 0; i < h.count; ++i)
    if (h.roles[i] == role) return i;
  return -1;
}

}  // namespace

// Decodes one record of kJournalRecordBytes at b. A bad CRC or a change number other than the
// header's is the end of the journal, not damage, so records left past the end by an earlier
// change are never played; a good CRC with contents outside the header's limits is damage.
JournalRecordIs JournalDecodeRecord(const JournalHeader& h, const unsigned char* b,
                                    JournalRecordRead* out) {
  if (QLoadU32LE(b + kRecordCrcAt) != formats::Crc32(b, kRecordCrcAt) || QLoadU32LE(b) != h.change)
    return JournalRecordIs::kEnd;
  // The role is looked up before the other checks so that a record naming a role the header lacks
  // is reported as damaged.
  const int place = PlaceOf(h, QLoadU32LE(b + 4));
  const uint32_t held = QLoadU32LE(b + 8);
  const uint32_t after = QLoadU32LE(b + 12);
  const int64_t page = QLoadI64LE(b + 16);
  const uint32_t afterCrc = QLoadU32LE(b + 24);
  if (place < 0) return JournalRecordIs::kDamaged;
  // A reach record stores the size in the page field; it must not be below the size the header
  // recorded for its place, and every other field and the whole image must be zero.
  if (after == kReach && h.version > kJournalVersionWithoutReach) {
    // A reach: the largest size the change may give the file, never below
    // the one it had.
    if (held != 0 || afterCrc != 0 || page < h.sizes[place] ||
        !AllZero(b + kRecordImageAt, size_t(kJournalPageBytes)))
      return JournalRecordIs::kDamaged;
    *out = JournalRecordRead{place, 0, 0, nullptr, false, JournalPageState{}, page};
    return JournalRecordIs::kGood;
  }
  // A page record's page must lie inside the size the header recorded. For example, if pages are
  // 512 bytes and the size is 1024, page 2 passes this check but gets a window of 0 below and is
  // damaged.
  if (page < 0 || page > h.sizes[place] / kJournalPageBytes) return JournalRecordIs::kDamaged;
  // The window is how many of the page's bytes the file held at the header's size, and it bounds
  // the held count and the after count.
  const int32_t window = JournalWindow(page, h.sizes[place]);
  // A record with no held bytes must carry a state; with no state its CRC must be zero, and image
  // bytes past the held count must be zero.
  const bool hasState = after != kNoState;
  if (window <= 0 || held > uint32_t(window) || (held == 0 && !hasState) ||
      (hasState && after > uint32_t(window)) || (!hasState && afterCrc != 0) ||
      !AllZero(b + kRecordImageAt + held, size_t(kJournalPageBytes) - held))
    return JournalRecordIs::kDamaged;
  *out = JournalRecordRead{place,
                           page,
                           int32_t(held),
                           b + kRecordImageAt,
                           hasState,
                           JournalPageState{hasState ? int32_t(after) : 0, afterCrc},
                           -1};
  return JournalRecordIs::kGood;
}

// Walks the records after the header in runs of kRecordsAtOnce, giving each good record and its
// file offset to use. It returns true at the first end record or at the end of the file, and false
// on a read error, a damaged record, or when use returns false.
bool JournalForEachRecord(int fd, const JournalHeader& h,
                          const std::function<bool(const JournalRecordRead&, int64_t)>& use) {
  std::vector<unsigned char> run(size_t(kRecordsAtOnce) * kJournalRecordBytes);
  for (int64_t at = kJournalHeaderBytes;;) {
    // A short read means the end of the file; a partial record at the tail is not decoded and ends
    // the walk as true.
    const int64_t n = Env().ReadAt(fd, run.data(), run.size(), at);
    if (n < 0) return false;
    const int64_t whole = n / kJournalRecordBytes;
    for (int64_t i = 0; i < whole; ++i) {
      JournalRecordRead r;
      switch (JournalDecodeRecord(h, run.data() + i * kJournalRecordBytes, &r)) {
        case JournalRecordIs::kEnd:
          return true;
        case JournalRecordIs::kDamaged:
          return false;
        case JournalRecordIs::kGood:
          // The offset passed is where this record starts in the journal file, from the run's
          // offset plus its index.
          if (!use(r, at + i * kJournalRecordBytes)) return false;
          break;
      }
    }
    if (n < int64_t(run.size())) return true;
    // This is reached only after a full run, so n equals the run's size and at moves to the next
    // record boundary.
    at += n;
  }
}

// A journal identifies a file by device and inode only, as Same compares them.
JournalFileId JournalIdOf(const platform::FileInfo& info) {
  return JournalFileId{info.device, info.inode};
}

// For a count of zero or less the CRC is zero, as the record decoder demands when a page has no
// state.
JournalPageState JournalStateOf(const unsigned char* bytes, int32_t count) {
  return JournalPageState{count, count > 0 ? formats::Crc32(bytes, size_t(count)) : 0};
}

// For example, if pages are 512 bytes and the size is 1300, page 2 starts at 1024 and its window
// is 276 bytes; a page starting at or past the size gets 0.
int32_t JournalWindow(int64_t page, int64_t size) {
  const int64_t at = page * kJournalPageBytes;
  return at >= size ? 0 : int32_t(std::min<int64_t>(kJournalPageBytes, size - at));
}

// The journal sits beside the file, named by the path's stem as platform::StemBeforeLastDot gives
// it, followed by kJournalExtension.
std::string JournalPathBeside(const std::string& path) {
  return std::string(platform::StemBeforeLastDot(path)) + kJournalExtension;
}

void JournalEncodeHeader(const JournalHeader& h, unsigned char out[kJournalHeaderBytes]) {
  // The header is zeroed first because the decoder rejects non-zero bytes in unused places,
  // reserved words and the gap before the CRC.
  std::memset(out, 0, kJournalHeaderBytes);
  std::memcpy(out, kMagic, kJournalMagicBytes);
  QStoreU32LE(out + 8, h.version);
  QStoreU32LE(out + 12, h.change);
  QStoreU32LE(out + 16, uint32_t(kJournalPageBytes));
  QStoreU32LE(out + 20, uint32_t(h.count));
  QStoreU64LE(out + kJournalSelfAt, h.journal.device);
  QStoreU64LE(out + kJournalSelfAt + 8, h.journal.inode);
  // At most kJournalFilesMost places are written even when h.count is larger; the count stored
  // above is not clamped, so such a header fails the decoder's count check.
  for (int i = 0; i < h.count && i < kJournalFilesMost; ++i) {
    unsigned char* at = out + kPlacesAt + kPlaceBytes * i;
    QStoreU32LE(at, h.roles[i]);
    QStoreI64LE(at + 8, h.sizes[i]);
    QStoreI64LE(at + 16, h.modified[i]);
    QStoreU64LE(at + kJournalPlaceFileAt, h.files[i].device);
    QStoreU64LE(at + kJournalPlaceFileAt + 8, h.files[i].inode);
  }
  // The CRC covers every byte before kHeaderCrcAt, the zeroed padding included.
  QStoreU32LE(out + kHeaderCrcAt, formats::Crc32(out, kHeaderCrcAt));
}

// Decodes a header of n bytes read from a journal's start. A journal of kFirstVersion is reported
// as earlier after checking only the magic and version, because its layout is not read. Anything
// else must be whole and within the supported versions, have the expected page size and a matching
// CRC, and have every reserved or unused byte zero.
JournalHeaderIs JournalDecodeHeader(const unsigned char* b, int64_t n, JournalHeader* out) {
  if (n < 12 || std::memcmp(b, kMagic, kJournalMagicBytes) != 0) return JournalHeaderIs::kDamaged;
  if (QLoadU32LE(b + 8) == kFirstVersion) return JournalHeaderIs::kEarlier;
  const uint32_t version = QLoadU32LE(b + 8);
  if (n < kJournalHeaderBytes || version < kJournalVersionWithoutReach ||
      version > kJournalVersion || QLoadU32LE(b + 16) != uint32_t(kJournalPageBytes) ||
      QLoadU32LE(b + kHeaderCrcAt) != formats::Crc32(b, kHeaderCrcAt) ||
      QLoadU32LE(b + kHeaderCrcAt + 4) != 0 ||
      !AllZero(b + kPlacesAt + kPlaceBytes * kJournalFilesMost,
               size_t(kHeaderCrcAt - kPlacesAt - kPlaceBytes * kJournalFilesMost)))
    return JournalHeaderIs::kDamaged;
  const uint32_t count = QLoadU32LE(b + 20);
  if (count > uint32_t(kJournalFilesMost)) return JournalHeaderIs::kDamaged;
  JournalHeader h;
  h.version = version;
  h.change = QLoadU32LE(b + 12);
  h.count = int(count);
  h.journal = JournalFileId{QLoadU64LE(b + kJournalSelfAt), QLoadU64LE(b + kJournalSelfAt + 8)};
  // Every place is checked, unused ones included, so that stray bytes past h.count make the header
  // damaged; each used role must lie in 1..255 and appear only once.
  for (int i = 0; i < kJournalFilesMost; ++i) {
    const unsigned char* at = b + kPlacesAt + kPlaceBytes * i;
    const uint32_t role = QLoadU32LE(at);
    const int64_t size = QLoadI64LE(at + 8);
    const bool used = i < h.count;
    if (QLoadU32LE(at + 4) != 0 || QLoadU64LE(at + 40) != 0 ||
        (used && (role == 0 || role > 255 || size < 0)) ||
        (!used && !AllZero(at, size_t(kPlaceBytes))))
      return JournalHeaderIs::kDamaged;
    for (int k = 0; k < i && used; ++k)
      if (h.roles[k] == role) return JournalHeaderIs::kDamaged;
    h.roles[i] = uint8_t(role);
    h.sizes[i] = size;
    h.modified[i] = QLoadI64LE(at + 16);
    h.files[i] = JournalFileId{QLoadU64LE(at + kJournalPlaceFileAt),
                               QLoadU64LE(at + kJournalPlaceFileAt + 8)};
  }
  *out = h;
  return JournalHeaderIs::kGood;
}

// Encodes a reach record when r.reach is zero or more, with the held count, the state and the
// image left zero as the decoder demands; otherwise it encodes a page record copying r.held image
// bytes. Either way the CRC goes last, over the bytes before it.
void JournalEncodeRecord(uint32_t change, const JournalRecord& r,
                         unsigned char out[kJournalRecordBytes]) {
  std::memset(out, 0, kJournalRecordBytes);
  QStoreU32LE(out, change);
  QStoreU32LE(out + 4, r.role);
  QStoreU32LE(out + 8, r.reach >= 0 ? 0u : uint32_t(r.held));
  if (r.reach >= 0) {
    QStoreU32LE(out + 12, kReach);
    QStoreI64LE(out + 16, r.reach);
    QStoreU32LE(out + kRecordCrcAt, formats::Crc32(out, kRecordCrcAt));
    return;
  }
  QStoreU32LE(out + 12, r.hasState ? uint32_t(r.state.count) : kNoState);
  QStoreI64LE(out + 16, r.page);
  QStoreU32LE(out + 24, r.hasState ? r.state.crc : 0);
  if (r.held > 0) std::memcpy(out + kRecordImageAt, r.bytes, size_t(r.held));
  QStoreU32LE(out + kRecordCrcAt, formats::Crc32(out, kRecordCrcAt));
}

// A journal counts as the user's own only when it is a regular file and no link, and the platform
// reports that the user alone owns it; only such a journal is opened for writing or played.
bool JournalOwnFile(const platform::FileInfo& info) {
  return !info.link && info.regular && platform::Env::Current().OwnsAlone(info);
}

// Builds the reason text for a refusal, which follows the journal's path in the message. A refusal
// made while starting a change uses the writing wording for the few reasons that have one; any
// other reason falls through to the general wording. "others" tells whether the owner is another
// user; for example, owner 1001 yields "it belongs to user 1001".
std::string JournalRefusalText(const JournalRefusal& r) {
  constexpr const char* kNothingChanged = ". No file was changed";
  constexpr const char* kPutBack =
      ". No file was changed; remove the journal if the table's files were put back on purpose";
  constexpr const char* kNothingWritten = ". Nothing of the change was written";
  const std::string file = r.file.empty() ? "a file of the table" : r.file;
  const bool others = r.owner != Env().EffectiveUser();
  const std::string owner = std::to_string(r.owner);
  if (r.writing) {
    // What stands at the journal's name keeps a change from starting.
    switch (r.why) {
      case JournalWhy::kNotPlain:
        return std::string("cannot be made: a link, a folder or a device stands at its name") +
               kNothingWritten;
      case JournalWhy::kNotYours:
        return (others
                    ? "cannot be made: a file of user " + owner + " stands at its name"
                    : std::string("cannot be made: a file others may write stands at its name")) +
               kNothingWritten;
      case JournalWhy::kUnreadable:
        return std::string("cannot be made: the file at its name cannot be read") + kNothingWritten;
      case JournalWhy::kDamaged:
      case JournalWhy::kEarlier:
        return std::string(
                   "cannot be made: a file that is no journal of a finished change "
                   "stands at its name") +
               kNothingWritten + "; move it aside if it is a file of yours";
      default:
        break;
    }
  }
  switch (r.why) {
    case JournalWhy::kNone:
      break;
    case JournalWhy::kNotPlain:
      return std::string(
                 "was not played: a link, a folder or a device stands at its name, not a "
                 "journal") +
             kNothingChanged;
    case JournalWhy::kNotYours:
      if (others)
        return "was not played: it belongs to user " + owner +
               ", and only a journal of your own is played" + kNothingChanged +
               "; the table's files may be torn until user " + owner +
               " opens the table once, which plays it back";
      return std::string(
                 "was not played: others may write it, and only a journal no one else may "
                 "write is played") +
             kNothingChanged;
    case JournalWhy::kUnreadable:
      return std::string("was not played: it cannot be read") + kNothingChanged;
    case JournalWhy::kUnwritable:
      return std::string(
                 "was not played: it cannot be written (it, or its disk, is read-only), and a "
                 "journal is marked once its change is undone") +
             kNothingChanged + "; make it writable and open the table again, which plays it back";
    case JournalWhy::kDamaged:
      return std::string(
                 "was not played: it is no whole journal of a change (it is damaged, or "
                 "another file has its name)") +
             kNothingChanged +
             "; move it aside if it is a file of yours, or remove it if the table's files were "
             "put back on purpose";
    case JournalWhy::kEarlier:
      return std::string(
                 "was not played: an earlier version of this library wrote it, and its "
                 "journals are not played") +
             kPutBack;
    case JournalWhy::kNotItsOwn:
      switch (r.files) {
        case JournalFilesAre::kTorn:
          return std::string(
                     "was not played: it is not the file its change wrote, but a copy made "
                     "with the table's files (the folder was copied or moved) after that change "
                     "was cut short, and those files are the change's, torn") +
                 kNothingChanged +
                 "; removing the journal does not mend them: open the table once where its "
                 "change ran, which plays the journal back, and copy or move it from there "
                 "again, or put back a copy of the table taken before the change";
        case JournalFilesAre::kWhole:
          return std::string(
                     "was not played: it is not the file its change wrote, but a copy made "
                     "with the table's files (the folder was copied or moved), and those files "
                     "hold nothing of that change: they are as its last commit left them") +
                 kNothingChanged + "; remove the journal";
        case JournalFilesAre::kUnknown:
          break;
      }
      return std::string(
                 "was not played: it is not the file its change wrote (it was copied, or "
                 "received from elsewhere), and the table's files are not as its change left "
                 "them") +
             kPutBack;
    case JournalWhy::kOtherRole:
      return std::string(
                 "was not played: it names a file that no change of this table writes, "
                 "so it was not written for this table") +
             kPutBack;
    case JournalWhy::kFilesGone:
      return std::string(
                 "was not played: it is of an unfinished change of a table whose files "
                 "are gone") +
             kNothingChanged + "; remove the journal if nothing is to be put back";
    case JournalWhy::kNotTheFiles:
      return std::string(
                 "was not played: the files at the table's names are not the files its "
                 "change was writing, as the change left them (they were put back, "
                 "replaced or changed since)") +
             kPutBack;
    case JournalWhy::kSize:
      return "was not played: " + file +
             " is shorter than the journal can make whole again, a size no unfinished change "
             "leaves" +
             kPutBack;
    case JournalWhy::kLonger:
      return "was not played: " + file +
             " is longer than its change could have made it: it was written since, by a "
             "program that did not play the journal" +
             kPutBack;
    case JournalWhy::kCannotWrite:
      return "waits to be played back, but " + file +
             " cannot be written (it, or its disk, is read-only, or the disk is full), and the "
             "table's files are as a change cut short left them; let it be written and open "
             "the table again, which plays the journal back";
    case JournalWhy::kNotRegular:
      return "was not played: " + file + " is not a regular file of yours" + kNothingChanged;
    case JournalWhy::kUnsettled:
      return std::string(
                 "cannot be made: a journal of an unfinished change that was not played "
                 "lies at its name") +
             kNothingWritten + "; open the table again to play it";
    case JournalWhy::kWriteNotOwn:
      return "cannot be made: " + file +
             " is not a regular file of yours, so a change of it could not be undone after a "
             "kill" +
             kNothingWritten;
    case JournalWhy::kWriteLinked:
      return "cannot be made: " + file +
             " has another name (a hard link), through which an open would not find this "
             "journal, so a change could not be undone there after a kill" +
             kNothingWritten + "; give the table files of its own (copy them) to change it";
    case JournalWhy::kWriteThroughLink:
      return "cannot be made: " + file + " is a symbolic link to " + r.target +
             ", a file that another table may have as its own, whose opens would not find "
             "this journal, so a change could not be undone there after a kill" +
             kNothingWritten +
             "; change it through the table whose file it is, or give this table files of its "
             "own (copies in place of the links) to change it";
    case JournalWhy::kLinkedChange:
      return "waits to be played back: " + file + " is a symbolic link to " + r.target +
             ", which a change of the table beside the journal left torn when it was cut "
             "short, so this table would read it torn" +
             kNothingChanged +
             "; open that table once, which plays the journal back, then this "
             "one again";
    case JournalWhy::kWriteOutside:
      return "cannot be made: " + file + (r.target.empty() ? "" : ", which is " + r.target + ",") +
             " lies outside the folder of the table's definition: the opens of the other tables "
             "that read it look for the journals of its changes in its own folder and would not "
             "find this one, so a change could not be undone there after a kill" +
             kNothingWritten +
             "; change it through the table whose file it is, in its folder, or give this table "
             "a data file of its own (a copy beside its definition) to change it";
    case JournalWhy::kOtherChange:
      return "waits to be played back: " + file +
             (r.target.empty() ? "" : ", which is " + r.target + ",") +
             " is a file this table reads, which a change of the table beside the journal, of "
             "its name, left torn when it was cut short, so this table would read it torn" +
             kNothingChanged +
             "; open that table once, which plays the journal back, then this one again";
    case JournalWhy::kWriteElsewhere:
      return "cannot be made: " + file +
             " does not reach the file the table writes there (it was moved or replaced since the "
             "table was opened), so a change could not be undone after a kill" +
             kNothingWritten;
  }
  // This is reached for kNone and for the kUnknown case of kNotItsOwn, which breaks out to the
  // wording that follows it.
  return std::string("was not played") + kNothingChanged;
}

// The descriptor is closed here unless Release handed it over first.
JournalTaken::~JournalTaken() {
  if (fd >= 0) Env().Close(fd);
}

// Hands the descriptor to the caller and leaves -1 so the destructor does not close it.
int JournalTaken::Release() {
  const int held = fd;
  fd = -1;
  return held;
}

// Opens and locks the journal at path into t. It returns kGone when nothing is there, kBusy when
// another holder's lock keeps it or the name kept changing, kRefused with t->refusal set, and
// kTaken with t->stale, t->own and, unless stale, t->header filled.
JournalTake JournalTakeOver(const std::string& path, JournalTaken* t) {
  platform::Env& env = Env();
  auto refuse = [t](JournalWhy why, const platform::FileInfo* info = nullptr) {
    t->refusal.why = why;
    t->refusal.owner = info ? info->owner : 0;
    return JournalTake::kRefused;
  };
  // Once more when the name came to show another file meanwhile: another
  // opener removed a stale journal, or a writer made a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (t->fd >= 0) env.Close(t->Release());
    platform::FileInfo seen, held;
    if (env.LinkStat(path, &seen) != 0)
      return errno == ENOENT ? JournalTake::kGone : refuse(JournalWhy::kUnreadable);
    // A link or something else than a file at the name was made by no writer.
    if (seen.link || !seen.regular) return refuse(JournalWhy::kNotPlain);
    t->own = JournalOwnFile(seen);
    // Opened without following links, so a link made between the stat and the open is not
    // followed; a journal that is not the user's own is opened read-only.
    t->fd = env.Open(path, (t->own ? platform::kReadWrite : platform::kRead) | platform::kNoFollow);
    // The user's own that cannot be written (it, or its disk, is read-only)
    // is still read: a stale one is passed by, one of a change under way
    // said to be unwritable.
    bool readOnly = false;
    // If the user's own journal cannot be opened for writing, it is reopened for reading only;
    // readOnly records that, so a stale journal can still be passed by.
    if (t->fd < 0 && t->own && errno != ENOENT) {
      t->fd = env.Open(path, platform::kRead | platform::kNoFollow);
      readOnly = t->fd >= 0;
    }
    if (t->fd < 0) {
      // ENOENT here means the file vanished between the stat and the open, so the name is looked
      // at again.
      if (errno == ENOENT) continue;
      return t->own ? refuse(JournalWhy::kUnreadable) : refuse(JournalWhy::kNotYours, &seen);
    }
    if (env.FileStat(t->fd, &held) != 0) return refuse(JournalWhy::kUnreadable);
    // A different device or inode means the name was replaced between the stat and the open; the
    // next attempt starts over.
    if (!Same(held, seen)) continue;
    // The lock's second argument is true only for a writable journal of the user's own; any
    // failure to lock is reported as busy.
    if (env.ShareLock(t->fd, t->own && !readOnly) != 0) return JournalTake::kBusy;
    // Locked, but perhaps a file another opener has since removed as stale.
    if (!env.NamesOpenFile(path, t->fd)) continue;
    unsigned char head[kJournalHeaderBytes];
    const int64_t n = env.ReadAt(t->fd, head, sizeof head, 0);
    // One that cannot be read cannot be told stale.
    if (n < 0) return refuse(JournalWhy::kUnreadable);
    t->stale = JournalStale(head, n);
    // A stale journal is taken whoever owns it and whether or not it can be written, since nothing
    // in it is played.
    if (t->stale) return JournalTake::kTaken;
    if (!t->own) return refuse(JournalWhy::kNotYours, &seen);
    if (readOnly) return refuse(JournalWhy::kUnwritable);
    // Only a journal of the user's own that can be written, is not stale and has a good header is
    // taken for playback.
    switch (JournalDecodeHeader(head, n, &t->header)) {
      case JournalHeaderIs::kGood:
        return JournalTake::kTaken;
      case JournalHeaderIs::kEarlier:
        return refuse(JournalWhy::kEarlier);
      case JournalHeaderIs::kDamaged:
        return refuse(JournalWhy::kDamaged);
    }
  }
  // Both attempts saw the name move, so whatever descriptor is held is closed before returning
  // busy.
  if (t->fd >= 0) env.Close(t->Release());
  return JournalTake::kBusy;
}

namespace {

// The index of the first of the files the header records, -1 when it
// records none.
int NamedIn(const JournalHeader& header, const std::vector<JournalFileId>& files) {
  // Returns the index in files, not the header's place, of the first header file (in place order)
  // found among them.
  for (int i = 0; i < header.count; ++i)
    for (size_t k = 0; k < files.size(); ++k)
      if (header.files[i] == files[k]) return int(k);
  return -1;
}

// Which of the files the journal at the path names, when it is a whole one
// of a change under way or cut short (else -1): its header read without a
// lock and nothing else done, a file that is no journal passed by.
int HeaderNames(const std::string& path, const std::vector<JournalFileId>& files) {
  // Returns -1 on any failure to stat, open or read, and for a stale journal or one whose header
  // does not decode as good.
  platform::Env& env = Env();
  platform::FileInfo info;
  if (env.LinkStat(path, &info) != 0 || info.link || !info.regular) return -1;
  const int fd = env.Open(path, platform::kRead | platform::kNoFollow);
  if (fd < 0) return -1;
  unsigned char head[kJournalHeaderBytes];
  const int64_t n = env.ReadAt(fd, head, sizeof head, 0);
  env.Close(fd);
  JournalHeader header;
  if (n <= 0 || JournalStale(head, n) ||
      JournalDecodeHeader(head, n, &header) != JournalHeaderIs::kGood)
    return -1;
  return NamedIn(header, files);
}

}  // namespace

// Tells whether the journal at path is of an unfinished change of one of the files. Outside strict
// mode a lock is tried only after an unlocked read of the header shows one of these files. On
// kCutShort, *which is the index in files of the file it names.
JournalOfFile JournalLookFor(const std::string& path, const std::vector<JournalFileId>& files,
                             bool strict, int* which, JournalRefusal* refusal) {
  *refusal = JournalRefusal{};
  *which = -1;
  // One this process writes is the same file layer's: nothing torn.
  if (JournalIsHeldHere(path)) return JournalOfFile::kNone;
  // Under any other name only a journal of these files counts: it is read
  // first without a lock, so that a live writer of other files keeps no
  // table from opening.
  if (!strict && (*which = HeaderNames(path, files)) < 0) return JournalOfFile::kNone;
  JournalTaken taken;
  const JournalTake take = JournalTakeOver(path, &taken);
  if (take == JournalTake::kBusy) return JournalOfFile::kBusy;
  if (take == JournalTake::kRefused) {
    *refusal = taken.refusal;
    return JournalOfFile::kRefused;
  }
  *which = -1;
  // kGone and a stale journal both mean nothing is to be played.
  if (take != JournalTake::kTaken || taken.stale) return JournalOfFile::kNone;
  *which = NamedIn(taken.header, files);
  return *which >= 0 ? JournalOfFile::kCutShort : JournalOfFile::kNone;
}

// Only paths recorded with JournalHeldHere(path, true) and not since cleared are found; the
// comparison is of the exact string.
bool JournalIsHeldHere(const std::string& path) {
  std::lock_guard<std::mutex> guard(HeldLock());
  return Held().count(path) != 0;
}

// Marking the same path twice keeps one record, so a single clear unmarks it.
void JournalHeldHere(const std::string& path, bool held) {
  std::lock_guard<std::mutex> guard(HeldLock());
  if (held)
    Held().insert(path);
  else
    Held().erase(path);
}

}  // namespace layerio
