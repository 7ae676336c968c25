// Internal to the datum code, the mesh-table reader of the table code and
// the tests: the three grid-based datum shifts and the state references
// through which DatumShiftPoints reaches them.
//
// The datum shift prefers a grid for three kinds of datum pair (datum.cpp):
// the grid pair set for Clarke 1866 datums against the reference, the mesh
// table for the reference against Bessel datums, the node grid for the
// reference against Clarke 1880 IGN. A grid is used only while its state
// reference is set, and no operation of the library or of its interface
// sets one: the library ships no grid and every shift it makes is a formula
// shift. Only tests set the references (the *Use calls below), over grids
// they make themselves. A point a grid cannot shift (outside it, a node missing or
// unreadable) takes the formula shift.
//
// The file formats are documented byte by byte in datum_grid.cpp. Opening a
// damaged grid file fails with kErrGridDamaged (the file's path, what is
// wrong) on the error stack, never a crash; a file that cannot be opened
// fails with the file layer's error.
#pragma once

#include <cstdint>

#include "mapfile/coordsys/coordsys.h"

namespace layerio {

// A grid file or mesh table that does not hold what its format says; the
// arguments are the path and the fault.
inline constexpr int16_t kErrGridDamaged = 1970;

// ===== Grid pair set ==========================================================

struct GridPairSet;

// The two files of one grid: latitude shifts and longitude shifts.
struct GridPairPaths {
  const char* latitude;
  const char* longitude;
};

// Opens `count` pairs (at least one), in the order the point's grid is
// looked for. Null on failure, with the reason pushed and nothing left open.
GridPairSet* GridPairSetOpen(const GridPairPaths* pairs, int count);
void GridPairSetClose(GridPairSet* set);

// The point (longitude, latitude in degrees) shifted by the first grid
// whose bounds hold it: its latitude and longitude shifts, interpolated
// bilinearly in arc-seconds, added. The inverse finds the point whose
// forward shift is `in`, iterating until a step moves less than 1e-9
// degrees, 10 steps at most. False, with `out` untouched, when no grid
// holds the point (or one of its steps) or a node cannot be read.
bool GridPairShift(const GridPairSet* set, const DPoint* in, DPoint* out);
bool GridPairShiftInverse(const GridPairSet* set, const DPoint* in, DPoint* out);

// ===== Mesh table =============================================================

// A table of shifts keyed by the third-level mesh code of JIS X 0410. The
// shifts of a code (latitude and longitude, arc-seconds) are those at the
// south-west corner of its cell, and are what a point on the Bessel datum
// gains on the reference datum. `cell` gives the shifts of one code, false
// when the table has none.
struct MeshTable {
  const void* context;
  bool (*cell)(const void* context, uint32_t code, double* latSeconds, double* lonSeconds);
};

// The eight-digit third-level code of the cell holding the point: the
// latitude times 1.5 and the longitude minus 100, each cut into whole
// numbers, eighths and tenths of those. False outside latitudes 0..66.67
// and longitudes 100..200.
bool MeshCodeAt(double lon, double lat, uint32_t* code);
// Whether a whole number is such a code (eight digits at most, the
// second-level digits below 8).
bool MeshCodeValid(double code);

// The point shifted by the mesh: the shifts of its cell's four corners
// interpolated bilinearly at the point, added from the Bessel datum
// (`towardsBessel` false) or taken off towards it. False, with `out`
// untouched, when the point has no code or a corner is not in the table.
bool MeshShift(const MeshTable* mesh, const DPoint* in, DPoint* out, bool towardsBessel);

// ===== Node grid ==============================================================

struct NodeGrid;

// Null on failure, with the reason pushed and nothing left open.
NodeGrid* NodeGridOpen(const char* path);
void NodeGridClose(NodeGrid* grid);

// The geocentric translation (metres, the sense of a datum record's dx, dy,
// dz on the Clarke 1880 IGN side) at a point of Greenwich longitude and
// latitude in degrees: the translations of the four nodes around it
// interpolated bilinearly. False when the grid does not hold the point or a
// node cannot be read.
bool NodeGridTranslation(const NodeGrid* grid, double lon, double lat, double translation[3]);

// ===== State references ========================================================

// What DatumShiftPoints reads: null from the start, set by tests only. The
// caller keeps a grid open while it is set.
struct DatumGrids {
  const GridPairSet* pairSet;
  const MeshTable* mesh;
  const NodeGrid* node;
};
const DatumGrids& DatumGridsInUse();
void DatumGridPairSetUse(const GridPairSet* set);
void DatumMeshTableUse(const MeshTable* mesh);
void DatumNodeGridUse(const NodeGrid* grid);

}  // namespace layerio
