// Longitudes a whole turn apart are one place: a central meridian given a
// turn or more east or west is the same meridian, a run of points across the
// antimeridian is projected point by point where it lies, and a run that a
// projection's inverse gives split half a turn from its meridian comes back
// together.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "projection_cases.h"

namespace layerio {
namespace GSB_UNITY_ID {

namespace {

using projtest::MakeSystem;

constexpr double kC = 20;

struct System {
  int projection;
  std::vector<double> params;  // the first, the origin longitude, is set by the test
  double latitude = 40;        // where points of it are drawn
  double meridian = kC;
};

// Every projection that takes an origin longitude, with parameters it can be
// drawn with about kC.
const System kEveryMeridian[] = {
    {2, {0, 30}},
    {3, {0, 40, 33, 45, 0, 0}},
    {4, {0, 40, 90}},
    {5, {0, 40, 90}},
    {6, {0, 40, 33, 45, 0, 0}},
    {7, {0, 40, 30, 0.9996, 0, 0}},
    {8, {0, 0, 0.9996, 500000, 0}},
    {9, {0, 40, 33, 45, 0, 0}},
    {10, {0}},
    {11, {0}},
    {12, {0}},
    {13, {0}},
    {14, {0}},
    {15, {0}},
    {16, {0}},
    {17, {0}},
    {18, {0, -41, 2510000, 6023150}, -41, 173},
    {19, {0, 40, 33, 45, 0, 0}},
    {20, {0, 40, 0.9999, 0, 0}},
    {24, {0, 0, 1, 500000, 0}},
    {25, {0, 40, 0, 0}},
    {26, {0, 20}},
    {27, {0, 40, 0, 0}},
    {28, {0, 40, 90}},
    {29, {0, 40, 90}},
    {30, {0, 40, 0, 0}},
    {31, {0, 40, 0.9999, 0, 0}},
};

CoordSys SystemOn(const System& s, double meridian) {
  std::vector<double> params = s.params;
  params[0] = meridian;
  return MakeSystem(s.projection, 28, params);
}

DPoint ForwardOf(const CoordSys& cs, DPoint p) {
  LonLatToUnits(&p, &p, &cs, 1);
  return p;
}

// A meridian a turn or two east or west draws every point where the
// meridian itself draws it (it was clamped to 360, and every longitude
// turned onto it clamped again), and its inverse gives the same places.
TEST(CentralMeridian, ATurnOrMoreAwayIsTheSameMeridian) {
  for (const System& s : kEveryMeridian) {
    const double c = s.meridian, lat = s.latitude;
    const DPoint points[] = {{c + 2, lat + 3}, {c - 1.5, lat - 2}, {c + 0.5, lat}};
    const CoordSys own = SystemOn(s, c);
    for (double turns : {1.0, -1.0, 2.0, -2.0}) {
      const CoordSys turned = SystemOn(s, c + 360 * turns);
      EXPECT_EQ(turned.centralMeridian, own.centralMeridian) << s.projection << " " << turns;
      for (const DPoint& p : points) {
        const DPoint a = ForwardOf(own, p), b = ForwardOf(turned, p);
        EXPECT_NEAR(b.x, a.x, 1e-6) << s.projection << " " << turns << " at " << p.x;
        EXPECT_NEAR(b.y, a.y, 1e-6) << s.projection << " " << turns << " at " << p.x;
        DPoint back = b;
        UnitsToLonLat(&back, &back, &turned, 1);
        EXPECT_NEAR(std::remainder(back.x - p.x, 360), 0, 1e-7) << s.projection << " " << turns;
        EXPECT_NEAR(back.y, p.y, 1e-7) << s.projection << " " << turns;
      }
    }
  }
}

// The projections that give a place only within half a turn of their
// meridian: a conic (an angle n times the longitude), the polyconic (an arc
// the longitude long), an azimuthal, the transverse Mercator, Cassini.
const System kAboutTheirMeridian[] = {
    {3, {0, 50, 45, 55, 0, 0}},  {6, {0, 50, 45, 55, 0, 0}}, {9, {0, 50, 45, 55, 0, 0}},
    {27, {0, 50, 0, 0}},         {20, {0, 90, 0.994, 0, 0}}, {4, {0, 50, 90}},
    {8, {0, 0, 0.9996, 0, 0}},   {30, {0, 50, 0, 0}},        {5, {0, 50, 90}},
    {31, {0, 50, 0.9999, 0, 0}},
};

// A run of points across the antimeridian, about a meridian west of it:
// each point is drawn where it would be alone (a conic took the points west
// of the antimeridian the long way round, most of a turn from the meridian,
// which its angle makes another place), and comes back to where it was
// given, a whole turn apart being the same place.
TEST(CentralMeridian, ARunAcrossTheAntimeridianIsDrawnWhereItLies) {
  const std::vector<DPoint> run = {
      {177.5, 50}, {179.5, 51}, {-179.5, 52}, {-178.5, 53}, {178.5, 54}};
  for (const System& s : kAboutTheirMeridian) {
    const CoordSys cs = SystemOn(s, 179);
    std::vector<DPoint> drawn = run;
    LonLatToUnits(drawn.data(), drawn.data(), &cs, int(drawn.size()));
    for (size_t i = 0; i < run.size(); ++i) {
      const DPoint alone = ForwardOf(cs, run[i]);
      EXPECT_NEAR(drawn[i].x, alone.x, 1e-6) << s.projection << " at " << run[i].x;
      EXPECT_NEAR(drawn[i].y, alone.y, 1e-6) << s.projection << " at " << run[i].x;
    }
    std::vector<DPoint> back = drawn;
    UnitsToLonLat(back.data(), back.data(), &cs, int(back.size()));
    for (size_t i = 0; i < run.size(); ++i) {
      EXPECT_NEAR(std::remainder(back[i].x - run[i].x, 360), 0, 1e-7)
          << s.projection << " at " << run[i].x;
      EXPECT_NEAR(back[i].y, run[i].y, 1e-7) << s.projection << " at " << run[i].x;
    }
  }
}

// A transverse Mercator's inverse gives longitudes about its meridian, split
// half a turn from it; a ring beyond its pole, about that far meridian, came
// back with its points a turn apart (81 W: some at 99.4 E, some at 260.6 W).
// It comes back together, within -180..180.
TEST(CentralMeridian, ARunTheInverseSplitComesBackTogether) {
  const CoordSys cs = MakeSystem(8, 28, {-81, 0, 0.9996, 0, 0});
  std::vector<DPoint> ring = {
      {-40000, 14000000}, {40000, 14000000}, {40000, 14100000}, {-40000, 14100000}};
  UnitsToLonLat(ring.data(), ring.data(), &cs, int(ring.size()));
  for (const DPoint& p : ring) {
    EXPECT_GT(p.x, 98) << p.x;
    EXPECT_LT(p.x, 101) << p.x;
  }
  // A run about the meridian itself keeps its place.
  std::vector<DPoint> near = {{-40000, 4000000}, {40000, 4000000}};
  UnitsToLonLat(near.data(), near.data(), &cs, int(near.size()));
  EXPECT_NEAR(near[0].x, -81.4446, 1e-4);
  EXPECT_NEAR(near[1].x, -80.5554, 1e-4);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace layerio
