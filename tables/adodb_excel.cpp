// adodb's spreadsheet provider over the shared workbook decoder
// (formats/biff.h): the sheets and defined names of a workbook of any
// version from BIFF2 to BIFF8, read-only, so every write and schema change
// is refused with the provider's error. The workbook is named by the
// connection's "Data Source".
//
// Tables: each sheet under its name followed by '$' (the block its cells
// span, blank cells included; the one sheet of a BIFF2-4 file, which has
// no name, under the file's name without its extension), and each name of
// the whole workbook that stands for one block of cells under the name
// itself. A table name may come quoted ('My Sheet$', 'My Sheet'$), a quote
// inside doubled; names compare ignoring ASCII case. The first row of the
// block names the columns (a blank title becomes F<n>, n the column's
// place, and a title that repeats an earlier one gets its place appended);
// the rows below it are the table's rows, blank ones included.
//
// A column's type is that of its values when they are all of one kind:
// numbers double, numbers under a date format dates, logical values
// boolean. A column of texts, of mixed kinds or without values is text
// (variable length, 255 characters; long text when a value is longer), its
// numbers, dates and logical values in their text forms. Blank cells and
// error values are null. Texts come as UTF-8: BIFF8's UTF-16, the 8-bit
// texts of the earlier versions from the workbook's code page (Windows
// 1252 when it names none).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/biff.h"
#include "formats/codepage.h"
#include "platform/codepage.h"
#include "platform/env.h"
#include "tables/adodb.h"
#include "tables/adodb_providers.h"
#include "tables/adodb_readonly.h"

namespace adodb {

namespace {

constexpr const char* kExcelReadOnly = "the spreadsheet provider is read-only on this platform";
// A text column's defined size, and the size of one whose values may be
// longer.
constexpr int32_t kTextSize = 255;
constexpr int32_t kLongTextSize = 536870910;
// The columns a sheet can have.
constexpr uint32_t kLastColumn = 255;
// A workbook is read whole into memory; the decoder's offsets are 32 bits.
constexpr int64_t kMaxWorkbook = int64_t(1) << 31;

[[noreturn]] void Fail(const std::string& message) { RaiseProvider(kExcelSource, {message}); }

// ---- texts ----

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (c >> 18)));
    out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); i++) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;  // half a pair
    }
    AppendUtf8(c, &out);
  }
  return out;
}

// The code page of a workbook that names none.
constexpr int kDefaultCodePage = 1252;

// 8-bit texts of one code page to UTF-8. A byte the page leaves undefined
// becomes U+FFFD; a page the system cannot convert is read as Latin-1.
class CodePage {
 public:
  explicit CodePage(int workbookPage) {
    const std::string page =
        formats::WorkbookCodePage(workbookPage < 0 ? kDefaultCodePage : workbookPage);
    if (!page.empty()) convert_.Open(formats::ConverterName(page), "UTF-8");
  }

  std::string Text(const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (char16_t unit : units) bytes.push_back(char(unit & 0xFF));
    std::string out;
    if (!convert_.IsOpen()) {
      for (unsigned char c : bytes) AppendUtf8(c, &out);
      return out;
    }
    convert_.Convert(bytes, &out, kReplacement);
    return out;
  }

 private:
  platform::CodePageConverter convert_;
};

// ---- the workbook ----

struct Book {
  std::string path;
  std::vector<uint8_t> stream;
  biff::Workbook book;
  std::unique_ptr<CodePage> codePage;

  std::string Text(const biff::Text& text) const {
    return text.codePage ? codePage->Text(text.units) : Utf16ToUtf8(text.units);
  }
  [[noreturn]] void Damaged() const { Fail("the workbook '" + path + "' is damaged"); }
};

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  platform::Env& env = platform::Env::Current();
  int fd = env.Open(path, platform::kRead);
  if (fd < 0) Fail("could not find the workbook file '" + path + "'");
  platform::FileInfo info;
  std::vector<uint8_t> bytes;
  bool ok = env.FileStat(fd, &info) == 0 && info.size < kMaxWorkbook;
  if (ok) {
    bytes.resize(size_t(info.size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      int64_t got = env.ReadAt(fd, bytes.data() + done, bytes.size() - done, int64_t(done));
      ok = got > 0;
      if (ok) done += size_t(got);
    }
  }
  env.Close(fd);
  if (!ok) Fail("the workbook file '" + path + "' cannot be read");
  return bytes;
}

std::shared_ptr<const Book> LoadBook(const std::string& path) {
  auto book = std::make_shared<Book>();
  book->path = path;
  biff::Status status = biff::ReadStream(ReadWholeFile(path), &book->stream);
  if (status == biff::Status::kOk) status = biff::ReadGlobals(book->stream, &book->book);
  switch (status) {
    case biff::Status::kOk:
      break;
    case biff::Status::kNotWorkbook:
      Fail("the file '" + path + "' is not a workbook");
    case biff::Status::kPassword:
      Fail("the workbook '" + path + "' is protected by a password");
    default:
      book->Damaged();
  }
  book->codePage = std::make_unique<CodePage>(book->book.codePage);
  return book;
}

// ---- one table ----

enum class Kind { kNone, kNumber, kDate, kLogical, kText };

// A cell's kind and, when `value` is not null, its value in that kind.
Kind KindOf(const Book& b, const biff::Cell& cell, Variant* value) {
  double number = cell.number;
  switch (cell.kind) {
    case biff::CellKind::kInteger:
      number = cell.integer;
      [[fallthrough]];
    case biff::CellKind::kNumber:
      if (!std::isfinite(number)) return Kind::kNone;
      if (double ole = 0; cell.format == biff::kDateFormat &&
                          biff::SerialToOleDate(number, b.book.date1904, &ole)) {
        if (value) *value = Variant::Date(ole);
        return Kind::kDate;
      }
      if (value) *value = Variant::R8(number);
      return Kind::kNumber;
    case biff::CellKind::kLogical:
      if (value) *value = Variant::Bool(cell.logical);
      return Kind::kLogical;
    case biff::CellKind::kText:
      if (value) *value = Variant::Text(b.Text(biff::TextOf(b.book, cell)));
      return Kind::kText;
    default:
      return Kind::kNone;
  }
}

std::string TextForm(const Variant& value) {
  try {
    return value.ChangeType(VT_BSTR).TextValue();
  } catch (const ComError&) {
    return "";
  }
}

class ExcelStore : public ReadOnlyStore {
 public:
  // The block's first row names the columns. `cells` are those of the
  // block when the caller has scanned the sheet already (null: the block
  // is scanned here).
  ExcelStore(std::shared_ptr<const Book> book, const biff::Area& area, bool empty,
             std::vector<biff::CellRef>* cells = nullptr)
      : ReadOnlyStore(kExcelSource, kExcelReadOnly), book_(std::move(book)), area_(area) {
    area_.c2 = std::min(area_.c2, kLastColumn);
    // A name may stand for a block turned inside out, or past the columns.
    if (empty || area_.r1 > area_.r2 || area_.c1 > area_.c2) return;
    if (cells) {
      cells_ = std::move(*cells);
    } else {
      const biff::Sheet& sheet = book_->book.sheets[size_t(area_.sheet)];
      biff::Status status =
          biff::ScanSheet(book_->book, book_->stream, sheet.offset, nullptr, &area_, &cells_);
      if (status != biff::Status::kOk) book_->Damaged();
    }
    biff::IndexRows(&cells_, area_.r1, area_.r2, &rowFirst_);
    Describe();
  }

  const std::vector<ColumnSchema>& Columns() const override { return columns_; }

  std::vector<RowKey> Keys() override {
    std::vector<RowKey> keys(rowFirst_.size() > 2 ? rowFirst_.size() - 2 : 0);
    for (size_t i = 0; i < keys.size(); i++) keys[i] = i;
    return keys;
  }

  Row Read(RowKey key) override {
    if (rowFirst_.size() < 2 || key >= rowFirst_.size() - 2) Raise(kNotFound, kExcelSource);
    Row row(columns_.size(), Variant::Null());
    biff::Cell cell;
    for (size_t e = rowFirst_[key + 1]; e < rowFirst_[key + 2]; e++) {
      const size_t column = cells_[e].col - area_.c1;
      biff::DecodeCell(book_->book, book_->stream, cells_[e].record, cells_[e].col, &cell);
      Variant value;
      Kind kind = KindOf(*book_, cell, &value);
      if (kind == Kind::kNone) continue;
      DataType type = columns_[column].type;
      row[column] =
          type == kVarWChar || type == kLongVarWChar ? Variant::Text(TextForm(value)) : value;
    }
    return row;
  }

 private:
  void Describe() {
    const size_t count = size_t(area_.c2 - area_.c1) + 1;
    std::vector<std::string> titles(count);
    std::vector<Kind> kinds(count, Kind::kNone);
    std::vector<bool> mixed(count, false), longText(count, false);
    biff::Cell cell;
    for (size_t e = 0; e < cells_.size(); e++) {
      const size_t column = cells_[e].col - area_.c1;
      biff::DecodeCell(book_->book, book_->stream, cells_[e].record, cells_[e].col, &cell);
      // Only a title is wanted as a value; the other cells are counted by
      // kind, without converting their texts.
      const bool title = e < rowFirst_[1];
      Variant value;
      Kind kind = KindOf(*book_, cell, title ? &value : nullptr);
      if (kind == Kind::kNone) continue;
      if (title) {
        titles[column] = TextForm(value);
        continue;
      }
      if (kinds[column] != Kind::kNone && kinds[column] != kind) mixed[column] = true;
      kinds[column] = kind;
      if (kind == Kind::kText && biff::TextOf(book_->book, cell).units.size() > size_t(kTextSize))
        longText[column] = true;
    }
    std::vector<std::string> taken;
    for (size_t i = 0; i < count; i++) {
      ColumnSchema column;
      column.name = UniqueName(TrimBlanks(titles[i]), i + 1, &taken);
      column.nullable = true;
      switch (mixed[i] ? Kind::kText : kinds[i]) {
        case Kind::kNumber:
          column.type = kDouble, column.definedSize = 8, column.precision = 15;
          break;
        case Kind::kDate:
          column.type = kDate, column.definedSize = 8;
          break;
        case Kind::kLogical:
          column.type = kBoolean, column.definedSize = 2;
          break;
        default:
          column.type = longText[i] ? kLongVarWChar : kVarWChar;
          column.definedSize = longText[i] ? kLongTextSize : kTextSize;
          break;
      }
      columns_.push_back(column);
    }
  }

  // Column names are the field names of a record, which must differ.
  static std::string UniqueName(std::string name, size_t place, std::vector<std::string>* taken) {
    auto used = [&](const std::string& candidate) {
      return std::any_of(taken->begin(), taken->end(), [&](const std::string& t) {
        return platform::AsciiEqualsIgnoreCase(t, candidate);
      });
    };
    if (name.empty()) name = "F" + std::to_string(place);
    if (used(name)) name += std::to_string(place);
    while (used(name)) name += "_";
    taken->push_back(name);
    return name;
  }

  std::shared_ptr<const Book> book_;
  biff::Area area_;
  std::vector<biff::CellRef> cells_;
  // Where each row of the block starts in cells_ (the titles' row first),
  // and one more entry at the end.
  std::vector<uint32_t> rowFirst_;
  std::vector<ColumnSchema> columns_;
};

// ---- the source ----

std::string SheetOfFile(const std::string& path) {
  return std::string(platform::StemOf(platform::BaseNameOf(path)));
}

// A table name without its quotes: 'My Sheet$', 'My Sheet'$ and
// 'My Sheet$'$ are My Sheet$, a doubled quote inside one.
std::string Unquoted(const std::string& name) {
  std::string inner;
  std::string tail;
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
    inner = name.substr(1, name.size() - 2);
  } else if (name.size() >= 3 && name.front() == '\'' &&
             name.compare(name.size() - 2, 2, "'$") == 0) {
    inner = name.substr(1, name.size() - 3);
    // The '$' a caller adds to a quoted sheet name that holds one already.
    if (inner.empty() || inner.back() != '$') tail = "$";
  } else {
    return name;
  }
  std::string out;
  for (size_t i = 0; i < inner.size(); i++) {
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') i++;
    out.push_back(inner[i]);
  }
  return out + tail;
}

class ExcelSource : public ReadOnlySource {
 public:
  explicit ExcelSource(std::shared_ptr<const Book> book)
      : ReadOnlySource(kExcelSource, kExcelReadOnly), book_(std::move(book)) {
    const biff::Workbook& b = book_->book;
    for (const biff::Sheet& sheet : b.sheets) sheets_.push_back(book_->Text(sheet.name));
    if (b.version <= 4) sheets_ = {SheetOfFile(book_->path)};
    for (const biff::DefinedName& name : b.names) {
      if (name.localSheet < 0) names_.push_back({book_->Text(name.name), name.area});
    }
  }

  std::string Name() const override { return kExcelSource; }

  std::vector<std::string> TableNames() override {
    std::vector<std::string> names;
    for (const std::string& sheet : sheets_) names.push_back(sheet + "$");
    for (const auto& name : names_) names.push_back(name.first);
    return names;
  }

  std::string TableNameOf(const std::string& given) override { return Unquoted(given); }

  std::unique_ptr<TableStore> OpenTable(const std::string& given) override {
    const std::string name = Unquoted(given);
    if (!name.empty() && name.back() == '$') {
      const std::string sheet = name.substr(0, name.size() - 1);
      for (size_t i = 0; i < sheets_.size(); i++) {
        if (platform::AsciiEqualsIgnoreCase(sheets_[i], sheet)) return SheetTable(int(i));
      }
    }
    for (const auto& entry : names_) {
      if (platform::AsciiEqualsIgnoreCase(entry.first, name)) {
        if (size_t(entry.second.sheet) >= book_->book.sheets.size()) book_->Damaged();
        return std::make_unique<ExcelStore>(book_, entry.second, false);
      }
    }
    return nullptr;
  }

 private:
  // The block a sheet's cells span: what its DIMENSIONS record claims
  // beyond them would be rows of nothing but nulls. One scan finds both the
  // block and its cells.
  std::unique_ptr<TableStore> SheetTable(int sheet) {
    const biff::Workbook& b = book_->book;
    biff::Bounds bounds;
    const biff::Area everything{sheet, 0, 0, UINT32_MAX, kLastColumn};
    std::vector<biff::CellRef> cells;
    biff::Status status = biff::ScanSheet(b, book_->stream, b.sheets[size_t(sheet)].offset, nullptr,
                                          &everything, &cells, &bounds);
    if (status != biff::Status::kOk) book_->Damaged();
    biff::Area area{sheet, bounds.r1, bounds.c1, bounds.r2, bounds.c2};
    return std::make_unique<ExcelStore>(book_, area, !bounds.any, &cells);
  }

  std::shared_ptr<const Book> book_;
  std::vector<std::string> sheets_;
  std::vector<std::pair<std::string, biff::Area>> names_;
};

}  // namespace

std::shared_ptr<DataSource> ConnectExcel(const std::string& connection) {
  return std::make_shared<ExcelSource>(LoadBook(DataSourceFile(
      connection, kExcelSource, "the connection names no workbook file (Data Source)")));
}

}  // namespace adodb
