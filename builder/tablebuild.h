// LedgerkitBuilder: a boundary file of points from a table of the table
// library: xBase (.dbf), delimited text (.csv, or .txt whose format file
// says so), fixed-width text (.txt) or a table of an Access database
// ("database.mdb:table"). Each row becomes one point at its longitude and
// latitude fields; the attribute table is a copy of the whole input table.
//
// Contracts on the border cases:
//   - The point fields are the first present of LON, LONGITUDE, N_LON and of
//     LAT, LATITUDE, N_LAT (any case); Open fails when either is missing.
//   - Coordinates are read from the fields' texts exactly. A text that is
//     blank or not wholly a number (blanks around it aside) fails the build
//     with a line naming the field, the row and the file.
//   - The unit of the points is decided once for the table, from where its
//     points lie (PointReach): millionths of a degree when a point lies
//     beyond 360 of longitude or 180 of latitude, where only millionths
//     reach, degrees otherwise. In a table in millionths a point that lies
//     within 180 and 90, as a point in degrees does (0, 0 aside, the same
//     in both), makes the table one of both units, which fails the build
//     with a line naming a row of each (kMixedUnitsFormat): which unit it
//     meant cannot be known. The rows are read once, in order: the first
//     point that tells a unit gives the table's; only a point between the
//     two reaches, before any that tells, has the rest of the table read
//     ahead for the unit.
//   - Coordinates are rounded to the nearest millionth (halves away from
//     zero). A point beyond 180 degrees of longitude or 90 of latitude
//     fails the build with a line naming the row.
//   - The point's name is the id field's text when the table has that
//     field, else the first field's (with a warning when an id field was
//     named), cut to 127 bytes after its last whole character in the code
//     page a dBASE table declares (at any byte for other tables); the names
//     cut are counted after the rows (PrintNamesCut).
//   - A dBASE table whose .cpg or code page mark cannot be taken, or that
//     holds a text that is not text of that code page (the shared reading,
//     formats::ReadDbaseTexts), fails the build, in the words a
//     shapefile's gets.
//   - A text table without a row (empty, or its field names alone) fails the
//     build, and so does a delimited one with no line end in its first 512
//     bytes, and a dBASE table whose data ends before the last record its
//     header counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "builder/objbuild.h"
#include "tables/qtable.h"

inline constexpr const char* kAccessConnect = "Provider='Microsoft.Jet.OLEDB.4.0'";
inline constexpr const char* kUnknownTableText = "Error: Unknown table type!\n";
inline constexpr const char* kNoLongitudeText =
    "Error: Longitude field was not found in the input table! Expected: LON, LONGITUDE, or "
    "N_LON.\n";
inline constexpr const char* kNoLatitudeText =
    "Error: Latitude field was not found in the input table! Expected: LAT, LATITUDE, or "
    "N_LAT.\n";

inline constexpr const char* kIdNotFoundFormat =
    "WARNING: Specified id parameter could not be found. Parameter set to first column in .%s "
    "file.\n";
inline constexpr const char* kEmptyTextFormat = "Error: The text table %s is empty.\n";
inline constexpr const char* kNoLineEndFormat =
    "Error: The text table %s has no line end (CR, LF or CR/LF) in its first 512 bytes.\n";
inline constexpr const char* kTableEndsFormat =
    "Error: The table %s ends after %llu of the %lu records its header counts.\n";
inline constexpr const char* kCoordinateFaultFormat =
    "Error: The %s value (%s) in row %lu of %s %s.\n";
// With the table, then a row of it in degrees (PointReach::kDegrees) and
// its longitude and latitude, and a row in millionths and its.
inline constexpr const char* kMixedUnitsFormat =
    "Error: The points of %s are not all in one unit: row %lu (longitude %s, latitude %s) lies "
    "within 180 of longitude and 90 of latitude, as a point in degrees does, and row %lu "
    "(longitude %s, latitude %s) beyond 360 or 180, where only millionths of a degree reach. "
    "Write every point of the table in degrees, or every one in millionths.\n";

// Where a point lies, which tells the unit of its table: 0, 0 is the same
// in both units; a point within 180 of longitude and 90 of latitude is one
// in degrees (in millionths it would lie within 20 metres of 0, 0); one
// within 360 and 180 but not 180 and 90 is in either (out of range in
// degrees, a longitude of 0 to 360 or a slip, and within 40 metres of 0, 0
// in millionths); one beyond 360 or 180 is in millionths.
enum class PointReach { kOrigin, kDegrees, kEither, kMillionths };
// The reach of a point given as coordinate texts that are numbers.
PointReach ReachOfPoint(std::string_view longitude, std::string_view latitude);

// A coordinate text as the point's millionths of a degree, the texts in
// degrees or in millionths; false when either is not wholly a number,
// falls outside limit (180 or 90 degrees) or is not finite.
struct PointCoordinates {
  int32_t x = 0;
  int32_t y = 0;
};
bool ScalePoint(std::string_view longitude, std::string_view latitude, bool degrees,
                PointCoordinates* out);

// The table an input names, not open; null (with a line) when none can be
// made.
std::unique_ptr<CQmsTable> MakeInputTable(const std::string& input);

class LedgerkitBuilder : public ObjectBuilder {
 public:
  ~LedgerkitBuilder() override;
  bool Open(uint32_t import, const BuildPaths& paths) override;
  bool AttributeTable() override;
  bool Build(uint32_t library, uint32_t import) override;

 private:
  bool FindPointFields();
  // A delimited text table must hold a line end in its first 512 bytes,
  // and so must not be empty; a dBASE table must hold every record its
  // header counts. False with a line otherwise.
  bool CheckTableData() const;
  bool CheckDbaseRecords() const;
  bool InsertPoints(uint32_t import);

  std::unique_ptr<CQmsTable> table_;
  std::string longitude_;
  std::string latitude_;
  std::string namesCodePage_;  // a dBASE table's, for cutting names; empty: none
};
