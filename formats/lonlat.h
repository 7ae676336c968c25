// Whether a shapefile holds degrees of longitude and latitude or whole
// millionths of a degree, decided once for the whole file, and what
// gsbbuild and gsbtool say of it, in the same words.
//
// A boundary file stores millionths. A .prj that says degrees from
// Greenwich decides (formats/prj.h). Without a .prj the box of the main
// header tells them apart: a shapefile written in degrees has a box within
// a few hundred units, one in millionths a box of millions (North Carolina
// is -84,300,000 to -75,500,000), for every shape of the file alike: a
// point on the equator or the prime meridian is read in the file's unit
// like any other.
//
// Border cases:
//   - A box within ±360 of longitude and ±90 of latitude is degrees; one
//     whose longitudes pass ±180 holds longitudes of 0 to 360 (or a
//     Pacific set drawn across the antimeridian), which no point asked of a
//     boundary file reaches: the programs refuse it, naming the fix.
//   - A box beyond that is millionths, as such files always read. A
//     projected set in metres without its .prj reads so too (UTM 18N puts
//     New York near 0.4 E, 4.7 N): the programs say it, with the command
//     that reprojects it.
//   - A box that is no box of coordinates (a value that is not a number,
//     infinite, or past what either unit can hold, ±2^31) tells nothing:
//     without a .prj that decides, a file with records is refused, naming
//     the command that writes it anew with its box. Its records are not
//     read to make up for it: the first is no sign of the rest, and all of
//     them cost a pass over the file.
#pragma once

#include <string>

namespace formats {

// The box (xmin, ymin, xmax, ymax) of a shapefile's main header lies within
// ±360 of longitude and ±90 of latitude, rounded to millionths.
bool BoxInDegrees(const double box[4]);

// Every value of the box is a number that degrees or millionths can be.
bool BoxReadable(const double box[4]);

// The unit of a shapefile's coordinates: degrees when its .prj says degrees
// from Greenwich (prjDegrees), else by the box; unknown for a box that is
// not readable in a file with records (a file without any has nothing to
// read, and its writer may have left any box).
enum class ShapeUnit { kDegrees, kMillionths, kUnknown };
ShapeUnit ShapeUnitOf(const double box[4], bool prjDegrees, unsigned long records);

// "<input> has no .prj, and the box of its header is no box of coordinates
// (x ... to ..., y ... to ...): whether they are degrees of longitude and
// latitude or millionths of a degree cannot be told", then, with command,
// ". Write it anew, which writes its box: ogr2ogr <stem>_box.shp <input>",
// without a line end; without command a period ends it.
std::string UnreadableBoxText(const std::string& input, const double box[4], bool command = true);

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
