// What gsbbuild and gsbtool say when the id field asked for is not a field
// of the input. The boundary engine opens the input all the same, names the
// objects by the input's first field, and leaves a warning in the library
// context: code kIdFieldWarningCode with a detail that starts with
// kIdFieldWarningMark ("WARNING: Specified id parameter could not be found.
// Parameter set to first column in .dbf file."). A program prints that
// detail, then IdFieldsLine: the field looked for and the fields the input
// has, the first of which now names the objects. Both programs say it from
// here, in the same words: gsbbuild on standard output (and into its log),
// gsbtool on standard error.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

inline constexpr int32_t kIdFieldWarningCode = 106;
inline constexpr std::string_view kIdFieldWarningMark = "WARNING:";

// Whether the engine's error (its code and detail) is the warning an
// input's open leaves.
inline bool IsIdFieldWarning(int32_t code, const char* detail) {
  return code == kIdFieldWarningCode && detail &&
         std::string_view(detail).substr(0, kIdFieldWarningMark.size()) == kIdFieldWarningMark;
}

// "The id field NAMEE is not a field of nc.dbf; its fields are: AREA,
// PERIMETER, ...", with its line end; "(none)" for an input without fields.
inline std::string IdFieldsLine(std::string_view idField, std::string_view file,
                                const std::vector<std::string>& fields) {
  std::string list;
  for (const std::string& f : fields) list += (list.empty() ? "" : ", ") + f;
  if (list.empty()) list = "(none)";
  std::string line = "The id field ";
  line.append(idField).append(" is not a field of ").append(file);
  return line + "; its fields are: " + list + ".\n";
}

}  // namespace formats
