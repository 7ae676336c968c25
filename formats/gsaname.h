// The attribute file's name beside a boundary file: gsbbuild writes it by
// this rule, Zonelib opens it by it, the replace of a boundary file takes it
// with it (outputs/outputset.h) and gsbtool spares it as a file read with
// its input (base/gsaformat.h holds the file's layout).
#pragma once

#include <string>

#include "platform/env.h"

// The companion-name rule, the one rule by which gsbbuild names the
// attribute file it writes and Zonelib finds it beside a boundary file: the
// path with its last character replaced by 'a' ('A' when that character is
// an upper-case letter), X.GSB giving X.GSA and nc.out nc.oua. Opening
// ignores letter case when the exact name does not exist.
inline std::string GsaAttributeFileName(std::string path) {
  if (!path.empty()) path.back() = (path.back() >= 'A' && path.back() <= 'Z') ? 'A' : 'a';
  return path;
}

// The name an attribute file is opened by: ".dld" appended to a name without
// an extension (no '.' after its last '/', '\' or ':'), any other name
// unchanged.
inline std::string GsaOpenName(const std::string& name) {
  return platform::SplitPath(name, "/\\:").dot != std::string::npos ? name : name + ".dld";
}

// The attribute file beside the boundary file at path, as it is written and
// opened: both rules above (a boundary file "zone" has "zona.dld").
inline std::string GsaAttributePath(const std::string& path) {
  return GsaOpenName(GsaAttributeFileName(path));
}
