/*
 * Computes and maintains the derived data of map geometry objects: part and object bounds, the
 * order of polyline parts and region rings, ring nesting, label points (centroids), ring areas and
 * part lengths, point lists for lines, rectangles, arcs and ellipses, and conversions between
 * polylines and regions. A poly object's buffer holds partCount headers followed by the points,
 * and every header position is a byte offset into that buffer, which PartIsSound checks before any
 * points are read. GeomObjectNormalize runs the steps in their needed order: bounds first, because
 * the header bounds feed ring nesting and the region centroid, then sorting, then nesting, then
 * the centroid.
 */
#include "mapfile/foundation/error.h"
#include "mapfile/objects/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "geometry/ringnesting.h"
#include "mapfile/objects/predicates.h"

namespace layerio {

namespace {

// Unit codes as UnitConvert and the measuring calls take them; PartMeasure sorts regions by square
// miles and polylines by miles.
constexpr int kUnitSquareMetre = 21;
constexpr int kUnitSquareMile = 14;
constexpr int kUnitMile = 0;
constexpr double kSphereRadiusSquared = 40589602774009.0;  // 6,370,997 m, squared
constexpr int32_t kMaxArcResolution = 134217722;
// Points converted at a time when a ring is measured in system units.
constexpr int kChunk = 512;

// Only polylines and regions carry part headers and per-part points.
int IsPoly(const GeomObject* object) {
  return object->kind == kGeomPolyline || object->kind == kGeomRegion;
}

// A part's points lie inside the data buffer.
int PartIsSound(const GeomObject* object, const GeomPart* part) {
  // Sizes are computed in 64 bits, so a large count or position cannot wrap past the buffer size.
  // Points must start after the last header and end within dataSize.
  if (part->pointCount < 0 || !object->data) return 0;
  uint64_t headers = uint64_t{kGeomPartSize} * object->u.poly.partCount;
  uint64_t end = uint64_t{part->position} + uint64_t{kGeomPointSize} * uint32_t(part->pointCount);
  return part->position >= headers && end <= object->u.poly.dataSize;
}

// NaN fails the first test and becomes -kIntCoordLimit; values in range round to nearest.
int32_t ClampInt(double v) {
  if (!(v >= -kIntCoordLimit)) return -kIntCoordLimit;
  if (v > kIntCoordLimit) return kIntCoordLimit;
  return int32_t(std::llround(v));
}

// An unsound part yields the empty rectangle, which GeomObjectComputeBounds skips by testing x1 <=
// x2.
void PartBounds(const GeomObject* object, const GeomPart* part, IRect* out) {
  IRectSetEmpty(out);
  if (!PartIsSound(object, part)) return;
  const IPoint* p = GeomPartPoints(object, part);
  for (int32_t i = 0; i < part->pointCount; ++i) IRectAddPoint(out, &p[i]);
}

// The measure a part is sorted by.
double PartMeasure(const GeomObject* object, const GeomPart* part) {
  // Measured in the default system, so the order does not depend on the object's own coordinate
  // system; the planar flag is not used.
  const CoordSys* cs = GeomDefaultCoordSys();
  if (object->kind == kGeomRegion) {
    int planar;
    return GeomRingArea(object, part, cs, kUnitSquareMile, 0, &planar);
  }
  return GeomPartLength(object, part, cs, kUnitMile, 0);
}

// The region's rings for the nesting rule, with the bounds their headers
// hold; a ring whose points lie outside the data buffer is inside no ring.
geometry::RingNest<IPoint> RingsOf(const GeomObject* object) {
  const GeomPart* parts = GeomParts(object);
  const uint32_t count = parts ? object->u.poly.partCount : 0;
  std::vector<geometry::RingPoints<IPoint>> rings(count);
  std::vector<geometry::RingNest<IPoint>::Box> bounds(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (PartIsSound(object, &parts[i]))
      rings[i] = {GeomPartPoints(object, &parts[i]), size_t(parts[i].pointCount)};
    // Bounds come from the headers, so they are only current after GeomObjectComputeBounds has
    // written them.
    const IRect& b = parts[i].bounds;
    bounds[i] = {b.x1, b.y1, b.x2, b.y2};
  }
  return geometry::RingNest<IPoint>(std::move(rings), std::move(bounds));
}

// Leftmost maximum over a fixed set of slots, with point updates: the
// selection sort's "first strictly greater than the running maximum" is the
// leftmost maximum of the remaining slots.
class LeftmostMax {
 public:
  // A tournament tree: leaves at size_ + i hold index i, each inner node the winner of its two
  // children, and node 1 the overall winner. Padding slots past values.size() hold kNone. Example
  // {3,5,5}: size_ 4, node 2 picks 1, node 3 picks 2, node 1 picks 1 on the tie.
  explicit LeftmostMax(const std::vector<double>& values) {
    size_ = 1;
    while (size_ < values.size()) size_ *= 2;
    value_.assign(size_, kNone);
    std::copy(values.begin(), values.end(), value_.begin());
    best_.assign(2 * size_, 0);
    for (size_t i = 0; i < size_; ++i) best_[size_ + i] = uint32_t(i);
    // Filled bottom up so every child is set before its parent; with size_ 1 the loop does not
    // run.
    for (size_t n = size_ - 1; n >= 1; --n) Pull(n);
  }
  void Set(size_t i, double v) {
    value_[i] = v;
    // Only the leaf's ancestors change, so an update costs about log2(size_) pulls.
    for (size_t n = (size_ + i) / 2; n >= 1; n /= 2) Pull(n);
  }
  // With every slot at kNone this still names a slot; callers test BestValue first.
  size_t Best() const { return best_[1]; }
  double BestValue() const { return value_[best_[1]]; }
  // Below any eligible measure, so a slot set to it is never picked while a positive one remains.
  static constexpr double kNone = -1.0;

 private:
  void Pull(size_t n) {
    uint32_t a = best_[2 * n], b = best_[2 * n + 1];
    // Ties go to the left child, which makes the winner the leftmost maximum.
    best_[n] = value_[a] >= value_[b] ? a : b;
  }
  size_t size_;
  std::vector<double> value_;
  std::vector<uint32_t> best_;
};

// Measures that are not above 0 (NaN included) never move.
double Eligible(double v) { return v > 0.0 ? v : LeftmostMax::kNone; }

// The sort without a table of measures: each part is measured whenever it is
// compared.
int SortRemeasuring(GeomObject* object, GeomPart* parts, uint32_t count, int everyPosition) {
  // Each round measures every remaining part again, so a full sort costs about count squared
  // measurements; it gives the same order as the tree path.
  int moved = 0;
  for (uint32_t at = 0; at < count; ++at) {
    double best = 0.0;
    uint32_t pick = count;
    for (uint32_t k = at; k < count; ++k) {
      double m = PartMeasure(object, &parts[k]);
      if (m > best) {
        best = m;
        pick = k;
      }
    }
    // No positive measure is left: the remaining parts keep their places.
    if (pick == count) break;
    if (pick != at) {
      std::swap(parts[at], parts[pick]);
      moved = 1;
    }
    if (!everyPosition) break;
  }
  return moved;
}

// GeomRingNesting with the rings for the nesting rule already made (null:
// made here).
int NestRings(GeomObject* object, geometry::RingNest<IPoint>* rings) {
  // Only regions whose buffer can be written are reordered.
  if (object->kind != kGeomRegion || !GeomObjectBufferWritable(object)) return 0;
  GeomPart* parts = GeomParts(object);
  const uint32_t count = object->u.poly.partCount;
  if (!parts) return 0;
  // The last ring heads no group of holes; with a single ring this is all that is done.
  parts[count - 1].following = 0;
  if (count < 2) return 0;
  std::optional<geometry::RingNest<IPoint>> made;
  // The optional keeps a nest made here alive until the call ends.
  if (!rings) rings = &made.emplace(RingsOf(object));

  // The rings that stay outer rings keep their order, and so do the holes of
  // one outer ring, so the new order is built from the old one.
  std::vector<GeomPart> old(parts, parts + count);
  std::vector<uint32_t> order, following;
  // order[k] names the old ring placed at k, and following[k] counts the holes after it.
  rings->Nest(&order, &following);
  int moved = 0;
  for (uint32_t k = 0; k < count; ++k) {
    GeomPart part = old[order[k]];
    // Only a change of position is reported; a changed following count alone is not.
    if (order[k] != k) moved = 1;
    // An outer ring is followed by its holes; a hole heads no group.
    part.following = following[k];
    parts[k] = part;
  }
  return moved;
}

// Moves the group whose head ring measures largest to the front as one block, keeping each group's
// rings and the other groups in order; holes are not measured. Example: groups A (rings 0-1) and B
// (rings 2-4) with heads 1 and 3 give pick 2 and pickEnd 5, and the rotation yields B's three
// rings then A's two.
int SortGroups(GeomObject* object, GeomPart* parts, uint32_t count) {
  double best = 0.0;
  uint32_t pick = count, pickEnd = count;
  for (uint32_t k = 0; k < count;) {
    // A following count that runs past the end is cut at count.
    uint64_t end = std::min<uint64_t>(uint64_t{k} + 1 + parts[k].following, count);
    double m = PartMeasure(object, &parts[k]);
    if (m > best) {
      best = m;
      pick = k;
      pickEnd = uint32_t(end);
    }
    k = uint32_t(end);
  }
  // Returns 0 when no head measures above 0 or the largest group already leads.
  if (pick == count || pick == 0) return 0;
  std::rotate(parts, parts + pick, parts + pickEnd);
  return 1;
}

}  // namespace

const CoordSys* GeomDefaultCoordSys() {
  // Built once on first call: a non-earth system with unit scale and zero offsets, used to measure
  // parts for sorting.
  static const CoordSys* const system = [] {
    static CoordSys cs;
    CoordSysParams block;
    std::memset(&block, 0, sizeof block);
    block.nonEarth.one = 1;
    block.nonEarth.quadrant = 1;
    block.nonEarth.unit = 0;
    block.nonEarth.quadrant2 = 1;
    CoordSysInit(&cs, 0, &block);
    CoordSysSetScale(&cs, 1.0, 1.0, 0.0, 0.0);
    return &cs;
  }();
  return system;
}

// ----- bounds -----

int GeomObjectComputeBounds(GeomObject* object) {
  IRect r;
  IRectSetEmpty(&r);
  int any = 0;
  switch (object->kind) {
    case kGeomPolyline:
    case kGeomRegion: {
      GeomPart* parts = GeomParts(object);
      int writable = GeomObjectBufferWritable(object);
      // Each part's bounds come from its points; they are stored back in the header only when the
      // buffer can be written.
      for (uint32_t i = 0; parts && i < object->u.poly.partCount; ++i) {
        IRect b;
        PartBounds(object, &parts[i], &b);
        if (writable) parts[i].bounds = b;
        // Parts with no sound points add nothing to the object bounds.
        if (b.x1 <= b.x2) {
          IRectUnion(&r, &b);
          any = 1;
        }
      }
      break;
    }
    case kGeomMultipoint: {
      const IPoint* p = static_cast<const IPoint*>(object->data);
      for (uint32_t i = 0; p && i < object->u.multipoint.pointCount; ++i) {
        IRectAddPoint(&r, &p[i]);
        any = 1;
      }
      break;
    }
    case kGeomCollection: {
      const GeomCollectionFields& c = object->u.collection;
      // A collection unites the stored bounds of its non-empty members; they are not recomputed
      // here.
      for (const GeomObject* part : {c.region, c.polyline, c.multipoint}) {
        if (!part || GeomObjectIsEmpty(part)) continue;
        IRectUnion(&r, &part->bounds);
        any = 1;
      }
      break;
    }
    default:
      return 0;
  }
  // With no contributing point the bounds become the point 0,0 rather than an empty rectangle.
  if (!any) IRectSet(&r, 0, 0, 0, 0);
  object->bounds = r;
  return 1;
}

// True when each part's points begin exactly where the previous part's end; fewer than two parts
// always pass. The first part's start is not checked.
int GeomPartsContiguous(const GeomObject* object) {
  const GeomPart* parts = GeomParts(object);
  if (!parts || object->u.poly.partCount < 2) return 1;
  for (uint32_t i = 0; i + 1 < object->u.poly.partCount; ++i) {
    uint64_t next = uint64_t{parts[i].position} + uint64_t{kGeomPointSize} * parts[i].pointCount;
    if (parts[i + 1].position != next) return 0;
  }
  return 1;
}

// ----- part order and ring nesting -----

int GeomPartsSortBySize(GeomObject* object, int asGroups) {
  // asGroups moves one whole group of an outer ring and its holes; otherwise polylines get only
  // their largest part moved to the front and regions a full largest-first sort.
  if (!IsPoly(object) || !GeomObjectBufferWritable(object)) return 0;
  GeomPart* parts = GeomParts(object);
  uint32_t count = object->u.poly.partCount;
  if (!parts || count < 2) return 0;
  if (asGroups) return SortGroups(object, parts, count);
  int everyPosition = object->kind == kGeomRegion;

  std::vector<double> measures;
  try {
    measures.resize(count);
  } catch (const std::bad_alloc&) {
    // The failed allocation is not reported: the error state is cleared and the slower sort is
    // used.
    ErrorClear();
    return SortRemeasuring(object, parts, count, everyPosition);
  }
  for (uint32_t i = 0; i < count; ++i) measures[i] = Eligible(PartMeasure(object, &parts[i]));

  if (!everyPosition) {
    uint32_t pick = 0;
    for (uint32_t k = 1; k < count; ++k) {
      // Strictly greater, so among equal measures the earliest part stays.
      if (measures[k] > measures[pick]) pick = k;
    }
    // No part measures above 0, or the largest already leads.
    if (pick == 0 || measures[pick] <= 0.0) return 0;
    std::swap(parts[0], parts[pick]);
    return 1;
  }

  // Position by position the leftmost largest of the rest is swapped into
  // place; the part it displaces takes its slot, as a selection sort would.
  int moved = 0;
  try {
    LeftmostMax tree(measures);
    for (uint32_t at = 0; at < count; ++at) {
      // Example measures {2,0,5}, where 0 became kNone: at 0 slot 2 wins and parts become {5,0,2};
      // at 1 slot 2 wins again and they become {5,2,0}; at 2 only kNone remains and the loop ends.
      if (!(tree.BestValue() > 0.0)) break;
      size_t pick = tree.Best();
      if (pick != at) {
        std::swap(parts[at], parts[pick]);
        std::swap(measures[at], measures[pick]);
        // The displaced part now sits at pick, so the tree must see its measure there.
        tree.Set(pick, measures[pick]);
        moved = 1;
      }
      // The filled position leaves the contest.
      tree.Set(at, LeftmostMax::kNone);
    }
  } catch (const std::bad_alloc&) {
    ErrorClear();
    // Swaps made before the failure stay, so moved is kept; the remeasuring sort continues from
    // that partial order.
    return SortRemeasuring(object, parts, count, everyPosition) | moved;
  }
  return moved;
}

int GeomRingNesting(GeomObject* object) { return NestRings(object, nullptr); }

// ----- centroids -----

int GeomScanCross(int32_t y, const IPoint* p, const IPoint* q, int32_t* x) {
  // Counts an edge when y lies in (min, max] of its ends, so a vertex on the scan line is counted
  // once between its two edges and horizontal edges never cross. This also keeps the divisor below
  // from being zero. Example: (0,0) to (10,10) crosses y 10 at x 10 but not y 0.
  if (!((p->y < y && y <= q->y) || (q->y < y && y <= p->y))) return 0;
  double v = double(p->x) + (double(q->x) - p->x) * (double(y) - p->y) / (double(q->y) - p->y);
  *x = int32_t(v);
  return 1;
}

// Starts from the centre of the first ring's header bounds; only when that point lies outside the
// region and the ring has more than two points is the x moved, along the row at that y.
int GeomRegionCentroid(GeomObject* object) {
  if (object->kind != kGeomRegion) return 0;
  const GeomPart* parts = GeomParts(object);
  if (!parts) return 0;
  IPoint c;
  IRectCenter(&parts[0].bounds, &c);
  if (parts[0].pointCount > 2 && !GeomPointInRegion(&c, object)) {
    int found = 0;
    int32_t a = 0, b = 0;  // the two smallest crossings, a <= b
    // Scans the first ring and its holes, with the group cut at the last part.
    uint64_t last = std::min<uint64_t>(uint64_t{parts[0].following}, object->u.poly.partCount - 1);
    for (uint64_t r = 0; r <= last; ++r) {
      const GeomPart* part = &parts[r];
      if (!PartIsSound(object, part)) continue;
      const IPoint* p = GeomPartPoints(object, part);
      for (int32_t k = 0; k + 1 < part->pointCount; ++k) {
        int32_t x;
        if (!GeomScanCross(c.y, &p[k], &p[k + 1], &x)) continue;
        if (found == 0) {
          a = x;
        } else if (found == 1) {
          b = x;
          if (b < a) std::swap(a, b);
        } else if (x < a) {
          b = a;
          a = x;
        } else if (x < b) {
          b = x;
        }
        ++found;
      }
    }
    // The midpoint of the two leftmost crossings lies between the first entry and exit on that
    // row; it is summed in 64 bits so large coordinates cannot overflow. With fewer than two
    // crossings the bounds centre stays.
    if (found >= 2) c.x = int32_t((int64_t{a} + b) / 2);
  }
  object->u.poly.centroid = c;
  return 1;
}

// The middle vertex of the first part, or for an even count the midpoint of the two middle ones: n
// 5 takes p[2], n 4 takes p[1] and p[2].
int GeomPolylineCentroid(GeomObject* object) {
  if (object->kind != kGeomPolyline) return 0;
  const GeomPart* parts = GeomParts(object);
  if (!parts || !PartIsSound(object, &parts[0]) || parts[0].pointCount < 1) return 0;
  const IPoint* p = GeomPartPoints(object, &parts[0]);
  int32_t n = parts[0].pointCount;
  IPoint c;
  if (n % 2) {
    c = p[(n - 1) / 2];
  } else {
    IPointMidpoint(&p[n / 2 - 1], &p[n / 2], &c);
  }
  object->u.poly.centroid = c;
  return 1;
}

// Returns the vertex nearest the mean of all points, so the label is always one of the points;
// ties keep the earliest.
int GeomMultipointCentroid(GeomObject* object) {
  if (object->kind != kGeomMultipoint) return 0;
  uint32_t n = object->u.multipoint.pointCount;
  const IPoint* p = static_cast<const IPoint*>(object->data);
  if (!p || n == 0) return 0;
  double sx = 0, sy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sx += p[i].x;
    sy += p[i].y;
  }
  DPoint mean{sx / n, sy / n};
  uint32_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (uint32_t i = 0; i < n; ++i) {
    DPoint q{double(p[i].x), double(p[i].y)};
    double d = PlanarDistance(&q, &mean);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  object->u.multipoint.centroid = p[best];
  return 1;
}

int GeomObjectSetCentroid(GeomObject* object, const IPoint* point, int mustBeInside) {
  // The inside test applies only to regions; other kinds are set unconditionally.
  if (mustBeInside && object->kind == kGeomRegion && !GeomPointInRegion(point, object)) return 0;
  return GeomObjectSetAttr(object, kAttrCentroid, point);
}

// ----- normalising -----

int GeomObjectNormalize(GeomObject* object, int recomputeCentroid) {
  // Collections carry no buffer of their own; every other kind needs one.
  if (object->kind != kGeomCollection && !GeomObjectHasBuffer(object)) return 0;
  switch (object->kind) {
    case kGeomPolyline: {
      GeomObjectComputeBounds(object);
      // Only the largest part moves, and the centroid is then taken from the new first part.
      int changed = GeomPartsSortBySize(object, 0);
      GeomPolylineCentroid(object);
      return changed;
    }
    case kGeomRegion: {
      GeomObjectComputeBounds(object);
      // Rings that already come in an order nesting can group keep it, so
      // that a region reads back in the order it was given; only an order
      // with a ring before one that holds it is sorted, largest first. The
      // rings tested for their order are grouped as they are, unless the
      // sort moved them.
      int changed = 0;
      std::optional<geometry::RingNest<IPoint>> rings;
      // A region of one ring has nothing to order or group: its rings for
      // the nesting rule are not made (most regions, a square a row).
      const bool single = object->u.poly.partCount < 2;
      try {
        if (!single) rings.emplace(RingsOf(object));
        // The nesting made here is reused by NestRings unless the sort moved rings.
        if (!single && !rings->FollowsContainers()) {
          changed = GeomPartsSortBySize(object, 0);
          // The sort made the nest's ring order stale, so NestRings builds a new one.
          if (changed) rings.reset();
        }
      } catch (const std::bad_alloc&) {
        ErrorClear();
        rings.reset();
        changed = GeomPartsSortBySize(object, 0);
      }
      changed |= NestRings(object, rings ? &*rings : nullptr);
      // An existing centroid survives only when it is not to be recomputed and still lies inside
      // the region.
      if (recomputeCentroid || !GeomParts(object) ||
          !GeomPointInRegion(&object->u.poly.centroid, object)) {
        GeomRegionCentroid(object);
      }
      return changed;
    }
    case kGeomMultipoint:
      GeomObjectComputeBounds(object);
      GeomMultipointCentroid(object);
      // Multipoints and collections always report a change.
      return 1;
    case kGeomCollection:
      GeomObjectComputeBounds(object);
      return 1;
    default:
      return 0;
  }
}

// ----- areas and lengths -----

double GeomRingArea(const GeomObject* object, const GeomPart* part, const CoordSys* cs,
                    int areaUnit, int mode, int* planar) {
  int projection = cs->projection;
  // Planar when the system has projection 0, or when mode is 1 and the projection is not 1. The
  // flag is reported before the checks below, so it is set even when 0 is returned.
  int flat = projection == 0 || (mode == 1 && projection != 1);
  if (planar) *planar = flat;
  if (!IsPoly(object) || !PartIsSound(object, part) || part->pointCount < 2) return 0.0;
  const IPoint* p = GeomPartPoints(object, part);
  int32_t n = part->pointCount;
  // One slot beyond kChunk is spare; the points are converted kChunk at a time.
  DPoint buffer[kChunk + 1];
  if (flat) {
    // Summed about the first point: in the integer range the products of
    // raw coordinates reach 1e18, where a double drops the area of a small
    // ring far from the origin.
    DPoint origin;
    CoordIntToUnits(&p[0], &origin, cs, 1);
    double sum = 0.0;
    // prev starts as the first point relative to itself. The closing term back to the first point
    // is zero, so the ring need not repeat its first point. Example unit square
    // (0,0),(1,0),(1,1),(0,1): terms 0,1,1, sum 2, area 1.
    DPoint prev{0.0, 0.0};
    for (int32_t at = 1; at < n; at += kChunk) {
      int m = int(std::min<int32_t>(kChunk, n - at));
      CoordIntToUnits(&p[at], buffer, cs, m);
      for (int k = 0; k < m; ++k) {
        double x = buffer[k].x - origin.x, y = buffer[k].y - origin.y;
        sum += prev.x * y - x * prev.y;
        prev = DPoint{x, y};
      }
    }
    double area = std::fabs(sum) / 2.0;
    double out = 0.0;
    // The area is in the system's units squared and is converted to areaUnit.
    UnitConvert(&out, areaUnit, area, UnitAreaOf(CoordSysUnits(cs)));
    return out;
  }
  // On the sphere: a fan of triangles from the first point, each by its
  // spherical excess (L'Huilier), signed by its turn.
  constexpr double kRadians = std::numbers::pi / 180.0;
  DPoint first;
  IntToLonLatNoDatum(&p[0], &first, cs, 1);
  first = DPoint{first.x * kRadians, first.y * kRadians};
  double sum = 0.0;
  DPoint prev = first;
  // The first converted point only sets prev; each later point closes a triangle first, prev, q.
  bool havePrev = false;
  for (int32_t at = 1; at < n; at += kChunk) {
    int m = int(std::min<int32_t>(kChunk, n - at));
    IntToLonLatNoDatum(&p[at], buffer, cs, m);
    for (int k = 0; k < m; ++k) {
      DPoint q{buffer[k].x * kRadians, buffer[k].y * kRadians};
      if (havePrev) {
        double a = SphericalAngle(&prev, &q);
        double b = SphericalAngle(&first, &q);
        double c = SphericalAngle(&first, &prev);
        double s = (a + b + c) / 2.0;
        double t = std::tan(s / 2.0) * std::tan((s - a) / 2.0) * std::tan((s - b) / 2.0) *
                   std::tan((s - c) / 2.0);
        // fabs keeps rounding that leaves the product slightly below zero from giving NaN.
        double e = 4.0 * std::atan(std::sqrt(std::fabs(t)));
        // The planar cross product of the two edges in lon/lat gives the triangle's turn, so
        // triangles outside a concave ring subtract.
        double turn = (prev.x - first.x) * (q.y - first.y) - (q.x - first.x) * (prev.y - first.y);
        sum += turn < 0 ? -e : e;
      }
      prev = q;
      havePrev = true;
    }
  }
  double out = 0.0;
  // Excess in steradians times the radius squared gives square metres; the sign is dropped, so
  // ring orientation does not matter.
  UnitConvert(&out, areaUnit, std::fabs(sum * kSphereRadiusSquared), kUnitSquareMetre);
  return out;
}

double GeomPartLength(const GeomObject* object, const GeomPart* part, const CoordSys* cs, int unit,
                      int mode) {
  // Sums consecutive segments only; no closing edge is added, even for regions.
  if (!IsPoly(object) || !PartIsSound(object, part)) return 0.0;
  const IPoint* p = GeomPartPoints(object, part);
  double sum = 0.0;
  for (int32_t k = 0; k + 1 < part->pointCount; ++k) {
    sum += CoordIntDistance(&p[k], &p[k + 1], cs, unit, mode, nullptr, 0);
  }
  return sum;
}

// ----- point lists of shapes -----

int32_t GeomArcPoints(const GeomObject* object, int32_t resolution, IPoint** points,
                      void** buffer) {
  if (points) *points = nullptr;
  if (resolution < 2) return 0;
  // Angles are in tenths of a degree, 3600 to a full turn.
  resolution = std::min(resolution, kMaxArcResolution);
  int32_t start, end;
  IRect rect;
  if (object->kind == kGeomArc) {
    start = object->u.arc.startAngle;
    end = object->u.arc.endAngle;
    rect = object->u.arc.ellipse;
  } else if (object->kind == kGeomEllipse) {
    start = 0;
    end = 3600;
    rect = object->bounds;
  } else {
    return 0;
  }
  int64_t sweep = int64_t{end} - start;
  // An arc whose end is below its start wraps through 0.
  if (end < start) sweep += 3600;
  // Points are spaced evenly, both ends included. Example: a full ellipse at resolution 100 gives
  // n 102 and step 2π/101, so the last point repeats the first; start equal to end gives two
  // points at the start.
  int64_t n = 2 + int64_t{resolution} * sweep / 3600;
  if (!GeomBufferReserve(size_t(n) * kGeomPointSize, buffer, nullptr, 1)) return 0;
  IPoint* out = static_cast<IPoint*>(*buffer);
  double step = double(sweep) * std::numbers::pi / (double(n - 1) * 1800.0);
  double a0 = double(start) * std::numbers::pi / 1800.0;
  IPoint c;
  IRectCenter(&rect, &c);
  // Radii are half the width and height, truncated to whole units.
  double rx = double((int64_t{rect.x2} - rect.x1) / 2);
  double ry = double((int64_t{rect.y2} - rect.y1) / 2);
  for (int64_t k = 0; k < n; ++k) {
    double angle = a0 + double(k) * step;
    out[k] = IPoint{ClampInt(c.x + rx * std::cos(angle)), ClampInt(c.y + ry * std::sin(angle))};
  }
  // points is set only on success; otherwise it stays null.
  if (points) *points = out;
  return int32_t(n);
}

int32_t GeomShapePoints(IPoint** points, void** buffer, const GeomObject* object, int openRing,
                        int32_t resolution) {
  *points = nullptr;
  int32_t n = 0;
  switch (object->kind) {
    case kGeomLine: {
      // The resolution is used only for arcs and ellipses.
      if (!GeomBufferReserve(2 * kGeomPointSize, buffer, nullptr, 1)) return 0;
      IPoint* out = static_cast<IPoint*>(*buffer);
      const GeomLineFields& l = object->u.line;
      out[0] = IPoint{l.x1, l.y1};
      out[1] = IPoint{l.x2, l.y2};
      n = 2;
      break;
    }
    case kGeomRect:
    case kGeomRoundRect: {
      if (!GeomBufferReserve(5 * kGeomPointSize, buffer, nullptr, 1)) return 0;
      // Rounded rectangles get the same ring as plain ones, from GeomRectRing.
      n = GeomRectRing(static_cast<IPoint*>(*buffer), object);
      break;
    }
    case kGeomArc:
    case kGeomEllipse:
      n = GeomArcPoints(object, resolution, nullptr, buffer);
      break;
    default:
      return 0;
  }
  if (n == 0) return 0;
  // For area kinds the last point repeats the first; openRing drops it.
  if (openRing && GeomKindIsArea(object->kind)) --n;
  *points = static_cast<IPoint*>(*buffer);
  return n;
}

// ----- conversions -----

int GeomPolyFinish(GeomObject* object, const GeomObject* source) {
  // The source's centroid and style are copied, then normalising recomputes the centroid only if
  // it falls outside the new shape.
  if (source) {
    IPoint c;
    if (GeomObjectCentroid(source, &c)) object->u.poly.centroid = c;
    GeomObjectCopyStyle(object, source);
  }
  // Without a source the zeroed centroid is no label point, even where the
  // origin happens to lie in the new region.
  GeomObjectNormalize(object, source ? 0 : 1);
  return 1;
}

GeomObject* GeomPolyFromPoints(const IPoint* points, int32_t count, const GeomObject* styleSource,
                               int asRegion) {
  // The result is one part; on failure the partly built object is destroyed and null returned.
  if (!points || count < 1) return nullptr;
  int kind = asRegion ? kGeomRegion : kGeomPolyline;
  MemHandle handle;
  GeomObject* object;
  if (!GeomObjectAlloc(&handle, &object, kind, 0)) return nullptr;
  // A region's ring is closed once, whether or not the points close it.
  int32_t n = count;
  // Example: five points whose last equals the first give a region ring of four.
  if (asRegion && n > 1 && points[0].x == points[n - 1].x && points[0].y == points[n - 1].y) --n;
  if (!GeomPartsSetAll(object, 1, &n, points, nullptr, nullptr)) {
    GeomObjectDestroy(handle);
    return nullptr;
  }
  // Style and centroid are taken only from a source of the same kind.
  GeomPolyFinish(object, styleSource && styleSource->kind == kind ? styleSource : nullptr);
  return object;
}

GeomObject* GeomPolyConvert(const GeomObject* object, int toRegion) {
  if (!IsPoly(object)) return nullptr;
  GeomObject* copy = GeomObjectClone(object);
  if (!copy) return nullptr;
  int target = toRegion ? kGeomRegion : kGeomPolyline;
  // A clone of the same kind is returned as cloned, without normalising.
  if (object->kind == target) return copy;
  if (toRegion) {
    // Every ring is laid out again, closed once.
    uint32_t count = object->u.poly.partCount;
    const GeomPart* parts = GeomParts(object);
    std::vector<int32_t> counts;
    std::vector<IPoint> points;
    std::vector<double> values[2];
    const double* source[2] = {object->flagA ? object->values1 : nullptr,
                               object->flagB ? object->values2 : nullptr};
    try {
      counts.reserve(count);
      for (uint32_t i = 0; parts && i < count; ++i) {
        // Unsound or empty parts are dropped from the new region.
        if (!PartIsSound(object, &parts[i]) || parts[i].pointCount < 1) continue;
        const IPoint* p = GeomPartPoints(object, &parts[i]);
        int32_t n = parts[i].pointCount;
        if (n > 1 && p[0].x == p[n - 1].x && p[0].y == p[n - 1].y) --n;
        counts.push_back(n);
        points.insert(points.end(), p, p + n);
        // The index of the part's first point among all points after the headers, which slices the
        // per-point values at the same places. Example: two parts with position at headers plus 3
        // points give first 3.
        size_t first = (parts[i].position - kGeomPartSize * count) / kGeomPointSize;
        for (int k = 0; k < 2; ++k) {
          if (source[k])
            values[k].insert(values[k].end(), source[k] + first, source[k] + first + n);
        }
      }
    } catch (const std::bad_alloc&) {
      GeomObjectDestroy(copy);
      return nullptr;
    }
    copy->kind = kGeomRegion;
    if (!GeomPartsSetAll(copy, uint32_t(counts.size()), counts.data(), points.data(),
                         source[0] ? values[0].data() : nullptr,
                         source[1] ? values[1].data() : nullptr)) {
      GeomObjectDestroy(copy);
      return nullptr;
    }
  } else {
    // A region becomes a polyline by its kind alone; its points and parts are kept.
    copy->kind = kGeomPolyline;
  }
  // Bit 0 of smooth is cleared on every converted copy.
  copy->u.poly.smooth &= ~1u;
  GeomPolyFinish(copy, object);
  return copy;
}

}  // namespace layerio
