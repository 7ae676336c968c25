// A table's replace over the replace of a set of files (outputs/replace.h): the
// table's file kinds as the set's extensions, the share locks on the files
// at the name, and the library's errors.
#include "mapfile/tables/tablereplace.h"

#include <cerrno>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/file.h"
#include "mapfile/foundation/path.h"
#include "mapfile/tables/table.h"
#include "platform/env.h"

namespace layerio {

namespace {

constexpr int16_t kErrRenameRefused = 859;  // the new name is taken, or a file cannot follow

// The kinds whose files a table may have at its name: the definition, the
// data files of each kind (a worksheet in each of its extensions), the map
// file, the object index and the field indexes.
constexpr int kTableKinds[] = {kFileKindTable, kFileKindText,   kFileKindMap,   kFileKindMapId,
                               kFileKindIndex, kFileKindNative, kFileKindDbase, 19 /* .WK1 */,
                               kFileKindLotus, kFileKindExcel,  51 /* .wk3 */,  61 /* .wk4 */,
                               kFileKindCsv};

platform::Env& Env() { return platform::Env::Current(); }

void Push(int16_t code, const std::string& path, const std::string& more = std::string()) {
  ErrorPush(kErrorSeverity, code, path.c_str(), more.empty() ? nullptr : more.c_str());
}

// A step of the replace that failed, by its errno: a full disk is the
// file layer's 370 (not there, or no room), as an open reports it; any
// other failure, a refusal, 825.
void PushFailed(int error, const std::string& path) {
  Push(error == ENOSPC || error == EDQUOT ? kErrFileNotFound : kErrFileAccessDenied, path);
}

// A replace that could not begin because its folder takes no new name (the
// replace's marker is never made there): the folder is named, and why.
void PushFolderRefused(int error, const std::string& folder) {
  const char* why = error == EROFS ? "is a folder that cannot be written: it lies on a file "
                                     "system that is mounted read only"
                    : error == ENOENT || error == ENOTDIR
                        ? "is not there, or a folder on its path is not: no file can be made in it"
                        : "is a folder that cannot be written: you have no permission to make a "
                          "file in it";
  Push(kErrFileAccessDenied, folder, why);
}

// What a replace cut short left of the table's files, told from what lies
// at their names and in the replace's own folders (a journal that is not
// followed, copied with its folder perhaps), and what the user may do
// (outputs::ReplaceJournalAccount, as every program says it). An open and
// a writer give the same account.
std::string LeftAccount(const std::string& defPath, const std::string& marker) {
  const outputs::ReplaceSet set = TableSetOf(defPath);
  // A committed replace of another user's (a journal only they can write)
  // is theirs to finish, from new files of theirs: nothing needs putting
  // anywhere by hand.
  platform::FileInfo info;
  bool forward = false;
  if (outputs::ReplaceUnderway(set, &forward) && forward && Env().LinkStat(marker, &info) == 0 &&
      !info.link && info.owner != Env().EffectiveUser() && (info.permissions & 022) == 0) {
    const std::string left = outputs::ReplaceLeftText(set);
    return (left.empty() ? std::string() : " Of the table's files, " + left + ".") +
           " Its replace was committed by user " + std::to_string(info.owner) +
           ", whose next open or writer of the table puts the new files in place.";
  }
  return " " + outputs::ReplaceJournalAccount(set, "the table's") + ".";
}

// The library's error for what kept a replace from going on.
bool Refused(outputs::ReplaceStatus status, const std::string& defPath, const std::string& marker,
             const std::string& failed, int error = 0) {
  switch (status) {
    case outputs::ReplaceStatus::kOk:
      return true;
    case outputs::ReplaceStatus::kBusy:
      Push(kErrReplaceUnderWay, defPath, marker);
      break;
    case outputs::ReplaceStatus::kInvalid:
      Push(kErrReplaceJournal, marker, LeftAccount(defPath, marker));
      break;
    case outputs::ReplaceStatus::kForeign:
      Push(kErrFileAccessDenied, marker);
      break;
    case outputs::ReplaceStatus::kFailed:
    case outputs::ReplaceStatus::kCutShort:
      if (!failed.empty() && failed == TableSetOf(defPath).folder)
        PushFolderRefused(error, failed);
      else
        PushFailed(error, failed.empty() ? marker : failed);
      break;
  }
  return false;
}

}  // namespace

outputs::ReplaceSet TableSetOf(const std::string& defPath) {
  const std::string path = platform::NormalizeSeparators(defPath);
  const std::string name(platform::BaseNameOf(path));
  outputs::ReplaceSet set;
  set.folder = platform::DirectoryOf(path);
  set.stem = platform::StemOf(name);
  set.primary = platform::ExtensionWithDot(name);
  for (int kind : kTableKinds) set.family.push_back(FileKindInfo(kind).extension);
  bool known = false;
  for (const std::string& e : set.family)
    known = known || platform::AsciiEqualsIgnoreCase(e, set.primary);
  if (!known) set.family.push_back(set.primary);
  // A new table's definition is written through a temporary file beside
  // it, which a process killed in the middle leaves in the new folder.
  set.sweep = [](const std::string& folder) { TempClaimsSweep(folder.c_str()); };
  // Each name keeps a file of the old table or of the new one at every
  // instant, and no old file moves: whoever owns the old table, a replace
  // cut short is finished or undone by the user's next open or writer.
  set.keepNames = true;
  return set;
}

// ----- the replace -----

TableReplace::~TableReplace() { Abandon(); }

bool TableReplace::Begin(const std::string& defPath) {
  def_ = defPath;
  set_ = TableSetOf(defPath);
  if (!outputs::ReplaceSetValid(set_)) {
    Push(kErrFileAccessDenied, defPath);
    return false;
  }
  const outputs::ReplaceStatus status = replace_.Begin(set_);
  return Refused(status, def_, outputs::ReplaceMarkerOf(set_), replace_.FailedPath(),
                 replace_.Error());
}

std::string TableReplace::NewTablePath() {
  const std::string folder = replace_.NewFolder();
  if (folder.empty()) {
    PushFailed(replace_.Error(), replace_.FailedPath());
    return folder;
  }
  return platform::JoinPath(folder, outputs::Replace::NewName(set_.primary));
}

namespace {

// The extension of a kind's file in a set: the definition's as given.
std::string KindExtension(const outputs::ReplaceSet& set, int kind) {
  if (kind == kFileKindTable) return set.primary;
  const char* extension = FileKindInfo(kind).extension;
  return extension ? extension : "";
}

}  // namespace

std::string TableReplace::OldPath(int kind) const {
  return replace_.OldPath(KindExtension(set_, kind));
}

bool TableReplace::NoStrayCompanions(const std::vector<int>& kinds, int16_t code) const {
  if (!OldPath(kFileKindTable).empty()) return true;
  for (int kind : kinds) {
    const std::string stray = kind == kFileKindTable ? std::string() : OldPath(kind);
    if (!stray.empty()) {
      Push(code, stray);
      return false;
    }
  }
  return true;
}

bool TableReplace::Add(int kind, const std::string& from) {
  kinds_.push_back(kind);
  if (replace_.Add(KindExtension(set_, kind), from)) return true;
  // What the user can do comes with it (the path said once).
  const std::string failed = replace_.FailedPath().empty() ? def_ : replace_.FailedPath();
  Push(kErrFileAccessDenied, failed, outputs::ReplaceAdviceOf(set_, replace_.Error(), failed));
  return false;
}

bool TableReplace::AddFrom(int kind, TableReplace& source, const std::string& sourcePath) {
  // Only the source name's own files go with it: one in another folder or
  // under another name is not in its set, and a definition that names it
  // could not follow it anyway.
  const std::string path = platform::NormalizeSeparators(sourcePath);
  const std::string name(platform::BaseNameOf(path));
  const outputs::ReplaceSet& from = source.set_;
  const std::string extension =
      name.size() > from.stem.size() ? name.substr(from.stem.size()) : std::string();
  bool known = false;
  for (const std::string& e : from.family)
    known = known || platform::AsciiEqualsIgnoreCase(e, extension);
  if (platform::DirectoryOf(path) != from.folder ||
      !platform::AsciiEqualsIgnoreCase(name.substr(0, from.stem.size()), from.stem) || !known) {
    Push(kErrRenameRefused, sourcePath);
    return false;
  }
  kinds_.push_back(kind);
  if (replace_.AddFrom(KindExtension(set_, kind), source.replace_, extension)) return true;
  // Another user's file is not moved: what the user can do comes with it
  // (the path said once).
  const std::string failed = replace_.FailedPath().empty() ? sourcePath : replace_.FailedPath();
  Push(kErrFileAccessDenied, failed, outputs::ReplaceAdviceOf(set_, replace_.Error(), failed));
  return false;
}

bool TableReplace::Hold(int16_t conflict) {
  platform::Env& env = Env();
  for (int kind : kinds_) {
    const std::string old = OldPath(kind);
    if (old.empty()) continue;
    platform::FileInfo info;
    // A link at the name goes as a name: what it points to is no file of
    // the table's, never opened.
    if (env.LinkStat(old, &info) == 0 && info.link) continue;
    const int fd = env.Open(old, platform::kReadWrite | platform::kNoFollow);
    if (fd < 0 || env.FileStat(fd, &info) != 0 || !info.writable) {
      if (fd >= 0) env.Close(fd);
      Push(kErrFileAccessDenied, old);
      return false;
    }
    if (env.ShareLock(fd, true) != 0) {
      env.Close(fd);
      Push(conflict, old);
      return false;
    }
    held_.push_back(fd);
  }
  return true;
}

bool TableReplace::Move() {
  // The replaces of other names in the folder that were cut short go first
  // (never to be opened again when they were a program's own temporary
  // name), and so do the temporary-name claims of processes that are gone.
  outputs::ReplaceSettleFolder(set_);
  TempClaimsSweep(set_.folder.c_str());
  if (replace_.Move()) return true;
  PushFailed(replace_.Error(), replace_.FailedPath());
  LetGo();
  return false;
}

bool TableReplace::Commit() {
  if (!replace_.Commit()) {
    PushFailed(replace_.Error(), replace_.Marker());
    return false;
  }
  LetGo();
  return true;
}

bool TableReplace::Abandon() {
  const bool ok = replace_.Abandon();
  if (!ok) PushFailed(replace_.Error(), replace_.FailedPath());
  LetGo();
  return ok;
}

void TableReplace::LetGo() {
  for (int fd : held_) Env().Close(fd);
  held_.clear();
}

// ----- opens -----

bool ReplaceSettle(const std::string& defPath, int64_t deadlineMicros) {
  const outputs::ReplaceSet set = TableSetOf(defPath);
  // A name no replace can take has none to settle.
  if (!outputs::ReplaceSetValid(set)) return true;
  const outputs::ReplaceStatus status = outputs::ReplaceSettle(set, deadlineMicros);
  return Refused(status, defPath, outputs::ReplaceMarkerOf(set), std::string());
}

bool ReplaceUnderway(const std::string& defPath) {
  const outputs::ReplaceSet set = TableSetOf(defPath);
  return outputs::ReplaceSetValid(set) && outputs::ReplaceUnderway(set);
}

}  // namespace layerio
