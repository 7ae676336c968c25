// Putting a table's files in place at a name: the one replace behind every
// writer of a table name (create, register and rename), and what an open
// does about a replace of its name that is under way or was cut short.
//
// A table's files are a set of outputs/replace.h: the definition's stem in
// its folder with the extensions of the table's file kinds (definition, data
// files, map file, object index, field indexes), the definition primary.
// So a replace holds the marker "<name>.replace" beside the definition (the
// name in lower case) under a lock while it works, and its journal names
// nothing but the table's own files there. The set keeps its names: no old
// file moves; a new table is made whole in "<name>.replace-new", synced,
// the journal committed, and only then is each new file renamed over its
// old one, the definition last, an old file of a kind the new table lacks
// removed (a second name of each old file of the user's waits in
// "<name>.replace-old" meanwhile, for the run to turn back should it fail).
// A rename hands the table's files over from its old name whole: they go
// aside under that name's replace, and the folder that holds them becomes
// this name's new folder in one rename, the commit, after which they go
// over the old files as a new table's do. Whoever owns the old table, and
// whether or not the file system makes second names, a kill leaves every
// name holding its old file or its new one, and the next open or writer of
// the name finishes or undoes it. What this layer adds: the file kinds,
// share locks on the files at the name, and the library's error codes.
//
// Contracts on the border cases:
//   - Files at the name that another process has open (a shared or an
//     exclusive share lock of its own) refuse the replace before anything
//     is touched (Hold); they stay locked by the replace until it ends.
//   - A failure while moving puts everything back where it was; past the
//     commit, where an old file has no second name to come back from
//     (another user's, or no second names on the file system), the replace
//     is finished instead (the new table stays, the operation fails).
//   - A rename moves only the running user's files from the old name
//     (825, naming the file, before anything moves): should it be stopped,
//     the user's recovery could not move another user's file back.
//   - A process that ends in the middle leaves the marker with its journal:
//     the next open of the name or writer into it settles it first (undone
//     unless committed), and also the other replaces of table names in the
//     folder that were cut short (a rename's old name, a program's own
//     temporary name), so the name always opens as the whole old table or
//     the whole new one.
//   - A journal that fails a check (damaged, or naming any file but the
//     table's own in its folder: a received folder can carry one) is never
//     obeyed: the open or the writer fails with 1941 naming the marker, and
//     every file stays as it is. A file of someone else's at the marker's
//     name refuses writers (825 naming it); opens pass it by.
//   - The lock is the liveness: a marker whose lock another process holds
//     is never touched. An open or a writer waits for that replace at most
//     outputs::kReplaceWaitMicros, then fails with 1940 naming the table
//     and the marker.
//   - Opening writes nothing, except to settle a replace cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layerio.h"
#include "outputs/replace.h"

namespace layerio {

inline constexpr int16_t kErrReplaceUnderWay = PX_ERROR_REPLACE_UNDER_WAY;
inline constexpr int16_t kErrReplaceJournal = PX_ERROR_REPLACE_JOURNAL;

// The table's files of a definition path as a replaced set; its family is
// every extension a table's file may have (the definition's own included).
outputs::ReplaceSet TableSetOf(const std::string& defPath);

class TableReplace {
 public:
  TableReplace() = default;
  // Undoes whatever of the replace is not committed and lets the name go.
  ~TableReplace();
  TableReplace(const TableReplace&) = delete;
  TableReplace& operator=(const TableReplace&) = delete;

  // Takes the name whose definition is `defPath` (a full path), waiting as
  // above, and settles a replace whose process is gone. False (1940, 1941 or
  // 825, see above) when it cannot.
  bool Begin(const std::string& defPath);
  // The definition path under which a new table for the name is made, in
  // the replace's own folder; empty (825) when that cannot be made.
  std::string NewTablePath();
  // The file of a kind at the name (as found), empty when there is none.
  std::string OldPath(int kind) const;
  // Without a definition at the name, a file at one of its other kinds'
  // names is no file of a table: false with `code` pushed naming the first.
  bool NoStrayCompanions(const std::vector<int>& kinds, int16_t code) const;
  // One file kind at the name: what lies there goes and `from` (a file of
  // the new table, or none when empty) takes its place.
  bool Add(int kind, const std::string& from);
  // The file of `source`'s table at `sourcePath` comes to this name as the
  // file of `kind`. False (859 naming it) when it is not one of the source
  // name's own files (in another folder or under another name); 825 naming
  // it when it is another user's (see above).
  bool AddFrom(int kind, TableReplace& source, const std::string& sourcePath);
  // Exclusive share locks on the files at the name: false with `conflict`
  // pushed, naming the file, when another holder has one open; with 825
  // when one cannot be opened for writing. A link at the name is no file of
  // the table's: it is replaced as a name, and what it points to is never
  // opened.
  bool Hold(int16_t conflict);
  // Settles the folder's other replaces cut short, then commits and puts
  // the new files in over the old ones. False (825 naming the file) after
  // everything went back, or, past the commit where it could not, with the
  // journal left for the next open or writer to finish.
  bool Move();
  // The new table stays: the second names of the old files go, and the
  // name is let go. False (825) when that cannot be recorded; the caller
  // abandons.
  bool Commit();
  // Undoes and lets the name go, also after a Move that went through where
  // every old file has a second name to come back from (else that move is
  // finished); false (825) when a file could not be put back (the journal
  // then stays for the next one to settle).
  bool Abandon();

 private:
  void LetGo();

  outputs::Replace replace_;
  std::string def_;
  outputs::ReplaceSet set_;
  std::vector<int> kinds_;  // the kinds added
  std::vector<int> held_;   // descriptors of the share locks
};

// Before a definition is opened: waits for a replace of its name that is
// under way (until deadlineMicros, Env::NowMicros; 0: the longest wait from
// now) and settles one cut short. False (1940, 1941 or 825, as above) when
// the open cannot go on; true otherwise, also when there is none.
bool ReplaceSettle(const std::string& defPath, int64_t deadlineMicros = 0);
// True when a replace of the name by another process is under way (its
// marker's lock is held) or was cut short (a journal is left in it).
bool ReplaceUnderway(const std::string& defPath);

}  // namespace layerio
