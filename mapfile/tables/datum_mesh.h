// The mesh table of the datum shift, read from a table of the library.
//
// The table's first three columns are the third-level mesh code of JIS X
// 0410 (an Integer, Decimal, Float or Char column whose values read as
// whole numbers), the latitude shift and the longitude shift in arc-seconds
// (datum_grid.h says what they mean). Further columns are not read. The
// table is opened read-only and hidden: it stands on the list of open
// tables under kMeshTableName, where TableFindByName does not find it, for
// as long as the mesh is open. Its rows are read once, at the open; its
// files are not held open after that.
//
// Like the other grids, a mesh is engaged only by setting the datum shift's
// state reference (DatumMeshTableUse), which no operation of the library
// does: only tests open a mesh table.
#pragma once

#include "mapfile/coordsys/datum_grid.h"

namespace layerio {

inline constexpr char kMeshTableName[] = "DatumShiftMesh";

struct MeshTableFile;

// Null on failure: the definition's or the data's error, or
// kErrGridDamaged (the path, the fault: fewer than three columns, a row
// whose code is not a mesh code, whose shifts are not numbers, or whose code
// came before). Nothing stays open then.
MeshTableFile* MeshTableOpen(const char* path);
// What the datum shift reads.
const MeshTable* MeshTableOf(const MeshTableFile* file);
void MeshTableClose(MeshTableFile* file);

}  // namespace layerio
