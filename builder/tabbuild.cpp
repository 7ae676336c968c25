#include "builder/tabbuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "builder/buildpath.h"
#include "builder/console.h"
#include "formats/prj.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"
#include "zonelib.h"

namespace {

// The library's words for its refusal with code, on a line of their own
// after the program's: which file and what is wrong with it, or whole
// sentences (a row journal not played, another program replacing the
// table). False, and nothing said, when the library has none for it.
bool SayLibraryWords(int32_t code) {
  char words[PX_ERROR_TEXT_SIZE];
  if (PXGetLastError() != code || !PXGetLastErrorText(words, sizeof words)) return false;
  const size_t n = std::strlen(words);
  BuildPrint("\t%s%s\n", words, n > 0 && words[n - 1] == '.' ? "" : ".");
  return true;
}

// A table that does not open, and the library's reason: in its words where
// it has them, else the header's for a table being replaced, one beside a
// journal not followed, a datum the library does not know.
void SayOpenFailed(const char* path, int32_t code) {
  BuildPrint("Can not open %s.\n\tError #%d.\n", path, int(code));
  if (SayLibraryWords(code)) return;
  if (code == PX_ERROR_REPLACE_UNDER_WAY) BuildPrint("\t%s.\n", PX_ERROR_REPLACE_UNDER_WAY_TEXT);
  if (code == PX_ERROR_REPLACE_JOURNAL) BuildPrint("\t%s.\n", PX_ERROR_REPLACE_JOURNAL_TEXT);
  if (code == PX_ERROR_UNKNOWN_DATUM || code == PX_ERROR_UNKNOWN_ELLIPSOID)
    BuildPrint("\t%s.\n", PX_ERROR_UNKNOWN_DATUM_TEXT);
  if (code == PX_ERROR_ROW_JOURNAL) {
    // The journal is named by the definition as found on disk, whatever
    // the letter case the table was given in.
    const std::string found = platform::Env::Current().ResolveExisting(path);
    BuildPrint("\t%s.journal: %s.\n", std::string(platform::StemBeforeLastDot(found)).c_str(),
               PX_ERROR_ROW_JOURNAL_TEXT);
  }
}

// The library's results carry their outcome in the low 16 bits.
bool Succeeded(uint16_t result) { return (result & 0xFFFF) != 0; }

// Says what formats::DatumWordsOf says of the table's datum (a warning
// into the log too); false when it refuses it.
bool SayTableDatum(const char* input, const PXCoordSys& system) {
  const formats::DatumWords words =
      formats::DatumWordsOf(formats::DatumSourceOfTable(input, system));
  if (words.verdict == formats::DatumVerdict::kRefused) {
    BuildPrint("Error: %s\n", words.text.c_str());
    return false;
  }
  if (!words.text.empty()) BuildPrintLogged("Warning: %s\n", words.text.c_str());
  return true;
}

std::string FieldName(const PXFieldInfo& field) {
  return std::string(field.name, strnlen(field.name, sizeof field.name));
}

// The temporary table's field for a field of the map table: numbers as
// number fields, so that the attribute file keeps them as numbers (and a
// criterion compares them as numbers) whichever route the data took; the
// rest as text.
constexpr int kDateTextWidth = 8;

struct TempField {
  QMS_VARIANT_TYPE type;
  int width;
  int decimals;
};

TempField TempFieldOf(const PXFieldInfo& field) {
  const int width = field.width > 0 ? field.width : kTabDefaultWidth;
  switch (field.type) {
    case kTabTypeDate:
      // A native Date is 4 bytes wide, its text yyyymmdd 8 characters.
      return {QMS_VARIANT_STRING, std::max(width, kDateTextWidth), 0};
    case kTabTypeChar:
    case 37:
    case 38:
      return {QMS_VARIANT_STRING, width, 0};
    case kTabTypeDecimal:
      return {QMS_VARIANT_DOUBLE, width, field.decimals};
    case kTabTypeInteger:
      return {QMS_VARIANT_DOUBLE, kTabIntegerWidth, 0};
    case kTabTypeSmallint:
      return {QMS_VARIANT_DOUBLE, kTabSmallintWidth, 0};
    case kTabTypeFloat:
      return {QMS_VARIANT_DOUBLE, kTabFloatWidth, kTabFloatDecimals};
    default:
      return {QMS_VARIANT_STRING, kTabDefaultWidth, 0};
  }
}

}  // namespace

TabEntries LayerioTabEntries() {
  return {PXInitialize,   PXShutdown, PXOpenTable,    PXGetRowCount, PXGetFieldCount,
          PXGetFieldInfo, PXFetchRow, PXGetLastError, PXCloseTable,  PXGetTableCoordSys};
}

TabEntries& TabBuilderEntries() {
  static TabEntries entries = LayerioTabEntries();
  return entries;
}

TabBuilder::TabBuilder() : entries_(TabBuilderEntries()) {
  initialised_ = Succeeded(entries_.initialize(PX_INTERFACE_NUMBER));
}

TabBuilder::~TabBuilder() {
  if (initialised_) entries_.shutdown();
}

PXTableHandle TabBuilder::OpenTable(const char* path) {
  return entries_.openTable(path, PX_OPEN_READ);
}

void TabBuilder::CloseTable(PXTableHandle& table) {
  if (table != 0) entries_.closeTable(table);
  table = 0;
}

bool TabBuilder::Open(uint32_t import, const BuildPaths& paths) {
  const char* input = paths.input.c_str();
  // The library says why a table does not open (one being replaced by
  // another program among the reasons): the path is not tested first.
  const outputs::ReplaceSet set = outputs::OutputSetOf({paths.input});
  outputs::SayWaitingFor(paths.input, set, BuildSay);
  PXTableHandle table = OpenTable(input);
  BuildPrint("Opening %s\n", input);
  if (table == 0) {
    SayOpenFailed(input, entries_.getLastError());
    return false;
  }
  struct Closer {
    TabBuilder* builder;
    PXTableHandle& table;
    ~Closer() { builder->CloseTable(table); }
  } closer{this, table};

  if (!Succeeded(entries_.getRowCount(table, &rows_))) {
    const int32_t code = entries_.getLastError();
    BuildPrint("Can not get number of rows.\n\tError #%d.\n", int(code));
    SayLibraryWords(code);
    return false;
  }
  BuildPrint("number of rows     = %d\n", int(rows_));
  uint32_t fieldCount = 0;
  if (!Succeeded(entries_.getFieldCount(table, &fieldCount))) {
    const int32_t code = entries_.getLastError();
    BuildPrint("Can not get number of fields.\n\tError #%d.\n", int(code));
    SayLibraryWords(code);
    return false;
  }
  BuildPrint("number of fields   = %d\n", int(fieldCount));
  try {
    fields_.assign(fieldCount, PXFieldInfo{});
  } catch (const std::bad_alloc&) {
    BuildPrint("Can not get field descriptions.\n");
    return false;
  } catch (const std::length_error&) {
    BuildPrint("Can not get field descriptions.\n");
    return false;
  }
  entries_.getFieldInfo(table, fields_.data());
  // A table without a map part has no datum to say.
  PXCoordSys system{};
  if (Succeeded(entries_.getTableCoordSys(table, &system)) && !SayTableDatum(input, system))
    return false;
  CloseTable(table);

  const int32_t opened = pipImportOpenTAB(import, input, IdField(), nullptr);
  ObjectBuilder::Open(import, paths);
  if (opened != 1) PrintEngineError(Library());
  if (opened == 1 && IdField() && PrintEngineWarning(Library())) {
    std::vector<std::string> names;
    for (const PXFieldInfo& field : fields_) names.push_back(FieldName(field));
    PrintIdFields(IdField(), input, names);
  }
  return opened == 1;
}

bool TabBuilder::AttributeTable() {
  const std::string path = CompanionPath(InputPath(), "tab");
  if (!NameTempTable()) return false;
  return Guard(WriteTempAction(), [&] {
    TempAttributeTable target(TempTablePath());
    CQmsRecord definition;
    for (const PXFieldInfo& field : fields_) {
      const TempField t = TempFieldOf(field);
      definition.Add(FieldName(field).c_str(), t.type, t.width, t.decimals);
    }
    if (!target.Create(definition)) return false;
    const bool ok = ReadRows(path, target);
    target.Close();
    return ok;
  });
}

bool TabBuilder::ReadRows(const std::string& path, TempAttributeTable& target) {
  PXTableHandle table = OpenTable(path.c_str());
  if (table == 0) {
    SayOpenFailed(path.c_str(), entries_.getLastError());
    return false;
  }
  struct Closer {
    TabBuilder* builder;
    PXTableHandle& table;
    ~Closer() { builder->CloseTable(table); }
  } closer{this, table};

  auto rowText = std::make_unique<char[]>(PX_ROW_TEXT_SIZE + 1);
  const int fieldCount = int(fields_.size());
  // Kept from row to row: their memory is used again.
  std::string text;
  std::vector<std::string> values;
  for (uint32_t row = 1; row <= rows_; ++row) {
    target.ClearRow();
    // The fetch writes a terminated text; the byte past the longest text
    // stays zero from the allocation, so clearing the whole buffer each row
    // (a tenth of the pass) buys nothing.
    rowText[0] = '\0';
    // Only the values: the engine has read the objects already, and reading
    // each again would double the cost of the map part.
    if (!Succeeded(entries_.fetchRow(table, row, rowText.get(), nullptr))) {
      const int32_t code = entries_.getLastError();
      BuildPrint("\nFETCH:\tcan not fetch row #%ld.\n\tError #%d.\n", long(row), int(code));
      SayLibraryWords(code);
      return false;
    }
    text.assign(rowText.get(), strnlen(rowText.get(), PX_ROW_TEXT_SIZE));
    const size_t valueCount = SplitRowInto(text, "\t", &values);
    for (int k = 0; k < fieldCount && size_t(k) < valueCount; ++k) {
      // A number field would keep only the first digits of a longer text:
      // another number. Refused rather than stored so.
      const TempField t = TempFieldOf(fields_[size_t(k)]);
      if (t.type != QMS_VARIANT_STRING && values[k].size() > size_t(t.width)) {
        BuildPrint(kTabNumberTooLongFormat, FieldName(fields_[size_t(k)]).c_str(), long(row),
                   values[k].c_str(), t.width);
        return false;
      }
      target.Row().SetFieldByHandle(k, values[k].c_str());
    }
    // The engine numbers the objects by row, rows without objects included.
    if (!target.Append(long(row), &text)) return false;
  }
  return target.AllAccepted();
}
