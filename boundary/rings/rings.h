// The boundary engine's ring geometry, the face of boundary/rings/: whether
// a point lies inside a region's rings and how far from an object it lies
// (ringset), the segment records of boundary files (segrec), the overlap of
// two sets of rings (overlap), the engine's own point distance (distance)
// and the coordinate kinds. Each part's contract stands with its
// declarations below; the family's modules define them and keep nothing else
// of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/ringmend.h"

// Ring geometry of the reading side: whether a point lies inside a region's
// rings and how far a point lies from an object's rings. Coordinates are whole
// millionths of a degree (or plain units for other coordinate kinds).
//
// Crossing count of one ring for P = (px, py): the crossings of the ring with
// the ray from P toward smaller x, the ring closed from its last point to its
// first. A run of consecutive points at height py counts one crossing when
// the ring passes through that height there (from below to above or back)
// and the whole run lies left of P, none when the ring touches the height and
// turns back. A sloped edge crossing height py at x counts when px > x. The
// count is -1 ("on the border") when P is a point of the ring, lies on a
// horizontal run, or lies within half a unit of x on a crossing edge.
//
// A region contains P when the sum of its rings' counts is odd or any ring
// reports the border: a point on the border is inside. Only that parity is
// ever asked of a region, and it also follows edge by edge, without walking
// the runs: an edge touching height py at one end counts as crossing there
// when its other end lies above. The border cases are the same.

// The coordinate kinds of boundary files and of the distance functions:
// longitude and latitude in millionths of a degree, distances in feet. Every
// other kind is a plain plane whose distances are in its own units.
inline constexpr int kCoordinateKindGeographic = 1;

// The points of the engine's rings are those of the grid of the shared plane
// geometry, whose mending after rounding (geometry/ringmend.h) the import
// applies to every region ring it stores.
using RingPoint = geometry::GridPoint;

// Object kinds that carry rings.
inline constexpr int kObjectRegion = 0;  // rings close by themselves
inline constexpr int kObjectLine = 1;    // parts are open

// The crossing count of one ring (count points, none repeated at its end), or
// -1 on its border.
int RingCrossings(const RingPoint* points, uint32_t count, int32_t px, int32_t py);

// Whether P lies inside rings as they are stored: counts[k] points for ring
// k, one after the other from stored, each point its x and y as
// little-endian 32-bit integers. The answer of RingSet::Contains over the
// same rings, read once, without a copy of the points or an index.
bool StoredRingsContain(const uint8_t* stored, const uint32_t* counts, uint32_t rings, int32_t px,
                        int32_t py);

// The rings of one loaded object, over points the caller keeps alive. Rings
// are visited newest first, as the object's rings are listed once decoded.
// The answers are those of RingCrossings, to the bit.
//
// A ring of kIndexedFrom points or more carries an index of its edges by
// height, made once by Add in O(n log n) and only read after (a set shared
// by threads needs no lock). Its box is cut into bands of equal height, a
// power of two, and each band lists the edges that reach into it (by the
// place of their end point). Within a band the edges are gathered, by their
// x ranges rounded out to cells of a power of two (at most 65,535 across
// the box), into zones: edges whose cells overlap or touch, with a gap of
// one cell or more between zones. No edge meets a gap at a whole height of
// the band (it would reach the band, so be listed there, and its x range
// would meet the gap), so a point in a gap is off the border and inside or
// not as the whole gap is: as the parity, at any height of the band, of the
// crossings of the zones left of it, which the zone after the gap keeps. A
// point in a zone adds the crossings of that zone's edges alone. So most
// points are answered from a few numbers of one band, without a point of
// the ring. The index takes 10 to 14 bytes a point on borders (the points
// take 8). Edges crossing P's height are counted in whole numbers, and left
// to the division of RingCrossings only within a unit of P.
//
// A set of many rings (an archipelago, a land of many lakes) also carries,
// once MakeGrid has run, a grid of cells over the box of all its rings, each
// listing the rings whose boxes reach into it: a point looks at the rings
// of its cell alone, not at every ring's box.
class RingSet {
 public:
  // The smallest ring worth an index of its edges.
  static constexpr uint32_t kIndexedFrom = 32;
  // The fewest rings worth a grid.
  static constexpr uint32_t kGridFrom = 16;

  // Adds a ring, with the index of its edges when index (and it is worth
  // one); false when no room can be had (the set is unchanged).
  bool Add(const RingPoint* points, uint32_t count, bool index = true);
  // Makes the grid of the rings added (none for fewer than kGridFrom);
  // false when no room can be had (the set then has none).
  bool MakeGrid();
  // Drops the rings; the storage stays for the next object unless
  // freeRoom.
  void Clear(bool freeRoom = false);
  size_t Count() const { return rings_.size(); }
  // The points of the i-th ring added.
  uint32_t Size(size_t i) const { return rings_[i].count; }
  // The memory its rings and indexes hold (the points are the caller's).
  size_t Bytes() const {
    return rings_.capacity() * sizeof(Ring) + bands_.capacity() * sizeof(Band) +
           edges_.capacity() * sizeof(uint32_t) + zones_.capacity() * sizeof(Zone) +
           (grid_ ? sizeof(Grid) +
                        (grid_->cells.capacity() + grid_->rings.capacity()) * sizeof(uint32_t)
                  : 0);
  }

  // The sum of the rings' RingCrossings is odd, or P is on a border.
  bool Contains(int32_t px, int32_t py) const;
  // The same by the plain edge walk of every ring, without the indexes (for
  // checks and benchmarks).
  bool ContainsByWalk(int32_t px, int32_t py) const;
  // Asks for the memory Contains reads first (the rings and their band
  // tables), so that its misses are taken together, not one after another
  // (the points are the caller's to ask for).
  void Prefetch() const {
    __builtin_prefetch(rings_.data());
    __builtin_prefetch(bands_.data());
  }
  // The two addresses Prefetch asks for, for a caller that keeps them to
  // ask for them before it reaches the set.
  const void* RingData() const { return rings_.data(); }
  const void* BandData() const { return bands_.data(); }

  // Distance from P to the rings: in feet for coordinate kind 1 (x shortened
  // by the cosine of south, the object's southern edge), else plain. Region
  // rings are closed, line parts open; any other object kind gives -1.0.
  // With both outputs given they receive the nearest point of the rings (the
  // first found among equally near ones). No rings: 1e18, outputs untouched.
  double Distance(int32_t px, int32_t py, int coordinateKind, int objectKind, int32_t south,
                  int32_t* nearestX, int32_t* nearestY) const;

 private:
  struct Ring {
    const RingPoint* points;
    uint32_t count;
    int32_t xmin, ymin, xmax, ymax;
    uint32_t bands;      // 0: no index
    uint32_t firstBand;  // its bands in bands_ (bands + 1 of them: the last ends them)
    uint8_t bandShift;   // a band is 2^bandShift units high
    uint8_t cellShift;   // zones end on cells of 2^cellShift units of x
    bool whole;          // its edges' crossings can be counted in whole numbers
  };
  // Edges of one band whose cells overlap or touch, from cell lo to cell hi
  // of the ring's box.
  struct Zone {
    uint16_t lo, hi;
    // Where its edges begin in edges_ (they end where the next zone's
    // begin), and in the top bit the parity of the crossings, at any height
    // of the band, of the band's zones left of it.
    uint32_t edges;
  };
  static_assert(sizeof(Zone) == 8);
  // A band of a ring: where its zones begin in zones_ (they end where the
  // next band's begin), and the cells from its first zone's lo to its last
  // zone's hi (lo > hi: none), outside which a point is outside.
  struct Band {
    uint32_t zones;
    uint16_t lo, hi;
  };
  static_assert(sizeof(Band) == 8);
  // Zone::edges without its parity bit.
  static constexpr uint32_t kEdgeMask = (uint32_t{1} << 31) - 1;
  static constexpr uint32_t kMostCells = UINT16_MAX - 1;
  // A band of more zones than this is searched by halves.
  static constexpr uint32_t kScannedZones = 8;

  static uint32_t BandOf(const Ring& ring, int32_t y) {
    return static_cast<uint32_t>(static_cast<uint64_t>(int64_t{y} - ring.ymin) >> ring.bandShift);
  }
  static uint32_t CellOf(const Ring& ring, int32_t x) {
    return static_cast<uint32_t>(static_cast<uint64_t>(int64_t{x} - ring.xmin) >> ring.cellShift);
  }
  // The crossings of the ring at P, or their parity alone, or -1 on its
  // border.
  int IndexedCrossings(const Ring& ring, int32_t px, int32_t py) const;
  // The same for any ring whose box holds P (by its index when it has one).
  int Crossings(const Ring& ring, int32_t px, int32_t py) const;
  static bool Holds(const Ring& ring, int32_t px, int32_t py) {
    return (py >= ring.ymin) & (py <= ring.ymax) & (px >= ring.xmin) & (px <= ring.xmax);
  }
  // Gathers band b's listed edges (from band[0].zones to band[1].zones in
  // edges_, which it reorders) into zones, from the end of zones_ on; a
  // band too large for the stack uses scratch.
  struct ZoneScratch;
  void MakeZones(const Ring& ring, uint32_t b, Band* band, ZoneScratch* scratch);

  std::vector<Ring> rings_;
  std::vector<Band> bands_;
  // The edges of the bands, each by the place of the point it ends at (it
  // starts at the point before, the last point before the first).
  std::vector<uint32_t> edges_;
  // The zones of every band, band after band; each ring's are followed by
  // one that only marks where its edges end.
  std::vector<Zone> zones_;
  // The grid: columns by rows cells of 2^shift units from (x, y); cell c
  // lists the rings rings[cells[c]] up to rings[cells[c + 1]]. Made apart
  // (most sets have none).
  struct Grid {
    int32_t x = 0, y = 0;
    uint32_t columns = 0, rows = 0;
    uint8_t shift = 0;
    std::vector<uint32_t> cells;
    std::vector<uint32_t> rings;
  };
  std::unique_ptr<Grid> grid_;
};

// Segment records: the per-segment buffers that boundary files store for
// lines and regions (record flag 0x01), built when an object is written and
// tested when a search asks whether a point lies within a radius of the
// object or how far it is from it.
//
// Coordinates of a record are relative to the object's origin, its widened
// (xmin, ymin), and scaled: coordinate kind 1 multiplies x differences by
// cos(ymin x 1.745329252e-8) x 0.36432 and y differences by 0.36432 (feet),
// other kinds by 1; each scaled value is stored as trunc(value + 0.5). Of a
// segment's two ends, L has the smaller scaled x (on equal x the smaller y)
// and R is the other.
//
// Record (28 bytes, seven little-endian i32):
//   0  x of L; bit 0x80000000 set when L has the larger y
//   1  smaller y of the two ends      2  x of R
//   3  larger y of the two ends       4  length trunc(sqrt(dx^2 + dy^2))
//   5  trunc(dx / sqrt(dx^2 + dy^2) x 1e7)
//   6  trunc(dy / sqrt(dx^2 + dy^2) x 1e7)
// with dx = xR - xL, dy = yR - yL; a zero-length segment stores 1e7 and 0.
//
// A region ring gives a segment from its last point to its first, then one
// between each two consecutive points (as many segments as points); a line
// part gives only the consecutive ones (points - 1).
//
// Scaled values past the 32-bit range are held at its ends. Points lie at or
// east of the origin in a well-formed object; field 0 keeps 31 bits of x.

inline constexpr size_t kSegmentRecordSize = 28;

struct SegmentRecord {
  enum Field {
    kXLeft = 0,  // with kLeftHigh
    kYLow = 1,
    kXRight = 2,
    kYHigh = 3,
    kLength = 4,
    kDirX = 5,  // x 1e7
    kDirY = 6,  // x 1e7
    kFieldCount = 7
  };
  static constexpr uint32_t kLeftHigh = 0x80000000u;

  int32_t field[kFieldCount];
};
static_assert(sizeof(SegmentRecord) == kSegmentRecordSize);
static_assert(offsetof(SegmentRecord, field) == 0);

// Little-endian field by field.
void EncodeSegmentRecord(const SegmentRecord& record, unsigned char out[kSegmentRecordSize]);
SegmentRecord DecodeSegmentRecord(const unsigned char in[kSegmentRecordSize]);

// The frame of one object's records: its origin and scales.
struct SegmentFrame {
  int32_t x0;
  int32_t y0;
  double xScale;
  double yScale;

  // Old files give the origin from their grid: ((-30000 - west) x 2000,
  // south x 2000); the latitude of the x scale is always y0.
  static SegmentFrame Make(int32_t x0, int32_t y0, int coordinateKind);
  // A point in the frame's scaled units, as the records hold it.
  int32_t ScaleX(int32_t x) const;
  int32_t ScaleY(int32_t y) const;
};

// Number of records a ring or line part of count points gives.
uint32_t SegmentRecordCount(uint32_t count, bool closed);

// Writes the records of one ring (closed) or line part (open) to out, which
// has room for SegmentRecordCount(count, closed); returns how many it wrote.
uint32_t BuildSegmentRecords(const RingPoint* points, uint32_t count, bool closed,
                             const SegmentFrame& frame, SegmentRecord* out);

// True when P lies within radius (in the frame's units) of any record.
bool SegmentsWithinRadius(const SegmentRecord* records, uint32_t count, const SegmentFrame& frame,
                          int32_t px, int32_t py, int32_t radius);

// The distance from P to the nearest record, truncated (0 when closer than one
// unit); -1 when there are no records.
int32_t SegmentsDistance(const SegmentRecord* records, uint32_t count, const SegmentFrame& frame,
                         int32_t px, int32_t py);

// The region-overlap check: how two sets of rings, A and B, lie to each other,
// and on request how much of A's area B covers. Plain plane geometry on whole
// numbers (millionths of a degree, no distance model).
//
// Rings close by themselves (a ring given with its first point repeated gets
// one zero-length edge, which changes nothing). Codes:
//   2  no common area (boxes that only touch never share any)   0 %
//   3  A lies within B, B reaches outside A                     100 %
//   4  B lies within A, A reaches outside B                     estimated
//   5  each reaches outside the other, or edges of the two cross estimated
//   6  neither reaches outside the other (the same area)        100 %
//
// The relation comes from sweeping a vertical line over every vertex x in
// the common x range and following, along it, which set is inside on either
// side; edges of A and B that cross properly also give 5. The covered share
// is estimated on `precision` vertical scan lines across A (midpoint rule):
// below 1 the estimate is -1.0; above kMaxScanLines it takes kMaxScanLines,
// which every caller's precision passes through, so that a precision of
// 2^32 - 1 cannot keep a search busy for seconds per object.

class pipContext;

class OverlapCheck {
 public:
  enum Code { kApart = 2, kAWithinB = 3, kBWithinA = 4, kPartly = 5, kSame = 6 };
  // Result of adding a ring when the ring array cannot grow any further.
  static constexpr int kTooManyRings = 27;
  // The most scan lines an estimate takes (about a millionth of A's width).
  static constexpr int kMaxScanLines = 1 << 20;

  OverlapCheck();
  OverlapCheck(const OverlapCheck&) = delete;
  OverlapCheck& operator=(const OverlapCheck&) = delete;

  // Copies a ring into set A or B: 0, or kTooManyRings. A failed allocation
  // throws std::bad_alloc.
  int AddRegionA(int count, const RingPoint* points) { return a_.Add(count, points); }
  int AddRegionB(int count, const RingPoint* points) { return b_.Add(count, points); }
  // Empties a set; its storage stays for the next rings.
  void ClearRegionA() { a_.count = 0; }
  void ClearRegionB() { b_.count = 0; }

  // Fills code and, when asked for, percentage; 1, or -1 when storage for the
  // check cannot be had. A set without rings keeps the box of its last rings.
  int Check(int* code, int precision, double* percentage);

 private:
  struct Ring {
    int32_t count = 0;
    std::vector<RingPoint> points;
  };
  struct RegionSet {
    explicit RegionSet(uint32_t setTag) : tag(setTag) { rings.resize(10); }
    int Add(int count, const RingPoint* points);
    std::vector<Ring> rings;  // capacity = rings.size()
    int32_t count = 0;
    uint32_t tag;
  };
  struct Box {
    int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  };

 public:
  // One edge, ends ordered by x then y. Vertical edges (x1 = x2, zero-length
  // ones included) have slope 0 and intercept x1; others the line y = slope
  // x + intercept.
  struct Edge {
    int32_t x1, y1, x2, y2;
    double slope;
    double intercept;
    uint32_t tag;  // 1 for A, 6 for B
    bool Vertical() const { return x1 == x2; }
    bool Horizontal() const { return y1 == y2 && x1 != x2; }
  };

 private:
  static void UpdateBox(const RegionSet& set, Box& box);
  int Sweep(const std::vector<const Edge*>& order, const std::vector<int32_t>& events) const;
  static bool EdgesCross(const std::vector<const Edge*>& order);
  double Estimate(int precision) const;

  RegionSet a_{1};
  RegionSet b_{6};
  Box boxA_;
  Box boxB_;
};

// The overlap check of the C interface: one OverlapCheck per handle (type
// 6), filled with rings of set A and set B; its failures go to the error
// record of the context that created it. The bodies of the pipInitialize-
// OverlapCheck family take the check in place of its handle.
class pipOverlapCheckObject;

// The precision of pipCheckForRegionOverlap, which asks for no share.
inline constexpr int32_t kOverlapDefaultPrecision = 100;

int32_t pipInitializeOverlapCheckIntern(pipContext* context, pipOverlapCheckObject** out);
int32_t pipTerminateOverlapCheckIntern(pipOverlapCheckObject* check);
// set 'A' or 'B'.
int32_t pipAddRegionPolygonIntern(pipOverlapCheckObject* check, char set, uint32_t count,
                                  const int32_t* points);
int32_t pipClearRegionPolygonIntern(pipOverlapCheckObject* check, bool a, bool b);
int32_t pipCheckForRegionOverlapExIntern(pipOverlapCheckObject* check, uint32_t precision,
                                         double* percentage);

// The distance between two points of a boundary file that pipDistance gives
// (zonelib.h states it), for the engine's own searches, which must measure
// exactly as callers of the C interface do.

int PointDistance(int x1, int y1, int x2, int y2, int kind, int* direction);
