#include "builder/objbuild.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builder/buildpath.h"
#include "builder/console.h"
#include "builder/gsaimport.h"
#include "formats/idfield.h"
#include "formats/namecut.h"
#include "formats/numtext.h"
#include "formats/skipped.h"
#include "formats/textformat.h"
#include "platform/env.h"
#include "tables/qfldmap.h"
#include "tables/qtablefr.h"
#include "zonelib.h"

namespace {

constexpr int kNameBufferSize = 130;
constexpr const char* kTempTableMarker = "_gsa.";
constexpr const char* kTempTableSuffix = ".dbf";

}  // namespace

void PrintEngineError(uint32_t library) {
  char message[256] = {};
  char detail[256] = {};
  const int32_t code = pipErrorGet(library, message, detail);
  // Some codes have no text of their own: the detail says it all then.
  if (message[0] != '\0')
    BuildPrint(kEngineErrorFormat, message, detail);
  else if (detail[0] != '\0')
    BuildPrint(kEngineDetailFormat, detail);
  else
    BuildPrint(kEngineCodeFormat, int(code));
}

bool PrintEngineWarning(uint32_t library) {
  char message[256] = {};
  char detail[256] = {};
  if (!formats::IsIdFieldWarning(pipErrorGet(library, message, detail), detail)) return false;
  BuildPrintLogged("%s\n", detail);
  return true;
}

void PrintNamesCut(uint64_t count, const std::string& input) {
  if (count > 0) BuildPrintLogged("Warning: %s.\n", formats::NamesCutText(count, input).c_str());
}

void PrintIdFields(const char* idField, const std::string& file,
                   const std::vector<std::string>& fields) {
  BuildPrintLogged("%s", formats::IdFieldsLine(idField, file, fields).c_str());
}

bool HasExtendedByte(std::string_view text) {
  for (char c : text)
    if (uint8_t(c) >= 0x80) return true;
  return false;
}


std::string RecordRowText(CQmsRecord& record, int skip) {
  std::string row;
  bool first = true;
  for (int i = 0; i < record.GetCount(); ++i) {
    if (i == skip) continue;
    if (!first) row += '\t';
    first = false;
    if (const CQmsVariant* value = record.GetFieldByHandle(i))
      row += static_cast<const char*>(*value);
  }
  return row;
}

std::vector<std::string> SplitRow(std::string_view row, std::string_view separators) {
  std::vector<std::string> values;
  SplitRowInto(row, separators, &values);  // from empty: exactly its values
  return values;
}

size_t SplitRowInto(std::string_view row, std::string_view separators,
                    std::vector<std::string>* values) {
  size_t count = 0;
  size_t p = 0;
  const size_t n = row.size();
  auto isSeparator = [&](char c) { return separators.find(c) != std::string_view::npos; };
  for (;;) {
    if (count == values->size()) values->emplace_back();
    std::string& value = (*values)[count++];
    value.clear();
    while (p < n && row[p] == ' ' && !isSeparator(row[p])) ++p;
    // The quote a value is open in: 0 none. A value may open in either
    // quote; later a double quote opens one again.
    char quote = 0;
    if (p < n && (row[p] == '"' || row[p] == '\'')) quote = row[p++];
    while (p < n && (quote != 0 || !isSeparator(row[p]))) {
      const char c = row[p];
      const char q = quote != 0 ? quote : '"';
      if (c != q) {
        value += c;
        ++p;
      } else if (p + 1 < n && row[p + 1] == q) {
        value += q;  // doubled: one stays
        p += 2;
      } else {
        quote = quote != 0 ? 0 : q;
        ++p;
      }
    }
    if (p >= n) break;
    ++p;  // the separator: a value follows, empty or not
  }
  return count;
}

// --- TempAttributeTable ---

TempAttributeTable::TempAttributeTable(const std::string& path) : table_("", path.c_str()) {}

TempAttributeTable::~TempAttributeTable() {
  try {
    Close();
  } catch (long) {
  }
}

bool TempAttributeTable::Create(const CQmsRecord& fields) {
  CQmsRecord definition;
  definition.Add(fields);
  definition.Add(kRecordIdField, QMS_VARIANT_LONG, kRecordIdWidth, 0);
  table_.SetReadOnly(0);
  table_.DefineFields(definition);
  table_.Create();
  if (!table_.IsOpen()) return false;
  table_.GetFields(row_);
  // Numbers travel as their texts: written back from a double with the
  // column's full decimals, a value such as 1366417754 in a column of width
  // 24 with 15 decimals would no longer fit and be lost; and a number
  // without a value stays empty rather than become 0.
  recordId_ = row_.GetFieldHandle(kRecordIdField);
  for (int i = 0; i < row_.GetCount(); ++i) {
    const QMS_VARIANT_TYPE type = row_.GetFieldTypeByHandle(i);
    const bool number =
        type == QMS_VARIANT_DOUBLE || type == QMS_VARIANT_FLOAT || type == QMS_VARIANT_LONG;
    if (number && i != recordId_) row_.SetFieldTypeByHandle(i, QMS_VARIANT_STRING);
  }
  return recordId_ >= 0;
}

bool TempAttributeTable::Append(long recordNumber, const std::string* rowText, long inputRecord) {
  if (row_.CheckNonAscii(0, nullptr) || (rowText && HasExtendedByte(*rowText))) {
    if (refused_++ == 0) {
      BuildPrint("%s", kExtendedTextConsole);
      BuildLogWrite("%s", kExtendedTextLog);
    }
    if (refused_ > kExtendedRecordLimit) return true;
    std::string fields;
    for (int i = 0; i < row_.GetCount(); ++i) {
      if (i == recordId_ || !row_.CheckNonAscii(1, &i)) continue;
      if (!fields.empty()) fields += ", ";
      fields += row_.GetFieldName(i);
    }
    // Bytes outside the fields kept (a row text longer than its fields).
    if (fields.empty()) fields = "(none kept)";
    const std::string row = rowText ? *rowText : RecordRowText(row_, recordId_);
    const long number = inputRecord > 0 ? inputRecord : recordNumber;
    BuildPrint(kExtendedRecordFormat, row.c_str());
    BuildPrint(kExtendedWhereFormat, number, fields.c_str());
    BuildLogWrite(kExtendedRecordFormat, row.c_str());
    BuildLogWrite(kExtendedWhereFormat, number, fields.c_str());
    return true;
  }
  row_.SetFieldByHandle(recordId_, recordNumber);
  table_.AddNewRecord();
  table_.SetAllFieldValues(row_);
  table_.CommitRecord();
  return true;
}

bool TempAttributeTable::AllAccepted() const {
  if (refused_ == 0) return true;
  if (refused_ > kExtendedRecordLimit) {
    const std::string more =
        formats::Counted((unsigned long long)(refused_ - kExtendedRecordLimit), "more record");
    BuildPrint(kExtendedMoreFormat, more.c_str());
    BuildLogWrite(kExtendedMoreFormat, more.c_str());
  }
  const std::string count = formats::Counted((unsigned long long)refused_, "record");
  const char* verb = refused_ == 1 ? "has" : "have";
  BuildPrint(kExtendedCountFormat, count.c_str(), verb);
  BuildLogWrite(kExtendedCountFormat, count.c_str(), verb);
  return false;
}

void TempAttributeTable::Close() {
  if (table_.IsOpen()) table_.Close();
}

// --- ObjectBuilder ---

ObjectBuilder::~ObjectBuilder() {
  if (!tempPath_.empty()) platform::Env::Current().Remove(tempPath_);
}

bool ObjectBuilder::Open(uint32_t, const BuildPaths& paths) {
  paths_ = paths;
  return true;
}

bool ObjectBuilder::NameTempTable() {
  if (!tempPath_.empty()) platform::Env::Current().Remove(tempPath_);
  tempPath_.clear();
  // Named after the attribute file without its extension, in the folder
  // it is written in (the run's own).
  const std::string& beside = paths_.attributes;
  tempPath_ = FreshNameBeside(beside, kTempTableMarker, kTempTableSuffix);
  if (tempPath_.empty()) {
    const std::string folder = OutputFolder(beside);
    BuildPrint("Error: Unable to make a temporary table in the folder (%s).\n",
               folder.empty() ? "." : folder.c_str());
  }
  return !tempPath_.empty();
}

void ObjectBuilder::ReportTableFailure(const std::string& action, const char* reason) {
  BuildPrint("Error: Unable to %s (%s).\n", action.c_str(), reason);
}

std::string ObjectBuilder::WriteTempAction() const {
  return "write the attribute table " + tempPath_;
}

bool ObjectBuilder::OpenInputTable(CQmsTable& table, const std::string& path) {
  std::string reason;
  try {
    table.SetReadOnly(1);
    table.Open();
  } catch (long code) {
    reason = "table library code " + std::to_string(code);
  }
  if (table.IsOpen()) return true;
  if (*table.GetOpenFailure() != '\0') reason = table.GetOpenFailure();
  if (reason.empty()) reason = "the table does not open";
  BuildPrint(kTableOpenFormat, path.c_str(), reason.c_str());
  return false;
}

bool ObjectBuilder::CopyRecords(CQmsTable& source, TempAttributeTable& target) {
  CQmsRecord sourceRecord;
  source.GetFields(sourceRecord);
  CQmsFieldMap map;
  map.UseRecords(target.Row(), sourceRecord);
  map.MapByNames();
  // A dBASE number field wider than dBASE allows holds what a program
  // printed from a double, digits beyond the double's own included (GDAL
  // writes 4059.7 as 4059.699999999999818 in its N 24,15): the value is
  // that double, written as a map table writes a Float, so that both routes
  // give one text.
  std::vector<int> doubles;
  if (dynamic_cast<CQmsFolioRackTable*>(&source)) {
    for (int i = 0; i < sourceRecord.GetCount(); ++i) {
      if (sourceRecord.GetFieldTypeByHandle(i) != QMS_VARIANT_DOUBLE ||
          sourceRecord.GetFieldWidthByHandle(i) <= formats::kDbaseNumberMaxWidth)
        continue;
      const int handle = target.Row().GetFieldHandle(sourceRecord.GetFieldName(i));
      if (handle >= 0) doubles.push_back(handle);
    }
  }
  source.MoveFirst();
  long recordNumber = 1;
  while (!source.AtEOF()) {
    target.ClearRow();
    source.FillMappedRecord(map, target.Row());
    for (int handle : doubles) {
      const CQmsVariant* value = target.Row().GetFieldByHandle(handle);
      const char* text = value ? static_cast<const char*>(*value) : nullptr;
      char* end = nullptr;
      const double x = text ? std::strtod(text, &end) : 0;
      if (!text || end == text || std::strspn(end, " ") != std::strlen(end) || !std::isfinite(x))
        continue;  // empty, stars or no number: as it stands
      target.Row().SetFieldByHandle(handle, formats::ShortestNumberText(x).c_str());
    }
    source.MoveBy(1);
    if (!target.Append(recordNumber++)) return false;
  }
  return target.AllAccepted();
}

bool ObjectBuilder::EndImport(uint32_t library, uint32_t import, bool ok) {
  pipImportClose(import);
  if (pipImportTerm(import, ok ? 1 : 0) == 1 || !ok) return ok;
  BuildPrint("Error: Unable to finish the GSB file.\n");
  PrintEngineError(library);
  return false;
}

bool ObjectBuilder::Build(uint32_t library, uint32_t import) {
  if (import == 0) return false;
  stored_.clear();
  std::vector<uint64_t> noArea;  // the first records passed over without area
  uint64_t noAreaCount = 0;
  bool ok = true;
  for (;;) {
    char name[kNameBufferSize] = {};
    uint32_t percent = 0, count = 0;
    const int32_t result = pipImportRead(import, name, kNameBufferSize, &percent, &count);
    if (result == -1) {
      BuildPrint("%s", kInsertErrorText);
      PrintEngineError(library);
      ok = false;
      break;
    }
    if (result == 0) {
      char message[256] = {};
      char detail[256] = {};
      PrintNamesCut(formats::NamesCutOf(pipErrorGet(library, message, detail), detail),
                    InputPath());
      break;
    }
    if (result == 2) {
      // A region without area is said as such; the rest are of a kind the
      // file does not hold.
      char message[256] = {};
      char detail[256] = {};
      const bool flat = formats::IsNoAreaWarning(pipErrorGet(library, message, detail), detail);
      BuildPrint(kFeatureRecordFormat, stored_.size() + 1,
                 flat ? formats::NoAreaText().c_str() : formats::kFeatureTypeText);
      if (flat && noAreaCount++ < formats::kNoAreaRecordsNamed)
        noArea.push_back(stored_.size() + 1);
    }
    stored_.push_back(result != 2);
  }
  // Records were read but none could be kept: an empty boundary file would
  // pass for the input.
  const size_t kept = size_t(std::count(stored_.begin(), stored_.end(), true));
  SetStoredObjects(kept);
  if (ok && kept == 0 && !stored_.empty()) {
    BuildPrint("Error: %s\n",
               formats::NothingStoredText(stored_.size(), paths_.input, FlattenedWouldStore(),
                                          formats::NoAreaRecordsText(noArea, noAreaCount),
                                          size_t(noAreaCount))
                   .c_str());
    ok = false;
  }
  return EndImport(library, import, ok);
}

bool ObjectBuilder::WriteAttributeFile(const std::string& stamp) {
  const std::string& target = paths_.attributes;
  GsaImporter importer;
  if (importer.Import(tempPath_.c_str(), target.c_str(), stamp.c_str(), InputPath().c_str()) == 1)
    return true;
  platform::Env::Current().Remove(target);
  return false;
}
