// What gsbtool's commands share (gsbtool_common.h): messages, the outputs
// written aside and put in place, the library contexts and open files.
#include "tools/gsbtool_common.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "formats/codepage.h"
#include "formats/inputfiles.h"
#include "formats/shown.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"
#include "tools/table_output.h"
#include "zonelib.h"

namespace gsbtool {

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    const bool blank = platform::AsciiIsSpace(c);
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

int Failed(uint32_t context, const std::string& what) {
  char message[256] = "", detail[256] = "";
  const int32_t code = pipErrorGet(context, message, detail);
  std::string line = "gsbtool: " + what + " failed (" + std::to_string(code) + ")";
  const std::string m = OneLine(message), d = OneLine(detail);
  if (!m.empty()) line += " " + m;
  if (!d.empty() && line.find(d) == std::string::npos) line += (m.empty() ? " " : ": ") + d;
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

namespace {

// The library's codes for no boundary file at a path: a file too short for
// a boundary file's header (a short read) or one that does not begin as
// one (its signature), as when the words are given in another order
// ("contains pts.txt sids.gsb").
constexpr int32_t kShortRead = 28;
constexpr int32_t kSignature = 102;

}  // namespace

int FailedOpening(uint32_t context, const std::string& path) {
  char message[256] = "", detail[256] = "";
  const int32_t code = pipErrorGet(context, message, detail);
  if (code == kShortRead) {
    std::fprintf(stderr, "gsbtool: %s is not a boundary file, or one cut short\n", path.c_str());
    return 1;
  }
  if (code == kSignature) {
    std::fprintf(stderr, "gsbtool: %s is not a boundary file\n", path.c_str());
    return 1;
  }
  return Failed(context, "opening " + path);
}

bool Millionths(std::string_view text, int32_t* out) {
  while (!text.empty() && platform::AsciiIsSpace(text.front())) text.remove_prefix(1);
  // One sign at most: from_chars takes a minus, not a plus.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  double degrees = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), degrees);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  const double v = std::round(degrees * 1e6);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  *out = int32_t(v);
  return true;
}

// ---- Files: the inputs no output may replace, outputs built aside ---------

namespace {

// The claims of a run's folder beside its output: "<stem>" + marker +
// unique part.
constexpr const char* kStagingMarker = ".gsbtool-";
// Room in a path for the names of the files in the run's folder (the
// staged outputs, "out.<extension>", and the libraries' temporary files).
constexpr size_t kStagingFileRoom = 40;

// The prefix of the claims of runs into output, fitted so that the paths of
// the files staged beside it stay within the engine's limit; empty when the
// output's folder leaves no room.
std::string StagingPrefix(const std::string& output) {
  const std::string folder = platform::DirectoryOf(output);
  return outputs::ClaimPrefixWithin(output, kStagingMarker, folder.size(), kStagingFileRoom,
                                    PIP_PATH_MAX);
}

// What to do about a replace of set that failed with error at failed, as
// the end of a line: "; <sentence>", or empty.
std::string Advice(const outputs::ReplaceSet& set, int error, const std::string& failed) {
  const std::string advice = outputs::ReplaceAdvice(set, error, failed);
  return advice.empty() ? advice : "; " + advice;
}

// Says why the set of an output cannot be replaced; false. A set that
// cannot be one (an extension over 16 characters) has no status; a settle
// that failed gives the errno and the path of its failure.
bool SayReplaceRefused(const outputs::ReplaceSet& set, const std::string& output,
                       std::optional<outputs::ReplaceStatus> status = std::nullopt, int error = 0,
                       const std::string& failed = std::string()) {
  const std::string marker = outputs::ReplaceMarkerOf(set);
  if (!status)
    std::fprintf(stderr,
                 "gsbtool: %s and the files that go with it cannot be replaced as one: an "
                 "extension may have at most 16 characters\n",
                 output.c_str());
  else if (*status == outputs::ReplaceStatus::kBusy)
    SayReplaceBusy(output, marker);
  else if (*status == outputs::ReplaceStatus::kInvalid ||
           *status == outputs::ReplaceStatus::kForeign)
    std::fprintf(stderr, "gsbtool: %s\n", tableoutput::JournalRefusedText(output, set).c_str());
  else if (failed.empty())
    std::fprintf(stderr, "gsbtool: cannot finish an earlier replace of %s (its journal is %s)\n",
                 output.c_str(), marker.c_str());
  else
    std::fprintf(stderr, "gsbtool: cannot finish an earlier replace of %s: %s%s\n", output.c_str(),
                 outputs::ReplaceFailureCause(set, error, failed).c_str(),
                 Advice(set, error, failed).c_str());
  return false;
}

// The open mode of the searches: the largest store of decoded objects (100
// MiB). A store holds only the objects met, so a larger one answers a file
// at least as fast as a smaller, and holds more only for a run that meets
// more: a file whose objects decode to more than a smaller mode's budget
// (detailed borders) answers many times faster, and a short run over a
// large file holds no more than it met.
constexpr uint32_t kSearchOpenMode = 3;

}  // namespace

int OutputsUsable(const std::vector<std::string>& outputs, OutputLimits limits) {
  for (const std::string& output : outputs) {
    if (output.empty() || output.back() == '/' || output.back() == '\\') {
      std::fprintf(stderr, "gsbtool: the output name '%s' names no file\n", output.c_str());
      return kExitUsage;
    }
    // The record of a boundary file's code page is gsbtool's own file, not
    // the engine's: four characters longer than the boundary file's path,
    // it is held to no limit of the engine's.
    const bool record = output == formats::CodePageRecordOf(outputs[0]);
    if (limits == OutputLimits::kMapTable) {
      if (output.size() > platform::kPathMax ||
          platform::BaseNameOf(output).size() > platform::kNameMax) {
        std::fprintf(stderr,
                     "gsbtool: the output path %s is too long: a map table's name may have at "
                     "most %zu characters, and its path %zu\n",
                     output.c_str(), platform::kNameMax, platform::kPathMax);
        return kExitUsage;
      }
      if (StagingPrefix(output).empty()) {
        std::fprintf(stderr,
                     "gsbtool: the folder of the output %s leaves no room for the run's files "
                     "beside it: their paths must be at most %d characters\n",
                     output.c_str(), PIP_PATH_MAX);
        return kExitUsage;
      }
    } else if (!record && (output.size() > PIP_PATH_MAX || StagingPrefix(output).empty())) {
      std::fprintf(stderr,
                   "gsbtool: the output path %s is too long: an output's path, and those of the "
                   "run's files beside it, must be at most %d characters\n",
                   output.c_str(), PIP_PATH_MAX);
      return kExitUsage;
    }
    platform::FileInfo info;
    if (platform::Env::Current().PathStat(output, &info) != 0 || info.regular) continue;
    std::fprintf(stderr, "gsbtool: the output %s is %s\n", output.c_str(),
                 info.directory ? "a folder" : "not a regular file");
    return kExitUsage;
  }
  return 0;
}

bool OutputsSpareInputs(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    if (!formats::WouldReplace(output, inputs)) continue;
    std::fprintf(stderr,
                 "gsbtool: the output %s would overwrite the input or a file that goes with it\n",
                 output.c_str());
    return false;
  }
  return true;
}

bool OutputsAreNew(const std::vector<std::string>& outputs, bool overwrite) {
  if (overwrite) return true;
  platform::Env& env = platform::Env::Current();
  for (const std::string& output : outputs) {
    if (!tableoutput::Exists(output)) continue;
    std::fprintf(stderr, "gsbtool: the output %s %s\n", env.ResolveExisting(output).c_str(),
                 tableoutput::kExistsText.data());
    return false;
  }
  return true;
}

bool OutputsAreOurs(const std::vector<std::string>& outputs) {
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  auto present = [&](const std::string& path) {
    return env.PathStat(env.ResolveExisting(path), &info) == 0;
  };
  if (!outputs.empty() && present(outputs[0])) {
    Context context;
    uint32_t file = 0;
    const bool opened = pipObjectFileOpen(context.handle(), outputs[0].c_str(), 0, &file) == 1;
    char message[256] = "", detail[256] = "";
    const int32_t code = opened ? -1 : pipErrorGet(context.handle(), message, detail);
    if (opened) pipObjectFileClose(file);
    // A boundary file the engine finds damaged past its header is still one
    // a run made; a file it cannot read at all is not known to be.
    if (code == kShortRead || code == kSignature) {
      std::fprintf(stderr,
                   "gsbtool: the output %s is there and is not a boundary file: only a boundary "
                   "file and its attribute file are replaced, --overwrite or not, so it is left "
                   "as it is; give the output another name\n",
                   outputs[0].c_str());
      return false;
    }
    if (code >= 0 && code < 100) {
      std::fprintf(stderr,
                   "gsbtool: the output %s cannot be read (%s), so it is not known to be a "
                   "boundary file: it is left as it is\n",
                   outputs[0].c_str(), message);
      return false;
    }
  }
  if (outputs.size() > 1 && present(outputs[1])) {
    DlContext* context = DlInit("");
    const DlFile* file = context ? DlFileOpen(context, outputs[1].c_str()) : nullptr;
    if (context) DlTerm(context);
    if (!file) {
      std::fprintf(stderr,
                   "gsbtool: %s, the name of the output's attribute file, holds a file that is "
                   "not an attribute file (its reader does not open it): only a boundary file "
                   "and its attribute file are replaced, --overwrite or not, so it is left as it "
                   "is; give the output another name\n",
                   outputs[1].c_str());
      return false;
    }
  }
  return true;
}

bool InputExists(const std::string& input) {
  platform::FileInfo info;
  if (platform::HasExtension(input, "tab") || platform::Env::Current().PathStat(input, &info) == 0)
    return true;
  std::fprintf(stderr, "gsbtool: %s: %s\n", input.c_str(), platform::ErrnoText(errno).c_str());
  return false;
}

void SayReplaceBusy(const std::string& output, const std::string& marker) {
  std::fprintf(stderr, "gsbtool: %s\n", tableoutput::ReplaceBusyText(output, marker).c_str());
}

int SettleOutputs(const std::vector<std::string>& outputs) {
  const outputs::ReplaceSet set = outputs::OutputSetOf(outputs);
  if (!outputs::ReplaceSetValid(set)) {
    SayReplaceRefused(set, outputs[0]);
    return kExitUsage;
  }
  outputs::SayWaitingFor(outputs[0], set, tableoutput::ProgramSay("gsbtool"));
  int error = 0;
  std::string failed;
  const outputs::ReplaceStatus status = outputs::ReplaceSettle(set, 0, &error, &failed);
  if (status == outputs::ReplaceStatus::kOk) return 0;
  SayReplaceRefused(set, outputs[0], status, error, failed);
  return 1;
}

bool Staging::Reserve(const std::string& output) {
  const std::string folder = platform::DirectoryOf(output);
  const std::string work = claim_.MakeFolder(folder, StagingPrefix(output));
  for (const outputs::ClaimLeftover& left : claim_.Leftovers())
    std::fprintf(stderr, "gsbtool: %s\n", outputs::DescribeLeftover(left).c_str());
  if (work.empty()) {
    std::fprintf(stderr, "gsbtool: cannot make a file in %s: %s\n", folder.c_str(),
                 platform::NewFileErrorText(folder, errno).c_str());
    return false;
  }
  // A short name: the library reads back what it wrote (paths of at most
  // 255 characters), however long the output's name.
  name_ = platform::JoinPath(work, "out");
  return true;
}

std::string Staging::StagedFor(const std::string& stem, const std::string& output) const {
  const std::string staged = name_ + output.substr(stem.size());
  platform::FileInfo info;
  return platform::Env::Current().PathStat(staged, &info) == 0 ? staged : std::string();
}

bool Staging::PutInPlace(const std::vector<std::string>& outputs,
                         const std::vector<std::string>& staged) {
  outputs::ReplaceSet set = outputs::OutputSetOf(outputs);
  set.keepNames = true;
  if (!outputs::ReplaceSetValid(set)) return SayReplaceRefused(set, outputs[0]);
  std::vector<outputs::ReplaceTarget> targets;
  for (size_t i = 0; i < outputs.size(); ++i)
    targets.push_back({set.family[i], i < staged.size() ? staged[i] : std::string()});
  int error = 0;
  std::string failed;
  const outputs::ReplaceStatus status = outputs::ReplaceFiles(set, targets, &error, &failed);
  if (status == outputs::ReplaceStatus::kOk) return true;
  if (status != outputs::ReplaceStatus::kFailed) return SayReplaceRefused(set, outputs[0], status);
  // The path that failed is said once: in the advice, when there is one.
  const std::string advice = Advice(set, error, failed);
  const std::string cause = outputs::ReplaceFailureCause(set, error, failed);
  bool forward = false;
  if (outputs::ReplaceUnderway(set, &forward))
    std::fprintf(stderr,
                 forward ? "gsbtool: cannot put every file of %s in place: %s; the new files "
                           "are whole and the next run into it puts the rest of them in place "
                           "(its journal is %s)%s\n"
                         : "gsbtool: cannot put %s in place: %s, nor put back every earlier "
                           "file: the next run into it puts them back (its journal is %s)%s\n",
                 outputs[0].c_str(), cause.c_str(), outputs::ReplaceMarkerOf(set).c_str(),
                 advice.c_str());
  else
    std::fprintf(stderr,
                 "gsbtool: cannot put %s in place: %s; the files at the output paths "
                 "stay as they were%s\n",
                 outputs[0].c_str(), cause.c_str(), advice.c_str());
  return false;
}

// ---- The library -----------------------------------------------------------

Context::Context() : handle_(uint32_t(pipInit(0, ""))) {}

Context::~Context() {
  if (handle_) pipTerm(handle_);
}

namespace {

// The substitute for a character the reader's set cannot show.
constexpr char32_t kUnshown = U'?';

bool IsUtf8(std::string_view set) {
  return platform::AsciiEqualsIgnoreCase(set, "UTF-8") ||
         platform::AsciiEqualsIgnoreCase(set, "UTF8");
}

}  // namespace

bool FileTexts::Converting() {
  if (read_) return converting_;
  read_ = true;
  locale_ = platform::LocaleCodeset();
  if (locale_.empty()) return false;
  const std::string record = formats::CodePageRecordOf(boundary_);
  codePage_ = formats::ReadCpg(platform::Env::Current().ResolveExisting(record));
  if (codePage_.empty()) return false;
  converting_ = toUtf8_.Open(formats::ConverterName(codePage_), "UTF-8") &&
                (IsUtf8(locale_) || toLocale_.Open("UTF-8", locale_));
  if (!converting_)
    std::fprintf(stderr,
                 "gsbtool: %s names the code page %s, which cannot be converted into the "
                 "locale's %s: names are shown as they are stored\n",
                 record.c_str(), formats::Shown(codePage_).c_str(), locale_.c_str());
  return converting_;
}

std::string FileTexts::Show(std::string_view stored) {
  if (!Converting()) return formats::ShownAsciiControls(stored);
  // Escaped as UTF-8, whose characters hold no byte of ASCII, so that a
  // backslash or a control byte inside a character of two bytes (as some
  // code pages of East Asia have) is never taken for one of its own; the
  // C1 controls, which a terminal obeys and some readers take for a line
  // end, are escaped as ASCII's are.
  std::string utf8, shown;
  toUtf8_.Convert(stored, &utf8, kUnshown);
  utf8 = formats::Shown(utf8);
  if (IsUtf8(locale_)) return utf8;
  toLocale_.Convert(utf8, &shown, kUnshown);
  return shown;
}

bool FileTexts::Take(const std::string& given, const char* what, std::string* stored) {
  if (!Converting()) {
    *stored = given;
    return true;
  }
  if (!fromLocale_.IsOpen() && !fromLocale_.Open(locale_, formats::ConverterName(codePage_))) {
    *stored = given;
    return true;
  }
  switch (fromLocale_.Convert(given, stored)) {
    case platform::ConvertStop::kDone:
      return true;
    case platform::ConvertStop::kNotInSource:
      std::fprintf(stderr, "gsbtool: the %s %s is not text of the locale's character set, %s\n",
                   what, formats::ShownAsciiControls(given).c_str(), locale_.c_str());
      return false;
    case platform::ConvertStop::kNoFormInTarget:
      std::fprintf(stderr,
                   "gsbtool: the %s %s has a character that the code page of %s, %s (%s), "
                   "cannot hold\n",
                   what, formats::ShownAsciiControls(given).c_str(), boundary_.c_str(),
                   codePage_.c_str(), formats::CodePageRecordOf(boundary_).c_str());
      return false;
  }
  return false;
}

OpenFile::OpenFile(const std::string& path) : OpenFile(path, kSearchOpenMode) {}

OpenFile::OpenFile(const std::string& path, uint32_t mode) : path_(path), texts_(path) {
  context_ = uint32_t(pipInit(0, ""));
  if (context_ && pipObjectFileOpen(context_, path.c_str(), mode, &file_) != 1) {
    FailedOpening(context_, path);
    file_ = 0;
  }
}

OpenFile::~OpenFile() {
  if (file_) pipObjectFileClose(file_);
  if (context_) pipTerm(context_);
}

}  // namespace gsbtool
