// A shapefile's .prj and a map table's datum as the programs and the
// engine's reader ask them, and what gsbbuild and gsbtool say of them, in
// the same words.
//
// Shape readers take their coordinates as degrees of longitude and latitude
// from Greenwich (or millionths of them), so a projected set in metres, or
// one in grads or from the Paris meridian, would otherwise pass unnoticed:
// each is refused, with the command that converts it. A boundary file
// keeps longitudes and latitudes as the input gives them, on whatever
// datum, while the points asked of it come on WGS 84 as GPS gives them: a
// datum that lies apart from WGS 84 (NAD27, about 45 m in Boston) is said
// in a warning, and the build goes on. A map table's objects are moved onto
// WGS 84 by the map-table library's formula shift of their datum, which is
// said too where it is more than nothing.
#pragma once

#include <string>
#include <string_view>

struct PXCoordSys;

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

// The datums whose .prj passes without a word, by the start of their names
// as DatumFolded gives them (the ESRI and the OGC name of each): WGS 84 and
// the datums within a couple of metres of it, NAD83 in every realization
// (HARN, CSRS, NSRS2007, 2011, ...) and the datums fixed to the
// international terrestrial frame of their day (ETRS89, GDA94, SIRGAS, ...).
// clang-format off
inline constexpr std::string_view kDatumsNearWgs84[] = {
    "wgs1984", "wgs84", "worldgeodeticsystem1984",                            // WGS 84
    "nad1983", "nad83", "northamerican1983", "northamericandatum1983",         // NAD83
    "etrs1989", "etrs89", "europeanterrestrialreferencesystem1989",           // ETRS89
    "gda1994", "gda94", "geocentricdatumofaustralia1994",                     // GDA94
    "gda2020", "geocentricdatumofaustralia2020",                              // GDA2020
    "sirgas", "sistemadereferenciageocentricoparalasamericas",                // SIRGAS
    "jgd2000", "jgd2011", "japanesegeodeticdatum2000", "japanesegeodeticdatum2011",
    "hartebeesthoek1994", "hartebeesthoek94",                                 // South Africa
    "nzgd2000", "newzealandgeodeticdatum2000",                                // New Zealand
    "itrf", "internationalterrestrialreferenceframe",                         // ITRF
};
// clang-format on

// A datum's name folded for kDatumsNearWgs84: letters and digits only, in
// lower case, an ESRI "D_" before it dropped ("D_NAD_1983_2011" gives
// "nad19832011", "NAD83(HARN)" "nad83harn").
std::string DatumFolded(std::string_view datum);

// Whether a datum's name starts as one of kDatumsNearWgs84 does, folded.
bool DatumNearWgs84(std::string_view datum);

// How the geographic system of the .prj file at prj measures longitudes and
// latitudes when that is not in degrees from Greenwich: 'in "Grad"
// (0.0157079632679489 radians)' for a unit that is not the degree, 'from
// the prime meridian "Paris" (2.33722917)' for a prime meridian that is not
// at 0, or both, as the file writes them; empty when it measures them in
// degrees from Greenwich, names no unit or meridian, or cannot be read.
// Such a file is refused rather than converted: writers give the meridian
// in degrees or in the system's unit alike, so its place is not certain.
std::string PrjAnglesNotDegrees(const std::string& prj);

// The command that writes the shapefile input into degrees on WGS 84,
// beside it: "ogr2ogr -t_srs EPSG:4326 <stem>_4326.shp <input>" (a path
// with characters the shell reads otherwise in single quotes).
std::string ReprojectCommand(const std::string& input);

// "<prj> names the projected coordinate system "<name>". The input must be
// in degrees of longitude and latitude; reproject it first: <command>",
// without a line end.
std::string ProjectedInputText(const std::string& prj, const std::string& name,
                               const std::string& input);

// "<prj> measures longitudes and latitudes <angles>. The input must be in
// degrees of longitude and latitude from Greenwich; reproject it first:
// <command>", without a line end.
std::string AnglesInputText(const std::string& prj, const std::string& angles,
                            const std::string& input);

// "<prj> names the datum "<datum>", not WGS 84: its longitudes and
// latitudes are kept as they are, ...; to convert it first: <command>",
// without a line end.
std::string OtherDatumText(const std::string& prj, const std::string& datum,
                           const std::string& input);

// A map table's datum, as the map-table library's datum record of its
// coordinate system gives it.
struct TableDatum {
  int number = 0;                 // the library's datum number; 0 for a datum given in full
  int ellipsoid = 0;              // the library's ellipsoid number; 29: no datum at all
  double dx = 0, dy = 0, dz = 0;  // metres
  double rx = 0, ry = 0, rz = 0;  // arc-seconds
  double scale = 0;               // parts per million
  double primeMeridian = 0;       // degrees east of Greenwich
};

// What is said of a map table's datum: nothing for WGS 84 itself, or a
// datum that is WGS 84's or GRS 80's ellipsoid without a shift (NAD83,
// ETRS89, GDA94, ...: the library moves nothing); a warning for any other,
// whose objects the library moves onto WGS 84 by a formula; a refusal for
// a prime meridian the library would not apply (one given without a
// datum, ellipsoid 29), which would take the longitudes from Greenwich.
enum class TableDatumSaid { kNothing, kWarning, kRefusal };
TableDatumSaid TableDatumSaying(const TableDatum& datum);

// The words of a warning or refusal of TableDatumSaying, without a line
// end: "<table> is on datum 62 of the map-table library, not WGS 84: its
// objects are moved onto WGS 84 by the library's formula shift for that
// datum, ...", or "<table> gives a prime meridian ... without a datum, ...".
std::string TableDatumText(const std::string& table, const TableDatum& datum);

// The datum of a table's coordinate system, by the fields the library's
// public header names.
TableDatum TableDatumOf(const PXCoordSys& system);

}  // namespace formats
