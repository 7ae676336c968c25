// Output sets by their files (outputset.h).
#include "outputs/outputset.h"

#include <algorithm>

#include "formats/codepage.h"
#include "formats/gsaname.h"
#include "platform/env.h"

namespace outputs {

using platform::AsciiLower;
using platform::BaseNameOf;
using platform::DirectoryOf;
using platform::Env;
using platform::FileInfo;
using platform::NormalizeSeparators;

std::vector<std::string> BoundaryPairPaths(std::string_view boundary) {
  const std::string path(boundary);
  std::vector<std::string> paths = {path, GsaAttributePath(path)};
  // A boundary file named within four characters of the host's limit of a
  // name leaves its record none.
  const std::string record = formats::CodePageRecordOf(path);
  if (BaseNameOf(NormalizeSeparators(record)).size() <= platform::kNameMax) paths.push_back(record);
  return paths;
}

ReplaceSet OutputSetOf(const std::vector<std::string>& paths) {
  ReplaceSet set;
  if (paths.empty()) return set;
  const std::string first = NormalizeSeparators(paths[0]);
  set.folder = DirectoryOf(first);
  std::vector<std::string> names;
  for (const std::string& path : paths) {
    const std::string normal = NormalizeSeparators(path);
    // A file of another folder: a set that ReplaceSetValid refuses.
    if (DirectoryOf(normal) != set.folder) return ReplaceSet{};
    names.emplace_back(BaseNameOf(normal));
  }
  size_t shared = names[0].size();
  for (const std::string& name : names) {
    size_t n = 0;
    while (n < std::min(shared, name.size()) && AsciiLower(name[n]) == AsciiLower(names[0][n])) ++n;
    shared = n;
  }
  const size_t dot = names[0].rfind('.', shared == 0 ? 0 : shared - 1);
  size_t stem = dot != std::string::npos && dot < shared ? dot : shared;
  // Each file keeps a suffix of its own (a single name without an
  // extension is all suffix).
  for (const std::string& name : names) stem = std::min(stem, name.empty() ? 0 : name.size() - 1);
  set.stem = names[0].substr(0, stem);
  for (const std::string& name : names) set.family.push_back(name.substr(stem));
  set.primary = set.family[0];
  return set;
}

ReplaceSet BoundaryPairSet(std::string_view boundary) {
  ReplaceSet set = OutputSetOf(BoundaryPairPaths(boundary));
  set.keepNames = true;
  return set;
}

ReplaceStatus BoundaryPairReadable(std::string_view boundary, bool* forward) {
  const ReplaceSet set = BoundaryPairSet(boundary);
  bool whole = false;
  const ReplaceStatus status = ReplaceAwait(set, 0, &whole, forward);
  if (status != ReplaceStatus::kCutShort) return status;
  FileInfo info;
  return whole && Env::Current().PathStat(boundary, &info) == 0 ? ReplaceStatus::kOk
                                                                : ReplaceStatus::kCutShort;
}

}  // namespace outputs
