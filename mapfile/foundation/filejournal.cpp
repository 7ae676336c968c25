// The rollback journal's bytes and its settling (filejournal.h).
#include "mapfile/foundation/filejournal.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "formats/crc32.h"
#include "formats/endian.h"

namespace layerio {

namespace {

constexpr char kMagic[kJournalMagicBytes + 1] = "GSBROWJ1";
constexpr uint32_t kVersion = 1;
// Records read at once while a journal is checked and played.
constexpr int kRecordsAtOnce = 64;

platform::Env& Env() { return platform::Env::Current(); }

std::mutex& HeldLock() {
  static std::mutex lock;
  return lock;
}
std::set<std::string>& Held() {
  static std::set<std::string> held;
  return held;
}
bool HeldHere(const std::string& path) {
  std::lock_guard<std::mutex> guard(HeldLock());
  return Held().count(path) != 0;
}

bool Same(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

bool AllZero(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

bool DecodeHeader(const unsigned char* b, JournalHeader* out) {
  if (std::memcmp(b, kMagic, kJournalMagicBytes) != 0) return false;
  if (QLoadU32LE(b + 8) != kVersion || QLoadU32LE(b + 16) != uint32_t(kJournalPageBytes) ||
      QLoadU32LE(b + 120) != formats::Crc32(b, 120) || QLoadU32LE(b + 124) != 0)
    return false;
  const uint32_t count = QLoadU32LE(b + 20);
  if (count > uint32_t(kJournalFilesMost)) return false;
  JournalHeader h;
  h.change = QLoadU32LE(b + 12);
  h.count = int(count);
  for (int i = 0; i < kJournalFilesMost; ++i) {
    const unsigned char* at = b + 24 + 24 * i;
    const uint32_t role = QLoadU32LE(at);
    const int64_t size = QLoadI64LE(at + 8);
    const int64_t modified = QLoadI64LE(at + 16);
    const bool used = i < h.count;
    if (QLoadU32LE(at + 4) != 0 || (used && (role == 0 || role > 255 || size < 0)) ||
        (!used && (role != 0 || size != 0 || modified != 0)))
      return false;
    for (int k = 0; k < i && used; ++k)
      if (h.roles[k] == role) return false;
    h.roles[i] = uint8_t(role);
    h.sizes[i] = size;
    h.modified[i] = modified;
  }
  *out = h;
  return true;
}

// Whether n bytes read from a journal's start say it is stale.
bool JournalStale(const unsigned char* head, int64_t n) {
  return n == 0 ||
         (n >= kJournalMagicBytes && std::memcmp(head, kJournalCleared, kJournalMagicBytes) == 0);
}

// The place of a role in the header, -1 when it has none.
int PlaceOf(const JournalHeader& h, uint32_t role) {
  for (int i = 0; i < h.count; ++i)
    if (h.roles[i] == role) return i;
  return -1;
}

struct Record {
  int place;
  int32_t valid;
  int64_t page;
  const unsigned char* bytes;
};

enum class RecordIs { kEnd, kGood, kDamaged };

// A record of the change: kEnd when it does not check (the records end
// there), kDamaged when it checks but says what no writer writes.
RecordIs DecodeRecord(const JournalHeader& h, const unsigned char* b, Record* out) {
  if (QLoadU32LE(b + 536) != formats::Crc32(b, 536) || QLoadU32LE(b) != h.change)
    return RecordIs::kEnd;
  const int place = PlaceOf(h, QLoadU32LE(b + 4));
  const uint32_t valid = QLoadU32LE(b + 8);
  const int64_t page = QLoadI64LE(b + 16);
  if (place < 0 || valid == 0 || valid > uint32_t(kJournalPageBytes) || QLoadU32LE(b + 12) != 0 ||
      page < 0 || page > h.sizes[place] / kJournalPageBytes ||
      page * kJournalPageBytes + int64_t(valid) > h.sizes[place] ||
      !AllZero(b + 24 + valid, size_t(kJournalPageBytes) - valid))
    return RecordIs::kDamaged;
  *out = Record{place, int32_t(valid), page, b + 24};
  return RecordIs::kGood;
}

// Reads the journal's records in runs and hands each good one to `use`;
// false when one is damaged or the file cannot be read.
template <class Use>
bool ForEachRecord(int fd, const JournalHeader& h, Use&& use) {
  std::vector<unsigned char> run(size_t(kRecordsAtOnce) * kJournalRecordBytes);
  for (int64_t at = kJournalHeaderBytes;;) {
    const int64_t n = Env().ReadAt(fd, run.data(), run.size(), at);
    if (n < 0) return false;
    const int64_t whole = n / kJournalRecordBytes;
    for (int64_t i = 0; i < whole; ++i) {
      Record r;
      switch (DecodeRecord(h, run.data() + i * kJournalRecordBytes, &r)) {
        case RecordIs::kEnd:
          return true;
        case RecordIs::kDamaged:
          return false;
        case RecordIs::kGood:
          if (!use(r)) return false;
          break;
      }
    }
    if (n < int64_t(run.size())) return true;
    at += n;
  }
}

}  // namespace

std::string JournalPathBeside(const std::string& path) {
  const platform::PathParts parts = platform::SplitPath(path);
  const size_t end = parts.dot == std::string::npos ? path.size() : parts.dot;
  return path.substr(0, end) + ".journal";
}

void JournalEncodeHeader(const JournalHeader& h, unsigned char out[kJournalHeaderBytes]) {
  std::memset(out, 0, kJournalHeaderBytes);
  std::memcpy(out, kMagic, kJournalMagicBytes);
  QStoreU32LE(out + 8, kVersion);
  QStoreU32LE(out + 12, h.change);
  QStoreU32LE(out + 16, uint32_t(kJournalPageBytes));
  QStoreU32LE(out + 20, uint32_t(h.count));
  for (int i = 0; i < h.count && i < kJournalFilesMost; ++i) {
    QStoreU32LE(out + 24 + 24 * i, h.roles[i]);
    QStoreI64LE(out + 32 + 24 * i, h.sizes[i]);
    QStoreI64LE(out + 40 + 24 * i, h.modified[i]);
  }
  QStoreU32LE(out + 120, formats::Crc32(out, 120));
}

void JournalEncodeRecord(uint32_t change, uint8_t role, int64_t page, int32_t valid,
                         const unsigned char* bytes, unsigned char out[kJournalRecordBytes]) {
  std::memset(out, 0, kJournalRecordBytes);
  QStoreU32LE(out, change);
  QStoreU32LE(out + 4, role);
  QStoreU32LE(out + 8, uint32_t(valid));
  QStoreI64LE(out + 16, page);
  std::memcpy(out + 24, bytes, size_t(valid));
  QStoreU32LE(out + 536, formats::Crc32(out, 536));
}

bool JournalOwnFile(const platform::FileInfo& info) {
  return !info.link && info.regular && platform::Env::Current().OwnsAlone(info);
}

JournalTaken::~JournalTaken() {
  if (fd >= 0) Env().Close(fd);
}

int JournalTaken::Release() {
  const int held = fd;
  fd = -1;
  return held;
}

JournalTake JournalTakeOver(const std::string& path, JournalTaken* t) {
  platform::Env& env = Env();
  // Once more when the name came to show another file meanwhile: another
  // opener removed a stale journal, or a writer made a new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (t->fd >= 0) env.Close(t->Release());
    platform::FileInfo seen, held;
    if (env.LinkStat(path, &seen) != 0)
      return errno == ENOENT ? JournalTake::kGone : JournalTake::kRefused;
    // A link or something else than a file at the name was made by no writer.
    if (seen.link || !seen.regular) return JournalTake::kRefused;
    t->own = JournalOwnFile(seen);
    t->fd = env.Open(path, (t->own ? platform::kReadWrite : platform::kRead) | platform::kNoFollow);
    if (t->fd < 0) {
      if (errno == ENOENT) continue;
      return JournalTake::kRefused;
    }
    if (env.FileStat(t->fd, &held) != 0) return JournalTake::kRefused;
    if (!Same(held, seen)) continue;
    if (env.ShareLock(t->fd, t->own) != 0) return JournalTake::kBusy;
    // Locked, but perhaps a file another opener has since removed as stale.
    if (!env.NamesOpenFile(path, t->fd)) continue;
    unsigned char head[kJournalHeaderBytes];
    const int64_t n = env.ReadAt(t->fd, head, sizeof head, 0);
    // One that cannot be read cannot be told stale.
    if (n < 0) return JournalTake::kRefused;
    t->stale = JournalStale(head, n);
    if (!t->stale && (!t->own || n != kJournalHeaderBytes || !DecodeHeader(head, &t->header)))
      return JournalTake::kRefused;
    return JournalTake::kTaken;
  }
  if (t->fd >= 0) env.Close(t->Release());
  return JournalTake::kBusy;
}

void JournalHeldHere(const std::string& path, bool held) {
  std::lock_guard<std::mutex> guard(HeldLock());
  if (held)
    Held().insert(path);
  else
    Held().erase(path);
}

JournalSettled JournalSettle(const std::string& path, const std::vector<JournalRole>& roles,
                             std::string* name) {
  *name = path;
  if (HeldHere(path)) return JournalSettled::kNone;
  platform::Env& env = Env();
  JournalTaken journal;
  switch (JournalTakeOver(path, &journal)) {
    case JournalTake::kGone:
      return JournalSettled::kNone;
    case JournalTake::kBusy:
      return JournalSettled::kBusy;
    case JournalTake::kRefused:
      return JournalSettled::kRefused;
    case JournalTake::kTaken:
      break;
  }
  if (journal.stale) {
    if (journal.own && env.NamesOpenFile(path, journal.fd)) env.Remove(path);
    return JournalSettled::kNone;
  }
  const JournalHeader& h = journal.header;

  // The files of its roles: each the user's own, or gone.
  std::string paths[kJournalFilesMost];
  bool present[kJournalFilesMost] = {};
  platform::FileInfo looked[kJournalFilesMost];
  for (int i = 0; i < h.count; ++i) {
    const JournalRole* role = nullptr;
    for (const JournalRole& r : roles)
      if (r.role == h.roles[i]) role = &r;
    if (!role || role->path.empty()) return JournalSettled::kRefused;
    paths[i] = env.ResolveExisting(role->path);
    if (env.LinkStat(paths[i], &looked[i]) != 0) {
      if (errno != ENOENT) return JournalSettled::kFailed;
      continue;
    }
    if (!JournalOwnFile(looked[i])) {
      *name = paths[i];
      return JournalSettled::kRefused;
    }
    present[i] = true;
  }
  // Every record checks before any byte is written.
  if (!ForEachRecord(journal.fd, h, [](const Record&) { return true; }))
    return JournalSettled::kRefused;

  struct Files {
    int fd[kJournalFilesMost] = {-1, -1, -1, -1};
    ~Files() {
      for (int f : fd)
        if (f >= 0) Env().Close(f);
    }
  } files;
  // Each file opened as the one looked at (no link followed), all of them
  // before the first is cut.
  for (int i = 0; i < h.count; ++i) {
    if (!present[i]) continue;
    *name = paths[i];
    files.fd[i] = env.Open(paths[i], platform::kReadWrite | platform::kNoFollow);
    platform::FileInfo info;
    if (files.fd[i] < 0 || env.FileStat(files.fd[i], &info) != 0) return JournalSettled::kFailed;
    if (!JournalOwnFile(info) || !Same(info, looked[i])) return JournalSettled::kRefused;
  }
  for (int i = 0; i < h.count; ++i) {
    // The size first: a file cut short gets its pages back below.
    if (files.fd[i] < 0) continue;
    *name = paths[i];
    if (env.Truncate(files.fd[i], h.sizes[i]) != 0) return JournalSettled::kFailed;
  }
  bool written = ForEachRecord(journal.fd, h, [&](const Record& r) {
    const int fd = files.fd[r.place];
    if (fd < 0) return true;
    *name = paths[r.place];
    return env.WriteAt(fd, r.bytes, size_t(r.valid), r.page * kJournalPageBytes) == r.valid;
  });
  if (!written) return JournalSettled::kFailed;
  for (int i = 0; i < h.count; ++i) {
    if (files.fd[i] < 0 || h.modified[i] == 0) continue;
    *name = paths[i];
    if (env.SetModifiedOpen(files.fd[i], h.modified[i]) != 0) return JournalSettled::kFailed;
  }
  *name = path;
  if (env.WriteAt(journal.fd, kJournalCleared, kJournalMagicBytes, 0) != kJournalMagicBytes)
    return JournalSettled::kFailed;
  if (env.NamesOpenFile(path, journal.fd)) env.Remove(path);
  return JournalSettled::kPlayed;
}

}  // namespace layerio
