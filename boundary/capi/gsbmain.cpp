// The gsb* calls of Zonelib: each exported function is its frame (cframe.h)
// around a GSBObject member. Their handles come from the one handle table,
// numbered so that a closed handle's number is never given again (a stale
// handle names nothing); a call holds its object alive even if another
// thread closes the handle meanwhile.
//
// Beside them, the C calls of the class interface: the factories of its
// geometry objects, the converters to and from the clipper's polygons and
// the shape functions.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "boundary/capi/cframe.h"
#include "boundary/spatial.h"
#include "gpc.h"
#include "zonelib.h"

// Gives the cframe templates GSBObject's handle type and the way AdoptHandle destroys an object
// that found no free handle.
template <>
struct HandleKind<GSBObject> {
  static constexpr uint32_t kType = kHandleGsbObject;
  static void Discard(GSBObject* object) { delete object; }
};

// A failed allocation gives null instead of throwing across the C interface.
ZONELIB_API CSpatial* makeSpatial(void) { return new (std::nothrow) CSpatial; }

// *handle is zeroed before anything else, so a failure that throws leaves it 0.
ZONELIB_API int32_t gsbObjectFileOpen(uint32_t context, const char* path, uint32_t mode,
                                      int32_t version, uint32_t* handle) {
  if (!handle) return -1;
  *handle = 0;
  return Guarded(int32_t{-1}, [&] {
    auto object = std::make_unique<GSBObject>(context, path, mode, version);
    // Validity is read before the release, because AdoptHandle deletes the object when no handle
    // is free. An object that is not valid still gets a handle: the result is then -1, but a
    // nonzero *handle must still be closed.
    const bool valid = object->IsValid();
    *handle = AdoptHandle(object.release(), HandleTable::kNeverReissued);
    return *handle && valid ? 1 : -1;
  });
}

ZONELIB_API int32_t gsbObjectFileClose(uint32_t handle) {
  // The object is deleted either way; -1 tells the caller it was never valid.
  return DestroyHandle<GSBObject>(handle, [](GSBObject* o) {
    const bool valid = o->IsValid();
    delete o;
    return valid ? 1 : -1;
  });
}

// Each query below runs its member on the live object; a handle that names no GSBObject gives -1
// and records nothing.
ZONELIB_API int32_t gsbObjectHandleFileQuery(uint32_t handle, pipObjectFileInfoStruct* info) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.HandleFileQuery(info); });
}
ZONELIB_API int32_t gsbObjectHandleFileQueryEx(uint32_t handle,
                                               pipObjectFileExtraInfoStruct* info) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.HandleFileQueryEx(info); });
}
ZONELIB_API int32_t gsbObjectGetAttributeCount(uint32_t handle, int32_t* count) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.GetAttributeCount(count); });
}
ZONELIB_API int32_t gsbObjectGetAttributeInfoByNumber(uint32_t handle, uint32_t n,
                                                      gdlAttributeInfoStruct* info) {
  return WithHandle<GSBObject>(handle,
                               [&](GSBObject& o) { return o.GetAttributeInfoByNumber(n, info); });
}
ZONELIB_API int32_t gsbObjectGetAttributeInfoByName(uint32_t handle, const char* name,
                                                    gdlAttributeInfoStruct* info) {
  return WithHandle<GSBObject>(handle,
                               [&](GSBObject& o) { return o.GetAttributeInfoByName(name, info); });
}
ZONELIB_API int32_t gsbObjectFindFirstContaining(uint32_t handle, int32_t x, int32_t y,
                                                 uint32_t radius, char* name, int32_t size) {
  return WithHandle<GSBObject>(
      handle, [&](GSBObject& o) { return o.FindFirstContaining(x, y, radius, name, size); });
}
ZONELIB_API int32_t gsbObjectFindNext(uint32_t handle, char* name, int32_t size) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.FindNext(name, size); });
}
ZONELIB_API int32_t gsbObjectFindFirstNearest(uint32_t handle, int32_t x, int32_t y, uint32_t count,
                                              char* name, int32_t size) {
  return WithHandle<GSBObject>(
      handle, [&](GSBObject& o) { return o.FindFirstNearest(x, y, count, name, size); });
}
ZONELIB_API int32_t gsbObjectFindFirstNearestEx(uint32_t handle, int32_t x, int32_t y,
                                                uint32_t count, const char* criteria, char* name,
                                                int32_t size) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) {
    return o.FindFirstNearestEx(x, y, count, criteria, name, size);
  });
}
ZONELIB_API int32_t gsbObjectSetSearchDistance(uint32_t handle, uint32_t distance) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.SetSearchDistance(distance); });
}
ZONELIB_API int32_t gsbObjectGetInfo(uint32_t handle, pipObjectInfoStruct* info) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.GetInfo(info); });
}
ZONELIB_API int32_t gsbObjectDistanceToBorder(uint32_t handle, int32_t x, int32_t y) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.DistanceToBorder(x, y); });
}
ZONELIB_API int32_t gsbObjectFindNearestPointOrLine(uint32_t handle, const CGsbShape* query,
                                                    CGsbShape** result, int32_t kind,
                                                    int32_t distance) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) {
    return o.FindNearestPointOrLine(query, result, kind, distance);
  });
}
ZONELIB_API int32_t gsbObjectFindNextPointOrLine(uint32_t handle, CGsbShape** result,
                                                 int32_t kind) {
  return WithHandle<GSBObject>(handle,
                               [&](GSBObject& o) { return o.FindNextPointOrLine(result, kind); });
}
ZONELIB_API int32_t gsbObjectFindPolygonOverlapPercentage(uint32_t handle, const CGsbShape* query,
                                                          CGsbShape** result, double* percentage) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) {
    return o.FindPolygonOverlapPercentage(query, result, percentage);
  });
}
ZONELIB_API int32_t gsbObjectFindNextPolygonOverlapPercentage(uint32_t handle, CGsbShape** result,
                                                              double* percentage) {
  return WithHandle<GSBObject>(
      handle, [&](GSBObject& o) { return o.FindNextPolygonOverlapPercentage(result, percentage); });
}
// Only the low word of the object's handle is returned, cast to int32_t; the high word is dropped,
// and a failure gives -1.
ZONELIB_API int32_t gsbObjectGetHandle(uint32_t handle) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) {
    uint32_t low = 0, high = 0;
    return o.GetHandle(&low, &high) == 1 ? static_cast<int32_t>(low) : -1;
  });
}
ZONELIB_API int32_t gsbObjectFileGoto(uint32_t handle, uint32_t offset) {
  return WithHandle<GSBObject>(handle, [&](GSBObject& o) { return o.FileGoto(offset, 0); });
}

// ---------------------------------------------------------------------------
// Factories

namespace {

// Allocation failures become a null object: nothing may leave a C call.
template <typename T, typename... Args>
T* Make(Args... args) {
  // Arguments are taken by value and passed on, so every constructor's exception, not only
  // bad_alloc, becomes a null result.
  try {
    return new T(args...);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

ZONELIB_API CGsbShape* makeGsbShape(void) { return Make<CGsbShape>(); }
ZONELIB_API CPolyPolygon* makePolyPolygon(void) { return Make<CPolyPolygon>(); }
ZONELIB_API CPolyLine* makePolyLine(void) { return Make<CPolyLine>(); }
ZONELIB_API CPipPoint* makePipPoint(void) { return Make<CPipPoint>(); }
ZONELIB_API CPipPoint* makePipPointXY(double x, double y) { return Make<CPipPoint>(x, y); }

ZONELIB_API CPolyLine* makePolyLineXY(const double* xs, const double* ys, const int* counts,
                                      int parts) {
  // The arrays are required only when there are parts; with parts of 0 or below, null arrays reach
  // the constructor.
  if (parts > 0 && (!xs || !ys || !counts)) return nullptr;
  return Make<CPolyLine>(xs, ys, counts, parts);
}

// ---------------------------------------------------------------------------
// Converters

namespace {

// A record of count contours with hole flags 0 and empty vertex lists; false,
// with the record empty, when memory runs out.
bool AllocateContours(gpc_polygon* out, int count) {
  // Initialising first means every return leaves out in a state gpc_free_polygon accepts, empty on
  // failure. calloc zeroes the hole flags and each vertex list's count and pointer.
  gpc_init_polygon(out);
  if (count <= 0) return true;
  out->hole = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
  if (!out->hole) return false;
  out->contour = static_cast<gpc_vertex_list*>(std::calloc(count, sizeof(gpc_vertex_list)));
  if (!out->contour) {
    gpc_free_polygon(out);
    return false;
  }
  out->contour_count = count;
  return true;
}

// Fills contour c with n points from point(i); false, with the record
// emptied, when memory runs out.
template <typename PointAt>
bool FillContour(gpc_polygon* out, int c, int n, PointAt point) {
  // With n of 0 or below the vertex pointer stays null and the count becomes 0. A failed
  // allocation frees the whole record, including contours already filled, so callers simply stop.
  gpc_vertex_list& list = out->contour[c];
  if (n > 0) {
    list.vertex = static_cast<gpc_vertex*>(std::malloc(sizeof(gpc_vertex) * size_t(n)));
    if (!list.vertex) {
      gpc_free_polygon(out);
      return false;
    }
  }
  for (int i = 0; i < n; ++i) {
    CPipPoint p = point(i);
    list.vertex[i] = {p.getX(), p.getY()};
  }
  list.vertex_count = std::max(n, 0);
  return true;
}

}  // namespace

// A null polygons gives a record with no contours; each ring becomes one contour with hole flag 0,
// in order.
ZONELIB_API void gdlPolyPolyToGpcPoly(const CPolyPolygon* polygons, gpc_polygon* out) {
  if (!out) return;
  int count = polygons ? polygons->getCount() : 0;
  if (!AllocateContours(out, count)) return;
  for (int c = 0; c < count; ++c) {
    const CPolygon& ring = polygons->getPolygon(c);
    // The first failure stops the loop, and out is left empty.
    if (!FillContour(out, c, ring.getCount(), [&](int i) { return ring.getPoint(i); })) return;
  }
}

// A segment chain always becomes a single contour; a null chain gives an empty record.
ZONELIB_API void gdlPolyToGpcPoly(const CSegmentChain* chain, gpc_polygon* out) {
  if (!out) return;
  if (!chain) {
    gpc_init_polygon(out);
    return;
  }
  if (!AllocateContours(out, 1)) return;
  FillContour(out, 0, chain->getPointCount(), [&](int i) { return chain->getPoint(i); });
}

// out is reset first so that every early return leaves it empty.
ZONELIB_API void gpcPolyToGdlPoly(const gpc_polygon* polygon, CPolyPolygon* out) {
  if (!out) return;
  out->reset();
  if (!polygon || polygon->contour_count <= 0 || !polygon->contour) return;
  try {
    std::vector<double> xs, ys;
    std::vector<int> counts;
    for (int c = 0; c < polygon->contour_count; ++c) {
      const gpc_vertex_list& list = polygon->contour[c];
      // A null vertex list or a negative count becomes a contour of 0 points, but it still takes
      // its place in counts.
      int n = list.vertex ? std::max(list.vertex_count, 0) : 0;
      for (int i = 0; i < n; ++i) {
        xs.push_back(list.vertex[i].x);
        ys.push_back(list.vertex[i].y);
      }
      counts.push_back(n);
    }
    // A failed allocation on the way leaves out reset rather than holding part of the polygon.
    out->set(xs.data(), ys.data(), counts.data(), static_cast<int>(counts.size()));
  } catch (const std::bad_alloc&) {
    out->reset();
  }
}

// ---------------------------------------------------------------------------
// Shape functions

namespace {

// The result for a shape that is not a point, or for a null distance pointer.
constexpr int32_t kNotAPointShape = -3;

// Feet truncated to a whole number that fits the result.
int32_t Truncated(double feet) {
  // The negated comparison also sends NaN to the largest value. For example, 3e9 gives 2147483647
  // and 12.9 gives 12.
  if (!(feet < 2147483647.0)) return 2147483647;
  return static_cast<int32_t>(feet);
}

// Null unless the shape is of type kShapePoint and its geometry is a CPipPoint.
const CPipPoint* PointOf(const CGsbShape* shape) {
  if (!shape || shape->getType() != kShapePoint) return nullptr;
  return dynamic_cast<const CPipPoint*>(shape->getGeometry());
}

template <typename Measure>
int32_t PointShapeDistance(const CGsbShape* a, const CGsbShape* b, int32_t* distance,
                           Measure measure) {
  const CPipPoint* p = PointOf(a);
  const CPipPoint* q = PointOf(b);
  if (!p || !q || !distance) return kNotAPointShape;
  *distance = Truncated(measure(*p, *q));
  return 1;
}

template <typename Measure>
int32_t GeometryDistance(const CGsbShape* a, const CGsbShape* b, int32_t* distance,
                         Measure measure) {
  // A missing shape or geometry gives -1 and sets the distance to 0 when a pointer is given; a
  // null distance alone gives -1 with nothing written.
  if (!a || !b || !a->getGeometry() || !b->getGeometry()) {
    if (distance) *distance = 0;
    return -1;
  }
  if (!distance) return -1;
  *distance = Truncated(measure(*a->getGeometry(), b->getGeometry()));
  return 1;
}

}  // namespace

ZONELIB_API int32_t gsbShapeGetStr(const CGsbShape* shape, int32_t which, char* buffer,
                                   int32_t size) {
  // A size below 1 is refused; any result of get other than 1 becomes 0.
  if (!shape || !buffer || size < 1) return -1;
  return shape->get(which, buffer, size) == 1 ? 1 : 0;
}

// The caller's pointer is set to null, so freeing the same shape again does nothing; the result is
// always 1.
ZONELIB_API int32_t gsbShapeFree(CGsbShape** shape) {
  if (shape && *shape) {
    delete *shape;
    *shape = nullptr;
  }
  return 1;
}

// gsbDistance and gsbManhattanDistance accept only point shapes, while gsbNearDistance and
// gsbFarDistance take any geometry through minDistance and maxDistance.
ZONELIB_API int32_t gsbDistance(const CGsbShape* a, const CGsbShape* b, int32_t* distance) {
  return PointShapeDistance(a, b, distance,
                            [](const CPipPoint& p, const CPipPoint& q) { return p.distance(q); });
}

ZONELIB_API int32_t gsbManhattanDistance(const CGsbShape* a, const CGsbShape* b,
                                         int32_t* distance) {
  return PointShapeDistance(a, b, distance, [](const CPipPoint& p, const CPipPoint& q) {
    return p.manhattanDistance(q);
  });
}

ZONELIB_API int32_t gsbNearDistance(const CGsbShape* a, const CGsbShape* b, int32_t* distance) {
  return GeometryDistance(a, b, distance,
                          [](const IGeometry& g, IGeometry* o) { return g.minDistance(o); });
}

ZONELIB_API int32_t gsbFarDistance(const CGsbShape* a, const CGsbShape* b, int32_t* distance) {
  return GeometryDistance(a, b, distance,
                          [](const IGeometry& g, IGeometry* o) { return g.maxDistance(o); });
}
