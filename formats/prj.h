// A shapefile's .prj and a map table's datum: the one reading of them that
// gsbbuild, gsbtool import, lio load and the engine's shapefile reader all
// take, and what each says of them, in the same words.
//
// Shape readers take their coordinates as degrees of longitude and latitude
// from Greenwich (or millionths of them), so a set in any other system
// would otherwise pass unnoticed at a wrong place. A .prj is read as the WKT
// it holds, in every form its writers use (WKT 1 as GDAL and ESRI write it,
// WKT 2 of 2015 and 2019, either bracket, any letter case), and judged:
//   - a geographic system in degrees from Greenwich passes, and decides
//     that the coordinates are degrees whatever the shapefile's header box
//     says (formats/lonlat.h);
//   - a compound system (COMPD_CS, COMPOUNDCRS) is judged by its first,
//     horizontal part; a bound one (BOUNDCRS) by its source; coordinate
//     metadata by its system;
//   - a projected system is refused naming it, as is a geographic system in
//     another unit or from another prime meridian (the angles named as the
//     file writes them), and every system that is no longitude and latitude
//     on the ellipsoid: geocentric (GEOCCS, or a geodetic system on
//     Cartesian axes), spherical, derived geographic (a rotated pole),
//     vertical alone, engineering or local, fitted, image, parametric,
//     temporal;
//   - a .prj that is there but cannot be opened or read, holds nothing but
//     blanks, is larger than kPrjReadLimit, or holds no WKT that reads
//     whole (cut short, unbalanced, nested past any system's depth, more
//     than blanks after it, a first keyword that names no system) is
//     refused too: what its coordinates are is not known;
//   - no .prj at all leaves the unit to the header box.
// A refusal ends with the way out: the command that converts the shapefile
// from the system its .prj names into degrees on WGS 84, written in the
// current folder.
//
// A boundary file holds longitudes and latitudes on WGS 84, where GPS puts
// the points asked of it. Points on another datum are moved onto WGS 84 by
// the map-table library's formula shift for that datum wherever that puts
// them nearer to where WGS 84 has them than they are (measured against
// PROJ: NAD27, ED50, OSGB36 and Tokyo), and kept as they are where it does
// not (WGS 72), or where the library does not know the datum (a .prj's
// datum by a name the library has no number for): a shapefile's and a map
// table's alike, said in one warning (DatumWordsOf).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct PXCoordSys;

namespace formats {

// The most of a .prj that is read: WKT 2 as PROJ writes it, indented, for a
// bound compound system takes about 6 KB.
inline constexpr size_t kPrjReadLimit = 65536;

enum class PrjVerdict {
  kAbsent,       // no .prj: the header box decides
  kDegrees,      // degrees of longitude and latitude from Greenwich
  kProjected,    // refused: a projected system (system)
  kAngles,       // refused: geographic, in another unit or from another meridian (angles)
  kOtherSystem,  // refused: a system of another kind (kind, system)
  kUnreadable,   // refused: cannot be opened or read (fault)
  kEmpty,        // refused: nothing but blanks
  kTooLarge,     // refused: more than kPrjReadLimit bytes
  kNotWkt,       // refused: no WKT that reads whole (fault)
};

// What a .prj says, as ReadPrj reads it. Names are as the file writes them.
struct PrjReading {
  PrjVerdict verdict = PrjVerdict::kAbsent;
  std::string path;    // the .prj as found (any letter case); empty for a text alone
  std::string system;  // kProjected, kOtherSystem: its name (its keyword when it gives none)
  std::string kind;    // kOtherSystem: "geocentric", "vertical", "engineering", ...
  std::string angles;  // kAngles: 'in "Grad" (0.0157079632679489 radians)', 'from the
                       // prime meridian "Paris" (2.33722917 degrees)' (its longitude in
                       // degrees whatever unit the file gives it in), or both
  std::string datum;   // kDegrees: the name of its datum (or ensemble); empty for none
  std::string fault;   // kUnreadable: the system's reason; kNotWkt: what stops the reading
  // Its system is WKT 1 that GDAL's shapefile reader reads beside the
  // shapefile (GEOGCS, PROJCS, COMPD_CS); it reads no WKT 2.
  bool wkt1 = false;
};

// The .prj of a shapefile input (its .shp path): <stem>.prj as found in any
// letter case.
std::string PrjPathOf(std::string_view input);

// The .prj of the shapefile input, read and judged (above).
PrjReading ReadPrj(std::string_view input);

// A .prj's text judged (above), path left empty: never kAbsent, kUnreadable
// or kTooLarge.
PrjReading ReadPrjText(std::string_view text);

// Whether the input is read: it has no .prj, or one in degrees from
// Greenwich.
bool PrjPasses(const PrjReading& prj);

// The words of a refusal, without a line end; empty when the .prj passes.
// input is the shapefile as the user named it. With command the way out
// ends them ("; reproject it first: ogr2ogr -s_srs <prj> -t_srs EPSG:4326
// ..." for a .prj in another system); without it (the engine's record,
// which holds 256 bytes) the first sentence alone, ended by a period. Names
// taken from the file are shown as formats/shown.h shows them.
std::string PrjRefusalText(const PrjReading& prj, const std::string& input, bool command = true);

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

// The command that writes the shapefile input into degrees on WGS 84 in
// the current folder (the input's may be one the user cannot write), from
// the system its .prj names: "ogr2ogr -s_srs <prj> -t_srs EPSG:4326
// <name>_4326.shp <input>", <name> the input's file name without its
// extension (a path with characters the shell reads otherwise in single
// quotes). GDAL 3.6 reads no WKT 2 beside a shapefile, hence -s_srs; a WKT 1
// .prj it reads itself, and better than from -s_srs (which leaves a GEOGCS
// in grads from Paris, as GDAL writes it, without a transformation), so
// for WKT 1 (prj.wkt1) the command is "ogr2ogr -t_srs EPSG:4326 ...".
std::string ReprojectCommand(const PrjReading& prj, const std::string& input);

// The map-table library's datum of WGS 84, and the clause of longitude and
// latitude on a datum of the library.
inline constexpr int kLibraryWgs84Datum = 104;
std::string LonLatClauseOn(int datum);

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

// The datum of a table's coordinate system, by the fields the library's
// public header names.
TableDatum TableDatumOf(const PXCoordSys& system);

// What becomes of points on a datum, and what is said of it.
enum class DatumVerdict {
  kNothing,  // WGS 84, a datum within a couple of metres of it, no datum: nothing to say
  kMoved,    // moved onto WGS 84 by the library's formula shift for the datum (a warning)
  kKept,     // kept as they are (a warning)
  kRefused,  // a prime meridian the library would not apply: the input is refused
};

// Where points come from: a shapefile's .prj, or a map table's coordinate
// system.
struct DatumSource {
  std::string file;   // the .prj, or the table, as found or named
  std::string named;  // a .prj's datum as the file writes it; empty for a table
  TableDatum datum;   // a table's datum; for a .prj, the library's datum its name is read as
                      // (number 0: none the library knows)
  bool table = false;
  std::string command;  // a .prj: the conversion line of the shapefile (ReprojectCommand)
};

// The source of a shapefile's points: its .prj as read (a refused .prj, or
// one in degrees on no datum or a datum near WGS 84, gives nothing to say).
DatumSource DatumSourceOfPrj(const PrjReading& prj, const std::string& input);

// The source of a map table's points: its coordinate system; none for a
// non-earth system (projection 0), which the engine refuses in its own
// words.
DatumSource DatumSourceOfTable(const std::string& table, const PXCoordSys& system);

// The verdict on points of a source and its words, the same for a .prj and
// a table: "<source> ..., not WGS 84: its points are moved onto WGS 84 by
// the map-table library's formula shift for that datum (NAD27: about 45 m in
// Boston), to within 19 m of where PROJ moves them in the conterminous United
// States, 26 m in Canada and 60 m in Alaska", or "... are kept as
// they are, ...; to convert it first: <command>" (the command for a .prj
// alone). A reader that moves the points converts them from longitude and
// latitude on the source's datum (LonLatClauseOn its number) onto WGS 84;
// one that keeps a table's points reads them as longitude and latitude on
// the table's own datum.
struct DatumWords {
  DatumVerdict verdict = DatumVerdict::kNothing;
  std::string text;  // without a line end; empty for kNothing
};
DatumWords DatumWordsOf(const DatumSource& source);

}  // namespace formats
