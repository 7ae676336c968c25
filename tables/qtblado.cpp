// The ADO table: construction and copies, names and connect parameters,
// opening with the field layout, closing, moves and position, capabilities.
#include "tables/qtblado.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/qstring.h"
#include "tables/qlog.h"

namespace {

// Class name that the log entries from this file's helpers carry.
constexpr const char* kClass = "CQmsAdoTable";
// ConnectString looks for this exact text, and FillCapabilities does too; spacing and quotes must
// match, since strstr compares byte for byte.
constexpr const char* kForwardOnlyOption = "ForwardOnly='TRUE'";
constexpr const char* kDatePicture = "ccyymmdd";
constexpr const char* kDateTimePicture = "ccyymmddHH:MM:SS";

// Widths that hold every value of a column's type as text.
constexpr int kSmallIntWidth = 6;
// Holds "-2147483648", which is 11 characters.
constexpr int kIntegerWidth = 11;
// Holds "4294967295", which is 10 characters.
constexpr int kUnsignedIntWidth = 10;
// Holds "-9223372036854775808" and "18446744073709551615", which are 20 characters each, so the
// signed and unsigned big integers share it.
constexpr int kBigIntWidth = 20;
constexpr int kRealWidth = 20;
constexpr int kSingleDecimals = 6;
constexpr int kDoubleDecimals = 8;
constexpr int kLongTextWidth = 255;
constexpr int kConvertedTextWidth = 64;
constexpr int kLostWidth = 1;

// A real column as wide as its precision needs (sign and point included), at
// least kRealWidth.
int RealWidth(int precision) { return std::max(kRealWidth, precision + 2); }

// Only AddLayoutField calls this, so every warning is logged under the method name "Open". The
// field name fills the format's %s.
void Warn(const char* format, const std::string& field) {
  QmsLog(QMS_WARN_UNSUPPORTED_TYPE, kClass, "Open", QmsFormat(format, field.c_str()), __FILE__,
         __LINE__);
}

// One layout field for a column of the given type.
void AddLayoutField(CQmsRecord& layout, const std::string& name, adodb::DataType type,
                    int definedSize, int precision) {
  // n points into name's buffer, which the caller keeps alive for the whole call.
  const char* n = name.c_str();
  // Each column type maps to one layout variant type, a text width and a number of decimals. Date
  // kinds take a picture string instead of decimals.
  switch (type) {
    case adodb::kSmallInt:
    case adodb::kTinyInt:
    case adodb::kUnsignedTinyInt:
    case adodb::kUnsignedSmallInt:
      layout.Add(n, QMS_VARIANT_INT, kSmallIntWidth, 0);
      return;
    case adodb::kInteger:
      layout.Add(n, QMS_VARIANT_LONG, kIntegerWidth, 0);
      return;
    case adodb::kBigInt:
      layout.Add(n, QMS_VARIANT_LONG, kBigIntWidth, 0);
      return;
    case adodb::kUnsignedInt:
      layout.Add(n, QMS_VARIANT_ULONG, kUnsignedIntWidth, 0);
      return;
    case adodb::kUnsignedBigInt:
      layout.Add(n, QMS_VARIANT_ULONG, kBigIntWidth, 0);
      return;
    case adodb::kBoolean:
      // Booleans and the text kinds below take their width from the provider's defined size for
      // the column, not from a fixed constant.
      layout.Add(n, QMS_VARIANT_BOOLEAN, definedSize, 0);
      return;
    case adodb::kSingle:
      layout.Add(n, QMS_VARIANT_FLOAT, RealWidth(precision), kSingleDecimals);
      return;
    case adodb::kDouble:
      layout.Add(n, QMS_VARIANT_DOUBLE, RealWidth(precision), kDoubleDecimals);
      return;
    case adodb::kDBDate:
      // The width 8 is the length of the "ccyymmdd" picture.
      layout.Add(n, QMS_VARIANT_DATE, kDatePicture, 8);
      return;
    case adodb::kDate:
    case adodb::kDBTimeStamp:
      // The width 16 is the length of "ccyymmddHH:MM:SS": 8 date characters plus 8 time
      // characters.
      layout.Add(n, QMS_VARIANT_DATETIME, kDateTimePicture, 16);
      return;
    case adodb::kBSTR:
    case adodb::kChar:
    case adodb::kWChar:
    case adodb::kVarChar:
    case adodb::kVarWChar:
      layout.Add(n, QMS_VARIANT_STRING, definedSize, 0);
      return;
    case adodb::kLongVarChar:
    case adodb::kLongVarWChar:
      Warn(
          "Field '%s' is of a potentially unsupported datatype.\nIf you wish to continue, the data "
          "in this "
          "field will be\ntruncated to a string of width 255.\n\n",
          name);
      layout.Add(n, QMS_VARIANT_STRING, kLongTextWidth, 0);
      return;
    case adodb::kEmptyType:
    case adodb::kCurrency:
    case adodb::kErrorType:
    case adodb::kDecimal:
    case adodb::kFileTime:
    case adodb::kGuid:
    case adodb::kNumeric:
    case adodb::kDBTime:
      Warn(
          "Field '%s' is of a potentially unsupported datatype.\nIf you wish to continue, an "
          "attempt will be "
          "made to convert\nthe data into a string representation with a width of 64.\n\n",
          name);
      layout.Add(n, QMS_VARIANT_STRING, kConvertedTextWidth, 0);
      return;
    default:
      Warn(
          "Field '%s' is of a potentially unsupported datatype.\nIf you wish to continue, the data "
          "in this "
          "field will be lost.\n\n",
          name);
      // Unknown kinds still get a field, so layout handles stay equal to column indexes.
      layout.Add(n, QMS_VARIANT_STRING, kLostWidth, 0);
      return;
  }
}

}  // namespace

// A CQmsStringPtr that converts to a null pointer makes this false rather than passing null to
// strstr.
bool CQmsAdoTable::Contains(const CQmsStringPtr& text, const char* word) {
  const char* p = text;
  return p != nullptr && std::strstr(p, word) != nullptr;
}

bool CQmsAdoTable::EndsWithDollar(const CQmsStringPtr& text) {
  unsigned long n = text.Length();
  // The n > 0 test keeps an empty name from reading index -1. For "Sheet1$", n is 7 and index 6
  // holds '$'.
  return n > 0 && static_cast<const char*>(text)[n - 1] == '$';
}

// ---- construction ----

CQmsAdoTable::CQmsAdoTable() : m_pComWrap(new CAdoComWrap) {}

// Delegating to the default constructor creates the wrapper before the setters run. Each setter
// raises on a null argument.
CQmsAdoTable::CQmsAdoTable(const char* database, const char* table, const char* connectParams)
    : CQmsAdoTable() {
  SetDatabaseName(database);
  SetTableName(table);
  SetConnectParams(connectParams);
}

// The database name stays unset, so ConnectString adds no Data Source.
CQmsAdoTable::CQmsAdoTable(const char* table, const char* connectParams) : CQmsAdoTable() {
  SetTableName(table);
  SetConnectParams(connectParams);
}

// Only names, flags and layout are copied. The new object gets its own unopened wrapper, and its
// position counter starts at -1.
CQmsAdoTable::CQmsAdoTable(const CQmsAdoTable& other) : CQmsAdoTable() { CopyTable(other); }

// Self-assignment is harmless because CopyTable returns early for it.
CQmsAdoTable& CQmsAdoTable::operator=(const CQmsAdoTable& other) {
  CopyTable(other);
  return *this;
}

CQmsAdoTable::~CQmsAdoTable() {
  try {
    // Close runs under Convention, which raises on failure. The catch keeps that exception from
    // leaving the destructor.
    Close();
  } catch (...) {
    QmsLog(QMS_WARN_DESTRUCTOR, kClass, "~CQmsAdoTable",
           "CQmsAdoTable destructor ignored an error.", __FILE__, __LINE__);
  }
  // The wrapper holding the record set and fields references is deleted before adodb::Uninitialize
  // is called.
  delete m_pComWrap;
  m_pComWrap = nullptr;
  adodb::Uninitialize();
}

void CQmsAdoTable::CopyTable(const CQmsAdoTable& other) {
  if (&other == this) return;
  Convention(QMS_ADO_SITE("CopyTable"), [&] {
    // Copying onto an open table is refused, because the new layout would no longer describe the
    // open record set.
    if (IsOpen()) QmsRaise(QMS_SEVERE_OPEN);
    m_FieldLayout = other.m_FieldLayout;
    // A name the other table never had stays unset here too.
    m_ConnectParams = other.m_ConnectParams;
    m_DatabaseName = other.m_DatabaseName;
    m_TableName = other.m_TableName;
    m_bForwardOnly = other.m_bForwardOnly;
    m_bReadOnly = other.m_bReadOnly;
    m_bExclusive = other.m_bExclusive;
  });
}

CQmsTable* CQmsAdoTable::Clone() const {
  return Convention(QMS_ADO_SITE("Clone"), [&]() -> CQmsTable* {
    // With nothrow new, a failed allocation gives nullptr, which is turned into the out-of-memory
    // code instead of std::bad_alloc.
    auto* copy = new (std::nothrow) CQmsAdoTable(*this);
    if (copy == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    return copy;
  });
}

// ---- names ----

void CQmsAdoTable::SetConnectParams(const char* params) {
  Convention(QMS_ADO_SITE("SetConnectParams"), [&] {
    if (params == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    m_ConnectParams = params;
  });
}

void CQmsAdoTable::SetTableName(const char* name) {
  Convention(QMS_ADO_SITE("SetTableName"), [&] {
    if (name == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    m_TableName = name;
  });
}

void CQmsAdoTable::SetDatabaseName(const char* name) {
  Convention(QMS_ADO_SITE("SetDatabaseName"), [&] {
    if (name == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    m_DatabaseName = name;
  });
}

// Example: params "Provider=P;ForwardOnly='TRUE'" with database "sales.mdb" sets the forward-only
// flag and leaves params "Provider=P;". The result is "Provider=P;;Data Source='sales.mdb';".
// Everything from the option onward is cut, and later calls no longer find it, but the flag stays
// set.
CQmsStringPtr CQmsAdoTable::ConnectString() {
  const char* params = m_ConnectParams;
  if (params != nullptr) {
    const char* option = std::strstr(params, kForwardOnlyOption);
    if (option != nullptr) {
      m_bForwardOnly = 1;
      m_ConnectParams = std::string(params, size_t(option - params)).c_str();
    }
  }
  CQmsStringPtr result = QmsText(m_ConnectParams);
  // Nothing is added when no database name is set, or when the parameters already name a Data
  // Source.
  if (m_DatabaseName.Length() > 0 && !Contains(m_ConnectParams, "Data Source=")) {
    result.Append(";Data Source='");
    result.Append(m_DatabaseName);
    result.Append("';");
  }
  return result;
}

// ---- field layout ----

void CQmsAdoTable::ClearFields() {
  Convention(QMS_ADO_SITE("ClearFields"), [&] { m_FieldLayout.Clear(); });
}

void CQmsAdoTable::DefineFields(const CQmsRecord& record) {
  Convention(QMS_ADO_SITE("DefineFields"), [&] {
    // An invalid record raises before the layout is touched, so a failed call adds nothing.
    if (!record.IsValid()) QmsRaise(QMS_SEVERE_INVALID_OBJECT);
    m_FieldLayout.Add(record);
  });
}

long CQmsAdoTable::GetFields(CQmsRecord& record) const {
  return Convention(QMS_ADO_SITE("GetFields"), [&]() -> long {
    if (!record.IsValid()) QmsRaise(QMS_SEVERE_INVALID_OBJECT);
    // The caller's record is overwritten with the whole layout, and the count returned is the
    // layout's field count.
    record = m_FieldLayout;
    return m_FieldLayout.GetCount();
  });
}

long CQmsAdoTable::GetFieldCount() const { return m_FieldLayout.GetCount(); }

// ---- opening and closing ----

void CQmsAdoTable::Open() {
  Convention(QMS_ADO_SITE("Open"), [&] {
    // A second Open on an open table raises instead of reopening.
    if (IsOpen()) QmsRaise(QMS_SEVERE_OPEN);
    CQmsStringPtr name = m_TableName;
    if (Contains(m_ConnectParams, "Excel")) {
      // A null name raises here, before '$' could be appended.
      if (!name) QmsRaise(QMS_SEVERE);
      // A worksheet is opened under its name followed by '$'.
      if (!EndsWithDollar(name)) name.Append("$");
    }
    // The name is bracketed as the command source, so "Sheet1$" becomes "[Sheet1$]".
    std::string source = QmsFormat("[%s]", QmsText(name));
    adodb::Recordset* records = Records();
    // The connection string first: it may switch the cursor to forward-only.
    CQmsStringPtr connection = ConnectString();
    records->Open(adodb::Variant::Text(source), adodb::Variant::Text(QmsText(connection)),
                  m_bForwardOnly ? adodb::kForwardOnly : adodb::kKeyset,
                  m_bReadOnly ? adodb::kLockReadOnly : adodb::kLockOptimistic,
                  adodb::kCommandTable);
    // The fields collection is cached so that FieldsOf can serve column reads after Open.
    m_pComWrap->m_pFields = records->GetFields();

    // Opening rebuilds the layout from the record set's columns, replacing anything DefineFields
    // added.
    m_FieldLayout.Clear();
    // The catalog is asked under the same name used to open, including a worksheet's '$'.
    auto nullable = CatalogNullable(QmsText(name));
    adodb::Fields* fields = FieldsOf();
    // Fields are added in column order, so layout handle i is column i.
    for (int i = 0; i < fields->Count(); i++) {
      adodb::Ref<adodb::Field> field = fields->Item(adodb::Variant::I2(int16_t(i)));
      std::string fieldName = field->Name();
      AddLayoutField(m_FieldLayout, fieldName, field->Type(), field->DefinedSize(),
                     field->Precision());
      // A column the catalog list does not name stays nullable.
      QBOOL flag = 1;
      for (const auto& entry : nullable) {
        if (entry.first == fieldName) {
          flag = entry.second;
          break;
        }
      }
      m_FieldLayout.SetFieldNullableByHandle(i, flag);
    }
    // An empty record set is at both BOF and EOF, so it is left unmoved and the position counter
    // is not reset to 0.
    if (!AtEOF() && !AtBOF()) MoveFirst();
  });
}

void CQmsAdoTable::OpenOrdered(const char* order) {
  Convention(QMS_ADO_SITE("OpenOrdered"), [&] {
    // The cursor location is set before Open because it cannot change on an open record set.
    // Client-side cursors are what allow the sort applied after Open.
    Records()->SetCursorLocation(adodb::kClientCursor);
    Open();
    // A null order sets an empty sort.
    Records()->SetSort(order != nullptr ? order : "");
  });
}

void CQmsAdoTable::Close() {
  Convention(QMS_ADO_SITE("Close"), [&] {
    // The layout is cleared even when the table is not open, and the counter returns to -1 either
    // way.
    m_FieldLayout.Clear();
    if (IsOpen()) Records()->Close();
    m_lPosition = -1;
  });
}

QBOOL CQmsAdoTable::IsOpen() {
  return Convention(QMS_ADO_SITE("IsOpen"), [&]() -> QBOOL {
    // These checks return 0 without calling Records(), which would dereference a missing wrapper
    // or record set.
    if (m_pComWrap == nullptr || !m_pComWrap->m_pRecordset) return 0;
    return Records()->State() == adodb::kStateOpen;
  });
}

// ---- records ----

QBOOL CQmsAdoTable::AddNewRecord() {
  return Convention(QMS_ADO_SITE("AddNewRecord"), [&]() -> QBOOL {
    // The new row is stored only when CommitRecord's Update runs. The counter moves ahead as
    // though it were already there.
    Records()->AddNew();
    m_lPosition++;
    return 1;
  });
}

void CQmsAdoTable::CommitRecord() {
  Convention(QMS_ADO_SITE("CommitRecord"), [&] { Records()->Update(); });
}

void CQmsAdoTable::DeleteRecord() {
  Convention(QMS_ADO_SITE("DeleteRecord"), [&] {
    // The current row is removed and the change is sent at once with Update. The counter steps
    // back one.
    Records()->Delete(adodb::kAffectCurrent);
    Records()->Update();
    m_lPosition--;
  });
}

// ---- moves and position ----

QBOOL CQmsAdoTable::AtBOF() {
  return Convention(QMS_ADO_SITE("AtBOF"), [&]() -> QBOOL {
    // Unlike AtEOF, this method checks that the table is open first.
    if (!IsOpen()) QmsRaise(QMS_SEVERE_TABLE_CLOSED);
    return Records()->IsBOF() ? 1 : 0;
  });
}

QBOOL CQmsAdoTable::AtEOF() {
  return Convention(QMS_ADO_SITE("AtEOF"), [&]() -> QBOOL { return Records()->IsEOF() ? 1 : 0; });
}

unsigned long CQmsAdoTable::GetCount() {
  return Convention(QMS_ADO_SITE("GetCount"), [&]() -> unsigned long {
    // A provider that cannot count answers -1, read as 4294967295.
    return static_cast<unsigned long>(static_cast<uint32_t>(Records()->RecordCount()));
  });
}

unsigned long CQmsAdoTable::GetPosition() const {
  return Convention(QMS_ADO_SITE("GetPosition"), [&]() -> unsigned long {
    int32_t position = Records()->AbsolutePosition();
    // With no position from the record set, the counter is answered. After MoveFirst the counter
    // is 0, which gives 1.
    if (position == adodb::kPositionUnknown)
      return static_cast<unsigned long>(uint32_t(m_lPosition + 1));
    // The record set counts from 1 as MoveTo does.
    if (position == adodb::kPositionBOF) return 0;
    // Past the end answers the count plus one: 11 for 10 records.
    if (position == adodb::kPositionEOF)
      return static_cast<unsigned long>(uint32_t(Records()->RecordCount() + 1));
    return static_cast<unsigned long>(position);
  });
}

void CQmsAdoTable::MoveTo(unsigned long position) {
  Convention(QMS_ADO_SITE("MoveTo"), [&] {
    // Positions count from 1, so MoveTo(1) moves 0 rows from the first bookmark and lands on the
    // first record. MoveTo(0) moves -1 from the first.
    Records()->Move(int32_t(position) - 1, adodb::Variant::I2(adodb::kBookmarkFirst));
    m_lPosition = int32_t(position) - 1;
  });
}

void CQmsAdoTable::MoveBy(long count) {
  Convention(QMS_ADO_SITE("MoveBy"), [&] {
    // A single step uses MoveNext. Any other count moves relative to the current record, so
    // negative counts move back.
    if (count == 1) {
      Records()->MoveNext();
    } else {
      Records()->Move(int32_t(count), adodb::Variant::I2(adodb::kBookmarkCurrent));
    }
    m_lPosition += int32_t(count);
  });
}

void CQmsAdoTable::MoveFirst() {
  Convention(QMS_ADO_SITE("MoveFirst"), [&] {
    Records()->MoveFirst();
    m_lPosition = 0;
  });
}

void CQmsAdoTable::MoveLast() {
  Convention(QMS_ADO_SITE("MoveLast"), [&] {
    Records()->MoveLast();
    // The counter is not set to the record count, so a record set that cannot report its position
    // makes GetPosition answer 0 after MoveLast.
    m_lPosition = -1;
  });
}

QBOOL CQmsAdoTable::Seek(const char*, const char*) {
  QmsLog(QMS_WARN_UNIMPLEMENTED, kClass, "Seek", "This method is not implemented", __FILE__,
         __LINE__);
  return 0;
}

QBOOL CQmsAdoTable::Seek(const char*, const CQmsRecord&) {
  QmsLog(QMS_WARN_UNIMPLEMENTED, kClass, "Seek", "This method is not implemented", __FILE__,
         __LINE__);
  return 0;
}

void CQmsAdoTable::Dump(unsigned char) {
  QmsLog(QMS_WARN_UNIMPLEMENTED, kClass, "Dump", "This function is not implemented", __FILE__,
         __LINE__);
}

// ---- capabilities ----

void CQmsAdoTable::FillCapabilities(_QMS_TABLE_CAPABILITIES& capabilities) {
  Convention(QMS_ADO_SITE("FillCapabilities"), [&] {
    // Empty connect parameters cannot name a kind, so they raise before the kind tests.
    if (m_ConnectParams.Length() == 0) QmsRaise(QMS_WARN_CONNECT_PARAMS);
    bool server = Contains(m_ConnectParams, "sqloledb");
    bool jet = Contains(m_ConnectParams, "Jet");
    bool spreadsheet = jet && Contains(m_ConnectParams, "Excel");
    bool file = jet && !spreadsheet;
    // Exactly one kind must match. "Jet" with "Excel" is a spreadsheet, and "Jet" alone is a file.
    // "sqloledb" together with "Jet", or no known word at all, raises.
    if (int(server) + int(spreadsheet) + int(file) != 1) QmsRaise(QMS_WARN_CONNECT_PARAMS);
    // Forward-only counts from the flag that ConnectString sets, or from the option when
    // ConnectString has not yet cut it from the parameters.
    bool forwardOnly = m_bForwardOnly == 1 || Contains(m_ConnectParams, kForwardOnlyOption);
    _QMS_TABLE_CAPABILITIES c{};
    c.bLocalFile = server ? 0 : 1;
    c.bIndexes = 0;
    c.bDelete = 1;
    c.bUpdate = 1;
    // Only spreadsheets report that appending is not offered.
    c.bAppend = spreadsheet ? 0 : 1;
    c.bServer = server ? 1 : 0;
    c.bQuery = 1;
    c.bForwardOnly = forwardOnly ? 1 : 0;
    c.bRandomAccess = forwardOnly ? 0 : 1;
    // The kind text is copied bounded by the buffer's size.
    StrCopySized(c.szKind, server ? "SQLServer" : (spreadsheet ? "Excel" : "Access"),
                 sizeof c.szKind);
    capabilities = c;
  });
}
