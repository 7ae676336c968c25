#include "builder/importer.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <exception>
#include <utility>
#include <string_view>
#include <vector>

#include "base/qfile.h"
#include "builder/buildpath.h"
#include "builder/console.h"
#include "builder/shapebuild.h"
#include "builder/tabbuild.h"
#include "builder/tablebuild.h"
#include "formats/codepage.h"
#include "formats/inputfiles.h"
#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/tempclaim.h"
#include "platform/env.h"

namespace {

// The charset the map-table library hands a table's texts out in, into
// which it converts them from the table's (empty when it cannot say).
std::string TableLibraryCharset() {
  char name[64] = "";
  if ((PXInitialize(PX_INTERFACE_NUMBER) & 0xFFFF) == 0) return name;
  PXGetCharsetName(-1, name);
  PXShutdown();
  return name;
}

}  // namespace

std::unique_ptr<ObjectBuilder> MakeBuilder(const char* input) {
  const std::string kind = InputKind(input ? input : "");
  try {
    if (kind == "SHP") return std::make_unique<ShapeBuilder>();
    if (kind == "PXF") return std::make_unique<PxfBuilder>();
    if (kind == "TAB") return std::make_unique<TabBuilder>();
    if (kind == "DBF" || kind == "CSV" || kind == "TXT" || kind == "MDB")
      return std::make_unique<LedgerkitBuilder>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  BuildPrint(kUnknownInputFormat, input ? input : "");
  return nullptr;
}

PipImporter::PipImporter() {
  library_ = uint32_t(pipInit(0, ""));
  params_.flags = PIP_IMPORT_SEGMENTS;
  SetDefaults();
}

PipImporter::~PipImporter() {
  if (import_ != 0) pipImportTerm(import_, 0);
  builder_.reset();
  RemoveBuilding();
  if (library_ != 0) pipTerm(library_);
  lock_.Release();
}

void PipImporter::SetDefaults() {
  params_.pointLimit = kImportPointLimit;
  params_.polygonLimit = kImportPolygonLimit;
  params_.coordinateKind = kImportCoordinateKind;
}

static_assert(kQFileNameMax == kMostOutputPath, "the engine's files and the outputs share a limit");

std::string RunClaimPrefix(const std::string& output, const std::string& folder) {
  const std::string given = folder.empty() ? std::string(".") : folder;
  std::string full;
  if (!platform::Env::Current().FullPath(given, &full)) full = given;
  // The engine takes the run's paths as given; the table library makes them
  // full, and keeps a folder of a full path (but not a whole path) within
  // the limit.
  const size_t folderLength =
      std::max(given.size(), full.size() > kRunFileRoom ? full.size() - kRunFileRoom : 0);
  return outputs::ClaimPrefixWithin(output, kBuildingMarker, folderLength, kRunFileRoom,
                                    kMostOutputPath);
}

bool OutputsAreFiles(const std::string& output) {
  platform::Env& env = platform::Env::Current();
  for (const std::string& path : {output, AttributePathOf(output)}) {
    // What is at an output path is replaced by rename: only a regular file
    // (or a link to one) is a file a build may replace.
    platform::FileInfo info;
    if (env.PathStat(path, &info) != 0 || info.regular) continue;
    BuildPrint(info.directory ? kOutputIsFolderFormat : kOutputNotRegularFormat, output.c_str());
    return false;
  }
  return true;
}

namespace {

// The boundary engine's codes for a file that is no boundary file: too short
// for a boundary file's header (a short read), or another signature.
constexpr int32_t kEngineShortRead = 28;
constexpr int32_t kEngineSignature = 102;

// Whether something is at path (a link followed, its name found ignoring
// case as the engines open it).
bool Present(const std::string& path) {
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  return env.PathStat(env.ResolveExisting(path), &info) == 0;
}

}  // namespace

bool OutputsAreOurs(const std::string& output) {
  if (Present(output)) {
    const uint32_t context = uint32_t(pipInit(0, ""));
    uint32_t file = 0;
    const bool opened = pipObjectFileOpen(context, output.c_str(), 0, &file) == 1;
    char message[256] = "", detail[256] = "";
    const int32_t code = opened ? -1 : pipErrorGet(context, message, detail);
    if (opened) pipObjectFileClose(file);
    pipTerm(context);
    // A boundary file the engine finds damaged past its header is still one
    // a build made; a file it cannot read at all is not known to be.
    if (code == kEngineShortRead || code == kEngineSignature) {
      BuildPrint(kOutputNotOursFormat, output.c_str());
      return false;
    }
    if (code >= 0 && code < 100) {
      BuildPrint(kOutputUnreadableFormat, output.c_str(), message);
      return false;
    }
  }
  const std::string attributes = AttributePathOf(output);
  if (Present(attributes)) {
    DlContext* context = DlInit("");
    const DlFile* file = context ? DlFileOpen(context, attributes.c_str()) : nullptr;
    if (context) DlTerm(context);
    if (!file) {
      BuildPrint(kAttributeNotOursFormat, attributes.c_str());
      return false;
    }
  }
  return true;
}

bool PipImporter::ClaimFolders(const std::string& output, const std::string& prefix) {
  const std::string folder = OutputFolder(output);
  if (prefix.empty()) {
    BuildPrint(kBuildingNameFormat, folder.empty() ? "." : folder.c_str(),
               platform::ErrnoText(ENAMETOOLONG).c_str());
    return false;
  }
  const std::string work = work_.MakeFolder(folder.empty() ? "." : folder, prefix);
  for (const outputs::ClaimLeftover& left : work_.Leftovers())
    BuildPrint(kLeftoverFormat, outputs::DescribeLeftover(left).c_str());
  if (work.empty()) {
    BuildPrint(kBuildingNameFormat, folder.empty() ? "." : folder.c_str(),
               platform::ErrnoText(errno).c_str());
    return false;
  }
  // A short name in the folder: the engine reads back paths of at most 255
  // characters (the creation stamp), however long the output's name.
  building_ = platform::JoinPath(work, kBuildingName);
  // The table library's temporary files follow TMPDIR: into the user's
  // temporary folder when one is set (in a folder of the run's, so that
  // they go with it), else beside the output, never the working folder.
  std::string temporaries = work;
  const std::string chosen = platform::Env::Current().TempDirectory();
  const std::string scratchPrefix = chosen != "." ? RunClaimPrefix(output, chosen) : "";
  if (!scratchPrefix.empty()) {
    const std::string own = scratch_.MakeFolder(chosen, scratchPrefix);
    for (const outputs::ClaimLeftover& left : scratch_.Leftovers())
      BuildPrint(kLeftoverFormat, outputs::DescribeLeftover(left).c_str());
    if (!own.empty()) temporaries = own;
  }
  tempDirectory_.emplace(temporaries);
  return true;
}

void PipImporter::RemoveBuilding() {
  building_.clear();
  tempDirectory_.reset();
  scratch_.Remove();
  work_.Remove();
}

bool PipImporter::Commit() {
  // An existing output spelt in another letter case is replaced, as a
  // file written in place would be (the replace finds it so).
  const outputs::ReplaceSet set = outputs::BoundaryPairSet(output_);
  // The code page the input declared goes beside the boundary file; an
  // earlier record goes when it declared none.
  std::string record;
  const bool recorded = set.family.size() > 2;
  if (recorded && !codePage_.empty()) {
    record = formats::CodePageRecordOf(building_);
    if (!formats::WriteCpg(record, codePage_)) {
      const std::string folder = OutputFolder(output_);
      BuildPrint(kBuildingNameFormat, folder.empty() ? "." : folder.c_str(),
                 platform::ErrnoText(errno).c_str());
      return false;
    }
  }
  int error = 0;
  std::string failed;
  std::vector<outputs::ReplaceTarget> targets = {{set.family[0], building_},
                                                 {set.family[1], AttributePathOf(building_)}};
  if (recorded) targets.push_back({set.family[2], record});
  const outputs::ReplaceStatus status = outputs::ReplaceFiles(set, targets, &error, &failed);
  if (status == outputs::ReplaceStatus::kOk) return true;
  if (status != outputs::ReplaceStatus::kFailed) return Refused(status, set);
  const std::string advice = Advice(set, error, failed);
  const std::string cause = outputs::ReplaceFailureCause(set, error, failed);
  bool forward = false;
  if (outputs::ReplaceUnderway(set, &forward))
    BuildPrint(forward ? kOutputRenameForwardFormat : kOutputRenameLeftFormat, output_.c_str(),
               cause.c_str(), outputs::ReplaceMarkerOf(set).c_str(), advice.c_str());
  else
    BuildPrint(kOutputRenameFormat, output_.c_str(), cause.c_str(), advice.c_str());
  return false;
}

std::string PipImporter::Advice(const outputs::ReplaceSet& set, int error,
                                const std::string& failed) {
  const std::string advice = outputs::ReplaceAdvice(set, error, failed);
  return advice.empty() ? advice : " " + advice + ".";
}

bool PipImporter::Refused(outputs::ReplaceStatus status, const outputs::ReplaceSet& set) {
  const std::string marker = outputs::ReplaceMarkerOf(set);
  if (status == outputs::ReplaceStatus::kBusy)
    BuildPrint(kOutputReplaceBusyFormat, output_.c_str(), marker.c_str());
  else
    BuildPrint(
        kOutputJournalFormat, marker.compare(0, 2, "./") == 0 ? marker.c_str() + 2 : marker.c_str(),
        output_.c_str(),
        (" " + outputs::ReplaceJournalAccount(set, "the output's") + ", and run again.").c_str());
  return false;
}

bool PipImporter::SettleOutput() {
  // A replace of the pair cut short by a run that is gone is settled before
  // anything else, so that a run that fails later leaves the whole pair.
  const outputs::ReplaceSet set = outputs::BoundaryPairSet(output_);
  if (!outputs::ReplaceSetValid(set)) {
    BuildPrint(kOutputSetFormat, output_.c_str());
    return false;
  }
  outputs::SayWaitingFor(output_, set, BuildSay);
  int error = 0;
  std::string failed;
  switch (outputs::ReplaceSettle(set, 0, &error, &failed)) {
    case outputs::ReplaceStatus::kOk:
      return true;
    case outputs::ReplaceStatus::kFailed:
    case outputs::ReplaceStatus::kCutShort:
      BuildPrint(kOutputSettleFormat, output_.c_str(),
                 outputs::ReplaceFailureCause(
                     set, error, failed.empty() ? outputs::ReplaceMarkerOf(set) : failed)
                     .c_str(),
                 Advice(set, error, failed).c_str());
      return false;
    case outputs::ReplaceStatus::kBusy:
      return Refused(outputs::ReplaceStatus::kBusy, set);
    case outputs::ReplaceStatus::kInvalid:
    case outputs::ReplaceStatus::kForeign:
      return Refused(outputs::ReplaceStatus::kInvalid, set);
  }
  return false;
}

bool PipImporter::Open(const char* input, const char* output, const char* idField,
                       const std::string& claimPrefix) {
  builder_ = MakeBuilder(input);
  if (!builder_) return false;
  if (AttributePathOf(output) == output) {
    // The attribute file would be written over the boundary file.
    BuildPrint(kOutputNameFormat, output);
    return false;
  }
  const std::vector<std::string> inputFiles = formats::InputFiles(input);
  if (formats::WouldReplace(output, inputFiles) ||
      formats::WouldReplace(AttributePathOf(output), inputFiles)) {
    BuildPrint(kOutputOverInputFormat, output);
    return false;
  }
  const std::string lockFile = platform::PathLock::LockFileOf(output);
  const int waitSeconds = int(platform::kLockWaitMicros / 1000000);
  if (!lock_.Acquire(output, [&] { outputs::SayWaitingForLock(output, BuildSay); })) {
    if (errno == ETIMEDOUT)
      BuildPrint(kOutputLockTimeFormat, output, lockFile.c_str(), waitSeconds);
    else if (errno == EPERM)
      BuildPrint(kOutputLockNotOwnFormat, lockFile.c_str(), output);
    else
      BuildPrint(kOutputLockFormat, output, platform::ErrnoText(errno).c_str());
    return false;
  }
  output_ = output;
  // The files there are looked at once an earlier replace of them is
  // settled, under the lock: they are the ones a rebuild would replace.
  if (!SettleOutput() || !OutputsAreOurs(output) || !ClaimFolders(output, claimPrefix))
    return false;
  SetDefaults();
  if (pipImportInitEx(library_, building_.c_str(), &params_, kImportExtensionKind, input, "",
                      &import_) != 1) {
    import_ = 0;
    PrintEngineError(library_);
    RemoveBuilding();
    return false;
  }
  stamp_ = CreationStamp(import_);
  builder_->SetIdField(idField);
  builder_->SetLibrary(library_);
  if (!builder_->Open(import_, BuildPaths{input, AttributePathOf(building_)})) {
    // The engine made the file at init: discarding the import removes it.
    pipImportTerm(import_, 0);
    import_ = 0;
    RemoveBuilding();
    return false;
  }
  // Asked once the map table is open: its reader takes the table's texts
  // in the table's own charset, which the library then hands them out in.
  codePage_ = formats::DeclaredCodePage(
      input, InputKind(input) == "TAB" ? TableLibraryCharset() : std::string());
  return true;
}

bool PipImporter::Run() {
  if (!builder_ || import_ == 0) return false;
  bool ok = false;
  try {
    // Build ends the import, whatever its outcome.
    const uint32_t import = import_;
    import_ = 0;
    ok = builder_->Build(library_, import) && builder_->AttributeTable() &&
         builder_->WriteAttributeFile(stamp_) && Commit();
  } catch (const std::exception& e) {
    BuildPrint("Error: %s\n", e.what());
    ok = false;
  } catch (long code) {
    BuildPrint("Error: table library code %ld\n", code);
    ok = false;
  }
  if (ok) stored_ = builder_->StoredObjects();
  builder_.reset();  // its temporary table goes before its folder
  RemoveBuilding();
  lock_.Release();
  return ok;
}

std::string CreationStamp(uint32_t import) {
  pipObjectFileExtraInfoStruct extra{};
  if (pipImportQueryEx(import, &extra) != 1) return std::string();
  return std::string(extra.created,
                     strnlen(extra.created, std::min(sizeof extra.created, kStampSize - 1)));
}
