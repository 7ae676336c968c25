// Mending a region ring after its points were rounded to a grid of whole
// units: the millionths of a degree of a boundary file, the integer
// coordinates of a map table. The one rule of `gsbtool import` (and the
// import calls) and of the map tables' writer, so that both keep a valid
// polygon valid.
//
// Rounding moves each point by at most half a unit on each axis, which is
// enough to turn a valid ring into one that other tools reject: two points
// 9e-8 degrees apart become one point twice, a spike of no width folds back
// on itself, and a sliver a few hundredths of a unit wide turns inside out so
// that its edges cross. MendRoundedRing undoes exactly those faults:
//   - a point equal to the one before it is dropped (the closing points
//     too: the ring comes out without a closing point, as boundary files
//     and map files store it);
//   - a point where the ring turns straight back along its own edge (a
//     spike of no width) is dropped;
//   - where two edges that are not neighbours meet (cross, touch or overlap),
//     the loop on one side of the meeting point is cut off there (the point
//     rounded) when that loop is a sliver: its area at most 3/4 of its
//     perimeter in square units, more than rounding can make of a ring that
//     did not meet itself (edges that cross are looked at only when an end of
//     one lies within two units of the other). Of the two loops the one with
//     the smaller area goes;
//   - a ring that touches itself (a point of it on another of its edges)
//     with more than a sliver on each side is split there into two rings,
//     which close in the same area (even-odd) and touch at that point only;
//   - edges that cross with more than a sliver on each side (a ring that
//     crossed itself before rounding) are left as they are.
// The other rings of the object are not looked at: only a ring meeting itself
// is mended. The work on one ring is bounded (about 64 pairs of edges tested
// per point); a ring that would need more crosses itself throughout, which
// rounding never does, and is left as far as it was mended.
//
// A ring whose meetings are points it passes through more than once or
// points of it inside its other edges is mended in about its number of
// points times a logarithm, however many meetings it splits, to the rings a
// pass over the whole ring after each meeting would give.
//
// The result is the rings the given ring becomes, none when it holds no area
// (it was a sliver or a spike throughout). A split adds a point (the one the
// two pieces share); cuts and drops only take points away. Memory runs out
// as std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace geometry {

// A point of the grid.
struct GridPoint {
  int32_t x;
  int32_t y;
};
static_assert(sizeof(GridPoint) == 8 && offsetof(GridPoint, y) == 4);

// looked, when given, is increased by the work done, in points and pairs of
// edges looked at (for tests).
std::vector<std::vector<GridPoint>> MendRoundedRing(const GridPoint* ring, uint32_t count,
                                                    uint64_t* looked = nullptr);

// Whether MendRoundedRing would change the ring (a closing point apart):
// false only when it holds 3 points or more, none repeated, no spike of no
// width, and no two edges that are not neighbours meet, so that the mending
// would give it back as it is. In about the time of its points where the
// far parts of the ring keep apart, allocating one room of about 32 bytes
// a point (none for rings of up to 12 points); where they do not, the
// answer may be true for a ring the mending leaves as it is.
bool RoundedRingNeedsMending(const GridPoint* ring, uint32_t count);

}  // namespace geometry
