// gsbtool export: every object of a boundary file into BNA text,
// interchange text, a shapefile or a map table, written aside and put in
// place only when the whole export has succeeded (a map table through the
// map-table library's rename).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/codepage.h"
#include "formats/shown.h"
#include "formats/tablecharset.h"
#include "formats/tablename.h"
#include "formats/textformat.h"
#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"
#include "tools/gsbtool_common.h"
#include "tools/table_output.h"
#include "zonelib.h"

namespace gsbtool {

namespace {

// The export formats: the extension the library's main output takes (and
// which ends the output path when the user gives it), the files written,
// and the files of an earlier output of that name which the export does not
// write but which would describe the new one wrongly (a shapefile's
// projection, code page and spatial indexes): they count as the output's,
// and go when it replaces them.
struct ExportFormat {
  const char* word;
  const char* extension;
  const char* what;  // what a name of the format names, in a refusal
  std::vector<const char*> files;
  std::vector<const char*> stale;
};
const ExportFormat kExportFormats[] = {
    {"bna", ".bna", "BNA file", {".bna"}, {}},
    {"pxf", ".pxf", "interchange text", {".pxf", ".pxd"}, {}},
    {"shp",
     ".shp",
     "shapefile",
     {".shp", ".shx", ".dbf"},
     {".prj", ".cpg", ".qix", ".sbn", ".sbx"}},
    {"tab", ".TAB", "map table", {".TAB", ".DAT", ".MAP", ".ID", ".IND"}, {}},
};

// A name ending in a dot has an empty extension: it is a name without one,
// in every format, and the format's extension takes the dot's place ("out."
// gives out.bna, never out..bna; "a.b." is refused as "a.b" is).
std::string WithoutFinalDot(const std::string& output) {
  return platform::ExtensionWithDot(output) == "." ? output.substr(0, output.size() - 1) : output;
}

// False (said) when output ends in another extension than the format's: the
// files would be written under a name the user never gave (out.geojson
// making out.shp). A name without an extension takes the format's.
bool OutputNameFits(const ExportFormat& format, const std::string& output) {
  const std::string given = WithoutFinalDot(output);
  const std::string_view extension = platform::ExtensionOf(given);
  if (extension.empty() || platform::AsciiEqualsIgnoreCase(extension, format.extension + 1))
    return true;
  std::fprintf(stderr,
               "gsbtool: the output '%s' names no %s: give a name ending in %s (in any letter "
               "case), or one without an extension, to which %s is added\n",
               output.c_str(), format.what, format.extension, format.extension);
  return false;
}

// False (said) when output, whose main file is main, names no map table as
// given: another extension than .TAB (in any letter case; a name without
// one gets it), or blanks that the map-table library would drop, writing
// another table than the one named.
bool TableNameUsable(const ExportFormat& format, const std::string& output,
                     const std::string& main) {
  if (!formats::IsTableName(main)) return OutputNameFits(format, output);
  std::string_view blank = formats::TableNameBlank(output);
  if (blank.empty()) blank = formats::TableNameBlank(main);
  if (!blank.empty()) {
    std::fprintf(stderr, "gsbtool: %s\n",
                 tableoutput::BlankRefusal("the output", output, blank, true).c_str());
    return false;
  }
  return true;
}

// The map-table library's code for a rename onto a name some other file
// holds.
constexpr int32_t kErrorRenameRefused = 859;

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
  int32_t code = 0;
  tableoutput::DiskWatch watch;
  bool said = false;
  std::string words;  // the library's, for a table that was not renamed
  {
    platform::ScopedEnv watching(watch);
    if (PXInitialize(PX_INTERFACE_NUMBER) != 1) {
      code = PXGetLastError();
    } else {
      // A refusal is said at once, while the library's record still holds
      // its words.
      code = tableoutput::RenameIntoPlace("gsbtool", staged, output, nullptr, &said, &words);
      PXShutdown();
    }
  }
  if (!code) return true;
  if (said) return false;
  if (watch.Full()) {
    std::fprintf(stderr,
                 "gsbtool: %s cannot be put in place: %s (error %d); it is left as it was\n",
                 output.c_str(), tableoutput::kDiskFullText.data(), int(code));
    return false;
  }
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
  // Only a table that is there can be held by another program, or left as
  // it was.
  // The library's words name the file and what kept it, where it has them.
  const std::string why = words.empty() ? std::string() : ": " + words;
  if (platform::Env::Current().PathStat(output, &info) != 0) {
    std::fprintf(stderr, "gsbtool: %s cannot be made%s (error %d)\n", output.c_str(), why.c_str(),
                 int(code));
    return false;
  }
  std::fprintf(stderr, "gsbtool: %s cannot be replaced: %s (error %d); it is left as it was\n",
               output.c_str(),
               words.empty() ? "it is open in another program or cannot be written" : words.c_str(),
               int(code));
  return false;
}

// The files of an export: the output's stem, its main file, the files the
// format writes (the main file first), and all of them: those written, then
// the stale files of an earlier output of that name.
struct ExportFiles {
  std::string stem, main;
  std::vector<std::string> written, all;
};

// The files of an export of format into output: BNA and interchange text
// take their extension unless the path has it, a shapefile its stem, a
// map table ".TAB" when the path has no extension.
ExportFiles ExportFilesOf(const ExportFormat& format, const std::string& output) {
  ExportFiles files;
  const std::string given = WithoutFinalDot(output);
  files.stem = given;
  const std::string word = format.word;
  if (word == "bna" || word == "pxf") {
    if (platform::HasExtension(given, format.extension + 1)) files.stem = platform::StemOf(given);
    files.main = files.stem + format.extension;
  } else if (word == "shp") {
    files.stem = platform::StemOf(given);
    files.main = files.stem + format.extension;
  } else {
    files.stem = platform::StemOf(given);
    files.main = files.stem == given ? given + format.extension : given;
  }
  for (const char* extension : format.files)
    files.written.push_back(extension == format.files[0] ? files.main : files.stem + extension);
  files.all = files.written;
  for (const char* extension : format.stale) files.all.push_back(files.stem + extension);
  return files;
}

// 0 when the export of path may write its files: names the run can write,
// an earlier replace of them settled, the input there and none of its
// files among them, and none there unless overwrite; otherwise the exit
// value, said.
int ExportAllowed(const ExportFormat& format, const std::string& path, const std::string& output,
                  const ExportFiles& files, bool overwrite) {
  const std::string word = format.word;
  // An empty output would stand for a file named by its extension alone. A
  // map table is put in place by the map-table library, whose limits of a
  // name and a path it takes.
  if (const int usage =
          OutputsUsable(output.empty() ? std::vector<std::string>{output} : files.all,
                        word == "tab" ? OutputLimits::kMapTable : OutputLimits::kEngine))
    return usage;
  if (word == "tab" ? !TableNameUsable(format, output, files.main)
                    : !OutputNameFits(format, output))
    return kExitUsage;
  // A map table's replace is the table library's: an open settles it.
  if (word == "tab") {
    if (!tableoutput::SettleTable("gsbtool", files.main)) return 1;
  } else if (const int refused = SettleOutputs(files.all)) {
    return refused;
  }
  // A table is there when its definition is; files at its other names
  // without one belong to no table, and the library refuses to write over
  // them, --overwrite or not.
  if (!InputExists(path) || !OutputsSpareInputs(outputs::BoundaryPairPaths(path), files.all) ||
      !OutputsAreNew(word == "tab" ? std::vector<std::string>{files.main} : files.all, overwrite))
    return 1;
  return 0;
}

// ---- The charset of a map table's names ------------------------------------

// The room of a charset's name (PXGetCharsetName).
constexpr size_t kCharsetNameSize = 40;
// More than the map-table library has charsets: past its last the name is
// empty.
constexpr int32_t kCharsetCodesMost = 256;
// The map-table library's code of the charset named wanted; -1 when it
// has none such. The library is started.
int32_t CharsetNamed(std::string_view wanted) {
  char name[kCharsetNameSize];
  for (int32_t code = 0; code < kCharsetCodesMost; ++code) {
    std::memset(name, 0, sizeof name);
    PXGetCharsetName(code, name);
    if (name[0] == '\0') break;
    if (platform::AsciiEqualsIgnoreCase(name, wanted)) return code;
  }
  return -1;
}

// Calls each with every name and second name of the boundary file that has
// a byte beyond ASCII, in name order, as the export meets them; false
// (said) when the file cannot be read. Each object is met once: the file
// keeps none of them decoded.
template <class Each>
bool EachNameBeyondAscii(const std::string& path, Each each) {
  OpenFile f(path, kOnePassOpenMode);
  if (!f.ok()) return false;
  bool going = true;  // each has not stopped the walk
  // The names of the hit; false when they cannot be had.
  auto take = [&]() {
    pipObjectInfoStruct info{};
    if (pipObjectGetInfo(f.file(), &info) != 1) return false;
    for (const auto& [text, size] : {std::pair<const char*, size_t>{info.name, sizeof info.name},
                                     {info.name2, sizeof info.name2}}) {
      const std::string name(text, strnlen(text, size));
      for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) {
          going = going && each(name);
          break;
        }
    }
    return true;
  };
  char found[kNameSize];
  int32_t r = pipObjectFindFirstName(f.file(), "*", found, sizeof found);
  for (; r > 0 && take() && going; r = pipObjectFindNext(f.file(), found, sizeof found)) {
  }
  if (!going) return false;
  if (r != 0) {
    f.Fail("reading the names");
    return false;
  }
  return true;
}

// The code page of a boundary file's names, and the record that names it.
struct NamesCodePage {
  std::string record, codePage;  // the code page empty when none is named
};

NamesCodePage NamesCodePageOf(const std::string& path) {
  NamesCodePage names;
  names.record = formats::CodePageRecordOf(path);
  names.codePage = formats::ReadCpg(platform::Env::Current().ResolveExisting(names.record));
  return names;
}

// Says why names of path cannot go into a map table, and the way out; -1.
int32_t RefuseNames(const std::string& why) {
  std::fprintf(stderr,
               "gsbtool: %s; export the names to a shapefile (export shp), which keeps their "
               "code page\n",
               why.c_str());
  return -1;
}

// Refuses names whose record names a code page the C library cannot
// convert; -1.
int32_t RefuseNotConverted(const NamesCodePage& names) {
  return RefuseNames(names.record + " names the code page " + formats::Shown(names.codePage) +
                     ", which cannot be converted into a charset of the map-table library");
}

// A map table's charset: its code, and whether it is only the first to
// try.
struct TableCharset {
  int32_t code = -1;
  bool tried = false;
};

// The charset of the map table exported from path (the library started),
// as formats/tablecharset.h chooses it: kDefaultTableCharset without a
// record, whose names are written as they are stored; the charset of the
// code page its record names (1250 gives WindowsLatin2), likewise; for a
// code page the library has no charset for (UTF-8), into which the
// exporter converts the names, the first of kTableCharsets, tried: a name
// it cannot hold stops the export, and the names are then read for the
// charset that holds them all (ScannedCharsetOf), so that names the first
// holds, as most do, are read by the export alone. -1 (said) when the
// record names a code page that cannot be converted, or one that does not
// keep texts as bytes (formats::KeptAsBytes).
TableCharset TableCharsetOf(const std::string& path) {
  const NamesCodePage names = NamesCodePageOf(path);
  const std::string own = formats::TableCharsetAsTheyAre(names.codePage);
  if (names.codePage.empty()) return {CharsetNamed(own), false};
  if (!own.empty())
    if (const int32_t code = CharsetNamed(own); code >= 0) return {code, false};
  if (!formats::TableCharsetChooser().Open(names.codePage))
    return {RefuseNotConverted(names), false};
  // Names of such a code page were stored as bytes, and cut at a byte, by
  // an import that took it: read as their code page, they are other texts.
  if (!formats::KeptAsBytes(names.codePage)) {
    std::fprintf(stderr,
                 "gsbtool: %s names the code page \"%s\", which %s; make the boundary file "
                 "again from its input, converted into UTF-8 first\n",
                 names.record.c_str(), formats::Shown(names.codePage).c_str(),
                 formats::NotKeptAsBytesText("a boundary file's names").c_str());
    return {-1, false};
  }
  return {CharsetNamed(formats::kTableCharsets[0]), true};
}

// The first of kTableCharsets that holds every character of the names and
// second names of path, whose code page the library has no charset for
// (the library started); -1 (said) when none holds them all, when a name
// is not text of the code page, or when the file cannot be read.
int32_t ScannedCharsetOf(const std::string& path) {
  const NamesCodePage names = NamesCodePageOf(path);
  const std::string& codePage = names.codePage;
  formats::TableCharsetChooser chooser;
  if (!chooser.Open(codePage)) return RefuseNotConverted(names);
  // Every character beyond ASCII of the names, with the first name met
  // that holds it: a charset holds the names when it holds each of them.
  std::string notText;
  if (!EachNameBeyondAscii(path, [&](const std::string& name) {
        if (chooser.Take(name, [&] { return "\"" + FileTexts(path).Show(name) + "\""; }))
          return true;
        notText = name;
        return false;
      })) {
    if (notText.empty()) return -1;
    return RefuseNames("the name \"" + formats::Shown(notText) + "\" of " + path +
                       " is not text of its code page " + formats::Shown(codePage) + " (" +
                       names.record + ")");
  }
  const formats::TableCharsetChoice choice = chooser.Choose();
  if (!choice.charset.empty()) return CharsetNamed(choice.charset);
  return RefuseNames("the names of " + path + " are in " + formats::Shown(codePage) + " (" +
                     names.record + "), and " + formats::NoTableCharsetText(choice));
}

// The kind of the objects of a shapefile export: a shapefile holds objects
// of one kind; false (said) when path holds more.
bool ShapefileKind(const pipObjectFileInfoStruct& header, const std::string& path, int32_t* kind) {
  const int kinds = (header.pointCount > 0) + (header.lineCount > 0) + (header.regionCount > 0);
  if (kinds > 1) {
    std::fprintf(stderr, "gsbtool: %s holds objects of more than one kind\n", path.c_str());
    return false;
  }
  *kind = header.pointCount > 0  ? int32_t(PIP_OBJECT_POINT)
          : header.lineCount > 0 ? int32_t(PIP_OBJECT_LINE)
                                 : int32_t(PIP_OBJECT_REGION);
  return true;
}

// Says what failed of an export's writing (what), in the user's names: the
// library's report names the files written in the run's folder (building,
// named as the output's main file), which are the output's. A full disk
// (the watch saw one) is said as such; a map table the library could not
// make gets the map-table library's code of it. 1. With held given, a
// failure that is not a full disk's is not said: its line goes there.
int ExportFailed(uint32_t context, const std::string& what, const std::string& building,
                 const ExportFiles& files, const tableoutput::DiskWatch& watch, bool table,
                 bool opened, std::string* held = nullptr) {
  if (watch.Full()) {
    std::fprintf(stderr,
                 "gsbtool: %s%s cannot be %s: %s; the files at the output paths stay as they "
                 "were\n",
                 table ? "the table " : "", files.main.c_str(), opened ? "written" : "made",
                 tableoutput::kDiskFullText.data());
    return 1;
  }
  char message[256] = "", detail[256] = "";
  const int32_t code = pipErrorGet(context, message, detail);
  const std::string inside(platform::StemOf(building));
  auto named = [&](std::string text) {
    for (size_t at = text.find(inside); at != std::string::npos;
         at = text.find(inside, at + files.stem.size()))
      text.replace(at, inside.size(), files.stem);
    return OneLine(text);
  };
  std::string line = "gsbtool: " + what + " failed (" + std::to_string(code) + ")";
  const std::string m = named(message), d = named(detail);
  if (!m.empty()) line += " " + m;
  if (!d.empty() && line.find(d) == std::string::npos) line += (m.empty() ? " " : ": ") + d;
  if (table && PXGetLastError() != 0)
    line += " (map-table library error " + std::to_string(PXGetLastError()) + ")";
  if (held)
    *held = line;
  else
    std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

// The map-table library, started for the object's life when table is set
// (held when it started).
struct TableLibrary {
  bool held;
  explicit TableLibrary(bool table) : held(table && PXInitialize(PX_INTERFACE_NUMBER) == 1) {}
  ~TableLibrary() {
    if (held) PXShutdown();
  }
  TableLibrary(const TableLibrary&) = delete;
  TableLibrary& operator=(const TableLibrary&) = delete;
};

// Writes every object of path (total of them) through an exporter of format
// into building, objects of kind for a shapefile, a map table in the
// library's charset code (none set when -1); done the objects written. 0,
// or 1 (said, in the names of the output's files) when the library fails
// or writes fewer than total. With stopped given, an export that stopped
// before its last object (the disk not full) is not said: its line goes
// there.
int WriteObjects(uint32_t context, const ExportFormat& format, const std::string& path,
                 const std::string& building, const ExportFiles& files, int32_t kind,
                 uint32_t total, int32_t* done, int32_t charset = -1,
                 std::string* stopped = nullptr) {
  const std::string word = format.word;
  // Every write of the export is watched for a full disk; a map table's
  // library stays started over the exporter's own start and shut-down, so
  // that its code of a failure is there to say.
  tableoutput::DiskWatch watch;
  platform::ScopedEnv watching(watch);
  const TableLibrary library(word == "tab");
  // The exporter converts the names into the table's charset where their
  // code page is another.
  if (library.held && charset >= 0 && PXSetCharset(charset) != 1) {
    char name[kCharsetNameSize] = "";
    PXGetCharsetName(charset, name);
    std::fprintf(stderr, "gsbtool: the map-table library does not take the charset %s (error %d)\n",
                 name, int(PXGetLastError()));
    return 1;
  }
  bool opened = false;  // the output is made, and is being written
  auto failed = [&](const std::string& what, std::string* held = nullptr) {
    return ExportFailed(context, what, building, files, watch, word == "tab", opened, held);
  };
  uint32_t exporter = 0;
  int32_t made = -1;
  if (word == "bna")
    made = pipExportInitBNA(context, building.c_str(), &exporter);
  else if (word == "pxf")
    made = pipExportInitPXF(context, building.c_str(), &exporter);
  else if (word == "tab")
    made = pipExportInitTAB(context, building.c_str(), &exporter, 0);
  else
    made = pipExportInitSHP(context, building.c_str(), &exporter, kind);
  if (made != 1) return failed("creating the output");
  opened = true;
  if (pipExportOpen(exporter, path.c_str(), 2) != 1) {
    pipExportTerm(exporter, 0);
    return Failed(context, "opening " + path);
  }
  char name[kNameSize];
  int32_t percent = 0;
  while (pipExportWrite(exporter, name, sizeof name, &percent, done) == 1) {
  }
  pipExportClose(exporter);
  if (uint32_t(*done) != total) {
    pipExportTerm(exporter, 0);
    return failed("exporting", stopped);
  }
  if (pipExportTerm(exporter, 1) != 1) return failed("finishing the output");
  return 0;
}

// Writes every object of path (total of them) into a map table staged
// under *building (its definition), in the charset of the names
// (TableCharsetOf); done the objects written. A table tried in the first
// charset of kTableCharsets that an object stopped is made again, in the
// one the names are then read for (ScannedCharsetOf), under another name
// in the run's folder, which *building then holds; when that charset is
// the one tried, it was not the names that stopped the export, and its
// failure is said. 0, or 1 (said).
int WriteTable(uint32_t context, const ExportFormat& format, const std::string& path,
               const Staging& staging, const ExportFiles& files, uint32_t total, int32_t* done,
               std::string* building) {
  // Started over both exports, for the names of the charsets.
  const TableLibrary library(true);
  if (!library.held) return WriteObjects(context, format, path, *building, files, 0, total, done);
  const TableCharset first = TableCharsetOf(path);
  if (first.code < 0) return 1;
  std::string stopped;
  const int written = WriteObjects(context, format, path, *building, files, 0, total, done,
                                   first.code, first.tried ? &stopped : nullptr);
  if (written == 0 || stopped.empty()) return written;
  const int32_t charset = ScannedCharsetOf(path);
  if (charset < 0) return 1;
  if (charset == first.code) {
    std::fprintf(stderr, "%s\n", stopped.c_str());
    return 1;
  }
  // The table the names stopped goes now rather than with the run's
  // folder; should it stay, the next is made beside it all the same.
  if (const PXTableHandle table = PXOpenTable(building->c_str(), PX_OPEN_READ_WRITE))
    PXDeleteTable(table);
  *building = staging.Name() + "2" + files.main.substr(files.stem.size());
  *done = 0;
  return WriteObjects(context, format, path, *building, files, 0, total, done, charset);
}

// Every object of path through an exporter of format into output. The
// files are written aside and put in place only when the whole export has
// succeeded; a failed export leaves what was at the output paths.
int Export(const ExportFormat& format, const std::string& path, const std::string& output,
           bool overwrite) {
  const std::string word = format.word;
  const ExportFiles files = ExportFilesOf(format, output);
  if (const int refused = ExportAllowed(format, path, output, files, overwrite)) return refused;

  Context context;
  pipObjectFileInfoStruct header;
  if (pipObjectFileQuery(context.handle(), path.c_str(), &header) != 1)
    return FailedOpening(context.handle(), path);
  const uint32_t total = header.pointCount + header.lineCount + header.regionCount;
  int32_t kind = 0;
  if (word == "shp" && !ShapefileKind(header, path, &kind)) return 1;
  Staging staging;
  if (!staging.Reserve(files.main)) return 1;
  // The main file under the reserved name, in the letter case of the
  // user's, so that the library names its companions alike.
  std::string building = staging.Name() + files.main.substr(files.stem.size());
  int32_t done = 0;
  if (const int failed =
          word == "tab"
              ? WriteTable(context.handle(), format, path, staging, files, total, &done, &building)
              : WriteObjects(context.handle(), format, path, building, files, kind, total, &done))
    return failed;
  if (word == "tab") {
    if (!PutTableInPlace(building, files.main, files.written)) return 1;
  } else {
    // A shapefile names the code page its names are in, that of the
    // boundary file's, so that other programs read them right.
    const std::string codePage = word == "shp"
                                     ? formats::ReadCpg(platform::Env::Current().ResolveExisting(
                                           formats::CodePageRecordOf(path)))
                                     : std::string();
    if (!codePage.empty() && !formats::WriteCpg(staging.Name() + ".cpg", codePage)) {
      std::fprintf(stderr, "gsbtool: cannot make a file in %s: %s\n",
                   platform::DirectoryOf(files.main).c_str(), platform::ErrnoText(errno).c_str());
      return 1;
    }
    // The stale files go with the earlier output, in the same replace.
    std::vector<std::string> staged;
    for (const std::string& file : files.all) staged.push_back(staging.StagedFor(files.stem, file));
    if (!staging.PutInPlace(files.all, staged)) return 1;
  }
  // An earlier output in another letter case was replaced under its own
  // name: the name said is the one written.
  std::printf("%s: %s written to %s\n", path.c_str(),
              formats::Counted(uint32_t(done), "object").c_str(),
              platform::Env::Current().ResolveExisting(files.main).c_str());
  return 0;
}

}  // namespace

// The format, the boundary file and the output.
int ExportCommand(const std::vector<std::string>& words, bool overwrite) {
  for (const ExportFormat& format : kExportFormats)
    if (words[0] == format.word) return Export(format, words[1], words[2], overwrite);
  std::fprintf(stderr, "gsbtool: unknown export format '%s'\n", words[0].c_str());
  return Usage("export");
}

}  // namespace gsbtool
