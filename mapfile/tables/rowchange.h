// A change of a table's rows (an insert or an update, and the writes of a
// field index's creation or drop) reaches the table's files whole or not at
// all, whether a write fails (a full disk) or the process is killed.
//
// The files of a native or dBASE table (its data file, the map file and
// .ID file of its map part, its field-index file) form a group of the
// pager (pager.h, which owns the write path: which pages may reach the
// disk before a commit, the journal, the commit's order and the playback)
// with a rollback journal beside the definition, "<name>.journal"
// (filejournal.h): what a change writes stays in memory, or goes to pages
// past the files' ends, until the change ends. Then the change is
// committed: the pager has the table hand down what its caches hold (the
// data file's rows, the map's blocks, the index pages), then writes the
// journal (the files' sizes and the pages about to be written over, as the
// last commit left them), the new pages of every file next, the changed
// ones and the headers after, the data file's header, which counts the
// rows, last of all; then the journal is marked as naming no change. A change during which a write
// failed, or whose commit fails, is undone: the files get their committed bytes and sizes back, and
// the table forgets what it kept in memory of them. The table then stays usable, and the next
// change tries again. A process killed in the middle leaves the journal, and the next open of the
// table plays it back (TableJournalSettle in tabdef.h).
//
// A table its handle made (PXCreateTable) is being loaded: its rows are one
// change, committed when the handle closes it or when a change of another
// kind comes, so that a load writes its files once, in runs; until then an
// open elsewhere finds the table as made, or in use while the load holds
// its journal. A process
// killed before the close leaves the table as it was made; a write that fails while a row is
// added fails the load: that row fails (881), the table is as made again,
// and the rows that follow are committed one by one. A close whose commit
// fails keeps the load for another close.
//
// The journal is the writer's from its first write to the end of the
// group: made exclusively and held under an exclusive share lock, so that
// an open elsewhere finds the table in use (825). Where it cannot be made
// the change is refused: 825 naming it when another holds it or the folder
// takes no file, 1942 when a file at its name is not the user's own or
// names a change nobody settled. Its name and the path of each file it
// keeps are derived as every settle derives them (TableJournalOf): a change
// of a file that is not the user's regular file, that its path no longer
// reaches, that its path names by a symbolic link (the file may be another
// table's own, whose opens would not find the journal), that lies outside
// the definition's folder once links are resolved (named so by the File
// clause, or through a folder link: the opens of other tables that read
// the file look for journals in its own folder alone), or that has another
// name (a hard link, alike) could never be played back wherever the file is
// read, and is refused with 1942 before anything is written.
#pragma once

#include <cstdint>
#include <string>

#include "mapfile/tables/table.h"

namespace layerio {

inline constexpr int16_t kErrRowJournal = 1942;

// Pushes 1942 refusing the row journal at `journal`, `why` saying why it
// was not played or made and what to do (JournalRefusalText): its words
// read "The row journal <journal> <why>.".
void PushRowJournalRefusal(const std::string& journal, const std::string& why);

struct RowChange {
  bool guarded = false;         // the table's files take part
  uint32_t failuresBefore = 0;  // FileWriteFailures at the start
};

// Starts a change: the files of a native or dBASE table are grouped, what
// the table holds so far is committed (a loading table's kept), 0 with 881
// pushed (naming the file), or the journal's refusal, when that cannot be
// done; other tables start at once.
int16_t RowChangeBegin(TableObject* table, RowChange* change);
// Ends the change begun: 1 when it is committed (kept, for a loading table;
// or the table takes no part). 0 when a write of the change failed or its
// commit did: the table is then as before the change (as made, for a
// loading table), and 881 naming the file (or the journal's refusal) is the
// only error on the stack.
int16_t RowChangeEnd(TableObject* table, RowChange* change);
// Commits what the table's files hold that is not (a loading table's rows,
// a change under way), the group kept: 1, or 0 as RowChangeEnd, except that
// a loading table keeps its rows, to be committed by a later call.
int16_t TableChangesCommit(TableObject* table);
// Ends the group of the table's files, after committing what they hold
// (`commit`), or giving them back their last commit; the journal goes with
// a commit, and the table is no longer loading. 0 (881) when the commit
// fails: the group then stays.
int16_t TableChangesEnd(TableObject* table, bool commit);
// After the table's parts were closed (their closes wrote what they held):
// the group ends, its journal gone when `whole` (every close wrote all it
// held), else left for the next open when it names a change under way.
void TableChangesClosed(TableObject* table, bool whole);

}  // namespace layerio
