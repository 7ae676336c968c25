// Whether a shapefile holds degrees of longitude and latitude or whole
// millionths of a degree, decided once for the whole file from the box of
// its main header, and what gsbbuild and gsbtool say of it, in the same
// words.
//
// A boundary file stores millionths. A shapefile written in degrees has a
// box within a few hundred units, one in millionths a box of millions
// (North Carolina is -84,300,000 to -75,500,000), so the box tells them
// apart for every shape of the file alike: a point on the equator or the
// prime meridian is read in the file's unit like any other.
//
// Border cases:
//   - A box within ±360 of longitude and ±90 of latitude is degrees; one
//     whose longitudes pass ±180 holds longitudes of 0 to 360 (or a
//     Pacific set drawn across the antimeridian), which no point asked of a
//     boundary file reaches: the programs refuse it, naming the fix.
//   - A box that is not all numbers, or lies beyond that, is millionths, as
//     such files always read. A projected set in metres without its .prj
//     reads so too (UTM 18N puts New York near 0.4 E, 4.7 N): the programs
//     say it, with the command that reprojects it.
#pragma once

#include <string>

namespace formats {

// The box (xmin, ymin, xmax, ymax) of a shapefile's main header lies within
// ±360 of longitude and ±90 of latitude, rounded to millionths.
bool BoxInDegrees(const double box[4]);

// A box in degrees whose longitudes reach beyond ±180 (rounded to
// millionths).
bool BoxBeyond180(const double box[4]);

// "<input> reaches longitude 210, beyond 180 degrees: ... Bring its
// longitudes into -180 to 180 first: ogr2ogr -wrapdateline ...", without a
// line end. hasPrj: the input has a .prj, so the command takes its system
// from it.
std::string Beyond180Text(const std::string& input, const double box[4], bool hasPrj);

// "<input> has no .prj, and its coordinates are no degrees of longitude
// and latitude (x ... to ..., y ... to ...): they are read as millionths of a
// degree, ... If they are metres or feet of a projection, reproject it
// first, naming its system: ogr2ogr ...", without a line end.
std::string MillionthsText(const std::string& input, const double box[4]);

}  // namespace formats
