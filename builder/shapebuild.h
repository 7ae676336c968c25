// The builders whose geometry the boundary engine reads itself: ShapeBuilder
// (a shapefile; the attribute table is a copy of its dBASE file) and
// PxfBuilder (interchange text; the attribute table is made from the column
// names of the .PXF header and the rows of its .PXD data file).
//
// Contracts on the border cases:
//   - A missing input makes Open fail without a line of its own; an input
//     the engine refuses prints the engine's error.
//   - A shapefile whose .prj is not in degrees from Greenwich, or cannot be
//     read, fails the build (formats/prj.h): its coordinates would be
//     stored at a wrong place; so does one whose code page declaration
//     cannot be taken, or whose .dbf holds a text that is not text of it
//     (formats::ReadDbaseTexts), or whose header box tells no unit without
//     a .prj that decides (formats/lonlat.h). A misspelled id
//     field of a shapefile prints the engine's warning (and logs it).
//   - The companion file (.dbf, .pxd) keeps the letter case of the replaced
//     extension and is found ignoring case.
//   - Interchange columns become text fields 20 characters wide; a data row
//     is split at every comma or TAB (quotes honoured and removed), missing
//     values are empty, extra values ignored. Rows go with the objects the
//     engine stored: the row of an object it skipped (a kind boundary files
//     do not hold) gets no attribute record, so QRECID is always the record
//     number of the row's object.
#pragma once

#include <string>
#include <vector>

#include "base/iofile.h"
#include "base/qerror.h"
#include "builder/objbuild.h"

inline constexpr int kPxfColumnWidth = 20;
inline constexpr const char* kPxfBlankColumnText = "Blank line in columns section.";
inline constexpr const char* kUnexpectedEndOfFile = "Unexpected End of File.";

// A text file read line by line, errors recorded (not shown) in the caller's
// record in the form "Error: %s\nFile: %s\nLine: %ld".
class BuildTextReader {
 public:
  BuildTextReader(const std::string& name, QError& error);
  bool Ready() const { return ready_; }
  // The next line into Line(); false at the end (with mustExist, recorded
  // as "Unexpected End of File.") or on a read error (recorded).
  bool ReadLine(bool mustExist);
  const std::string& Line() const { return line_; }
  // Records message with the file name and line number; the reader stops.
  void Report(const char* message);

 private:
  std::string name_;
  QError& error_;
  QInputFile file_;
  std::string line_;
  long lineNumber_ = 0;
  bool ready_ = false;
};

// The column names of an interchange header (the lines before DATA). False
// only when the file cannot be read or a column line is blank; reaching the
// end of the file ends the header early (recorded in error).
bool ReadPxfColumns(const std::string& path, std::vector<std::string>* columns, QError& error);

class ShapeBuilder : public ObjectBuilder {
 public:
  bool Open(uint32_t import, const BuildPaths& paths) override;
  // Refuses a shapefile whose .prj formats::PrjRefusalText refuses (after
  // "Error: "), whose code page declaration or texts are refused
  // (formats::ReadDbaseTexts), whose header box tells no unit
  // (formats::UnreadableBoxText) or whose longitudes pass ±180
  // (formats::Beyond180Text); warns of one on a datum apart from WGS 84
  // (formats::DatumWordsOf after "Warning: ", into the log too), of one
  // without a .prj read as millionths of a degree (formats::MillionthsText)
  // and of records its .dbf marks deleted (formats::DeletedRecordsText),
  // then the import loop.
  bool Build(uint32_t library, uint32_t import) override;
  bool AttributeTable() override;

 protected:
  bool FlattenedWouldStore() const override;

 private:
  uint32_t shapeType_ = 0;  // of the main file's header
};

class PxfBuilder : public ObjectBuilder {
 public:
  bool Open(uint32_t import, const BuildPaths& paths) override;
  bool AttributeTable() override;

 private:
  std::vector<std::string> columns_;
};
