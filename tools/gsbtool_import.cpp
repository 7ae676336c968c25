// gsbtool import: a boundary file from a shapefile, interchange text, BNA
// text or a map table, built aside and put in place (an earlier attribute
// file of its name goes with the boundary file it described), then its
// summary.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/codepage.h"
#include "formats/dbfdeleted.h"
#include "formats/idfield.h"
#include "formats/inputfiles.h"
#include "formats/lonlat.h"
#include "formats/namecut.h"
#include "formats/prj.h"
#include "formats/skipped.h"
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

// Opens input by its extension on the import.
int32_t OpenInput(uint32_t import, const std::string& input, const char* field,
                  const char* second) {
  if (platform::HasExtension(input, "shp"))
    return pipImportOpenShape(import, input.c_str(), field, second);
  if (platform::HasExtension(input, "pxf"))
    return pipImportOpenPXF2(import, input.c_str(), field, second);
  if (platform::HasExtension(input, "tab")) {
    // The library waits a bounded time for another program's replace of it.
    outputs::SayWaitingFor(input, outputs::OutputSetOf({input}),
                           tableoutput::ProgramSay("gsbtool"));
    return pipImportOpenTAB(import, input.c_str(), field, second);
  }
  return pipImportOpenBNA(import, input.c_str(), field ? std::atoi(field) : 1);
}

// The charset the map-table library hands a table's texts out in, into
// which it converts them from the table's (empty when it cannot say).
std::string TableLibraryCharset() {
  char name[64] = "";
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return name;
  PXGetCharsetName(-1, name);
  PXShutdown();
  return name;
}

// Writes the record of the code page the input declared beside the boundary
// file being built (none when it declared none); false (said) when it
// cannot be written.
bool WriteCodePage(const std::string& building, const std::string& output,
                   const std::string& codePage, std::string* record) {
  record->clear();
  if (codePage.empty()) return true;
  *record = formats::CodePageRecordOf(building);
  if (formats::WriteCpg(*record, codePage)) return true;
  const std::string folder = platform::DirectoryOf(output);
  std::fprintf(stderr, "gsbtool: cannot make a file in %s: %s\n", folder.c_str(),
               platform::ErrnoText(errno).c_str());
  return false;
}

// The fields an id field is looked for in: a shapefile's .dbf, a map
// table's columns (file says which file holds them); none for other inputs
// or when they cannot be read.
std::vector<std::string> InputFieldNames(const std::string& input, std::string* file) {
  std::vector<std::string> names;
  *file = input;
  if (platform::HasExtension(input, "shp")) {
    *file = platform::Env::Current().ResolveExisting(std::string(platform::StemOf(input)) + ".dbf");
    DbfHandle dbf{};
    if (dbOpen(&dbf, file->c_str()) != 0) return names;
    for (uint32_t i = 0; i < dbf.fieldCount; ++i)
      names.emplace_back(dbf.fields[i].name,
                         strnlen(dbf.fields[i].name, sizeof dbf.fields[i].name));
    dbClose(&dbf);
  } else if (platform::HasExtension(input, "tab") && PXInitialize(PX_INTERFACE_NUMBER) == 1) {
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

// What the main header of a shapefile says, as the engine reads it.
struct ShapeHeader {
  bool read = false;
  double box[4] = {};
  uint32_t type = 0;
  uint32_t records = 0;
};

ShapeHeader ShapeHeaderOf(const std::string& input) {
  ShapeHeader header;
  ShapeHandle handle{};
  header.read = ShapeOpen(&handle, std::string(platform::StemOf(input)).c_str()) == 0;
  if (header.read) {
    std::copy(handle.headerBox, handle.headerBox + 4, header.box);
    header.type = handle.shapeType;
    header.records = handle.recordCount;
  }
  ShapeClose(&handle);
  return header;
}

// Whether a text has a byte beyond ASCII.
bool BeyondAscii(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return true;
  return false;
}

// False (said) when the shapefile's .prj, or what its files say of their
// code page, or a text of its .dbf against it, is refused: its coordinates
// would be taken as degrees or millionths of a degree at a wrong place,
// its names read in a code page they are not in. The words are gsbbuild's
// and lio's (formats/prj.h, formats/codepage.h).
bool InputReadable(const std::string& input, const formats::PrjReading& prj) {
  if (const std::string refusal = formats::PrjRefusalText(prj, input); !refusal.empty()) {
    std::fprintf(stderr, "gsbtool: %s\n", refusal.c_str());
    return false;
  }
  const formats::DbaseCodePageSource codePage = formats::ReadDbaseTexts(platform::StemOf(input));
  if (!codePage.refusal.empty()) {
    std::fprintf(stderr, "gsbtool: %s\n", codePage.refusal.c_str());
    return false;
  }
  return true;
}

// Says, as gsbbuild does, what formats::DatumWordsOf says of the datum of
// a map table; false when it refuses it. A table that does not open is left
// to the reader.
bool SayTableDatum(const std::string& input) {
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return true;
  PXCoordSys system{};
  bool mapPart = false;
  if (const PXTableHandle table = PXOpenTable(input.c_str(), PX_OPEN_READ)) {
    mapPart = PXGetTableCoordSys(table, &system) == 1;
    PXCloseTable(table);
  }
  PXShutdown();
  if (!mapPart) return true;
  const formats::DatumWords words =
      formats::DatumWordsOf(formats::DatumSourceOfTable(input, system));
  const bool refused = words.verdict == formats::DatumVerdict::kRefused;
  if (!words.text.empty())
    std::fprintf(stderr, "gsbtool: %s%s\n", refused ? "" : "warning: ", words.text.c_str());
  return !refused;
}

// False (said) when the shapefile's header tells no unit where its .prj
// does not decide, or its longitudes pass ±180, where no point asked
// reaches. The words are gsbbuild's (formats/lonlat.h).
bool UnitKnown(const std::string& input, const ShapeHeader& header,
               const formats::PrjReading& prj) {
  if (!header.read) return true;
  if (formats::ShapeUnitOf(header.box, prj.verdict == formats::PrjVerdict::kDegrees,
                           header.records) == formats::ShapeUnit::kUnknown) {
    std::fprintf(stderr, "gsbtool: %s\n", formats::UnreadableBoxText(input, header.box).c_str());
    return false;
  }
  if (!formats::BoxBeyond180(header.box)) return true;
  std::fprintf(
      stderr, "gsbtool: %s\n",
      formats::Beyond180Text(input, header.box, prj.verdict != formats::PrjVerdict::kAbsent)
          .c_str());
  return false;
}

// Says, as gsbbuild does, a shapefile without a .prj whose coordinates are
// no degrees (read as millionths), and the records its .dbf marks deleted
// (taken as live); the import goes on.
void SayCoordinatesAndRecords(const std::string& input, const ShapeHeader& header,
                              const formats::PrjReading& prj) {
  if (header.read && prj.verdict == formats::PrjVerdict::kAbsent &&
      !formats::BoxInDegrees(header.box))
    std::fprintf(stderr, "gsbtool: warning: %s\n",
                 formats::MillionthsText(input, header.box).c_str());
  const std::string dbf =
      platform::Env::Current().ResolveExisting(std::string(platform::StemOf(input)) + ".dbf");
  if (const std::string deleted =
          formats::DeletedRecordsText(dbf, formats::CountDeletedRecords(dbf));
      !deleted.empty())
    std::fprintf(stderr, "gsbtool: warning: %s\n", deleted.c_str());
}

int Import(const std::string& input, const std::string& output, const char* field,
           const char* second, bool overwrite) {
  const bool shapefile = platform::HasExtension(input, "shp");
  const bool table = platform::HasExtension(input, "tab");
  if (!shapefile && !table && !platform::HasExtension(input, "pxf") &&
      !platform::HasExtension(input, "bna")) {
    std::fprintf(stderr, "gsbtool: %s: not a .shp, .pxf, .bna or .tab file\n", input.c_str());
    return 1;
  }
  if (const std::string_view blank = formats::TableNameBlank(input); table && !blank.empty()) {
    std::fprintf(stderr, "gsbtool: %s\n",
                 tableoutput::BlankRefusal("the input", input, blank, false).c_str());
    return kExitUsage;
  }
  // The boundary file and its attribute file are one output: an earlier
  // attribute file goes with the boundary file it describes.
  const std::vector<std::string> outputs = outputs::BoundaryPairPaths(output);
  if (const int usage = OutputsUsable(outputs)) return usage;
  if (const int refused = SettleOutputs(outputs)) return refused;
  if (!InputExists(input) || !OutputsSpareInputs(formats::InputFiles(input), outputs) ||
      !OutputsAreOurs(outputs) || !OutputsAreNew(outputs, overwrite))
    return 1;
  const formats::PrjReading prj = shapefile ? formats::ReadPrj(input) : formats::PrjReading();
  if (shapefile && !InputReadable(input, prj)) return 1;
  if (table && (!tableoutput::InputTableSettles("gsbtool", input) || !SayTableDatum(input)))
    return 1;
  Staging staging;
  if (!staging.Reserve(output)) return 1;
  if (const formats::DatumWords datum =
          formats::DatumWordsOf(formats::DatumSourceOfPrj(prj, input));
      !datum.text.empty())
    std::fprintf(stderr, "gsbtool: warning: %s\n", datum.text.c_str());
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
  // Read once the import has opened it, so that a damaged file is said
  // once, by the import.
  const ShapeHeader header = shapefile ? ShapeHeaderOf(input) : ShapeHeader();
  if (shapefile && !UnitKnown(input, header, prj)) {
    pipImportTerm(import, 0);
    return 1;
  }
  if (shapefile) SayCoordinatesAndRecords(input, header, prj);
  const std::string charset = table ? TableLibraryCharset() : std::string();
  const std::string codePage = formats::DeclaredCodePage(input, charset);
  // A map table's texts come in its own charset; one that no code page
  // stands for keeps its bytes, with nothing to read them by.
  // ("Neutral" texts are taken as they stand, with no record, unsaid.)
  const std::string named = table ? formats::TableCharset(input) : std::string();
  const bool unrecorded =
      codePage.empty() && !named.empty() && !platform::AsciiEqualsIgnoreCase(named, "Neutral");
  uint32_t stored = 0, skipped = 0, percent = 0, count = 0, unreadable = 0;
  std::vector<uint64_t> noArea;  // the first records passed over as regions without area
  uint64_t noAreaCount = 0;
  char name[kNameSize];
  int32_t status;
  while ((status = pipImportRead(import, name, sizeof name, &percent, &count)) > 0) {
    ++(status == 1 ? stored : skipped);
    if (unrecorded && status == 1 && BeyondAscii(name)) ++unreadable;
    if (char message[256] = "", detail[256] = "";
        status == 2 &&
        formats::IsNoAreaWarning(pipErrorGet(context.handle(), message, detail), detail) &&
        noAreaCount++ < formats::kNoAreaRecordsNamed)
      noArea.push_back(uint64_t(stored) + skipped);
  }
  const std::string flat = formats::NoAreaRecordsText(noArea, noAreaCount);
  // Names longer than the file keeps were cut, as gsbbuild says.
  if (char message[256] = "", detail[256] = ""; status == 0)
    if (const uint64_t cut =
            formats::NamesCutOf(pipErrorGet(context.handle(), message, detail), detail))
      std::fprintf(stderr, "gsbtool: warning: %s\n", formats::NamesCutText(cut, input).c_str());
  pipImportClose(import);
  if (unreadable > 0)
    std::fprintf(stderr,
                 "gsbtool: warning: %s: its charset %s has no code page to record beside the "
                 "boundary file: names keep the table's bytes and are shown as stored (%s with "
                 "characters beyond ASCII)\n",
                 input.c_str(), charset.c_str(), formats::Counted(unreadable, "name").c_str());
  // The fields are read once the input is closed: the map-table library
  // does not open a table the import holds open.
  if (!warning.empty()) SayFieldWarning(warning, input, field);
  if (second) SaySecondFieldMissing(input, second);
  if (status < 0) {
    pipImportTerm(import, 0);
    return Failed(context.handle(), "reading " + input);
  }
  // Records were read but none could be kept: an empty boundary file would
  // pass for the input, as gsbbuild says.
  if (stored == 0 && skipped > 0) {
    pipImportTerm(import, 0);
    std::fprintf(
        stderr, "gsbtool: %s\n",
        formats::NothingStoredText(skipped, input, formats::FlattensToStorable(header.type), flat,
                                   size_t(noAreaCount))
            .c_str());
    return 1;
  }
  if (pipImportTerm(import, 1) != 1) return Failed(context.handle(), "finishing the output");
  // The code page the input declared goes with the boundary file; an
  // earlier record goes when it declared none.
  std::string record;
  if (!WriteCodePage(building, output, outputs.size() > 2 ? codePage : "", &record) ||
      !staging.PutInPlace(outputs, {building, "", record}))
    return 1;
  // A record skipped is one of a kind boundary files do not hold, or a
  // region without area, as gsbbuild says of each.
  std::string why;
  if (skipped > noAreaCount)
    why = std::string(formats::FeatureTypeReason()) + " (" + formats::kUnstorableKinds + ")";
  if (noAreaCount > 0) why += (why.empty() ? "" : "; ") + flat;
  std::printf("%s: %s stored, %s skipped%s\n", input.c_str(),
              formats::Counted(stored, "object").c_str(),
              formats::Counted(skipped, "record").c_str(), why.empty() ? "" : (": " + why).c_str());
  // An empty input gives an empty boundary file, which would pass for one
  // that holds it (a conversion that failed leaves such a file).
  if (stored == 0)
    std::fprintf(stderr, "gsbtool: warning: %s\n",
                 formats::NoRecordsText(input, output, "no objects").c_str());
  return 0;
}

}  // namespace

// The name field and the second-name field follow the input and the
// output.
int ImportCommand(const std::vector<std::string>& words, bool overwrite) {
  const int result = Import(words[0], words[1], words.size() > 2 ? words[2].c_str() : nullptr,
                            words.size() > 3 ? words[3].c_str() : nullptr, overwrite);
  return result != 0 ? result : Info(words[1]);
}

}  // namespace gsbtool
