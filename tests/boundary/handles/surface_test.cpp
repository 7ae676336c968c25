/*
 * Tests the surface search handle over region files built from triangles. ParseSurfacePlane and
 * SplitSurfaceTexts split '|'-separated plane and name strings. After a file is opened, find-first
 * and find-next give the plane value of each triangle holding a point. Get-info and get-coords
 * then report on the current hit.
 */
#include "boundary/handles/surface_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/boundary/search_fixture.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;
using searchtest::OpenFile;

// The triangle (0, 0), (4, 0), (0, 4) in degrees, whose doubled area is 16.
Obj Triangle(std::string name, std::string plane, int32_t shift = 0) {
  return searchtest::Region(std::move(name), {{{shift, 0}, {4000000 + shift, 0}, {shift, 4000000}}},
                            std::move(plane));
}

// Empty fields are skipped as strtok skips them, a field that does not parse gives 0, and missing
// trailing fields stay 0. SplitSurfaceTexts pads to the asked count with empty strings.
TEST(SurfaceTextTest, SplitAsStrtokDoes) {
  struct Case {
    const char* text;
    double a, b, c, d;
  } cases[] = {
      {"2|3|10|1", 2, 3, 10, 1}, {"2||10|16", 2, 10, 16, 0}, {"|1.5|-2e1", 1.5, -20, 0, 0},
      {" 7|+3|x|4", 7, 3, 0, 4}, {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const SurfacePlane p = ParseSurfacePlane(c.text);
    EXPECT_EQ(p.a, c.a) << c.text;
    EXPECT_EQ(p.b, c.b) << c.text;
    EXPECT_EQ(p.c, c.c) << c.text;
    EXPECT_EQ(p.d, c.d) << c.text;
  }
  EXPECT_EQ(SplitSurfaceTexts("one||two", 3), (std::vector<std::string>{"one", "two", ""}));
}

class SurfaceTest : public searchtest::FileTest {};

TEST_F(SurfaceTest, ValuesOfThePlane) {
  // Both triangles hold the point (1, 2) degrees, since the second is moved east by only one
  // millionth of a degree.
  const std::string path = Build({Triangle("a|b|c", "2|3|10|16"), Triangle("x", "1|1|1|0", 1)});
  uint32_t h = 0;
  ASSERT_EQ(pipSurfFileOpen(c_.handle(), path.c_str(), 1, &h), 1);
  int32_t value = 0;
  ASSERT_EQ(pipSurfFindFirstValue(h, 1000000, 2000000, &value), 1);
  // 18 fits a*x + b*y + c with the point in degrees: 2*1 + 3*2 + 10. The second plane gives 1 + 2
  // + 1 = 4.
  EXPECT_EQ(value, 18);
  ASSERT_EQ(pipSurfFindNextValue(h, &value), 1) << "the second triangle holds the point too";
  EXPECT_EQ(value, 4);
  EXPECT_EQ(pipSurfFindNextValue(h, &value), 0);
  // A find that reaches no further triangle sets the value to -1.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(pipSurfFindFirstValue(h, 5000000, 5000000, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(pipSurfFindFirstValue(h, 0, 0, nullptr), -1);
  EXPECT_EQ(pipSurfFileClose(h), 1);
}

TEST_F(SurfaceTest, InfoWeightsAndTexts) {
  const std::string longText(60, 'L');
  const std::string path = Build(
      {Triangle(longText + "|second|third", "2|3|10|16"), Triangle("flat", "2|3|10", 8000000)});
  OpenFile f(c_, path);
  int32_t value = 0;
  ASSERT_EQ(pipSurfFindFirstValue(f.handle(), 0, 0, &value), 1);
  pipSurfInfo info;
  ASSERT_EQ(pipSurfGetInfo(f.handle(), &info), 1);
  EXPECT_DOUBLE_EQ(info.weights[0], 1.0) << "at the first vertex";
  EXPECT_DOUBLE_EQ(info.weights[1], 0.0);
  EXPECT_DOUBLE_EQ(info.weights[2], 0.0);
  // The first text is cut to 41 characters.
  EXPECT_EQ(std::string(info.text1), std::string(41, 'L'));
  EXPECT_STREQ(info.text2, "second");
  EXPECT_STREQ(info.text3, "third");
  EXPECT_EQ(info.bounds[0], -1);

  // (9, 1) lies only in the flat triangle, whose corners are moved 8 degrees east to (8, 0), (12,
  // 0) and (8, 4).
  ASSERT_EQ(pipSurfFindFirstValue(f.handle(), 9000000, 1000000, &value), 1);
  ASSERT_EQ(pipSurfGetInfo(f.handle(), &info), 1);
  EXPECT_EQ(info.weights[0], 0.0) << "d missing: a surface without slope";
  EXPECT_EQ(info.weights[1], 0.0);
  EXPECT_STREQ(info.text1, "flat");
  EXPECT_STREQ(info.text2, "");

  int32_t corners[6];
  uint32_t count = 0;
  ASSERT_EQ(pipSurfGetCoords(f.handle(), corners, 3, &count), 1);
  EXPECT_EQ(count, 3u);
  // The capacity counts corners, not integers, so room for two corners fails for a triangle.
  EXPECT_EQ(pipSurfGetCoords(f.handle(), corners, 2, &count), -1);
  EXPECT_EQ(pipSurfGetCoords(f.handle(), nullptr, 3, &count), -1);
}

}  // namespace

}  // namespace GSB_UNITY_ID
