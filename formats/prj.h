// A shapefile's .prj as the programs and the engine's reader ask it, and
// what gsbbuild and gsbtool say of it, in the same words.
//
// Shape readers take large coordinates as millionths of a degree, so a
// projected set in metres would otherwise pass unnoticed: it is refused,
// with the command that converts it. A boundary file keeps longitudes and
// latitudes as the input gives them, on whatever datum, while the points
// asked of it come on WGS 84 as GPS gives them: a datum that lies apart
// from WGS 84 (NAD27, about 45 m in Boston) is said in a warning, and the
// build goes on.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The name of the projected coordinate system the .prj file at prj names
// ("PROJCS[" or "PROJCRS[" at its start; the keyword when it gives no name),
// or empty when it names none or cannot be read. Reads at most its first
// 4096 bytes.
std::string PrjProjectedSystemName(const std::string& prj);

// The name of the datum (or datum ensemble) the .prj file at prj names: the
// quoted text after its first DATUM[ (or ENSEMBLE[ where it names no
// DATUM), in any letter case; empty when it names none or cannot be read.
std::string PrjDatumName(const std::string& prj);

// Whether a datum's name is WGS 84's, or that of a datum that lies within
// about two metres of it for these purposes: NAD83 (in any realization)
// and ETRS89. Letter case, blanks, '_' and an ESRI "D_" before the name do
// not count ("D_WGS_1984", "World Geodetic System 1984", "WGS84").
bool DatumNearWgs84(std::string_view datum);

// The command that writes the shapefile input into degrees on WGS 84,
// beside it: "ogr2ogr -t_srs EPSG:4326 <stem>_4326.shp <input>" (a path
// with characters the shell reads otherwise in single quotes).
std::string ReprojectCommand(const std::string& input);

// "<prj> names the projected coordinate system "<name>". The input must be
// in degrees of longitude and latitude; reproject it first: <command>",
// without a line end.
std::string ProjectedInputText(const std::string& prj, const std::string& name,
                               const std::string& input);

// "<prj> names the datum "<datum>", not WGS 84: its longitudes and
// latitudes are kept as they are, ...; to convert it first: <command>",
// without a line end.
std::string OtherDatumText(const std::string& prj, const std::string& datum,
                           const std::string& input);

}  // namespace formats
