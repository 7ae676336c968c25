// The replace of a set of files, its journal and its recovery (replace.h).
//
// What a recovery does follows from the journal and from which of its files
// are where, each known by its identity:
//   forward (committed, or handed over with the new folder here): an old
//     file still at its target steps aside, unless a second name of it
//     waits aside already (a set that keeps its names) or its new file
//     waits; a new file still in the new folder goes in (the primary last),
//     renamed over its old file when that stayed, so that the name is never
//     empty; an old file that stayed without a new one goes; the old files
//     aside go;
//   backward (moving, or handed over with the new folder gone): a new file
//     at its target goes back into the new folder (or, when the new folder
//     is this replace's own and gone, is removed); an old file aside goes
//     back to its target (the primary last), or, when it is still at its
//     target too, its second name aside goes;
//   both, and a replace only begun: the files left in an own new folder and
//     the own folders, when empty, go.
// A set that keeps its names (the journal's flag 8) goes its own ways
// (RollForward, RollBack): no old file moves; forward, the new files are
// renamed over the old ones; backward, only what the replace made goes.
// Each step is skipped when its file is not there with its identity, and
// both are safe to run again after a failure half way.
#include "outputs/replace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "formats/crc32.h"
#include "formats/endian.h"
#include "outputs/replace_internal.h"
#include "platform/env.h"

namespace outputs {

using platform::AsciiEqualsIgnoreCase;
using platform::AsciiLower;
using platform::BaseNameOf;
using platform::Env;
using platform::FileInfo;
using platform::FitName;
using platform::JoinPath;
using platform::kCreate;
using platform::kExclusive;
using platform::kNameMax;
using platform::kNoFollow;
using platform::kRead;
using platform::kReadWrite;
using platform::NormalizeSeparators;
using platform::RunIdentity;

namespace {

Env& Host() { return Env::Current(); }

// The journal's room for the writer's boot id (its text, "xxxxxxxx-xxxx-...")
// and host name.
constexpr size_t kBootIdSize = 36;
constexpr size_t kHostNameMax = 64;

// The writer of a journal: this process (what cannot be read stays empty).
RunIdentity ThisRun() {
  RunIdentity run;
  Host().RunOf(0, &run);
  if (run.boot.size() != kBootIdSize) run.boot.clear();
  if (run.host.size() > kHostNameMax) run.host.resize(kHostNameMax);
  return run;
}

// ----- bytes -----

void PutU8(std::string& out, uint8_t v) { out += char(v); }
void PutU32(std::string& out, uint32_t v) {
  char bytes[4];
  QStoreU32LE(bytes, v);
  out.append(bytes, sizeof bytes);
}
void PutU64(std::string& out, uint64_t v) {
  char bytes[8];
  QStoreU64LE(bytes, v);
  out.append(bytes, sizeof bytes);
}
void PutId(std::string& out, const FileIdentity& id) {
  PutU64(out, id.device);
  PutU64(out, id.inode);
}
void PutShort(std::string& out, std::string_view text) {
  PutU8(out, uint8_t(text.size()));
  out.append(text);
}

// Reads fields from a byte range; any read past its end leaves ok false.
struct Fields {
  std::string_view bytes;
  size_t at = 0;
  bool ok = true;

  bool Has(size_t n) {
    ok = ok && n <= bytes.size() - at;
    return ok;
  }
  uint64_t Unsigned(int size) {
    if (!Has(size_t(size))) return 0;
    const uint64_t v = QLoadUintLE(bytes.data() + at, size);
    at += size_t(size);
    return v;
  }
  std::string Text(size_t n) {
    if (!Has(n)) return std::string();
    std::string text(bytes.substr(at, n));
    at += n;
    return text;
  }
  std::string Short() { return Text(size_t(Unsigned(1))); }
  FileIdentity Id() {
    FileIdentity id;
    id.device = Unsigned(8);
    id.inode = Unsigned(8);
    return id;
  }
};

// ----- names -----

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kNameMax || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// A suffix of the family: what follows the stem in a target's name (".gsb",
// or the "e" of a boundary file "zone" beside the "a.dld" of its attribute
// file "zona.dld").
bool IsExtension(std::string_view text) {
  if (text.empty() || text.size() > kExtensionMost) return false;
  for (char c : text)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// A stem: a plain name, or none at all when every target is named by its
// suffix alone (a boundary file "z" beside its attribute file "a.dld").
bool IsStem(std::string_view stem) { return stem.empty() || IsPlainName(stem); }

bool InFamily(std::string_view extension, const std::vector<std::string>& family) {
  if (!IsExtension(extension)) return false;
  for (const std::string& member : family)
    if (AsciiEqualsIgnoreCase(member, extension)) return true;
  return false;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The extension of the family that follows the stem in name (ignoring
// letter case), or empty.
std::string_view ExtensionAfter(std::string_view name, std::string_view stem,
                                const std::vector<std::string>& family) {
  if (name.size() <= stem.size() || !AsciiEqualsIgnoreCase(name.substr(0, stem.size()), stem))
    return std::string_view();
  const std::string_view rest = name.substr(stem.size());
  return InFamily(rest, family) ? rest : std::string_view();
}

// A name in the own folders: "f" and an extension of the family.
bool IsInnerName(std::string_view name, const std::vector<std::string>& family) {
  return name.size() > 1 && name[0] == 'f' && InFamily(name.substr(1), family);
}

std::string AsideName(const ReplaceJournal& j, const JournalEntry& e) {
  return "f" + e.target.substr(j.stem.size());
}

bool IsPrimary(const ReplaceJournal& j, const JournalEntry& e) {
  return AsciiEqualsIgnoreCase(e.target.substr(j.stem.size()), j.primary);
}

// ----- files, known by their identity -----

enum class Kind { kNone, kFile, kFolder };

// What lies at a path, named exactly and never followed; kFile for anything
// but a folder (a link included), kNone also when it cannot be read.
Kind Look(const std::string& path, FileIdentity* id = nullptr, FileInfo* facts = nullptr) {
  FileInfo info;
  if (Host().LinkStat(path, &info) != 0) return Kind::kNone;
  if (id) *id = FileIdentity{info.device, info.inode};
  if (facts) *facts = info;
  return info.directory && !info.link ? Kind::kFolder : Kind::kFile;
}

// A regular file named exactly so, not a link.
bool IsPlainFile(const std::string& path) {
  FileInfo info;
  return Host().LinkStat(path, &info) == 0 && !info.link && info.regular;
}

bool Free(const std::string& path) {
  FileInfo info;
  return Host().LinkStat(path, &info) != 0 && errno == ENOENT;
}

// The file recorded at path, whoever owns it (its facts in *facts): a
// committed replace that keeps its names replaces or removes the name of
// the old file recorded at a target, as the run that wrote its journal
// would have, and never moves the file.
bool Holds(const std::string& path, const FileIdentity& id, FileInfo* facts = nullptr) {
  FileIdentity found;
  return Look(path, &found, facts) == Kind::kFile && found == id;
}

// A file a recovery may move or remove: the one recorded, and the running
// user's (the superuser replaces the files of others, and its journals name
// them; no one else can have written a journal of its).
bool Is(const std::string& path, const FileIdentity& id, bool live = false) {
  FileInfo info;
  Env& env = Host();
  return Holds(path, id, &info) &&
         (live || info.owner == env.EffectiveUser() || env.EffectiveUser() == 0);
}

// Whether the kernel lets the running user replace or remove the name of
// the file of info in folder: not an immutable or append-only file, nor
// another user's in a folder of another's where only a file's owner may
// (the sticky bit, as of /tmp).
bool Replaceable(const std::string& folder, const FileInfo& info) {
  Env& env = Host();
  const uint32_t me = env.EffectiveUser();
  FileInfo held;
  if (info.fixed) return false;
  return me == 0 || info.owner == me || env.RawStat(folder, &held) != 0 ||
         (held.permissions & 01000) == 0 || held.owner == me;
}

// An own folder: the one recorded, and the running user's alone.
bool IsFolder(const std::string& path, const FileIdentity& id) {
  FileIdentity found;
  FileInfo info;
  return Look(path, &found, &info) == Kind::kFolder && found == id && Host().OwnsAlone(info);
}

// Where a journal's names are.
struct Place {
  std::string folder, base;
  // The replace's own, in the process that records it: its files are known
  // whoever owns them. A journal read from disk names only the running
  // user's.
  bool live = false;
  std::string At(const std::string& name) const { return JoinPath(folder, name); }
  std::string Aside() const { return JoinPath(folder, base + std::string(kAsideSuffix)); }
  std::string New() const { return JoinPath(folder, base + std::string(kNewSuffix)); }
  std::string InAside(const std::string& name) const { return JoinPath(Aside(), name); }
  std::string InNew(const std::string& name) const { return JoinPath(New(), name); }
};

// The first failure of a settle.
struct Failure {
  int error = 0;
  std::string path;
  bool Note(const std::string& at) {
    if (path.empty()) {
      error = errno;
      path = at;
    }
    return false;
  }
};

bool MoveFile(const std::string& from, const std::string& to, Failure* failure) {
  if (!Free(to)) {
    errno = EEXIST;
    return failure->Note(to);
  }
  return Host().Rename(from, to) == 0 || failure->Note(from);
}

// Removes what a replace may leave in its own folders, then the folders
// when they are empty. A new folder is emptied only when it is the
// replace's own; a folder whose identity is not the recorded one is left.
void Clean(const ReplaceJournal& j, const Place& p, const ReplaceSet& set) {
  Env& env = Host();
  const std::string fresh = p.New();
  const std::vector<std::string>& family = set.family;
  FileIdentity found;
  FileInfo info;
  const Kind kind = Look(fresh, &found, &info);
  if (kind == Kind::kFolder && env.OwnsAlone(info) && (!j.newMade || found == j.fresh)) {
    std::vector<std::string> names;
    if (j.newMade && j.newOwn && set.sweep) set.sweep(fresh);
    if (j.newMade && j.newOwn && env.ListDirectory(fresh, &names)) {
      for (const std::string& name : names) {
        FileInfo entry;
        if (IsInnerName(name, family) && Look(p.InNew(name), nullptr, &entry) == Kind::kFile &&
            entry.owner == env.EffectiveUser())
          env.Remove(p.InNew(name));
      }
    }
    env.RemoveDirectory(fresh);
  }
  const std::string aside = p.Aside();
  if (Look(aside, &found, &info) == Kind::kFolder && env.OwnsAlone(info) &&
      (!j.asideMade || found == j.aside))
    env.RemoveDirectory(aside);
}

// Gives a file the permissions, owner and group it had before a replace
// took those of the file it was to replace.
void PutFacts(const std::string& path, const FileInfo& was) {
  Env& env = Host();
  FileInfo now;
  if (Look(path, nullptr, &now) != Kind::kFile || now.link || !now.regular) return;
  if (was.owner != now.owner || was.group != now.group) env.SetOwner(path, was.owner, was.group);
  env.SetPermissions(path, was.permissions);
}

// A set that keeps its names, committed: each new file that waits in the
// new folder is renamed over its target, the primary last, where the target
// holds the old file recorded there or nothing; an old file of a kind the
// new set lacks goes; once every new file is in, the second names of old
// files aside go (unless kept, for the run itself to turn back until it
// lets the replace go). Only the running user's new files move (a new file
// takes the old one's owner only where the superuser replaces).
void TakeFacts(const std::string& old, const std::string& fresh);

bool RollForward(const ReplaceJournal& j, const Place& p, Failure* failure,
                 bool keepSecondNames = false) {
  Env& env = Host();
  const bool asideOk = j.asideMade && IsFolder(p.Aside(), j.aside);
  const bool newOk = j.newMade && IsFolder(p.New(), j.fresh);
  bool ok = true;
  for (size_t i = j.entries.size(); ok && i-- > 0;) {
    const JournalEntry& e = j.entries[i];
    const std::string target = p.At(e.target);
    const bool old = e.hasOld && Holds(target, e.old);
    if (e.hasNew) {
      const std::string inner = p.InNew(e.inner);
      if (!newOk || !Is(inner, e.fresh, p.live)) continue;  // in already
      if (!old && !Free(target)) {
        errno = EEXIST;  // a file the replace did not record came there
        ok = failure->Note(target);
      } else {
        // Its facts as the run gives them, should it have been stopped
        // before it could (a file handed over takes them past the commit).
        if (old) TakeFacts(target, inner);
        ok = env.Rename(inner, target) == 0 || failure->Note(target);
      }
    } else if (old) {
      ok = env.Remove(target) == 0 || failure->Note(target);
    }
  }
  for (const JournalEntry& e : j.entries) {
    const std::string aside = p.InAside(AsideName(j, e));
    if (ok && !keepSecondNames && e.hasOld && asideOk && Is(aside, e.old, p.live) &&
        env.Remove(aside) != 0)
      ok = failure->Note(aside);
  }
  return ok;
}

// A set that keeps its names, undone: before its commit nothing at its
// names changed, and only the second names of old files aside go; after a
// step past the commit failed in the run itself while every name it had
// changed could be put back, each such name gets its old file back from its
// second name (renamed over the new one, so the name is never empty), and a
// new file where there was none goes. A new file handed over from another
// name is that name's: it goes back into the new folder, never removed, for
// the folder to go back to its replace.
bool RollBack(const ReplaceJournal& j, const Place& p, Failure* failure) {
  Env& env = Host();
  const bool asideOk = j.asideMade && IsFolder(p.Aside(), j.aside);
  const bool handed = j.newMade && !j.newOwn;
  const bool newOk = handed && IsFolder(p.New(), j.fresh);
  bool ok = true;
  for (size_t i = j.entries.size(); i-- > 0;) {
    const JournalEntry& e = j.entries[i];
    const std::string target = p.At(e.target);
    const std::string aside = p.InAside(AsideName(j, e));
    const bool kept = e.hasOld && asideOk && Is(aside, e.old, p.live);
    bool fresh = e.hasNew && Is(target, e.fresh, p.live);
    if (fresh && handed) {
      if (!newOk) {
        errno = ENOENT;  // the folder it came in went back without it
        failure->Note(target);
      }
      if (!newOk || !MoveFile(target, p.InNew(e.inner), failure)) {
        ok = false;
        continue;
      }
      fresh = false;
    }
    if (e.hasOld && Holds(target, e.old)) {
      if (kept) ok = (env.Remove(aside) == 0 || failure->Note(aside)) && ok;
    } else if (kept && (fresh || Free(target))) {
      ok = (env.Rename(aside, target) == 0 || failure->Note(target)) && ok;
    } else if (fresh && !e.hasOld) {
      ok = (env.Remove(target) == 0 || failure->Note(target)) && ok;
    } else if (fresh) {
      errno = ENOENT;  // the old file has no second name to come back from
      ok = failure->Note(aside);
    }
  }
  return ok;
}

// The new files out of their targets, the old ones back (see the top).
// Files of another set that took the facts of the files they were to
// replace get their own back (own: their facts before, by entry), wherever
// they are.
bool Backward(const ReplaceJournal& j, const Place& p, Failure* failure,
              const std::vector<std::optional<FileInfo>>* own = nullptr) {
  for (size_t i = 0; own && i < j.entries.size() && i < own->size(); ++i) {
    const JournalEntry& e = j.entries[i];
    if (!e.hasNew || !(*own)[i]) continue;
    for (const std::string& at : {p.At(e.target), p.InNew(e.inner)})
      if (Is(at, e.fresh, p.live)) PutFacts(at, *(*own)[i]);
  }
  if (j.forward) return RollBack(j, p, failure);
  const bool asideOk = j.asideMade && IsFolder(p.Aside(), j.aside);
  const bool newOk = j.newMade && IsFolder(p.New(), j.fresh);
  bool ok = true;
  for (const JournalEntry& e : j.entries) {
    const std::string target = p.At(e.target);
    if (!e.hasNew || !Is(target, e.fresh, p.live)) continue;
    if (newOk)
      ok = MoveFile(target, p.InNew(e.inner), failure) && ok;
    else if (j.newOwn)
      ok = (Host().Remove(target) == 0 || failure->Note(target)) && ok;
    else
      ok = failure->Note(target);  // someone else's table: it stays
  }
  for (size_t i = j.entries.size(); i-- > 0;) {
    const JournalEntry& e = j.entries[i];
    const std::string aside = p.InAside(AsideName(j, e));
    if (!e.hasOld || !asideOk || !Is(aside, e.old, p.live)) continue;
    // An old file kept at its name while a second name waited aside: the
    // second name goes.
    if (Is(p.At(e.target), e.old, p.live)) {
      ok = (Host().Remove(aside) == 0 || failure->Note(aside)) && ok;
      continue;
    }
    // The primary goes back last and only after every other file did: a
    // reader that finds it at its name finds the whole old set with it.
    if (!ok && IsPrimary(j, e)) continue;
    ok = MoveFile(aside, p.At(e.target), failure) && ok;
  }
  return ok;
}

// The old files aside, the new ones in, the old ones gone (see the top).
bool Forward(const ReplaceJournal& j, const Place& p, Failure* failure) {
  if (j.forward) return RollForward(j, p, failure);
  Env& env = Host();
  const bool asideOk = j.asideMade && IsFolder(p.Aside(), j.aside);
  const bool newOk = j.newMade && IsFolder(p.New(), j.fresh);
  bool ok = true;
  // An old file at its target whose second name waits aside stays there
  // until its new file comes over it (or, with none, goes); so does one
  // whose new file waits: the new file is renamed over it, and the name is
  // never empty.
  auto keptAside = [&](const JournalEntry& e) {
    return asideOk && Is(p.InAside(AsideName(j, e)), e.old, p.live);
  };
  auto waiting = [&](const JournalEntry& e) {
    return e.hasNew && newOk && Is(p.InNew(e.inner), e.fresh, p.live);
  };
  for (const JournalEntry& e : j.entries) {
    const std::string target = p.At(e.target);
    if (!e.hasOld || !Is(target, e.old, p.live) || keptAside(e) || (asideOk && waiting(e)))
      continue;
    if (asideOk) {
      ok = MoveFile(target, p.InAside(AsideName(j, e)), failure) && ok;
    } else if (Look(p.Aside()) != Kind::kNone) {
      errno = EPERM;  // an aside folder that is not the one made, or not the user's alone
      ok = failure->Note(p.Aside());
    }
    // With the aside folder gone (a settle finished with it before it was
    // stopped), a file of the old one's identity at its target came later
    // and was given its freed inode number: it is not this replace's.
  }
  for (size_t i = j.entries.size(); ok && i-- > 0;) {
    const JournalEntry& e = j.entries[i];
    const std::string target = p.At(e.target);
    const std::string inner = p.InNew(e.inner);
    // Whoever owns it: a new file is renamed over the old one recorded
    // there, never moved onto anything else.
    const bool oldThere = e.hasOld && asideOk && Holds(target, e.old);
    if (waiting(e)) {
      if (oldThere)
        ok = env.Rename(inner, target) == 0 || failure->Note(inner);
      else
        ok = MoveFile(inner, target, failure);
    } else if (!e.hasNew && oldThere && keptAside(e)) {
      ok = env.Remove(target) == 0 || failure->Note(target);
    }
  }
  // The old files go only once the new ones are all in.
  for (const JournalEntry& e : j.entries) {
    const std::string aside = p.InAside(AsideName(j, e));
    if (ok && e.hasOld && asideOk && Is(aside, e.old, p.live) && env.Remove(aside) != 0)
      ok = failure->Note(aside);
  }
  return ok;
}

// A new file takes the permissions, owner and group of the file it
// replaces (not of a link), as far as the user may give them: a private
// output stays private, a shared one shared.
void TakeFacts(const std::string& old, const std::string& fresh) {
  Env& env = Host();
  FileInfo was, now;
  if (Look(old, nullptr, &was) != Kind::kFile || was.link || !was.regular) return;
  if (Look(fresh, nullptr, &now) != Kind::kFile || now.link || !now.regular) return;
  if ((was.owner != now.owner || was.group != now.group) &&
      env.SetOwner(fresh, was.owner, was.group) != 0 && was.group != now.group)
    env.SetOwner(fresh, now.owner, was.group);
  // After the owner: a change of owner clears the set-id bits.
  env.SetPermissions(fresh, was.permissions);
}

// Whether the journal speaks of what lies beside it: each own folder it
// records made is gone or is the one it recorded. A journal brought along
// with a copy of its folder (cp -a, a restore from a backup) records the
// folders and files of the original, whose copies have other identities:
// every step would find nothing of its own and pass, and the marker would
// go with the one record of which files are the old ones, leaving old and
// new files side by side.
bool Proven(const ReplaceJournal& j, const Place& p) {
  FileIdentity found;
  if (j.asideMade && Look(p.Aside(), &found) != Kind::kNone && !(found == j.aside)) return false;
  if (j.newMade && Look(p.New(), &found) != Kind::kNone && !(found == j.fresh)) return false;
  return true;
}

enum class Settled { kDone, kFailed, kUnproven };

// Whether a settle of j puts the new files in (see Settle) rather than the
// old ones back: committed, or handed over with its new folder here (that
// folder's rename being the commit of a set that keeps its names). Told to
// a reader too, whoever wrote the journal: the folder is known by its
// identity.
bool SettlesForward(const ReplaceJournal& j, const Place& p) {
  FileIdentity found;
  return j.phase == kPhaseCommitted || (j.phase == kPhaseHanded && j.newMade &&
                                        Look(p.New(), &found) == Kind::kFolder && found == j.fresh);
}

// Settles a journal of a process that is gone: kDone when nothing of it is
// left to do (its marker may go); kUnproven, with nothing touched, when it
// does not speak of what lies beside it.
Settled Settle(const ReplaceJournal& j, const Place& p, const ReplaceSet& set, Failure* failure) {
  if (!Proven(j, p)) return Settled::kUnproven;
  bool ok = true;
  switch (j.phase) {
    case kPhaseMoving:
      ok = Backward(j, p, failure);
      break;
    case kPhaseHanded:
      ok = j.newMade && IsFolder(p.New(), j.fresh) ? Forward(j, p, failure)
                                                   : Backward(j, p, failure);
      break;
    case kPhaseCommitted:
      ok = Forward(j, p, failure);
      break;
    default:
      break;
  }
  if (ok) Clean(j, p, set);
  // The names it changed are durable before its marker goes.
  if (ok && j.forward) Host().SyncFolder(p.folder);
  return ok ? Settled::kDone : Settled::kFailed;
}

// ----- the markers -----

// The markers this process holds: its own readers under a replace (a
// rename reopening its table) do not wait for themselves.
std::mutex& HeldLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::string>& Held() {
  static std::vector<std::string> held;
  return held;
}
bool HeldHere(const std::string& marker) {
  std::lock_guard<std::mutex> guard(HeldLock());
  const std::vector<std::string>& held = Held();
  return std::find(held.begin(), held.end(), marker) != held.end();
}
void Hold(const std::string& marker) {
  std::lock_guard<std::mutex> guard(HeldLock());
  Held().push_back(marker);
}
void LetGo(const std::string& marker) {
  std::lock_guard<std::mutex> guard(HeldLock());
  std::vector<std::string>& held = Held();
  const auto at = std::find(held.begin(), held.end(), marker);
  if (at != held.end()) held.erase(at);
}

std::string FolderOf(const ReplaceSet& set) {
  return set.folder.empty() ? std::string(".") : NormalizeSeparators(set.folder);
}

enum class Locked { kYes, kBusy, kFailed };

// The marker's lock (exclusive, or shared for a reader), waiting until the
// deadline while another holds it.
Locked LockBy(int fd, int64_t deadline, bool shared = false) {
  Env& env = Host();
  for (;;) {
    if ((shared ? env.LockShared(fd) : env.LockExclusive(fd)) == 0) return Locked::kYes;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR) return Locked::kFailed;
    if (env.NowMicros() >= deadline) return Locked::kBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether the path still names the open marker: a holder that finished
// removes it, and a waiter that got its lock then holds the lock of a file
// nobody else will look at.
enum class Named { kYes, kGone, kNotOurs };
Named StillNamed(int fd, const std::string& marker) {
  FileInfo held, named;
  if (Host().LinkStat(marker, &named) != 0) return Named::kGone;
  if (named.link || !named.regular) return Named::kNotOurs;
  if (Host().FileStat(fd, &held) != 0) return Named::kGone;
  return held.device == named.device && held.inode == named.inode ? Named::kYes : Named::kGone;
}

// The marker of a reader of the set (ReplaceSettle, ReplaceAwait), opened
// and locked (shared for one that only waits, which opens it only to read)
// while its name still holds it: kYes with *fd (*writable when opened for
// writing too), kBusy when another holds it past the deadline, kNone when
// there is no marker of ours to look at (none, a link or a folder at its
// name, or a file not ours to read).
enum class Opened { kYes, kBusy, kNone };
Opened OpenMarker(const std::string& marker, int64_t deadline, bool shared, int* fd,
                  bool* writable) {
  Env& env = Host();
  for (;;) {
    if (!IsPlainFile(marker)) return Opened::kNone;
    *writable = !shared;
    int opened = shared ? -1 : env.Open(marker, kReadWrite | kNoFollow);
    if (opened < 0) {
      *writable = false;
      opened = env.Open(marker, kRead | kNoFollow);
    }
    if (opened < 0) {
      if (errno == ENOENT) continue;  // its holder just removed it
      return Opened::kNone;
    }
    const Locked locked = LockBy(opened, deadline, shared);
    if (locked != Locked::kYes) {
      env.Close(opened);
      return locked == Locked::kBusy ? Opened::kBusy : Opened::kNone;
    }
    const Named named = StillNamed(opened, marker);
    if (named == Named::kYes) {
      *fd = opened;
      return Opened::kYes;
    }
    env.Close(opened);
    if (named == Named::kNotOurs) return Opened::kNone;
  }
}

enum class Content { kEmpty, kJournal, kInvalid, kForeign };

Content ReadMarker(int fd, std::string_view markerName, const std::vector<std::string>& family,
                   ReplaceJournal* out) {
  Env& env = Host();
  FileInfo info;
  if (env.FileStat(fd, &info) != 0 || !info.regular) return Content::kForeign;
  // A marker someone else made or could write proves nothing of ours: an
  // empty one is no lock of ours to take over, a journal in it is not
  // obeyed.
  const bool ours = env.OwnsAlone(info);
  if (info.size == 0) return ours ? Content::kEmpty : Content::kForeign;
  const size_t size = size_t(std::min<int64_t>(info.size, int64_t(kJournalMost) + 1));
  std::string bytes(size, '\0');
  if (env.ReadAt(fd, bytes.data(), bytes.size(), 0) != int64_t(size)) return Content::kForeign;
  if (bytes.compare(0, kJournalFamilyMagic.size(), kJournalFamilyMagic) != 0)
    return Content::kForeign;
  if (!ours || info.size > int64_t(kJournalMost) || !DecodeJournal(bytes, out) ||
      !JournalNamesOwn(*out, markerName, family))
    return Content::kInvalid;
  return Content::kJournal;
}

int64_t DeadlineFrom(int64_t deadline) {
  return deadline > 0 ? deadline : Host().NowMicros() + kReplaceWaitMicros;
}

}  // namespace

// ----- the journal -----

std::string EncodeJournal(const ReplaceJournal& j) {
  std::string out(kJournalMagic, sizeof kJournalMagic - 1);
  PutU32(out, 0);  // the length, below
  out += j.phase;
  PutU8(out, uint8_t((j.asideMade ? 1 : 0) | (j.newMade ? 2 : 0) | (j.newOwn ? 4 : 0) |
                     (j.forward ? 8 : 0)));
  PutU8(out, 0);
  PutU8(out, 0);
  PutId(out, j.aside);
  PutId(out, j.fresh);
  PutU32(out, uint32_t(j.writer.process));
  PutU64(out, j.writer.started);
  std::string boot = j.writer.boot;
  boot.resize(kBootIdSize, '\0');
  out += boot;
  PutShort(out, std::string_view(j.writer.host).substr(0, kHostNameMax));
  PutShort(out, j.stem);
  PutShort(out, j.primary);
  PutU8(out, uint8_t(j.entries.size()));
  for (const JournalEntry& e : j.entries) {
    PutShort(out, e.target);
    PutShort(out, e.inner);
    PutU8(out, uint8_t((e.hasOld ? 1 : 0) | (e.hasNew ? 2 : 0)));
    PutId(out, e.old);
    PutId(out, e.fresh);
  }
  const uint32_t length = uint32_t(out.size() + 4);
  QStoreU32LE(out.data() + 8, length);
  PutU32(out, formats::Crc32(out.data(), out.size()));
  return out;
}

bool DecodeJournal(std::string_view bytes, ReplaceJournal* out) {
  constexpr size_t kMagicSize = sizeof kJournalMagic - 1;
  if (bytes.size() < kMagicSize + 8 || bytes.size() > kJournalMost ||
      bytes.compare(0, kMagicSize, kJournalMagic) != 0)
    return false;
  Fields f{bytes.substr(0, bytes.size() - 4), kMagicSize};
  if (f.Unsigned(4) != bytes.size()) return false;
  Fields check{bytes.substr(bytes.size() - 4)};
  if (check.Unsigned(4) != formats::Crc32(bytes.data(), bytes.size() - 4)) return false;

  ReplaceJournal j;
  j.phase = char(f.Unsigned(1));
  const uint64_t flags = f.Unsigned(1);
  if (f.Unsigned(2) != 0 || flags > 15) return false;
  if (j.phase != kPhaseBegun && j.phase != kPhaseMoving && j.phase != kPhaseHanded &&
      j.phase != kPhaseCommitted)
    return false;
  j.asideMade = flags & 1;
  j.newMade = flags & 2;
  j.newOwn = flags & 4;
  j.forward = flags & 8;
  j.aside = f.Id();
  j.fresh = f.Id();
  j.writer.process = int64_t(f.Unsigned(4));
  j.writer.started = f.Unsigned(8);
  j.writer.boot = f.Text(kBootIdSize);
  if (j.writer.boot == std::string(kBootIdSize, '\0')) j.writer.boot.clear();
  if (j.writer.boot.find('\0') != std::string::npos) return false;
  j.writer.host = f.Short();
  j.stem = f.Short();
  j.primary = f.Short();
  const uint64_t count = f.Unsigned(1);
  if (!f.ok || j.writer.host.size() > kHostNameMax || count > kJournalEntriesMost) return false;
  for (uint64_t i = 0; i < count && f.ok; ++i) {
    JournalEntry e;
    e.target = f.Short();
    e.inner = f.Short();
    const uint64_t entryFlags = f.Unsigned(1);
    e.old = f.Id();
    e.fresh = f.Id();
    e.hasOld = entryFlags & 1;
    e.hasNew = entryFlags & 2;
    if (entryFlags > 3 || e.hasNew == e.inner.empty()) return false;
    j.entries.push_back(std::move(e));
  }
  if (!f.ok || f.at != f.bytes.size()) return false;
  *out = std::move(j);
  return true;
}

std::string MarkerBaseOf(std::string_view stem, std::string_view primary) {
  return FitName(Lower(std::string(stem) + std::string(primary)), kNameMax - kAsideSuffix.size());
}

bool JournalNamesOwn(const ReplaceJournal& j, std::string_view markerName,
                     const std::vector<std::string>& family) {
  if (!IsStem(j.stem) || !InFamily(j.primary, family)) return false;
  if (MarkerBaseOf(j.stem, j.primary) + std::string(kMarkerSuffix) != markerName) return false;
  std::vector<std::string> targets, inners;
  for (const JournalEntry& e : j.entries) {
    if (!IsPlainName(e.target) || ExtensionAfter(e.target, j.stem, family).empty()) return false;
    if (e.hasNew && !IsInnerName(e.inner, family)) return false;
    targets.push_back(Lower(e.target));
    if (e.hasNew) inners.push_back(Lower(e.inner));
  }
  for (std::vector<std::string>* names : {&targets, &inners}) {
    std::sort(names->begin(), names->end());
    if (std::adjacent_find(names->begin(), names->end()) != names->end()) return false;
  }
  return true;
}

// ----- the replace -----

bool ReplaceSetValid(const ReplaceSet& set) {
  if (!IsStem(set.stem) || !InFamily(set.primary, set.family)) return false;
  for (const std::string& e : set.family)
    if (!IsExtension(e) || !IsPlainName(set.stem + e)) return false;
  return true;
}

struct Replace::State {
  ReplaceSet set;
  Place place;
  std::string marker;
  int fd = -1;
  ReplaceJournal journal;
  // Beside each entry of the journal: its extension and where its new file
  // comes from.
  struct Source {
    std::string extension;
    std::string from;           // a file to move into the new folder
    std::string fromExtension;  // the source replace's extension
  };
  std::vector<Source> sources;
  Replace* source = nullptr;  // the replace whose files come here
  // By entry: the facts of a file of the source's before it took those of
  // the file it replaces, for an undo to give back.
  std::vector<std::optional<FileInfo>> own;
  Replace* taker = nullptr;  // the replace this one's files go to
  bool moved = false;        // the journal of the moves is written
  size_t journalSize = 0;
  int error = 0;
  std::string failed;

  int Entry(std::string_view extension) const {
    for (size_t i = 0; i < sources.size(); ++i)
      if (AsciiEqualsIgnoreCase(sources[i].extension, extension)) return int(i);
    return -1;
  }
  bool Fail(int code, const std::string& path) {
    error = code;
    failed = path;
    return false;
  }
  bool Fail(const Failure& f) { return Fail(f.error, f.path); }
  // Each new file in the new folder takes the facts of the old file it
  // replaces; a file of the source's keeps its own first (own), for an
  // undo to give back.
  void TakeOldFacts() {
    own.assign(journal.entries.size(), std::nullopt);
    for (size_t i = 0; i < journal.entries.size(); ++i) {
      const JournalEntry& e = journal.entries[i];
      if (!e.hasOld || !e.hasNew) continue;
      const std::string inner = place.InNew(e.inner);
      FileInfo facts;
      if (source && Holds(inner, e.fresh, &facts)) own[i] = facts;
      TakeFacts(place.At(e.target), inner);
    }
  }
  bool Write() {
    Env& env = Host();
    const std::string bytes = EncodeJournal(journal);
    if (env.WriteAt(fd, bytes.data(), bytes.size(), 0) != int64_t(bytes.size()) ||
        (bytes.size() < journalSize && env.Truncate(fd, int64_t(bytes.size())) != 0) ||
        env.Sync(fd) != 0)
      return Fail(errno, marker);
    journalSize = bytes.size();
    return true;
  }
};

Replace::Replace() : s_(std::make_unique<State>()) {}

Replace::~Replace() {
  if (s_->taker) s_->taker->Abandon();
  Abandon();
}

const std::string& Replace::Marker() const { return s_->marker; }
int Replace::Error() const { return s_->error; }
const std::string& Replace::FailedPath() const { return s_->failed; }

std::string ReplaceMarkerOf(const ReplaceSet& set) {
  return JoinPath(FolderOf(set), MarkerBaseOf(set.stem, set.primary) + std::string(kMarkerSuffix));
}

ReplaceStatus Replace::Begin(const ReplaceSet& set) {
  State& s = *s_;
  if (s.fd >= 0 || !ReplaceSetValid(set)) {
    s.Fail(EINVAL, set.stem);
    return ReplaceStatus::kFailed;
  }
  Env& env = Host();
  const std::string marker = ReplaceMarkerOf(set);
  // A replace of this process's own is not waited for: it would wait for
  // itself.
  if (HeldHere(marker)) {
    s.Fail(EBUSY, marker);
    return ReplaceStatus::kBusy;
  }
  const int64_t deadline = DeadlineFrom(0);
  int fd = -1;
  for (;;) {
    // Writable by no one else, whatever the umask: a journal counts only
    // then.
    fd = env.Open(marker, kReadWrite | kCreate | kExclusive | kNoFollow, 0644);
    if (fd < 0 && errno == EEXIST) {
      // A link, a folder or a device at the marker's name is no marker.
      if (!IsPlainFile(marker) && Look(marker) != Kind::kNone) {
        s.Fail(EEXIST, marker);
        return ReplaceStatus::kForeign;
      }
      fd = env.Open(marker, kReadWrite | kNoFollow);
      if (fd < 0 && errno == ENOENT) continue;  // its holder just removed it
      if (fd < 0 && (errno == ELOOP || errno == EACCES || errno == EPERM)) {
        // A link put there meanwhile, or a file of someone else's.
        s.Fail(EEXIST, marker);
        return ReplaceStatus::kForeign;
      }
    }
    if (fd < 0) {
      // No new name can be made in the folder (it cannot be written, or is
      // not there): the folder is what refused, not a marker that is not
      // there.
      const int error = errno;
      const bool folder = error == EACCES || error == EPERM || error == EROFS || error == ENOENT ||
                          error == ENOTDIR;
      s.Fail(error, folder ? FolderOf(set) : marker);
      return ReplaceStatus::kFailed;
    }
    const Locked locked = LockBy(fd, deadline);
    if (locked != Locked::kYes) {
      s.Fail(locked == Locked::kBusy ? EBUSY : errno, marker);
      env.Close(fd);
      return locked == Locked::kBusy ? ReplaceStatus::kBusy : ReplaceStatus::kFailed;
    }
    const Named named = StillNamed(fd, marker);
    if (named == Named::kYes) break;
    env.Close(fd);
    if (named == Named::kNotOurs) {
      s.Fail(EINVAL, marker);
      return ReplaceStatus::kForeign;
    }
  }
  s.set = set;
  s.place = Place{FolderOf(set), MarkerBaseOf(set.stem, set.primary), true};
  s.marker = marker;
  s.fd = fd;

  ReplaceJournal left;
  const Content content = ReadMarker(fd, BaseNameOf(marker), set.family, &left);
  if (content == Content::kForeign || content == Content::kInvalid) {
    // A file of someone else's at the marker's name is never written over:
    // the set cannot be replaced while it is there.
    s.Fail(EEXIST, marker);
    Release(false);
    return content == Content::kForeign ? ReplaceStatus::kForeign : ReplaceStatus::kInvalid;
  }
  if (content == Content::kJournal) {
    Failure failure;
    const Settled settled = Settle(left, Place{s.place.folder, s.place.base}, set, &failure);
    if (settled == Settled::kUnproven) {
      // Left as it is, with its folders: what they hold is the user's to
      // sort out (ReplaceLeftText says what lies where).
      s.Fail(EEXIST, marker);
      Release(false);
      return ReplaceStatus::kInvalid;
    }
    if (settled == Settled::kFailed) {
      s.Fail(failure);
      Release(false);
      return ReplaceStatus::kFailed;
    }
    ReplaceSettleFolder(set);
  } else {
    // Own folders that a process killed before its journal named them left
    // empty.
    Clean(ReplaceJournal{}, s.place, set);
  }
  s.journal = ReplaceJournal{};
  s.journal.writer = ThisRun();
  s.journal.stem = set.stem;
  s.journal.primary = set.primary;
  s.journalSize = 0;
  if (env.Truncate(fd, 0) != 0 || !s.Write()) {
    s.Fail(errno, marker);
    Release(true);
    return ReplaceStatus::kFailed;
  }
  Hold(marker);
  return ReplaceStatus::kOk;
}

std::string Replace::NewName(std::string_view extension) { return "f" + std::string(extension); }

std::string Replace::NewFolder() {
  State& s = *s_;
  if (s.fd < 0) {
    s.Fail(EINVAL, s.marker);
    return std::string();
  }
  const std::string folder = s.place.New();
  if (s.journal.newMade) return folder;
  Env& env = Host();
  FileIdentity id;
  if (env.MakeDirectory(folder) != 0) {
    s.Fail(errno, folder);
    return std::string();
  }
  if (Look(folder, &id) != Kind::kFolder) {
    s.Fail(errno, folder);
    return std::string();
  }
  s.journal.newMade = true;
  s.journal.newOwn = true;
  s.journal.fresh = id;
  if (!s.Write()) {
    s.journal.newMade = false;
    env.RemoveDirectory(folder);
    return std::string();
  }
  return folder;
}

bool Replace::Add(std::string_view extension, std::string_view from) {
  return AddTarget(extension, from, false);
}

bool Replace::AddTarget(std::string_view extension, std::string_view from, bool toAnotherName) {
  State& s = *s_;
  if (s.fd < 0 || s.moved || !InFamily(extension, s.set.family) || s.Entry(extension) >= 0 ||
      s.sources.size() >= kJournalEntriesMost)
    return s.Fail(EINVAL, std::string(extension));
  const std::string wanted = s.place.At(s.set.stem + std::string(extension));
  const std::string found = Host().ResolveExisting(wanted);
  JournalEntry e;
  FileInfo info;
  const Kind kind = Look(found, nullptr, &info);
  if (kind == Kind::kFolder) return s.Fail(EISDIR, found);
  // A source's file moves to another name, read-only ones too; but only
  // the running user's: a recovery of a move cut short moves no other
  // user's file, which would stay hidden in the replace's own folders.
  const uint32_t me = Host().EffectiveUser();
  if (toAnotherName && kind == Kind::kFile && info.owner != me && me != 0)
    return s.Fail(EPERM, found);
  if (!toAnotherName && kind == Kind::kFile && !info.link && !info.writable)
    return s.Fail(EACCES, found);
  // A name the kernel will not let go is refused before anything moves.
  if (kind == Kind::kFile && !Replaceable(s.place.folder, info)) return s.Fail(EPERM, found);
  e.hasOld = kind == Kind::kFile;
  e.target = e.hasOld ? std::string(BaseNameOf(found)) : std::string(BaseNameOf(wanted));
  if (!from.empty()) {
    e.hasNew = true;
    e.inner = NewName(extension);
  }
  State::Source source{std::string(extension), std::string(from), std::string()};
  // The primary goes first: aside first, in last.
  const bool primary = AsciiEqualsIgnoreCase(extension, s.set.primary);
  s.journal.entries.insert(primary ? s.journal.entries.begin() : s.journal.entries.end(), e);
  s.sources.insert(primary ? s.sources.begin() : s.sources.end(), source);
  return true;
}

bool Replace::AddFrom(std::string_view extension, Replace& source,
                      std::string_view sourceExtension) {
  State& s = *s_;
  State& from = *source.s_;
  if ((s.source && s.source != &source) || &source == this || from.fd < 0 || from.moved ||
      !InFamily(sourceExtension, s.set.family))
    return s.Fail(EINVAL, std::string(sourceExtension));
  if (!source.AddTarget(sourceExtension, std::string_view(), true))
    return s.Fail(from.error, from.failed);
  const int at = from.Entry(sourceExtension);
  const JournalEntry& old = from.journal.entries[size_t(at)];
  if (!old.hasOld) return s.Fail(ENOENT, from.place.At(old.target));
  if (!Add(extension, std::string_view())) return false;
  const int mine = s.Entry(extension);
  JournalEntry& e = s.journal.entries[size_t(mine)];
  e.hasNew = true;
  e.inner = AsideName(from.journal, old);
  s.sources[size_t(mine)].fromExtension = std::string(sourceExtension);
  s.source = &source;
  from.taker = this;
  return true;
}

std::string Replace::OldPath(std::string_view extension) const {
  const State& s = *s_;
  if (s.fd < 0 || !InFamily(extension, s.set.family)) return std::string();
  const int at = s.Entry(extension);
  if (at >= 0) {
    const JournalEntry& e = s.journal.entries[size_t(at)];
    return e.hasOld ? s.place.At(e.target) : std::string();
  }
  const std::string found = Host().ResolveExisting(s.place.At(s.set.stem + std::string(extension)));
  return Look(found) == Kind::kNone ? std::string() : found;
}

// The source side of a move to another name: its files into its aside
// folder, under its journal (undone there unless the folder goes on).
bool Replace::Detach() {
  State& s = *s_;
  Env& env = Host();
  const std::string aside = s.place.Aside();
  FileIdentity id;
  if (env.MakeDirectory(aside) != 0 || Look(aside, &id) != Kind::kFolder)
    return s.Fail(errno, aside);
  s.journal.asideMade = true;
  s.journal.aside = id;
  for (JournalEntry& e : s.journal.entries) {
    if (!e.hasOld || Look(s.place.At(e.target), &e.old) != Kind::kFile) {
      const std::string missing = s.place.At(e.target);
      Abandon();
      return s.Fail(ENOENT, missing);
    }
  }
  s.journal.phase = kPhaseMoving;
  if (!s.Write()) {
    const Failure kept{s.error, s.failed};
    Abandon();
    return s.Fail(kept);
  }
  s.moved = true;
  for (const JournalEntry& e : s.journal.entries) {
    const std::string target = s.place.At(e.target);
    if (env.Rename(target, s.place.InAside(AsideName(s.journal, e))) != 0) {
      const int error = errno;
      Abandon();
      return s.Fail(error, target);
    }
  }
  return true;
}

bool Replace::Move() {
  State& s = *s_;
  Env& env = Host();
  if (s.fd < 0 || s.moved) return s.Fail(EINVAL, s.marker);
  auto failed = [&](int error, std::string path) {
    Abandon();
    return s.Fail(error, path);
  };
  if (s.source && !s.source->Detach()) return failed(s.source->Error(), s.source->FailedPath());

  ReplaceJournal& j = s.journal;
  // A set that keeps its names moves nothing at them before its commit.
  j.forward = s.set.keepNames;
  bool anyOld = false;
  for (const JournalEntry& e : j.entries) anyOld = anyOld || e.hasOld;
  if (anyOld && !j.forward) {
    const std::string aside = s.place.Aside();
    if (env.MakeDirectory(aside) != 0 || Look(aside, &j.aside) != Kind::kFolder)
      return failed(errno, aside);
    j.asideMade = true;
  }
  bool anyFrom = false;
  for (const State::Source& source : s.sources) anyFrom = anyFrom || !source.from.empty();
  if (s.source) {
    const State& from = *s.source->s_;
    j.newMade = true;
    j.newOwn = false;
    j.fresh = from.journal.aside;
  } else if (anyFrom && NewFolder().empty()) {
    return failed(s.error, s.failed);
  }
  // Files of a program's own folder come into the new folder.
  for (size_t i = 0; i < s.sources.size(); ++i) {
    const JournalEntry& e = j.entries[i];
    const std::string inner = s.place.InNew(e.inner);
    const std::string& from = s.sources[i].from;
    FileIdentity a, b;
    // A kind of file the new set does not have, or one made in place.
    if (from.empty() || Look(from, &a) != Kind::kFile || (Look(inner, &b) == Kind::kFile && a == b))
      continue;
    if (!Free(inner)) return failed(EEXIST, inner);
    if (env.Rename(from, inner) != 0) return failed(errno, from);
  }
  for (size_t i = 0; i < j.entries.size(); ++i) {
    JournalEntry& e = j.entries[i];
    if (e.hasOld && Look(s.place.At(e.target), &e.old) != Kind::kFile) e.hasOld = false;
    if (!e.hasNew) continue;
    if (s.source) {
      const State& from = *s.source->s_;
      e.fresh = from.journal.entries[size_t(from.Entry(s.sources[i].fromExtension))].old;
    } else if (Look(s.place.InNew(e.inner), &e.fresh) != Kind::kFile) {
      e.hasNew = false;  // a kind of file the new set does not have
      e.inner.clear();
    }
  }
  if (j.forward) return MoveForward();
  j.phase = s.source ? kPhaseHanded : kPhaseMoving;
  if (!s.Write()) return failed(s.error, s.failed);
  s.moved = true;
  if (s.source && env.Rename(s.source->s_->place.Aside(), s.place.New()) != 0)
    return failed(errno, s.place.New());
  // The source's files are its own until the replace commits.
  s.TakeOldFacts();
  for (const JournalEntry& e : j.entries) {
    if (!e.hasOld) continue;
    const std::string target = s.place.At(e.target);
    if (env.Rename(target, s.place.InAside(AsideName(j, e))) != 0) return failed(errno, target);
  }
  for (size_t i = j.entries.size(); i-- > 0;) {
    const JournalEntry& e = j.entries[i];
    const std::string target = s.place.At(e.target);
    if (!e.hasNew) continue;
    if (!Free(target)) return failed(EEXIST, target);
    if (env.Rename(s.place.InNew(e.inner), target) != 0) return failed(errno, target);
  }
  return true;
}

bool Replace::MoveForward() {
  State& s = *s_;
  Env& env = Host();
  ReplaceJournal& j = s.journal;
  auto failed = [&](int error, std::string path) {
    Abandon();
    return s.Fail(error, path);
  };
  // Second names aside of the old files that are the running user's, for
  // the run to put them back should a step past the commit fail: none of
  // another user's file (a recovery moves none of it, and the kernel
  // refuses most), nor where the folder cannot be made or the file system
  // makes no second names.
  auto own = [&](const JournalEntry& e) { return e.hasOld && Is(s.place.At(e.target), e.old); };
  bool anyOwn = false;
  for (const JournalEntry& e : j.entries) anyOwn = anyOwn || own(e);
  const std::string aside = s.place.Aside();
  if (anyOwn && env.MakeDirectory(aside) == 0) j.asideMade = Look(aside, &j.aside) == Kind::kFolder;
  // Files handed over from another name come with its folder: the folder's
  // rename into this replace's new folder is the commit, before which a
  // recovery hands nothing on and after which it finishes the move.
  const State* from = s.source ? s.source->s_.get() : nullptr;
  j.phase = from ? kPhaseHanded : kPhaseMoving;
  if (!s.Write()) return failed(s.error, s.failed);
  s.moved = true;
  if (!from) s.TakeOldFacts();
  for (const JournalEntry& e : j.entries)
    if (j.asideMade && own(e)) env.Link(s.place.At(e.target), s.place.InAside(AsideName(j, e)));
  // Complete and durable before the commit, their names too: from there
  // on a recovery puts them in.
  const std::string folder = from ? from->place.Aside() : s.place.New();
  for (const JournalEntry& e : j.entries) {
    const std::string inner = JoinPath(folder, e.inner);
    // A link handed over is a name: the folder's sync keeps it.
    if (!e.hasNew || !IsPlainFile(inner)) continue;
    const int fd = env.Open(inner, kRead | kNoFollow);
    if (fd < 0) return failed(errno, inner);
    const bool synced = env.Sync(fd) == 0;
    const int error = errno;
    env.Close(fd);
    if (!synced) return failed(error, inner);
  }
  for (const std::string& synced : {folder, s.place.folder})
    if (env.SyncFolder(synced) != 0) return failed(errno, synced);
  if (from) {
    if (env.Rename(folder, s.place.New()) != 0) return failed(errno, s.place.New());
    // Past the commit the files are this replace's new files; their own
    // facts are kept for the run to give back should it turn back.
    s.TakeOldFacts();
    env.SyncFolder(s.place.folder);
  }
  j.phase = kPhaseCommitted;
  if (!s.Write()) {
    j.phase = from ? kPhaseHanded : kPhaseMoving;
    return failed(s.error, s.failed);
  }
  Failure failure;
  if (RollForward(j, s.place, &failure, true)) return true;
  // A step failed: where every name changed so far can be put back (its
  // old file's second name waits aside, or it had none), the replace is
  // undone; else it stays committed, for the next one to finish from the
  // new files.
  if (TurnBack()) return failed(failure.error, failure.path);
  // Left as it is, its journal with it: a step that failed once is not
  // tried again at once.
  s.Fail(failure);
  Release(false);
  return false;
}

bool Replace::TurnBack() {
  State& s = *s_;
  ReplaceJournal& j = s.journal;
  const bool asideOk = j.asideMade && IsFolder(s.place.Aside(), j.aside);
  for (const JournalEntry& e : j.entries) {
    const std::string target = s.place.At(e.target);
    const bool changed = e.hasNew ? Is(target, e.fresh, true) : e.hasOld && Free(target);
    const bool kept = asideOk && Is(s.place.InAside(AsideName(j, e)), e.old, true);
    if (changed && e.hasOld && !kept) return false;
  }
  // Recorded first: a recovery then undoes too (a handed folder still here
  // is taken as the commit it was, and the move finished).
  j.phase = s.source ? kPhaseHanded : kPhaseMoving;
  if (s.Write()) return true;
  j.phase = kPhaseCommitted;
  return false;
}

bool Replace::Commit() {
  State& s = *s_;
  if (s.fd < 0 || !s.moved) return s.Fail(EINVAL, s.marker);
  // A set that keeps its names was committed by its move.
  if (s.journal.phase != kPhaseCommitted) {
    s.journal.phase = kPhaseCommitted;
    if (!s.Write()) return false;
  }
  if (s.source) {
    s.source->Finish();
    s.source->s_->taker = nullptr;
    s.source = nullptr;
  }
  Failure failure;
  // What cannot be removed now stays in the journal for the next one.
  const bool done = Forward(s.journal, s.place, &failure);
  if (done) Clean(s.journal, s.place, s.set);
  if (done && s.journal.forward) Host().SyncFolder(s.place.folder);
  Release(done);
  return true;
}

// A source whose folder went on: its name is let go.
void Replace::Finish() {
  State& s = *s_;
  if (s.fd < 0) return;
  if (s.journal.asideMade && IsFolder(s.place.Aside(), s.journal.aside)) {
    Abandon();  // the folder did not go on after all: the files come back
    return;
  }
  Release(true);
}

bool Replace::Abandon() {
  State& s = *s_;
  if (s.fd < 0) return true;
  Env& env = Host();
  bool ok = true;
  Failure failure;
  if (s.moved && s.journal.phase == kPhaseCommitted && !(s.journal.forward && TurnBack())) {
    // Committed by its move (a set that keeps its names) where a name it
    // changed has no second name of its old file to come back from: what
    // is left of it is done, as a recovery would.
    ok = Forward(s.journal, s.place, &failure);
  } else if (s.moved) {
    ok = Backward(s.journal, s.place, &failure, &s.own);
    // A folder handed over goes back to its replace, with its files.
    if (ok && s.source && IsFolder(s.place.New(), s.journal.fresh) &&
        env.Rename(s.place.New(), s.source->s_->place.Aside()) != 0)
      ok = failure.Note(s.place.New());
  }
  // Files of a program's own folder that came into the new folder go back
  // where they were.
  for (size_t i = 0; ok && s.journal.newMade && s.journal.newOwn && i < s.sources.size(); ++i) {
    const std::string& from = s.sources[i].from;
    const std::string& inner = s.journal.entries[i].inner;
    if (!from.empty() && !inner.empty() && Look(s.place.InNew(inner)) == Kind::kFile && Free(from))
      env.Rename(s.place.InNew(inner), from);
  }
  if (ok) Clean(s.journal, s.place, s.set);
  if (s.source) {
    ok = s.source->Abandon() && ok;
    s.source->s_->taker = nullptr;
    s.source = nullptr;
  }
  if (!ok) s.Fail(failure);
  Release(ok);
  return ok;
}

void Replace::Release(bool removeMarker) {
  State& s = *s_;
  if (s.fd < 0) return;
  Env& env = Host();
  if (removeMarker) env.Remove(s.marker);
  LetGo(s.marker);
  env.Close(s.fd);
  s.fd = -1;
  s.moved = false;
  s.journal = ReplaceJournal{};
  s.sources.clear();
  s.own.clear();
  s.journalSize = 0;
}

ReplaceStatus ReplaceFiles(const ReplaceSet& set, const std::vector<ReplaceTarget>& targets,
                           int* error, std::string* failedPath) {
  Replace replace;
  ReplaceStatus status = replace.Begin(set);
  if (status == ReplaceStatus::kOk) {
    bool ok = true;
    for (const ReplaceTarget& t : targets) ok = ok && replace.Add(t.extension, t.from);
    // A commit that cannot be recorded is undone as a failed move is.
    if (!ok || !replace.Move() || !replace.Commit()) {
      const int kept = replace.Error();
      const std::string at = replace.FailedPath();
      replace.Abandon();
      *error = kept;
      *failedPath = at.empty() ? replace.FailedPath() : at;
      return ReplaceStatus::kFailed;
    }
  }
  *error = status == ReplaceStatus::kOk ? 0 : replace.Error();
  *failedPath = status == ReplaceStatus::kOk ? std::string() : replace.FailedPath();
  return status;
}

// ----- readers and other sets -----

ReplaceStatus ReplaceSettle(const ReplaceSet& set, int64_t deadlineMicros, int* error,
                            std::string* failedPath) {
  if (error) *error = 0;
  if (failedPath) failedPath->clear();
  if (!ReplaceSetValid(set)) return ReplaceStatus::kFailed;
  Env& env = Host();
  const std::string marker = ReplaceMarkerOf(set);
  if (HeldHere(marker)) return ReplaceStatus::kOk;
  int fd = -1;
  bool writable = false;
  const Opened opened = OpenMarker(marker, DeadlineFrom(deadlineMicros), false, &fd, &writable);
  if (opened != Opened::kYes)
    return opened == Opened::kBusy ? ReplaceStatus::kBusy : ReplaceStatus::kOk;
  ReplaceJournal journal;
  const Content content = ReadMarker(fd, BaseNameOf(marker), set.family, &journal);
  ReplaceStatus status = ReplaceStatus::kOk;
  if (content == Content::kInvalid) {
    status = ReplaceStatus::kInvalid;
  } else if (content == Content::kJournal) {
    const Place place{FolderOf(set), MarkerBaseOf(set.stem, set.primary)};
    Failure failure;
    const Settled settled = writable ? Settle(journal, place, set, &failure) : Settled::kFailed;
    if (settled == Settled::kDone) {
      env.Remove(marker);
      env.Close(fd);
      ReplaceSettleFolder(set);
      return ReplaceStatus::kOk;
    }
    status = settled == Settled::kUnproven ? ReplaceStatus::kInvalid : ReplaceStatus::kFailed;
    if (status == ReplaceStatus::kFailed) {
      // Not writable: the marker is not ours to settle.
      if (error) *error = writable ? failure.error : EACCES;
      if (failedPath) *failedPath = writable ? failure.path : marker;
    }
  }
  env.Close(fd);
  return status;
}

namespace {

// Whether the open marker holds a journal of ours, of any version (its
// head, read here for every reader that looks); *journal, when given, is
// the journal of this version it holds, when it decodes with names of the
// set's own.
bool HoldsJournal(int fd, std::string_view markerName, const std::vector<std::string>& family,
                  ReplaceJournal* journal = nullptr, bool* decoded = nullptr) {
  Env& env = Host();
  FileInfo info;
  if (decoded) *decoded = false;
  if (env.FileStat(fd, &info) != 0 || info.size < int64_t(kJournalFamilyMagic.size())) return false;
  const size_t size = journal ? size_t(std::min<int64_t>(info.size, int64_t(kJournalMost)))
                              : kJournalFamilyMagic.size();
  std::string bytes(size, '\0');
  if (env.ReadAt(fd, bytes.data(), size, 0) != int64_t(size) ||
      bytes.compare(0, kJournalFamilyMagic.size(), kJournalFamilyMagic) != 0)
    return false;
  if (journal && decoded)
    *decoded = info.size <= int64_t(kJournalMost) && DecodeJournal(bytes, journal) &&
               JournalNamesOwn(*journal, markerName, family);
  return true;
}

// Whether a journal left the set whole at its names: every target holds
// its old file (or nothing, where it had none), or every one its new file
// (or nothing, where the new set has none), by the identities it records.
// A reader only looks: whoever wrote the journal, it is followed nowhere.
bool LeftWhole(const ReplaceJournal& j, const ReplaceSet& set) {
  // Only begun: nothing at the names moved (nor are identities recorded).
  if (j.phase == kPhaseBegun) return true;
  const std::string folder = FolderOf(set);
  bool old = true, fresh = true;
  for (const JournalEntry& e : j.entries) {
    FileIdentity id;
    const Kind kind = Look(JoinPath(folder, e.target), &id);
    old = old && (e.hasOld ? kind == Kind::kFile && id == e.old : kind == Kind::kNone);
    fresh = fresh && (e.hasNew ? kind == Kind::kFile && id == e.fresh : kind == Kind::kNone);
  }
  return old || fresh;
}

// The set's marker looked at without waiting: kNone when there is no
// marker of ours to look at (none, not a plain file, this process's own,
// one that cannot be read), kHeld when another process holds its lock,
// else kIdle with *fd open and locked shared.
enum class Glance { kNone, kHeld, kIdle };
Glance GlanceAt(const ReplaceSet& set, int* fd) {
  if (!ReplaceSetValid(set)) return Glance::kNone;
  const std::string marker = ReplaceMarkerOf(set);
  if (HeldHere(marker) || !IsPlainFile(marker)) return Glance::kNone;
  Env& env = Host();
  *fd = env.Open(marker, kRead | kNoFollow);
  if (*fd < 0) return Glance::kNone;
  if (env.LockShared(*fd) == 0) return Glance::kIdle;
  env.Close(*fd);
  *fd = -1;
  return Glance::kHeld;
}

}  // namespace

ReplaceStatus ReplaceAwait(const ReplaceSet& set, int64_t deadlineMicros, bool* whole,
                           bool* forward) {
  if (whole) *whole = false;
  if (forward) *forward = false;
  if (!ReplaceSetValid(set)) return ReplaceStatus::kOk;
  const std::string marker = ReplaceMarkerOf(set);
  if (HeldHere(marker)) return ReplaceStatus::kOk;
  // A shared lock: a writer holds it exclusively while it works, and none
  // starts while a reader holds it, so the names keep still as they are
  // looked at.
  int fd = -1;
  bool writable = false;
  const Opened opened = OpenMarker(marker, DeadlineFrom(deadlineMicros), true, &fd, &writable);
  if (opened != Opened::kYes)
    return opened == Opened::kBusy ? ReplaceStatus::kBusy : ReplaceStatus::kOk;
  ReplaceJournal journal;
  bool decoded = false;
  const bool left = HoldsJournal(fd, BaseNameOf(marker), set.family, &journal, &decoded);
  Host().Close(fd);
  if (!left) return ReplaceStatus::kOk;
  // A journal that no run follows (damaged, of an earlier version, naming
  // files not the set's own, or come with a copy of its folder) is told
  // as the next run tells it, not as one that a run settles.
  const Place place{FolderOf(set), MarkerBaseOf(set.stem, set.primary)};
  if (!decoded || !Proven(journal, place)) return ReplaceStatus::kInvalid;
  if (whole) *whole = LeftWhole(journal, set);
  if (forward) *forward = SettlesForward(journal, place);
  return ReplaceStatus::kCutShort;
}

bool ReplaceUnderway(const ReplaceSet& set, bool* forward) {
  // Held by another, or a journal of ours left there; an empty marker
  // nobody holds, or a file of someone else's, is no replace.
  if (forward) *forward = false;
  int fd = -1;
  const Glance glance = GlanceAt(set, &fd);
  if (glance != Glance::kIdle) return glance == Glance::kHeld;
  ReplaceJournal journal;
  bool decoded = false;
  const bool underway = HoldsJournal(fd, BaseNameOf(ReplaceMarkerOf(set)), set.family,
                                     forward ? &journal : nullptr, &decoded);
  if (forward)
    *forward = underway && decoded &&
               SettlesForward(journal, {FolderOf(set), MarkerBaseOf(set.stem, set.primary)});
  Host().Unlock(fd);
  Host().Close(fd);
  return underway;
}

bool ReplaceHeld(const ReplaceSet& set) {
  int fd = -1;
  const Glance glance = GlanceAt(set, &fd);
  if (glance == Glance::kIdle) {
    Host().Unlock(fd);
    Host().Close(fd);
  }
  return glance == Glance::kHeld;
}

void SayWaitingFor(std::string_view named, const ReplaceSet& set, const WaitSay& say) {
  if (!ReplaceHeld(set)) return;
  say("waiting for another program to finish replacing " + std::string(named) + " (it holds " +
      ReplaceMarkerOf(set) + "), at most " + std::to_string(kReplaceWaitMicros / 1000000) +
      " seconds...");
}

void SayWaitingForLock(std::string_view output, const WaitSay& say) {
  say("waiting for another run into " + std::string(output) + " to finish (it holds " +
      platform::PathLock::LockFileOf(output) + "), at most " +
      std::to_string(platform::kLockWaitMicros / 1000000) + " seconds...");
}

namespace {

// Whether two files hold the same bytes (neither a link).
bool SameBytes(const std::string& a, const std::string& b) {
  Env& env = Host();
  FileInfo x, y;
  if (Look(a, nullptr, &x) != Kind::kFile || Look(b, nullptr, &y) != Kind::kFile || x.link ||
      y.link || !x.regular || !y.regular || x.size != y.size)
    return false;
  if (x.device == y.device && x.inode == y.inode) return true;
  const int fa = env.Open(a, kRead | kNoFollow);
  const int fb = fa < 0 ? -1 : env.Open(b, kRead | kNoFollow);
  bool same = fa >= 0 && fb >= 0;
  std::string ba(64 * 1024, '\0'), bb(64 * 1024, '\0');
  for (int64_t at = 0; same && at < x.size;) {
    const int64_t n = env.ReadAt(fa, ba.data(), ba.size(), at);
    same = n > 0 && env.ReadAt(fb, bb.data(), size_t(n), at) == n &&
           std::memcmp(ba.data(), bb.data(), size_t(n)) == 0;
    at += n;
  }
  if (fa >= 0) env.Close(fa);
  if (fb >= 0) env.Close(fb);
  return same;
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

}  // namespace

std::string ReplaceLeftText(const ReplaceSet& set) {
  if (!ReplaceSetValid(set)) return std::string();
  Env& env = Host();
  const Place p{FolderOf(set), MarkerBaseOf(set.stem, set.primary)};
  // As the user named the folder: no "./" before a name of the working one.
  auto shown = [&](const std::string& name) {
    return set.folder.empty() || set.folder == "." ? name : JoinPath(p.folder, name);
  };
  std::vector<std::string> aside, fresh;
  for (const auto& [folder, names] : {std::pair{p.Aside(), &aside}, std::pair{p.New(), &fresh}}) {
    std::vector<std::string> all;
    FileInfo info;
    if (Look(folder) != Kind::kFolder || !env.ListDirectory(folder, &all)) continue;
    for (const std::string& name : all)
      if (IsInnerName(name, set.family) &&
          Look(JoinPath(folder, name), nullptr, &info) == Kind::kFile && !info.link)
        names->push_back(name);
  }
  if (aside.empty() && fresh.empty()) return std::string();
  // The name in a folder for an extension, found ignoring letter case.
  auto inside = [](const std::vector<std::string>& names, std::string_view extension) {
    for (const std::string& name : names)
      if (AsciiEqualsIgnoreCase(std::string_view(name).substr(1), extension)) return name;
    return std::string();
  };
  // What the journal says of a name whose files have no copy in either
  // folder, where it can be read (its flags, not its identities, which do
  // not hold here): before the commit an old file is still at its name and
  // a file where there was none is new; after it, every file there is new.
  ReplaceJournal journal;
  bool known = false;
  {
    const int fd = env.Open(ReplaceMarkerOf(set), kRead | kNoFollow);
    FileInfo info;
    if (fd >= 0 && env.FileStat(fd, &info) == 0 && info.size > 0 &&
        info.size <= int64_t(kJournalMost)) {
      std::string bytes(size_t(info.size), '\0');
      known = env.ReadAt(fd, bytes.data(), bytes.size(), 0) == info.size &&
              DecodeJournal(bytes, &journal) && AsciiEqualsIgnoreCase(journal.stem, set.stem);
    }
    if (fd >= 0) env.Close(fd);
  }
  auto entryOf = [&](std::string_view extension) -> const JournalEntry* {
    for (const JournalEntry& e : journal.entries)
      if (known &&
          AsciiEqualsIgnoreCase(ExtensionAfter(e.target, journal.stem, set.family), extension))
        return &e;
    return nullptr;
  };
  std::vector<std::string> oldAt, newAt, missing, oldAside, asideAs, newWaiting, newAs;
  for (const std::string& extension : set.family) {
    const std::string asideName = inside(aside, extension), waiting = inside(fresh, extension);
    const std::string target = env.ResolveExisting(p.At(set.stem + extension));
    const std::string name = shown(std::string(BaseNameOf(target)));
    const bool there = Look(target) == Kind::kFile;
    if (asideName.empty() && waiting.empty()) {
      const JournalEntry* e = entryOf(extension);
      if (!there || !e || (!e->hasOld && !e->hasNew)) continue;
      const bool isNew = journal.phase == kPhaseCommitted ? e->hasNew : !e->hasOld;
      (isNew ? newAt : oldAt).push_back(name);
      continue;
    }
    // The file at the name is the old one where its copy aside holds the
    // same bytes, a new one where another waits aside for it.
    const bool oldThere =
        there && (!asideName.empty() ? SameBytes(target, p.InAside(asideName)) : true);
    if (!there)
      missing.push_back(name);
    else
      (oldThere ? oldAt : newAt).push_back(name);
    if (!asideName.empty() && !oldThere) {
      oldAside.push_back(name);
      asideAs.push_back(asideName);
    }
    if (!waiting.empty()) {
      newWaiting.push_back(name);
      newAs.push_back(waiting);
    }
  }
  std::vector<std::string> parts;
  if (!oldAt.empty())
    parts.push_back(Listed(oldAt) +
                    (oldAt.size() == 1 ? " is the old file" : " are the old files"));
  if (!newAt.empty())
    parts.push_back(Listed(newAt) + (newAt.size() == 1 ? " is a new file" : " are new files"));
  if (!missing.empty()) parts.push_back("nothing is at " + Listed(missing));
  if (!oldAside.empty())
    parts.push_back("the old " + Listed(oldAside) + (oldAside.size() == 1 ? " is" : " are") +
                    " in " + shown(p.base + std::string(kAsideSuffix)) + " (as " + Listed(asideAs) +
                    ")");
  if (!newWaiting.empty())
    parts.push_back("the new " + Listed(newWaiting) + (newWaiting.size() == 1 ? " is" : " are") +
                    " in " + shown(p.base + std::string(kNewSuffix)) + " (as " + Listed(newAs) +
                    ")");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

namespace {

// What the user can do about a failed step at path (ReplaceAdvice), said
// of the path: *shown takes the path as the user named it, and the result
// what follows it ("is another user's, ..."); empty when there is nothing
// particular to do.
std::string AdviceOf(const ReplaceSet& set, int error, std::string_view path, std::string* shown) {
  if (!ReplaceSetValid(set) || path.empty()) return std::string();
  const Place p{FolderOf(set), MarkerBaseOf(set.stem, set.primary)};
  *shown = NormalizeSeparators(path);
  if ((set.folder.empty() || set.folder == ".") && shown->compare(0, 2, "./") == 0)
    shown->erase(0, 2);
  const std::string_view name = BaseNameOf(*shown);
  if ((error == EEXIST || error == EPERM) &&
      (name == p.base + std::string(kAsideSuffix) || name == p.base + std::string(kNewSuffix)))
    return "is in the way: it is no folder of this run's (another user's, one others may "
           "write, or one that holds files an earlier replace left), so it is left as it is; "
           "move it elsewhere, then run again";
  FileInfo info;
  if (Look(NormalizeSeparators(path), nullptr, &info) != Kind::kFile) return std::string();
  if (error == EEXIST)
    return "holds a file that the replace did not find there: move it elsewhere, then run again";
  if (info.fixed)
    return "is immutable or append-only: make it changeable (chattr -i -a) to have it "
           "replaced, or give the output another name";
  if ((error == EPERM || error == EACCES) && !Replaceable(p.folder, info))
    return "is another user's, in a folder where only a file's owner may replace it (its "
           "sticky bit): have its owner remove it, or give the output another name";
  // Refused by AddFrom: a file of another name (not one of the set's
  // targets) that a rename would move.
  const uint32_t me = Host().EffectiveUser();
  const bool target = platform::DirectoryOf(NormalizeSeparators(path)) == p.folder &&
                      !ExtensionAfter(name, set.stem, set.family).empty();
  if (error == EPERM && me != 0 && info.owner != me && !target)
    return "is another user's: moving it to another name, a run stopped half way could not "
           "put it back; have its owner move it, or copy it to the new name";
  if (error == EACCES && !info.link && !info.writable)
    return "is read-only: give it write permission (chmod u+w) to have it replaced, or give the "
           "output another name";
  return std::string();
}

}  // namespace

std::string ReplaceAdvice(const ReplaceSet& set, int error, std::string_view path) {
  std::string shown;
  const std::string advice = AdviceOf(set, error, path, &shown);
  return advice.empty() ? advice : shown + " " + advice;
}

std::string ReplaceAdviceOf(const ReplaceSet& set, int error, std::string_view path) {
  std::string shown;
  return AdviceOf(set, error, path, &shown);
}

std::string ReplaceFailureCause(const ReplaceSet& set, int error, std::string_view path) {
  std::string cause = platform::ErrnoText(error);
  if (path.empty() || !ReplaceAdviceOf(set, error, path).empty()) return cause;
  return cause + " (" + std::string(path) + ")";
}

std::string ReplaceJournalWayOut(const ReplaceSet& set) {
  const Place p{FolderOf(set), MarkerBaseOf(set.stem, set.primary)};
  // As the user named the folder: no "./" before a name of the working one.
  auto shown = [&](const std::string& name) {
    return set.folder.empty() || set.folder == "." ? name : JoinPath(p.folder, name);
  };
  std::vector<std::string> names = {shown(p.base + std::string(kMarkerSuffix))};
  for (const std::string_view suffix : {kAsideSuffix, kNewSuffix})
    if (Look(JoinPath(p.folder, p.base + std::string(suffix))) != Kind::kNone)
      names.push_back(shown(p.base + std::string(suffix)));
  return "put the files you want at their names, then remove " + Listed(names);
}

std::string ReplaceJournalAccount(const ReplaceSet& set, std::string_view whose) {
  const std::string left = ReplaceLeftText(set);
  std::string wayOut = ReplaceJournalWayOut(set);
  wayOut[0] = 'P';
  return left.empty() ? wayOut : "Of " + std::string(whose) + " files, " + left + ". " + wayOut;
}

void ReplaceSettleFolder(const ReplaceSet& set) {
  Env& env = Host();
  const std::string dir = FolderOf(set);
  const std::vector<std::string>& family = set.family;
  std::vector<std::string> names;
  if (!env.ListDirectory(dir, &names)) return;
  for (const std::string& name : names) {
    if (name.size() <= kMarkerSuffix.size() ||
        name.compare(name.size() - kMarkerSuffix.size(), kMarkerSuffix.size(), kMarkerSuffix) != 0)
      continue;
    const std::string marker = JoinPath(dir, name);
    if (HeldHere(marker) || !IsPlainFile(marker)) continue;
    const int fd = env.Open(marker, kReadWrite | kNoFollow);
    if (fd < 0) continue;
    ReplaceJournal journal;
    if (env.LockExclusive(fd) == 0 && StillNamed(fd, marker) == Named::kYes &&
        ReadMarker(fd, name, family, &journal) == Content::kJournal) {
      const Place place{dir, MarkerBaseOf(journal.stem, journal.primary)};
      Failure failure;
      if (Settle(journal, place, set, &failure) == Settled::kDone) env.Remove(marker);
    }
    env.Close(fd);
  }
}

}  // namespace outputs
