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
// given anywhere among their words, and import and tradearea a file at
// their output's names that is no boundary file (attribute file) even then.
//
// This file holds the command table, the usage and main; each family of
// commands is a file of its own (gsbtool_query.cpp, gsbtool_search.cpp,
// gsbtool_import.cpp, gsbtool_tradearea.cpp, gsbtool_export.cpp), and what
// they share is gsbtool_common.h.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tools/gsbtool_common.h"
#include "zonelib.h"

namespace gsbtool {

namespace {

// A command: its word; whether it writes, and so takes --overwrite anywhere
// among its words; the least and the most words it takes after its own
// (--overwrite not counted); what runs it; and its lines of the usage (a
// line after the first goes on with the words of the one before).
struct Command {
  const char* word;
  bool writes;
  size_t leastWords, mostWords;
  CommandRun run;
  std::vector<const char*> usage;
};
constexpr size_t kAnyNumber = SIZE_MAX;
// clang-format off
const Command kCommands[] = {
    // word       writes  words          run
    {"import",    true,   2, 4,          ImportCommand,
     {"gsbtool import <input> <output.gsb> [name-field [second-field]] [--overwrite]"}},
    {"info",      false,  1, 1,          InfoCommand,
     {"gsbtool info <file.gsb>"}},
    {"names",     false,  1, 1,          NamesCommand,
     {"gsbtool names <file.gsb>"}},
    {"contains",  false,  1, kAnyNumber, ContainsCommand,
     {"gsbtool contains <file.gsb> [field ...]    (points on standard input)"}},
    {"nearest",   false,  1, kAnyNumber, NearestCommand,
     {"gsbtool nearest <file.gsb> <k> [criteria] [--distance <feet>]",
      "                                           (points on standard input)"}},
    {"distance",  false,  2, 2,          DistanceCommand,
     {"gsbtool distance <file.gsb> <name>         (points on standard input)"}},
    {"rect",      false,  5, 5,          RectCommand,
     {"gsbtool rect <file.gsb> <x1> <y1> <x2> <y2>  (corners in degrees)"}},
    {"name",      false,  2, 2,          NameCommand,
     {"gsbtool name <file.gsb> <pattern>"}},
    {"radius",    false,  2, 2,          RadiusCommand,
     {"gsbtool radius <file.gsb> <feet>           (points on standard input)"}},
    {"knearest",  false,  2, 2,          KnearestCommand,
     {"gsbtool knearest <file.gsb> <k>            (points on standard input)"}},
    {"zip4",      false,  2, 2,          Zip4Command,
     {"gsbtool zip4 <file.z9> <file.gsb>"}},
    {"tradearea", true,   5, 7,          TradeAreaCommand,
     {"gsbtool tradearea <stores.csv> <customers.csv> <out.gsb> ring|nonoverlapping|hull",
      "                  <level> [<level> [<level>]] [--overwrite]"}},
    {"export",    true,   3, 3,          ExportCommand,
     {"gsbtool export bna|pxf|shp|tab <file.gsb> <output> [--overwrite]"}},
};
// clang-format on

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
    "command) is given; import and tradearea replace only a boundary file and\n"
    "its attribute file, and export takes only its format's extension or none.\n"
    "Exit value: 0 done, 1 failed (also when a line held no point on the earth),\n"
    "2 wrong words.\n";

// The lines of one command's usage, the first after "usage: ".
std::string CommandUsageText(const Command& command, bool first) {
  std::string text;
  for (const char* line : command.usage) {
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
  for (const Command& command : kCommands)
    text += CommandUsageText(command, &command == &kCommands[0]);
  return text + kUsageNotes;
}

// The command of a word; null for a word that is none.
const Command* CommandOf(const std::string& word) {
  for (const Command& command : kCommands)
    if (word == command.word) return &command;
  return nullptr;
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

// Runs the command the words name; the exit value.
int Run(int argc, char** argv) {
  // An interrupted run removes its temporary files.
  platform::InstallStopHandlers();
  if (argc == 2 && IsHelp(argv[1])) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Version();
  if (argc < 2) return Usage();
  const std::string word = argv[1];
  const Command* command = CommandOf(word);
  if (!command) {
    std::fprintf(stderr, "gsbtool: unknown command '%s'\n", word.c_str());
    return Usage(word);
  }
  // "<command> --help": that command's usage.
  if (argc >= 3 && IsHelp(argv[2])) {
    std::fputs(CommandUsageText(*command, true).c_str(), stdout);
    return 0;
  }
  std::vector<std::string> words;
  bool overwrite = false;
  for (int i = 2; i < argc; ++i) {
    if (command->writes && std::strcmp(argv[i], "--overwrite") == 0)
      overwrite = true;
    else
      words.emplace_back(argv[i]);
  }
  if (words.size() < command->leastWords || words.size() > command->mostWords) {
    std::fprintf(stderr, "gsbtool: wrong number of words for %s\n", word.c_str());
    return Usage(word);
  }
  return command->run(words, overwrite);
}

}  // namespace

int Usage(const std::string& command) {
  if (const Command* known = CommandOf(command)) {
    std::fputs(CommandUsageText(*known, true).c_str(), stderr);
    return kExitUsage;
  }
  std::fputs(UsageText().c_str(), stderr);
  return kExitUsage;
}

}  // namespace gsbtool

int main(int argc, char** argv) { return gsbtool::Run(argc, argv); }
