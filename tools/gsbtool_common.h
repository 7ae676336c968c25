// What gsbtool's commands share: the words and messages of every command,
// the files a run writes aside and puts in place, the library contexts and
// open boundary files, and the escaping of what the searches print; then the
// commands themselves, one family a file (gsbtool_<family>.cpp), which
// main's table in gsbtool.cpp runs.
//
// A function that fails says why on standard error ("gsbtool: " and the
// reason) and gives the run's exit value (1 failed, kExitUsage wrong words)
// or false; the caller passes it on and says nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/tempclaim.h"
#include "platform/codepage.h"

namespace outputs {
struct ReplaceSet;
}

namespace gsbtool {

// The room the searches give an object's name, its terminating zero
// included.
constexpr int kNameSize = 128;
// The exit value for wrong words.
constexpr int kExitUsage = 2;

// ---- Words and messages ----------------------------------------------------

// The usage on standard error after wrong words: the command's own lines
// for a command it knows, else the whole usage; kExitUsage (gsbtool.cpp).
int Usage(const std::string& command = "");

// The text with every run of blanks and line ends made one blank, trimmed.
std::string OneLine(std::string_view text);

// One line: what failed, the library's code, message and detail (the
// detail left out when the line already holds it, such as a path); 1.
int Failed(uint32_t context, const std::string& what);

// "opening <path> failed", in Failed's words, unless the library found no
// boundary file at path at all (too short for a header, or a file that does
// not begin as one, as when the words are given in another order); 1.
int FailedOpening(uint32_t context, const std::string& path);

// Degrees to millionths, rounded; false for a text that is not a number in
// range.
bool Millionths(std::string_view text, int32_t* out);

// How an object whose name is empty is listed.
inline constexpr std::string_view kEmptyName = "\"\"";

// ---- Files: the inputs no output may replace, outputs built aside ---------

// The limits of an output's path: the engine's (PIP_PATH_MAX, the path as
// given), or, for the files the map-table library puts in place, that
// library's (a name of platform::kNameMax bytes, a path of
// platform::kPathMax), as lio load takes them.
enum class OutputLimits { kEngine, kMapTable };

// 0 when every output is a path the run can write: a name, within limits,
// with room beside it for the run's files (which the engine writes, within
// its limit; but for the record of the first output's code page, which
// gsbtool writes itself and the engine's limit does not hold), and nothing
// or a regular file (or a link to one) at it; otherwise the usage's exit
// value, said.
int OutputsUsable(const std::vector<std::string>& outputs,
                  OutputLimits limits = OutputLimits::kEngine);

// False (said) when an output would replace one of the files read.
bool OutputsSpareInputs(const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs);

// False (said, naming the file as found) when something is at a name of the
// output (a link too, dangling or not: tableoutput::Exists) and the user
// has not asked to replace it.
bool OutputsAreNew(const std::vector<std::string>& outputs, bool overwrite);

// False (said) when a file is at a name of a boundary file's output (the
// boundary file and its attribute file, outputs::BoundaryPairPaths) that
// is not of that kind: at the boundary file's name one whose header the
// engine does not find a boundary file's (a shapefile named as the output,
// an empty file) or cannot read, at the attribute file's one its reader
// does not open. Only what a run made is replaced, --overwrite or not.
bool OutputsAreOurs(const std::vector<std::string>& outputs);

// False (said) when the input does not exist. A map table is asked of its
// library instead, which knows a table being replaced from one that is not
// there.
bool InputExists(const std::string& input);

// Says that another program is replacing output (the marker it holds), so
// that nothing was written.
void SayReplaceBusy(const std::string& output, const std::string& marker);

// 0 when the files of an output (the main file first) can be replaced as
// one set, after a replace of it that a killed run left is settled (before
// anything is asked of the files there, so that a run finds the whole
// earlier output); otherwise the exit value, said: the usage's for a set
// that cannot be one, 1 when the earlier replace cannot be settled.
int SettleOutputs(const std::vector<std::string>& outputs);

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
  bool Reserve(const std::string& output);
  // The stem of the files in the run's folder; the library writes
  // "<name>.<extension>".
  const std::string& Name() const { return name_; }

  // The file staged for an output path "<stem><tail>": "<name><tail>" when
  // the run wrote it; empty when it did not.
  std::string StagedFor(const std::string& stem, const std::string& output) const;

  // Puts the run's files in place as one set (outputs/replace.h): each
  // output path (the main file first) takes its staged file, or, for one
  // without (empty), what is at it goes with the earlier output. An
  // existing file in another letter case is replaced under its own name.
  // False (said) when the set is not put in place: the files at the output
  // paths are then those of before, or, where a step past the commit failed
  // with no second name of an old file to come back from, the new files
  // wait for the next run into it to put them in (said so).
  // An output path past the staged files given has none. Every name keeps
  // a file, the old or the new, whatever stops the replace
  // (ReplaceSet::keepNames), for programs that never settle a journal.
  bool PutInPlace(const std::vector<std::string>& outputs, const std::vector<std::string>& staged);

 private:
  outputs::TempClaim claim_;
  std::string name_;
};

// ---- The library -----------------------------------------------------------

// A library context, ended with the object.
class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  uint32_t handle() const { return handle_; }

 private:
  uint32_t handle_;
};

// The texts of a boundary file (its names, and the values of its attribute
// file, which come from the same input) as the user reads and gives them.
// The file keeps them in the code page its input declared, which the
// record beside it names (formats::CodePageRecordOf, "nc.gsb.cpg"); the
// user reads and writes the character set of the locale
// (platform::LocaleCodeset). Without a record, in an ASCII locale ("C",
// "POSIX", none set), or with a record naming a code page the C library
// cannot convert (said once on standard error), texts pass byte for byte.
// The record is read at the first text.
class FileTexts {
 public:
  explicit FileTexts(const std::string& boundary) : boundary_(boundary) {}

  // A stored text as the answers print it, each answer on one line: in the
  // locale's character set, '?' for a character the set has no form for
  // (or a byte that is no character of the file's code page), its control
  // characters escaped (formats::Shown); passed byte for byte, its ASCII
  // controls escaped (formats::ShownAsciiControls), when it is not
  // converted.
  std::string Show(std::string_view stored);
  // A text the user gave (a pattern, a name, criteria) as the file keeps
  // its texts, into *stored; false (said: `what` and why) when a character
  // of it has no form in the file's code page, or it is not text of the
  // locale's set.
  bool Take(const std::string& given, const char* what, std::string* stored);

 private:
  // Reads the record and opens the conversions; whether texts convert.
  bool Converting();

  std::string boundary_;
  bool read_ = false;
  bool converting_ = false;
  std::string codePage_;  // as the record names it
  std::string locale_;    // the locale's set
  platform::CodePageConverter toUtf8_, toLocale_, fromLocale_;
};

// The open mode of a walk that meets each object once: a store of one
// decoded object. A larger store keeps every object decoded, an allocation
// and an entry each, for a walk that never meets one again: over every
// object of a file of 200,000 points, ten times the processor time.
inline constexpr uint32_t kOnePassOpenMode = 0;

// A library context and an open boundary file, closed at the end. A file
// that cannot be opened is said (FailedOpening) and not ok. Its texts are
// shown and taken through FileTexts. The file is opened in the searches'
// mode, or in the mode given.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path);
  OpenFile(const std::string& path, uint32_t mode);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool ok() const { return file_ != 0; }
  uint32_t file() const { return file_; }
  uint32_t context() const { return context_; }
  int Fail(const char* what) const { return Failed(context_, what); }
  std::string Show(std::string_view stored) const { return texts_.Show(stored); }
  // An object's name as the answers list it: as Show says, and an empty
  // name as "" (two double quotes), so that it is seen and never taken for
  // no answer.
  std::string ShowName(std::string_view stored) const {
    return stored.empty() ? std::string(kEmptyName) : Show(stored);
  }
  bool Take(const std::string& given, const char* what, std::string* stored) const {
    return texts_.Take(given, what, stored);
  }

 private:
  std::string path_;
  uint32_t context_ = 0;
  uint32_t file_ = 0;
  mutable FileTexts texts_;
};

// ---- The commands ------------------------------------------------------------

// Each runs on the words after the command, their number checked by main's
// table; the commands that write (import, tradearea, export) get them
// without --overwrite, and overwrite when it was among them. The exit value.
using CommandRun = int (*)(const std::vector<std::string>& words, bool overwrite);

// gsbtool_query.cpp: what a boundary file holds, without points.
int InfoCommand(const std::vector<std::string>& words, bool overwrite);
int NamesCommand(const std::vector<std::string>& words, bool overwrite);
int NameCommand(const std::vector<std::string>& words, bool overwrite);
int RectCommand(const std::vector<std::string>& words, bool overwrite);
int Zip4Command(const std::vector<std::string>& words, bool overwrite);
// The summary of a boundary file that info prints, and import and tradearea
// after their output: 0, or 1 (said) when it cannot be read.
int Info(const std::string& path);

// gsbtool_search.cpp: the searches of the points on standard input.
int ContainsCommand(const std::vector<std::string>& words, bool overwrite);
int NearestCommand(const std::vector<std::string>& words, bool overwrite);
int DistanceCommand(const std::vector<std::string>& words, bool overwrite);
int RadiusCommand(const std::vector<std::string>& words, bool overwrite);
int KnearestCommand(const std::vector<std::string>& words, bool overwrite);

// gsbtool_import.cpp, gsbtool_tradearea.cpp, gsbtool_export.cpp: the
// commands that write.
int ImportCommand(const std::vector<std::string>& words, bool overwrite);
int TradeAreaCommand(const std::vector<std::string>& words, bool overwrite);
int ExportCommand(const std::vector<std::string>& words, bool overwrite);

}  // namespace gsbtool
