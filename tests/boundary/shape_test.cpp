/*
 * Tests the growable collections, the shape wrapper around one geometry, the C-style shape calls,
 * the converters between the library's polygons and the clipper's polygon records, and the C calls
 * the shared library exports. Collections are filled with add and read with moveFirst, moveNext
 * and getCurrent, which share one cursor per collection. Shapes get a geometry and a type through
 * setGeometry and setType, and are then read through get, the string call or the distance calls.
 * Shapes made by makeGsbShape are released with gsbShapeFree, which takes a pointer to the
 * caller's pointer.
 */
#include "boundary/shape.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "boundary/polygon.h"
#include "gpc.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

TEST(CollectionTest, GrowsAndWalks) {
  // Starting capacities of 25, 0, -4 and 1 each still take 60 adds, so growth works from any
  // starting size, zero and negative ones included.
  for (int capacity : {25, 0, -4, 1}) {
    SCOPED_TRACE(capacity);
    CLongCollection c(capacity);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(c.add(i * 3), 1);
    EXPECT_EQ(c.getCount(), 60);
    int32_t v = -1, seen = 0;
    // The walk ends when moveNext returns 0; each step gives the next value in the order added, so
    // step k reads 3k.
    for (int ok = c.moveFirst(); ok; ok = c.moveNext()) {
      ASSERT_EQ(c.getCurrent(v), 1);
      EXPECT_EQ(v, seen * 3);
      ++seen;
    }
    EXPECT_EQ(seen, 60);
    v = -7;
    EXPECT_EQ(c.getCurrent(v), 0);  // past the last: the output stays
    EXPECT_EQ(v, -7);
  }
  CDoubleCollection d;
  d.add(1.5);
  d.add(2.5);
  // reset empties the collection, and a later add starts again at the front, so the cursor finds
  // 9.0 first.
  d.reset();
  EXPECT_EQ(d.getCount(), 0);
  d.add(9.0);
  double x = 0;
  d.moveFirst();
  EXPECT_EQ(d.getCurrent(x), 1);
  EXPECT_EQ(x, 9.0);
}

TEST(CollectionTest, CopyAndAssign) {
  CDoubleCollection big(100);
  for (int i = 0; i < 40; ++i) big.add(i);
  big.moveFirst();
  big.moveNext();
  // big's cursor sits on index 1 after moveFirst and one moveNext, so the copy reads 1.0 without
  // being moved.
  CDoubleCollection copy(big);
  double v = 0;
  EXPECT_EQ(copy.getCurrent(v), 1);  // the cursor is copied too
  EXPECT_EQ(v, 1.0);
  CDoubleCollection small(2);
  small.add(7);
  small = big;  // takes the larger capacity
  EXPECT_EQ(small.getCount(), 40);
  small.moveFirst();
  for (int i = 0; i < 39; ++i) small.moveNext();
  EXPECT_EQ(small.getCurrent(v), 1);
  EXPECT_EQ(v, 39.0);
  // Assigning a collection to itself keeps all 40 values.
  small = small;
  EXPECT_EQ(small.getCount(), 40);
  CDoubleCollection shorter(3);
  shorter.add(1);
  big = shorter;  // keeps its own larger array
  EXPECT_EQ(big.getCount(), 1);
  // 200 more adds after the single copied value give a count of 201.
  for (int i = 0; i < 200; ++i) big.add(i);
  EXPECT_EQ(big.getCount(), 201);
}

TEST(CGsbShapeTest, NumbersAndTexts) {
  CGsbShape empty;
  int value = -1;
  char text[8] = "xxxxxxx";
  // A shape with no geometry answers 0 to both number and text codes and leaves the outputs as
  // they were.
  EXPECT_EQ(empty.get(GSB_SHAPE_TYPE, &value), 0);
  EXPECT_EQ(empty.get(GSB_SHAPE_NAME, text, 8), 0);
  EXPECT_STREQ(text, "xxxxxxx");

  CGsbShape shape;
  auto* polygons = new CPolyPolygon;
  double xs[] = {0, 1, 1}, ys[] = {0, 0, 1};
  polygons->addPolygon(CPolygon(xs, ys, 3));
  // The expected point count of 8 is 4 points for each of the two triangles, as the converter test
  // also reads 4 vertices from a 3-point triangle.
  polygons->addPolygon(CPolygon(xs, ys, 3));
  polygons->setName("Bladen");
  shape.setGeometry(polygons);
  shape.setType(GSB_SHAPE_POLYGON);
  // Each row pairs a code with the result and the value get should give for it.
  struct {
    int what, result, value;
  } numbers[] = {{GSB_SHAPE_TYPE, 1, GSB_SHAPE_POLYGON},
                 {GSB_SHAPE_PART_COUNT, 1, 2},
                 {GSB_SHAPE_POINT_COUNT, 1, 8},
                 {7, 0, -1}};
  // The code 7 is not one get answers, so it returns 0 and value stays -1.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.what);
    value = -1;
    EXPECT_EQ(shape.get(n.what, &value), n.result);
    EXPECT_EQ(value, n.value);
  }
  char four[4];
  // A 4-byte buffer holds 3 characters and the terminator, so the name is cut to Bla and the call
  // still reports success.
  EXPECT_EQ(shape.get(GSB_SHAPE_NAME, four, 4), 1);
  EXPECT_STREQ(four, "Bla");
  // Another code writes a number 0.0, but never past the buffer.
  char guard[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(shape.get(9, guard, 3), 0);
  // Only the 3 bytes of the given length are zeroed; the bytes holding d, e and f are untouched.
  EXPECT_EQ(std::string(guard, 6), std::string("\0\0\0def", 6));

  CGsbShape pointShape;
  // A point geometry reports one point even though no type was set on the shape.
  pointShape.setGeometry(new CPipPoint(1.0, 2.0));
  EXPECT_EQ(pointShape.get(GSB_SHAPE_POINT_COUNT, &value), 1);
  EXPECT_EQ(value, 1);
}

TEST(CGsbShapeTest, CopiesShareTheGeometryAndDeleteItOnce) {
  auto shape = std::make_unique<CGsbShape>();
  shape->setGeometry(new CPipPoint(3.0, 4.0));
  // The copy and the assignment both end up holding the same point pointer as shape, as the next
  // check shows for the copy.
  CGsbShape copy(*shape);
  CGsbShape assigned;
  assigned.setGeometry(new CPipPoint(0.0, 0.0));
  assigned = *shape;
  EXPECT_EQ(copy.getGeometry(), shape->getGeometry());
  shape.reset();  // the copies keep the point alive
  EXPECT_EQ(copy.getGeometry()->getPointCount(), 1);
  copy.setGeometry(copy.getGeometry());  // the same geometry again: kept, not deleted
  EXPECT_EQ(assigned.getGeometry()->getPointCount(), 1);
}

TEST(ShapeFunctionsTest, TextsFreeAndDistances) {
  CGsbShape* a = makeGsbShape();
  ASSERT_NE(a, nullptr);
  char buffer[16] = "zzz";
  // A null shape or a buffer length of 0 is refused with -1, while a shape without a geometry
  // gives 0.
  EXPECT_EQ(gsbShapeGetStr(nullptr, GSB_SHAPE_NAME, buffer, 16), -1);
  EXPECT_EQ(gsbShapeGetStr(a, GSB_SHAPE_NAME, buffer, 0), -1);
  EXPECT_EQ(gsbShapeGetStr(a, GSB_SHAPE_NAME, buffer, 16), 0);  // no geometry
  CPipPoint* p = makePipPointXY(0.0, 60.0);
  p->setName("Oslo");
  a->setGeometry(p);
  a->setType(GSB_SHAPE_POINT);
  // With a 1-byte buffer only the terminator fits, yet the call counts as a success.
  EXPECT_EQ(gsbShapeGetStr(a, GSB_SHAPE_NAME, buffer, 1), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(gsbShapeGetStr(a, GSB_SHAPE_NAME, buffer, 16), 1);
  EXPECT_STREQ(buffer, "Oslo");
  // The type code has no text form, so the string call returns 0.
  EXPECT_EQ(gsbShapeGetStr(a, GSB_SHAPE_TYPE, buffer, 16), 0);

  CGsbShape* b = makeGsbShape();
  b->setGeometry(makePipPointXY(1.0, 60.0));
  b->setType(GSB_SHAPE_POINT);
  int32_t d = -1;
  // The points lie one degree of longitude apart at 60 degrees north, and all three distance calls
  // give the same 182160 for two points.
  EXPECT_EQ(gsbDistance(a, b, &d), 1);
  EXPECT_EQ(d, 182160);  // 364320 x cos 60
  EXPECT_EQ(gsbManhattanDistance(a, b, &d), 1);
  EXPECT_EQ(d, 182160);
  EXPECT_EQ(gsbNearDistance(a, b, &d), 1);
  EXPECT_EQ(d, 182160);

  CGsbShape* line = makeGsbShape();
  double xs[] = {0, 1}, ys[] = {0, 0};
  int counts[] = {2};
  line->setGeometry(makePolyLineXY(xs, ys, counts, 1));
  line->setType(GSB_SHAPE_LINE);
  // gsbDistance refuses a point against a line with -3, while gsbFarDistance accepts a line and a
  // point.
  EXPECT_EQ(gsbDistance(a, line, &d), -3);
  EXPECT_EQ(gsbFarDistance(line, b, &d), 1);
  CGsbShape* bare = makeGsbShape();
  bare->setType(GSB_SHAPE_POINT);
  EXPECT_EQ(gsbDistance(a, bare, &d), -3);  // a point type without a point
  d = 5;
  // gsbNearDistance sets the output to 0 even though it fails with -1 on the shape without a
  // point.
  EXPECT_EQ(gsbNearDistance(a, bare, &d), -1);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(gsbNearDistance(a, nullptr, &d), -1);

  // Freeing nulls the held pointer, and a second call on the nulled pointer still returns 1.
  for (CGsbShape* s : {a, b, line, bare}) {
    CGsbShape* held = s;
    EXPECT_EQ(gsbShapeFree(&held), 1);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(gsbShapeFree(&held), 1);
  }
}

TEST(ConverterTest, RoundTrips) {
  double xs[] = {0, 2, 0}, ys[] = {0, 0, 2};
  CPolygon triangle(xs, ys, 3);
  gpc_polygon record;
  // The single-polygon converter makes one outer contour (hole flag 0) of 4 vertices from 3
  // points, the last back at x 0.
  gdlPolyToGpcPoly(&triangle, &record);
  ASSERT_EQ(record.contour_count, 1);
  EXPECT_EQ(record.hole[0], 0);
  EXPECT_EQ(record.contour[0].vertex_count, 4);
  EXPECT_EQ(record.contour[0].vertex[3].x, 0.0);
  gpc_free_polygon(&record);

  CPolyPolygon list;
  list.addPolygon(triangle);
  double sx[] = {5, 6, 6, 5}, sy[] = {5, 5, 6, 6};
  list.addPolygon(CPolygon(sx, sy, 4));
  // Through the list converter the same triangle gives 3 vertices, not the 4 of the single-polygon
  // converter.
  gdlPolyPolyToGpcPoly(&list, &record);
  ASSERT_EQ(record.contour_count, 2);
  EXPECT_EQ(record.contour[0].vertex_count, 3);
  EXPECT_EQ(record.contour[1].vertex_count, 4);
  CPolyPolygon back;
  back.setName("dropped by the reset");
  // Equality with the unnamed list shows the target is cleared before it is filled.
  gpcPolyToGdlPoly(&record, &back);
  EXPECT_TRUE(back == list);
  gpc_free_polygon(&record);

  CPolyPolygon empty;
  // An empty list yields a record with no contours and null hole and contour arrays.
  gdlPolyPolyToGpcPoly(&empty, &record);
  EXPECT_EQ(record.contour_count, 0);
  EXPECT_EQ(static_cast<const void*>(record.hole), nullptr);
  EXPECT_EQ(static_cast<const void*>(record.contour), nullptr);

  // A square with a hole from the clipper: holes become polygons of their own.
  gpc_vertex outer[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  gpc_vertex inner[] = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};
  gpc_vertex_list contours[] = {{4, outer}, {4, inner}};
  int32_t holes[] = {0, 1};
  // The record is built on stack arrays here, so it is not passed to gpc_free_polygon.
  gpc_polygon withHole = {2, holes, contours};
  gpcPolyToGdlPoly(&withHole, &back);
  ASSERT_EQ(back.getCount(), 2);
  EXPECT_EQ(back.getPolygon(1).getCount(), 4);
  EXPECT_EQ(back.getPolygon(1).getPoint(4).getX(), 1.0);
}

// The clipper, the factories, the converters and the facade calls are part
// of the shared library's C interface.
TEST(GeometryExportsTest, CallsAreExported) {
  // RTLD_NOW resolves every symbol at load so an unresolved dependency fails the open here, and
  // RTLD_LOCAL keeps the library's symbols out of the global namespace.
  void* library = dlopen(GSB_ZONELIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"gpc_polygon_clip",
                           "gpc_free_polygon",
                           "gpc_init_polygon",
                           "makeGsbShape",
                           "makePolyPolygon",
                           "makePolyLine",
                           "makeSpatial",
                           "makePipPoint",
                           "makePipPointXY",
                           "makePolyLineXY",
                           "gdlPolyPolyToGpcPoly",
                           "gdlPolyToGpcPoly",
                           "gpcPolyToGdlPoly",
                           "gsbShapeGetStr",
                           "gsbShapeFree",
                           "gsbDistance",
                           "gsbManhattanDistance",
                           "gsbNearDistance",
                           "gsbFarDistance",
                           "gsbObjectFileOpen",
                           "gsbObjectFileClose",
                           "gsbObjectFindNearestPointOrLine",
                           "gsbObjectFindNextPolygonOverlapPercentage",
                           "gsbObjectGetHandle",
                           "gsbObjectFileGoto"}) {
    // dlsym returns null for a name the library does not export; the name is streamed so a failure
    // shows which call it was.
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace

}  // namespace GSB_UNITY_ID
