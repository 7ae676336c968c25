// The pseudo-cylindrical world projections: Robinson (12), Mollweide (13),
// Eckert IV (14), Eckert VI (15) and sinusoidal (16), all on the sphere of
// the datum's semi-major axis with the origin longitude as their one
// parameter, and the rectangle routines that probe the equator, where these
// maps are widest.
//
// The Newton iterations of Mollweide and Eckert IV/VI stop after a bounded
// number of steps and keep the last finite iterate, so no input gives NaN.
#pragma once

#include "mapfile/coordsys/projection.h"

namespace layerio {

// Robinson's table: parallel length X and distance from the equator Y for
// latitudes 0, 5, ..., 90 degrees, then a copy of the last row so that the
// interpolation at 90 degrees reads one row past it.
inline constexpr int kRobinsonRows = 20;
extern const double RobinsonTable[kRobinsonRows][2];

void RobinsonInit(CoordSys* cs);
double RobinsonScale(const CoordSys* cs, const DPoint* lonLat);
DPoint RobinsonInverse(DPoint p, const CoordSys* cs);
DPoint RobinsonForward(DPoint p, const CoordSys* cs);

void MollweideInit(CoordSys* cs);
double MollweideScale(const CoordSys* cs, const DPoint* lonLat);
DPoint MollweideInverse(DPoint p, const CoordSys* cs);
DPoint MollweideForward(DPoint p, const CoordSys* cs);

void EckertIVInit(CoordSys* cs);
double EckertIVScale(const CoordSys* cs, const DPoint* lonLat);
DPoint EckertIVInverse(DPoint p, const CoordSys* cs);
DPoint EckertIVForward(DPoint p, const CoordSys* cs);

void EckertVIInit(CoordSys* cs);
double EckertVIScale(const CoordSys* cs, const DPoint* lonLat);
DPoint EckertVIInverse(DPoint p, const CoordSys* cs);
DPoint EckertVIForward(DPoint p, const CoordSys* cs);

void SinusoidalInit(CoordSys* cs);
DPoint SinusoidalInverse(DPoint p, const CoordSys* cs);
DPoint SinusoidalForward(DPoint p, const CoordSys* cs);

}  // namespace layerio
