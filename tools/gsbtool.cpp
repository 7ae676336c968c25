// gsbtool: builds boundary files and searches them, through Zonelib's C
// interface.
//
//   gsbtool import <input> <output.gsb> [name-field [second-field]] [--overwrite]
//       builds the boundary file from a shapefile (.shp), interchange text
//       (.pxf with its .pxd), BNA text (.bna; the name field is the name's
//       position, 1 to 3) or a map table (.tab), then shows its summary
//       (gsbbuild also writes the attribute file)
//   gsbtool info <file.gsb>                 header, object counts and bounds
//   gsbtool names <file.gsb>                the objects' names in name order
//   gsbtool contains <file.gsb> [field ...] the objects containing each point
//   gsbtool nearest <file.gsb> <k> [criteria] [--distance <feet>]
//                                           the k nearest point objects within
//                                           the search distance (366000 feet
//                                           unless given)
//   gsbtool distance <file.gsb> <name>      feet from each point to the
//                                           border of the object named
//   gsbtool rect <file.gsb> <x1> <y1> <x2> <y2>  objects whose rectangles
//                                           meet the rectangle (degrees)
//   gsbtool name <file.gsb> <pattern>       objects by name ('*' ends a prefix)
//   gsbtool radius <file.gsb> <feet>        the point objects within the radius
//   gsbtool knearest <file.gsb> <k>         the k nearest point objects (both
//                                           through the radius search)
//   gsbtool zip4 <file.z9> <file.gsb>       every ZIP+4 centroid in a region
//   gsbtool tradearea <stores.csv> <customers.csv> <out.gsb> <kind> <level ...> [--overwrite]
//                                           trade areas round the stores, one
//                                           to three levels into one file:
//                                           kind ring or nonoverlapping (radii
//                                           in miles, above 0, at most 12420),
//                                           or hull (shares above 0, at most 1,
//                                           of each store's customers, or of
//                                           their total value when the
//                                           customers give values); stores
//                                           are "id,longitude,latitude" lines,
//                                           customers "store id,longitude,
//                                           latitude[,value]" (a value on
//                                           every line or on none); a store without
//                                           an area at a level is named, and of
//                                           stores at one place only the first
//                                           gets non-overlapping areas
//   gsbtool export <format> <file.gsb> <output> [--overwrite]
//                                           every object into bna (.bna),
//                                           pxf (.pxf with .pxd), shp (.shp,
//                                           .shx, .dbf; objects of one kind)
//                                           or tab (a map table, .TAB added
//                                           when the output has no extension)
//
//   gsbtool --help | -h                     this usage
//   gsbtool <command> --help                the command's usage
//   gsbtool --version                       the library's version
//
// Points come from standard input, one a line: longitude and latitude in
// degrees, separated by blanks; lines may end in CR LF. Each line gets one
// line of output, so answers stay in step with the lines asked.
// Coordinates on the command line are degrees too. Exit value 0 on success
// (and for --help), 1 on failure (also when a line held no point on the
// earth), 2 for usage (the wrong word is named, then the usage of the
// command used).
//
// Outputs are written under a reserved name beside them and renamed into
// place only when the whole run has succeeded (a map table through the
// map-table library's rename, which refuses a table another program has
// open). An output that is the input or a file read with it is refused
// (formats/inputfiles.h says which files those are); import, tradearea and
// export refuse an output of which any file exists unless --overwrite is
// given anywhere among their words.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/idfield.h"
#include "formats/inputfiles.h"
#include "formats/skipped.h"
#include "formats/tablename.h"
#include "formats/textformat.h"
#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "zonelib.h"

namespace {

constexpr int kNameSize = 128;
constexpr int kExitUsage = 2;
// The most answers one nearest search gives, and the search distances (feet)
// the library takes.
constexpr long kMostNearest = 65536;
constexpr long kLeastSearchFeet = 2738;
constexpr long kMostSearchFeet = 36521358;

// Each command's lines of the usage; a line after the first goes on with
// the words of the one before.
struct CommandUsage {
  const char* command;
  std::vector<const char*> lines;
};
const CommandUsage kCommandUsages[] = {
    {"import", {"gsbtool import <input> <output.gsb> [name-field [second-field]] [--overwrite]"}},
    {"info", {"gsbtool info <file.gsb>"}},
    {"names", {"gsbtool names <file.gsb>"}},
    {"contains", {"gsbtool contains <file.gsb> [field ...]    (points on standard input)"}},
    {"nearest",
     {"gsbtool nearest <file.gsb> <k> [criteria] [--distance <feet>]",
      "                                           (points on standard input)"}},
    {"distance", {"gsbtool distance <file.gsb> <name>         (points on standard input)"}},
    {"rect", {"gsbtool rect <file.gsb> <x1> <y1> <x2> <y2>  (corners in degrees)"}},
    {"name", {"gsbtool name <file.gsb> <pattern>"}},
    {"radius", {"gsbtool radius <file.gsb> <feet>           (points on standard input)"}},
    {"knearest", {"gsbtool knearest <file.gsb> <k>            (points on standard input)"}},
    {"zip4", {"gsbtool zip4 <file.z9> <file.gsb>"}},
    {"tradearea",
     {"gsbtool tradearea <stores.csv> <customers.csv> <out.gsb> ring|nonoverlapping|hull",
      "                  <level> [<level> [<level>]] [--overwrite]"}},
    {"export", {"gsbtool export bna|pxf|shp|tab <file.gsb> <output> [--overwrite]"}},
};

constexpr const char* kUsageNotes =
    "       gsbtool --help\n"
    "       gsbtool <command> --help\n"
    "       gsbtool --version\n"
    "Points: longitude and latitude in degrees separated by blanks, one point a\n"
    "line. nearest gives the k (1 to 65536) nearest point objects within the\n"
    "search distance, 366000 feet (about 69 miles) unless --distance gives\n"
    "another (2738 to 36521358 feet), and says when fewer than k lie within it.\n"
    "Each line read gets one line out; a line that holds no point on the earth\n"
    "says so in its place.\n"
    "import, tradearea and export never write over a file they read, and refuse\n"
    "an output of which a file exists unless --overwrite (anywhere after the\n"
    "command) is given.\n"
    "Exit value: 0 done, 1 failed (also when a line held no point on the earth),\n"
    "2 wrong words.\n";

// The lines of one command's usage, the first after "usage: ".
std::string CommandUsageText(const CommandUsage& usage, bool first) {
  std::string text;
  for (const char* line : usage.lines) {
    text += first ? "usage: " : "       ";
    text += line;
    text += '\n';
    first = false;
  }
  return text;
}

// The whole usage: every command, then the notes.
std::string UsageText() {
  std::string text;
  for (const CommandUsage& usage : kCommandUsages)
    text += CommandUsageText(usage, &usage == &kCommandUsages[0]);
  return text + kUsageNotes;
}

// The usage on standard error after wrong words: the command's own lines
// for a command it knows, else the whole usage.
int Usage(const std::string& command = "") {
  for (const CommandUsage& usage : kCommandUsages) {
    if (command != usage.command) continue;
    std::fputs(CommandUsageText(usage, true).c_str(), stderr);
    return kExitUsage;
  }
  std::fputs(UsageText().c_str(), stderr);
  return kExitUsage;
}

// A whole decimal number from lowest to highest, the whole text; false
// otherwise.
bool WholeNumber(std::string_view text, long lowest, long highest, long* out) {
  long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  if (value < lowest || value > highest) return false;
  *out = value;
  return true;
}

// The text with every run of blanks and line ends made one blank, trimmed.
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

// One line: what failed, the library's code, message and detail (the
// detail left out when the line already holds it, such as a path).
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

// "opening <path> failed", in Failed's words, unless the library found no
// boundary file at path at all: a file too short for a boundary file's
// header (28, a short read) or one that does not begin as one (102, its
// signature), as when the words are given in another order
// ("contains pts.txt sids.gsb").
int FailedOpening(uint32_t context, const std::string& path) {
  char message[256] = "", detail[256] = "";
  const int32_t code = pipErrorGet(context, message, detail);
  if (code == 28) {
    std::fprintf(stderr, "gsbtool: %s is not a boundary file, or one cut short\n", path.c_str());
    return 1;
  }
  if (code == 102) {
    std::fprintf(stderr, "gsbtool: %s is not a boundary file\n", path.c_str());
    return 1;
  }
  return Failed(context, "opening " + path);
}

// Degrees to millionths, rounded; false for a text that is not a number in
// range.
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

// The farthest a point lies from the origin, in millionths: longitude from
// -180 to 180, latitude from -90 to 90.
constexpr int32_t kMostLongitude = 180000000;
constexpr int32_t kMostLatitude = 90000000;

// What a line of points holds.
enum class PointLine { kBlank, kPoint, kNotAPoint, kOffTheEarth };

// Reads text (its line end taken off) as a point: two numbers, degrees of
// longitude and latitude, separated by blanks (spaces or tabs), blanks
// before and after allowed. Anything else is no point: a third word, a
// comma (a decimal comma would read "-78,64 35,78" as other numbers), a
// number the engine cannot hold. A point beyond longitude +-180 or latitude
// +-90 is off the earth, why set to say which. shown is the point as read
// (the two numbers, one blank between them).
PointLine ReadPointLine(std::string_view text, std::string* shown, int32_t* x, int32_t* y,
                        std::string* why) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  if (words.empty()) return PointLine::kBlank;
  if (words.size() != 2 || !Millionths(words[0], x) || !Millionths(words[1], y))
    return PointLine::kNotAPoint;
  shown->assign(words[0]);
  *shown += ' ';
  shown->append(words[1]);
  if (*x < -kMostLongitude || *x > kMostLongitude) {
    *why = "longitude outside -180 to 180";
    return PointLine::kOffTheEarth;
  }
  if (*y < -kMostLatitude || *y > kMostLatitude) {
    *why = "latitude outside -90 to 90";
    return PointLine::kOffTheEarth;
  }
  return PointLine::kPoint;
}

// The points of standard input, one a line. Every line gets one line of
// output, so answers stay in step with the lines asked: a blank line an
// empty line, a line that holds no point "<text>: not a point", a point off
// the earth "<point>: longitude outside -180 to 180" (or latitude), each
// said on standard error too; the run then ends with 1.
class PointReader {
 public:
  // Standard input is read through a buffer of its own (not a character at
  // a time through the C library's) and untied from standard output, which
  // is flushed only when the next line is not there yet: a caller that
  // writes a point and waits for its answer gets it, and a file of points
  // costs a write per buffer of answers instead of one per line.
  PointReader() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    if (platform::StandardInputIsTerminal())
      std::fprintf(stderr,
                   "gsbtool: reading points from the terminal: longitude and latitude in "
                   "degrees, one point a line; Ctrl-D ends\n");
  }

  // The next point; false at the end of the input.
  bool Next(std::string* line, int32_t* x, int32_t* y) {
    while (Waiting(), std::getline(std::cin, *line)) {
      if (!line->empty() && line->back() == '\r') line->pop_back();
      std::string shown, why;
      switch (ReadPointLine(*line, &shown, x, y, &why)) {
        case PointLine::kBlank:
          std::printf("\n");
          continue;
        case PointLine::kPoint:
          *line = shown;
          return true;
        case PointLine::kNotAPoint:
          std::fprintf(stderr, "gsbtool: not a point: %s\n", line->c_str());
          std::printf("%s: not a point\n", line->c_str());
          break;
        case PointLine::kOffTheEarth:
          std::fprintf(stderr, "gsbtool: %s: %s\n", shown.c_str(), why.c_str());
          std::printf("%s: %s\n", shown.c_str(), why.c_str());
          break;
      }
      bad_ = true;
    }
    return false;
  }
  // The run's exit value: 1 once a line held no point on the earth.
  int Result(int result) const { return result == 0 && bad_ ? 1 : result; }

 private:
  static void Waiting() {
    if (std::cin.rdbuf()->in_avail() <= 0) std::fflush(stdout);
  }

  bool bad_ = false;
};

// ---- Files: the inputs no output may replace, outputs built aside ---------

// The extension of a path's file name without its dot, in lower case; empty
// when it has none.
std::string ExtensionOf(const std::string& path) {
  std::string extension(platform::ExtensionOf(path));
  for (char& c : extension) c = platform::AsciiLower(c);
  return extension;
}

// The path without the extension of its file name; a name whose only dot
// begins it (".bna") is all stem.
std::string StemOf(const std::string& path) {
  const platform::PathParts parts = platform::SplitPath(path);
  return parts.dot == std::string::npos || parts.dot == parts.name ? path
                                                                   : path.substr(0, parts.dot);
}

bool EndsWithIgnoreCase(const std::string& text, std::string_view end) {
  const std::string_view view(text);
  return view.size() >= end.size() &&
         platform::AsciiEqualsIgnoreCase(view.substr(view.size() - end.size()), end);
}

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

// 0 when every output is a path the run can write: a name, no longer than
// the engine takes (PIP_PATH_MAX, with room for the run's files beside it),
// and nothing or a regular file (or a link to one) at it; otherwise the
// usage's exit value, said.
int OutputsUsable(const std::vector<std::string>& outputs) {
  for (const std::string& output : outputs) {
    if (output.empty() || output.back() == '/' || output.back() == '\\') {
      std::fprintf(stderr, "gsbtool: the output name '%s' names no file\n", output.c_str());
      return kExitUsage;
    }
    if (output.size() > PIP_PATH_MAX || StagingPrefix(output).empty()) {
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

// False (said) when an output would replace one of the files read.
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

// False (said, naming the file as found) when a file of the output exists
// and the user has not asked to replace it.
bool OutputsAreNew(const std::vector<std::string>& outputs, bool overwrite) {
  if (overwrite) return true;
  platform::Env& env = platform::Env::Current();
  for (const std::string& output : outputs) {
    platform::FileInfo info;
    if (env.PathStat(output, &info) != 0) continue;
    std::fprintf(stderr, "gsbtool: the output %s already exists (--overwrite replaces it)\n",
                 env.ResolveExisting(output).c_str());
    return false;
  }
  return true;
}

// False (said) when the input does not exist. A map table is asked of its
// library instead, which knows a table being replaced from one that is not
// there.
bool InputExists(const std::string& input) {
  platform::FileInfo info;
  if (ExtensionOf(input) == "tab" || platform::Env::Current().PathStat(input, &info) == 0)
    return true;
  std::fprintf(stderr, "gsbtool: %s: %s\n", input.c_str(), platform::ErrnoText(errno).c_str());
  return false;
}

// Says why the set of an output cannot be replaced; false. A set that
// cannot be one (an extension over 16 characters) has no status.
bool SayReplaceRefused(const outputs::ReplaceSet& set, const std::string& output,
                       std::optional<outputs::ReplaceStatus> status = std::nullopt) {
  const std::string marker = outputs::ReplaceMarkerOf(set);
  if (!status)
    std::fprintf(stderr,
                 "gsbtool: %s and the files that go with it cannot be replaced as one: an "
                 "extension may have at most 16 characters\n",
                 output.c_str());
  else if (*status == outputs::ReplaceStatus::kBusy)
    std::fprintf(stderr,
                 "gsbtool: another program is replacing %s (it holds %s); nothing was written: "
                 "run again when it has finished, or end it if it is stopped\n",
                 output.c_str(), marker.c_str());
  else if (*status == outputs::ReplaceStatus::kInvalid ||
           *status == outputs::ReplaceStatus::kForeign)
    std::fprintf(stderr,
                 "gsbtool: %s, beside %s, is no journal of a replace of it that gsbtool can "
                 "follow; it and the output are left as they are\n",
                 marker.c_str(), output.c_str());
  else
    std::fprintf(stderr, "gsbtool: cannot finish an earlier replace of %s (its journal is %s)\n",
                 output.c_str(), marker.c_str());
  return false;
}

// 0 when the files of an output (the main file first) can be replaced as
// one set, after a replace of it that a killed run left is settled (before
// anything is asked of the files there, so that a run finds the whole
// earlier output); otherwise the exit value, said: the usage's for a set
// that cannot be one, 1 when the earlier replace cannot be settled.
int SettleOutputs(const std::vector<std::string>& outputs) {
  const outputs::ReplaceSet set = outputs::OutputSetOf(outputs);
  if (!outputs::ReplaceSetValid(set)) {
    SayReplaceRefused(set, outputs[0]);
    return kExitUsage;
  }
  if (outputs::ReplaceHeld(set))
    std::fprintf(stderr,
                 "gsbtool: waiting for another program to finish replacing %s (it holds %s), at "
                 "most %d seconds...\n",
                 outputs[0].c_str(), outputs::ReplaceMarkerOf(set).c_str(),
                 int(outputs::kReplaceWaitMicros / 1000000));
  const outputs::ReplaceStatus status = outputs::ReplaceSettle(set);
  if (status == outputs::ReplaceStatus::kOk) return 0;
  SayReplaceRefused(set, outputs[0], status);
  return 1;
}

// The outputs of a run are written in a folder of the run's beside the
// output, "<output stem>.gsbtool-<unique>.d" (claimed by the file
// "<output stem>.gsbtool-<unique>", outputs::TempClaim), with the library's
// temporary files beside them. They are put in place as one set
// (outputs/replace.h) only when the whole run has succeeded, so a failed
// or refused run leaves the files at the output paths as they were;
// whatever is left goes with the folder, at the end of the run, on a stop
// signal, or with the next run into the same output after a kill (which
// also settles a replace the kill cut short, SettleOutputs).
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Claims a folder beside output; false (said) when none can be made
  // there.
  bool Reserve(const std::string& output) {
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
  // The stem of the files in the run's folder; the library writes
  // "<name>.<extension>".
  const std::string& Name() const { return name_; }

  // The file staged for an output path "<stem><tail>": "<name><tail>" when
  // the run wrote it; empty when it did not.
  std::string StagedFor(const std::string& stem, const std::string& output) const {
    const std::string staged = name_ + output.substr(stem.size());
    platform::FileInfo info;
    return platform::Env::Current().PathStat(staged, &info) == 0 ? staged : std::string();
  }

  // Puts the run's files in place as one set (outputs/replace.h): each
  // output path (the main file first) takes its staged file, or, for one
  // without (empty), what is at it goes with the earlier output. An
  // existing file in another letter case is replaced under its own name.
  // False (said) when the set is not put in place: the files at the output
  // paths are then those of before.
  // An export's files (keepNames) keep a file at every name whatever stops
  // the replace, for programs that never settle a journal.
  bool PutInPlace(const std::vector<std::string>& outputs, const std::vector<std::string>& staged,
                  bool keepNames = false) {
    outputs::ReplaceSet set = outputs::OutputSetOf(outputs);
    set.keepNames = keepNames;
    if (!outputs::ReplaceSetValid(set)) return SayReplaceRefused(set, outputs[0]);
    std::vector<outputs::ReplaceTarget> targets;
    for (size_t i = 0; i < outputs.size(); ++i) targets.push_back({set.family[i], staged[i]});
    int error = 0;
    std::string failed;
    const outputs::ReplaceStatus status = outputs::ReplaceFiles(set, targets, &error, &failed);
    if (status == outputs::ReplaceStatus::kOk) return true;
    if (status != outputs::ReplaceStatus::kFailed)
      return SayReplaceRefused(set, outputs[0], status);
    if (outputs::ReplaceUnderway(set))
      std::fprintf(stderr,
                   "gsbtool: cannot put %s in place: %s (%s), nor put back every earlier file: "
                   "the next run into it puts them back (its journal is %s)\n",
                   outputs[0].c_str(), platform::ErrnoText(error).c_str(), failed.c_str(),
                   outputs::ReplaceMarkerOf(set).c_str());
    else
      std::fprintf(stderr,
                   "gsbtool: cannot put %s in place: %s (%s); the files at the output paths "
                   "stay as they were\n",
                   outputs[0].c_str(), platform::ErrnoText(error).c_str(), failed.c_str());
    return false;
  }

 private:
  outputs::TempClaim claim_;
  std::string name_;
};

// A library context, ended with the object.
class Context {
 public:
  Context() : handle_(uint32_t(pipInit(0, ""))) {}
  ~Context() {
    if (handle_) pipTerm(handle_);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  uint32_t handle() const { return handle_; }

 private:
  uint32_t handle_;
};

// Opens input by its extension on the import.
int32_t OpenInput(uint32_t import, const std::string& input, const char* field,
                  const char* second) {
  const std::string extension = ExtensionOf(input);
  if (extension == "shp") return pipImportOpenShape(import, input.c_str(), field, second);
  if (extension == "pxf") return pipImportOpenPXF2(import, input.c_str(), field, second);
  if (extension == "tab") {
    // The library waits a bounded time for another program's replace of it.
    const outputs::ReplaceSet set = outputs::OutputSetOf({input});
    if (outputs::ReplaceHeld(set))
      std::fprintf(stderr,
                   "gsbtool: waiting for another program to finish replacing %s (it holds %s), "
                   "at most %d seconds...\n",
                   input.c_str(), outputs::ReplaceMarkerOf(set).c_str(),
                   int(outputs::kReplaceWaitMicros / 1000000));
    return pipImportOpenTAB(import, input.c_str(), field, second);
  }
  return pipImportOpenBNA(import, input.c_str(), field ? std::atoi(field) : 1);
}

// The open mode of the searches: the largest store of decoded objects (100
// MiB). A store holds only the objects met, so a larger one answers a file
// at least as fast as a smaller, and holds more only for a run that meets
// more: a file whose objects decode to more than a smaller mode's budget
// (detailed borders) answers many times faster, and a short run over a
// large file holds no more than it met.
constexpr uint32_t kSearchOpenMode = 3;

// A library context and an open boundary file, closed at the end.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : path_(path) {
    context_ = uint32_t(pipInit(0, ""));
    if (context_ && pipObjectFileOpen(context_, path.c_str(), kSearchOpenMode, &file_) != 1) {
      FailedOpening(context_, path);
      file_ = 0;
    }
  }
  ~OpenFile() {
    if (file_) pipObjectFileClose(file_);
    if (context_) pipTerm(context_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool ok() const { return file_ != 0; }
  uint32_t file() const { return file_; }
  uint32_t context() const { return context_; }
  int Fail(const char* what) const { return Failed(context_, what); }

 private:
  std::string path_;
  uint32_t context_ = 0;
  uint32_t file_ = 0;
};

// A name or value read from a boundary file as the searches print it, so
// that every answer stays on one line whatever the file holds: a backslash
// is written twice, tab, line feed and carriage return as \t, \n and \r,
// any other control character (below 0x20, and 0x7F) as \xHH with two
// upper-case hex digits; every other byte as it is.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int Info(const std::string& path) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  pipObjectFileInfoStruct h;
  if (pipObjectFileQuery(f.context(), path.c_str(), &h) != 1) return f.Fail("reading the header");
  std::string text(h.headerText, strnlen(h.headerText, sizeof h.headerText));
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\x1A') c = ' ';
  text.erase(text.find_last_not_of(' ') + 1);
  std::printf("file         %s\n", path.c_str());
  std::printf("text         %s\n", text.c_str());
  std::printf("flags        0x%02X%s%s%s\n", h.flags,
              h.flags & PIP_IMPORT_SEGMENTS ? " segments" : "",
              h.flags & PIP_IMPORT_PACKED ? " packed" : "", h.flags & PIP_IMPORT_TAX ? " tax" : "");
  std::printf("coordinates  kind %u%s\n", h.coordinateKind,
              h.coordinateKind == 1 ? " (millionths of a degree)" : "");
  std::printf("objects      %u (%u regions, %u lines, %u points)\n",
              h.regionCount + h.lineCount + h.pointCount, h.regionCount, h.lineCount, h.pointCount);
  std::printf("bounds       %d %d %d %d\n", h.bounds[0], h.bounds[1], h.bounds[2], h.bounds[3]);
  if (h.coordinateKind == 1)
    std::printf("in degrees   %.6f %.6f %.6f %.6f (west south east north)\n", h.bounds[0] / 1e6,
                h.bounds[1] / 1e6, h.bounds[2] / 1e6, h.bounds[3] / 1e6);
  std::printf("largest      %u bytes, %u points, %u rings\n", h.maxObjectSize, h.maxPoints,
              h.maxParts);
  pipObjectFileExtraInfoStruct e;
  if (pipObjectHandleFileQueryEx(f.file(), &e) == 1)
    std::printf("made from    %s, %s\n", Printable(e.name).c_str(), Printable(e.created).c_str());
  int32_t fields = 0;
  if (pipObjectGetAttributeCount(f.file(), &fields) == 1)
    std::printf("attributes   %d fields\n", fields);
  return 0;
}

// Prints every hit of a search begun with result r.
int Hits(const OpenFile& f, int32_t r, char* name) {
  for (; r > 0; r = pipObjectFindNext(f.file(), name, kNameSize))
    std::printf("%s\n", Printable(name).c_str());
  return r < 0 ? f.Fail("searching") : 0;
}

int Names(const std::string& path) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  char name[kNameSize];
  return Hits(f, pipObjectFindFirstName(f.file(), "*", name, sizeof name), name);
}

int ByName(const std::string& path, const char* pattern) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  char name[kNameSize];
  return Hits(f, pipObjectFindFirstName(f.file(), pattern, name, sizeof name), name);
}

int Rect(const std::string& path, char** corners) {
  int32_t c[4];
  for (int i = 0; i < 4; ++i)
    if (!Millionths(corners[i], &c[i])) {
      std::fprintf(stderr, "gsbtool: a corner must be a number of degrees, not '%s'\n", corners[i]);
      return Usage("rect");
    }
  OpenFile f(path);
  if (!f.ok()) return 1;
  char name[kNameSize];
  return Hits(f, pipObjectFindFirstRect(f.file(), c[0], c[1], c[2], c[3], name, sizeof name), name);
}

// The fields asked for that the file's attribute file holds; each one it
// does not hold is reported once, here, and left out of the answers.
// A word that names no attribute but a file is a file of points given
// where standard input is meant: false (said) for the first such word.
std::vector<std::string> KnownFields(const OpenFile& f, const std::string& path,
                                     const std::vector<std::string>& fields, bool* wrong) {
  *wrong = false;
  if (fields.empty()) return fields;
  int32_t count = 0;
  const bool attributes = pipObjectGetAttributeCount(f.file(), &count) == 1;
  std::vector<std::string> known;
  for (const std::string& field : fields) {
    pipAttributeInfoStruct a;
    // Before any search there is no current row: 0 for a field that exists.
    if (attributes && pipObjectGetAttributeInfoByName(f.file(), field.c_str(), &a) >= 0) {
      known.push_back(field);
      continue;
    }
    platform::FileInfo info;
    if (platform::Env::Current().PathStat(field, &info) == 0) {
      std::fprintf(stderr,
                   "gsbtool: %s is a file, not an attribute of %s: points are read from "
                   "standard input (gsbtool contains %s < %s)\n",
                   field.c_str(), path.c_str(), path.c_str(), field.c_str());
      *wrong = true;
      return {};
    }
    if (attributes)
      std::fprintf(stderr, "gsbtool: %s: no attribute named %s\n", path.c_str(), field.c_str());
  }
  if (!attributes)
    std::fprintf(stderr, "gsbtool: %s has no attribute file: no fields are shown\n", path.c_str());
  return known;
}

// " FIELD=value" for each field asked for, of the current object ("?" for
// a row without a value).
std::string Attributes(uint32_t file, const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) {
    pipAttributeInfoStruct a;
    text += " " + Printable(field) + "=";
    if (pipObjectGetAttributeInfoByName(file, field.c_str(), &a) == 1)
      text += Printable(a.value);
    else
      text += "?";
  }
  return text;
}

// For each point of standard input: the point, then each hit of the search
// that first(x, y, name) begins, named and described by describe(x, y), or
// "-" for none, then what after(hits) adds.
template <class First, class Describe, class After>
int EachPoint(const OpenFile& f, First first, Describe describe, After after) {
  PointReader points;
  std::string line;
  int32_t x, y;
  char name[kNameSize];
  while (points.Next(&line, &x, &y)) {
    std::string hits;
    long found = 0;
    int32_t r = first(x, y, name);
    for (; r > 0; r = pipObjectFindNext(f.file(), name, kNameSize), ++found)
      hits += (hits.empty() ? "" : "; ") + Printable(name) + describe(x, y);
    if (r < 0) return f.Fail("searching");
    std::printf("%s: %s%s\n", line.c_str(), hits.empty() ? "-" : hits.c_str(),
                after(found).c_str());
  }
  return points.Result(0);
}

int Contains(const std::string& path, const std::vector<std::string>& asked) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  bool wrong = false;
  const std::vector<std::string> fields = KnownFields(f, path, asked, &wrong);
  if (wrong) return Usage("contains");
  return EachPoint(
      f,
      [&](int32_t x, int32_t y, char* name) {
        return pipObjectFindFirstContaining(f.file(), x, y, 0, name, kNameSize);
      },
      [&](int32_t, int32_t) { return Attributes(f.file(), fields); },
      [](long) { return std::string(); });
}

// nearest's words after the file: k and the criteria, in that order, and
// anywhere among them the search distance (--distance or -d and feet).
struct NearestQuery {
  long k = 0;
  std::optional<std::string> criteria;  // a copy: the words it came from are gone by the search
  long feet = 0;                        // 0: the file's own
};

bool ParseNearest(const std::vector<std::string>& words, NearestQuery* query) {
  std::vector<const std::string*> plain;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--distance" && words[i] != "-d") {
      plain.push_back(&words[i]);
      continue;
    }
    if (i + 1 == words.size() ||
        !WholeNumber(words[i + 1], kLeastSearchFeet, kMostSearchFeet, &query->feet)) {
      std::fprintf(stderr, "gsbtool: the search distance must be whole feet from %ld to %ld\n",
                   kLeastSearchFeet, kMostSearchFeet);
      return false;
    }
    ++i;
  }
  if (plain.empty() || plain.size() > 2) {
    std::fprintf(stderr, "gsbtool: wrong number of words for nearest\n");
    return false;
  }
  if (!WholeNumber(*plain[0], 1, kMostNearest, &query->k)) {
    std::fprintf(stderr, "gsbtool: k must be a whole number from 1 to %ld, not '%s'\n",
                 kMostNearest, plain[0]->c_str());
    return false;
  }
  if (plain.size() == 2) query->criteria = *plain[1];
  return true;
}

int Nearest(const std::string& path, const NearestQuery& query) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  if (query.feet != 0 && pipObjectSetSearchDistance(f.file(), uint32_t(query.feet)) != 1)
    return f.Fail("setting the search distance");
  const long feet = pipObjectGetSearchDistance(f.file());
  // A criterion that cannot be read fails before the first point, as it
  // would at every point: also when no point comes.
  if (query.criteria && pipObjectValidateFilterCriteria(f.file(), query.criteria->c_str()) != 1)
    return f.Fail("reading the criteria");
  pipObjectFileInfoStruct h;
  if (pipObjectHandleFileQuery(f.file(), &h) != 1) return f.Fail("reading the header");
  // Fewer answers than asked for, while the file holds more point objects
  // (or a criteria search may pass more): the search distance cut them off.
  const long points = long(h.pointCount);
  const uint32_t k = uint32_t(query.k);
  return EachPoint(
      f,
      [&](int32_t x, int32_t y, char* name) {
        if (!query.criteria) return pipObjectFindFirstNearest(f.file(), x, y, k, name, kNameSize);
        return pipObjectFindFirstNearestEx(f.file(), x, y, k, query.criteria->c_str(), name,
                                           kNameSize);
      },
      [&](int32_t x, int32_t y) {
        return " (" + std::to_string(pipObjectDistanceToBorder(f.file(), x, y)) + " ft)";
      },
      [&](long found) {
        if (found >= query.k || (!query.criteria && found >= points)) return std::string();
        return " [" + std::to_string(found) + " of " + std::to_string(query.k) +
               " within the search distance of " + std::to_string(feet) + " ft]";
      });
}

int Distance(const std::string& path, const char* object) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  char name[kNameSize];
  const int32_t r = pipObjectFindFirstName(f.file(), object, name, sizeof name);
  if (r < 0) return f.Fail("searching");
  if (r == 0) {
    std::fprintf(stderr, "gsbtool: %s: no object named %s\n", path.c_str(), object);
    return 1;
  }
  uint32_t low = 0, high = 0;
  pipObjectGetHandle64(f.file(), &low, &high);
  PointReader points;
  std::string line;
  int32_t x, y;
  while (points.Next(&line, &x, &y)) {
    // Every query on the object found stays with it.
    pipObjectFileGoto64(f.file(), low, high);
    const int32_t feet = pipObjectDistanceToBorder(f.file(), x, y);
    const bool inside = pipPointInPoly(f.file(), x, y) == 1;
    std::printf("%s: %d ft %s\n", line.c_str(), feet, inside ? "inside" : "outside");
  }
  return points.Result(0);
}

// The point objects of a file in a radius search: for each point of
// standard input, those within feet of it, or its k nearest.
int Radial(const std::string& path, const char* number, bool nearest) {
  long n = 0;
  if (nearest && !WholeNumber(number, 1, kMostNearest, &n)) {
    std::fprintf(stderr, "gsbtool: k must be a whole number from 1 to %ld, not '%s'\n",
                 kMostNearest, number);
    return Usage("knearest");
  }
  if (!nearest && !WholeNumber(number, 0, INT32_MAX, &n)) {
    std::fprintf(stderr, "gsbtool: the radius must be whole feet from 0 to %d, not '%s'\n",
                 INT32_MAX, number);
    return Usage("radius");
  }
  OpenFile f(path);
  if (!f.ok()) return 1;
  pipObjectFileInfoStruct h;
  if (pipObjectHandleFileQuery(f.file(), &h) != 1) return f.Fail("reading the header");
  if (h.pointCount == 0) {
    std::fprintf(stderr, "gsbtool: %s holds no point objects\n", path.c_str());
    return 1;
  }
  uint32_t search = 0;
  if (pipRadInit(f.context(), int32_t(h.coordinateKind), &search) != 1 ||
      pipRadLoadPoints(search, f.file()) != 1) {
    if (search) pipRadTerm(search);
    return f.Fail("loading the point objects");
  }
  PointReader points;
  std::string line;
  int32_t x, y, hx, hy;
  char name[kNameSize];
  int result = 0;
  while (result == 0 && points.Next(&line, &x, &y)) {
    std::string hits;
    int32_t r = nearest
                    ? pipRadFindFirstNearest(search, x, y, int32_t(n), &hx, &hy, name, kNameSize)
                    : pipRadFindFirstInRadius(search, x, y, int32_t(n), &hx, &hy, name, kNameSize);
    for (; r > 0; r = pipRadFindNext(search, &hx, &hy, name, kNameSize)) {
      const int feet = pipDistance(x, y, hx, hy, int(h.coordinateKind), nullptr);
      hits += (hits.empty() ? "" : "; ") + Printable(name) + " (" + std::to_string(feet) + " ft)";
    }
    if (r < 0)
      result = f.Fail("searching");
    else
      std::printf("%s: %s\n", line.c_str(), hits.empty() ? "-" : hits.c_str());
  }
  pipRadTerm(search);
  return points.Result(result);
}

int Zip4(const std::string& z9, const std::string& path) {
  OpenFile f(path);
  if (!f.ok()) return 1;
  uint32_t zip4 = 0;
  if (pipZip4FileOpen(f.context(), z9.c_str(), &zip4) != 1)
    return f.Fail(("opening " + z9).c_str());
  char code[10], type[2], name[kNameSize];
  int32_t r = pipZip4FindFirst(zip4, f.file(), 0, code, type, name, kNameSize);
  for (; r > 0; r = pipZip4FindNext(zip4, code, type, name, kNameSize))
    std::printf("%s %s %s\n", code, type, Printable(name).c_str());
  pipZip4FileClose(zip4);
  return r < 0 ? f.Fail("searching") : 0;
}

// The fields an id field is looked for in: a shapefile's .dbf, a map
// table's columns (file says which file holds them); none for other inputs
// or when they cannot be read.
std::vector<std::string> InputFieldNames(const std::string& input, std::string* file) {
  std::vector<std::string> names;
  const std::string extension = ExtensionOf(input);
  *file = input;
  if (extension == "shp") {
    *file = platform::Env::Current().ResolveExisting(StemOf(input) + ".dbf");
    DbfHandle dbf{};
    if (dbOpen(&dbf, file->c_str()) != 0) return names;
    for (uint32_t i = 0; i < dbf.fieldCount; ++i)
      names.emplace_back(dbf.fields[i].name,
                         strnlen(dbf.fields[i].name, sizeof dbf.fields[i].name));
    dbClose(&dbf);
  } else if (extension == "tab" && PXInitialize(PX_INTERFACE_NUMBER) == 1) {
    uint32_t count = 0;
    if (const PXTableHandle table = PXOpenTable(input.c_str(), PX_OPEN_READ)) {
      std::vector<PXFieldInfo> fields;
      if (PXGetFieldCount(table, &count) && count > 0) {
        fields.resize(count);
        if (PXGetFieldInfo(table, fields.data()))
          for (const PXFieldInfo& f : fields)
            names.emplace_back(f.name, strnlen(f.name, sizeof f.name));
      }
      PXCloseTable(table);
    }
    PXShutdown();
  }
  return names;
}

// The warning an input's open left in the context (an id field that is not
// in the input: the objects are named by the first field instead); empty
// when there is none.
std::string FieldWarning(uint32_t context) {
  char message[256] = "", detail[256] = "";
  if (!formats::IsIdFieldWarning(pipErrorGet(context, message, detail), detail)) return {};
  return detail;
}

// Says on standard error, as gsbbuild does, the warning and the fields there
// are.
void SayFieldWarning(const std::string& warning, const std::string& input, const char* field) {
  std::fprintf(stderr, "gsbtool: %s\n", warning.c_str());
  std::string file;
  const std::vector<std::string> names = InputFieldNames(input, &file);
  if (!names.empty())
    std::fprintf(stderr, "gsbtool: %s", formats::IdFieldsLine(field, file, names).c_str());
}

// Says, in one line, that the second-name field asked for is not a field of
// the input (whose fields are known: a shapefile's .dbf, a map table), so
// the objects have no second name; the engine takes no second name then
// without a word.
void SaySecondFieldMissing(const std::string& input, const char* second) {
  std::string file;
  const std::vector<std::string> names = InputFieldNames(input, &file);
  if (names.empty()) return;
  std::string list;
  for (const std::string& name : names) {
    if (platform::AsciiEqualsIgnoreCase(name, second)) return;
    list += (list.empty() ? "" : ", ") + name;
  }
  std::fprintf(stderr,
               "gsbtool: The second-name field %s is not a field of %s, so the objects have no "
               "second name; its fields are: %s.\n",
               second, file.c_str(), list.c_str());
}

int Import(const std::string& input, const std::string& output, const char* field,
           const char* second, bool overwrite) {
  const std::string extension = ExtensionOf(input);
  if (extension != "shp" && extension != "pxf" && extension != "tab" && extension != "bna") {
    std::fprintf(stderr, "gsbtool: %s: not a .shp, .pxf, .bna or .tab file\n", input.c_str());
    return 1;
  }
  if (const std::string_view blank = formats::TableNameBlank(input);
      extension == "tab" && !blank.empty()) {
    std::fprintf(stderr,
                 "gsbtool: the input '%s' %.*s, which the map-table library drops: it would "
                 "read another table\n",
                 input.c_str(), int(blank.size()), blank.data());
    return kExitUsage;
  }
  // The boundary file and its attribute file are one output: an earlier
  // attribute file goes with the boundary file it describes.
  const std::vector<std::string> outputs = outputs::BoundaryPairPaths(output);
  if (const int usage = OutputsUsable(outputs)) return usage;
  if (const int refused = SettleOutputs(outputs)) return refused;
  if (!InputExists(input) || !OutputsSpareInputs(formats::InputFiles(input), outputs) ||
      !OutputsAreNew(outputs, overwrite))
    return 1;
  Staging staging;
  if (!staging.Reserve(output)) return 1;
  const std::string building = staging.Name() + ".gsb";
  Context context;
  pipImportParamStruct params;
  std::memset(&params, 0, sizeof params);
  params.pointLimit = 5000000;
  params.polygonLimit = 15000;
  params.coordinateKind = 1;
  params.flags = PIP_IMPORT_SEGMENTS;
  uint32_t import = 0;
  if (pipImportInitEx(context.handle(), building.c_str(), &params, 74, input.c_str(), "",
                      &import) != 1)
    return Failed(context.handle(), "creating the output");
  if (OpenInput(import, input, field, second) != 1) {
    pipImportTerm(import, 0);
    return Failed(context.handle(), "opening " + input);
  }
  const std::string warning = field ? FieldWarning(context.handle()) : std::string();
  uint32_t stored = 0, skipped = 0, percent = 0, count = 0;
  char name[kNameSize];
  int32_t status;
  while ((status = pipImportRead(import, name, sizeof name, &percent, &count)) > 0)
    ++(status == 1 ? stored : skipped);
  pipImportClose(import);
  // The fields are read once the input is closed: the map-table library
  // does not open a table the import holds open.
  if (!warning.empty()) SayFieldWarning(warning, input, field);
  if (second) SaySecondFieldMissing(input, second);
  if (status < 0) {
    pipImportTerm(import, 0);
    return Failed(context.handle(), "reading " + input);
  }
  if (pipImportTerm(import, 1) != 1) return Failed(context.handle(), "finishing the output");
  if (!staging.PutInPlace(outputs, {building, ""})) return 1;
  // A record skipped is one of a kind boundary files do not hold, as
  // gsbbuild says of each.
  std::printf("%s: %s stored, %s skipped%s\n", input.c_str(),
              formats::Counted(stored, "object").c_str(),
              formats::Counted(skipped, "record").c_str(),
              skipped ? (": " + std::string(formats::FeatureTypeReason()) + " (" +
                         formats::kUnstorableKinds + ")")
                            .c_str()
                      : "");
  return 0;
}

// The fields of one CSV line (commas; blanks round a field dropped).
std::vector<std::string> CsvFields(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    std::string field = line.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t a = field.find_first_not_of(" \t");
    const size_t b = field.find_last_not_of(" \t");
    fields.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// What the CSV files gave: the store ids in order, and how many customers
// each store has.
struct TradeAreaInput {
  std::vector<std::string> stores;
  std::map<std::string, size_t> customers;
  size_t customerCount = 0;
  // Non-overlapping areas part stores by the bisectors between them, and
  // two stores at one place (shops of a mall sharing a geocode) have none:
  // each would get the whole circle. The first store at a place is kept,
  // the others are refused (said) and get no area: the first's serves them.
  bool onePerPlace = false;
  std::map<std::pair<int32_t, int32_t>, std::string> places;
  std::set<std::string> refused;
  // The line of the first customer and whether it gave a value: every
  // customer line gives one or none does, and hulls with values take
  // shares of the total value.
  size_t firstCustomerLine = 0;
  bool valued = false;
};

// Reads "id,longitude,latitude[,value]" lines into the job: stores, or
// customers of the store named by the id. Blank lines are skipped; false
// (reported) at a line that is neither.
bool ReadTradeAreaCsv(uint32_t context, uint32_t job, const std::string& path, bool customers,
                      TradeAreaInput* input) {
  // Only a regular file: a FIFO would block the open, a device never end.
  platform::FileInfo info;
  const bool regular = platform::Env::Current().PathStat(path, &info) == 0 && info.regular;
  std::ifstream in;
  if (regular) in.open(path, std::ios::binary);
  if (!regular || !in.is_open()) {
    std::fprintf(stderr, "gsbtool: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() == 1 && f[0].empty()) continue;
    int32_t x = 0, y = 0;
    double value = 1.0;
    bool ok = (f.size() == 3 || (customers && f.size() == 4)) && !f[0].empty() &&
              Millionths(f[1], &x) && Millionths(f[2], &y);
    if (ok && f.size() == 4) {
      const auto r = std::from_chars(f[3].data(), f[3].data() + f[3].size(), value);
      ok = r.ec == std::errc() && r.ptr == f[3].data() + f[3].size();
    }
    if (!ok) {
      std::fprintf(stderr, "gsbtool: %s:%zu: not a %s line: %s\n", path.c_str(), number,
                   customers ? "customer" : "store", line.c_str());
      return false;
    }
    if (customers) {
      // A share of a total is of values that add up: none below 0.
      if (f.size() == 4 && !(std::isfinite(value) && value >= 0)) {
        std::fprintf(stderr,
                     "gsbtool: %s:%zu: a customer's value must be a number of at least 0, not "
                     "'%s'\n",
                     path.c_str(), number, f[3].c_str());
        return false;
      }
      if (input->firstCustomerLine == 0) {
        input->firstCustomerLine = number;
        input->valued = f.size() == 4;
      } else if (input->valued != (f.size() == 4)) {
        std::fprintf(stderr,
                     "gsbtool: %s:%zu: a customer %s a value, where line %zu %s: every customer "
                     "line gives a value or none does\n",
                     path.c_str(), number, input->valued ? "without" : "with",
                     input->firstCustomerLine, input->valued ? "gives one" : "gives none");
        return false;
      }
    }
    if (input->onePerPlace && !customers) {
      const auto [place, first] = input->places.emplace(std::pair(x, y), f[0]);
      // The same id twice is the library's to refuse.
      if (!first && place->second != f[0]) {
        std::fprintf(stderr,
                     "gsbtool: %s:%zu: store %s stands where store %s does: non-overlapping "
                     "areas cannot part them, so it gets none (%s's serves both)\n",
                     path.c_str(), number, f[0].c_str(), place->second.c_str(),
                     place->second.c_str());
        input->refused.insert(f[0]);
        continue;
      }
    }
    if (customers && input->refused.count(f[0])) {
      ++input->customers[f[0]];
      ++input->customerCount;
      continue;
    }
    const int32_t r = customers ? pipPmaAddCustomer(job, x, y, f[0].c_str(), value)
                                : pipPmaAddStore(job, x, y, f[0].c_str());
    if (r != 1) {
      // The library refuses a store it has by its code for no memory;
      // what it says, and which store, is what counts.
      if (!customers &&
          std::find(input->stores.begin(), input->stores.end(), f[0]) != input->stores.end()) {
        char message[256] = "", detail[256] = "";
        const int32_t code = pipErrorGet(context, message, detail);
        std::fprintf(stderr, "gsbtool: %s:%zu: store %s is given twice (%d) %s\n", path.c_str(),
                     number, f[0].c_str(), int(code), OneLine(detail).c_str());
        return false;
      }
      Failed(context, path + ":" + std::to_string(number));
      return false;
    }
    if (customers) {
      ++input->customers[f[0]];
      ++input->customerCount;
    } else {
      input->stores.push_back(f[0]);
    }
  }
  return true;
}

// The trade-area kinds: the level texts of their object names ("PMA <store>
// <text>") and what a level value is.
struct TradeAreaKind {
  const char* word;
  const char* levelTexts[3];
  bool shares;  // hull: shares of the customers; otherwise radii in miles
};
constexpr TradeAreaKind kTradeAreaKinds[] = {
    {"ring", {"PR", "SR", "TR"}, false},
    {"nonoverlapping", {"PT", "ST", "TT"}, false},
    {"hull", {"PC", "SC", "ST"}, true},
};
// The farthest a ring reaches: the far side of the earth, 180 degrees of
// latitude at the 69 miles a degree the rings are drawn with.
constexpr double kMostRadiusMiles = 12420;
// Longer object names are cut to this many characters.
constexpr size_t kObjectNameLength = 127;

// A level's value: a radius above 0 and at most kMostRadiusMiles, or a
// share above 0 and at most 1; false (said) otherwise.
bool LevelValue(const std::string& text, bool share, double* value) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
  const bool number = !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
  if (number && std::isfinite(*value) && *value > 0 && *value <= (share ? 1 : kMostRadiusMiles))
    return true;
  if (share)
    std::fprintf(stderr, "gsbtool: a share must be a number above 0 and at most 1, not '%s'\n",
                 text.c_str());
  else
    std::fprintf(stderr,
                 "gsbtool: a radius must be a number of miles above 0 and at most %.0f, not '%s'\n",
                 kMostRadiusMiles, text.c_str());
  return false;
}

// The names of the objects of a boundary file.
std::set<std::string> ObjectNames(const std::string& path) {
  std::set<std::string> names;
  OpenFile f(path);
  if (!f.ok()) return names;
  char name[kNameSize];
  for (int32_t r = pipObjectFindFirstName(f.file(), "*", name, sizeof name); r > 0;
       r = pipObjectFindNext(f.file(), name, sizeof name))
    names.insert(name);
  return names;
}

// Says, for each store, each level it got no area at (no object of its name
// among names) and why.
void SayStoresWithoutArea(const std::set<std::string>& names, const TradeAreaKind& kind,
                          size_t levels, const TradeAreaInput& input) {
  for (const std::string& store : input.stores) {
    for (size_t level = 0; level < levels; ++level) {
      const std::string name =
          ("PMA " + store + " " + kind.levelTexts[level]).substr(0, kObjectNameLength);
      if (names.count(name)) continue;
      if (kind.shares) {
        const auto it = input.customers.find(store);
        const size_t count = it == input.customers.end() ? 0 : it->second;
        std::fprintf(stderr,
                     "gsbtool: store %s has no hull at level %zu: of its %s fewer than three "
                     "fall in the share%s, or they lie on one line\n",
                     store.c_str(), level + 1, formats::Counted(count, "customer").c_str(),
                     input.valued ? " of their value" : "");
      } else {
        std::fprintf(stderr,
                     "gsbtool: store %s has no area at level %zu: the stores round it leave it "
                     "no room\n",
                     store.c_str(), level + 1);
      }
    }
  }
}

int TradeArea(const std::string& stores, const std::string& customers, const std::string& output,
              const std::string& kindWord, const std::vector<std::string>& levelTexts,
              bool overwrite) {
  const TradeAreaKind* kind = nullptr;
  for (const TradeAreaKind& k : kTradeAreaKinds)
    if (kindWord == k.word) kind = &k;
  if (!kind) {
    std::fprintf(stderr, "gsbtool: unknown trade area kind '%s'\n", kindWord.c_str());
    return Usage("tradearea");
  }
  double levels[3] = {0, 0, 0};
  for (size_t i = 0; i < levelTexts.size(); ++i)
    if (!LevelValue(levelTexts[i], kind->shares, &levels[i])) return Usage("tradearea");
  // The output keeps the name given, as import's does: the library's own
  // ".gsb" is added only to the file built in the run's folder.
  const std::string& target = output;
  const std::vector<std::string> outputs = outputs::BoundaryPairPaths(target);
  if (const int usage = OutputsUsable(outputs)) return usage;
  if (const int refused = SettleOutputs(outputs)) return refused;
  if (!OutputsSpareInputs({stores, customers}, outputs) || !OutputsAreNew(outputs, overwrite))
    return 1;
  Staging staging;
  if (!staging.Reserve(target)) return 1;
  const std::string building = staging.Name() + ".gsb";
  Context context;
  uint32_t job = 0;
  if (pipPmaInit(context.handle(), &job) != 1) return Failed(context.handle(), "creating the job");
  TradeAreaInput input;
  input.onePerPlace = kindWord == "nonoverlapping";
  int result = 0;
  if (!ReadTradeAreaCsv(context.handle(), job, stores, false, &input) ||
      !ReadTradeAreaCsv(context.handle(), job, customers, true, &input)) {
    result = 1;
  } else if (pipPmaSetOutputFiles(job, 1, building.c_str(), building.c_str(), building.c_str()) !=
             1) {
    result = Failed(context.handle(), "creating the output");
  } else {
    // Geographic, 72 segments; every level above the first holds the one
    // below as a second part, so a point lies in one band only.
    int32_t r;
    if (kindWord == "ring")
      r = pipPmaGenerateRingPolygons(job, 72, 1, 1, levels[0], levels[1], levels[2]);
    else if (kindWord == "nonoverlapping")
      r = pipPmaGenerateNonoverlappingRingPolygons(job, 72, 1, 1, levels[0], levels[1], levels[2]);
    else
      // Threshold kind 1 takes shares of the customers by count, 2 of their
      // total value.
      r = pipPmaGenerateConvexHullPolygons(job, input.valued ? 2 : 1, 0, 1, 1, levels[0], levels[1],
                                           levels[2]);
    if (r != 1) result = Failed(context.handle(), "generating the trade areas");
  }
  if (pipPmaTerm(job, result == 0 ? 1 : 0) != 1 && result == 0)
    result = Failed(context.handle(), "finishing the output");
  if (result != 0) return result;
  // A file that received no area is not kept by the library.
  platform::FileInfo info;
  if (platform::Env::Current().PathStat(building, &info) != 0) {
    std::fprintf(stderr, "gsbtool: no store got a trade area; %s is left as it was\n",
                 target.c_str());
    SayStoresWithoutArea({}, *kind, levelTexts.size(), input);
    return 1;
  }
  SayStoresWithoutArea(ObjectNames(building), *kind, levelTexts.size(), input);
  if (!staging.PutInPlace(outputs, {building, ""})) return 1;
  std::printf("%s, %s\n", formats::Counted(input.stores.size(), "store").c_str(),
              formats::Counted(input.customerCount, "customer").c_str());
  return Info(target);
}

// The export formats: the extension the library's main output takes (and
// which ends the output path when the user gives it), the files written,
// and the files of an earlier output of that name which the export does not
// write but which would describe the new one wrongly (a shapefile's
// projection, code page and spatial indexes): they count as the output's,
// and go when it replaces them.
struct ExportFormat {
  const char* word;
  const char* extension;
  std::vector<const char*> files;
  std::vector<const char*> stale;
};
const ExportFormat kExportFormats[] = {
    {"bna", ".bna", {".bna"}, {}},
    {"pxf", ".pxf", {".pxf", ".pxd"}, {}},
    {"shp", ".shp", {".shp", ".shx", ".dbf"}, {".prj", ".cpg", ".qix", ".sbn", ".sbx"}},
    {"tab", ".TAB", {".TAB", ".DAT", ".MAP", ".ID", ".IND"}, {}},
};

// False (said) when output, whose main file is main, names no map table as
// given: another extension than .TAB (in any letter case; a name without
// one gets it), or blanks that the map-table library would drop, writing
// another table than the one named.
bool TableNameUsable(const std::string& output, const std::string& main) {
  if (!formats::IsTableName(main)) {
    std::fprintf(stderr,
                 "gsbtool: the output '%s' names no map table: give a name ending in .TAB (in any "
                 "letter case), or one without an extension, to which .TAB is added\n",
                 output.c_str());
    return false;
  }
  std::string_view blank = formats::TableNameBlank(output);
  if (blank.empty()) blank = formats::TableNameBlank(main);
  if (!blank.empty()) {
    std::fprintf(stderr,
                 "gsbtool: the output '%s' %.*s, which the map-table library drops: it would "
                 "write another table\n",
                 output.c_str(), int(blank.size()), blank.data());
    return false;
  }
  return true;
}

// The map-table library's code for a rename onto a name some other file
// holds.
constexpr int32_t kErrorRenameRefused = 859;

// What keeps a map table at path from being replaced now, said: another
// program replacing it (the library waited for it a bounded time), or a
// journal beside it that is not followed. False when the code is neither.
bool SayTableReplaceRefused(int32_t code, const std::string& path) {
  const std::string marker = outputs::ReplaceMarkerOf(outputs::OutputSetOf({path}));
  if (code == PX_ERROR_REPLACE_UNDER_WAY) {
    std::fprintf(stderr,
                 "gsbtool: another program is replacing %s (it holds %s); nothing was written: "
                 "run again when it has finished, or end it if it is stopped\n",
                 path.c_str(), marker.c_str());
    return true;
  }
  if (code == PX_ERROR_REPLACE_JOURNAL) {
    std::fprintf(stderr,
                 "gsbtool: %s, beside %s, is a replace journal that is damaged, names files that "
                 "are not the table's own, or is not yours alone: it was not followed, and "
                 "nothing was written\n",
                 marker.c_str(), path.c_str());
    return true;
  }
  return false;
}

// Puts the map table staged under `staged` (its definition) in place as
// `output`, moved from the run's folder, through the map-table library's
// rename:
// the library's locks and its replace apply, so a table at the output that
// another program has open is refused and left as it was, and two writers
// into one name never mix their files. False (said) when it was not put in
// place; a file at one of the table's other names (files) with no
// definition beside it, which the library leaves alone, is named.
bool PutTableInPlace(const std::string& staged, const std::string& output,
                     const std::vector<std::string>& files) {
  // A full path: the library renames a bare name within the staged folder.
  // A link at the name is replaced, never followed.
  std::string name;
  if (!platform::Env::Current().FullPathOfName(output, &name)) name = output;
  int32_t code = 0;
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) {
    code = PXGetLastError();
  } else {
    const PXTableHandle table = PXOpenTable(staged.c_str(), PX_OPEN_READ_WRITE);
    if (!table || !PXRenameTable(table, name.c_str())) code = PXGetLastError();
    if (table && !PXCloseTable(table) && !code) code = PXGetLastError();
    PXShutdown();
  }
  if (!code) return true;
  if (SayTableReplaceRefused(code, output)) return false;
  platform::FileInfo info;
  for (const std::string& file : files) {
    if (code != kErrorRenameRefused || file == output ||
        platform::Env::Current().PathStat(file, &info) != 0)
      continue;
    std::fprintf(stderr,
                 "gsbtool: %s cannot be made: %s is there without a table's definition beside "
                 "it, and is not written over (error %d)\n",
                 output.c_str(), file.c_str(), int(code));
    return false;
  }
  std::fprintf(stderr,
               "gsbtool: %s cannot be replaced: it is open in another program or cannot be "
               "written (error %d); it is left as it was\n",
               output.c_str(), int(code));
  return false;
}

// Has the map-table library settle a replace of the table at path that a
// killed run left (its open does), so that the run finds the whole table.
// False (said) when another program is replacing it still after the
// library's wait, or a journal beside it is not followed: the export then
// writes nothing. What else keeps it from opening is said when the table
// is replaced.
bool SettleTable(const std::string& path) {
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return true;
  if (outputs::ReplaceHeld(outputs::OutputSetOf({path})))
    std::fprintf(stderr,
                 "gsbtool: waiting for another program to finish replacing %s (it holds %s), at "
                 "most %d seconds...\n",
                 path.c_str(), outputs::ReplaceMarkerOf(outputs::OutputSetOf({path})).c_str(),
                 int(outputs::kReplaceWaitMicros / 1000000));
  int32_t code = 0;
  if (const PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    PXCloseTable(table);
  else
    code = PXGetLastError();
  PXShutdown();
  return !SayTableReplaceRefused(code, path);
}

// Every object of path through an exporter of format into output. The
// files are written aside and put in place only when the whole export has
// succeeded; a failed export leaves what was at the output paths.
int Export(const ExportFormat& format, const std::string& path, const std::string& output,
           bool overwrite) {
  // The output's stem and its main file: BNA and interchange text take
  // their extension unless the path ends in it, a shapefile its stem, a
  // map table ".TAB" when the path has no extension.
  std::string stem = output, main;
  const std::string word = format.word;
  if (word == "bna" || word == "pxf") {
    if (EndsWithIgnoreCase(output, format.extension)) stem.resize(output.size() - 4);
    main = stem + format.extension;
  } else if (word == "shp") {
    stem = StemOf(output);
    main = stem + format.extension;
  } else {
    stem = StemOf(output);
    main = stem == output ? output + format.extension : output;
  }
  std::vector<std::string> outputs, stale;
  for (const char* extension : format.files)
    outputs.push_back(extension == format.files[0] ? main : stem + extension);
  for (const char* extension : format.stale) stale.push_back(stem + extension);
  std::vector<std::string> all = outputs;
  all.insert(all.end(), stale.begin(), stale.end());
  // An empty output would stand for a file named by its extension alone.
  if (const int usage = OutputsUsable(output.empty() ? std::vector<std::string>{output} : all))
    return usage;
  if (word == "tab" && !TableNameUsable(output, main)) return kExitUsage;
  // A map table's replace is the table library's: an open settles it.
  if (word == "tab") {
    if (!SettleTable(main)) return 1;
  } else if (const int refused = SettleOutputs(all)) {
    return refused;
  }
  // A table is there when its definition is; files at its other names
  // without one belong to no table, and the library refuses to write over
  // them, --overwrite or not.
  if (!InputExists(path) || !OutputsSpareInputs(outputs::BoundaryPairPaths(path), all) ||
      !OutputsAreNew(word == "tab" ? std::vector<std::string>{main} : all, overwrite))
    return 1;

  Context context;
  pipObjectFileInfoStruct header;
  if (pipObjectFileQuery(context.handle(), path.c_str(), &header) != 1)
    return FailedOpening(context.handle(), path);
  const uint32_t total = header.pointCount + header.lineCount + header.regionCount;
  int32_t kind = 0;
  if (word == "shp") {
    // A shapefile holds objects of one kind.
    const int kinds = (header.pointCount > 0) + (header.lineCount > 0) + (header.regionCount > 0);
    if (kinds > 1) {
      std::fprintf(stderr, "gsbtool: %s holds objects of more than one kind\n", path.c_str());
      return 1;
    }
    kind = header.pointCount > 0  ? int32_t(PIP_OBJECT_POINT)
           : header.lineCount > 0 ? int32_t(PIP_OBJECT_LINE)
                                  : int32_t(PIP_OBJECT_REGION);
  }
  Staging staging;
  if (!staging.Reserve(main)) return 1;
  // The main file under the reserved name, in the letter case of the
  // user's, so that the library names its companions alike.
  const std::string building = staging.Name() + main.substr(stem.size());
  uint32_t exporter = 0;
  int32_t made = -1;
  if (word == "bna")
    made = pipExportInitBNA(context.handle(), building.c_str(), &exporter);
  else if (word == "pxf")
    made = pipExportInitPXF(context.handle(), building.c_str(), &exporter);
  else if (word == "tab")
    made = pipExportInitTAB(context.handle(), building.c_str(), &exporter, 0);
  else
    made = pipExportInitSHP(context.handle(), building.c_str(), &exporter, kind);
  if (made != 1) return Failed(context.handle(), "creating the output");
  if (pipExportOpen(exporter, path.c_str(), 2) != 1) {
    pipExportTerm(exporter, 0);
    return Failed(context.handle(), "opening " + path);
  }
  char name[kNameSize];
  int32_t percent = 0, done = 0;
  while (pipExportWrite(exporter, name, sizeof name, &percent, &done) == 1) {
  }
  pipExportClose(exporter);
  if (uint32_t(done) != total) {
    pipExportTerm(exporter, 0);
    return Failed(context.handle(), "exporting");
  }
  if (pipExportTerm(exporter, 1) != 1) return Failed(context.handle(), "finishing the output");
  if (word == "tab") {
    if (!PutTableInPlace(building, main, outputs)) return 1;
  } else {
    // The stale files go with the earlier output, in the same replace.
    std::vector<std::string> staged;
    for (const std::string& file : all) staged.push_back(staging.StagedFor(stem, file));
    if (!staging.PutInPlace(all, staged, true)) return 1;
  }
  std::printf("%s: %s written to %s\n", path.c_str(),
              formats::Counted(uint32_t(done), "object").c_str(), main.c_str());
  return 0;
}

bool IsHelp(const char* word) {
  return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// "gsbtool (<the library's version text>)".
int Version() {
  char version[64] = "";
  pipGetVersion(version);
  std::printf("gsbtool (%s)\n", version);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupted run removes its temporary files.
  platform::InstallStopHandlers();
  if (argc == 2 && IsHelp(argv[1])) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Version();
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // "<command> --help": that command's usage.
  if (argc >= 3 && IsHelp(argv[2])) {
    for (const CommandUsage& usage : kCommandUsages) {
      if (command != usage.command) continue;
      std::fputs(CommandUsageText(usage, true).c_str(), stdout);
      return 0;
    }
  }
  const std::string file = argc > 2 ? argv[2] : "";
  if (command == "import" || command == "tradearea" || command == "export") {
    // The commands that write take --overwrite anywhere among their words.
    std::vector<std::string> w;
    bool overwrite = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--overwrite") == 0)
        overwrite = true;
      else
        w.emplace_back(argv[i]);
    }
    if (command == "import" && w.size() >= 2 && w.size() <= 4) {
      const int result = Import(w[0], w[1], w.size() > 2 ? w[2].c_str() : nullptr,
                                w.size() > 3 ? w[3].c_str() : nullptr, overwrite);
      return result != 0 ? result : Info(w[1]);
    }
    if (command == "tradearea" && w.size() >= 5 && w.size() <= 7)
      return TradeArea(w[0], w[1], w[2], w[3], std::vector<std::string>(w.begin() + 4, w.end()),
                       overwrite);
    if (command == "export" && w.size() == 3) {
      for (const ExportFormat& format : kExportFormats)
        if (w[0] == format.word) return Export(format, w[1], w[2], overwrite);
      std::fprintf(stderr, "gsbtool: unknown export format '%s'\n", w[0].c_str());
      return Usage("export");
    }
  }
  if (command == "info" && argc == 3) return Info(file);
  if (command == "names" && argc == 3) return Names(file);
  if (command == "contains" && argc >= 3)
    return Contains(file, std::vector<std::string>(argv + 3, argv + argc));
  if (command == "nearest" && argc >= 3) {
    NearestQuery query;
    if (!ParseNearest(std::vector<std::string>(argv + 3, argv + argc), &query))
      return Usage("nearest");
    return Nearest(file, query);
  }
  if (command == "distance" && argc == 4) return Distance(file, argv[3]);
  if (command == "rect" && argc == 7) return Rect(file, argv + 3);
  if (command == "name" && argc == 4) return ByName(file, argv[3]);
  if (command == "radius" && argc == 4) return Radial(file, argv[3], false);
  if (command == "knearest" && argc == 4) return Radial(file, argv[3], true);
  if (command == "zip4" && argc == 4) return Zip4(file, argv[3]);
  bool known = false;
  for (const CommandUsage& usage : kCommandUsages) known = known || command == usage.command;
  if (known)
    std::fprintf(stderr, "gsbtool: wrong number of words for %s\n", command.c_str());
  else
    std::fprintf(stderr, "gsbtool: unknown command '%s'\n", command.c_str());
  return Usage(command);
}
