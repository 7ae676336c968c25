#include "formats/inputfiles.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "platform/env.h"

namespace formats {

// The rules stand on the seam's paths, files and ASCII classes.
using namespace platform;

namespace {

// The extension of the path's file name without its dot (StemOf's rule),
// upper-cased; empty when it has none.
std::string KindOf(std::string_view path) {
  std::string kind(ExtensionOf(path));
  for (char& c : kind) c = AsciiUpper(c);
  return kind;
}

// stem + extension, as an existing file of that name in any letter case has
// it.
std::string Companion(std::string_view stem, std::string_view extension) {
  return Env::Current().ResolveExisting(std::string(stem) + std::string(extension));
}

// The readers (the engines' shapefile and xBase readers, the map-table
// library) name a file's companions by their own rule (StemBeforeLastDot):
// it gives the stem of a path whose kind is known, and that of a data file a
// definition names, whatever its name.
void AddCompanions(std::string_view path, std::initializer_list<const char*> extensions,
                   std::vector<std::string>* files) {
  for (const char* extension : extensions)
    files->push_back(Companion(StemBeforeLastDot(path), extension));
}

// The memo and index files the xBase engine opens by a table's stem.
void AddDbaseCompanions(std::string_view dbf, std::vector<std::string>* files) {
  AddCompanions(dbf, {".dbt", ".fpt", ".cdx", ".mdx"}, files);
}

void AddShapefileCompanions(std::string_view shp, std::vector<std::string>* files) {
  AddCompanions(shp, {".shx", ".dbf", ".prj", ".cpg"}, files);
  AddDbaseCompanions(shp, files);
}

// The first kDefinitionScanLimit bytes of a file; empty when it cannot be
// read.
std::string ReadHead(std::string_view path) {
  Env& env = Env::Current();
  const int fd = env.Open(path, kRead);
  if (fd < 0) return std::string();
  std::string text(kDefinitionScanLimit, '\0');
  size_t used = 0;
  while (used < text.size()) {
    const int64_t n = env.Read(fd, text.data() + used, text.size() - used);
    if (n <= 0) break;
    used += size_t(n);
  }
  env.Close(fd);
  text.resize(used);
  return text;
}

// What a definition says of its data: the names of its File clauses, the
// word of its first Type clause, the charset its Type clause names and
// the one of its "!charset" line.
struct DefinitionData {
  std::vector<std::string> files;
  std::string type;
  std::string typeCharset;
  std::string headerCharset;
};

// Reads the clauses as the definition reader's tokenizer splits them:
// header lines begin with '!', a "'" outside a string comments out the rest
// of its line, a string runs between double quotes (a doubled quote stands
// for one) and ends at the end of its line at the latest, words are runs of
// letters, digits and '_'; everything else is one character of punctuation.
DefinitionData ScanDefinition(std::string_view text) {
  enum class Kind { kWord, kString, kOther };
  DefinitionData data;
  Kind previousKind = Kind::kOther;
  std::string previous;
  auto take = [&](Kind kind, std::string token) {
    if (previousKind == Kind::kWord && AsciiEqualsIgnoreCase(previous, "file") &&
        kind == Kind::kString)
      data.files.push_back(token);
    if (previousKind == Kind::kWord && AsciiEqualsIgnoreCase(previous, "type") &&
        kind == Kind::kWord && data.type.empty())
      data.type = token;
    if (previousKind == Kind::kWord && AsciiEqualsIgnoreCase(previous, "charset") &&
        kind == Kind::kString && data.typeCharset.empty())
      data.typeCharset = token;
    previousKind = kind;
    previous = std::move(token);
  };
  auto isWordChar = [](char c) { return AsciiIsAlpha(c) || AsciiIsDigit(c) || c == '_'; };
  size_t p = 0;
  while (p < text.size()) {
    // A definition written in a Mac charset ends its lines in CR alone.
    const size_t end = std::min(text.find_first_of("\r\n", p), text.size());
    std::string_view line = text.substr(p, end - p);
    p = end + 1;
    if (!line.empty() && line[0] == '!') {
      constexpr std::string_view kCharsetLine = "!charset";
      if (data.headerCharset.empty() && line.size() > kCharsetLine.size() &&
          AsciiEqualsIgnoreCase(line.substr(0, kCharsetLine.size()), kCharsetLine) &&
          AsciiIsSpace(line[kCharsetLine.size()])) {
        std::string_view name = line.substr(kCharsetLine.size());
        while (!name.empty() && AsciiIsSpace(name.front())) name.remove_prefix(1);
        while (!name.empty() && AsciiIsSpace(name.back())) name.remove_suffix(1);
        data.headerCharset = name;
      }
      continue;
    }
    for (size_t i = 0; i < line.size();) {
      const char c = line[i];
      if (AsciiIsSpace(c)) {
        ++i;
      } else if (c == '\'') {
        break;
      } else if (c == '"') {
        std::string value;
        for (++i; i < line.size(); ++i) {
          if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
              value += '"';
              ++i;
              continue;
            }
            ++i;
            break;
          }
          value += line[i];
        }
        take(Kind::kString, std::move(value));
      } else if (isWordChar(c)) {
        const size_t start = i;
        while (i < line.size() && isWordChar(line[i])) ++i;
        take(Kind::kWord, std::string(line.substr(start, i - start)));
      } else {
        take(Kind::kOther, std::string(1, c));
        ++i;
      }
    }
  }
  return data;
}

// The data extension of a definition's Type word when it names no File.
const char* DataExtensionOfType(std::string_view type) {
  struct Entry {
    const char* type;
    const char* extension;
  };
  static constexpr Entry kEntries[] = {{"DBF", ".DBF"}, {"SHAPEFILE", ".DBF"}, {"ASCII", ".TXT"},
                                       {"WKS", ".WKS"}, {"XLS", ".XLS"},       {"ACCESS", ".MDB"}};
  for (const Entry& e : kEntries)
    if (AsciiEqualsIgnoreCase(type, e.type)) return e.extension;
  return ".DAT";
}

void AddTableCompanions(std::string_view definition, std::vector<std::string>* files) {
  AddCompanions(definition, {".DAT", ".MAP", ".ID", ".IND"}, files);
  const DefinitionData data = ScanDefinition(ReadHead(definition));
  std::vector<std::string> named;
  for (const std::string& file : data.files) {
    const std::string path = NormalizeSeparators(file);
    if (path.empty()) continue;
    named.push_back(Env::Current().ResolveExisting(
        path[0] == '/' ? path : JoinPath(DirectoryOf(definition), path)));
  }
  if (data.files.empty())
    named.push_back(Companion(StemBeforeLastDot(definition), DataExtensionOfType(data.type)));
  for (const std::string& path : named) {
    files->push_back(path);
    if (AsciiEqualsIgnoreCase(data.type, "SHAPEFILE")) {
      files->push_back(Companion(StemBeforeLastDot(path), ".shp"));
      AddShapefileCompanions(path, files);
    } else if (AsciiEqualsIgnoreCase(ExtensionFromLastDot(path), ".dbf")) {
      AddDbaseCompanions(path, files);
    }
  }
}

// Whether two folders are one: the same folder on disk, or the same full
// path when either does not exist.
bool SameFolder(std::string_view a, std::string_view b) {
  Env& env = Env::Current();
  if (env.SameFile(a, b)) return true;
  std::string fullA, fullB;
  return env.FullPath(a, &fullA) && env.FullPath(b, &fullB) && fullA == fullB;
}

}  // namespace

std::string_view AccessDatabasePart(std::string_view input) {
  const size_t colon = input.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view database = input.substr(0, colon);
  return HasExtension(database, "mdb") ? database : std::string_view();
}

std::string TableCharset(std::string_view definition) {
  const DefinitionData data = ScanDefinition(ReadHead(definition));
  return data.typeCharset.empty() ? data.headerCharset : data.typeCharset;
}

std::vector<std::string> InputFiles(std::string_view input) {
  const std::string_view database = AccessDatabasePart(input);
  const std::string_view path = database.empty() ? input : database;
  std::vector<std::string> files = {std::string(path)};
  const std::string kind = KindOf(path);
  if (kind == "SHP") AddShapefileCompanions(path, &files);
  if (kind == "PXF") AddCompanions(path, {".pxd"}, &files);
  if (kind == "TAB") AddTableCompanions(path, &files);
  if (kind == "DBF") AddDbaseCompanions(path, &files);
  if (kind == "CSV" || kind == "TXT") AddCompanions(path, {".fmt"}, &files);
  return files;
}

bool WouldReplace(std::string_view output, const std::vector<std::string>& files) {
  Env& env = Env::Current();
  const std::string out = NormalizeSeparators(output);
  for (const std::string& file : files) {
    if (env.SameFile(file, out)) return true;
    const std::string in = NormalizeSeparators(file);
    if (AsciiEqualsIgnoreCase(BaseNameOf(in), BaseNameOf(out)) &&
        SameFolder(DirectoryOf(in), DirectoryOf(out)))
      return true;
  }
  return false;
}

}  // namespace formats
