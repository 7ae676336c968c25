// The replace of a table's files at a name, its journal and its recovery.
//
// The journal is the marker's content, written whole and synced before the
// first file is made or moved:
//   0   8  "GSBRPL1\n"
//   8   1  phase: 'M' while moving (a recovery undoes), 'C' committed (a
//           recovery completes)
//   9   1  '\n'
//   10  ..  one record a file kind: 'E', then four paths each ending in a
//           NUL: the old file at the name (empty when none), where it waits
//           aside, the new file (empty when none), where it goes;
//           one record a file to remove at the end: 'D', the path, a NUL;
//           'Z' ends the journal.
// A journal without its end was cut short before anything was moved: there
// is nothing to settle. Every path is full. What a recovery does follows
// from the journal and from which of its files exist, named exactly:
//   undo, each record: a new file that is in place (its source gone, its
//     target there, and the old file, when there was one, aside) goes back
//     to its source; an old file that is aside goes back to its name;
//   complete, each record: a new file still at its source goes in; an old
//     file still aside is removed;
//   both: the files to remove go.
// Both are safe to run again after a failure half way.
#include "mapfile/tables/tablereplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/file.h"
#include "mapfile/foundation/path.h"
#include "platform/env.h"

namespace layerio {

namespace {

constexpr char kMagic[] = "GSBRPL1\n";
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr int64_t kPhaseOffset = 8;
constexpr char kPhaseMoving = 'M';
constexpr char kPhaseCommitted = 'C';
constexpr int64_t kJournalMost = int64_t(1) << 20;
constexpr const char* kMarkerSuffix = ".replace";
constexpr const char* kDerivedPrefix = ".replace-";  // the aside and new files
constexpr int kFileKindTableDef = 1;

platform::Env& Env() { return platform::Env::Current(); }

void Push(int16_t code, const std::string& path) {
  ErrorPush(kErrorSeverity, code, path.c_str(), nullptr);
}

bool Exists(const std::string& path) {
  platform::FileInfo info;
  return Env().RawStat(path, &info) == 0;
}

// True when the descriptor is still the file named `path`: a holder that
// finished removes the marker, and a waiter that got its lock then holds
// the lock of a file nobody else will look at.
bool StillNamed(int fd, const std::string& path) { return Env().NamesOpenFile(path, fd); }

// The stem of the derived names: the definition's folder and its name in
// lower case, fitted so that the derived names (".replace-old.<ext>" the
// longest) stay names the host takes.
std::string BaseOf(const std::string& defPath) {
  const std::string path = platform::NormalizeSeparators(defPath);
  std::string name(platform::BaseNameOf(path));
  for (char& c : name) c = platform::AsciiLower(c);
  const size_t longest = std::string(kDerivedPrefix).size() + 3 + 4;  // "old" and ".TAB"
  return platform::JoinPath(platform::DirectoryOf(path),
                            platform::FitName(name, platform::kNameMax - longest));
}

std::string MarkerOf(const std::string& defPath) { return BaseOf(defPath) + kMarkerSuffix; }

std::string AsideOf(const std::string& base, int kind) {
  const char* extension = FileKindInfo(kind).extension;
  return base + kDerivedPrefix + "old" + (extension ? extension : ".");
}

// Whether a folder entry is one of the names a replace derives from its
// stem ("<name>.replace-old.<ext>", "<name>.replace-new.<ext>"): only those
// are taken for leftovers, never another file that merely starts alike.
bool IsDerivedName(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  if (rest.compare(0, 3, "old") != 0 && rest.compare(0, 3, "new") != 0) return false;
  const std::string extension = rest.substr(3);
  if (extension == ".") return true;
  for (int kind = 1; kind < kFileKindCount; ++kind) {
    const char* known = FileKindInfo(kind).extension;
    if (known && extension == known) return true;
  }
  return false;
}

// The markers this process holds: its own opens under a replace (a rename
// reopening its table at the new name) do not wait for themselves.
std::vector<std::string>& HeldMarkers() {
  static std::vector<std::string> held;
  return held;
}

bool HeldHere(const std::string& marker) {
  const std::vector<std::string>& held = HeldMarkers();
  return std::find(held.begin(), held.end(), marker) != held.end();
}

// ----- the journal -----

struct JournalMove {
  std::string old, aside, from, to;
};

struct Journal {
  bool committed = false;
  std::vector<JournalMove> moves;
  std::vector<std::string> drops;
};

std::string Encode(const Journal& journal) {
  std::string bytes(kMagic, kMagicSize);
  bytes += journal.committed ? kPhaseCommitted : kPhaseMoving;
  bytes += '\n';
  for (const JournalMove& m : journal.moves) {
    bytes += 'E';
    for (const std::string* path : {&m.old, &m.aside, &m.from, &m.to}) {
      bytes += *path;
      bytes += '\0';
    }
  }
  for (const std::string& d : journal.drops) {
    bytes += 'D';
    bytes += d;
    bytes += '\0';
  }
  bytes += 'Z';
  return bytes;
}

// False when the bytes are no whole journal (cut short, or not one).
bool Decode(const std::string& bytes, Journal* out) {
  if (bytes.size() < kMagicSize + 2 || bytes.compare(0, kMagicSize, kMagic) != 0) return false;
  const char phase = bytes[kPhaseOffset];
  if ((phase != kPhaseMoving && phase != kPhaseCommitted) || bytes[kPhaseOffset + 1] != '\n')
    return false;
  out->committed = phase == kPhaseCommitted;
  size_t at = kMagicSize + 2;
  auto path = [&](std::string* text) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    text->assign(bytes, at, end - at);
    at = end + 1;
    return true;
  };
  while (at < bytes.size()) {
    const char record = bytes[at++];
    if (record == 'Z') return at == bytes.size();
    if (record == 'E') {
      JournalMove m;
      if (!path(&m.old) || !path(&m.aside) || !path(&m.from) || !path(&m.to)) return false;
      // A record that moves nothing, or names no place, is not one of ours.
      if (m.to.empty() || (m.old.empty() != m.aside.empty())) return false;
      out->moves.push_back(std::move(m));
    } else if (record == 'D') {
      std::string d;
      if (!path(&d) || d.empty()) return false;
      out->drops.push_back(std::move(d));
    } else {
      return false;
    }
  }
  return false;
}

// What a marker holds.
enum class MarkerState {
  kEmpty,    // nothing, or a journal cut short: nothing was moved
  kJournal,  // a whole journal
  kForeign,  // not a marker of ours
};

MarkerState ReadMarker(int fd, Journal* out) {
  platform::FileInfo info;
  if (Env().FileStat(fd, &info) != 0 || info.size > kJournalMost) return MarkerState::kForeign;
  if (info.size == 0) return MarkerState::kEmpty;
  std::string bytes(size_t(info.size), '\0');
  if (Env().ReadAt(fd, bytes.data(), bytes.size(), 0) != info.size) return MarkerState::kForeign;
  if (Decode(bytes, out)) return MarkerState::kJournal;
  const size_t common = std::min(bytes.size(), kMagicSize);
  return bytes.compare(0, common, kMagic, common) == 0 ? MarkerState::kEmpty
                                                         : MarkerState::kForeign;
}

// Undoes or completes the journal's replace (see the top); false, with 825
// naming each file that could not be moved or removed.
bool Apply(const Journal& journal) {
  platform::Env& env = Env();
  bool ok = true;
  if (!journal.committed) {
    for (size_t i = journal.moves.size(); i-- > 0;) {
      const JournalMove& m = journal.moves[i];
      const bool aside = !m.old.empty() && Exists(m.aside);
      const bool placed = !m.from.empty() && !Exists(m.from) && Exists(m.to) &&
                          (m.old.empty() || aside);
      // A new file whose source is gone with its folder (a program's run
      // folder, removed on a stop) has nowhere to go back to: undone, it
      // simply goes.
      if (placed && env.Rename(m.to, m.from) != 0 && (errno != ENOENT || env.Remove(m.to) != 0)) {
        Push(kErrFileAccessDenied, m.to);
        ok = false;
        continue;
      }
      if (aside && env.Rename(m.aside, m.old) != 0) {
        Push(kErrFileAccessDenied, m.aside);
        ok = false;
      }
    }
  } else {
    for (const JournalMove& m : journal.moves) {
      if (!m.from.empty() && Exists(m.from) && env.Rename(m.from, m.to) != 0) {
        Push(kErrFileAccessDenied, m.from);
        ok = false;
      }
    }
    // The old files go only once the new table is whole.
    for (const JournalMove& m : journal.moves) {
      if (ok && !m.old.empty() && Exists(m.aside) && env.Remove(m.aside) != 0) {
        Push(kErrFileAccessDenied, m.aside);
        ok = false;
      }
    }
  }
  for (const std::string& d : journal.drops) {
    if (ok && Exists(d) && env.Remove(d) != 0) {
      Push(kErrFileAccessDenied, d);
      ok = false;
    }
  }
  return ok;
}

// With the marker's lock held: settles what its journal says. False (825
// naming the file that would not move) when a journal could not be
// settled; otherwise the marker is emptied when it was ours, so that one
// that cannot be removed says nothing more, and `ours` tells whether it
// was.
bool SettleLocked(int fd, bool writable, const std::string& marker, bool* ours) {
  Journal journal;
  const MarkerState state = ReadMarker(fd, &journal);
  *ours = state != MarkerState::kForeign;
  if (state != MarkerState::kJournal) return true;
  if (!writable || !Apply(journal)) return false;
  Env().Truncate(fd, 0);
  // The process that was cut short may have left claims of its own too.
  TempClaimsSweep(platform::DirectoryOf(marker).c_str());
  return true;
}

// Settles the markers in the folder that nobody holds (their processes are
// gone): replaces of other names cut short, never to be opened again when
// they were a program's own temporary names.
void SweepDeadMarkers(const std::string& dir, const std::vector<std::string>& names) {
  platform::Env& env = Env();
  const std::string suffix = kMarkerSuffix;
  for (const std::string& name : names) {
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string marker = platform::JoinPath(dir, name);
    const int fd = env.Open(marker, platform::kReadWrite);
    if (fd < 0) continue;
    bool ours = false;
    if (env.LockExclusive(fd) == 0 && StillNamed(fd, marker) &&
        SettleLocked(fd, true, marker, &ours) && ours)
      env.Remove(marker);
    env.Close(fd);
  }
}

}  // namespace

// ----- the replace -----

TableReplace::~TableReplace() {
  if (fd_ >= 0) Abandon();
}

bool TableReplace::Begin(const std::string& defPath) {
  platform::Env& env = Env();
  base_ = BaseOf(defPath);
  marker_ = base_ + kMarkerSuffix;
  for (;;) {
    int fd = env.Open(marker_, platform::kReadWrite | platform::kCreate | platform::kExclusive,
                      0666);
    if (fd < 0 && errno == EEXIST) {
      fd = env.Open(marker_, platform::kReadWrite);
      if (fd < 0 && errno == ENOENT) continue;  // its holder just removed it
    }
    if (fd < 0) {
      Push(kErrFileAccessDenied, marker_);
      return false;
    }
    if (env.LockExclusiveWaiting(fd) != 0) {
      env.Close(fd);
      Push(kErrFileAccessDenied, marker_);
      return false;
    }
    if (StillNamed(fd, marker_)) {
      fd_ = fd;
      break;
    }
    env.Close(fd);
  }
  HeldMarkers().push_back(marker_);
  bool ours = false;
  // A file of someone else's at the marker's name is never written over:
  // the name cannot be replaced while it is there.
  if (!SettleLocked(fd_, true, marker_, &ours) || !ours) {
    Push(kErrFileAccessDenied, marker_);
    Release(false);
    return false;
  }
  return true;
}

std::string TableReplace::NewTablePath() const {
  const char* extension = FileKindInfo(kFileKindTableDef).extension;
  return base_ + kDerivedPrefix + "new" + extension;
}

void TableReplace::Add(int kind, const std::string& to, const std::string& from) {
  entries_.push_back(Entry{kind, to, from, std::string(), std::string()});
}

void TableReplace::Drop(const std::string& path) { drops_.push_back(path); }

bool TableReplace::Hold(int16_t conflict) {
  platform::Env& env = Env();
  for (Entry& e : entries_) {
    platform::FileInfo info;
    if (env.PathStat(e.to, &info) != 0) continue;
    const std::string actual = env.ResolveExisting(e.to);
    // A file of the table being moved (a new name that differs only in
    // letter case) is not in the way.
    bool own = false;
    for (const Entry& m : entries_) own = own || (!m.from.empty() && env.SameFile(actual, m.from));
    if (own) continue;
    const int fd = env.Open(actual, platform::kReadWrite);
    if (fd < 0 || env.FileStat(fd, &info) != 0 || !info.writable) {
      if (fd >= 0) env.Close(fd);
      Push(kErrFileAccessDenied, actual);
      return false;
    }
    if (env.ShareLock(fd, true) != 0) {
      env.Close(fd);
      Push(conflict, actual);
      return false;
    }
    held_.push_back(fd);
    e.old = actual;
    e.aside = AsideOf(base_, e.kind);
  }
  return true;
}

bool TableReplace::Record() {
  platform::Env& env = Env();
  // Whatever lies at the derived names is left from a run that ended
  // without a journal naming it: this process holds the name, so nobody
  // else is using them. So are the claims in the folder that nobody holds.
  const std::string dir = platform::DirectoryOf(base_);
  const std::string prefix = std::string(platform::BaseNameOf(base_)) + kDerivedPrefix;
  std::vector<std::string> names;
  if (env.ListDirectory(dir, &names)) {
    for (const std::string& name : names)
      if (IsDerivedName(name, prefix)) env.Remove(platform::JoinPath(dir, name));
    SweepDeadMarkers(dir, names);
  }
  for (const std::string& d : drops_)
    if (Exists(d)) env.Remove(d);
  TempClaimsSweep(dir.c_str());

  Journal journal;
  for (const Entry& e : entries_) journal.moves.push_back({e.old, e.aside, e.from, e.to});
  journal.drops = drops_;
  const std::string bytes = Encode(journal);
  if (env.Truncate(fd_, 0) != 0 ||
      env.WriteAt(fd_, bytes.data(), bytes.size(), 0) != int64_t(bytes.size()) ||
      env.Sync(fd_) != 0) {
    env.Truncate(fd_, 0);
    Push(kErrFileAccessDenied, marker_);
    return false;
  }
  recorded_ = true;
  return true;
}

bool TableReplace::Move() {
  platform::Env& env = Env();
  bool ok = true;
  for (size_t i = 0; i < entries_.size() && ok; ++i) {
    const Entry& e = entries_[i];
    if (e.old.empty()) continue;
    if (env.Rename(e.old, e.aside) != 0) {
      Push(kErrFileAccessDenied, e.old);
      ok = false;
    }
  }
  // The definition, added first, goes in last: a name without its
  // definition is no table, never a table with some old files.
  for (size_t i = entries_.size(); ok && i-- > 0;) {
    const Entry& e = entries_[i];
    if (e.from.empty() || !Exists(e.from)) continue;
    if (env.Rename(e.from, e.to) != 0) {
      Push(kErrFileAccessDenied, e.to);
      ok = false;
    }
  }
  if (!ok) Abandon();
  return ok;
}

bool TableReplace::Commit() {
  platform::Env& env = Env();
  const char phase = kPhaseCommitted;
  if (env.WriteAt(fd_, &phase, 1, kPhaseOffset) != 1 || env.Sync(fd_) != 0) {
    Push(kErrFileAccessDenied, marker_);
    return false;
  }
  Journal journal;
  journal.committed = true;
  for (const Entry& e : entries_) journal.moves.push_back({e.old, e.aside, e.from, e.to});
  journal.drops = drops_;
  // What cannot be removed now stays listed for the next one to remove.
  Release(Apply(journal));
  return true;
}

bool TableReplace::Abandon() {
  if (fd_ < 0) return true;
  bool ok = true;
  if (recorded_) {
    Journal journal;
    for (const Entry& e : entries_) journal.moves.push_back({e.old, e.aside, e.from, e.to});
    journal.drops = drops_;
    ok = Apply(journal);
  }
  Release(ok);
  return ok;
}

void TableReplace::Release(bool removeMarker) {
  platform::Env& env = Env();
  for (int fd : held_) env.Close(fd);
  held_.clear();
  if (fd_ < 0) return;
  if (removeMarker) {
    env.Truncate(fd_, 0);
    env.Remove(marker_);
  }
  std::vector<std::string>& held = HeldMarkers();
  const auto at = std::find(held.begin(), held.end(), marker_);
  if (at != held.end()) held.erase(at);
  env.Close(fd_);
  fd_ = -1;
  recorded_ = false;
}

// ----- opens -----

bool ReplaceSettle(const std::string& defPath) {
  platform::Env& env = Env();
  const std::string marker = MarkerOf(defPath);
  if (HeldHere(marker)) return true;
  while (Exists(marker)) {
    bool writable = true;
    int fd = env.Open(marker, platform::kReadWrite);
    if (fd < 0) {
      writable = false;
      fd = env.Open(marker, platform::kRead);
    }
    if (fd < 0) return true;  // gone meanwhile, or not ours to read
    // Waits while the replace is under way; its end removes the marker.
    if (env.LockExclusiveWaiting(fd) != 0) {
      env.Close(fd);
      return true;
    }
    if (!StillNamed(fd, marker)) {
      env.Close(fd);
      continue;
    }
    bool ours = false;
    const bool settled = SettleLocked(fd, writable, marker, &ours);
    if (settled && ours && writable) env.Remove(marker);
    env.Close(fd);
    if (!settled) Push(kErrFileAccessDenied, marker);
    return settled;
  }
  return true;
}

bool ReplaceUnderway(const std::string& defPath) {
  const std::string marker = MarkerOf(defPath);
  return !HeldHere(marker) && Exists(marker);
}

}  // namespace layerio
