// Putting a set of files in place as one: the replace behind every output of
// more than one file (a map table's definition and companions, a boundary
// file with its attribute file, a shapefile's parts), whole or not at all,
// whatever stops the process, and whose recovery acts only on what it can
// prove it wrote itself.
//
// A set is a stem in a folder with a family of extensions: its targets are
// the names "<stem><extension>" there (found ignoring letter case, and kept
// in the case found). Its first extension, the primary, names the marker
// "<stem><primary>.replace" (in lower case, fitted to the host's name limit,
// so that writers who spell the name differently meet on one marker); its
// file goes in last, so that a reader who finds it finds the rest.
//
// A replace holds an exclusive lock (Env::LockExclusive) on the marker from
// Begin to its end, and keeps its journal in it. It owns two folders beside
// the marker, "<marker base>.replace-old" (the old files, aside) and
// "<marker base>.replace-new" (the new files, before they go in); inside
// them a file is named "f<extension>". A new file comes from anywhere on the
// folder's file system: made in NewFolder(), moved there from a program's
// own folder, or handed over whole from another replace (a table renamed
// from another name): that replace moves its files into its aside folder
// under its own journal, and the folder itself is renamed into this one's
// new folder in one step, so that at every instant the files are at one of
// the two names. A set that keeps its names (ReplaceSet::keepNames) moves
// nothing at them before its commit: its old files stay where they are, a
// second name (a hard link) of each old file of the running user's waits
// aside, and once its new files are whole, synced (their folder and the
// set's folder too) and the journal committed, each new file is renamed
// over its old one. Handed over from another name, its new files are synced
// in the other replace's aside folder, and that folder's rename into this
// one's new folder is the commit. A replace moves files of another name
// only when they are the running user's (AddFrom): a recovery moves no
// other user's file back.
//
// The journal (little-endian, written whole over the marker and synced
// before each step that depends on it):
//   0   8  "GSBRPL2\n"
//   8   4  u32 length of the journal, these 4 bytes and the check value
//          included
//   12  1  phase: 'B' begun (nothing at the targets moved), 'M' moving (a
//          recovery undoes), 'H' handed over (a recovery completes when the
//          new folder is there, else undoes; with flag 8 written before the
//          folder comes, the folder's rename being the commit), 'C' committed (a recovery
//          completes)
//   13  1  flags: 1 the aside folder was made, 2 the new folder was made
//          or handed over, 4 the new folder is this replace's own (not
//          handed over), 8 the new files go in by a rename over the old
//          ones once committed, nothing at a target moving before (a set
//          that keeps its names); others 0
//   14  2  0
//   16  16 the aside folder's identity: u64 device, u64 inode
//   32  16 the new folder's identity
//   48  4  u32 the writer's process id
//   52  8  u64 its start, in clock ticks after boot
//   60  36 the machine's boot id (text; NULs when unknown)
//   96  1  n, then n bytes: the host name (n <= 64)
//   then   the stem, then the primary extension: each a u8 length and
//          its bytes
//   then   u8 entry count (<= 32), each entry:
//            u8 length and the target's name (as found when a file was
//            there), u8 length and the new file's name in the new folder
//            (empty when none), u8 flags (1 an old file, 2 a new file),
//            16 the old file's identity, 16 the new file's identity
//   last 4 u32 CRC-32 (IEEE) of every byte before it.
// An old file waits aside as "f" followed by its target's name after the
// stem. Every name is a plain name (no separator, not "." or ".."); a
// target is the stem with an extension of the family, a name in the own
// folders "f" with one; the stem and primary name the marker. Identities
// are recorded before the file is moved.
//
// Contracts on the border cases:
//   - The lock is the liveness: a marker whose lock another process holds
//     is never touched. Begin and ReplaceSettle wait for it at most
//     kReplaceWaitMicros (measured with Env::NowMicros), then give kBusy.
//   - A journal left by a process that is gone is settled before anything
//     else (by Begin, or by ReplaceSettle before a reader opens the set):
//     undone unless committed, completed when committed (or handed over
//     with the new folder there); then the marker and the own folders go.
//     A file is moved or removed only when its identity (device and inode,
//     not a link) is the one recorded for it, is never moved onto a name
//     that holds anything, and in the own folders only names "f" with an
//     extension of the family are removed; a folder is removed only when
//     empty. So files the replace did not move, or that came later, stay.
//     Settling a journal of its own also settles the journals of the
//     folder's other sets of the family whose processes are gone and which
//     pass every check (a rename's source, a program's temporary name).
//   - A committed replace of a set that keeps its names is finished from
//     its new files, which are the running user's: each is renamed over its
//     target where the target holds the old file recorded there (whoever
//     owns it: the run replaced it, as the user asked) or nothing, and an
//     old file of a kind the new set lacks is removed at its name on the
//     same terms; no old file is ever moved, so none of another user's is
//     ever put in a folder of the user's. A target that holds a file the
//     journal does not record stops it (EEXIST, said by ReplaceAdvice).
//   - Records are obeyed only when they are the running user's own: a
//     marker, and the own folders beside it, count only when the running
//     user owns them and no one else may write them (Env::OwnsAlone; a
//     replace makes them so whatever the umask), and a recovery moves or
//     removes only files of the running user's (the superuser's journals
//     name the files of others it replaced, and no one else can write
//     one), but for the name of an old file that a committed replace of a
//     set that keeps its names replaces or removes (above). A journal in a
//     marker of someone else's is kInvalid, an empty marker of someone
//     else's kForeign; an own folder of someone else's is never entered,
//     emptied or removed. In a folder others may write (mode 1777) anyone
//     may have put a file at any of these names.
//   - A journal that fails any check (magic, length, check value, a name
//     that is not one of the set's own, an extension outside the family, a
//     marker name it does not derive) is not obeyed: kInvalid, every file
//     left alone. So is one that does not speak of what lies beside it: an
//     own folder it records made stands at its name with another identity
//     (the folder was copied, cp -a, or restored from a backup, and the
//     journal with it). Its marker and its folders stay, for the user to
//     sort out: ReplaceLeftText says which files are old and where the
//     others are. A file at the marker's name that is no journal (not our
//     magic) is kForeign: writers refuse it (the set cannot be replaced
//     while it is there) and readers pass it by; an empty one (a process
//     killed as it made the marker, or a lock taken by hand) is taken over
//     by a writer and passed by a reader.
//   - Move is whole or nothing: a failure at any step puts every file back
//     (the old files at their names, a handed-over folder back to its
//     replace with its files, a program's file back where it came from) and
//     gives false; new files made in the replace's own folder go with it.
//     Where a set that keeps its names fails past its commit and a name it
//     changed has no second name of its old file to come back from (the
//     file system makes none, or the old file is another user's), the
//     replace is let go committed instead, its new files whole in its new
//     folder, for the next Begin or ReplaceSettle to put in (ReplaceUnderway
//     says so). Where every such name has one, the phase turns back ('M',
//     or 'H' for files handed over, written first) and the replace is
//     undone: each new file out of its name (handed files back into the
//     new folder, which goes back to its replace), each old file back from
//     its second name. A process
//     that ends in the middle leaves the journal for the next Begin or
//     ReplaceSettle of the set. Commit writes the phase 'C' first: a failure
//     to write it gives false with nothing undone (the caller abandons);
//     after it, what cannot be removed at once stays for the next one.
//   - Abandon (and the destructor) undoes whatever the replace did; false
//     when a file could not be put back, the journal then staying for the
//     next one (a handed-over folder that cannot be handed back stays, and
//     the next recovery completes the move). A set that keeps its names is
//     committed by its Move (below), which keeps the second names of its old
//     files until Commit: Abandon after a Move that succeeded undoes it as
//     above where every name it changed can get its old file back, and
//     completes it, as a recovery would, where one cannot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace outputs {

// The longest wait for a replace that another live process holds.
inline constexpr int64_t kReplaceWaitMicros = 10 * 1000 * 1000;

struct ReplaceSet {
  std::string folder;               // "." when empty
  std::string stem;                 // a plain name
  std::string primary;              // an extension of the family
  std::vector<std::string> family;  // ".ext", compared ignoring letter case
  // Called on the replace's own new folder before it is emptied, to remove
  // what the maker of the new files left there of its own (a library's
  // temporary files whose processes are gone); may be empty.
  std::function<void(const std::string& folder)> sweep;
  // Every target that holds a file keeps one at every instant, so that a
  // program that never settles a journal finds each name holding its old
  // file or its new one whatever stops the replace: no old file moves; the
  // new files, whole and synced in the new folder, are committed, then each
  // is renamed over its old file (rename(2) replaces in place), the primary
  // last, and an old file of a kind the new set lacks is removed. Before
  // the commit a recovery only removes what the replace made; after it, a
  // recovery finishes from the new files. A second name (a hard link) of
  // each old file of the running user's waits aside meanwhile, for the run
  // itself to put the old files back should a step past the commit fail;
  // none where the file system makes none, nor of another user's file.
  // With a source (AddFrom), the source's files are handed over in their
  // folder, whose rename into the new folder is the commit.
  bool keepNames = false;
};

enum class ReplaceStatus {
  kOk,
  kBusy,      // another live process holds the marker (after the wait)
  kForeign,   // a file that is no journal stands at the marker's name
  kInvalid,   // a journal that fails a check: not obeyed
  kFailed,    // a system call failed (Error(), FailedPath())
  kCutShort,  // a journal of a process that is gone is left (ReplaceAwait)
};

// True when the set can be replaced: a plain stem (or none, when each
// target is named by its extension alone), extensions of 1 to 16 bytes
// without a separator (".gsb", or the "e" of a boundary file "zone" beside
// the "a.dld" of its attribute file "zona.dld"), the primary among them, and
// every target a plain name within the host's name limit.
bool ReplaceSetValid(const ReplaceSet& set);
// The marker of a set.
std::string ReplaceMarkerOf(const ReplaceSet& set);

class Replace {
 public:
  Replace();
  ~Replace();
  Replace(const Replace&) = delete;
  Replace& operator=(const Replace&) = delete;

  // Takes the set's marker (waiting as above) and settles a journal left by
  // a process that is gone; then writes its own journal. kOk, or what kept
  // it from starting (nothing held then). A marker that cannot be made
  // because of its folder (one that cannot be written, or is not there)
  // fails with FailedPath() the folder.
  ReplaceStatus Begin(const ReplaceSet& set);
  const std::string& Marker() const;
  // The errno and the path of the last failure.
  int Error() const;
  const std::string& FailedPath() const;

  // The folder for new files, made and recorded on the first call; empty
  // (Error() set) when it cannot be made.
  std::string NewFolder();
  // The name a new file for `extension` has in NewFolder(): "f<extension>".
  static std::string NewName(std::string_view extension);
  // A target of the set: what lies at "<stem><extension>" goes, and `from`
  // (when not empty) takes its place: a file of the same file system, moved
  // into NewFolder() by Move unless it is there already. False for an
  // extension outside the family or given twice, a folder at the target,
  // or a read-only file there (no write permission bit: EACCES; an output
  // made read-only is kept from being replaced, by every program alike).
  // A link at the target is a name like any other: it goes, its target
  // stays untouched. A new file that replaces an old one (not a link)
  // takes the old one's permissions and, as far as the user may give them,
  // its owner and group. False (EPERM) too for a name the kernel would not
  // let go: an immutable or append-only file, or another user's in a
  // folder of another's with the sticky bit (only a file's owner may
  // replace it there); so nothing has moved when it would fail.
  bool Add(std::string_view extension, std::string_view from);
  // A target whose new file is `source`'s file at `sourceExtension` (source
  // begun on its own set, on the same file system, and nothing added to it
  // by hand); one source per replace. False (EPERM) for a file of another
  // user's at the source's name (unless the superuser replaces): a recovery
  // of a move cut short would not move it back (ReplaceAdvice says so).
  bool AddFrom(std::string_view extension, Replace& source, std::string_view sourceExtension);
  // The file at a target (its path as found), or empty when there is none.
  std::string OldPath(std::string_view extension) const;

  // The old files aside and the new ones in, the primary last: true, or
  // false with everything back as it was (but see above for a set that
  // keeps its names). A set that keeps its names is committed (phase 'C')
  // before its first new file goes in.
  bool Move();
  // The new files stay: the phase turns to committed, a source lets its
  // name go, the old files and the own folders go, the marker goes.
  bool Commit();
  // Undoes and lets the set go (see above); true when nothing was begun.
  bool Abandon();

 private:
  struct State;
  bool Detach();
  bool MoveForward();
  bool TurnBack();
  void Finish();
  bool AddTarget(std::string_view extension, std::string_view from, bool toAnotherName);
  void Release(bool removeMarker);

  std::unique_ptr<State> s_;
};

// One target of a replace made by ReplaceFiles: the file at
// "<stem><extension>" goes, and `from` (when not empty: a file on the
// folder's file system, moved) takes its place.
struct ReplaceTarget {
  std::string extension;
  std::string from;
};
// A whole replace in one call: Begin, Add of each target, Move, Commit. kOk
// with the new files in place; else what kept it, with everything as it was
// (kBusy, kForeign, kInvalid: nothing touched; kFailed: a step failed and
// every file went back, a program's files to where they came from; a file
// that could not be put back leaves the journal for the next one), the
// errno and the path of the failure in *error and *failedPath.
ReplaceStatus ReplaceFiles(const ReplaceSet& set, const std::vector<ReplaceTarget>& targets,
                           int* error, std::string* failedPath);

// Before a reader opens the set: waits while another live process replaces
// it (until deadlineMicros, by Env::NowMicros; 0: kReplaceWaitMicros from
// now) and settles a journal left by a process that is gone. kOk also when
// there is none, or the marker is a file of someone else's, or this process
// holds it; kBusy, kInvalid, kFailed as above.
// With kFailed, *error and *failedPath (when given) say which step failed
// and why (ReplaceAdvice says what to do).
ReplaceStatus ReplaceSettle(const ReplaceSet& set, int64_t deadlineMicros = 0, int* error = nullptr,
                            std::string* failedPath = nullptr);
// For a reader that writes nothing: waits while another live process
// replaces the set (until deadlineMicros, as ReplaceSettle). kOk when no
// replace is under way (no marker, a marker nobody holds that is empty or a
// file of someone else's, or one this process holds); kBusy after the wait;
// kCutShort when a journal of a process that is gone is left, for the next
// writer (or ReplaceSettle) to settle; kInvalid when the journal left is one
// that no writer follows (its bytes or names fail a check, or it came with a
// copy of its folder), as Begin and ReplaceSettle find it (a sound journal
// of another user's is kCutShort, for its owner's next run). With
// kCutShort, *whole (when given) says whether the journal left the set
// whole at its names, every file there the old one or every one the new
// (by the identities it records): a reader may then take the set as it
// lies; *forward (when given) whether the next writer (or ReplaceSettle)
// puts the new files in, not the old ones back (committed, or handed over
// with its new folder there: that folder's rename is its commit).
ReplaceStatus ReplaceAwait(const ReplaceSet& set, int64_t deadlineMicros = 0, bool* whole = nullptr,
                           bool* forward = nullptr);
// True when a replace of the set by another process is under way (its
// marker's lock is held) or was cut short (a journal is left in it); for a
// journal left, *forward (when given) says whether its settle puts the new
// files in, as ReplaceAwait's.
bool ReplaceUnderway(const ReplaceSet& set, bool* forward = nullptr);
// True when another process holds the set's marker now: a reader or writer
// would wait for it (a program says so before it waits).
bool ReplaceHeld(const ReplaceSet& set);
// Every wait for another process is bounded and said before it begins:
// SayWaitingFor hands say the sentence, and say writes it where the program
// speaks (gsbtool and lio on standard error after their names, gsbbuild on
// standard output begun with a capital).
using WaitSay = std::function<void(const std::string& sentence)>;
// Before a wait for another process's replace of set, whose file named is
// named: "waiting for another program to finish replacing NAMED (it holds
// MARKER), at most 10 seconds..." (kReplaceWaitMicros); nothing when no
// other process holds the set.
void SayWaitingFor(std::string_view named, const ReplaceSet& set, const WaitSay& say);
// Before a wait for the lock of output that another run holds
// (platform::PathLock): "waiting for another run into OUTPUT to finish (it
// holds LOCK), at most 60 seconds..." (platform::kLockWaitMicros).
void SayWaitingForLock(std::string_view output, const WaitSay& say);
// What a replace cut short left of the set, told from what lies at its
// names and in its own folders (the journal is not read): which files at
// the names are old (the same bytes as their copy aside) and which new,
// and which old and new files wait in the own folders, under which names
// ("e.shp is the old file; e.shx and e.dbf are new files; the old e.shx and
// e.dbf are in e.shp.replace-old (as f.shx and f.dbf); the new e.shp is in
// e.shp.replace-new (as f.shp)"). Empty when the own folders hold nothing.
std::string ReplaceLeftText(const ReplaceSet& set);
// What the user can do about a replace of the set that failed with error at
// path (Replace::Error and FailedPath, or those of ReplaceFiles and
// ReplaceSettle), said of the name in the way: an own folder of the
// replace that is not the run's ("x.gsb.replace-old is in the way: ...;
// move it elsewhere, then run again"), a file the replace did not find
// there, an immutable file, another user's file in a folder with the sticky
// bit, another user's file a rename would move, a read-only file. Empty
// when there is nothing particular to do.
std::string ReplaceAdvice(const ReplaceSet& set, int error, std::string_view path);
// The same advice for a caller that has just named the path: what follows
// it ("is another user's, in a folder where ..."), so that the path is said
// once.
std::string ReplaceAdviceOf(const ReplaceSet& set, int error, std::string_view path);
// Why a step failed, as a program says it before the advice: the system's
// words for error, with the path in parentheses unless the advice names it
// ("Permission denied (x.gsa)"; "Operation not permitted" before "x.gsb is
// another user's, ...").
std::string ReplaceFailureCause(const ReplaceSet& set, int error, std::string_view path);
// The one way out of a journal that no run or reader follows (kInvalid):
// "put the files you want at their names, then remove x.gsb.replace,
// x.gsb.replace-old and x.gsb.replace-new" (each own folder named only when
// something is at its name; names as the user named the folder). Every
// program, and every reader of the set, says it alike.
std::string ReplaceJournalWayOut(const ReplaceSet& set);
// The same as sentences for a writer's refusal of such a journal, after
// what its folders hold when they hold anything (ReplaceLeftText): "Of the
// output's files, x.gsb is the old file; .... Put the files you want at
// their names, then remove ..." (whose: "the output's", "the table's").
std::string ReplaceJournalAccount(const ReplaceSet& set, std::string_view whose);
// Settles the journals in the set's folder of other sets of its family
// whose processes are gone and which pass every check; leaves every other
// marker alone.
void ReplaceSettleFolder(const ReplaceSet& set);

}  // namespace outputs
