// TempClaim: a run's claim on names in a folder, and the sweep that removes
// what a killed run left (the rule is stated in tempclaim.h).
//
// The claim file's record, little-endian, written field by field:
//   header, kHeaderSize (256) bytes at offset 0:
//     0    8  "GSBCLAIM"
//     8    4  version, 2 (a record of version 1 is read alike)
//     12   4  the maker's process id
//     16   8  its start, in clock ticks since the boot
//     24  40  the boot's id, ASCII, NUL-padded
//     64 128  the host's name, NUL-padded (a longer one is cut)
//     192  8  the device of the claim's folder "<claim>.d" (0 with inode 0:
//             none made)
//     200  8  the folder's inode
//     208  8  the folder's birth time, nanoseconds since 1970 (0: unknown)
//     216 36  zero
//     252  4  FNV-1a of bytes 0 to 251
//   then entry slots of kSlotSize (64) bytes, slot i at 256 + 64 * i, one
//   for each entry the claim owns:
//     0   32  the entry's name, NUL-padded (no '/', not "." or ".."); for an
//             entry of the claim's folder only a reminder (FitName to 31
//             bytes): it is known by its identity
//     32   8  its device
//     40   8  its inode
//     48   8  its birth time, nanoseconds since 1970 (0: unknown)
//     56   4  u32 flags: 1 an entry of the claim's folder "<claim>.d" (else
//             an adopted entry of the folder holding the claim); 2 a name
//             the claim's process is about to make: adopted, its identity
//             0 (it is made exclusively right after); with 1, an entry of
//             the claim's folder or of a folder recorded in it, the
//             identity that of the folder it is made in and the name
//             FitName's to 31 bytes of the entry's; either slot then takes
//             the identity of what was made; no other bit is set (version 1
//             wrote 0, and a reader of before flags 3 passes such a slot by)
//     60   4  FNV-1a of bytes 0 to 59
//   A slot of zeros is free. A record whose header does not read whole (too
//   short, another magic, a version other than 1 or 2, a wrong sum) is no
//   claim of ours, and a slot whose sum or flags are wrong names nothing;
//   neither is ever acted on.
//
// Each part is written in one call at its offset, so a process killed
// between two calls leaves whole parts behind it.
#include "outputs/tempclaim.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formats/endian.h"
#include "platform/env.h"

namespace outputs {

using platform::AsciiIsDigit;
using platform::BaseNameOf;
using platform::DirectoryOf;
using platform::Env;
using platform::FileInfo;
using platform::FitName;
using platform::Fnv1a;
using platform::JoinPath;
using platform::kNameMax;
using platform::kNoFollow;
using platform::kRead;
using platform::kReadWrite;
using platform::NormalizeSeparators;
using platform::RunIdentity;
using platform::StemOf;

namespace {

constexpr char kMagic[8] = {'G', 'S', 'B', 'C', 'L', 'A', 'I', 'M'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;  // read alike: its slots are all adopted ones
constexpr uint32_t kSlotInFolder = 1;
constexpr uint32_t kSlotToBeMade = 2;
constexpr size_t kHeaderSize = 256;
constexpr size_t kSlotSize = 64;
constexpr size_t kBootAt = 24, kBootSize = 40;
constexpr size_t kHostAt = 64, kHostSize = 128;
constexpr size_t kFolderAt = 192;
constexpr size_t kHeaderSumAt = 252;
constexpr size_t kSlotNameSize = kClaimEntryNameMax + 1;
constexpr size_t kSlotSumAt = 60;
// The most slots a sweep reads: a record is never larger.
constexpr size_t kSlotsMost = 4096;
constexpr size_t kUniqueLength = 6;  // as CreateTemp makes them
// How deep below a claim's folder the entries a run makes are recorded (a
// replace's own folder inside a program's run folder is two levels).
constexpr size_t kRecordedDepth = 4;

static_assert(kSlotNameSize == 32, "a slot's name field");

// What a record says of a file or folder it owns.
struct Identity {
  uint64_t device = 0, inode = 0;
  int64_t born = 0;
};

void PutText(unsigned char* at, size_t size, const std::string& text) {
  std::memcpy(at, text.data(), std::min(text.size(), size));
}

std::string GetText(const unsigned char* at, size_t size) {
  size_t n = 0;
  while (n < size && at[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(at), n);
}

// A text as its field of size bytes keeps it, so that a cut host name
// compares equal to the one it was cut from.
std::string AsStored(const std::string& text, size_t size) {
  return text.substr(0, std::min(text.size(), size));
}

struct Header {
  RunIdentity run;
  Identity folder;
};

void EncodeHeader(const Header& h, unsigned char* out) {
  std::memset(out, 0, kHeaderSize);
  std::memcpy(out, kMagic, sizeof kMagic);
  QStoreU32LE(out + 8, kVersion);
  QStoreU32LE(out + 12, uint32_t(h.run.process));
  QStoreU64LE(out + 16, h.run.started);
  PutText(out + kBootAt, kBootSize, h.run.boot);
  PutText(out + kHostAt, kHostSize, h.run.host);
  QStoreU64LE(out + kFolderAt, h.folder.device);
  QStoreU64LE(out + kFolderAt + 8, h.folder.inode);
  QStoreI64LE(out + kFolderAt + 16, h.folder.born);
  QStoreU32LE(out + kHeaderSumAt, Fnv1a(out, kHeaderSumAt));
}

bool DecodeHeader(const unsigned char* in, Header* h) {
  const uint32_t version = QLoadU32LE(in + 8);
  if (std::memcmp(in, kMagic, sizeof kMagic) != 0 ||
      (version != kVersion && version != kFirstVersion) ||
      QLoadU32LE(in + kHeaderSumAt) != Fnv1a(in, kHeaderSumAt))
    return false;
  h->run.process = QLoadU32LE(in + 12);
  h->run.started = QLoadU64LE(in + 16);
  h->run.boot = GetText(in + kBootAt, kBootSize);
  h->run.host = GetText(in + kHostAt, kHostSize);
  h->folder.device = QLoadU64LE(in + kFolderAt);
  h->folder.inode = QLoadU64LE(in + kFolderAt + 8);
  h->folder.born = QLoadI64LE(in + kFolderAt + 16);
  return true;
}

struct Slot {
  std::string name;
  Identity file;
  bool inFolder = false;
  bool toBeMade = false;
};

void EncodeSlot(const Slot& slot, unsigned char* out) {
  std::memset(out, 0, kSlotSize);
  if (slot.name.empty()) return;  // free
  PutText(out, kSlotNameSize - 1, slot.name);
  QStoreU64LE(out + 32, slot.file.device);
  QStoreU64LE(out + 40, slot.file.inode);
  QStoreI64LE(out + 48, slot.file.born);
  QStoreU32LE(out + 56, (slot.inFolder ? kSlotInFolder : 0) | (slot.toBeMade ? kSlotToBeMade : 0));
  QStoreU32LE(out + kSlotSumAt, Fnv1a(out, kSlotSumAt));
}

bool IsEntryName(std::string_view name) {
  return !name.empty() && name.size() <= kClaimEntryNameMax && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool DecodeSlot(const unsigned char* in, Slot* slot) {
  if (QLoadU32LE(in + kSlotSumAt) != Fnv1a(in, kSlotSumAt)) return false;
  if (in[kSlotNameSize - 1] != 0) return false;
  slot->name = GetText(in, kSlotNameSize);
  slot->file.device = QLoadU64LE(in + 32);
  slot->file.inode = QLoadU64LE(in + 40);
  slot->file.born = QLoadI64LE(in + 48);
  const uint32_t flags = QLoadU32LE(in + 56);
  if (flags & ~(kSlotInFolder | kSlotToBeMade)) return false;
  slot->inFolder = flags & kSlotInFolder;
  slot->toBeMade = flags & kSlotToBeMade;
  return IsEntryName(slot->name);
}

bool IsUniquePart(std::string_view text) {
  if (text.size() != kUniqueLength) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || AsciiIsDigit(c))) return false;
  return true;
}

bool WriteWhole(Env& env, int fd, const unsigned char* bytes, size_t n, int64_t offset) {
  const int64_t done = env.WriteAt(fd, bytes, n, offset);
  if (done == int64_t(n)) return true;
  if (done >= 0) errno = ENOSPC;
  return false;
}

// Whether the maker of a record is gone: it names this machine, and no
// process of its id and start runs in this boot. A claim of another machine
// (a shared folder) is never taken for a leftover: whether its maker runs
// cannot be told from here.
bool MakerGone(Env& env, const RunIdentity& maker) {
  RunIdentity me;
  if (!env.RunOf(0, &me) || me.boot.empty()) return false;
  if (AsStored(me.host, kHostSize) != maker.host) return false;
  if (AsStored(me.boot, kBootSize) != maker.boot) return true;  // this machine booted since
  RunIdentity now;
  return !env.RunOf(maker.process, &now) || now.started != maker.started;
}

// Removes a file, or a folder with what is in it as deep as a run records
// (kRecordedDepth levels below the claim's folder, at level 0), never
// following a link.
void RemoveTree(Env& env, const std::string& path, size_t level = 0) {
  FileInfo info;
  if (env.LinkStat(path, &info) != 0) return;
  if (!info.directory || info.link) {
    env.Remove(path);
    return;
  }
  std::vector<std::string> names;
  if (level < kRecordedDepth && env.ListDirectory(path, &names))
    for (const std::string& name : names) RemoveTree(env, JoinPath(path, name), level + 1);
  env.RemoveDirectory(path);
}

// What is at path now, as a record keeps it; false when nothing is.
bool IdentityOf(Env& env, const std::string& path, Identity* out, FileInfo* info) {
  if (env.LinkStat(path, info) != 0) return false;
  *out = {info->device, info->inode, info->bornNanos};
  return true;
}

// Whether the entry at path is the one recorded: a folder (or a file) of
// that device, inode and birth time (where both know one), itself and not a
// link to it. A file made later under the name is another file, even where
// it was given the freed inode number.
bool IsRecorded(Env& env, const std::string& path, const Identity& recorded, bool folder) {
  FileInfo info;
  Identity now;
  return (recorded.device != 0 || recorded.inode != 0) && IdentityOf(env, path, &now, &info) &&
         !info.link && info.directory == folder && (folder || info.regular) &&
         now.device == recorded.device && now.inode == recorded.inode &&
         (now.born == recorded.born || now.born == 0 || recorded.born == 0);
}

// Removes an adopted entry of a claim whose maker is gone: while its name
// holds the file recorded, the running user's, and no one holds a lock on
// it.
void RemoveAdopted(Env& env, const std::string& dir, const Slot& slot) {
  const std::string path = JoinPath(dir, slot.name);
  FileInfo info;
  if (env.LinkStat(path, &info) != 0 || info.owner != env.EffectiveUser()) return;
  // A name the run was about to make when it was killed: the file made
  // there, empty as the run made it, and no one's now (a run that made it
  // later holds it locked while it uses it).
  if (slot.toBeMade) {
    if (info.link || !info.regular || info.size != 0) return;
  } else if (!IsRecorded(env, path, slot.file, false)) {
    return;
  }
  const int fd = env.Open(path, kRead | kNoFollow);
  if (fd < 0) return;
  if (env.LockExclusive(fd) == 0 && env.NamesOpenFile(path, fd)) env.Remove(path);
  env.Close(fd);
}

// Whether an entry of a killed run's folder is one its record names: its
// identity among the recorded ones, and the running user's.
bool RecordedEntry(Env& env, const std::string& path, const std::vector<Slot>& slots,
                   bool* folder) {
  FileInfo info;
  if (env.LinkStat(path, &info) != 0 || info.owner != env.EffectiveUser()) return false;
  *folder = info.directory && !info.link;
  for (const Slot& slot : slots)
    if (slot.inFolder && !slot.toBeMade && IsRecorded(env, path, slot.file, *folder)) return true;
  return false;
}

// Whether a killed run's record says it was about to make the entry `name`
// of the folder `in` (a name it records before it makes the entry).
bool AboutToMake(const std::string& name, const Identity& in, const std::vector<Slot>& slots) {
  const std::string reminder = FitName(name, kClaimEntryNameMax);
  for (const Slot& slot : slots)
    if (slot.inFolder && slot.toBeMade && slot.name == reminder && slot.file.device == in.device &&
        slot.file.inode == in.inode &&
        (slot.file.born == in.born || slot.file.born == 0 || in.born == 0))
      return true;
  return false;
}

// Removes what a killed run was about to make at path as it was killed,
// before its record named what it made: the file made there, empty as
// the run made it and held by no one, or the folder, empty; the running
// user's either.
void RemoveUnrecorded(Env& env, const std::string& path) {
  FileInfo info;
  if (env.LinkStat(path, &info) != 0 || info.owner != env.EffectiveUser() || info.link) return;
  if (info.directory) {
    env.RemoveDirectory(path);
    return;
  }
  if (!info.regular || info.size != 0) return;
  const int fd = env.Open(path, kRead | kNoFollow);
  if (fd < 0) return;
  FileInfo held;
  if (env.LockExclusive(fd) == 0 && env.FileStat(fd, &held) == 0 && held.size == 0 &&
      env.NamesOpenFile(path, fd))
    env.Remove(path);
  env.Close(fd);
}

// Removes what a killed run recorded of its folder (a recorded folder in
// it with what it recorded there, kRecordedDepth levels down), and what it
// was about to make there as it was killed, then the folder when that left
// it empty; true when the folder is gone.
bool EmptyRecorded(Env& env, const std::string& folder, const std::vector<Slot>& slots,
                   size_t level = 1) {
  std::vector<std::string> names;
  FileInfo info;
  Identity self;
  if (IdentityOf(env, folder, &self, &info) && env.ListDirectory(folder, &names)) {
    for (const std::string& name : names) {
      const std::string inner = JoinPath(folder, name);
      bool isFolder = false;
      if (!RecordedEntry(env, inner, slots, &isFolder)) {
        if (AboutToMake(name, self, slots)) RemoveUnrecorded(env, inner);
        continue;
      }
      if (!isFolder)
        env.Remove(inner);
      else if (level < kRecordedDepth)
        EmptyRecorded(env, inner, slots, level + 1);
    }
  }
  env.RemoveDirectory(folder);
  FileInfo left;
  return env.LinkStat(folder, &left) != 0;
}

// Settles the claim at path when it is a leftover (see tempclaim.h); nothing
// otherwise. What a program should tell of goes to *left.
void SettleClaim(Env& env, const std::string& dir, const std::string& path, bool emptyClaims,
                 std::vector<ClaimLeftover>* left) {
  FileInfo info;
  if (env.LinkStat(path, &info) != 0 || info.link || !info.regular) return;
  // A claim someone else made, or could have written, proves nothing.
  if (!env.OwnsAlone(info)) {
    left->push_back({path, ClaimLeftover::kNotOwn});
    return;
  }
  const int fd = env.Open(path, kReadWrite | kNoFollow);
  if (fd < 0) return;
  // Under the lock its maker would hold: a live maker keeps us out; a claim
  // made anew under the name meanwhile is not the one we hold.
  FileInfo held;
  if (env.FileStat(fd, &held) != 0 || !env.OwnsAlone(held) || env.ShareLock(fd, true) != 0 ||
      !env.NamesOpenFile(path, fd)) {
    env.Close(fd);
    return;
  }
  // A claim its run was making when it was killed, before its record was
  // written: nothing else makes a file at such a name, and an empty one
  // holds nothing; the run made nothing else before its record.
  if (emptyClaims && env.FileStat(fd, &held) == 0 && held.size == 0) {
    env.Remove(path);
    env.Close(fd);
    return;
  }
  unsigned char header[kHeaderSize];
  Header h;
  if (env.ReadAt(fd, header, sizeof header, 0) != int64_t(sizeof header) ||
      !DecodeHeader(header, &h) || !MakerGone(env, h.run) || env.FileStat(fd, &held) != 0) {
    env.Close(fd);
    return;
  }
  const size_t count =
      std::min(kSlotsMost,
               size_t(held.size > int64_t(kHeaderSize) ? held.size - kHeaderSize : 0) / kSlotSize);
  std::vector<Slot> slots;
  std::vector<unsigned char> bytes(count * kSlotSize);
  if (count && env.ReadAt(fd, bytes.data(), bytes.size(), kHeaderSize) == int64_t(bytes.size())) {
    for (size_t i = 0; i < count; ++i) {
      Slot slot;
      if (DecodeSlot(bytes.data() + i * kSlotSize, &slot)) slots.push_back(slot);
    }
  }
  const std::string folder = path + ".d";
  FileInfo found;
  if (env.LinkStat(folder, &found) == 0 && !IsRecorded(env, folder, h.folder, true)) {
    // Not the folder the run recorded: nothing in it is known to be the
    // run's, and it stays. An empty one of the user's alone is the one the
    // run made as it was killed, before the record named it, and goes; one
    // that holds anything (the user's own, or a copy of the run's folder
    // brought along with its claim by cp -a or a restore) is told of.
    const bool own = found.directory && !found.link && env.OwnsAlone(found);
    if (own && env.RemoveDirectory(folder) != 0)
      left->push_back({folder, ClaimLeftover::kUnproven});
  } else if (env.LinkStat(folder, &found) == 0) {
    // A folder someone else may write to is not entered; one that keeps
    // what the run did not record stays. Either stays with the claim that
    // tells of it: nothing of a run is left without the record that proves
    // it the run's.
    const bool own = env.OwnsAlone(found);
    if (!own || !EmptyRecorded(env, folder, slots)) {
      left->push_back({folder, own ? ClaimLeftover::kUnrecorded : ClaimLeftover::kNotOwn});
      env.Close(fd);
      return;
    }
  }
  for (const Slot& slot : slots)
    if (!slot.inFolder) RemoveAdopted(env, dir, slot);
  env.Remove(path);
  env.Close(fd);
}

}  // namespace

// ----- the claims of this process with a folder -----

// The claims whose folders the Env records entries of, by the folder's
// identity; the Env asks whether any is there (Watching) before it looks.
struct ClaimRegistry {
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<TempClaim*>& Claims() {
    static auto* claims = new std::vector<TempClaim*>;
    return *claims;
  }
  static std::atomic<int>& Count() {
    static std::atomic<int> count{0};
    return count;
  }
  static void Add(TempClaim* claim) {
    std::lock_guard<std::mutex> guard(Lock());
    Claims().push_back(claim);
    Count().store(int(Claims().size()));
    platform::ObserveEntries(&Observer());
  }
  static void Drop(TempClaim* claim) {
    std::lock_guard<std::mutex> guard(Lock());
    auto& claims = Claims();
    claims.erase(std::remove(claims.begin(), claims.end(), claim), claims.end());
    Count().store(int(claims.size()));
  }
  // The claim of this process whose folder holds path, at most
  // kRecordedDepth levels up (a library's own folder inside the run's);
  // null when none does. What is at the folder holding path goes to
  // *parent. Called under Lock().
  static TempClaim* FolderOf(Env& env, std::string_view path, FileInfo* parent = nullptr) {
    std::string dir(path);
    for (size_t level = 0; level < kRecordedDepth; ++level) {
      const std::string up = DirectoryOf(dir);
      if (up == dir || up == "." || up == "/") return nullptr;
      dir = up;
      FileInfo info;
      if (env.LinkStat(dir, &info) != 0 || info.link) return nullptr;
      if (level == 0 && parent) *parent = info;
      for (TempClaim* claim : Claims())
        if (claim->Mine() && claim->folderDevice_ == info.device &&
            claim->folderInode_ == info.inode)
          return claim;
    }
    return nullptr;
  }
  // The slot of the entry at path of a claim's folder that is about to be
  // made: its name's reminder, in the folder that holds it.
  static TempClaim::Slot ToBeMade(std::string_view path, const FileInfo& parent) {
    TempClaim::Slot slot{FitName(BaseNameOf(path), kClaimEntryNameMax), parent.device, parent.inode,
                         parent.bornNanos, true};
    slot.toBeMade = true;
    return slot;
  }
  // Before an entry is made in a claim's folder, the claim records it: what
  // comes there by its identity, a new entry by its name (when nothing is
  // there yet), so that a run killed as it makes it leaves nothing that
  // its record does not name.
  static void Making(std::string_view path, const FileInfo* coming) {
    Env& env = Env::Current();
    std::lock_guard<std::mutex> guard(Lock());
    FileInfo parent, there;
    TempClaim* claim = FolderOf(env, path, &parent);
    if (!claim) return;
    if (coming) {
      claim->Store({FitName(BaseNameOf(path), kClaimEntryNameMax), coming->device, coming->inode,
                    coming->bornNanos, true});
    } else if (env.LinkStat(path, &there) != 0) {
      claim->Store(ToBeMade(path, parent));
    }
  }
  static void Made(std::string_view path) {
    Env& env = Env::Current();
    std::lock_guard<std::mutex> guard(Lock());
    FileInfo parent, info;
    TempClaim* claim = FolderOf(env, path, &parent);
    if (!claim || env.LinkStat(path, &info) != 0) return;
    claim->StoreMade({FitName(BaseNameOf(path), kClaimEntryNameMax), info.device, info.inode,
                      info.bornNanos, true},
                     ToBeMade(path, parent));
  }
  static void NotMade(std::string_view path) {
    Env& env = Env::Current();
    std::lock_guard<std::mutex> guard(Lock());
    FileInfo parent;
    if (TempClaim* claim = FolderOf(env, path, &parent)) claim->Drop(ToBeMade(path, parent));
  }
  static void Gone(std::string_view path, const FileInfo& before) {
    Env& env = Env::Current();
    std::lock_guard<std::mutex> guard(Lock());
    if (TempClaim* claim = FolderOf(env, path)) claim->Unrecord(before.device, before.inode);
  }
  // A rename keeps the entry recorded (by its identity, before the rename)
  // where it went into a claim's folder; a claim whose folder it left
  // drops it.
  static void Moved(std::string_view from, std::string_view to, const FileInfo& before) {
    Env& env = Env::Current();
    std::lock_guard<std::mutex> guard(Lock());
    TempClaim* into = FolderOf(env, to);
    TempClaim* left = FolderOf(env, from);
    if (left && left != into) left->Unrecord(before.device, before.inode);
  }
  // What the Env tells the claims: the entries it makes in, and removes
  // from, a claim's folder, so that the claim records exactly what its run
  // made there, each before it is made. Installed with the first claim's
  // folder, and never removed (a call under way may still reach it): it
  // watches while any claim of the process has a folder.
  struct Watch final : platform::EntryObserver {
    bool Watching() override { return Count().load() > 0; }
    void Making(std::string_view path, const FileInfo* coming) override {
      ClaimRegistry::Making(path, coming);
    }
    void Made(std::string_view path) override { ClaimRegistry::Made(path); }
    void NotMade(std::string_view path) override { ClaimRegistry::NotMade(path); }
    void Gone(std::string_view path, const FileInfo& before) override {
      ClaimRegistry::Gone(path, before);
    }
    void Moved(std::string_view from, std::string_view to, const FileInfo& before) override {
      ClaimRegistry::Moved(from, to, before);
    }
  };
  static Watch& Observer() {
    static auto* watch = new Watch;  // never destroyed: the Env may call it to the end
    return *watch;
  }
};


std::string DescribeLeftover(const ClaimLeftover& left) {
  if (left.why == ClaimLeftover::kNotOwn)
    return left.path +
           " is not yours alone (another user made it, or others may write it): it is left as "
           "it is";
  if (left.why == ClaimLeftover::kUnproven)
    return left.path +
           " has the name of an earlier run's folder but is not the folder that run made (it "
           "was copied or restored from elsewhere, or is a folder of yours): it is left as it "
           "is; remove it when you no longer need what is in it";
  return left.path +
         ", the folder of an earlier run that was stopped, holds files that run did not make: "
         "it stays; remove it when you no longer need what is in it";
}

std::vector<ClaimLeftover> TempClaim::RemoveLeftovers(std::string_view directory,
                                                      std::string_view prefix, bool emptyClaims) {
  Env& env = Env::Current();
  const std::string dir = directory.empty() ? std::string(".") : NormalizeSeparators(directory);
  std::vector<std::string> names;
  std::vector<ClaimLeftover> left;
  if (prefix.empty() || !env.ListDirectory(dir, &names)) return left;
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + kUniqueLength ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        !IsUniquePart(std::string_view(name).substr(prefix.size())))
      continue;
    SettleClaim(env, dir, JoinPath(dir, name), emptyClaims, &left);
  }
  return left;
}

bool TempClaim::WriteHeader() {
  Header h;
  h.run = run_;
  h.folder = {folderDevice_, folderInode_, folderBorn_};
  unsigned char bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  return WriteWhole(Env::Current(), fd_, bytes, sizeof bytes, 0);
}

bool TempClaim::WriteSlot(size_t at) {
  const TempClaim::Slot& mine = slots_[at];
  unsigned char bytes[kSlotSize];
  EncodeSlot({mine.name, {mine.device, mine.inode, mine.born}, mine.inFolder, mine.toBeMade},
             bytes);
  return WriteWhole(Env::Current(), fd_, bytes, sizeof bytes,
                    int64_t(kHeaderSize + at * kSlotSize));
}

// Whether the slot s of the record is the one of slot's entry: an adopted
// name (with that identity too when byIdentity); a made entry of the
// folder of that identity; a name about to be made, the same (for one of
// the folder: in the same folder), and the one adopted name to be made.
bool TempClaim::SameEntry(const Slot& s, const Slot& slot, bool byIdentity) {
  if (s.name.empty() || s.inFolder != slot.inFolder) return false;
  const bool sameIdentity = s.device == slot.device && s.inode == slot.inode;
  if (slot.inFolder)
    return s.toBeMade == slot.toBeMade && sameIdentity && (!slot.toBeMade || s.name == slot.name);
  if (slot.toBeMade) return s.toBeMade || s.name == slot.name;
  return byIdentity ? s.name == slot.name && (sameIdentity || s.toBeMade) : s.name == slot.name;
}

size_t TempClaim::SlotOf(const Slot& slot, bool byIdentity) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (SameEntry(slots_[i], slot, byIdentity)) return i;
  return slots_.size();
}

// Writes slot at position at of the record (past the end: a new one),
// keeping what was there when it cannot be written.
bool TempClaim::StoreAt(size_t at, Slot slot) {
  if (fd_ < 0 || !Mine()) {
    errno = EBADF;
    return false;
  }
  if (at >= slots_.size()) {
    at = slots_.size();
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].name.empty()) {
        at = i;
        break;
      }
  }
  if (at == slots_.size() && slots_.size() >= kSlotsMost) {
    errno = ENOSPC;
    return false;
  }
  if (at == slots_.size()) slots_.emplace_back();
  const Slot kept = slots_[at];
  slots_[at] = std::move(slot);
  if (WriteSlot(at)) return true;
  const int error = errno;
  slots_[at] = kept;
  errno = error;
  return false;
}

// Puts a slot in the record: over the slot of the same entry (SameEntry),
// else in the first free one.
bool TempClaim::Store(Slot slot, bool byIdentity) {
  return StoreAt(SlotOf(slot, byIdentity), std::move(slot));
}

// Records an entry of the folder that was made: over its slot when it has
// one, else over the slot of its name about to be made (`pending`), which
// goes in either case.
bool TempClaim::StoreMade(Slot made, const Slot& pending) {
  size_t at = SlotOf(made);
  size_t was = SlotOf(pending);
  if (at == slots_.size()) std::swap(at, was);
  if (!StoreAt(at, std::move(made))) return false;
  if (was < slots_.size()) StoreAt(was, Slot{});
  return true;
}

// Drops the slot of a name about to be made that was not made.
void TempClaim::Drop(const Slot& pending) {
  const size_t at = SlotOf(pending);
  if (at < slots_.size()) StoreAt(at, Slot{});
}

void TempClaim::Unrecord(uint64_t device, uint64_t inode) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.inFolder || s.toBeMade || s.name.empty() || s.device != device || s.inode != inode)
      continue;
    s = Slot{};
    WriteSlot(i);
    return;
  }
}

bool TempClaim::Make(std::string_view directory, std::string_view prefix, unsigned flags) {
  Remove();
  leftovers_.clear();
  Env& env = Env::Current();
  const std::string dir = directory.empty() ? std::string(".") : NormalizeSeparators(directory);
  if (flags & kClaimSweeps) leftovers_ = RemoveLeftovers(dir, prefix);
  RunIdentity run;
  if (!env.RunOf(0, &run)) {
    errno = ENOSYS;
    return false;
  }
  if (MakeUnnamed(dir, prefix, run)) {
    if (flags & kClaimRemovedOnStop)
      stop_ = platform::RemoveOnStop(path_, platform::StopRemoval::kFileAndFolder);
    return true;
  }
  // A file system without unnamed files: the claim is named first, and a
  // run killed before its record is written leaves it empty.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path;
    const int fd = env.CreateTemp(dir, prefix, "", &path);
    if (fd < 0) return false;
    // Another run's sweep may be reading the new claim before it is locked
    // (and leaves it, unsigned as it is): the claim is ours only once
    // locked while its name reaches the file made.
    if (env.ShareLock(fd, true) == 0 && env.NamesOpenFile(path, fd)) {
      fd_ = fd;
      path_ = path;
      run_ = run;
      if (!WriteHeader()) {
        const int error = errno;
        env.Remove(path_);
        env.Close(fd_);
        fd_ = -1;
        path_.clear();
        errno = error;
        return false;
      }
      if (flags & kClaimRemovedOnStop)
        stop_ = platform::RemoveOnStop(path_, platform::StopRemoval::kFileAndFolder);
      return true;
    }
    if (env.NamesOpenFile(path, fd)) env.Remove(path);
    env.Close(fd);
  }
  errno = EAGAIN;
  return false;
}

// Makes the claim as a file without a name, locked and signed before it is
// given its name: no sweep ever finds it empty or unheld, and a run killed
// before it is named leaves nothing. False, with nothing made, where the
// file system has no unnamed files or one cannot be named.
bool TempClaim::MakeUnnamed(const std::string& dir, std::string_view prefix,
                            const RunIdentity& run) {
  Env& env = Env::Current();
  const int fd = env.OpenUnnamed(dir);
  if (fd < 0) return false;
  fd_ = fd;
  run_ = run;
  std::string path;
  if (env.ShareLock(fd, true) == 0 && WriteHeader() &&
      env.NameTemp(fd, dir, prefix, "", &path) == 0) {
    path_ = path;
    return true;
  }
  env.Close(fd);
  fd_ = -1;
  run_ = RunIdentity{};
  return false;
}

std::string TempClaim::Folder() {
  if (fd_ < 0) {
    errno = EBADF;
    return std::string();
  }
  if (!folder_.empty()) return folder_;
  Env& env = Env::Current();
  const std::string folder = path_ + ".d";
  if (env.MakeDirectory(folder) != 0) return std::string();
  FileInfo info;
  if (env.LinkStat(folder, &info) != 0 || !info.directory || info.link) {
    errno = EEXIST;
    return std::string();
  }
  folderDevice_ = info.device;
  folderInode_ = info.inode;
  folderBorn_ = info.bornNanos;
  if (!WriteHeader()) {
    const int error = errno;
    env.RemoveDirectory(folder);
    folderDevice_ = folderInode_ = 0;
    folderBorn_ = 0;
    errno = error;
    return std::string();
  }
  platform::StopRemovesFolder(stop_, folderDevice_, folderInode_);
  folder_ = folder;
  ClaimRegistry::Add(this);
  return folder_;
}

bool TempClaim::Record(std::string_view name) {
  if (fd_ < 0 || folder_.empty()) {
    errno = EBADF;
    return false;
  }
  if (name.empty() || name.size() > kNameMax || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    errno = EINVAL;
    return false;
  }
  Env& env = Env::Current();
  FileInfo info;
  Identity now;
  if (!IdentityOf(env, JoinPath(folder_, name), &now, &info)) return false;
  std::lock_guard<std::mutex> guard(ClaimRegistry::Lock());
  return Store({FitName(name, kClaimEntryNameMax), now.device, now.inode, now.born, true});
}

bool TempClaim::TakesEntry(std::string_view name) const {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!IsEntryName(name)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool TempClaim::Adopt(std::string_view name) {
  if (!TakesEntry(name)) return false;
  Env& env = Env::Current();
  FileInfo info;
  Identity now;
  if (!IdentityOf(env, JoinPath(DirectoryOf(path_), name), &now, &info)) return false;
  std::lock_guard<std::mutex> guard(ClaimRegistry::Lock());
  return Store({std::string(name), now.device, now.inode, now.born, false});
}

bool TempClaim::Expect(std::string_view name) {
  if (!TakesEntry(name)) return false;
  std::lock_guard<std::mutex> guard(ClaimRegistry::Lock());
  Slot slot{std::string(name), 0, 0, 0, false};
  slot.toBeMade = true;
  return Store(slot);
}

bool TempClaim::AdoptFile(std::string_view name, const platform::FileInfo& file) {
  if (!TakesEntry(name)) return false;
  std::lock_guard<std::mutex> guard(ClaimRegistry::Lock());
  return Store({std::string(name), file.device, file.inode, file.bornNanos, false}, true);
}

void TempClaim::Disown(std::string_view name) {
  if (fd_ < 0 || name.empty()) return;
  std::lock_guard<std::mutex> guard(ClaimRegistry::Lock());
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].inFolder || slots_[i].name != name) continue;
    const Slot kept = slots_[i];
    slots_[i] = Slot{};
    if (!WriteSlot(i)) slots_[i] = kept;
  }
}

std::string TempClaim::MakeFolder(std::string_view directory, std::string_view prefix) {
  // A folder already at a new claim's "<claim>.d" is not ours: another
  // claim is made beside it.
  std::vector<ClaimLeftover> left;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string folder;
    if (Make(directory, prefix,
             attempt == 0 ? kClaimSweeps | kClaimRemovedOnStop : kClaimRemovedOnStop)) {
      if (attempt == 0) left = leftovers_;
      folder = Folder();
    }
    leftovers_ = left;
    if (!folder.empty()) return folder;
    const int error = errno;
    Remove();
    errno = error;
    if (error != EEXIST) break;
  }
  return std::string();
}

bool TempClaim::Mine() const { return fd_ >= 0 && run_.process == Env::Current().ProcessId(); }

void TempClaim::Forget() {
  fd_ = -1;
  path_.clear();
  folder_.clear();
  folderDevice_ = folderInode_ = 0;
  folderBorn_ = 0;
  slots_.clear();
}

void TempClaim::Leave() {
  if (fd_ < 0) return;
  ClaimRegistry::Drop(this);
  platform::KeepOnStop(stop_);
  stop_ = -1;
  Env::Current().Close(fd_);
  Forget();
}

void TempClaim::Remove() {
  if (fd_ < 0) return;
  if (!Mine()) {
    Leave();
    return;
  }
  // Nothing it removes now is recorded any more.
  ClaimRegistry::Drop(this);
  Env& env = Env::Current();
  if (!folder_.empty() &&
      IsRecorded(env, folder_, {folderDevice_, folderInode_, folderBorn_}, true)) {
    RemoveTree(env, folder_);
    // A folder that stays keeps its claim: a sweep finds it only so.
    FileInfo left;
    if (env.LinkStat(folder_, &left) == 0) {
      Leave();
      return;
    }
  }
  platform::KeepOnStop(stop_);
  stop_ = -1;
  if (env.NamesOpenFile(path_, fd_)) env.Remove(path_);
  env.Close(fd_);
  Forget();
}

std::string ClaimPrefixWithin(std::string_view output, std::string_view marker, size_t folderLength,
                              size_t room, size_t most) {
  // "<folder>/<stem><marker><unique>.d/<name>"
  const size_t fixed = folderLength + 1 + marker.size() + 6 + 3 + room;
  constexpr size_t kShortest = 16;  // FitName's least limit
  if (fixed + kShortest > most) return std::string();
  const std::string_view stem = StemOf(BaseNameOf(output));
  const size_t byName = kNameMax - (marker.size() + 6 + kClaimFileRoom);
  return FitName(stem, std::min(byName, most - fixed)) + std::string(marker);
}

std::string ClaimPrefixOf(std::string_view output, std::string_view marker) {
  const std::string_view stem = StemOf(BaseNameOf(output));
  const size_t used = marker.size() + 6 + kClaimFileRoom;  // 6: the unique part
  return FitName(stem, kNameMax - used) + std::string(marker);
}

}  // namespace outputs
