// PipImporter: one run of gsbbuild. It holds a library context of the
// boundary engine, chooses the builder by the input's last extension, starts
// the import of the boundary file (whose creation stamp it keeps for the
// attribute file), lets the builder feed the objects and make the temporary
// attribute table, and has the attribute file written.
//
// Both files are built in a folder of the run's beside the output,
// "<stem>.gsbbuild-<unique>.d", and renamed to the output paths only when
// the whole build has succeeded, so a reader never
// sees a torn file and a failed run leaves the files of an earlier run as
// they were. The folder hangs on the run's claim "<stem>.gsbbuild-<unique>"
// (outputs::TempClaim) and holds every temporary file of the run: the
// engines' sort and tree files, the temporary attribute table and its index;
// the process's TMPDIR names it while the run lasts (or, when the user set
// one, a claimed folder of the same name there), so the temporary files of
// the table library go there too and never into the working folder. A stop
// signal removes it all; what a killed run left is removed by the next run
// into the same output. Builds of one output are serialised by a lock on the
// output path (platform::PathLock, the file "<output>.lock" while it is
// held): two runs into one output leave the whole pair of one of them.
//
// The pair is put in place as one set (outputs/replace.h, the set of
// outputs::BoundaryPairSet, with the record of the code page the input
// declared, "<output>.cpg", or without it, when an earlier one goes with
// the pair it described), which keeps its names: under a journal in the
// marker "<output>.replace" (the name in lower case) the new files wait
// whole until it is committed, then each is renamed over its earlier file,
// the boundary file last; no earlier file moves. A failed step puts
// everything back (but past the commit, where an earlier file has no
// second name to come back from, the new files stay for the next run); a
// run killed in the middle leaves the journal, which the next run into the
// output settles (whole old before the commit, whole new after it) before
// it builds. The log ("<output>.log") is no part of the set: it tells of a
// failed run too.
//
// Contracts on the border cases:
//   - Open fails (false) for an input kind no builder takes (with the
//     "not recognized" line), an output (or attribute file) that is the
//     input or a file read with it (formats/inputfiles.h says which, and
//     how another name for one is caught), an output whose lock cannot be
//     taken, an import the engine refuses, or a builder that cannot open
//     its input; nothing at the output paths is touched. A folder or
//     another file that is no regular file at the output paths is refused
//     before, once, by the caller (OutputsAreFiles).
//   - Open fails (false, said) when a file at the output paths is not a
//     boundary file or, at the attribute file's name, not an attribute
//     file: a build replaces only what a build made.
//   - Open also fails when a replace of the pair left by a process that is
//     gone cannot be settled (a journal that is not the pair's own, a file
//     that cannot be put back), or another program's replace of it is still
//     under way after the bounded wait; nothing is touched then either.
//   - Run fails (false) when any step fails, also when the finished files
//     cannot be put in place; the files at the output paths are then those
//     of before, byte for byte (a file that cannot be put back is said, and
//     the next run into the output puts it back; past the commit, without a
//     second name of an earlier file, the next run puts the new files in).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "builder/objbuild.h"
#include "outputs/replace.h"
#include "outputs/tempclaim.h"
#include "platform/env.h"
#include "zonelib.h"

inline constexpr const char* kUnknownInputFormat =
    "Error: Input file type (%s) not recognized! Process halting.\n";
inline constexpr const char* kOutputNameFormat =
    "Error: The output file (%s) must not end in the letter a: that name is its attribute "
    "file's.\n";
inline constexpr const char* kOutputOverInputFormat =
    "Error: The output file (%s) would overwrite the input or a file that goes with it.\n";
inline constexpr const char* kOutputIsFolderFormat =
    "Error: The output file (%s) or its attribute file is a folder.\n";
inline constexpr const char* kOutputNotRegularFormat =
    "Error: The output file (%s) or its attribute file is not a regular file.\n";
// A file at an output path that a build did not make (its reader does not
// take it) is never replaced.
inline constexpr const char* kOutputNotOursFormat =
    "Error: The output file (%s) is there and is not a boundary file: a build replaces only a "
    "boundary file and its attribute file, and leaves this file as it is. Give the output "
    "another name.\n";
inline constexpr const char* kOutputUnreadableFormat =
    "Error: The output file (%s) cannot be read (%s), so it is not known to be a boundary file: "
    "it is left as it is.\n";
inline constexpr const char* kAttributeNotOursFormat =
    "Error: %s, the name of the output file's attribute file, holds a file that is not an "
    "attribute file (its reader does not open it): a build replaces only a boundary file and its "
    "attribute file, and leaves this file as it is. Give the output another name.\n";
inline constexpr const char* kOutputLockTimeFormat =
    "Error: Another run into %s still holds %s after %d seconds; nothing was written. Run "
    "again when it has finished, or end it if it is stopped.\n";
inline constexpr const char* kOutputLockNotOwnFormat =
    "Error: %s, the lock of the output file (%s), is a link or not yours alone (another user "
    "made it, or others may write it); it is left as it is and nothing was written.\n";
inline constexpr const char* kLeftoverFormat = "Note: %s.\n";
inline constexpr const char* kOutputLockFormat =
    "Error: Unable to lock the output file (%s): %s.\n";
inline constexpr const char* kBuildingNameFormat =
    "Error: Unable to make a file in the output folder (%s): %s.\n";
// The second %s of these is why a step failed (outputs::ReplaceFailureCause:
// the system's words, and the path unless the advice names it); the last
// what to do about the name in the way (a sentence after a blank), or
// empty.
inline constexpr const char* kOutputRenameFormat =
    "Error: Unable to put the finished files in place as %s: %s; the files at the output "
    "paths stay as they were.%s\n";
inline constexpr const char* kOutputRenameLeftFormat =
    "Error: Unable to put the finished files in place as %s: %s, nor to put back every "
    "earlier file: the next run into it puts them back (its journal is %s).%s\n";
inline constexpr const char* kOutputRenameForwardFormat =
    "Error: Unable to put every finished file in place as %s: %s; the new files are whole "
    "and the next run into it puts the rest of them in place (its journal is %s).%s\n";
inline constexpr const char* kOutputReplaceBusyFormat =
    "Error: Another program is replacing the output file (%s): it holds %s. Nothing was "
    "written: run again when it has finished, or end it if it is stopped.\n";

// The last %s: what its folders hold, if anything, and the way out every
// program and reader gives (outputs::ReplaceJournalWayOut), as sentences.
inline constexpr const char* kOutputJournalFormat =
    "Error: %s, beside the output file (%s), is no journal of a replace of it that this "
    "program can follow; it and the output are left as they are.%s\n";
inline constexpr const char* kOutputSetFormat =
    "Error: The output file (%s) and its attribute file cannot be replaced as one: an "
    "extension may have at most 16 characters.\n";
inline constexpr const char* kOutputSettleFormat =
    "Error: Unable to finish an earlier replace of the output file (%s): %s.%s\n";
// The claims of a run's files: "<stem>" + marker + unique part.
inline constexpr const char* kBuildingMarker = ".gsbbuild-";
// The longest output path: the engine's limit of a path (PIP_PATH_MAX).
inline constexpr size_t kMostOutputPath = PIP_PATH_MAX;
// Room in a path for the longest name of a file in the run's folder
// ("build_gsa.<unique>_QRECID.<unique>.cdx", 34), with some to spare.
inline constexpr size_t kRunFileRoom = 40;
// The boundary file's name while it is built in the run's folder (its
// attribute file's follows by the usual rule).
inline constexpr const char* kBuildingName = "build.gsb";
// Import parameters of gsbbuild.
inline constexpr int32_t kImportPointLimit = 5000000;
inline constexpr int32_t kImportPolygonLimit = 15000;
inline constexpr uint32_t kImportCoordinateKind = 1;
inline constexpr uint16_t kImportExtensionKind = 74;
inline constexpr size_t kStampSize = 35;

// The prefix of the claims of runs into output in folder (a path as given;
// empty for the working folder): the output's stem fitted so that the paths
// of the run's files as given, and the full path of the run's folder, stay
// within kMostOutputPath; empty when the folder's path leaves no room.
std::string RunClaimPrefix(const std::string& output, const std::string& folder);

// True when nothing, or a regular file (or a link to one), is at the
// output's path and at its attribute file's; false (said) when a folder,
// FIFO, device or socket is.
bool OutputsAreFiles(const std::string& output);

// True when what is at the output's paths may be replaced: nothing, or a
// boundary file at the output (its reader finds a boundary file's
// signature) and an attribute file its reader opens at the attribute
// file's name; false (said) otherwise: a file of the user's (a shapefile
// named as the output, an empty file) is left as it is.
bool OutputsAreOurs(const std::string& output);

// The builder for an input by its last extension (SHP, PXF, TAB, DBF, CSV,
// TXT, MDB); null for any other.
std::unique_ptr<ObjectBuilder> MakeBuilder(const char* input);

// The creation-time text the import writes into its boundary file's
// extension record (at most kStampSize - 1 characters), as a reader of the
// finished file gets it; empty for an import without the record.
std::string CreationStamp(uint32_t import);

class PipImporter {
 public:
  PipImporter();
  virtual ~PipImporter();
  PipImporter(const PipImporter&) = delete;
  PipImporter& operator=(const PipImporter&) = delete;

  // "/u": objects without the segment records of a buffered build.
  void SetUnbuffered() { params_.flags = 0; }
  // output is one the caller has found to be files (OutputsAreFiles), and
  // claimPrefix the prefix of its run's claims beside it (RunClaimPrefix
  // with the output's folder; empty: no room, said and refused).
  bool Open(const char* input, const char* output, const char* idField,
            const std::string& claimPrefix);
  bool Run();
  // The objects the last Run stored, once it succeeded.
  size_t Stored() const { return stored_; }

 private:
  void SetDefaults();
  // Claims the run's folders, those beside the output under prefix, and
  // points TMPDIR at one; false (said) when the output's folder takes none.
  bool ClaimFolders(const std::string& output, const std::string& prefix);
  // Removes the files being built (not those at the output paths) and the
  // run's folders.
  void RemoveBuilding();
  // Settles a replace of the output's pair that a run left; false (said)
  // when it cannot be.
  bool SettleOutput();
  // Puts the finished pair in place as one set; false (said) when it is not.
  bool Commit();
  // Says why a replace of the pair could not begin; false.
  bool Refused(outputs::ReplaceStatus status, const outputs::ReplaceSet& set);
  // What to do about a replace that failed with error at failed, as the
  // last part of a line: " <sentence>.", or empty.
  static std::string Advice(const outputs::ReplaceSet& set, int error, const std::string& failed);

  uint32_t library_ = 0;
  uint32_t import_ = 0;
  std::unique_ptr<ObjectBuilder> builder_;
  std::string output_;
  std::string building_;  // the boundary file while it is built
  std::string stamp_;     // its creation time, which its attribute file carries
  size_t stored_ = 0;     // the objects the build stored
  std::string codePage_;  // the code page the input declared (formats/codepage.h)
  platform::PathLock lock_;
  outputs::TempClaim work_;     // beside the output
  outputs::TempClaim scratch_;  // in the user's temporary folder, when one is set
  std::optional<platform::ScopedTempDirectory> tempDirectory_;
  pipImportParamStruct params_{};
};
