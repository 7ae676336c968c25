// What gsbtool and lio share of writing an output: whether something is at
// an output's name, the settling of a map table's replace that a killed run
// left, the rename of a staged map table into place, and the sentences with
// which both refuse. Each program prints a sentence after its own name
// ("gsbtool: ", "lio: ").
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "tools/disk_watch.h"

namespace outputs {
struct ReplaceSet;
}

namespace tableoutput {

// The words of a full disk.
inline constexpr std::string_view kDiskFullText = "the disk is full (no space left on the device)";

// What follows an output's name when something is there and the user has
// not asked to replace it.
inline constexpr std::string_view kExistsText = "already exists (--overwrite replaces it)";

// Whether something is at path (its name resolved in any letter case, as the
// programs open it): a file, a folder, or a link, dangling or not. A link
// at an output is an output that exists: it is replaced, never followed,
// and only with --overwrite.
bool Exists(const std::string& path);

// The refusal of a table name with a blank the map-table library drops
// (formats::TableNameBlank): "<role> '<name>' <blank>, which the map-table
// library drops: it would write (or read) another table".
std::string BlankRefusal(std::string_view role, const std::string& name, std::string_view blank,
                         bool write);

// The voice of program for the sentences of the outputs library
// (outputs::SayWaitingFor): "<program>: <sentence>" on standard error.
std::function<void(const std::string& sentence)> ProgramSay(const char* program);

// The sentence of a file set another program is replacing: output, and the
// marker that program holds.
std::string ReplaceBusyText(const std::string& output, const std::string& marker);

// The refusal of a replace journal beside output (the marker of set) that
// cannot be followed: damaged, not the user's alone, or brought along with
// a copy of its folder, its files no longer those it recorded. When its
// folders hold files, it says which files at the output's names are old
// and where the others are; and what the user may do, as every program and
// reader of the set says it (outputs::ReplaceJournalWayOut).
std::string JournalRefusedText(const std::string& output, const outputs::ReplaceSet& set);

// What keeps a map table at path from being replaced now, said after
// program's name: another program replacing it (the library waited for it
// a bounded time), a replace journal beside it that is not followed, or a
// row journal that was not played (in the library's words: which journal,
// why, and what to do), or a table the library does not read as written (a
// map file on a datum, in a projection or a unit the library does not know;
// a definition's charset; a damaged map file or object index; a data file
// cut short), in the library's words (LibraryRefusalWords). False, and
// nothing said, when code is none of them. Called while the library's error records are those of
// the failure (before its next entry or its shutdown).
bool SayTableReplaceRefused(const char* program, int32_t code, const std::string& path);

// The library's words for the refusal whose code is the first error of the
// library's last entry (PXGetLastErrorText): the file and what is wrong
// with it ("its map file M is on datum 157, which the map-table library
// does not know, and is not read as if on another"; "/data/t.DAT cannot be
// read: another program is writing it; try again when it has finished"),
// or PX_ERROR_UNKNOWN_DATUM_TEXT for PX_ERROR_UNKNOWN_DATUM or
// PX_ERROR_UNKNOWN_ELLIPSOID without them; empty otherwise (the library's
// first error is not code). Called while the library's error records are
// those of the failure.
std::string LibraryRefusalWords(int32_t code);

// Has the map-table library settle a replace of the table at path that a
// killed run left (its open does), before anything is asked of the files
// there, so that a run finds the whole earlier table or none. False (said)
// when another program is replacing it still after the library's wait, or
// a journal beside it is not followed: the run then writes nothing. What
// else keeps the table from opening is met when it is replaced. Starts and
// shuts down the library itself.
bool SettleTable(const char* program, const std::string& path);

// Whether the map table at path, an input, opens for reading as far as
// the library's settling goes: false, said after program's name in the
// library's words, when another program is replacing it still, a replace
// journal beside it is not followed, or a row journal beside it was not
// played (which journal, why, and what to do), or its map file is on a
// datum the library does not know. Any other failure is left to the reader that opens it next,
// which says it in its own words. Starts and shuts down the library itself.
bool InputTableSettles(const char* program, const std::string& path);

// Gives the map table staged under `staged` (its definition, closed) the
// name and folder of output through the library's rename (started by the
// caller): its locks and its replace apply, and a link at the name is
// replaced, never followed. 0, or the library's code; onFailure, when
// given, is called at the failure, while the library's error records are
// still those of it: renamed false when the table was not renamed (before
// the staged table is closed), true when the renamed table was not closed.
// Without onFailure, a refusal SayTableReplaceRefused knows is said (and
// *said set). A rename that failed past its commit and left its replace for
// the next run to finish (the old table's files had no second name to come
// back from) is said so instead, whatever onFailure (*said set). *words,
// when given, takes the library's words for a table that was not renamed
// (LibraryRefusalWords), for the caller to say.
int32_t RenameIntoPlace(const char* program, const std::string& staged, const std::string& output,
                        void (*onFailure)(const std::string& output, bool renamed) = nullptr,
                        bool* said = nullptr, std::string* words = nullptr);

}  // namespace tableoutput
