// The running session as the foundation sees it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layerio {

// One entry of a session's variable table: the variable's name, ended by a
// NUL inside the entry, at its start; the statement code owns the rest.
constexpr size_t kSessionVariableSize = 43;

// What the foundation reads of the table code's session record.
struct Session {
  int16_t monthFirst;     // date texts month first
  int16_t twoDigitPivot;  // -1 none
  int16_t ignoreLocaleSeparators;
  // The session's variables, owned by whoever owns the record:
  // variableCount entries of kSessionVariableSize bytes.
  const char* variables = nullptr;
  int16_t variableCount = 0;
};
// The running session, null when none (set by the interface frame).
Session* CurrentSession();
void SetCurrentSession(Session* session);

}  // namespace layerio
