// adodb's Access provider over the shared libmdb reader (mdbread.h): the
// file is only ever read, so every write and schema change is refused with
// the provider's error.
//
// Values keep their own kinds: numbers and dates as numbers, currency in
// ten-thousandths, texts and memos as libmdb decodes them (UTF-8), GUIDs as
// "{...}" texts, decimals as their texts. The contents of long binary
// (OLE object) columns are not carried.
#include <string>
#include <vector>

#include "tables/adodb.h"
#include "tables/adodb_providers.h"
#include "tables/adodb_readonly.h"
#include "platform/mdbread.h"

namespace adodb {

namespace {

// The refusal description that JetStore and JetSource both pass to their read-only bases, so every
// write or schema call on either raises it under kJetSource.
constexpr const char* kJetReadOnly = "the Access provider is read-only on this platform";

// Raises an Access-provider error whose single message, and so whose description, is the text
// libmdb gave.
[[noreturn]] void Fail(const std::string& message) { RaiseProvider(kJetSource, {message}); }

// Precision starts at 255 and is lowered only for kinds with a fixed digit count, so booleans,
// dates, texts, binaries, GUIDs and long binaries all report 255.
ColumnSchema SchemaOf(const mdbread::Column& column) {
  ColumnSchema schema;
  schema.name = column.name;
  schema.precision = 255;
  switch (column.type) {
    case mdbread::kBool:
      schema.type = kBoolean, schema.definedSize = 2;
      break;
    case mdbread::kByte:
      schema.type = kUnsignedTinyInt, schema.definedSize = 1, schema.precision = 3;
      break;
    case mdbread::kInt:
      schema.type = kSmallInt, schema.definedSize = 2, schema.precision = 5;
      break;
    case mdbread::kLong:
      schema.type = kInteger, schema.definedSize = 4, schema.precision = 10;
      break;
    case mdbread::kMoney:
      schema.type = kCurrency, schema.definedSize = 8, schema.precision = 19;
      break;
    case mdbread::kFloat:
      schema.type = kSingle, schema.definedSize = 4, schema.precision = 7;
      break;
    case mdbread::kDouble:
      schema.type = kDouble, schema.definedSize = 8, schema.precision = 15;
      break;
    case mdbread::kDateTime:
      schema.type = kDate, schema.definedSize = 8;
      break;
    case mdbread::kBinary:
      // Binary columns take the column's size, while text columns below take textSize instead.
      schema.type = kVarBinary, schema.definedSize = column.size;
      break;
    case mdbread::kText:
      schema.type = kVarWChar;
      schema.definedSize = column.textSize;
      break;
    case mdbread::kMemo:
      schema.type = kLongVarWChar, schema.definedSize = 536870910;
      break;
    case mdbread::kGuid:
      schema.type = kGuid, schema.definedSize = 16;
      break;
    case mdbread::kNumeric:
      schema.type = kNumeric, schema.definedSize = 19;
      // The decimal's precision and scale come from libmdb's column, narrowed to uint8_t.
      schema.precision = uint8_t(column.precision), schema.scale = uint8_t(column.scale);
      break;
    default:  // OLE objects and complex columns
      schema.type = kLongVarBinary, schema.definedSize = 1073741823;
      break;
  }
  // A yes/no column lives in the row's null mask and is never null.
  schema.nullable = !column.required && column.type != mdbread::kBool;
  return schema;
}

// A yes/no cell is decided before the null check, so a set null bit still yields Bool(false)
// rather than Null; every other kind turns a null cell into Null.
Variant ValueOf(const mdbread::Column& column, const mdbread::Cell& cell) {
  if (column.type == mdbread::kBool) return Variant::Bool(!cell.null && cell.i != 0);
  if (cell.null) return Variant::Null();
  switch (column.type) {
    case mdbread::kByte:
      // The byte is stored in the whole slot under VT_UI1 with no narrowing.
      return Variant::Whole(VT_UI1, cell.i);
    case mdbread::kInt:
      // Integer cells are narrowed to their column's width: int16_t here, int32_t for long
      // columns.
      return Variant::I2(int16_t(cell.i));
    case mdbread::kLong:
      return Variant::I4(int32_t(cell.i));
    case mdbread::kMoney:
      // cell.i is passed unscaled because it already counts ten-thousandths, so 12.5 arrives and
      // stays as 125000.
      return Variant::Currency(cell.i);
    case mdbread::kFloat:
      // Real with VT_R4 rounds the value through float.
      return Variant::Real(VT_R4, cell.d);
    case mdbread::kDouble:
      return Variant::R8(cell.d);
    case mdbread::kDateTime:
      return Variant::Date(cell.d);
    case mdbread::kText:
    case mdbread::kMemo:
    // GUIDs reach the row as their "{...}" text, the same as texts and memos.
    case mdbread::kGuid:
      return Variant::Text(cell.text);
    case mdbread::kNumeric:
      return Variant::Decimal(cell.text);
    case mdbread::kBinary:
      return Variant::Bytes(cell.text);
    // Every other kind, the OLE-object columns among them, yields empty bytes, so their contents
    // never reach the row.
    default:
      return Variant::Bytes("");
  }
}

// The store for one table. Column schemas are computed once at construction, rows are read in a
// single pass on the first Keys or Read and then kept, and every write is refused by
// ReadOnlyStore.
class JetStore : public ReadOnlyStore {
 public:
  explicit JetStore(std::unique_ptr<mdbread::Table> table)
      : ReadOnlyStore(kJetSource, kJetReadOnly), table_(std::move(table)) {
    // columns_ stays parallel to table_->Columns(), index for index, which LoadRows relies on when
    // filling each row.
    for (const mdbread::Column& column : table_->Columns()) columns_.push_back(SchemaOf(column));
  }

  const std::vector<ColumnSchema>& Columns() const override { return columns_; }

  // Keys are row positions in libmdb's read order: with three rows the keys are {0, 1, 2}.
  std::vector<RowKey> Keys() override {
    LoadRows();
    std::vector<RowKey> keys(rows_.size());
    for (size_t i = 0; i < keys.size(); i++) keys[i] = i;
    return keys;
  }

  Row Read(RowKey key) override {
    LoadRows();
    // A key at or past the row count raises kNotFound.
    if (key >= rows_.size()) Raise(kNotFound, kJetSource);
    return rows_[key];
  }

 private:
  // loaded_ is set only after every row is converted, so a failed ReadRows raises with rows_ still
  // empty and the next call tries again.
  void LoadRows() {
    if (loaded_) return;
    std::vector<mdbread::Row> cells;
    std::string error;
    if (!table_->ReadRows(&cells, &error)) Fail(error);
    const auto& columns = table_->Columns();
    for (const mdbread::Row& cellRow : cells) {
      Row row(columns_.size());
      // Each cell row is indexed by column position and is taken to hold one cell per column.
      for (size_t i = 0; i < columns.size(); i++) row[i] = ValueOf(columns[i], cellRow[i]);
      rows_.push_back(std::move(row));
    }
    loaded_ = true;
  }

  // The open libmdb table; it is read only once, by LoadRows.
  std::unique_ptr<mdbread::Table> table_;
  std::vector<ColumnSchema> columns_;
  // Every converted row, cached after the first load and indexed by RowKey.
  std::vector<Row> rows_;
  bool loaded_ = false;
};

class JetSource : public ReadOnlySource {
 public:
  // The file is opened at construction, and a failure raises libmdb's error, so a JetSource never
  // exists without file_.
  explicit JetSource(const std::string& path) : ReadOnlySource(kJetSource, kJetReadOnly) {
    std::string error;
    file_ = mdbread::File::Open(path, &error);
    if (file_ == nullptr) Fail(error);
  }

  std::string Name() const override { return kJetSource; }

  std::vector<std::string> TableNames() override { return file_->TableNames(); }

  // A null table with an empty error means there is no table of that name and gives nullptr; a
  // null table with an error text raises that text.
  std::unique_ptr<TableStore> OpenTable(const std::string& name) override {
    std::string error;
    std::unique_ptr<mdbread::Table> table = file_->OpenTable(name, &error);
    if (table == nullptr) {
      if (!error.empty()) Fail(error);
      return nullptr;
    }
    return std::make_unique<JetStore>(std::move(table));
  }

 private:
  std::shared_ptr<mdbread::File> file_;
};

}  // namespace

// DataSourceFile raises before any file is opened when the connection has no Data Source or an
// empty one.
std::shared_ptr<DataSource> ConnectJet(const std::string& connection) {
  return std::make_shared<JetSource>(DataSourceFile(
      connection, kJetSource, "the connection names no database file (Data Source)"));
}

}  // namespace adodb
