// The journal of a replace (replace.h gives its bytes) as records, with its
// encoder, its checked decoder and the check of its names, for the replace
// and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace outputs {

inline constexpr char kJournalMagic[] = "GSBRPL2\n";
// What every journal of ours, of any version, starts with.
inline constexpr std::string_view kJournalFamilyMagic = "GSBRPL";
inline constexpr size_t kJournalMost = 64 * 1024;
inline constexpr size_t kJournalEntriesMost = 32;
inline constexpr size_t kExtensionMost = 16;  // ".ext" with its dot

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

struct JournalEntry {
  std::string target;  // its name at the target
  std::string inner;   // the new file's name in the new folder; empty: none
  bool hasOld = false;
  bool hasNew = false;
  FileIdentity old, fresh;
};

struct ReplaceJournal {
  char phase = 'B';
  bool asideMade = false;
  bool newMade = false;
  bool newOwn = true;
  // The new files go in by a rename over the old ones, once committed, and
  // nothing at a target moves before (a set that keeps its names).
  bool forward = false;
  FileIdentity aside, fresh;     // the own folders
  platform::RunIdentity writer;  // who wrote the journal (Env::RunOf)
  std::string stem, primary;
  std::vector<JournalEntry> entries;
};

// Phases.
inline constexpr char kPhaseBegun = 'B';
inline constexpr char kPhaseMoving = 'M';
inline constexpr char kPhaseHanded = 'H';
inline constexpr char kPhaseCommitted = 'C';

std::string EncodeJournal(const ReplaceJournal& journal);
// False when the bytes are no whole journal of this version: the magic, the
// length, the check value, every length within its limits, a known phase
// and flags.
bool DecodeJournal(std::string_view bytes, ReplaceJournal* out);
// True when every name of the journal is one of the set's own for a marker
// of that file name: the stem and primary derive the marker's name, the
// primary is of the family, each target is the stem with an extension of
// the family, each name in the own folders "f" with one; all plain names,
// no two targets alike.
bool JournalNamesOwn(const ReplaceJournal& journal, std::string_view markerName,
                     const std::vector<std::string>& family);

// The marker's base ("<stem><primary>" in lower case, fitted) and the own
// folders' suffixes.
std::string MarkerBaseOf(std::string_view stem, std::string_view primary);
inline constexpr std::string_view kMarkerSuffix = ".replace";
inline constexpr std::string_view kAsideSuffix = ".replace-old";
inline constexpr std::string_view kNewSuffix = ".replace-new";

}  // namespace outputs
