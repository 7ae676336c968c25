// Grid-based datum shifts: the grid pair set, the mesh table and the node
// grid, and the state references that engage them (datum_grid.h).
//
// Grid pair set: each grid is two files of one layout, the latitude shifts
// and the longitude shifts (arc-seconds), read through the file layer. A
// file is a run of records of (columns + 1) little-endian f32 values;
// record 0 holds the header, record r (1-based) the grid's row r, south to
// north, whose first value is skipped:
//
//   offset  size  field
//        0    64  text, not read
//       64     4  i32 column count (at least 23, so that the header fits in
//                 record 0)
//       68     4  i32 row count (at least 2)
//       72     4  i32 z count, not read
//       76     4  f32 x origin: the longitude of column 1, degrees
//       80     4  f32 x step (above 0)
//       84     4  f32 y origin: the latitude of row 1
//       88     4  f32 y step (above 0)
//       92     4  f32 angle, not read
//   ((columns + 1) r + c) * 4   f32 node of column c, row r (both 1-based)
//
// Bytes 64..95 of the two files of a pair must be identical, and each file
// must hold all (columns + 1) (rows + 1) values. A grid's bounds run from
// its origin over (count - 1) steps; longitudes in a grid are below 0, so
// a non-negative longitude is looked for 360 degrees west of itself.
//
// Node grid: one file of 64-byte records, three of head then one per node,
// nodes row by row from the south-west, west to east within a row:
//
//   offset  size  field
//        0    64  text, not read
//       64     8  f64 west longitude, degrees from Greenwich
//       72     8  f64 east longitude
//       80     8  f64 south latitude
//       88     8  f64 north latitude
//       96     8  f64 longitude step (above 0)
//      104     8  f64 latitude step (above 0)
//      112    80  not read
//   (i + 3) * 64   node i = row * columns + column (both from 0):
//        0    24  f64 tx, ty, tz, metres; the rest of the record not read
//
// The column count is (east - west) / step + 1 and must come out whole
// (within 1e-6), likewise the rows; the file must hold every node.
//
// Nodes are read from the files when a point needs them: a file changed or
// cut short after the open makes the point one the grid cannot shift, never
// a read outside the file.
#include "mapfile/coordsys/datum_grid.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "formats/endian.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"

namespace layerio {

namespace {

constexpr int kPairHeaderSize = 96;
constexpr int kPairHeaderText = 64;  // the header's compared part follows the text
constexpr int kPairMinColumns = 23;  // (23 + 1) * 4 = 96: the header fits in record 0
constexpr int kNodeRecordSize = 64;
constexpr int kNodeHeadRecords = 3;
constexpr double kNodeWholeTolerance = 1e-6;
constexpr double kArcSecondsPerDegree = 3600.0;
constexpr int kInverseIterations = 10;
constexpr double kInverseTolerance = 1e-9;  // degrees
// The third-level mesh: 1.5 * 8 * 10 = 120 cells a degree of latitude,
// 8 * 10 = 80 a degree of longitude, 100 first-level cells each way.
constexpr int kMeshLatPerDegree = 120;
constexpr int kMeshLonPerDegree = 80;
constexpr int kMeshPerFirst = 80;
constexpr int kMeshFirstCount = 100;
constexpr double kMeshLonOrigin = 100.0;
constexpr double kCellRounding = 1e-12;

DatumGrids gGrids = {nullptr, nullptr, nullptr};

void PushDamaged(const char* path, const char* fault) {
  ErrorPush(kErrorSeverity, kErrGridDamaged, path, fault);
}

double LoadF32(const uint8_t* at) { return double(std::bit_cast<float>(QLoadU32LE(at))); }

// An open file of the file layer; 0 with the error pushed when it cannot be
// opened.
FileHandle OpenRead(const char* path) {
  FileHandle file = FileTableAddName(path, 0);
  if (!file) return 0;
  uint32_t changed = 0;
  if (FileOpen(file, kFileModeRead, &changed) < 0) {
    FileRelease(file);
    return 0;
  }
  return file;
}

void CloseFile(FileHandle file) {
  if (!file) return;
  FileClose(file);
  FileRelease(file);
}

// Exactly `count` bytes at `offset`, or false.
bool ReadAt(FileHandle file, int64_t offset, void* buffer, int32_t count) {
  return FileSeek(file, offset, 0) == offset && FileRead(file, buffer, count) == count;
}

// Where a coordinate falls among `count` nodes from `origin` by `step`: the
// 0-based index of the cell's first node and the fraction into the cell.
// The last node belongs to the cell before it. False outside the nodes (a
// coordinate on the last node that the division puts a rounding error
// beyond it is on it).
bool CellOf(double v, double origin, double step, int64_t count, int64_t* index, double* fraction) {
  double at = (v - origin) / step;
  const double last = double(count - 1);
  if (at > last && at - last < kCellRounding * last) at = last;
  if (!(at >= 0.0) || at > last) return false;
  int64_t i = int64_t(std::floor(at));
  if (i > count - 2) i = count - 2;
  *index = i;
  *fraction = at - double(i);
  return true;
}

double Bilinear(double g00, double g10, double g01, double g11, double fx, double fy) {
  return g00 + (g10 - g00) * fx + (g01 - g00) * fy + (g11 - g10 - g01 + g00) * fx * fy;
}

}  // namespace

// ===== Grid pair set ==========================================================

namespace {

struct GridFile {
  FileHandle file = 0;
  uint8_t header[kPairHeaderSize] = {};
};

struct PairGrid {
  GridFile latitude, longitude;
  int32_t columns = 0, rows = 0;
  double west = 0, south = 0, lonStep = 0, latStep = 0;
};

}  // namespace

struct GridPairSet {
  std::vector<PairGrid> grids;
};

namespace {

// Opens one file of a pair and checks its header against its size.
bool GridFileOpen(const char* path, GridFile* out) {
  out->file = OpenRead(path);
  if (!out->file) return false;
  const char* fault = nullptr;
  const int64_t size = FileSize(out->file);
  if (size < kPairHeaderSize || !ReadAt(out->file, 0, out->header, kPairHeaderSize)) {
    fault = "shorter than its 96-byte header";
  } else {
    const int64_t columns = QLoadI32LE(out->header + 64), rows = QLoadI32LE(out->header + 68);
    const double xStep = LoadF32(out->header + 80), yStep = LoadF32(out->header + 88);
    const double xOrigin = LoadF32(out->header + 76), yOrigin = LoadF32(out->header + 84);
    if (columns < kPairMinColumns || rows < 2)
      fault = "too few columns or rows";
    else if (!std::isfinite(xOrigin) || !std::isfinite(yOrigin) || !(xStep > 0) || !(yStep > 0) ||
             !std::isfinite(xStep) || !std::isfinite(yStep))
      fault = "origin or step not usable";
    else if (size / 4 / (columns + 1) < rows + 1)
      fault = "shorter than its rows";
  }
  if (!fault) return true;
  PushDamaged(path, fault);
  CloseFile(out->file);
  out->file = 0;
  return false;
}

void PairGridClose(PairGrid* grid) {
  CloseFile(grid->latitude.file);
  CloseFile(grid->longitude.file);
  grid->latitude.file = grid->longitude.file = 0;
}

bool PairGridOpen(const GridPairPaths& paths, PairGrid* grid) {
  if (!paths.latitude || !paths.longitude) {
    ErrorPush(kErrorSeverity, kErrFileNotFound, "", nullptr);
    return false;
  }
  if (!GridFileOpen(paths.latitude, &grid->latitude)) return false;
  if (!GridFileOpen(paths.longitude, &grid->longitude)) {
    PairGridClose(grid);
    return false;
  }
  const uint8_t* h = grid->latitude.header;
  if (std::memcmp(h + kPairHeaderText, grid->longitude.header + kPairHeaderText,
                  kPairHeaderSize - kPairHeaderText) != 0) {
    PushDamaged(paths.longitude, "header differs from its latitude file's");
    PairGridClose(grid);
    return false;
  }
  grid->columns = QLoadI32LE(h + 64);
  grid->rows = QLoadI32LE(h + 68);
  grid->west = LoadF32(h + 76);
  grid->lonStep = LoadF32(h + 80);
  grid->south = LoadF32(h + 84);
  grid->latStep = LoadF32(h + 88);
  return true;
}

// The two adjacent nodes of columns c and c + 1 of row r (1-based).
bool ReadNodePair(const PairGrid& grid, FileHandle file, int64_t c, int64_t r, double* left,
                  double* right) {
  uint8_t bytes[8];
  if (!ReadAt(file, ((int64_t(grid.columns) + 1) * r + c) * 4, bytes, sizeof bytes)) return false;
  *left = LoadF32(bytes);
  *right = LoadF32(bytes + 4);
  return std::isfinite(*left) && std::isfinite(*right);
}

// The shift of one file at the cell's fractions.
bool Interpolate(const PairGrid& grid, FileHandle file, int64_t i, int64_t j, double fx, double fy,
                 double* seconds) {
  double g00, g10, g01, g11;
  if (!ReadNodePair(grid, file, i + 1, j + 1, &g00, &g10) ||
      !ReadNodePair(grid, file, i + 1, j + 2, &g01, &g11))
    return false;
  *seconds = Bilinear(g00, g10, g01, g11, fx, fy);
  return true;
}

bool PairForward(const GridPairSet* set, const DPoint& in, DPoint* out) {
  if (!std::isfinite(in.x) || !std::isfinite(in.y)) return false;
  const double x = in.x >= 0 ? in.x - 360.0 : in.x;
  for (const PairGrid& grid : set->grids) {
    int64_t i, j;
    double fx, fy, latSeconds, lonSeconds;
    if (!CellOf(x, grid.west, grid.lonStep, grid.columns, &i, &fx) ||
        !CellOf(in.y, grid.south, grid.latStep, grid.rows, &j, &fy))
      continue;
    if (!Interpolate(grid, grid.latitude.file, i, j, fx, fy, &latSeconds) ||
        !Interpolate(grid, grid.longitude.file, i, j, fx, fy, &lonSeconds))
      return false;
    out->x = in.x + lonSeconds / kArcSecondsPerDegree;
    out->y = in.y + latSeconds / kArcSecondsPerDegree;
    return true;
  }
  return false;
}

}  // namespace

GridPairSet* GridPairSetOpen(const GridPairPaths* pairs, int count) {
  if (!pairs || count < 1) {
    ErrorPush(kErrorSeverity, kErrFileNotFound, "", nullptr);
    return nullptr;
  }
  GridPairSet* set = new (std::nothrow) GridPairSet;
  if (!set) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return nullptr;
  }
  try {
    set->grids.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    delete set;
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return nullptr;
  }
  for (int k = 0; k < count; ++k) {
    if (!PairGridOpen(pairs[k], &set->grids[size_t(k)])) {
      set->grids.resize(size_t(k));
      GridPairSetClose(set);
      return nullptr;
    }
  }
  return set;
}

void GridPairSetClose(GridPairSet* set) {
  if (!set) return;
  for (PairGrid& grid : set->grids) PairGridClose(&grid);
  delete set;
}

bool GridPairShift(const GridPairSet* set, const DPoint* in, DPoint* out) {
  DPoint shifted;
  if (!PairForward(set, *in, &shifted)) return false;
  *out = shifted;
  return true;
}

// Each step takes the point whose shift, taken where the step before
// landed, moves it onto `in`.
bool GridPairShiftInverse(const GridPairSet* set, const DPoint* in, DPoint* out) {
  DPoint p = *in;
  for (int k = 0; k < kInverseIterations; ++k) {
    DPoint forward;
    if (!PairForward(set, p, &forward)) return false;
    const DPoint next = {p.x + (in->x - forward.x), p.y + (in->y - forward.y)};
    const double change = std::fmax(std::fabs(next.x - p.x), std::fabs(next.y - p.y));
    p = next;
    if (change < kInverseTolerance) break;
  }
  *out = p;
  return true;
}

// ===== Mesh table =============================================================

namespace {

// The code "ppuuqvrw" of the cell latIndex cells north of the equator and
// lonIndex east of longitude 100: first-level p and u, second-level q and
// v, third-level r and w, latitude first in each pair.
uint32_t MeshCodeOf(int64_t latIndex, int64_t lonIndex) {
  const uint32_t p = uint32_t(latIndex / kMeshPerFirst), u = uint32_t(lonIndex / kMeshPerFirst);
  const uint32_t q = uint32_t(latIndex % kMeshPerFirst / 10);
  const uint32_t v = uint32_t(lonIndex % kMeshPerFirst / 10);
  const uint32_t r = uint32_t(latIndex % 10), w = uint32_t(lonIndex % 10);
  return p * 1000000 + u * 10000 + q * 1000 + v * 100 + r * 10 + w;
}

// The cell holding the point, as whole cells north of the equator and east
// of longitude 100, and the point's fractions into it; false outside the
// codes.
bool MeshCellIndex(double lon, double lat, int64_t* latIndex, int64_t* lonIndex, double* fy,
                   double* fx) {
  const double latCells = lat * kMeshLatPerDegree;
  const double lonCells = (lon - kMeshLonOrigin) * kMeshLonPerDegree;
  const double limit = kMeshFirstCount * kMeshPerFirst;
  if (!(latCells >= 0 && latCells < limit) || !(lonCells >= 0 && lonCells < limit)) return false;
  *latIndex = int64_t(latCells);
  *lonIndex = int64_t(lonCells);
  *fy = latCells - double(*latIndex);
  *fx = lonCells - double(*lonIndex);
  return true;
}

// The cell's shifts, or false when the cell is outside the codes or not in
// the table.
bool MeshCell(const MeshTable* mesh, int64_t latIndex, int64_t lonIndex, double* lat, double* lon) {
  const int64_t limit = kMeshFirstCount * kMeshPerFirst;
  if (latIndex >= limit || lonIndex >= limit) return false;
  return mesh->cell(mesh->context, MeshCodeOf(latIndex, lonIndex), lat, lon) &&
         std::isfinite(*lat) && std::isfinite(*lon);
}

}  // namespace

bool MeshCodeAt(double lon, double lat, uint32_t* code) {
  int64_t i, j;
  double fy, fx;
  if (!MeshCellIndex(lon, lat, &i, &j, &fy, &fx)) return false;
  *code = MeshCodeOf(i, j);
  return true;
}

bool MeshCodeValid(double code) {
  if (!(code >= 0 && code <= 99999999) || code != std::floor(code)) return false;
  const uint32_t n = uint32_t(code);
  return n / 1000 % 10 < 8 && n / 100 % 10 < 8;
}

bool MeshShift(const MeshTable* mesh, const DPoint* in, DPoint* out, bool towardsBessel) {
  int64_t i, j;
  double fy, fx;
  if (!MeshCellIndex(in->x, in->y, &i, &j, &fy, &fx)) return false;
  double lat00, lon00, lat10, lon10, lat01, lon01, lat11, lon11;
  if (!MeshCell(mesh, i, j, &lat00, &lon00) || !MeshCell(mesh, i, j + 1, &lat10, &lon10) ||
      !MeshCell(mesh, i + 1, j, &lat01, &lon01) || !MeshCell(mesh, i + 1, j + 1, &lat11, &lon11))
    return false;
  const double sign = towardsBessel ? -1.0 : 1.0;
  const double latSeconds = Bilinear(lat00, lat10, lat01, lat11, fx, fy);
  const double lonSeconds = Bilinear(lon00, lon10, lon01, lon11, fx, fy);
  *out = {in->x + sign * lonSeconds / kArcSecondsPerDegree,
          in->y + sign * latSeconds / kArcSecondsPerDegree};
  return true;
}

// ===== Node grid ==============================================================

struct NodeGrid {
  FileHandle file = 0;
  double west = 0, south = 0, lonStep = 0, latStep = 0;
  int64_t columns = 0, rows = 0;
};

namespace {

// The node count along one axis, or 0 when the bounds and step do not give
// a whole number of at least 2.
int64_t NodeCount(double low, double high, double step) {
  if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(step) || !(step > 0) ||
      !(high > low))
    return 0;
  const double steps = (high - low) / step;
  if (!(steps < double(INT32_MAX)) || std::fabs(steps - std::round(steps)) > kNodeWholeTolerance)
    return 0;
  return int64_t(std::round(steps)) + 1;
}

bool ReadNode(const NodeGrid& grid, int64_t column, int64_t row, double t[3]) {
  uint8_t bytes[24];
  const int64_t index = row * grid.columns + column;
  if (!ReadAt(grid.file, (index + kNodeHeadRecords) * kNodeRecordSize, bytes, sizeof bytes))
    return false;
  for (int k = 0; k < 3; ++k) {
    t[k] = QLoadF64LE(bytes + 8 * k);
    if (!std::isfinite(t[k])) return false;
  }
  return true;
}

}  // namespace

NodeGrid* NodeGridOpen(const char* path) {
  if (!path) {
    ErrorPush(kErrorSeverity, kErrFileNotFound, "", nullptr);
    return nullptr;
  }
  FileHandle file = OpenRead(path);
  if (!file) return nullptr;
  uint8_t head[kNodeHeadRecords * kNodeRecordSize];
  const int64_t size = FileSize(file);
  const char* fault = nullptr;
  int64_t columns = 0, rows = 0;
  if (size < int64_t(sizeof head) || !ReadAt(file, 0, head, sizeof head)) {
    fault = "shorter than its 192-byte head";
  } else {
    columns = NodeCount(QLoadF64LE(head + 64), QLoadF64LE(head + 72), QLoadF64LE(head + 96));
    rows = NodeCount(QLoadF64LE(head + 80), QLoadF64LE(head + 88), QLoadF64LE(head + 104));
    if (columns == 0 || rows == 0)
      fault = "bounds and steps give no whole number of nodes";
    else if (size / kNodeRecordSize - kNodeHeadRecords < rows * columns)
      fault = "shorter than its nodes";
  }
  if (fault) {
    PushDamaged(path, fault);
    CloseFile(file);
    return nullptr;
  }
  NodeGrid* grid = new (std::nothrow) NodeGrid;
  if (!grid) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    CloseFile(file);
    return nullptr;
  }
  grid->file = file;
  grid->west = QLoadF64LE(head + 64);
  grid->south = QLoadF64LE(head + 80);
  grid->lonStep = QLoadF64LE(head + 96);
  grid->latStep = QLoadF64LE(head + 104);
  grid->columns = columns;
  grid->rows = rows;
  return grid;
}

void NodeGridClose(NodeGrid* grid) {
  if (!grid) return;
  CloseFile(grid->file);
  delete grid;
}

bool NodeGridTranslation(const NodeGrid* grid, double lon, double lat, double translation[3]) {
  int64_t i, j;
  double fx, fy;
  if (!CellOf(lon, grid->west, grid->lonStep, grid->columns, &i, &fx) ||
      !CellOf(lat, grid->south, grid->latStep, grid->rows, &j, &fy))
    return false;
  double t00[3], t10[3], t01[3], t11[3];
  if (!ReadNode(*grid, i, j, t00) || !ReadNode(*grid, i + 1, j, t10) ||
      !ReadNode(*grid, i, j + 1, t01) || !ReadNode(*grid, i + 1, j + 1, t11))
    return false;
  for (int k = 0; k < 3; ++k) translation[k] = Bilinear(t00[k], t10[k], t01[k], t11[k], fx, fy);
  return true;
}

// ===== State references ========================================================

const DatumGrids& DatumGridsInUse() { return gGrids; }
void DatumGridPairSetUse(const GridPairSet* set) { gGrids.pairSet = set; }
void DatumMeshTableUse(const MeshTable* mesh) { gGrids.mesh = mesh; }
void DatumNodeGridUse(const NodeGrid* grid) { gGrids.node = grid; }

}  // namespace layerio
