// Whether a path can name a map table that a program makes or reads through
// the map-table library, exactly as the user gave it. gsbtool, lio and
// gsbbuild all ask here.
//
// The library drops blanks at the start of a file name, at its end and
// before a known extension ("mine .TAB" and " mine.TAB" both become
// mine.TAB), so such a name would reach another file than the one the user
// named: it is refused, never passed on.
//
// IsTableName(path): the file name's extension is ".TAB" in any letter
// case (platform::HasExtension: ".TAB" alone is a name without one).
// TableNameBlank(path): why the name is not kept as given ("begins with a
// blank", "ends with a blank", "has a blank before its extension"), or
// empty when it is.
#pragma once

#include <string_view>

#include "platform/env.h"

namespace formats {

inline bool IsTableName(std::string_view path) { return platform::HasExtension(path, "TAB"); }

inline std::string_view TableNameBlank(std::string_view path) {
  const std::string_view name = platform::BaseNameOf(path);
  if (name.empty()) return {};
  if (name.front() == ' ') return "begins with a blank";
  if (name.back() == ' ') return "ends with a blank";
  const std::string_view stem = platform::StemOf(name);
  if (stem.size() < name.size() && stem.back() == ' ') return "has a blank before its extension";
  return {};
}

}  // namespace formats
