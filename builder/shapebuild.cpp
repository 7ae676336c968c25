/*
 * Checks and imports the two inputs whose geometry the boundary engine reads itself, then builds
 * their attribute tables. ShapeBuilder opens a shapefile through the engine and refuses it before
 * import on a failing .prj, code page, header box unit or longitude check. It warns of datum,
 * millionths and deleted records, then copies the .dbf into the temporary attribute table.
 * PxfBuilder takes column names from the .PXF header through BuildTextReader, makes one text field
 * per column and fills records from the .PXD rows of the objects the engine stored.
 */
#include "builder/shapebuild.h"

#include <algorithm>
#include <cstring>

#include "base/qstring.h"
#include "builder/builderror.h"
#include "builder/buildpath.h"
#include "builder/console.h"
#include "formats/codepage.h"
#include "formats/dbfdeleted.h"
#include "formats/lonlat.h"
#include "formats/prj.h"
#include "formats/skipped.h"
#include "platform/env.h"
#include "zonelib.h"

namespace {

constexpr const char* kSource = "..\\src\\shapebuild";
// The error location (source line number) a failed read of a text input
// shows.
constexpr int kLineTextRead = 62;
// The keyword stops at '(' as well as at a blank, so "COLUMNS 3" and "COLUMNS(3" both yield the
// keyword "COLUMNS".
constexpr const char* kHeaderKeywordSeparators = "( ,\t\n";
constexpr const char* kHeaderSeparators = " \t\n";
constexpr const char* kDataSeparators = ",\t";

// The first token of text at any of the separators, or empty.
std::string_view FirstToken(std::string_view text, std::string_view separators,
                            std::string_view* rest = nullptr) {
  // Leading separators are skipped and rest starts at the separator after the token: for "
  // COLUMNS 3" with " " the token is "COLUMNS" and rest is " 3", whose first token is "3".
  size_t start = text.find_first_not_of(separators);
  if (start == std::string_view::npos) {
    if (rest) *rest = {};
    return {};
  }
  size_t end = text.find_first_of(separators, start);
  if (end == std::string_view::npos) end = text.size();
  if (rest) *rest = text.substr(end);
  return text.substr(start, end - start);
}

// The field names of a dBASE file, read through the engine's own reader
// (which says nothing of field types it would not take); empty when it does
// not open.
std::vector<std::string> DbfFieldNames(const std::string& dbf) {
  std::vector<std::string> names;
  DbfHandle handle{};
  if (dbOpen(&handle, dbf.c_str()) != 0) return names;
  // strnlen bounds each name by its array, so a name that fills the whole array still gives a
  // string of the right length.
  for (uint32_t i = 0; i < handle.fieldCount; ++i)
    names.emplace_back(handle.fields[i].name,
                       strnlen(handle.fields[i].name, sizeof handle.fields[i].name));
  dbClose(&handle);
  return names;
}

}  // namespace

// --- BuildTextReader ---

BuildTextReader::BuildTextReader(const std::string& name, QError& error)
    : name_(name), error_(error), file_(name.c_str(), error) {
  // A reader whose file did not open stays not ready, and every later ReadLine returns false
  // without recording anything more.
  ready_ = !file_.InError();
}

bool BuildTextReader::ReadLine(bool mustExist) {
  if (!ready_) return false;
  char buffer[QInputFile::kMaxLine + 1];
  const int n = file_.ReadLine(buffer, sizeof buffer);
  // The count also rises on the failing read, so an end met after three lines is reported as Line:
  // 4.
  ++lineNumber_;
  if (n < 0) {
    ready_ = false;
    line_.clear();
    // A read error has already been recorded by the file, so only a clean end, and only when a
    // line was required, adds the end-of-file message.
    if (!file_.InError() && mustExist) Report(kUnexpectedEndOfFile);
    return false;
  }
  line_.assign(buffer, size_t(n));
  return true;
}

void BuildTextReader::Report(const char* message) {
  char text[kQErrorDetailSize];
  StrFormat(text, sizeof text, "Error: %s\nFile: %s\nLine: %ld", message, name_.c_str(),
            lineNumber_);
  error_.Record(Q_ERROR_EMPTY, text, kSource, kLineTextRead);
  // Stopping the reader makes each later ReadLine return false, so the first recorded error is the
  // one kept in the detail.
  ready_ = false;
}

bool ReadPxfColumns(const std::string& path, std::vector<std::string>* columns, QError& error) {
  columns->clear();
  BuildTextReader reader(path, error);
  if (!reader.Ready()) return false;
  // The first line is required but skipped; a file without one returns true with no columns, with
  // the end recorded in error.
  if (!reader.ReadLine(true)) return true;
  while (reader.ReadLine(false)) {
    std::string_view rest;
    std::string_view keyword = FirstToken(reader.Line(), kHeaderKeywordSeparators, &rest);
    if (keyword.empty()) continue;
    if (platform::AsciiEqualsIgnoreCase(keyword, "DATA")) return true;
    if (!platform::AsciiEqualsIgnoreCase(keyword, "COLUMNS")) continue;  // DELIMITER too
    // "COLUMNS 2" followed by the lines "NAME" and "CODE" gives the columns NAME and CODE; other
    // keywords are passed over.
    const int count = StrToInt(std::string(FirstToken(rest, kHeaderSeparators)).c_str());
    for (int i = 0; i < count; ++i) {
      // An end inside the column list keeps the names read so far and returns true; ReadLine(true)
      // has recorded the end.
      if (!reader.ReadLine(true)) return true;
      std::string_view name = FirstToken(reader.Line(), kHeaderSeparators);
      if (name.empty()) {
        reader.Report(kPxfBlankColumnText);
        return false;
      }
      columns->emplace_back(name);
    }
  }
  return true;
}

// --- ShapeBuilder ---

bool ShapeBuilder::Open(uint32_t import, const BuildPaths& paths) {
  const char* input = paths.input.c_str();
  if (!InputExists(input)) return false;
  const int32_t opened = pipImportOpenShape(import, input, IdField(), nullptr);
  // ObjectBuilder::Open runs whatever the engine answered, before Library() is read for its error
  // or warning.
  ObjectBuilder::Open(import, paths);
  if (opened != 1) PrintEngineError(Library());
  // The .dbf field names are printed beside the id field only when the engine gave a warning for
  // it.
  if (opened == 1 && IdField() && PrintEngineWarning(Library())) {
    const std::string dbf = CompanionPath(input, "dbf");
    PrintIdFields(IdField(), dbf, DbfFieldNames(dbf));
  }
  return opened == 1;
}

bool ShapeBuilder::Build(uint32_t library, uint32_t import) {
  if (import == 0) return false;
  const formats::PrjReading prj = formats::ReadPrj(InputPath());
  if (const std::string refusal = formats::PrjRefusalText(prj, InputPath()); !refusal.empty()) {
    BuildPrint("Error: %s\n", refusal.c_str());
    return EndImport(library, import, false);
  }
  if (const formats::DbaseCodePageSource codePage =
          formats::ReadDbaseTexts(platform::StemOf(InputPath()));
      !codePage.refusal.empty()) {
    BuildPrint("Error: %s\n", codePage.refusal.c_str());
    return EndImport(library, import, false);
  }
  // The engine reads the same header to take the whole file in degrees or
  // in millionths, where the .prj does not decide.
  ShapeHandle header{};
  // When the header does not open, the box stays zero, shapeType_ and records stay 0, and the box
  // checks below are skipped.
  const bool opened = ShapeOpen(&header, std::string(platform::StemOf(InputPath())).c_str()) == 0;
  double box[4] = {};
  if (opened) std::copy(header.headerBox, header.headerBox + 4, box);
  shapeType_ = opened ? header.shapeType : 0;
  const uint32_t records = opened ? header.recordCount : 0;
  ShapeClose(&header);
  const bool degrees = prj.verdict == formats::PrjVerdict::kDegrees;
  if (opened && formats::ShapeUnitOf(box, degrees, records) == formats::ShapeUnit::kUnknown) {
    BuildPrint("Error: %s\n", formats::UnreadableBoxText(InputPath(), box).c_str());
    return EndImport(library, import, false);
  }
  // Any .prj counts here, so the millionths warning is given only when none exists and the box is
  // not in degrees.
  const bool hasPrj = prj.verdict != formats::PrjVerdict::kAbsent;
  if (opened && formats::BoxBeyond180(box)) {
    BuildPrint("Error: %s\n", formats::Beyond180Text(InputPath(), box, hasPrj).c_str());
    return EndImport(library, import, false);
  }
  if (const formats::DatumWords datum =
          formats::DatumWordsOf(formats::DatumSourceOfPrj(prj, InputPath()));
      !datum.text.empty())
    BuildPrintLogged("Warning: %s\n", datum.text.c_str());
  if (opened && !hasPrj && !formats::BoxInDegrees(box))
    BuildPrintLogged("Warning: %s\n", formats::MillionthsText(InputPath(), box).c_str());
  const std::string dbf = CompanionPath(InputPath(), "dbf");
  if (const std::string deleted =
          formats::DeletedRecordsText(dbf, formats::CountDeletedRecords(dbf));
      !deleted.empty())
    BuildPrintLogged("Warning: %s.\n", deleted.c_str());
  return ObjectBuilder::Build(library, import);
}

// shapeType_ is set by Build; before it this reads type 0.
bool ShapeBuilder::FlattenedWouldStore() const { return formats::FlattensToStorable(shapeType_); }

bool ShapeBuilder::AttributeTable() {
  const std::string dbf = CompanionPath(InputPath(), "dbf");
  if (!NameTempTable()) return false;
  // Both tables are closed after the copy whatever its result, target first, and the copy's result
  // is returned.
  return Guard(WriteTempAction(), [&] {
    CQmsFolioRackTable source("", dbf.c_str());
    TempAttributeTable target(TempTablePath());
    if (!OpenInputTable(source, dbf)) return false;
    CQmsRecord fields;
    source.GetFields(fields);
    if (!target.Create(fields)) return false;
    const bool ok = CopyRecords(source, target);
    target.Close();
    source.Close();
    return ok;
  });
}

// --- PxfBuilder ---

bool PxfBuilder::Open(uint32_t import, const BuildPaths& paths) {
  const char* input = paths.input.c_str();
  if (!InputExists(input)) return false;
  const int32_t opened = pipImportOpenPXF(import, input, IdField());
  ObjectBuilder::Open(import, paths);
  if (opened != 1) PrintEngineError(Library());
  return opened == 1;
}

bool PxfBuilder::AttributeTable() {
  const std::string pxd = CompanionPath(InputPath(), "pxd");
  BuildError error;
  // The columns are read before a temporary table is named, so a bad header leaves no table
  // behind.
  if (!ReadPxfColumns(InputPath(), &columns_, error)) {
    BuildPrint("%s\n", error.HasError() ? error.Detail() : "Error: Unable to read the header.");
    return false;
  }
  if (!NameTempTable()) return false;
  return Guard(WriteTempAction(), [&] {
    TempAttributeTable target(TempTablePath());
    CQmsRecord fields;
    for (const std::string& column : columns_)
      fields.Add(column.c_str(), QMS_VARIANT_STRING, kPxfColumnWidth, 0);
    if (!target.Create(fields)) return false;

    // The data file records into its own error, checked only after the loop, because a read error
    // ends the loop like an end of file.
    BuildError dataError;
    BuildTextReader data(pxd, dataError);
    if (!data.Ready()) {
      BuildPrint("Error: Unable to open the data file %s.\n", pxd.c_str());
      return false;
    }
    const std::vector<bool>& stored = Stored();
    long recordNumber = 0;
    // Row i belongs to object i; recordNumber counts only stored rows, so with Stored() {true,
    // false, true} rows 1 and 3 become records 1 and 2. A short data file leaves later objects
    // without records.
    for (size_t row = 0; row < stored.size(); ++row) {
      // One data row per object of the input, in order.
      if (!data.ReadLine(false)) break;
      if (!stored[row]) continue;
      ++recordNumber;
      target.ClearRow();
      std::vector<std::string> values = SplitRow(data.Line(), kDataSeparators);
      // Values beyond the columns are ignored; fields without a value keep what ClearRow left.
      for (size_t k = 0; k < values.size() && k < columns_.size(); ++k)
        target.Row().SetFieldByHandle(int(k), values[k].c_str());
      if (!target.Append(recordNumber, &data.Line(), long(row + 1))) return false;
    }
    if (dataError.HasError()) {
      BuildPrint("%s\n", dataError.Detail());
      return false;
    }
    target.Close();
    // The result says whether every appended row was taken by the table.
    return target.AllAccepted();
  });
}
