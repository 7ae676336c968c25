// gsbtool distance answers by the rule docs/gsbtool.md states, computed
// here from the object's points as the C interface gives them: whole feet
// from the corner of the object's rectangle, edges as the file stores them,
// the foot of the perpendicular, the result cut to whole feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/boundary_objects.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::SharedDataPath;
using testsupport::TempDir;

// A point in feet, measured east and north from the origin that DocumentedDistance works out from
// an object's points.
struct Feet {
  double x, y;
};

// The rule of docs/gsbtool.md for a region with segment records.
class DocumentedDistance {
 public:
  explicit DocumentedDistance(std::vector<std::vector<std::pair<int32_t, int32_t>>> rings)
      : rings_(std::move(rings)) {
    // Both minima start at INT32_MAX and fall to one below the smallest coordinate. An empty set
    // of rings would leave them there, which is why the test first requires rings.
    x0_ = y0_ = INT32_MAX;
    for (const auto& ring : rings_)
      for (const auto& [x, y] : ring) {
        x0_ = std::min(x0_, int64_t(x) - 1);
        y0_ = std::min(y0_, int64_t(y) - 1);
      }
    // The scale east uses the cosine of the origin's latitude. The factor turns millionths of a
    // degree into radians, so x feet shrink toward the poles while y feet do not.
    cx_ = std::cos(double(y0_) * 1.745329252e-8) * 0.36432;
  }

  int64_t West() const { return x0_; }
  int64_t South() const { return y0_; }

  // Returns the least distance in whole feet from the query to any edge of any ring. Each ring is
  // closed by pairing vertex i with the one before it, so vertex 0 pairs with the last.
  int64_t operator()(int32_t qx, int32_t qy) const {
    const Feet q = ToFeet(qx, qy);
    double least = DBL_MAX;
    for (const auto& ring : rings_) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i == 0 ? ring.size() - 1 : i - 1];
        const Feet p = ToFeet(a.first, a.second), r = ToFeet(ring[i].first, ring[i].second);
        // Each edge runs from its lower-x end (on a tie, its lower-y end), so the rounding below
        // does not depend on the ring's direction.
        const bool pFirst = p.x < r.x || (p.x == r.x && p.y <= r.y);
        const Feet l = pFirst ? p : r, h = pFirst ? r : p;
        const double ex = h.x - l.x, ey = h.y - l.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        const double stored = std::trunc(length);
        // The unit direction is cut to seven decimals. A zero-length edge takes direction (1, 0)
        // rather than dividing by zero, so its distance is just the distance to that point.
        const double ux = length == 0 ? 1.0 : std::trunc(ex / length * 1e7) * 1e-7;
        const double uy = length == 0 ? 0.0 : std::trunc(ey / length * 1e7) * 1e-7;
        const double dx = q.x - l.x, dy = q.y - l.y;
        // across is the perpendicular offset from the edge's line and along is the position along
        // it. Past either end, the overshoot beyond 0 or the stored, truncated length adds to the
        // squared distance.
        const double across = dy * ux - dx * uy, along = dy * uy + dx * ux;
        double d2 = across * across;
        if (along < 0) d2 += along * along;
        if (along > stored) d2 += (along - stored) * (along - stored);
        // Any edge within one foot ends the search at 0.
        if (d2 < 1) return 0;
        least = std::min(least, d2);
      }
    }
    return int64_t(std::trunc(std::sqrt(least)));
  }

 private:
  Feet ToFeet(int32_t x, int32_t y) const {
    // Adds 0.5 and truncates, so values of at least -0.5 round to the nearest foot.
    return {std::trunc(double(x - x0_) * cx_ + 0.5), std::trunc(double(y - y0_) * 0.36432 + 0.5)};
  }

  std::vector<std::vector<std::pair<int32_t, int32_t>>> rings_;
  int64_t x0_, y0_;
  double cx_;
};

TEST(GsbtoolDistance, AnswersFollowTheDocumentedRule) {
  TempDir dir;
  const std::string gsb = dir.File("nc.gsb");
  const testsupport::Outcome made = testsupport::RunProgram(
      dir, GSBTOOL_PATH, {"import", SharedDataPath("nc/nc.shp"), gsb, "NAME"});
  ASSERT_EQ(made.status, 0) << made.err;

  for (const char* county : {"Wake", "Dare", "Cherokee"}) {
    SCOPED_TRACE(county);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> rings;
    pipObjectInfoStruct info{};
    {
      testsupport::Context context;
      uint32_t file = 0;
      ASSERT_EQ(pipObjectFileOpen(context.handle(), gsb.c_str(), 3, &file), 1);
      char name[128];
      const bool read = pipObjectFindFirstName(file, county, name, sizeof name) == 1 &&
                        testsupport::CurrentRings(file, &rings) &&
                        pipObjectGetInfo(file, &info) == 1;
      // The file is closed before the assertions, so a failed read still releases it.
      pipObjectFileClose(file);
      ASSERT_TRUE(read);
      ASSERT_FALSE(rings.empty());
    }
    const DocumentedDistance rule(rings);
    // The origin is the rectangle's corner: a millionth beyond the points.
    EXPECT_EQ(rule.West(), info.bounds[0]);
    EXPECT_EQ(rule.South(), info.bounds[1]);

    // A grid over the rectangle and a margin round it (so points west and
    // south of the origin too), each vertex and the middle of each edge.
    std::vector<std::pair<int32_t, int32_t>> asked;
    const int64_t w = info.bounds[2] - info.bounds[0], h = info.bounds[3] - info.bounds[1];
    // 27 by 27 steps from -3/20 to 23/20 of the rectangle reach beyond it on every side. The extra
    // i*37 and k*53 keep points off exact fractions of the bounds.
    for (int i = -3; i <= 23; ++i)
      for (int k = -3; k <= 23; ++k)
        asked.push_back({int32_t(info.bounds[0] + w * i / 20 + i * 37),
                         int32_t(info.bounds[1] + h * k / 20 + k * 53)});
    for (size_t i = 0; i < rings[0].size(); i += 7) {
      const auto& a = rings[0][i];
      const auto& b = rings[0][(i + 1) % rings[0].size()];
      asked.push_back(a);
      asked.push_back(
          {int32_t((int64_t(a.first) + b.first) / 2), int32_t((int64_t(a.second) + b.second) / 2)});
    }
    std::string input;
    char line[64];
    for (const auto& [x, y] : asked) {
      // Six decimals of degrees carry each coordinate's millionths exactly.
      std::snprintf(line, sizeof line, "%.6f %.6f\n", x / 1e6, y / 1e6);
      input += line;
    }
    const testsupport::Outcome run =
        testsupport::RunProgram(dir, GSBTOOL_PATH, {"distance", gsb, county}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream answers(run.out);
    std::string answer;
    size_t i = 0;
    // Answers pair with queries in order. Stopping at asked.size() and the check after the loop
    // make a missing or extra answer fail.
    for (; std::getline(answers, answer) && i < asked.size(); ++i) {
      const size_t colon = answer.find(": ");
      ASSERT_NE(colon, std::string::npos) << answer;
      const long feet = std::stol(answer.substr(colon + 2));
      EXPECT_EQ(feet, rule(asked[i].first, asked[i].second)) << answer;
    }
    EXPECT_EQ(i, asked.size());
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
