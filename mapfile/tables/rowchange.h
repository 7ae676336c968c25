// A change of a table's rows (an insert or an update) reaches the table's
// files whole or not at all.
//
// The files of a native or dBASE table (its data file, the map file and
// .ID file of its map part, its field-index file) are guarded in the file
// layer (FileGuard): what a change writes stays in memory, or goes to pages
// past the files' ends, until the change ends. Then the change is committed:
// new pages first, changed pages next, the headers last, the data file's
// header, which counts the rows, last of all. A change during which a write
// failed (a full disk), or whose commit fails, is undone: the files are cut
// back to what the last commit left, and the table forgets what it kept in
// memory of them. The table then stays usable, and the next change tries
// again.
#pragma once

#include <cstdint>

#include "mapfile/tables/table.h"

namespace layerio {

struct RowChange {
  bool guarded = false;         // the table's files take part
  uint32_t failuresBefore = 0;  // FileWriteFailures at the start
};

// Starts a change: the files of a native or dBASE table are guarded and
// what the table holds so far is written. 0 with 881 pushed (naming the
// file) when that cannot be written; other tables start at once.
int16_t RowChangeBegin(TableObject* table, RowChange* change);
// Ends the change begun: 1 when it is committed (or the table takes no
// part). 0 when a write of the change failed or its commit did: the table
// is then as its files hold it, as before the change, and 881 naming the
// file is the only error on the stack.
int16_t RowChangeEnd(TableObject* table, RowChange* change);

}  // namespace layerio
