#include "mapfile/foundation/error.h"
#include "mapfile/foundation/messages.h"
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

// What the library pushes a code for, as it says it itself.
const char* OwnText(int32_t code) { return MsgCodeDescription(code); }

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
  const ErrorStack* stack = Errors().errors;
  const bool first = stack && stack->count > 0 && stack->records[0].code == code;
  // A record that names a folder where a file of the table goes says so,
  // whatever the code (a replace that cannot move it, an open that cannot
  // open it).
  if (first) {
    std::vector<std::string> args;
    RecordArguments(*stack, stack->records[0], &args);
    const std::string folder = FolderInTheWay(args);
    if (!folder.empty()) return folder + " (error " + std::to_string(code) + ")";
  }
  // The library's words for a refusal of its C interface: the file and
  // what is wrong with it, or the field and the value it refused.
  if (const std::string words = tableoutput::LibraryRefusalWords(code); !words.empty())
    return words + " (error " + std::to_string(code) + ")";
  // Outside the C interface (lio's own calls of the library's code), a
  // table text with places for its arguments gets them from the first
  // record, and 371 says the system's words for its error number.
  if (first && MsgExists(code) && std::strchr(MsgGetText(code), '^')) {
    std::vector<std::string> args;
    RecordArguments(*stack, stack->records[0], &args);
    const std::string text = RecordText(code, args, "");
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? number : text + " (" + number + ")";
  }
  if (first && code == kOpenFailed) {
    std::vector<std::string> args;
    RecordArguments(*stack, stack->records[0], &args);
    return OpenFailedText(args) + " (error " + std::to_string(code) + ")";
  }
  // What the first record names says which file, field or value it is of:
  // which of a table's names some other file holds, which companion is
  // missing, which value a field refused.
  const ArgumentLabels* labels = LabelsOf(code);
  if (labels && first) {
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
