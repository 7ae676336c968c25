#include "builder/program.h"

#include <cerrno>

#include "builder/buildpath.h"
#include "builder/console.h"
#include "builder/importer.h"
#include "formats/skipped.h"
#include "formats/tablename.h"
#include "platform/env.h"

namespace {

bool IsFlag(const std::string& word, const char* name) {
  return (word.size() > 1 && (word[0] == '/' || word[0] == '-')) &&
         platform::AsciiEqualsIgnoreCase(std::string_view(word).substr(1), name);
}

// The input missing, and, when it has no extension, the inputs of its name
// that are there: the extension is part of the name.
void PrintInputMissing(const std::string& input) {
  BuildPrintLogged("Error opening input file (%s).\n", input.c_str());
  BuildPrintLogged("Please check that the path is correct.\n");
  if (!platform::ExtensionOf(input).empty()) return;
  std::string named;
  for (const std::string& path : InputsNamedLike(input))
    named += (named.empty() ? "" : ", ") + path;
  if (named.empty())
    BuildPrintLogged(kNoInputNamedLikeFormat, input.c_str());
  else
    BuildPrintLogged(kInputsNamedLikeFormat, input.c_str(), named.c_str());
}

void PrintFolderMissing(const std::string& folder) {
  BuildPrintLogged("Your output folder does not exist: (%s).\n", folder.c_str());
  BuildPrintLogged("This will prevent output from being created.\n");
  BuildPrintLogged("Please check that the path is correct.\n");
}

// A folder that exists but takes no new file (read-only, or no permission)
// is not reported as missing: the user would look for the wrong fault.
void PrintFolderNotWritable(const std::string& folder, int error) {
  BuildPrintLogged(kFolderNotWritableFormat, folder.c_str(),
                   platform::NewFileErrorText(folder, error).c_str());
  BuildPrintLogged("This will prevent output from being created.\n");
}

// Closes the log on every way out.
struct LogCloser {
  ~LogCloser() { BuildLogClose(); }
};

}  // namespace

bool ParseBuildCommand(const std::vector<std::string>& args, BuildCommand* command) {
  *command = BuildCommand{};
  if (args.empty()) return false;
  size_t next = 0;
  if (IsFlag(args[0], "u")) {
    command->unbuffered = true;
    next = 1;
  }
  // Behind the flag: both paths, then at most the id field and "/Log".
  if (args.size() - next < 2 || args.size() - next > 4) return false;
  command->input = args[next];
  command->output = args[next + 1];
  // An empty name names nothing: the output would land beside the program's
  // working folder under a name of the engine's choosing.
  if (command->input.empty() || command->output.empty()) return false;
  for (size_t i = next + 2; i < args.size(); ++i) {
    if (IsFlag(args[i], "Log"))
      command->log = true;
    else
      command->idField = args[i];
  }
  return true;
}

void PrintUsage(const char* program) {
  BuildPrint("Usage: %s [/u] input_file output_gsb gsb_id_field<optional>\n", program);
  BuildPrint("\tThe optional flag /u will build the files unbuffered.\n");
  BuildPrint("\tInput_file must have a .tab, .shp, .csv, .txt, .dbf, .mdb  or .pxf extension.\n");
  BuildPrint("\tCsv and Txt files must have a Brevant format file.\n");
  BuildPrint(
      "\tIf the input file is an mdb file, then the input file format is:\n"
      "\t\tdb_file.mdb:table_name.\n");
  BuildPrint(
      "\tIf the optional gsb_id_field is specified, then that field from the\n"
      "\tinput file will be used as the Name in the GSB.\n");
  BuildPrint("\tIf the input file is an pxf file, there must an associated .pxd file present.\n");
}

void PrintVersion() {
  char version[64] = "";
  pipGetVersion(version);
  BuildPrint("gsbbuild (%s)\n", version);
}

int GsbBuildMain(int argc, char** argv, void (*begin)(), void (*opened)()) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // Asking for the usage is no error: it exits 0, outside the build's own codes.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(argc > 0 && argv[0] ? argv[0] : "gsbbuild");
    BuildPrint("%s", kExitStatusHelp);
    return kExitHelp;
  }
  if (args.size() == 1 && args[0] == "--version") {
    PrintVersion();
    return kExitHelp;
  }
  BuildCommand command;
  if (!ParseBuildCommand(args, &command)) {
    PrintUsage(argc > 0 && argv[0] ? argv[0] : "gsbbuild");
    return kExitUsage;
  }

  // Every path of the run fits the engine's limit, or nothing is written.
  const std::string claimPrefix =
      command.output.size() > kMostOutputPath
          ? std::string()
          : RunClaimPrefix(command.output, OutputFolder(command.output));
  if (claimPrefix.empty()) {
    BuildPrint(kOutputTooLongFormat, command.output.c_str(), int(kMostOutputPath));
    return kExitUsage;
  }
  if (!OutputsAreFiles(command.output)) return kExitUsage;

  PipImporter importer;
  if (command.unbuffered) importer.SetUnbuffered();
  LogCloser closer;
  if (command.log) BuildLogOpen(LogPathOf(command.output));

  // The map-table library drops blanks at the start and end of a table's
  // name and before its extension: it would read another table.
  if (const std::string_view blank = formats::TableNameBlank(command.input);
      InputKind(command.input) == "TAB" && !blank.empty()) {
    BuildPrintLogged(kTableNameBlankFormat, command.input.c_str(), int(blank.size()), blank.data());
    return kExitUsage;
  }
  // A map table is asked of its library, which knows a table being
  // replaced from one that is not there; any other input must exist.
  if (InputKind(command.input) != "TAB" && !InputExists(command.input)) {
    PrintInputMissing(command.input);
    return kExitUsage;
  }
  const std::string folder = OutputFolder(command.output);
  if (!platform::Env::Current().FolderWritable(folder.empty() ? "." : folder)) {
    const int error = errno;
    platform::FileInfo info;
    if (platform::Env::Current().PathStat(folder.empty() ? "." : folder, &info) == 0 &&
        info.directory)
      PrintFolderNotWritable(folder.empty() ? "." : folder, error);
    else
      PrintFolderMissing(folder);
    return kExitUsage;
  }
  if (begin) begin();
  const char* idField = command.idField.empty() ? nullptr : command.idField.c_str();
  if (!importer.Open(command.input.c_str(), command.output.c_str(), idField, claimPrefix))
    return kExitUsage;
  if (opened) opened();
  BuildPrintLogged("Processing...\n");
  if (!importer.Run()) return kExitBuildFailed;
  BuildPrintLogged("Created %s successfully.\n", command.output.c_str());
  // An empty input gives an empty boundary file, which would pass for one
  // that holds it (a conversion that failed leaves such a file).
  if (importer.Stored() == 0)
    BuildPrintLogged("Warning: %s\n",
                     formats::NoRecordsText(command.input, command.output, "no objects").c_str());
  return kExitSuccess;
}
