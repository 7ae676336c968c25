// The pager: groups of files changed together (the data, map and index
// files of one table), each change reaching them whole or not at all, with
// the rollback journal that keeps a killed change undoable. It stands above
// the file layer (file.h), whose page cache holds the pages, and owns the
// whole write path of a group's files, as a database's pager does above its
// page cache: which dirty pages may reach the disk before a commit (the
// cache asks it before it spills one), the journal, the commit and its
// order, the revert, and the playback of a journal a killed change left.
//
// A group's file is guarded: its pages that hold bytes it had on disk at
// the group's last commit ("old" pages) and its header are written only by
// a commit or a whole flush (as at its last close); the cache makes room
// by writing its new pages instead, and keeps changed old pages aside.
// Before any byte of a change reaches one of the files, the group's
// rollback journal (filejournal.h) holds the sizes the files had at the
// last commit and how far the change may make them grow, and before an old
// page is written over, it holds that page as the commit left it: the
// first change of a page since the commit keeps its bytes in memory for
// that.
//
// The commit order, which nothing else decides:
//   0. the upper caches (FileGroupUpper) hand down what they hold;
//   1. the journal: its header and every page image it lacks, in one write;
//   2. the new pages of every file (past its committed size);
//   3. the changed old pages of every file;
//   4. the headers (the first headerBytes of each file), the members in
//      their order, so that the last member's header (a table's data file,
//      which counts its rows) is the last byte of the change;
//   5. the journal marked as naming no change under way.
// A process killed at any point leaves the files as the last commit had
// them once the journal is played back (JournalSettle, by the next open of
// the table, itself safe to kill); a disk that runs out of room fails the
// commit while the old bytes are still as committed, and a revert gives
// the files their committed bytes and sizes back. A group without a
// journal path keeps no journal: it is undone in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mapfile/foundation/file.h"
#include "mapfile/foundation/filejournal.h"

namespace layerio {

inline constexpr int kFileGroupMost = 4;
struct FileGroupMember {
  FileHandle handle;
  int32_t headerBytes;
  uint8_t role;  // the file's number in the journal (1 to 255)
  // Where the journal's player finds the file (its role's path, as the
  // player derives it); read only when the group is made with a journal.
  const char* settlePath = nullptr;
};
// What holds bytes of a group's files above the file layer (a table's
// data, map and index caches): the pager calls `flush` to hand them down
// at the start of every commit, so that a commit writes the whole change.
// False from it fails the commit.
struct FileGroupUpper {
  bool (*flush)(void* context) = nullptr;
  void* context = nullptr;
};
// Makes a group of the files (open for writing), writing first what their
// pages hold: the group's number, or 0 when they cannot be written. A group
// with a journal whose files its player could not reach (a member that is
// not a regular file of the running user's, that its settle path does not
// reach or names by a symbolic link, that lies outside the journal's
// folder once links are resolved, or that has another name) is made
// refused: it writes nothing and every commit fails with its refusal
// (FileGroupRefusal), so that no journal nothing would play is written.
int32_t FileGroupMake(const char* journalPath, const FileGroupMember* members, int count,
                      FileGroupUpper upper = {});
// True when the group was made refused (its files out of its journal's
// reach): it writes nothing, and FileGroupRefusal says why.
bool FileGroupRefused(int32_t group);
// True when the group has exactly these files in this order.
bool FileGroupHas(int32_t group, const FileGroupMember* members, int count);
// Ends the group. `committed`: the files hold every change (committed, or
// written whole by their closes), and the journal goes; otherwise a journal
// that names a change under way stays for the next open to play back (one
// that names none goes). 0 when a journal meant to go cannot be marked so.
int16_t FileGroupEnd(int32_t group, bool committed);
// Commits the group's change, the upper caches' bytes first; 0 when they
// cannot be handed down or on the first write that fails (*failed, when
// given, is then the file's handle, or 0 for the journal and the upper
// caches).
int16_t FileGroupCommit(int32_t group, FileHandle* failed);
// Gives every file its bytes and size of the last commit, dropping what
// was not committed; 0 when a file cannot be written or cut (the journal
// then stays).
int16_t FileGroupRevert(int32_t group);
// Why the group's journal could not be written, when it was refused rather
// than failed: 0, or the code with the journal's path: 825 (a live writer
// holds it, or the folder takes no file; in *reason what could not be done
// to it and why, FileFailureText), 1942 (what stands at its name, or
// why the change could not be undone, in *reason: the words that follow
// "The row journal <path> ").
int16_t FileGroupRefusal(int32_t group, std::string* journal, std::string* reason);

// ===== Playback ==============================================================
//
// The next open of a table plays back the journal a killed change left
// (filejournal.h has its bytes).

enum class JournalSettled {
  kNone,     // no journal, a stale one, or one this process holds
  kPlayed,   // the files are as their last commit left them; the journal is gone
  kBusy,     // a live writer holds it: the files are in use
  kRefused,  // it fails a check (*refusal); nothing was changed
  // A file could not be read, written or cut (*name; *refusal kCannotWrite
  // naming it when it could not be opened for writing): the journal stays,
  // and the files are as a kill of the playback leaves them.
  kFailed,
};
struct JournalRole {
  uint8_t role;
  std::string path;  // the file of the role, as the journal's owner derives it; "" none
  // Its file may be gone: the change removed it, and the rest of the table
  // no longer names it. It is then passed by.
  bool mayBeGone = false;
};
// Settles the journal at the path: a stale one of the user's own goes; one
// that names a change under way is played back onto the files of its roles
// once every check holds: it is the file its change wrote, it names only
// the roles given, each role's file (a link at its path followed) is the
// running user's regular file its change was writing (or gone, where its
// role may be), no file is shorter than the journal can make whole again
// nor longer than its change could have made it, and every page it keeps
// holds the bytes before the change or a state the change wrote. Each file
// is given back its committed size, pages and modification time (a
// definition dated against its data file still finds it current), and the
// journal is removed. The playback is itself safe to kill: a file is cut
// before its pages are written, and one the change left short grows only
// by its pages written in file order, so that whatever a kill leaves passes
// these checks again and is played by the next settle. A journal that is
// not the file its change wrote (copied or moved with its table) is not
// played; its refusal says whether the files beside it are those of its
// change, torn or whole.
JournalSettled JournalSettle(const std::string& path, const std::vector<JournalRole>& roles,
                             JournalRefusal* refusal, std::string* name);

}  // namespace layerio
