// The text tables' shared slots and their format file.
#include "tables/qtbltext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "tables/qfldmap.h"
#include "tables/qtblfile.h"
#include "tables/qtextfile.h"

namespace {

// Date picture used when a date field is added with no picture set, and when a date field has none
// as the format file is written.
constexpr const char* kDefaultPicture = "ccyymmdd";
// Most spaces one PadTo call adds, so a very long field name cannot push the format file's columns
// arbitrarily far.
constexpr int kPadLimit = 40;
// Most spaces Dump puts after one field name in its heading.
constexpr int kDumpPadLimit = 99;
// Widths beyond this are damage, not layout.
constexpr long kWidthLimit = 1000000;

// Space plus the ASCII controls tab through carriage return (9 to 13): tab, line feed, vertical
// tab, form feed and return.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Drops blanks at both ends; an all-blank text gives an empty string. For example "  EOL " gives
// "EOL".
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) begin++;
  while (end > begin && IsBlank(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// Leading digits as atoi reads them (a sign allowed); false for a negative
// number or one beyond the width limit.
bool ReadWhole(const std::string& text, int* value) {
  // atol skips leading whitespace, takes an optional sign and stops at the first non-digit, so
  // "12abc" reads as 12 and an empty or wordless text reads as 0, which passes.
  long n = std::atol(text.c_str());
  if (n < 0 || n > kWidthLimit) return false;
  *value = int(n);
  return true;
}

// A word of a format line and the offset in the line where it starts; the offset lets the date
// case take the rest of the raw line from the fourth word on.
struct Token {
  std::string text;
  size_t at;
};

// Splits on space, tab and line feed only. For example "NAME  C 20" gives {"NAME",0}, {"C",6},
// {"20",8}.
std::vector<Token> Tokens(const std::string& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') i++;
    if (i > start) tokens.push_back(Token{line.substr(start, i - start), start});
  }
  return tokens;
}

// The word a type is written under in the format file; its first letter is what ReadFmtFile
// switches on. Boolean and datetime are written as Character, so they read back as strings. Types
// not listed give null, and WriteFmtFile stops there.
const char* TypeWord(QMS_VARIANT_TYPE type) {
  switch (type) {
    case QMS_VARIANT_STRING:
    case QMS_VARIANT_CHAR:
    case QMS_VARIANT_BOOLEAN:
    case QMS_VARIANT_DATETIME:
      return "Character";
    case QMS_VARIANT_DOUBLE:
    case QMS_VARIANT_FLOAT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_INT:
    case QMS_VARIANT_ULONG:
    case QMS_VARIANT_USHORT:
      return "Numeric";
    case QMS_VARIANT_DATE:
      return "Date";
    default:
      return nullptr;
  }
}

// Appends spaces until the line reaches column, but at most kPadLimit; a line already at or past
// column is left as it is. For example "ID" padded to 10 gains 8 spaces.
void PadTo(std::string& line, size_t column) {
  if (line.size() >= column) return;
  size_t pad = column - line.size();
  line.append(pad > size_t(kPadLimit) ? size_t(kPadLimit) : pad, ' ');
}

}  // namespace

// The class name is kept for the names passed to the logging and guard calls.
CQmsTextTable::CQmsTextTable(const char* className, QBOOL readOnly, QBOOL firstLineNames)
    : m_szClass(className), m_bReadOnly(readOnly), m_bFirstLineNames(firstLineNames) {
  m_DatabaseName = "";
  m_TableName = "";
  m_DatePicture = "";
  m_FormatFileName = "";
  m_NamesLine = "";
}

CQmsTextTable::~CQmsTextTable() = default;

// Copies the field definitions, names, picture and layout settings; the reading position, flags
// such as BOF and EOF, the count and the class name stay as they were.
void CQmsTextTable::CopyTextTable(const CQmsTextTable& other) {
  m_Fields = other.m_Fields;
  m_DatabaseName = other.m_DatabaseName;
  m_TableName = other.m_TableName;
  m_FormatFileName = other.m_FormatFileName;
  m_DatePicture = other.m_DatePicture;
  m_bReadOnly = other.m_bReadOnly;
  m_bExclusive = other.m_bExclusive;
  m_llFileSize = other.m_llFileSize;
  m_bNamesLinePresent = other.m_bNamesLinePresent;
  m_bFirstLineNames = other.m_bFirstLineNames;
  m_iLineEnd = other.m_iLineEnd;
}

// ---- names and files ----

std::string CQmsTextTable::ConstructTableFileName(const char* extension) const {
  // A table with no name has no file to point at, so this raises before any path is built.
  if (m_TableName.Length() == 0) QmsRaise(QMS_SEVERE_NO_NAME);
  // Folder, a '/' if the folder does not already end in a separator, then the table name. With
  // ".fmt" the last four characters are replaced when they start with a dot: "data" and
  // "orders.txt" give "data/orders.fmt", "orders" gives "orders.fmt". Any other extension, or
  // null, returns the data path unchanged.
  std::string path = QmsText(m_DatabaseName);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += QmsText(m_TableName);
  if (extension != nullptr && platform::AsciiEqualsIgnoreCase(extension, ".fmt")) {
    if (path.size() >= 4 && path[path.size() - 4] == '.') {
      path.replace(path.size() - 4, 4, ".fmt");
    } else {
      path += ".fmt";
    }
  }
  return path;
}

// A format file name set explicitly wins; otherwise the name is derived from the table's.
std::string CQmsTextTable::FormatFilePath() const {
  if (m_FormatFileName.Length() > 0) return QmsText(m_FormatFileName);
  return ConstructTableFileName(".fmt");
}

void CQmsTextTable::SetTableName(const char* name) {
  QmsGuarded(QMS_TEXT_SITE("SetTableName"), [&] {
    if (name == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    if (FileIsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    m_TableName = name;
    // The format file follows the table's name from now on.
    m_FormatFileName = "";
    // The count is cleared along with the name change.
    m_ulCount = 0;
  });
}

void CQmsTextTable::SetDatabaseName(const char* name) {
  QmsGuarded(QMS_TEXT_SITE("SetDatabaseName"), [&] {
    if (name == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    if (FileIsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    m_DatabaseName = name;
    m_ulCount = 0;
  });
}

// Looks for the data file at DataPath; the format file plays no part.
QBOOL CQmsTextTable::Exists() {
  return QmsGuarded(QMS_TEXT_SITE("Exists"),
                    [&]() -> QBOOL { return qtblfile::Exists(DataPath()); });
}

// With no data file this does nothing, even if a format file is there. An open file is closed
// first; a failed removal of the data file raises, while the result of removing the format file is
// ignored.
void CQmsTextTable::Destroy() {
  QmsGuarded(QMS_TEXT_SITE("Destroy"), [&] {
    std::string path = DataPath();
    if (!qtblfile::Exists(path)) return;
    if (FileIsOpen()) Close();
    if (!qtblfile::Remove(path)) QmsRaise(QMS_SEVERE_REMOVE);
    qtblfile::Remove(FormatFilePath());
  });
}

void CQmsTextTable::RenameTable(const char* name) {
  std::string text;
  // Only the base and extension of name are used; the table keeps its own folder, and a name with
  // no extension takes the old one, so renaming orders.txt with "sales" gives sales.txt.
  QmsGuardedText(m_szClass, "RenameTable", text, __FILE__, __LINE__, [&] {
    if (name == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    if (FileIsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    CQmsStringPtr folder, base, extension;
    GetPathParts(name, folder, base, extension);
    std::string newName = std::string(QmsText(base)) + QmsText(extension);
    if (extension.Length() == 0) {
      CQmsStringPtr oldFolder, oldBase, oldExtension;
      GetPathParts(m_TableName, oldFolder, oldBase, oldExtension);
      newName += QmsText(oldExtension);
    }
    // The table stays in its folder under the new name.
    CQmsStringPtr tableFolder, tableBase, tableExtension;
    GetPathParts(m_TableName, tableFolder, tableBase, tableExtension);
    newName = std::string(QmsText(tableFolder)) + newName;
    // Both old paths are taken before the name changes, since both are derived from the current
    // names.
    std::string from = DataPath();
    std::string oldFormat = FormatFilePath();
    CQmsStringPtr kept = m_TableName;
    CQmsStringPtr keptFormat = m_FormatFileName;
    // The name is switched for a moment so DataPath yields the target path.
    m_TableName = newName.c_str();
    std::string to = DataPath();
    // On failure the old name is put back before raising; the format file name has not been
    // touched yet.
    if (!qtblfile::Rename(from, to)) {
      m_TableName = kept;
      text = QmsFormat("Unable to rename table '%s' to '%s'\n", from.c_str(), to.c_str());
      QmsRaise(QMS_SEVERE_RENAME);
    }
    // The old names are restored so SetTableName runs its checks and clears the format file name;
    // FormatFilePath then derives from the new name, so an explicitly named format file is moved
    // to the derived name. That move's result is ignored.
    m_TableName = kept;
    m_FormatFileName = keptFormat;
    SetTableName(newName.c_str());
    qtblfile::Rename(oldFormat, FormatFilePath());
  });
}

// ---- fields ----

void CQmsTextTable::DefineFields(const CQmsRecord& record) {
  // Appends to the fields already defined; the combined count may not exceed kFieldLimit.
  QmsGuarded(QMS_TEXT_SITE("DefineFields"), [&] {
    if (FileIsOpen()) QmsRaise(QMS_SEVERE_TABLE_OPEN);
    if (!record.IsValid()) QmsRaise(QMS_SEVERE_INVALID_OBJECT);
    if (m_Fields.GetCount() + record.GetCount() > kFieldLimit)
      QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    m_Fields.Add(record);
  });
}

// Replaces the caller's record with the table's fields and returns how many there are.
long CQmsTextTable::GetFields(CQmsRecord& record) const {
  return QmsGuarded(QMS_TEXT_SITE("GetFields"), [&] {
    if (!record.IsValid()) QmsRaise(QMS_SEVERE_INVALID_OBJECT);
    record = m_Fields;
    return long(m_Fields.GetCount());
  });
}

// Unlike the public calls this one raises outside any guard. A date field takes the current date
// picture, or the default when none is set; a string field ignores decimals.
void CQmsTextTable::AddField(const char* name, QMS_VARIANT_TYPE type, int width, int decimals) {
  if (m_Fields.GetCount() >= kFieldLimit) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
  if (type == QMS_VARIANT_DATE) {
    const char* picture = m_DatePicture.Length() > 0 ? QmsText(m_DatePicture) : kDefaultPicture;
    m_Fields.Add(name, type, picture, width);
  } else if (type == QMS_VARIANT_STRING) {
    m_Fields.Add(name, width);
  } else {
    m_Fields.Add(name, type, width, decimals);
  }
}

// ---- the format file ----

CQmsTextTable::TypeAnswer CQmsTextTable::GetSwitch(const std::string& line, int lineNumber) {
  // The caller only passes lines that contain '='. Key is the text before the first '=', value the
  // text after; only the value's first letter matters, so "EOL = lf" selects line feed.
  size_t equals = line.find('=');
  std::string key = Trimmed(line.substr(0, equals));
  std::string value = Trimmed(line.substr(equals + 1));
  char first = platform::AsciiUpper(value.empty() ? '\0' : value[0]);
  if (platform::AsciiEqualsIgnoreCase(key, "TYPE")) return ApplyType(value, lineNumber);
  // Any letter other than L, N or R, including an empty value, means CRLF.
  if (platform::AsciiEqualsIgnoreCase(key, "EOL")) {
    m_iLineEnd = first == 'L'   ? kLineEndLF
                 : first == 'N' ? kLineEndNone
                 : first == 'R' ? kLineEndReturn
                                : kLineEndCRLF;
    return kTypeApplied;
  }
  if (platform::AsciiEqualsIgnoreCase(key, "FLN")) {
    // Only a value starting with Y turns the names line on; anything else turns it off.
    m_bFirstLineNames = m_bNamesLinePresent = first == 'Y';
    return kTypeApplied;
  }
  // An unknown key makes ReadFmtFile reject the whole file.
  return kTypeRefused;
}

int CQmsTextTable::ReadFmtFile() {
  std::string message;
  return QmsGuardedText(m_szClass, "ReadFmtFile", message, __FILE__, __LINE__, [&] {
    std::string path = FormatFilePath();
    if (!qtblfile::Exists(path)) {
      message = QmsFormat("Could not locate format file: %s\n", path.c_str());
      QmsRaise(QMS_SEVERE_NO_FORMAT_FILE);
    }
    CQmsTextFile file;
    if (!file.Open(path, false)) {
      message = QmsFormat("Could not locate open file: %s\n", path.c_str());
      QmsRaise(QMS_SEVERE_NOT_READY);
    }
    // Fields and layout are cleared first, so a rejected file leaves the table with no fields.
    m_Fields.Clear();
    m_bNamesLinePresent = 0;
    ResetLayout();
    bool valid = true;
    int lineNumber = 0;
    std::string raw;
    while (valid && file.ReadLine(raw)) {
      lineNumber++;
      // Cutting at the first '\r' makes CRLF files read like LF files.
      std::string line = raw.substr(0, raw.find('\r'));
      // A TYPE line keeps ';' and '/': they may be its delimiter.
      if (line.find(TypeMarker()) == std::string::npos) {
        // On other lines everything from the first ';', then from the first '/', is a comment.
        line = line.substr(0, line.find(';'));
        line = line.substr(0, line.find('/'));
      }
      if (Trimmed(line).empty()) continue;
      if (line.find('=') != std::string::npos) {
        TypeAnswer answer = GetSwitch(line, lineNumber);
        // Any answer other than applied or refused lets the line go on to be read as a field line.
        if (answer == kTypeApplied) continue;
        if (answer == kTypeRefused) {
          valid = false;
          break;
        }
      }
      std::vector<Token> tokens = Tokens(line);
      // A field line needs a name, a type word and a size.
      if (tokens.size() < 3) {
        valid = false;
        break;
      }
      const std::string& name = tokens[0].text;
      const std::string& size = tokens[2].text;
      int width = 0;
      int decimals = 0;
      // The type is chosen by the first letter of the second word. A break inside a case leaves
      // only the switch; valid set to false then ends the loop through its condition.
      switch (platform::AsciiUpper(tokens[1].text[0])) {
        case 'N': {
          size_t dot = size.find('.');
          // "8.2" gives width 8, decimals 2 and a double; "12" gives a double by width; "9" gives
          // a long; "8." reads the empty decimals as 0, so a long.
          if (!ReadWhole(size.substr(0, dot), &width) ||
              (dot != std::string::npos && !ReadWhole(size.substr(dot + 1), &decimals))) {
            valid = false;
            break;
          }
          // Decimals, or more digits than a 32-bit number holds: a double.
          QMS_VARIANT_TYPE type =
              decimals != 0 || width >= 10 ? QMS_VARIANT_DOUBLE : QMS_VARIANT_LONG;
          AddField(name.c_str(), type, width, decimals);
          break;
        }
        case 'C':
          if (!ReadWhole(size, &width)) {
            valid = false;
            break;
          }
          AddField(name.c_str(), QMS_VARIANT_STRING, width, 0);
          break;
        case 'D': {
          if (!ReadWhole(size, &width)) {
            valid = false;
            break;
          }
          std::string picture;
          // The picture is taken from raw, before comments were cut, so a '/' or ';' in it
          // survives; trailing blanks, including a leftover '\r', are dropped.
          if (tokens.size() > 3) {
            picture = raw.substr(tokens[3].at);
            while (!picture.empty() && IsBlank(picture.back())) picture.pop_back();
          }
          // These two faults raise, where the other faults in a field line just make the result 0.
          // For example "ccyymmdd" (8) fits width 8 and raises with width 6.
          if (picture.empty()) {
            message = "Date field should have a format hint\n";
            QmsRaise(QMS_SEVERE_DATE_HINT);
          }
          if (picture.size() > size_t(width)) {
            message = "Date format length exceeds field width\n";
            QmsRaise(QMS_SEVERE_DATE_HINT);
          }
          // The picture is stored before AddField so this field takes it, and it stays the picture
          // for date fields added later.
          m_DatePicture = picture.c_str();
          AddField(name.c_str(), QMS_VARIANT_DATE, width, 0);
          break;
        }
        default:
          valid = false;
          break;
      }
    }
    file.Close();
    if (!valid) {
      m_Fields.Clear();
      return 0;
    }
    // A file of switches and comments only, with no fields, counts as a failure.
    if (m_Fields.GetCount() == 0) return 0;
    return FormatFileValidate();
  });
}

// The whole text is built in memory and written with one Append. The result is 1 on success and 0
// when the file cannot be created or written, or when a field has an unknown type; in that last
// case the lines before it are still written.
int CQmsTextTable::WriteFmtFile() {
  std::string path = FormatFilePath();
  if (qtblfile::Exists(path)) {
    QmsLog(QMS_INFO, m_szClass, "WriteFmtFile",
           QmsFormat("format file will be overwritten: %s\n", path.c_str()), __FILE__, __LINE__);
  }
  CQmsTextFile file;
  if (!file.Create(path)) {
    QmsLog(QMS_SEVERE_NOT_READY, m_szClass, "WriteFmtFile",
           QmsFormat("Could not open file: %s\n", path.c_str()), __FILE__, __LINE__);
    return 0;
  }
  std::string text = "; Brevant ASCII format template\n";
  if (m_DatabaseName.Length() == 0) {
    text += QmsFormat("; %s\n", QmsText(m_TableName));
  } else {
    text += QmsFormat("; %s/%s\n", QmsText(m_DatabaseName), QmsText(m_TableName));
  }
  text += "\n";
  text += TypeLine();
  // The reverse of GetSwitch: each word starts with the letter that reads back as the same line
  // end.
  const char* lineEnd = m_iLineEnd == kLineEndReturn ? "RETURN"
                        : m_iLineEnd == kLineEndLF   ? "LF"
                        : m_iLineEnd == kLineEndCRLF ? "CRLF"
                                                     : "NONE";
  text += QmsFormat("EOL=%s\n", lineEnd);
  text += QmsFormat("FLN=%s\n", m_bFirstLineNames == 1 ? "Yes" : "No");
  text += "\n";
  // The longest name fixes the columns: type word at longest + 3, size at longest + 15, picture at
  // longest + 25. With "PRICE" as the longest name the size starts at column 20.
  size_t longest = 0;
  for (int i = 0; i < m_Fields.GetCount(); i++)
    longest = std::max(longest, std::strlen(m_Fields.GetFieldName(i)));
  int result = 1;
  for (int i = 0; i < m_Fields.GetCount(); i++) {
    QMS_VARIANT_TYPE type = m_Fields.GetFieldTypeByHandle(i);
    const char* word = TypeWord(type);
    if (word == nullptr) {
      QmsLog(QMS_SEVERE_FIELD_NOT_ADDED, m_szClass, "WriteFmtFile",
             QmsFormat("Unknown field type: %d\n", int(type)), __FILE__, __LINE__);
      result = 0;
      break;
    }
    std::string line = m_Fields.GetFieldName(i);
    // Tokens splits on spaces, so a name with spaces would not read back as one word.
    for (char& c : line) {
      if (c == ' ') c = '_';
    }
    PadTo(line, longest + 3);
    line += word;
    PadTo(line, longest + 15);
    line += std::to_string(m_Fields.GetFieldWidthByHandle(i));
    int decimals = m_Fields.GetFieldDecimalsByHandle(i);
    // "width.decimals" is the form the N case splits at the dot.
    if (decimals != 0 && type != QMS_VARIANT_DATE) line += "." + std::to_string(decimals);
    if (type == QMS_VARIANT_DATE) {
      PadTo(line, longest + 25);
      const char* picture = m_Fields.GetDataPictureByHandle(i);
      if (picture == nullptr || picture[0] == 0) {
        QmsLog(QMS_WARN_DEFAULT_DATE_HINT, m_szClass, "WriteFmtFile",
               QmsFormat("Using the default format: %s\nIf this does not match your data's format\n"
                         "Setting the record prototype will solve this\n",
                         kDefaultPicture),
               __FILE__, __LINE__);
        picture = kDefaultPicture;
      }
      line += picture;
    }
    text += line + "\n";
  }
  // Close is only tried after a successful Append.
  bool written = file.Append(text) && file.Close();
  if (!written) {
    QmsLog(QMS_SEVERE_WRITE_FILE, m_szClass, "WriteFmtFile",
           QmsFormat("Could not write file: %s\n", path.c_str()), __FILE__, __LINE__);
    return 0;
  }
  return result;
}

// ---- shared slots ----

void CQmsTextTable::OpenOrdered(const char*) { throw QMS_WARN_UNIMPLEMENTED; }

void CQmsTextTable::DeleteRecord() {
  QmsGuarded(QMS_TEXT_SITE("DeleteRecord"), [&] {
    AssertFileOpen();
    QmsRaise(QMS_WARN_UNIMPLEMENTED);
  });
}

void CQmsTextTable::FillAllFieldValues(CQmsRecord&, CQmsRecord&) {
  ReportNotImplemented("FillAllFieldValues");
}

void CQmsTextTable::SetAllFieldValues(const CQmsRecord&, const CQmsRecord&) {
  ReportNotImplemented("SetAllFieldValues");
}

// Fields of the caller's record are paired with the table's by name, and only the paired ones are
// filled.
void CQmsTextTable::FillFieldValues(CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("FillFieldValues"), [&] {
    CQmsFieldMap map;
    map.UseRecords(record, m_Fields);
    map.MapByNames();
    FillMappedRecord(map, record);
  });
}

// The same pairing by name as FillFieldValues, used here to set the table from the record.
void CQmsTextTable::SetFieldValues(const CQmsRecord& record) {
  QmsGuarded(QMS_TEXT_SITE("SetFieldValues"), [&] {
    CQmsFieldMap map;
    map.UseRecords(record, m_Fields);
    map.MapByNames();
    SetMappedRecord(map, record);
  });
}

// These read the flags and position kept by the movement calls, and require an open file first.
QBOOL CQmsTextTable::AtBOF() {
  return QmsGuarded(QMS_TEXT_SITE("AtBOF"), [&]() -> QBOOL {
    AssertFileOpen();
    return m_bAtBOF;
  });
}

QBOOL CQmsTextTable::AtEOF() {
  return QmsGuarded(QMS_TEXT_SITE("AtEOF"), [&]() -> QBOOL {
    AssertFileOpen();
    return m_bAtEOF;
  });
}

unsigned long CQmsTextTable::GetPosition() const {
  return QmsGuarded(QMS_TEXT_SITE("GetPosition"), [&]() -> unsigned long {
    AssertFileOpen();
    return m_ulPosition;
  });
}

// NONE gives an empty text, so LineEndLength is 0 for it, 1 for LF or return and 2 for CRLF.
const char* CQmsTextTable::LineEndText() const {
  switch (m_iLineEnd) {
    case kLineEndReturn:
      return "\r";
    case kLineEndLF:
      return "\n";
    case kLineEndCRLF:
      return "\r\n";
    default:
      return "";
  }
}

int CQmsTextTable::LineEndLength() const { return int(std::strlen(LineEndText())); }

// Trailing blanks are cut in place by writing NULs; leading blanks are skipped by moving the
// pointer, so the result points into the same buffer. For example "  ab \n" trimmed both ways
// gives "ab" two bytes in.
char* CQmsTextTable::Trim(char* text, int mode) {
  if (text == nullptr) return nullptr;
  if (mode == QMS_TRIM_LEADING || mode == QMS_TRIM_BOTH) {
    while (IsBlank(*text)) text++;
  }
  if (mode == QMS_TRIM_TRAILING || mode == QMS_TRIM_BOTH) {
    size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1])) text[--n] = 0;
  }
  return text;
}

// field is the record's handle; column is the table field whose type and picture decide the
// conversion. Date text is read through that column's picture and stored as m_Date's date string;
// empty or null date text stores an empty string.
void CQmsTextTable::SetFromText(CQmsRecord& record, int field, int column, const char* text) {
  if (column >= 0 && column < m_Fields.GetCount() &&
      m_Fields.GetFieldTypeByHandle(column) == QMS_VARIANT_DATE) {
    if (text == nullptr || text[0] == 0) {
      record.SetFieldByHandle(field, "");
      return;
    }
    m_Date.Set(text, m_Fields.GetDataPictureByHandle(column));
    record.SetFieldByHandle(field, m_Date.GetDateStr());
    return;
  }
  record.SetFieldByHandle(field, text);
}

void CQmsTextTable::Dump(unsigned char withHeader) {
  QmsGuarded(QMS_TEXT_SITE("Dump"), [&] {
    WhileOpen([&] {
      if (withHeader == 1) {
        PutDumpData("\n%s:\n\n", m_szClass);
        PutDumpData("   Database Name: %s\n", QmsText(m_DatabaseName));
        PutDumpData("   Table Name:    %s\n\n", QmsText(m_TableName));
        std::string heading = "   ";
        for (int i = 0; i < m_Fields.GetCount(); i++) {
          const char* name = m_Fields.GetFieldName(i);
          heading += name;
          // A field's name is padded out to its width: width 10 and name "ID" give 8 spaces; a
          // name at least as wide gets none.
          int pad = m_Fields.GetFieldWidthByHandle(i) - int(std::strlen(name));
          if (pad > kDumpPadLimit) pad = kDumpPadLimit;
          if (pad > 0) heading.append(size_t(pad), ' ');
        }
        PutDumpMessage((heading + "\n").c_str());
      }
      CQmsRecord row;
      row = m_Fields;
      MoveFirst();
      // A position of 0 also ends the loop, as well as EOF.
      while (!AtEOF() && m_ulPosition > 0) {
        FillAllFieldValues(row);
        std::string line = "   ";
        for (int i = 0; i < row.GetCount(); i++) {
          const char* value = *row.GetFieldByHandle(i);
          int width = row.GetFieldWidthByHandle(i);
          // Each value is padded and cut to exactly the field width, strings on the left and other
          // types on the right: width 5 turns "abcdefg" into "abcde".
          const char* format =
              row.GetFieldTypeByHandle(i) == QMS_VARIANT_STRING ? "%-*.*s" : "%*.*s";
          line += QmsFormat(format, width, width, value ? value : "");
        }
        PutDumpMessage((line + "\n").c_str());
        MoveBy(1);
      }
    });
  });
}
