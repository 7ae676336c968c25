#include "tools/table_output.h"

#include <cerrno>
#include <cstdio>

#include "layerio.h"
#include "mapfile/foundation/error.h"
#include "outputs/outputset.h"
#include "outputs/replace.h"
#include "platform/env.h"

namespace tableoutput {

namespace {

// The library's own words for its failure of code: its first error record,
// with the journal and the reason it names; "" when the record is of
// another code (or there is none).
std::string LibraryWords(int32_t code) {
  const layerio::ErrorStack* stack = layerio::Errors().errors;
  if (!stack || stack->count == 0 || stack->records[0].code != code) return std::string();
  return layerio::ErrorFormat(stack->records[0]);
}

}  // namespace

int DiskWatch::Noted(int result) {
  if (result < 0 && (errno == ENOSPC || errno == EDQUOT)) full_ = true;
  return result;
}

int64_t DiskWatch::Wrote(int64_t done, size_t) {
  if (done < 0) Noted(-1);
  return done;
}

int DiskWatch::Open(std::string_view path, unsigned flags, int permission) {
  const int fd = EnvWrapper::Open(path, flags, permission);
  return (flags & platform::kCreate) ? Noted(fd) : fd;
}
int64_t DiskWatch::Write(int fd, const void* bytes, size_t count) {
  return Wrote(EnvWrapper::Write(fd, bytes, count), count);
}
int64_t DiskWatch::WriteAt(int fd, const void* bytes, size_t count, int64_t offset) {
  return Wrote(EnvWrapper::WriteAt(fd, bytes, count, offset), count);
}
int DiskWatch::Truncate(int fd, int64_t length) { return Noted(EnvWrapper::Truncate(fd, length)); }
int DiskWatch::Sync(int fd) { return Noted(EnvWrapper::Sync(fd)); }
int DiskWatch::CloseStream(std::FILE* stream) {
  // A stream's writes fail out of the Env's sight (a flush): its error
  // stays marked on it, the errno of the failure with it until it closes.
  if (std::ferror(stream)) Noted(-1);
  return EnvWrapper::CloseStream(stream) == 0 ? 0 : Noted(-1);
}
int DiskWatch::Rename(std::string_view from, std::string_view to) {
  return Noted(EnvWrapper::Rename(from, to));
}
int DiskWatch::MakeDirectory(std::string_view path) {
  return Noted(EnvWrapper::MakeDirectory(path));
}
int DiskWatch::Link(std::string_view from, std::string_view to) {
  return Noted(EnvWrapper::Link(from, to));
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
  const std::string left = outputs::ReplaceLeftText(set);
  if (left.empty()) return text;
  const std::string base = marker.substr(0, marker.size() - std::string_view(".replace").size());
  return text + ". Of the output's files, " + left +
         ". Put the files you want at their names, then remove " + marker + ", " + base +
         ".replace-old and " + base + ".replace-new, and run again";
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
    std::fprintf(stderr, "%s: %s\n", program, JournalRefusedText(path, TableFilesOf(path)).c_str());
    return true;
  }
  return false;
}

bool SettleTable(const char* program, const std::string& path) {
  if (PXInitialize(PX_INTERFACE_NUMBER) != 1) return true;
  outputs::SayWaitingFor(path, outputs::OutputSetOf({path}), ProgramSay(program));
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
  outputs::SayWaitingFor(output, outputs::OutputSetOf({output}), ProgramSay(program));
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
