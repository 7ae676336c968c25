// Putting a table's files in place at a name: the one replace behind every
// writer of a table name (create and rename), and what an open does about a
// replace of its name that is under way or was cut short.
//
// A replace holds the name's marker, "<name>.replace" beside the definition
// (the name in lower case, so that writers who spell it differently meet on
// one marker), under an exclusive lock while it works. A second writer into
// the name waits for the lock: writers are serialised, never interleaved.
// Before anything is made or moved the marker holds the journal of the
// replace (every move, and the files of a new table made for it), synced to
// the disk. The old files at the name step aside to "<name>.replace-old.<ext>",
// a new table is made as "<name>.replace-new.<ext>"; then the new files move
// in, the definition last. The journal's phase byte turns to committed only
// once every file is in place (and a rename's table has opened under the new
// name).
//
// Contracts on the border cases:
//   - Files at the name that another process has open (a shared or an
//     exclusive share lock of its own) refuse the replace before anything is
//     touched; they stay locked by the replace until it ends.
//   - A failure while moving puts everything back where it was.
//   - A process that ends in the middle leaves the marker with its journal.
//     Whoever next takes the marker's lock (the next writer, or the next
//     open of the name) finds the journal and, before anything else, undoes
//     the replace when it was not committed or completes it when it was;
//     then removes the marker. So at every instant the name opens as the
//     whole old table or the whole new one. Leftovers at the derived names
//     with no journal naming them are removed by the next writer, who holds
//     the marker and so knows no live process is using them. The next
//     writer into the folder also settles the markers of other names that
//     nobody holds (a program's own temporary name is never opened again)
//     and removes the temporary-name claims of processes that are gone.
//   - The lock is the liveness: a marker whose lock another process holds is
//     never touched; an open waits for that replace to end.
//   - Opening writes nothing, except to settle a replace cut short.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerio {

class TableReplace {
 public:
  TableReplace() = default;
  // Undoes whatever of the replace is not committed and lets the name go.
  ~TableReplace();
  TableReplace(const TableReplace&) = delete;
  TableReplace& operator=(const TableReplace&) = delete;

  // Takes the lock of the name whose definition is `defPath` (a full path),
  // waiting while another process replaces it, and settles a replace whose
  // process is gone. False (825 naming the marker) when it cannot.
  bool Begin(const std::string& defPath);
  // The definition path under which a new table for the name is made.
  std::string NewTablePath() const;
  // One file kind at the name: `to` is where its new file goes (`from`, or
  // none when empty); whatever lies at `to` (found ignoring letter case)
  // steps aside, unless it is one of the files being moved.
  void Add(int kind, const std::string& to, const std::string& from);
  // A file removed whichever way the replace ends (a new table's files).
  void Drop(const std::string& path);
  // Exclusive share locks on the files at the name: false with `conflict`
  // pushed, naming the file, when another holder has one open; with 825
  // when one cannot be opened for writing.
  bool Hold(int16_t conflict);
  // Clears leftovers at the derived names and writes and syncs the journal.
  // False (825) when it cannot be written.
  bool Record();
  // The old files aside, then the new ones in. False (825 naming the file)
  // after everything went back.
  bool Move();
  // The new table stays: the phase turns to committed, the old files and
  // the drops go, the name is let go. False (825) when the phase cannot be
  // written; nothing is undone then, the caller abandons.
  bool Commit();
  // Undoes and lets the name go; false (825) when a file could not be put
  // back (the marker then stays for the next one to settle).
  bool Abandon();

 private:
  struct Entry {
    int kind;
    std::string to, from;
    std::string old, aside;  // the file at the name and where it waits
  };
  void Release(bool removeMarker);

  std::string marker_;
  std::string base_;  // directory and lower-case name, the derived names' stem
  int fd_ = -1;
  bool recorded_ = false;
  std::vector<Entry> entries_;
  std::vector<std::string> drops_;
  std::vector<int> held_;  // descriptors of the share locks
};

// Before a definition is opened: waits for a replace of its name that is
// under way and settles one cut short. False (825 naming the marker) when a
// replace cut short cannot be settled; true otherwise, also when there is
// none.
bool ReplaceSettle(const std::string& defPath);
// True when a replace of the name by another process is under way or cut
// short (its marker is there).
bool ReplaceUnderway(const std::string& defPath);

}  // namespace layerio
