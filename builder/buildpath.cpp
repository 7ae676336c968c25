/*
 * Derives the paths of one build from its output and input names: the output's folder, log and
 * attribute file, the companion files of an input, the kind of an input, and fresh names for
 * temporary files. Lookups go through platform::Env, which resolves a name that does not exist
 * exactly by ignoring letter case. Nothing here creates a file that is left behind.
 */
#include "builder/buildpath.h"

#include "formats/gsaname.h"
#include "formats/inputfiles.h"
#include "platform/env.h"

std::string OutputFolder(std::string_view output) {
  const size_t name = platform::SplitPath(output).name;
  // The name part starts after the last separator, so name - 1 drops that separator:
  // "out/area.gsb" gives "out". A name starting at 0 means the path has no folder.
  return name == 0 ? std::string() : std::string(output.substr(0, name - 1));
}

std::string LogPathOf(std::string_view output) { return std::string(output) + ".log"; }

std::string AttributePathOf(std::string_view output) {
  return GsaAttributePath(std::string(output));
}

std::string CompanionPath(std::string_view path, std::string_view extension) {
  std::string companion(path);
  // A path shorter than the extension has all of its characters replaced by the extension's last
  // ones.
  const size_t n = std::min(extension.size(), companion.size());
  const size_t start = companion.size() - n;
  for (size_t i = 0; i < n; ++i) {
    char& c = companion[start + i];
    const char e = extension[extension.size() - n + i];
    // Each replaced character keeps its own case, so "Roads.Shp" with "dbf" gives "Roads.Dbf"
    // before the lookup.
    c = platform::AsciiIsUpper(c) ? platform::AsciiUpper(e) : platform::AsciiLower(e);
  }
  std::string resolved = platform::Env::Current().ResolveExisting(companion);
  // Keep the caller's separators when nothing was found.
  return resolved == platform::NormalizeSeparators(companion) ? companion : resolved;
}

std::string InputKind(std::string_view input) {
  std::string_view database = formats::AccessDatabasePart(input);
  // For "db.mdb:table" the kind comes from "db.mdb", giving "MDB".
  std::string kind(platform::ExtensionOf(database.empty() ? input : database));
  for (char& c : kind) c = platform::AsciiUpper(c);
  return kind;
}

bool InputExists(std::string_view input) {
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  if (env.PathStat(input, &info) == 0) return true;
  std::string_view database = formats::AccessDatabasePart(input);
  // An Access table name is not itself a file, so its database part must exist and be a regular
  // file rather than a folder.
  return !database.empty() && env.PathStat(database, &info) == 0 && !info.directory;
}

std::vector<std::string> InputsNamedLike(std::string_view input) {
  platform::Env& env = platform::Env::Current();
  std::vector<std::string> found;
  for (const char* extension : {".shp", ".tab", ".pxf", ".dbf", ".csv", ".txt", ".mdb"}) {
    const std::string path = env.ResolveExisting(std::string(input) + extension);
    platform::FileInfo info;
    // Only regular files count, so a folder named like input.shp is skipped.
    if (env.RawStat(path, &info) == 0 && info.regular) found.push_back(path);
  }
  return found;
}

std::string FreshFileName(std::string_view directory, std::string_view prefix,
                          std::string_view suffix) {
  platform::Env& env = platform::Env::Current();
  std::string name;
  // Creating the file exclusively reserves a name that did not exist; it is closed and removed at
  // once, leaving only the name.
  int fd =
      env.CreateTemp(directory.empty() ? std::string_view(".") : directory, prefix, suffix, &name);
  if (fd < 0) return std::string();
  env.Close(fd);
  env.Remove(name);
  return name;
}

std::string FreshNameBeside(std::string_view path, std::string_view marker,
                            std::string_view suffix) {
  const std::string stem(
      platform::StemOf(platform::BaseNameOf(platform::NormalizeSeparators(path))));
  // The unique part is six characters; the name stays one the host takes
  // however long the path's own is.
  const size_t room = platform::kNameMax - marker.size() - 6 - suffix.size();
  // The stem is cut to the room left, then marker is appended, and FreshFileName adds the unique
  // part and suffix in the path's folder.
  return FreshFileName(OutputFolder(path), platform::FitName(stem, room) + std::string(marker),
                       suffix);
}
