#include "mapfile/foundation/error.h"
#include "tools/lio_errors.h"
#include "tools/table_output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "layerio.h"
#include "platform/env.h"

namespace lioerrors {

namespace {

using namespace layerio;

struct CodeRow {
  int32_t code;
  const char* text;
};

// What the library pushes each code for. Some numbers serve two drivers
// (the worksheet readers share 523, 528, 529, 876); their text covers both.
constexpr CodeRow kCodeTexts[] = {
    {301, "a definition clause that is not allowed here"},
    {304, "out of memory"},
    {306, "a value that is not a number"},
    {321, "an old table definition without columns"},
    {329, "not a table definition (its first lines are not \"!table\" and \"!version\")"},
    {348, "a column name that is not valid"},
    {362, "the table is already open"},
    {366, "the file cannot be opened once more"},
    {367, "a file handle that names no file"},
    {368, "too many files are open"},
    {369, "the file already exists"},
    {370, "no such file or folder, or no space left on the device"},
    {371, "the file cannot be opened"},
    {381, "a name defined twice"},
    {382, "a definition that expands too far"},
    {383, "an include without a file name in quotes"},
    {384, "includes nested too deep"},
    {385, "a text in quotes that is not closed"},
    {386, "the table's data cannot be opened"},
    {387, "an index entry cannot be added"},
    {388, "the index file cannot be opened for writing"},
    {389, "the index cannot be built"},
    {390, "the column's other index has another unique flag"},
    {401, "the query's joins do not chain its tables"},
    {414, "a query column that names nothing"},
    {428, "the object or the table definition cannot be written"},
    {432, "the table definition is already open"},
    {465, "a style value out of range"},
    {471, "a number out of range"},
    {479, "an internal error stopped the work"},
    {497, "the table cannot be created"},
    {501, "a field index cannot be opened"},
    {503, "the table was made by a newer version"},
    {505, "the table's data file is missing or cannot be read"},
    {508, "an index key of a type that cannot be indexed"},
    {521, "not a workbook this library reads"},
    {522, "the worksheet file cannot be read"},
    {523, "the worksheet file cannot be opened, or it is damaged"},
    {528, "the range names nothing in the sheet"},
    {529, "the range is empty or too wide"},
    {530, "the range's columns differ from the table's"},
    {575, "a list that is too long"},
    {584, "the range's corners lie on different sheets"},
    {599, "an unknown clause in the table definition"},
    {606, "an unknown unit"},
    {610, "an unknown table type"},
    {615, "unexpected text, or a keyword is missing"},
    {632, "out of memory"},
    {633, "out of memory"},
    {635, "too many values for the projection"},
    {636, "too few values for the projection"},
    {644, "a table handle or an argument that is not valid"},
    {646, "a unit that is not a unit of length"},
    {675, "a reserved column name"},
    {676, "a name where a column number was expected"},
    {677, "a column number that is not constant"},
    {683, "not a native map table"},
    {689, "a name that is not valid"},
    {694, "a text in quotes was expected"},
    {714, "a type word was expected"},
    {718, "a view cannot be indexed"},
    {721, "a dBASE field of a type that cannot be read"},
    {732, "an empty or inverted range"},
    {754, "the table definition cannot be written"},
    {755, "the table cannot be described"},
    {824, "the view cannot be opened again"},
    {825, "access denied: the file is read-only or held by another program"},
    {851, "a wrong keyword after \"open\" or \"create\""},
    {854, "a value that cannot be converted"},
    {859, "the new name is taken or open; nothing was renamed"},
    {864, "the old file could not be deleted"},
    {873, "the field has no index"},
    {876, "an old or password-protected file that cannot be read"},
    {877, "too many columns"},
    {881, "the row cannot be written"},
    {888, "an unknown projection"},
    {889, "an unknown datum"},
    {890, "an unknown ellipsoid"},
    {891, "the table is open for reading only"},
    {894, "an object without points"},
    {899, "out of memory for a polyline"},
    {900, "out of memory for a region"},
    {906, "values that cannot be compared"},
    {923, "the file's time cannot be read"},
    {961, "the connection is gone"},
    {962, "the statement is gone"},
    {964, "the file is open in another mode"},
    {965, "the expression is too long"},
    {966, "the expression is nested too deep"},
    {972, "the index file is damaged or of another kind"},
    {1240, "the file cannot be copied"},
    {1269, "a definition without a name"},
    {1283, "an unknown charset"},
    {1296, "a definition of nothing"},
    {1309, "an Access database of a version that cannot be read"},
    {1340, "the map file is damaged"},
    {1341, "the map file holds codes of another platform"},
    {1342, "the Access database cannot be changed"},
    {1343, "no Access engine is available"},
    {1345, "the objects cannot be stored"},
    {1351, "the Access row cannot be written"},
    {1357, "an affine transformation that cannot be inverted"},
    {1550, "the server driver cannot be loaded"},
    {1555, "the server driver cannot be loaded"},
    {1560, "the server drivers failed"},
    {1561, "the server driver lacks an entry"},
    {1579, "the remote table has no table name"},
    {1585, "the server refused the spatial column"},
    {1825, "the remote work was cancelled"},
    {1920, "the table has no map part"},
    {1921, "a raster or image definition, not a table"},
    {1922, "a view definition, not a table"},
    {1923, "a definition that cannot be described"},
    {1924, "the charset cannot change while tables are open"},
    {1925, "the row cannot be read"},
    {1926, "compressed points are not supported"},
    {1927, "the table has no metadata"},
    {1928, "no such metadata key"},
    {1929, "the library is not initialised"},
    {1930, "the library refused its initialisation (another interface number)"},
    {1931, "the data file is newer than its definition"},
    {1932, "the file's status cannot be read"},
    {1933, "the view cannot be bound to its tables"},
    {1934, "a query or unknown definition"},
    {1937, "a query definition, not a table"},
    {1940, PX_ERROR_REPLACE_UNDER_WAY_TEXT},
    {1941, PX_ERROR_REPLACE_JOURNAL_TEXT},
    {1942,
     "a row journal beside the table, of a change that did not finish, was not played or "
     "made, and no file was changed"},
    {1950, "the driver is not available here"},
    {1960, "a field cannot hold the value"},
    {1966, "a point the projection gives no place for"},
    {1999, "a quote or a line end in a metadata key or value"},
};

// The library's text with its placeholders filled from the arguments: ^0
// and ^1 the first and second (^^ a caret), printf's in order (a
// placeholder without an argument is left out).
std::string Fill(const char* text, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '^' && (p[1] == '0' || p[1] == '1' || p[1] == '^')) {
      const size_t k = size_t(p[1] - '0');
      if (p[1] == '^')
        out += '^';
      else if (k < args.size())
        out += args[k];
      ++p;
      continue;
    }
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (*q &&
           (std::isdigit(static_cast<unsigned char>(*q)) || *q == '-' || *q == '.' || *q == 'l'))
      ++q;
    if (*q != 's' && *q != 'd' && *q != 'u') {
      out += *p;
      continue;
    }
    if (next < args.size()) out += args[next++];
    p = q;
  }
  return out;
}

const char* OwnText(int32_t code) {
  for (const CodeRow& row : kCodeTexts)
    if (row.code == code) return row.text;
  return nullptr;
}

constexpr int32_t kOpenFailed = 371;

// The text of 371, whose arguments are the system's error number and the
// file: "the file F cannot be opened: <the system's words for the number>".
std::string OpenFailedText(const std::vector<std::string>& args) {
  if (args.size() < 2) return CodeText(kOpenFailed);
  const int error = std::atoi(args[0].c_str());
  return "the file " + args[1] + " cannot be opened" +
         (error > 0 ? ": " + platform::ErrnoText(error) : std::string());
}

// What a file of a table is, by its extension (as the library names a
// table's files).
const char* TableFileKind(std::string_view path) {
  const std::string_view extension = platform::ExtensionFromLastDot(path);
  struct Kind {
    const char* extension;
    const char* what;
  };
  static constexpr Kind kKinds[] = {{".TAB", "definition"},  {".DAT", "data file"},
                                    {".DBF", "data file"},   {".MAP", "map file"},
                                    {".ID", "object index"}, {".IND", "field index"}};
  for (const Kind& k : kKinds)
    if (platform::AsciiEqualsIgnoreCase(extension, k.extension)) return k.what;
  return nullptr;
}

// A folder where the file a record names goes: "a folder stands at F,
// where the table's data file goes"; empty when the record names no folder.
std::string FolderInTheWay(const std::vector<std::string>& args) {
  platform::FileInfo info;
  for (const std::string& a : args) {
    if (a.empty() || platform::Env::Current().LinkStat(a, &info) != 0 || !info.directory ||
        info.link)
      continue;
    const char* kind = TableFileKind(a);
    return "a folder stands at " + a + ", where " +
           (kind ? std::string("the table's ") + kind : std::string("a file of the table")) +
           " goes";
  }
  return std::string();
}

// The text of one record: the table's text filled with its arguments, or
// the description followed by what the arguments name.
std::string RecordText(int32_t code, std::vector<std::string> args, const char* what) {
  if (MsgExists(code)) return Fill(MsgGetText(code), args);
  if (code == kOpenFailed) return OpenFailedText(args);
  std::string text = CodeText(code);
  std::string named;
  const std::string_view whole(what);
  for (const std::string& a : args) {
    // A file the report names already (as its path) is not named again.
    if (a.empty() || whole == a ||
        (whole.size() > a.size() && whole.substr(whole.size() - a.size()) == a &&
         whole[whole.size() - a.size() - 1] == '/'))
      continue;
    named += (named.empty() ? "" : ", ") + a;
  }
  if (text.empty()) return named;
  return named.empty() ? text : text + ": " + named;
}

}  // namespace

std::string CodeText(int32_t code) {
  // A table text that names its arguments (printf's or the library's ^0, ^1)
  // reads, without them, as lio's own description where there is one.
  const char* own = OwnText(code);
  const char* text = MsgExists(code) ? MsgGetText(code) : nullptr;
  if (text && !(own && (std::strchr(text, '%') || std::strchr(text, '^')))) return Fill(text, {});
  return own ? own : "";
}

std::string Describe(int32_t code) {
  const std::string text = CodeText(code);
  const std::string number = "error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
}

namespace {

// The arguments a record names, and the code it stands for.
int32_t RecordArguments(const ErrorStack& stack, const ErrorRecord& r,
                        std::vector<std::string>* args) {
  for (const ErrorRecord::Slot& s : {r.arg0, r.arg1})
    if (s.length && size_t(s.offset) + s.length <= sizeof stack.text)
      args->emplace_back(stack.text + s.offset, strnlen(stack.text + s.offset, s.length));
  int32_t code = r.code;
  if (code == kErrCarriesNumber) {
    // The record stands for the code its first argument carries.
    code = args->empty() ? 0 : std::atoi((*args)[0].c_str());
    args->clear();
  }
  return code;
}

}  // namespace

namespace {

// The codes whose records name what the user must know: the file in the
// way of a table's name (369, 859), the file that is not there (370), the
// data file that cannot be read (505), the field and the value it refused
// (854), with what each argument is where it is no file.
struct ArgumentLabels {
  int32_t code;
  const char* names[2];
};
constexpr ArgumentLabels kArgumentLabels[] = {
    {369, {nullptr, nullptr}}, {370, {nullptr, nullptr}}, {505, {nullptr, nullptr}},
    {854, {"field", "value"}}, {859, {nullptr, nullptr}},
};

const ArgumentLabels* LabelsOf(int32_t code) {
  for (const ArgumentLabels& labels : kArgumentLabels)
    if (labels.code == code) return &labels;
  return nullptr;
}

}  // namespace

std::string DescribeFirst(int32_t code) {
  // Only a table text with places for its arguments needs them; the
  // others read as Describe gives them.
  const ErrorStack* stack = Errors().errors;
  if (MsgExists(code) && std::strchr(MsgGetText(code), '^') && stack && stack->count > 0 &&
      stack->records[0].code != 0 && stack->records[0].code != kErrorSeparatorCode) {
    std::vector<std::string> args;
    const int32_t first = RecordArguments(*stack, stack->records[0], &args);
    if (first == code) {
      const std::string text = RecordText(code, args, "");
      const std::string number = "error " + std::to_string(code);
      return text.empty() ? number : text + " (" + number + ")";
    }
  }
  // A record that names a folder where a file of the table goes says so,
  // whatever the code (a replace that cannot move it, an open that cannot
  // open it); 371 says the system's words for its error number.
  if (stack && stack->count > 0 && stack->records[0].code == code) {
    std::vector<std::string> args;
    RecordArguments(*stack, stack->records[0], &args);
    const std::string folder = FolderInTheWay(args);
    const std::string number = " (error " + std::to_string(code) + ")";
    if (!folder.empty()) return folder + number;
    if (code == kOpenFailed) return OpenFailedText(args) + number;
  }
  // What the first record names says which file, field or value it is of:
  // which of a table's names some other file holds, which companion is
  // missing, which value a field refused.
  const ArgumentLabels* labels = LabelsOf(code);
  if (labels && stack && stack->count > 0 && stack->records[0].code == code) {
    std::vector<std::string> args;
    RecordArguments(*stack, stack->records[0], &args);
    std::string named;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].empty()) continue;
      named += named.empty() ? "" : ", ";
      if (i < 2 && labels->names[i]) named += std::string(labels->names[i]) + " ";
      named += args[i];
    }
    if (!named.empty()) return Describe(code) + ": " + named;
  }
  return Describe(code);
}

namespace {

constexpr int32_t kNoSuchFile = 370;
constexpr const char* kNoSuchFileText = "no such file (error 370)";

bool Missing(const std::string& path) {
  platform::FileInfo info;
  return platform::Env::Current().PathStat(path, &info) != 0 && errno == ENOENT;
}

}  // namespace

std::string DescribeOpening(int32_t code, const std::string& path) {
  if (code == kNoSuchFile && Missing(path)) return kNoSuchFileText;
  if (const std::string words = tableoutput::LibraryRefusalWords(code); !words.empty())
    return words + " (error " + std::to_string(code) + ")";
  return DescribeFirst(code);
}

bool ReportMissing(const std::string& path) {
  const ErrorStack* stack = Errors().errors;
  if (!stack || stack->count < 1 || stack->records[0].code != kNoSuchFile || !Missing(path))
    return false;
  std::fprintf(stderr, "lio: %s: %s\n", path.c_str(), kNoSuchFileText);
  return true;
}

void ReportStack(const char* what, const char* otherwise) {
  const ErrorStack* stack = Errors().errors;
  const int stored = stack ? std::min<int>(stack->count, kErrorRecordCount) : 0;
  bool any = false;
  for (int i = 0; i < stored; ++i) {
    const ErrorRecord& r = stack->records[i];
    if (r.code == 0) break;
    if (r.code == kErrorSeparatorCode) continue;
    std::vector<std::string> args;
    const int32_t code = RecordArguments(*stack, r, &args);
    const std::string text = RecordText(code, args, what);
    const std::string number = "error " + std::to_string(code);
    std::fprintf(stderr, "lio: %s: %s\n", what,
                 text.empty() ? number.c_str() : (text + " (" + number + ")").c_str());
    any = true;
  }
  if (stack && stack->overflow)
    std::fprintf(stderr, "lio: %s: %s\n", what, MsgGetText(kErrTooManyErrors));
  if (!any && !(stack && stack->overflow)) std::fprintf(stderr, "lio: %s: %s\n", what, otherwise);
}

}  // namespace lioerrors
