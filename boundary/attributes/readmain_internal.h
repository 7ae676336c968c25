// The Dl interface's own: its context, the process-wide record and the
// decimal text of number fields. What the other families reach of the
// attribute files is the face's (boundary/attributes/attributes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/qerror.h"
#include "base/qlist.h"
#include "boundary/attributes/attributes.h"
#include "boundary/context/mainintn.h"
#include "zonelib.h"

// Characters of the name a context keeps.
inline constexpr size_t kDlNameSize = 256;
inline constexpr const char* kDlNullText = "Null value passed.";
inline constexpr const char* kDlVersionText = "Quistrel v34.04";

struct DlContext {
  QDlist files;  // the open files (Quistrel), owned
  char name[kDlNameSize + 1] = {};
  QError error;
};

// The process-wide record of the Dl interface.
pipError& DlGlobalError();
// Records "Null value passed." for the entry at line; returns false.
bool DlNullPassed(int line);

// The value of a number field stored with decimals, printed with that many
// decimals ("123.45" for 12345 and 2), whatever the host's locale.
std::string DlScaledText(int64_t value, uint32_t decimals);
