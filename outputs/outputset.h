// The outputs of more than one file that programs and libraries replace as
// one (outputs/replace.h): a boundary file with its attribute file and the
// record of its names' code page, a shapefile's parts, an interchange
// text's two files, a BNA file (a set of one, so that its replace is
// journaled and waited for alike).
//
// A set is named by its files: they lie in one folder, the first is the
// primary (it goes in last), and the stem is what their names share up to
// the last '.' within it (the whole shared part when it holds none), so that
// "e.shp", "e.shx" and "e.dbf" are the stem "e" with ".shp", ".shx" and
// ".dbf", and a boundary file "zone" with its attribute file "zona.dld" the
// stem "zon" with "e" and "a.dld". The marker of a set is its primary's name
// in lower case with ".replace" after it, whoever names the set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outputs/replace.h"

namespace outputs {

// The set of files at paths (the primary first); its family is their
// extensions. ReplaceSetValid tells whether it can be replaced (every path in
// one folder, each extension at most 16 bytes).
ReplaceSet OutputSetOf(const std::vector<std::string>& paths);

// A boundary file and the files that go with it, the files of its set: the
// boundary file, its attribute file, named by the one rule gsbbuild writes
// it and Zonelib finds it (GsaAttributePath, formats/gsaname.h), and the
// record of the code page its names are in ("nc.gsb.cpg",
// formats::CodePageRecordOf), in that order; a boundary file whose name
// leaves the record's no room within the host's limit of a name
// (platform::kNameMax) has none. A writer gives each a new file or none: an
// earlier attribute file or record goes with the boundary file it
// described.
std::vector<std::string> BoundaryPairPaths(std::string_view boundary);
// A boundary file and the files that go with it as one set, the boundary
// file primary. The set keeps its names (ReplaceSet::keepNames): a name
// that held a boundary file holds the old one or the new one at every
// instant of a replace, whatever stops it.
ReplaceSet BoundaryPairSet(std::string_view boundary);

// For a reader of a boundary file, which writes nothing: waits while another
// live process replaces its set (kReplaceWaitMicros at most), then
// tells whether it can be opened as it lies. kOk when no replace is under
// way, or one was cut short but left the pair whole (the boundary file at
// its name with its own attribute file and record, old or new); kBusy after
// the wait; kCutShort when a replace was cut short and left the boundary
// file without its own companions (the old boundary file beside a new
// attribute file, or none) or not at its name (the next writer into it
// settles the journal: *forward, when given, says whether it puts the new
// files in, its journal being committed, or the old ones back); kInvalid
// when the journal left is one no run follows (ReplaceAwait), which the
// reader tells as the next run does (ReplaceJournalWayOut).
ReplaceStatus BoundaryPairReadable(std::string_view boundary, bool* forward = nullptr);

}  // namespace outputs
