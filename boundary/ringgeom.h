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
#include <vector>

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

// The rings of one loaded object, over points the caller keeps alive. Rings
// are visited newest first, as the object's rings are listed once decoded.
// A ring of kIndexedFrom points or more carries an index of its edges by
// height: its box is cut into bands of equal height, and each band lists
// the edges that reach into it (by the place of their end point), so
// that a point test visits only the edges of the point's band instead of
// the whole ring; the answers are those of RingCrossings. The index is made
// once, by Add, and only read after: a set shared by threads needs no lock.
class RingSet {
 public:
  // The smallest ring worth an index of its edges.
  static constexpr uint32_t kIndexedFrom = 32;

  // Adds a ring; false when no room can be had (the set is unchanged).
  bool Add(const RingPoint* points, uint32_t count);
  // Drops the rings; the storage stays for the next object.
  void Clear();
  size_t Count() const { return rings_.size(); }
  // The memory its rings and indexes hold (the points are the caller's).
  size_t Bytes() const {
    return rings_.capacity() * sizeof(Ring) + bandStart_.capacity() * sizeof(uint32_t) +
           edges_.capacity() * sizeof(uint32_t);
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
    __builtin_prefetch(bandStart_.data());
  }
  // The two addresses Prefetch asks for, for a caller that keeps them to
  // ask for them before it reaches the set.
  const void* RingData() const { return rings_.data(); }
  const void* BandData() const { return bandStart_.data(); }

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
    uint32_t firstBand;  // its bands' starts in bandStart_ (bands + 1 of them)
    double bandScale;    // bands per unit of height
  };

  static uint32_t BandOf(const Ring& ring, int32_t y) {
    const auto b = static_cast<uint32_t>(static_cast<double>(int64_t{y} - ring.ymin) * ring.bandScale);
    return b < ring.bands ? b : ring.bands - 1;
  }
  int IndexedCrossings(const Ring& ring, int32_t px, int32_t py) const;

  std::vector<Ring> rings_;
  std::vector<uint32_t> bandStart_;
  // The edges of the bands, each by the place of the point it ends at (it
  // starts at the point before, the last point before the first).
  std::vector<uint32_t> edges_;
};
