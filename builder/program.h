// gsbbuild's entry routine:
//   gsbbuild [/u] input_file output_gsb [id_field] [/Log]
// It reads the command line, opens the optional log (the output path with
// ".log" appended), checks the input and the output folder, and drives one
// PipImporter through Open and Run.
//
// Results (the exit status; the shell sees -1 as 255):
//   1  the boundary file and its attribute file were made;
//   0  the build failed after the input was opened (nothing of it is left;
//      files already at the output paths stay as they were);
//  -1  usage (an empty path among them), an output path longer than the
//      engine takes (kMostOutputPath, or one whose folder leaves the run's
//      files beside it no room within it), a missing input, an output
//      folder that cannot be written, an output or attribute file that
//      exists and is not a regular file, or is not a boundary file (an
//      attribute file) a build made, or an input that cannot be opened.
// "--help" or "-h" alone prints the usage and the exit status above
// (kExitStatusHelp), "--version" alone the boundary engine's version
// ("gsbbuild (Arealis+ v34.04)"); both exit 0 and build nothing.
#pragma once

#include <string>
#include <vector>

inline constexpr int kExitSuccess = 1;
inline constexpr int kExitBuildFailed = 0;
inline constexpr int kExitUsage = -1;
inline constexpr int kExitHelp = 0;

// What --help says of the exit status, after the usage; success is 1, which
// a script that takes 0 for success would read as a failure.
inline constexpr const char* kExitStatusHelp =
    "\tExit status: 1 when the boundary file and its attribute file were made\n"
    "\t(success), 0 when the build failed (the files at the output paths stay as\n"
    "\tthey were), 255 for a usage error, a missing input, an output path or\n"
    "\tfolder that cannot be used, or an input that cannot be opened.\n";

inline constexpr const char* kFolderNotWritableFormat =
    "Your output folder cannot be written to: (%s): %s.\n";
// A map table input whose name the map-table library would change: with
// the input and what is wrong with it (a precision and a text).
inline constexpr const char* kTableNameBlankFormat =
    "Error: The input (%s) %.*s, which the map-table library drops: it would read another "
    "table.\n";
// After an input without an extension that is not there: with the input,
// and with the files of its name gsbbuild would read.
inline constexpr const char* kInputsNamedLikeFormat =
    "There is no file %s: an input is named with its extension (%s).\n";
inline constexpr const char* kNoInputNamedLikeFormat =
    "There is no file %s, nor one of that name with an extension gsbbuild reads (.shp, .tab, "
    ".pxf, .dbf, .csv, .txt, .mdb).\n";
inline constexpr const char* kOutputTooLongFormat =
    "Error: The output path (%s) is too long: the boundary file's path, and those of the "
    "run's files beside it, must be at most %d characters.\n";

struct BuildCommand {
  bool unbuffered = false;
  bool log = false;
  std::string input;
  std::string output;
  std::string idField;  // empty: none
};

// Reads the arguments after the program name; false for a count the usage
// refuses (fewer than two paths, or more than four words behind the
// optional "/u") and for an empty path.
bool ParseBuildCommand(const std::vector<std::string>& args, BuildCommand* command);

// Prints the usage text with the program's invocation name.
void PrintUsage(const char* program);
// Prints "gsbbuild (<the boundary engine's version text>)".
void PrintVersion();

// begin, when given, is called once the run begins: the input exists and
// the output folder takes files, before the input is opened; opened once
// the input is open. A run that ends before opened (a usage error, a missing
// input or output folder, an input that cannot be opened) has touched
// nothing in the working folder.
int GsbBuildMain(int argc, char** argv, void (*begin)() = nullptr, void (*opened)() = nullptr);
