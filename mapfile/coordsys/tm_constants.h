// Where TmInit keeps its constants in CoordSys::k, shared by the transverse
// Mercator routines (8, 21-24) and the Krueger series they are computed with.
#pragma once

#include "mapfile/coordsys/coordsys.h"

namespace layerio {

enum TmConstant {
  kTmLambda0 = 0,         // central meridian, radians, within -pi..pi
  kTmK0 = 1,              // scale factor on the central meridian (1 for 24)
  kTmE = 2,               // e = sqrt(e^2)
  kTmKA = 3,              // k0 times the rectifying radius A
  kTmXi0 = 4,             // the series' xi of the origin latitude (0 for 24)
  kTmAlpha = 5,           // alpha1..alpha6 of the forward series
  kTmBeta = 11,           // beta1..beta6 of the inverse series
  kTmImageX = 17,         // the eta of the limit's point on the equator
  kTmToConformal = 18,    // the series of the conformal latitude of a latitude
  kTmToGeodetic = 24,     // and of the latitude of a conformal latitude
  kTmPolynomial = 30,     // 1 for the local grids
  kTmForwardWindow = 31,  // x1, y1, x2, y2
  kTmInverseWindow = 35,  // x1, y1, x2, y2
  kTmConstantEnd = 39,
};
inline constexpr int kKrugerOrder = 6;
static_assert(kTmAlpha + kKrugerOrder == kTmBeta && kTmBeta + kKrugerOrder == kTmImageX);
static_assert(kTmToConformal + kKrugerOrder == kTmToGeodetic &&
              kTmToGeodetic + kKrugerOrder == kTmPolynomial);
static_assert(kTmConstantEnd <= kProjConstantCount);

}  // namespace layerio
