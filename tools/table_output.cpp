#include "tools/table_output.h"

#include <cstdio>
#include <cstring>

#include "layerio.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"

namespace tableoutput {

std::string LibraryRefusalWords(int32_t code) {
  char words[PX_ERROR_TEXT_SIZE];
  if (PXGetLastError() == code && PXGetLastErrorText(words, sizeof words)) return words;
  if (code == PX_ERROR_UNKNOWN_DATUM || code == PX_ERROR_UNKNOWN_ELLIPSOID)
    return PX_ERROR_UNKNOWN_DATUM_TEXT;
  return std::string();
}

bool Exists(const std::string& path) {
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  return env.LinkStat(env.ResolveExisting(path), &info) == 0;
}

std::string BlankRefusal(std::string_view role, const std::string& name, std::string_view blank,
                         bool write) {
  return std::string(role) + " '" + name + "' " + std::string(blank) +
         ", which the map-table library drops: it would " + (write ? "write" : "read") +
         " another table";
}

std::string ReplaceBusyText(const std::string& output, const std::string& marker) {
  return "another program is replacing " + output + " (it holds " + marker +
         "); nothing was written: run again when it has finished, or end it if it is stopped";
}

std::string JournalRefusedText(const std::string& output, const outputs::ReplaceSet& set) {
  std::string marker = outputs::ReplaceMarkerOf(set);
  if (marker.compare(0, 2, "./") == 0) marker.erase(0, 2);
  std::string text = marker + ", beside " + output +
                     ", is a replace journal that cannot be followed (it is damaged, names "
                     "files that are not the output's own, is not yours alone, or came with a "
                     "copy of its folder, whose files are not those it recorded): it and the "
                     "output are left as they are, and nothing was written";
  // The way out every program and reader gives.
  return text + ". " + outputs::ReplaceJournalAccount(set, "the output's") + ", and run again";
}

namespace {

// A map table's files, as far as a program tells what a replace of it
// left: the definition and the companions of a native or dBASE table.
outputs::ReplaceSet TableFilesOf(const std::string& path) {
  outputs::ReplaceSet set = outputs::OutputSetOf({path});
  for (const char* extension : {".DAT", ".DBF", ".MAP", ".ID", ".IND"})
    if (!platform::AsciiEqualsIgnoreCase(extension, set.primary)) set.family.push_back(extension);
  return set;
}

}  // namespace

std::function<void(const std::string& sentence)> ProgramSay(const char* program) {
  return [program](const std::string& sentence) {
    std::fprintf(stderr, "%s: %s\n", program, sentence.c_str());
  };
}

namespace {

// The codes of a table the library does not read as it is written, which
// no replace or later open mends: a map file's projection, unit, datum or
// ellipsoid it does not know, a definition's charset, a damaged map file or
// object index, a data file cut short.
constexpr int32_t kUnreadTableCodes[] = {PX_ERROR_UNKNOWN_UNIT,
                                         PX_ERROR_UNKNOWN_PROJECTION,
                                         PX_ERROR_UNKNOWN_DATUM,
                                         PX_ERROR_UNKNOWN_ELLIPSOID,
                                         PX_ERROR_BAD_CHARSET,
                                         1340,
                                         386};

bool TableUnread(int32_t code) {
  for (const int32_t c : kUnreadTableCodes)
    if (c == code) return true;
  return false;
}

// The refusal of a table at path for a reason the library's settling
// gives, `what` naming what could not be done to it ("replaced",
// "opened"); false when code is none of them.
bool SayRefused(const char* program, int32_t code, const std::string& path, const char* what) {
  const std::string marker = outputs::ReplaceMarkerOf(outputs::OutputSetOf({path}));
  if (code == PX_ERROR_REPLACE_UNDER_WAY) {
    std::fprintf(stderr, "%s: %s\n", program, ReplaceBusyText(path, marker).c_str());
    return true;
  }
  if (code == PX_ERROR_ROW_JOURNAL) {
    const std::string words = LibraryRefusalWords(code);
    std::fprintf(stderr, "%s: %s cannot be %s: %s (error %d)\n", program, path.c_str(), what,
                 words.empty() ? "a row journal beside it was not played, and no file was changed"
                               : words.c_str(),
                 int(code));
    return true;
  }
  if (code == PX_ERROR_REPLACE_JOURNAL) {
    std::fprintf(stderr, "%s: %s\n", program, JournalRefusedText(path, TableFilesOf(path)).c_str());
    return true;
  }
  if (const std::string words = LibraryRefusalWords(code); TableUnread(code) && !words.empty()) {
    std::fprintf(stderr, "%s: %s cannot be %s: %s (error %d)\n", program, path.c_str(), what,
                 words.c_str(), int(code));
    return true;
  }
  return false;
}

}  // namespace

bool SayTableReplaceRefused(const char* program, int32_t code, const std::string& path) {
  return SayRefused(program, code, path, "replaced");
}

namespace {

// Opens the table at path for reading, so that the library settles what a
// killed run left beside it; false, said with `what` naming what could not
// be done to it, when the library's settling refused it.
bool Settles(const char* program, const std::string& path, const char* what) {
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return true;
  outputs::SayWaitingFor(path, outputs::OutputSetOf({path}), ProgramSay(program));
  bool said = false;
  if (const PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    PXCloseTable(table);
  else
    said = SayRefused(program, PXGetLastError(), path, what);
  PXShutdown();
  return !said;
}

}  // namespace

bool SettleTable(const char* program, const std::string& path) {
  return Settles(program, path, "replaced");
}

bool InputTableSettles(const char* program, const std::string& path) {
  return Settles(program, path, "opened");
}

int32_t RenameIntoPlace(const char* program, const std::string& staged, const std::string& output,
                        void (*onFailure)(const std::string& output, bool renamed), bool* said,
                        std::string* words) {
  // A full path: the library renames a bare name within the staged folder.
  std::string name;
  if (!platform::Env::Current().FullPathOfName(output, &name)) name = output;
  outputs::SayWaitingFor(output, outputs::OutputSetOf({output}), ProgramSay(program));
  const PXTableHandle table = PXOpenTable(staged.c_str(), PX_OPEN_READ_WRITE);
  int32_t code = 0;
  bool forward = false;
  if (!table || !PXRenameTable(table, name.c_str())) {
    code = PXGetLastError();
    if (words) *words = LibraryRefusalWords(code);
    // A step past the commit failed where the old table's files had no
    // second name to come back from (another user's, or no hard links
    // there): the new table is whole and its replace left for the next.
    const outputs::ReplaceSet set = TableFilesOf(output);
    if (table && outputs::ReplaceUnderway(set, &forward) && forward) {
      std::fprintf(stderr,
                   "%s: %s cannot be put in place whole (error %d): its new files are whole, "
                   "and the next run into it, or any open of it, puts the rest of them in place "
                   "(its journal is %s)\n",
                   program, output.c_str(), int(code), outputs::ReplaceMarkerOf(set).c_str());
      if (said) *said = true;
    } else if (onFailure)
      onFailure(output, false);
    else if (said)
      *said = SayTableReplaceRefused(program, code, output);
  }
  if (table && !PXCloseTable(table) && !code) {
    code = PXGetLastError();
    if (onFailure) onFailure(output, true);
  }
  return code;
}

}  // namespace tableoutput
