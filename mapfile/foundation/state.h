// The foundation's process-wide state that crosses its families.
//
// The library is single-threaded by contract. Each family keeps its own
// state beside its code (the error stack in error.h, the charsets in
// charset.h, the locale's values in locale.h, the file table in
// file_internal.h, ...); what stays here is read by several families: the
// running session (date texts, expressions, the locale's separators, value
// conversion). Nothing of the foundation is exported from liblayerio.so.
#pragma once

#include "mapfile/foundation/session.h"

namespace layerio {

struct FoundationState {
  Session* session = nullptr;
};

// The one instance (state.cpp); a plain object so that hot paths reach it
// without a guard.
extern FoundationState gFoundationState __attribute__((visibility("hidden")));
inline FoundationState& State() { return gFoundationState; }

}  // namespace layerio
