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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The coordinate kinds of boundary files and of the distance functions:
// longitude and latitude in millionths of a degree, distances in feet. Every
// other kind is a plain plane whose distances are in its own units.
inline constexpr int kCoordinateKindGeographic = 1;

struct RingPoint {
  int32_t x;
  int32_t y;
};
static_assert(sizeof(RingPoint) == 8 && offsetof(RingPoint, y) == 4);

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
