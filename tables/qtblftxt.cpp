/*
 * Reads and writes a fixed-width text file as a table whose records all have m_llRecordLength
 * bytes: the field widths laid end to end plus the line end. So record k is reached by OffsetOf
 * arithmetic and the count is the file size divided by the record length, with m_llAdjustment
 * moving every offset past a names line of another length. m_Record holds the current record:
 * ReadRecord fills it and leaves the file at its start, the set methods edit it in place through
 * PlaceValue, and CommitRecord writes it back at the record's offset. A new row is AddNewRecord,
 * then the set calls, then CommitRecord.
 */
#include "tables/qtblftxt.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "platform/env.h"
#include "tables/qfldmap.h"
#include "tables/qtbldtxt.h"

namespace {

constexpr const char* kClass = "CQmsFixedTextTable";
// Size of m_Record while no layout is known.
constexpr size_t kEmptyRecordBuffer = 8193;
// Longer records are damage, not layout.
constexpr int64_t kRecordLimit = int64_t(1) << 26;
// TYPE values of a delimited table, full words and short forms; ApplyType answers kTypeFieldLine
// for them.
constexpr const char* kDelimiterWords[] = {"comma", "space", "tab", "semicolon", "slash",
                                           "c",     "t",     "se",  "sl"};

// A text right-aligned in width characters; cut when longer.
void PutRight(char* at, int width, const char* text) {
  // Width 5 and "ab" give three spaces then "ab"; a longer text keeps its first width characters.
  size_t length = std::strlen(text);
  size_t n = length < size_t(width) ? length : size_t(width);
  std::memset(at, ' ', size_t(width));
  std::memcpy(at + (size_t(width) - n), text, n);
}

// A number right-aligned; asterisks when it does not fit.
void PutNumber(char* at, int width, const char* text) {
  // A number wider than its field is shown as width asterisks rather than cut: "1234" in width 3
  // gives "***".
  if (std::strlen(text) > size_t(width)) {
    std::memset(at, '*', size_t(width));
  } else {
    PutRight(at, width, text);
  }
}

}  // namespace

// ---- construction ----

CQmsFixedTextTable::CQmsFixedTextTable() : CQmsTextTable(kClass, 0, 0) {
  m_Record.assign(kEmptyRecordBuffer, 0);
}

CQmsFixedTextTable::CQmsFixedTextTable(const char* table) : CQmsFixedTextTable() {
  QmsGuarded(QMS_TEXT_SITE("CQmsFixedTextTable constructor"), [&] {
    if (table == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    SetTableName(table);
  });
}

CQmsFixedTextTable::CQmsFixedTextTable(const char* database, const char* table,
                                       const char* formatFile)
    : CQmsFixedTextTable() {
  QmsGuarded(QMS_TEXT_SITE("CQmsFixedTextTable constructor"), [&] {
    if (database == nullptr || table == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    SetDatabaseName(database);
    SetTableName(table);
    m_FormatFileName = formatFile != nullptr ? formatFile : "";
  });
}

CQmsFixedTextTable::CQmsFixedTextTable(const CQmsFixedTextTable& other) : CQmsFixedTextTable() {
  QmsGuarded(QMS_TEXT_SITE("CQmsFixedTextTable copy constructor"), [&] { *this = other; });
}

CQmsFixedTextTable& CQmsFixedTextTable::operator=(const CQmsFixedTextTable& other) {
  if (&other == this) return *this;
  QmsGuarded(QMS_TEXT_SITE("CopyTable"), [&] {
    if (IsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    CopyTextTable(other);
    m_bDefinedFixed = other.m_bDefinedFixed;
    m_Offsets = other.m_Offsets;
    m_llRecordLength = other.m_llRecordLength;
    // The record's bytes are not copied: the buffer is sized for the copied record length plus a
    // NUL, and zeroed.
    m_Record.assign(m_llRecordLength > 0 ? size_t(m_llRecordLength) + 1 : kEmptyRecordBuffer, 0);
  });
  return *this;
}

CQmsFixedTextTable::~CQmsFixedTextTable() {
  try {
    // A long raised by Close is reported as a warning instead of leaving the destructor.
    if (IsOpen()) Close();
  } catch (long) {
    QmsReport(QMS_WARN_DESTRUCTOR, QMS_SITE(kClass, "~CQmsFixedTextTable", ""));
  }
}

CQmsTable* CQmsFixedTextTable::Clone() const {
  return QmsGuarded(QMS_TEXT_SITE("Clone"), [&]() -> CQmsTable* {
    auto* copy = new (std::nothrow) CQmsFixedTextTable(*this);
    if (copy == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    return copy;
  });
}

void CQmsFixedTextTable::FillCapabilities(_QMS_TABLE_CAPABILITIES& capabilities) {
  capabilities = _QMS_TABLE_CAPABILITIES{1, 0, 0, 1, 1, 0, 0, 0, 1, "Fixed"};
}

void CQmsFixedTextTable::AssertFileOpen() const {
  if (!m_File.IsOpen()) QmsRaise(QMS_SEVERE_TABLE_CLOSED);
}

// ---- layout ----

CQmsTextTable::TypeAnswer CQmsFixedTextTable::ApplyType(const std::string& value, int lineNumber) {
  // A value beginning with 'F' in either case marks the table fixed. A delimited type, as a word
  // from kDelimiterWords or a delimiter character such as ';', answers kTypeFieldLine; anything
  // else is logged and refused.
  if (!value.empty() && platform::AsciiUpper(value[0]) == 'F') {
    m_bDefinedFixed = 1;
    return kTypeApplied;
  }
  for (const char* word : kDelimiterWords) {
    if (platform::AsciiEqualsIgnoreCase(value, word)) return kTypeFieldLine;
  }
  if (!value.empty() && CQmsDelimTextTable::IsDelimiterCharacter(value[0])) return kTypeFieldLine;
  QmsLog(
      QMS_WARN_VERIFICATION, kClass, "GetSwitch",
      QmsFormat("Unrecognized file type in line %d of fmt file: %s\n", lineNumber, value.c_str()),
      __FILE__, __LINE__);
  return kTypeRefused;
}

void CQmsFixedTextTable::ResetLayout() {
  m_bDefinedFixed = 0;
  m_llRecordLength = 0;
  m_Offsets.clear();
}

// Offsets are running sums of the widths: widths 10, 5 and 8 give offsets 0, 10 and 15 and 23 data
// bytes, and with a two-byte line end a record of 25. Each step is checked against kRecordLimit;
// without fields the length stays 0 and no line end is added.
void CQmsFixedTextTable::ComputeLayout() {
  m_Offsets.clear();
  int64_t length = 0;
  for (int i = 0; i < m_Fields.GetCount(); i++) {
    m_Offsets.push_back(int(length));
    length += m_Fields.GetFieldWidthByHandle(i);
    if (length > kRecordLimit) QmsRaise(QMS_SEVERE_INVALID_RECORD);
  }
  if (length != 0) length += LineEndLength();
  m_llRecordLength = length;
  m_Record.assign(length > 0 ? size_t(length) + 1 : kEmptyRecordBuffer, 0);
}

int CQmsFixedTextTable::FormatFileValidate() {
  // No fields answers 0; otherwise the layout is computed from the fields read.
  if (m_Fields.GetCount() == 0) return 0;
  ComputeLayout();
  return 1;
}

void CQmsFixedTextTable::BlankRecord() {
  // Spaces with the line end in the last bytes and a NUL after, so an unset field reads as spaces;
  // without a layout nothing is done.
  if (m_llRecordLength <= 0) return;
  size_t length = size_t(m_llRecordLength);
  std::memset(m_Record.data(), ' ', length);
  const char* end = LineEndText();
  size_t n = std::strlen(end);
  std::memcpy(m_Record.data() + length - n, end, n);
  m_Record[length] = 0;
}

void CQmsFixedTextTable::ClearFields() {
  QmsGuarded(QMS_TEXT_SITE("ClearFields"), [&] {
    if (IsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    m_Fields.Clear();
    // The layout goes with the fields, back to the empty-layout buffer.
    m_llRecordLength = 0;
    m_Offsets.clear();
    m_Record.assign(kEmptyRecordBuffer, 0);
  });
}

void CQmsFixedTextTable::CreateFLN() {
  // Each name is left-aligned and padded or cut to its field's width, so the names line is exactly
  // one record long, as WriteNamesLine requires.
  std::string line;
  if (m_bFirstLineNames == 1) {
    for (int i = 0; i < m_Fields.GetCount(); i++) {
      int width = m_Fields.GetFieldWidthByHandle(i);
      line += QmsFormat("%-*.*s", width, width, m_Fields.GetFieldName(i));
    }
    line += LineEndText();
  }
  m_NamesLine = line.c_str();
}

int64_t CQmsFixedTextTable::OffsetOf(unsigned long k) const {
  // With a 25-byte record and a 30-byte names line the adjustment is 5, so record 1 lies at 30 and
  // record 2 at 55; without a names line record 3 lies at 50.
  int64_t names = m_bNamesLinePresent ? 1 : 0;
  return (int64_t(k) - 1 + names) * m_llRecordLength + m_llAdjustment;
}

int64_t CQmsFixedTextTable::NamesLineLength() {
  // Without line ends the names line is taken as one record long; otherwise its length runs
  // through the first line end.
  if (m_iLineEnd == kLineEndNone) return m_llRecordLength;
  const char* end = LineEndText();
  const size_t endLength = std::strlen(end);
  // Each block is searched once, behind the last bytes of the one before
  // (a line end may straddle the two): a file without the line end is read
  // through once, not searched again from its start at every block.
  std::string window;
  char block[4096];
  int64_t at = 0;
  while (at < m_llFileSize) {
    uint32_t n = uint32_t(m_llFileSize - at < int64_t(sizeof block) ? m_llFileSize - at
                                                                    : int64_t(sizeof block));
    // A failed read ends the search like a file without the line end, giving the file size.
    if (!m_File.ReadAt(at, block, n)) break;
    int64_t windowAt = at - int64_t(window.size());
    window.append(block, n);
    at += n;
    size_t found = window.find(end);
    if (found != std::string::npos) return windowAt + int64_t(found + endLength);
    // Keeps only the last endLength - 1 bytes, the most of a line end that can lie in the earlier
    // block.
    window.erase(0, window.size() - std::min(window.size(), endLength - 1));
  }
  return m_llFileSize;
}

// ---- opening and closing ----

void CQmsFixedTextTable::Open() {
  QmsGuarded(QMS_TEXT_SITE("Open"), [&] {
    if (IsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    std::string path = DataPath();
    m_llFileSize = FileSize64(platform::Env::Current().ResolveExisting(path).c_str());
    // The data file is opened before the format file is read; any raise after this point closes it
    // again and rethrows.
    if (!m_File.Open(path.c_str(), m_bReadOnly == 1 ? QFile::kRead : QFile::kReadWrite)) {
      QmsRaise(QMS_SEVERE_TABLE_CLOSED);
    }
    try {
      ReadFmtFile();
      CreateFLN();
      if (m_Fields.GetCount() == 0) QmsRaise(QMS_SEVERE_NO_FIELDS);
      m_llAdjustment = 0;
      m_ulPosition = 0;
      m_ulCount = 0;
      m_bAtBOF = m_bAtEOF = 1;
      m_bNamesLineWritten = 0;
      // An empty file has no names line, whatever the format file says.
      if (m_bNamesLinePresent && m_llFileSize <= 0) m_bNamesLinePresent = 0;
      if (m_llRecordLength > 0) {
        int64_t records = m_llFileSize;
        if (m_bNamesLinePresent) {
          // The names line need not be one record long: the records begin
          // after its line end.
          int64_t names = NamesLineLength();
          m_llAdjustment = names - m_llRecordLength;
          // Only whole records after the names line count: 80 bytes with a 30-byte names line and
          // 25-byte records give 2.
          records = m_llFileSize > names ? m_llFileSize - names : 0;
          // An existing names line counts as written, so WriteNamesLine adds none.
          m_bNamesLineWritten = 1;
        }
        // Without a layout the count stays 0.
        m_ulCount = static_cast<unsigned long>(records / m_llRecordLength);
      }
      if (m_ulCount > 0) {
        m_bAtBOF = m_bAtEOF = 0;
        MoveFirst();
      }
    } catch (long) {
      m_File.Close();
      throw;
    }
  });
}

void CQmsFixedTextTable::Close() {
  QmsGuarded(QMS_TEXT_SITE("Close"), [&] {
    m_Fields.Clear();
    m_ulPosition = 0;
    m_bAtBOF = m_bAtEOF = 1;
    if (m_File.IsOpen()) m_File.Close();
  });
}

// Layout and format file come first, so a format file that cannot be written raises before any
// data file is created.
void CQmsFixedTextTable::Create() {
  QmsGuarded(QMS_TEXT_SITE("Create"), [&] {
    if (IsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    if (m_Fields.GetCount() > kFieldLimit) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    ComputeLayout();
    BlankRecord();
    // A table without its layout could not be read back.
    if (WriteFmtFile() != 1) QmsRaise(QMS_SEVERE_CREATE);
    CreateFLN();
    if (!m_File.Create(DataPath().c_str(), 0644, false)) QmsRaise(QMS_SEVERE_TABLE_CLOSED);
    m_llAdjustment = 0;
    m_ulPosition = m_ulCount = 0;
    m_llFileSize = 0;
    // A wanted names line is written with the first record by WriteNamesLine.
    m_bNamesLinePresent = 0;
    m_bNamesLineWritten = 0;
    m_bReadOnly = 0;
    m_bExclusive = 1;
    m_bAtBOF = m_bAtEOF = 1;
  });
}

// The count is set at Open and raised by AddNewRecord; it is not recounted here.
unsigned long CQmsFixedTextTable::GetCount() {
  return QmsGuarded(QMS_TEXT_SITE("GetCount"),
                    [&]() -> unsigned long { return WhileOpen([&] { return m_ulCount; }); });
}

// ---- reading records and moving ----

int CQmsFixedTextTable::CheckLine(const char* buffer) const {
  // Tells how the record's bytes fit the layout: 0 when they end with the line end or the table
  // uses none; the number of bytes missing when a line end comes earlier; -1 when no line end is
  // in the record, the line being longer than the layout. With 25-byte records and CR LF at 20,
  // the line was 25 - 20 - 2 = 3 bytes short.
  if (m_iLineEnd == kLineEndNone) return 0;
  int64_t length = m_llRecordLength;
  const char* end = LineEndText();
  int64_t n = int64_t(std::strlen(end));
  if (length >= n && std::memcmp(buffer + length - n, end, size_t(n)) == 0) return 0;
  for (int64_t i = 0; i < length; i++) {
    if (buffer[i] == '\r' || buffer[i] == '\n') {
      int64_t size = (buffer[i] == '\r' && i + 1 < length && buffer[i + 1] == '\n') ? 2 : 1;
      return int(length - i - size);
    }
  }
  return -1;
}

void CQmsFixedTextTable::ReadRecord() {
  std::string text;
  QmsGuardedText(kClass, "ReadRecord", text, __FILE__, __LINE__, [&] {
    uint32_t length = uint32_t(m_llRecordLength);
    // Reads a whole record, then seeks back so reading leaves the file at the record's start; a
    // result of -1 is taken as the end of the file.
    int64_t n = m_File.Read(m_Record.data(), length, true);
    if (n == -1) {
      m_bAtEOF = 1;
      return;
    }
    m_File.Seek(-int64_t(length), QFile::kFromCurrent);
    // Any other short read raises with the table's path in the message.
    if (n != int64_t(length)) {
      text = QmsFormat("The table: %s, could not be read from\n", DataPath().c_str());
      QmsRaise(QMS_SEVERE_READ_FILE);
    }
    m_Record[length] = 0;
    int short_by = CheckLine(m_Record.data());
    if (short_by == 0) return;
    text = short_by > 0 ? QmsFormat("Record Length is short by %d characters\n\n", short_by)
                        : std::string("Record Length exceeds that defined by the format file\n\n");
    text += QmsFormat("TableName: %s\n", QmsText(m_TableName));
    text += QmsFormat("Record Length Computed from format file: %d\n\n", int(length));
    text += QmsFormat("Record Number: %lu\n", m_ulPosition);
    if (short_by > 0) {
      // Only the bytes before the early line end are shown.
      text += "Record: " + std::string(m_Record.data(), size_t(int(length) - short_by)) + "\n\n";
    }
    QmsRaise(QMS_SEVERE_INVALID_RECORD);
  });
}

void CQmsFixedTextTable::ReadAt(unsigned long k) {
  // The position is set before seeking, so a failure message reports the record asked for.
  m_ulPosition = k;
  if (!m_File.Seek(OffsetOf(k), QFile::kFromStart)) QmsRaise(QMS_SEVERE_READ_FILE);
  ReadRecord();
}

void CQmsFixedTextTable::MoveFirst() {
  QmsGuarded(QMS_TEXT_SITE("MoveFirst"), [&] {
    AssertFileOpen();
    if (m_ulCount == 0) return;
    m_bAtBOF = m_bAtEOF = 0;
    ReadAt(1);
  });
}

void CQmsFixedTextTable::MoveTo(unsigned long position) {
  QmsGuarded(QMS_TEXT_SITE("MoveTo"), [&] {
    AssertFileOpen();
    // Positions 1 to count + 1 are accepted; any other raises.
    if (position < 1 || position > m_ulCount + 1) QmsRaise(QMS_SEVERE_RECORD_NUMBER);
    m_bAtBOF = m_bAtEOF = 0;
    ReadAt(position);
  });
}

void CQmsFixedTextTable::MoveBy(long count) {
  QmsGuarded(QMS_TEXT_SITE("MoveBy"), [&] {
    AssertFileOpen();
    long target = long(m_ulPosition) + count;
    // Forward past the last record leaves position count + 1 with EOF set and the file at that
    // offset, reading nothing: with 4 records at 3, MoveBy(2) gives position 5.
    if (count > 0 && target > long(m_ulCount)) {
      m_ulPosition = m_ulCount + 1;
      m_File.Seek(OffsetOf(m_ulPosition), QFile::kFromStart);
      m_bAtEOF = 1;
      return;
    }
    m_bAtEOF = 0;
    // Backward before the first record reads record 1 and sets BOF; an empty table only clears
    // EOF.
    if (target < 1) {
      if (m_ulCount > 0) {
        MoveFirst();
        m_bAtBOF = 1;
      }
      return;
    }
    m_bAtBOF = 0;
    ReadAt(static_cast<unsigned long>(target));
  });
}

void CQmsFixedTextTable::MoveLast() {
  QmsGuarded(QMS_TEXT_SITE("MoveLast"), [&] {
    AssertFileOpen();
    if (m_ulCount == 0) return;
    m_bAtBOF = m_bAtEOF = 0;
    ReadAt(m_ulCount);
  });
}

QBOOL CQmsFixedTextTable::Seek(const char*, const char*) {
  return QmsGuarded(QMS_TEXT_SITE("Seek"), [&]() -> QBOOL {
    AssertFileOpen();
    // Index lookups are not supported: reported and answered with 0.
    QmsReport(QMS_WARN_UNIMPLEMENTED,
              QMS_SITE(kClass, "Seek on Index", "This method is not implemented"));
    return 0;
  });
}

QBOOL CQmsFixedTextTable::Seek(const char* operation, const CQmsRecord& key) {
  return QmsGuarded(QMS_TEXT_SITE("Seek"), [&]() -> QBOOL {
    AssertFileOpen();
    std::string text;
    // Builds the key text from the key record's own fields and widths: strings left-aligned,
    // others right-aligned, each padded or cut to its width; a key field name the table lacks
    // raises.
    for (int i = 0; i < key.GetCount(); i++) {
      if (m_Fields.GetFieldHandle(key.GetFieldName(i)) < 0) QmsRaise(QMS_SEVERE_SEEK_EMPTY);
      const char* value = *const_cast<CQmsRecord&>(key).GetFieldByHandle(i);
      int width = key.GetFieldWidthByHandle(i);
      const char* format = key.GetFieldTypeByHandle(i) == QMS_VARIANT_STRING ? "%-*.*s" : "%*.*s";
      text += QmsFormat(format, width, width, value != nullptr ? value : "");
    }
    // The text form does the lookup, which reports it unsupported and answers 0.
    return Seek(operation, text.c_str());
  });
}

// ---- values ----

void CQmsFixedTextTable::FillAllFieldValues(CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("FillAllFieldValues"), [&] {
    AssertFileOpen();
    // Fields are taken in order from offset 0 with the record's own widths and together must fit
    // in the data part before the line end.
    int64_t data = m_llRecordLength - LineEndLength();
    int64_t at = 0;
    std::string piece;
    for (int i = 0; i < record.GetCount(); i++) {
      int width = record.GetFieldWidthByHandle(i);
      if (at + width > data) QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
      // Copied into piece so Trim gets a NUL-ended text of exactly the field's width.
      piece.assign(m_Record.data() + at, size_t(width));
      at += width;
      SetFromText(record, i, i, Trim(piece.data(), record.GetFieldTrimmingByHandle(i)));
    }
  });
}

void CQmsFixedTextTable::FillMappedRecord(CQmsFieldMap& map, CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("FillMappedRecord"), [&] {
    AssertFileOpen();
    std::string piece;
    // Uses the table column's offset and width for each mapped pair; a column beyond the table's
    // fields or an invalid field handle raises.
    QmsForEachMapping(map, [&](int field, int column) {
      if (column >= m_Fields.GetCount() || !record.ValidHandle(field))
        QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
      piece.assign(m_Record.data() + m_Offsets[size_t(column)],
                   size_t(m_Fields.GetFieldWidthByHandle(column)));
      SetFromText(record, field, column,
                  Trim(piece.data(), record.GetFieldTrimmingByHandle(field)));
    });
  });
}

void CQmsFixedTextTable::PlaceValue(char* at, int width, QMS_VARIANT_TYPE type, int decimals,
                                    const char* picture, const CQmsVariant& source) {
  CQmsVariant value(source);
  // The value is converted to the column's type before placing.
  if (value.GetType() != type) value.ChangeType(type);
  switch (type) {
    case QMS_VARIANT_FLOAT:
    case QMS_VARIANT_DOUBLE: {
      char text[400];
      // One byte is held back for the NUL, and a failed conversion leaves an empty text. Width 6
      // with 2 decimals: 3.14159 gives "  3.14", 12345.6 gives "******".
      auto result = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
                                  std::chars_format::fixed, decimals);
      *(result.ec == std::errc() ? result.ptr : text) = 0;
      PutNumber(at, width, text);
      return;
    }
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_ULONG:
    case QMS_VARIANT_USHORT:
      PutNumber(at, width, static_cast<const char*>(value));
      return;
    // Strings are left-aligned, padded with spaces and cut to the width.
    case QMS_VARIANT_STRING: {
      const char* text = value;
      if (text == nullptr) text = "";
      size_t n = std::strlen(text);
      if (n > size_t(width)) n = size_t(width);
      std::memset(at, ' ', size_t(width));
      std::memcpy(at, text, n);
      return;
    }
    case QMS_VARIANT_DATE: {
      const char* date = value;
      // An empty date fills the field with spaces; others are formatted with the picture and
      // right-aligned.
      if (QmsIsEmptyDate(date)) {
        std::memset(at, ' ', size_t(width));
        return;
      }
      m_Date.Set(date);
      const char* text = m_Date.Format(picture);
      PutRight(at, width, text != nullptr ? text : "");
      return;
    }
    default: {
      // Any other type is right-aligned as its text and cut if longer.
      const char* text = value;
      PutRight(at, width, text != nullptr ? text : "");
      return;
    }
  }
}

void CQmsFixedTextTable::WriteNamesLine() {
  // Acts once, on the first write of a table that wants a names line and has none yet.
  if (m_bFirstLineNames != 1 || m_bNamesLineWritten) return;
  // A names line only begins a file: one cannot be put before rows already
  // there.
  if (m_ulPosition == 1 && OffsetOf(1) == 0) {
    // The names line fills one record slot, so it must be exactly one record long.
    if (int64_t(m_NamesLine.Length()) != m_llRecordLength) QmsRaise(QMS_SEVERE_INVALID_RECORD);
    if (!m_File.Seek(0, QFile::kFromStart) ||
        !m_File.Write(QmsText(m_NamesLine), uint32_t(m_NamesLine.Length()))) {
      QmsLog(QMS_SEVERE_DISK_FULL, kClass, "SetAllFieldValues",
             QmsFormat("The First Line Names for table: %s, could not be written\n",
                       QmsText(m_TableName)),
             __FILE__, __LINE__);
      QmsRaise(QMS_SEVERE_WRITE_FILE);
    }
    AddNewRecord();
  }
  // Set even when nothing could be written, so later records never try again.
  m_bNamesLineWritten = 1;
}

void CQmsFixedTextTable::SetAllFieldValues(const CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("SetAllFieldValues"), [&] {
    AssertFileOpen();
    // Must come before the values are placed: it may call AddNewRecord, which blanks m_Record.
    // Only m_Record changes here; the file changes at CommitRecord.
    WriteNamesLine();
    int64_t data = m_llRecordLength - LineEndLength();
    int64_t at = 0;
    for (int i = 0; i < record.GetCount(); i++) {
      int width = record.GetFieldWidthByHandle(i);
      if (at + width > data) QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
      PlaceValue(m_Record.data() + at, width, record.GetFieldTypeByHandle(i),
                 record.GetFieldDecimalsByHandle(i), record.GetDataPictureByHandle(i),
                 *const_cast<CQmsRecord&>(record).GetFieldByHandle(i));
      at += width;
    }
  });
}

void CQmsFixedTextTable::SetMappedRecord(const CQmsFieldMap& map, const CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("SetMappedRecord"), [&] {
    AssertFileOpen();
    WriteNamesLine();
    QmsForEachMapping(map, [&](int field, int column) {
      if (column >= m_Fields.GetCount() || !record.ValidHandle(field))
        QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
      // Each mapped field goes into its table column with the column's width, type, decimals and
      // picture.
      PlaceValue(m_Record.data() + m_Offsets[size_t(column)],
                 m_Fields.GetFieldWidthByHandle(column), m_Fields.GetFieldTypeByHandle(column),
                 m_Fields.GetFieldDecimalsByHandle(column), m_Fields.GetDataPictureByHandle(column),
                 *const_cast<CQmsRecord&>(record).GetFieldByHandle(field));
    });
  });
}

// ---- writing records ----

QBOOL CQmsFixedTextTable::AddNewRecord() {
  return QmsGuarded(QMS_TEXT_SITE("AddNewRecord"), [&]() -> QBOOL {
    AssertFileOpen();
    // The new position is past the last record, with a blank record and the file at its offset;
    // nothing reaches the file until CommitRecord.
    m_ulCount++;
    m_ulPosition = m_ulCount;
    m_bAtBOF = m_bAtEOF = 0;
    BlankRecord();
    m_File.Seek(OffsetOf(m_ulPosition), QFile::kFromStart);
    return 1;
  });
}

void CQmsFixedTextTable::CommitRecord() {
  QmsGuarded(QMS_TEXT_SITE("CommitRecord"), [&] {
    AssertFileOpen();
    // Needs a current record and a layout.
    if (m_ulPosition < 1 || m_llRecordLength <= 0) QmsRaise(QMS_SEVERE_RECORD_NUMBER);
    // Writes the whole record, line end included, at the current record's offset; a failed seek or
    // write is logged as disk full and raises.
    if (!m_File.Seek(OffsetOf(m_ulPosition), QFile::kFromStart) ||
        !m_File.Write(m_Record.data(), uint32_t(m_llRecordLength))) {
      QmsLog(QMS_SEVERE_DISK_FULL, kClass, "CommitRecord",
             QmsFormat("The table: %s, could not be written\n", DataPath().c_str()), __FILE__,
             __LINE__);
      QmsRaise(QMS_SEVERE_COMMIT);
    }
    // The file stands at the start of its current record.
    m_File.Seek(OffsetOf(m_ulPosition), QFile::kFromStart);
  });
}
