// lio's map-table commands. They reach the map-table library only through
// its public C interface (layerio.h) and read shapefiles through Zonelib's
// shapefile and dBASE functions, so that they exercise liblayerio.so as any
// other program would. Results are exit values: 0 done, 1 the request cannot
// be carried out, 2 usage.
#pragma once

#include <string>

namespace liotables {

// lio load SRC.shp DEST.TAB ['CLAUSE'] [--overwrite]
int LoadCommand(int argc, char** argv);
// lio dump TABLE.TAB [--lonlat]
int DumpCommand(int argc, char** argv);
// "Layerio <major>.<minor>.<patch>", from the library.
std::string LibraryVersion();

}  // namespace liotables
