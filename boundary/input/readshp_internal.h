// SHPRead: the reader of shapefiles (.shp with .shx) and their dBASE tables
// (.dbf), through the shapefile and dBASE functions of boundary/input/shapefile_internal.h
// and boundary/input/dbfile_internal.h. Each Read takes the next shape record and the next
// table record.
//
// Shapes: a point becomes a point; a polyline of one part of exactly two
// points a line of two points; other polylines a line with each part as a
// ring; a polygon a region with each part as a ring. Other types (null,
// multipoint, the Z and M types) are skipped (status 2), as are shapes
// without points. Coordinates are degrees or millionths for the whole file
// (formats/lonlat.h): degrees when the .prj says degrees from Greenwich,
// else by the box of the main file's header, so that a shapefile in
// millionths reads as it always has, and a shape on the equator in a file
// of degrees is in degrees like the rest.
//
// Names: the value of the id field by its type: 'C' the text (trimmed, cut
// to 127 bytes after the last whole character of the code page its .cpg or
// .dbf declares), 'N' and 'F' "%f", 'L' the logical character's code
// ("%d"), 'D' and 'M' the text; other types "Unknown". The second name
// likewise from the second field.
//
// Contracts on the border cases:
//   - Record numbers are the records' positions in the shapefile: skipped
//     records count too.
//   - Id field null or not in the table: warning 106 and the first field;
//     the last field of that name wins (ignoring case). A second field not
//     in the table: no second name.
//   - A damaged record, or a table that ends before the shapefile, fails the
//     read with code 100 and the text of the shapefile functions.
//   - A .prj beside the shapefile that formats/prj.h refuses (a projected
//     system in any WKT form, a geographic one in another unit than the
//     degree or from another prime meridian than Greenwich, any other kind
//     of system, one that cannot be read) fails the first read with code
//     100 and "Error: " before formats::PrjRefusalText (its first sentence):
//     the coordinates would be taken as degrees or millionths and stored as
//     a wrong place without a word. So does a header box that tells no unit
//     without a .prj that decides (formats::UnreadableBoxText).
//   - A .prj in degrees on a datum whose name the map-table library knows
//     and moves onto WGS 84 (formats::DatumWordsOf: NAD27, ED50, OSGB36,
//     Tokyo) has every point moved by the library's shift (LonLatShift), as
//     a map table on that datum is read; a library that cannot fails the
//     first read with 100. Points on any other datum are taken as they are.
#pragma once

#include <memory>
#include <string>

#include "boundary/input/build_internal.h"
#include "boundary/input/importread_internal.h"
#include "boundary/input/lonlatshift_internal.h"
#include "zonelib.h"

inline constexpr const char* kShpIdNotFoundText =
    "WARNING: Specified id parameter could not be found. Parameter set to first column in .dbf "
    "file.";
inline constexpr const char* kShpIdNullText =
    "WARNING: id parameter was NULL. Parameter set to first column in .dbf file.";
class SHPRead : public ImportRead {
 public:
  // base: the path without its extension.
  SHPRead(BoundaryBuilder& builder, const char* base, const char* idField, const char* secondField);
  ~SHPRead() override;

  uint32_t Progress() const override;
  uint32_t Count() const override { return uint32_t(count_); }

 private:
  bool ReadNext() override;
  // The value of field column (none when -1) as a name, into to.
  void FieldText(int32_t column, char* to);
  // Reports the last failure of the shapefile functions; false.
  bool Failure(int line);
  // Builds and stores the shape just read; the status says what happened.
  bool StoreShape(const char* name2, uint32_t record);

  std::string path_;     // the main file, for messages
  std::string refusal_;  // why its coordinates are not read (the .prj, the box), or empty
  std::unique_ptr<LonLatShift> shift_;  // the move of its datum onto WGS 84, or none
  DbfHandle table_{};
  ShapeHandle shapes_{};
  int32_t idColumn_ = 0;
  int32_t secondColumn_ = -1;
};
