// The built-in message table: message texts, user-interface words, clause
// formats, unit names and SQL fragments, by number. Searched from the start;
// the first row with an id wins (3707 stands twice with the same text).
//
// The collation definitions (ids 10000 and up) are kept apart, in
// norm_definitions.cpp, and searched after this table.
#include "mapfile/foundation/messages.h"

namespace layerio {

namespace {

// A point a projection gives no place for (coordsys.h): ^0 the point, ^1
// the projection.
constexpr const char* kPointNoPlaceText =
    "the point at ^0 lies beyond the reach of ^1, which holds only within 67 degrees of arc of "
    "its central meridian";

}  // namespace

const MsgRow kMessageTable[] = {
    {480,
     "The indexes of map %s are damaged; all data is intact.  Please pack the graphics of "
     "this database to correct this problem."},
    {524, "Cannot access file %s for reading."},
    {525, "Cannot access file %s for writing."},
    {588, "Too many errors.  Error information has been lost."},
    {611, "An identifier"},
    {612, "A string constant"},
    {613, "A numeric constant"},
    {614, "An unrecognized token."},
    {973, kMsgResourceMissingText},
    {988, "Normalization table character %s cannot be converted."},
    // a replace of a table's files (mapfile/tables/tablereplace.h)
    // ^0 the table's definition, ^1 the marker its replacer holds
    {1940,
     "Another program is replacing the table ^0 (it holds ^1); no file was changed: try again "
     "when it has finished, or end it if it is stopped."},
    // ^0 the marker, ^1 what the replace left of the table's files (none, or
    // sentences of their own after a blank)
    {1941,
     "The replace journal ^0 is damaged, names files that are not its table's own, is not "
     "yours alone, or came with a copy of its folder, whose files are not those it recorded; it "
     "was not played, and no file was changed.^1"},
    // a change of a table's rows cut short (mapfile/tables/rowchange.h), or a
    // delete or rename that would take another table's file (tablemgmt.cpp)
    // ^0 what was refused and its path ("row journal /data/t.journal", "table
    // /data/v.TAB"), ^1 why it was not played, made or done, and what to do
    // (filejournal.h's JournalRefusalText)
    {1942, "The ^0 ^1."},
    {1960, "Field ^0 cannot hold the value ^1."},
    {1966, kPointNoPlaceText},
    {2202, "Entire Worksheet"},
    {3023, "Packing graphic data..."},
    {3046, "Indexing field %s of table %s..."},
    {3047, "Indexing field %s..."},
    {3600, "Unsupported Character"},
    {3706, "The index file %s was build using a different language."},
    {3707, "Unable to access index for field %s of table %s."},
    {3707, "Unable to access index for field %s of table %s."},
    {6000, "RAZEDODU"},
    // object kind names
    {6020, "Point"},
    {6021, "Line"},
    {6022, "Arc"},
    {6023, "Polyline"},
    {6024, "Region"},
    {6025, "Text"},
    {6026, "Rectangle"},
    {6027, "Rounded Rectangle"},
    {6028, "Ellipse"},
    {6029, "Frame"},
    {6035, "into "},
    {6108, "TABLE"},
    {6248, "Register Table"},
    {6249, "Delimiter"},
    {6250, "Titles"},
    {6251, "Charset"},
    {6252, "Range"},
    // coordinate-system clause formats
    {6270, "CoordSys Earth Projection %d, %d"},
    {6271, " Bounds (%.12g, %.12g) (%.12g, %.12g)"},
    {6272, "CoordSys NonEarth Units \"%s\""},
    {6273, ", \"%s\""},
    {6274, ", %d, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g, %.12g"},
    {6275, "CoordSys Layout Units \"%s\""},
    // field type names, 6300 + type
    {6301, "Char"},
    {6302, "Decimal"},
    {6303, "Integer"},
    {6304, "Smallint"},
    {6305, "Date"},
    {6306, "Logical"},
    {6308, "Float"},
    {6309, "Memo"},
    // unit names, 6400 + unit code
    {6400, "mi"},
    {6401, "km"},
    {6402, "in"},
    {6403, "ft"},
    {6404, "yd"},
    {6405, "mm"},
    {6406, "cm"},
    {6407, "m"},
    {6408, "survey ft"},
    {6409, "nmi"},
    {6410, "twip"},
    {6411, "pt"},
    {6412, "pica"},
    {6413, "degree"},
    {6414, "sq mi"},
    {6415, "sq km"},
    {6416, "sq in"},
    {6417, "sq ft"},
    {6418, "sq yd"},
    {6419, "sq mm"},
    {6420, "sq cm"},
    {6421, "sq m"},
    {6422, "sq survey ft"},
    {6423, "sq nmi"},
    {6424, "sq twip"},
    {6425, "sq pt"},
    {6426, "sq pica"},
    {6427, "sq degree"},
    {6428, "acre"},
    {6429, "hectare"},
    {6430, "li"},
    {6431, "ch"},
    {6432, "rd"},
    {6433, "sq li"},
    {6434, "sq ch"},
    {6435, "sq rd"},
    {6436, "perch"},
    {6437, "rood"},
    {6525, "Index"},
    // table kind names
    {6600, "ASCII"},
    {6601, "WKS"},
    {6602, "XLS"},
    {6603, "DBF"},
    {6604, "NATIVE"},
    {6606, "LINKED"},
    {6607, "ACCESS"},
    {6608, "QUERY"},
    {6609, "ODBC"},
    {6613, "SHAPEFILE"},
    {6615, "WFS"},
    // SQL fragments of the desktop-database driver
    {7100, "CREATE TABLE `%s` (PLOTRIX_ID autoincrement CONSTRAINT primarykey PRIMARY KEY"},
    {7101, "CHAR(%ld)"},
    {7102, "INTEGER"},
    {7103, "SMALLINT"},
    {7104, "CURRENCY"},
    {7105, "DOUBLE"},
    {7106, "DATE"},
    {7107, "LOGICAL"},
    {7108, "DROP TABLE `%s` "},
    {7110, ";pwd="},
    {7111, ";"},
    {7112, "PLOTRIX_ID"},
    {7113, "create unique index `PX_INDEX_FIELD` on `%s`(`%s`)"},
    {7114, "PX_INDEX_FIELD"},
    {7115, "alter table `%s` add `PLOTRIX_ID` counter"},
    {7116, "="},
    {7117, "PX__QUERY__TEMP"},
    {7118, "select `%s` from `%s` where `%s` > %ld"},
    {7119, ","},
    {7120, " "},
    {7121, ")"},
    {7122, "("},
    {7123, ""},
    {7124, "Alter Table `%s` Drop Column `%s`"},
    {7125, "Alter Table `%s` Add Column `%s` %s"},
    {7126, "Drop Index `%s` On `%s`"},
    {0, nullptr},
};

// The words of the refusals whose record names what was refused, by the
// record's arguments (^0, ^1): a row stands for a record that carries a
// text for each of its holes, and of a code's rows the first that its
// record fills is taken. Most are a clause that names a file and what is
// wrong with it, to follow "<table> cannot be opened: " in a program's line
// or to stand alone (a map file's number the library does not know, a file
// the file layer cannot open, a damaged file); those of a change's
// refusals whose codes are pushed elsewhere with no argument are whole
// sentences. A record none of a code's rows fits has the words of its
// code's description (kCodeDescriptions).
const MsgRow kRefusalWordsTable[] = {
    {646,
     "its map file ^1 gives unit ^0, which is no unit of length the map-table library knows, "
     "and is not read as if in another unit"},
    {888,
     "its map file ^1 is in projection ^0, which the map-table library does not know, and is "
     "not read as if in another"},
    {889,
     "its map file ^1 is on datum ^0, which the map-table library does not know, and is not "
     "read as if on another"},
    {890,
     "its map file ^1 is on ellipsoid ^0, which the map-table library does not know, and is not "
     "read as if on another"},
    {1283,
     "its charset ^0, named in ^1, is not one the map-table library knows, and its texts are "
     "not read as if in another"},
    // ^0 the data file, ^1 what its header counts and what it holds
    {386, "its data file ^0 is cut short: ^1"},
    // ^0 the file, ^1 what of it is damaged ("quadrant code 9")
    {1340, "^0 is damaged: ^1"},
    // a point, not a file: the caller names the file it was of
    {1966, kPointNoPlaceText},
    // Of a change, whole sentences. ^0 the field, ^1 the text a date field
    // refused (the code pushed without them, a value's conversion failing
    // elsewhere, has none).
    {854,
     "Field ^0 cannot hold the date ^1: it names no day, or is in no form the library reads "
     "(yyyymmdd, YYYY-MM-DD, or the locale's order)."},
    // The file layer's: ^0 the file's path, ^1 what could not be done to it
    // and why (FileFailureText: "cannot be read: it is not there, or its
    // folder is not"); pushed with the path alone, as a replace
    // of a table's files pushes them, the words say every case.
    {369, "^0 ^1"},
    {369, "^0 already exists"},
    {370, "^0 ^1"},
    {370, "^0 cannot be opened: it is not there, a folder on its path is not, or the disk is full"},
    // ^0 the system's error number, read as its words; ^1 the file
    {371, "^1 cannot be opened: ^0", true},
    {825, "^0 ^1"},
    {825,
     "^0 cannot be opened for writing: it is read only, not yours to change, or another program "
     "has it open"},
    {368, "^0 cannot be opened: too many files are open"},
    {524, "^0 cannot be read"},
    // A table's files. ^0 the file, ^1 why (FileFailureText's words, or a
    // sentence of its own)
    {881, "^0 ^1"},
    {881, "^0 cannot be written"},
    {1932, "the state of ^0 cannot be read: ^1"},
    {1932, "the state of ^0 cannot be read"},
    // ^0 the data file, ^1 the definition
    {1931,
     "its data file ^0 was changed after its definition ^1 was written, which may no longer "
     "describe it: register the table again, so that its definition is made from the data as it "
     "is"},
    // ^0 the definition, ^1 its version ("9.0")
    {503,
     "its definition ^0 is of version ^1, newer than the map-table library reads (8.50 at most)"},
    // ^0 the data file, ^1 what is wrong with it
    {505, "its data file ^0 ^1"},
    {505, "its data file ^0 is not there, or cannot be read as the table's data"},
    {972,
     "its field index ^0 is damaged, or is no field index of the map-table library: its header "
     "or a page of it does not hold together"},
    {3706,
     "its field index ^0 was made for the sort order of another charset than the table's, and is "
     "not searched as if in this one"},
    // ^0 the file at a name a rename or a replace of a table would take
    {859, "^0 is there already, or open: nothing was renamed"},
    // ^0 the definition
    {329, "^0 is not a table definition: its first lines are not \"!table\" and \"!version\""},
    // ^0 the field, ^1 why the index its definition names is not used and
    // what to do
    {873, "Field ^0 has no index: ^1."},
    // ^0 the number a remote database server gave
    {848, "the remote database server refused it with its error ^0"},
    {0, nullptr},
};

// What each code the library pushes stands for, without what its record
// names: the words of a record that no row of kRefusalWordsTable fits,
// followed by what it names. Some numbers serve two drivers (the worksheet
// readers share 523, 528, 529, 876); their text covers both.
const MsgRow kCodeDescriptions[] = {
    {301, "a definition clause that is not allowed here"},
    {304, "out of memory"},
    {306, "a value that is not a number"},
    {321, "an old table definition without columns"},
    {329, "not a table definition (its first lines are not \"!table\" and \"!version\")"},
    {348, "a column name that is not valid"},
    {362, "the table is already open"},
    {366, "the file cannot be opened once more"},
    {367, "a file handle that names no file"},
    {368, "too many files are open"},
    {369, "the file already exists"},
    {370, "no such file or folder, or no space left on the device"},
    {371, "the file cannot be opened"},
    {381, "a name defined twice"},
    {382, "a definition that expands too far"},
    {383, "an include without a file name in quotes"},
    {384, "includes nested too deep"},
    {385, "a text in quotes that is not closed"},
    {386, "the table's data cannot be opened"},
    {387, "an index entry cannot be added"},
    {388, "the index file cannot be opened for writing"},
    {389, "the index cannot be built"},
    {390, "the column's other index has another unique flag"},
    {401, "the query's joins do not chain its tables"},
    {414, "a query column that names nothing"},
    {428, "the object or the table definition cannot be written"},
    {432, "the table definition is already open"},
    {465, "a style value out of range"},
    {471, "a number out of range"},
    {479, "an internal error stopped the work"},
    {497, "the table cannot be created"},
    {501, "a field index cannot be opened"},
    {503, "the table was made by a newer version"},
    {505, "the table's data file is missing or cannot be read"},
    {508, "an index key of a type that cannot be indexed"},
    {521, "not a workbook this library reads"},
    {522, "the worksheet file cannot be read"},
    {523, "the worksheet file cannot be opened, or it is damaged"},
    {524, "the file cannot be read"},
    {528, "the range names nothing in the sheet"},
    {529, "the range is empty or too wide"},
    {530, "the range's columns differ from the table's"},
    {575, "a list that is too long"},
    {584, "the range's corners lie on different sheets"},
    {585, "the rows of the table have more than one layout"},
    {599, "an unknown clause in the table definition"},
    {606, "an unknown unit"},
    {610, "an unknown table type"},
    {615, "unexpected text, or a keyword is missing"},
    {632, "out of memory"},
    {633, "out of memory"},
    {635, "too many values for the projection"},
    {636, "too few values for the projection"},
    {644, "a table handle or an argument that is not valid"},
    {646, "a unit that is not a unit of length"},
    {675, "a reserved column name"},
    {676, "a name where a column number was expected"},
    {677, "a column number that is not constant"},
    {683, "not a native map table"},
    {689, "a name that is not valid"},
    {694, "a text in quotes was expected"},
    {714, "a type word was expected"},
    {718, "a view cannot be indexed"},
    {721, "a dBASE field of a type that cannot be read"},
    {732, "an empty or inverted range"},
    {754, "the table definition cannot be written"},
    {755, "the table cannot be described"},
    {824, "the view cannot be opened again"},
    {825, "access denied: the file is read-only or held by another program"},
    {848, "the remote database server refused it"},
    {851, "a wrong keyword after \"open\" or \"create\""},
    {854, "a value that cannot be converted"},
    {859, "the new name is taken or open; nothing was renamed"},
    {864, "the old file could not be deleted"},
    {873, "the field has no index"},
    {876, "an old or password-protected file that cannot be read"},
    {877, "too many columns"},
    {881, "the row cannot be written"},
    {888, "an unknown projection"},
    {889, "an unknown datum"},
    {890, "an unknown ellipsoid"},
    {891, "the table is open for reading only"},
    {894, "an object without points"},
    {899, "out of memory for a polyline"},
    {900, "out of memory for a region"},
    {906, "values that cannot be compared"},
    {923, "the file's time cannot be read"},
    {959, "the remote table has no columns"},
    {960, "a remote column of a type that cannot be read"},
    {961, "the connection is gone"},
    {962, "the statement is gone"},
    {964, "the file is open in another mode"},
    {965, "the expression is too long"},
    {966, "the expression is nested too deep"},
    {972, "the index file is damaged or of another kind"},
    {973, "a resource of the library is missing: the library may be damaged"},
    {1240, "the file cannot be copied"},
    {1269, "a definition without a name"},
    {1283, "an unknown charset"},
    {1296, "a definition of nothing"},
    {1309, "an Access database of a version that cannot be read"},
    {1340, "the map file is damaged"},
    {1341, "the map file holds codes of another platform"},
    {1342, "the Access database cannot be changed"},
    {1343, "no Access engine is available"},
    {1345, "the objects cannot be stored"},
    {1351, "the Access row cannot be written"},
    {1357, "an affine transformation that cannot be inverted"},
    {1550, "the server driver cannot be loaded"},
    {1551, "the server driver cannot be loaded"},
    {1552, "the server driver cannot be loaded"},
    {1553, "the server driver cannot be loaded"},
    {1555, "the server driver cannot be loaded"},
    {1556, "the server driver cannot be loaded"},
    {1557, "the server driver cannot be loaded"},
    {1558, "the server driver cannot be loaded"},
    {1560, "the server drivers failed"},
    {1561, "the server driver lacks an entry"},
    {1579, "the remote table has no table name"},
    {1585, "the server refused the spatial column"},
    {1825, "the remote work was cancelled"},
    {1920, "the table has no map part"},
    {1921, "a raster or image definition, not a table"},
    {1922, "a view definition, not a table"},
    {1923, "a definition that cannot be described"},
    {1924, "the charset cannot change while tables are open"},
    {1925, "the row cannot be read"},
    {1926, "compressed points are not supported"},
    {1927, "the table has no metadata"},
    {1928, "no such metadata key"},
    {1929, "the library is not initialised"},
    {1930, "the library refused its initialisation (another interface number)"},
    {1931, "the data file is newer than its definition"},
    {1932, "the file's status cannot be read"},
    {1933, "the view cannot be bound to its tables"},
    {1934, "a query or unknown definition"},
    {1937, "a query definition, not a table"},
    {1940, "another program is replacing the table"},
    {1941, "a replace journal beside the table is damaged, or is not yours alone"},
    {1942,
     "a row journal beside the table, of a change that did not finish, was not played or "
     "made, and no file was changed"},
    {1950, "the driver is not available here"},
    {1960, "a field cannot hold the value"},
    {1966, "a point the projection gives no place for"},
    {1970, "a datum grid file is damaged"},
    {1971, "a projection parameter the projection cannot take"},
    {1999, "a quote or a line end in a metadata key or value"},
    {3706, "the index file was built for another language"},
    {0, nullptr},
};

namespace {

const MsgRow* overrideRows = nullptr;

const MsgRow* FindIn(const MsgRow* rows, int32_t id) {
  for (const MsgRow* row = rows; row->id != 0; ++row) {
    if (int64_t(row->id) == int64_t(id)) return row;
  }
  return nullptr;
}

}  // namespace

const MsgRow* MsgFind(int32_t id) {
  if (id == 0) return nullptr;
  if (overrideRows) {
    if (const MsgRow* row = FindIn(overrideRows, id)) return row;
  }
  if (const MsgRow* row = FindIn(kMessageTable, id)) return row;
  return id >= kNormDefinitionFirstId ? FindIn(kNormDefinitionTable, id) : nullptr;
}

void MsgSetOverrideRows(const MsgRow* rows) { overrideRows = rows; }

const MsgRow* MsgFindRefusalWords(int32_t id, const MsgRow* after) {
  if (!id) return nullptr;
  return FindIn(after ? after + 1 : kRefusalWordsTable, id);
}

const char* MsgCodeDescription(int32_t id) {
  const MsgRow* row = id ? FindIn(kCodeDescriptions, id) : nullptr;
  return row ? row->text : nullptr;
}

}  // namespace layerio
