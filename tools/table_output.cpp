#include "tools/table_output.h"

#include <cstdio>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"

namespace tableoutput {

namespace {

void SayWaitingFor(const char* program, const std::string& path) {
  const std::string text = outputs::ReplaceWaitText(path, outputs::OutputSetOf({path}));
  if (!text.empty()) std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}

// The library's own words for its failure of code: its first error record,
// with the journal and the reason it names; "" when the record is of
// another code (or there is none).
std::string LibraryWords(int32_t code) {
  const layerio::ErrorStack* stack = layerio::Errors().errors;
  if (!stack || stack->count == 0 || stack->records[0].code != code) return std::string();
  return layerio::ErrorFormat(stack->records[0]);
}

}  // namespace

bool Exists(const std::string& path) {
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  return env.LinkStat(env.ResolveExisting(path), &info) == 0;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         platform::AsciiEqualsIgnoreCase(text.substr(text.size() - end.size()), end);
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

bool SayTableReplaceRefused(const char* program, int32_t code, const std::string& path) {
  const std::string marker = outputs::ReplaceMarkerOf(outputs::OutputSetOf({path}));
  if (code == PX_ERROR_REPLACE_UNDER_WAY) {
    std::fprintf(stderr, "%s: %s\n", program, ReplaceBusyText(path, marker).c_str());
    return true;
  }
  if (code == PX_ERROR_ROW_JOURNAL) {
    const std::string words = LibraryWords(code);
    std::fprintf(stderr, "%s: %s cannot be replaced: %s (error %d)\n", program, path.c_str(),
                 words.empty() ? "a row journal beside it was not played, and no file was changed"
                               : words.c_str(),
                 int(code));
    return true;
  }
  if (code == PX_ERROR_REPLACE_JOURNAL) {
    std::fprintf(stderr,
                 "%s: %s, beside %s, is a replace journal that is damaged, names files that are "
                 "not the table's own, or is not yours alone: it was not followed, and nothing "
                 "was written\n",
                 program, marker.c_str(), path.c_str());
    return true;
  }
  return false;
}

bool SettleTable(const char* program, const std::string& path) {
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return true;
  SayWaitingFor(program, path);
  bool said = false;
  if (const PXTableHandle table = PXOpenTable(path.c_str(), PX_OPEN_READ))
    PXCloseTable(table);
  else
    said = SayTableReplaceRefused(program, PXGetLastError(), path);
  PXShutdown();
  return !said;
}

int32_t RenameIntoPlace(const char* program, const std::string& staged, const std::string& output,
                        void (*onFailure)(const std::string& output, bool renamed), bool* said) {
  // A full path: the library renames a bare name within the staged folder.
  std::string name;
  if (!platform::Env::Current().FullPathOfName(output, &name)) name = output;
  SayWaitingFor(program, output);
  const PXTableHandle table = PXOpenTable(staged.c_str(), PX_OPEN_READ_WRITE);
  int32_t code = 0;
  if (!table || !PXRenameTable(table, name.c_str())) {
    code = PXGetLastError();
    if (onFailure)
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
