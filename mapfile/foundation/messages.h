// The built-in message table of the foundation (see messages.cpp) and the
// fixed texts the error routines use.
#pragma once

#include <cstdint>

namespace layerio {

struct MsgRow {
  uint32_t id;
  const char* text;
  // A refusal-words row whose ^0 is the system's error number, which the
  // words give as the system's text of it.
  bool systemError = false;
};

// Ended by the row {0, null}.
extern const MsgRow kMessageTable[];
// The collation definitions of the normalization tables (norm_definitions.cpp),
// ids kNormDefinitionFirstId and up; ended like the table above.
extern const MsgRow kNormDefinitionTable[];
inline constexpr int32_t kNormDefinitionFirstId = 10000;

// The first row with the id, or null: the message table first, then (for the
// definition ids) the definitions.
const MsgRow* MsgFind(int32_t id);

// The words of a refusal that names what was refused by its record's
// arguments (messages.cpp's kRefusalWordsTable): the first row of the id,
// or with `after` the next row of the id behind it; null when there is
// none. ErrorWords reads them.
const MsgRow* MsgFindRefusalWords(int32_t id, const MsgRow* after = nullptr);
// What a code the library pushes stands for ("the row cannot be written"),
// without what its record names; null for a code the library does not push.
const char* MsgCodeDescription(int32_t id);

// For tests: rows (ended by {0, null}) searched before all others, so that a
// test can stand in definitions of its own; null removes them.
void MsgSetOverrideRows(const MsgRow* rows);

inline constexpr const char* kMsgResourceMissingText =
    "Program cannot run because required resource was not found.  Executable file may be "
    "damaged.";
inline constexpr const char* kMsgInternalErrorText = "Internal Error: %u";
inline constexpr const char* kMsgNoBufferText = "Unable to allocate string resource buffer.";
inline constexpr const char* kMsgNoResourceFormat = "Unable to access string resource (%d)";

}  // namespace layerio
