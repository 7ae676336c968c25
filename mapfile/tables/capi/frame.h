// The frames the exported PX* entries run in (pxmain.cpp: each entry is one
// frame around the body that does the work), built on the guard of an
// operation (Guard, interface.h), the only place an entry's try/catch lives:
//   InitCall(failure, body)      not initialised: `failure`, nothing recorded.
//       Otherwise the error record and the table its words name
//       (ErrorSubjectSet) are cleared and body() runs guarded: a
//       trapped fatal error (ErrorFatal with trapping on) or anything thrown
//       ends the entry with `failure` and code 479 (632 for an allocation
//       failure).
//   TableCall(handle, checks, failure, body)   InitCall, then HandleCheck
//       (interface.h): any failing check gives `failure`; otherwise
//       body(HandleSlot&). A refused call makes the handle's table, while
//       it has one, the subject of the error's words (SlotSubject).
//   RecordCall(failure, missing, body)   the frame of the entry that reads
//       the error record: not initialised, missing(); otherwise body() as in
//       InitCall, the record kept rather than cleared.
//   Unguarded(failure, body)     body() with nothing escaping, for the
//       entries that run without the initialisation check.
//   InitUnguarded(failure, body) not initialised: `failure`; otherwise as
//       Unguarded, the error record untouched.
// InitCall and TableCall may first empty an output of the entry (Emptied),
// so that the caller finds it empty also when the frame refuses the call.
#pragma once

#include <cstddef>
#include <cstring>

#include "mapfile/tables/interface.h"

namespace layerio {

// The `size` bytes of an entry's output at `out` (none when null), zeroed
// before the frame runs.
struct Emptied {
  void* out;
  size_t size;
  void Empty() const {
    if (out && size) std::memset(out, 0, size);
  }
};

template <class R, class Body>
R InitCall(R failure, Body&& body) {
  if (!Initialised()) return failure;
  return Guard(failure, [&]() -> R {
    // The entry's words name no table of an earlier entry's, also when it
    // runs within a caller's own guard (lio's).
    ErrorSubjectSet(nullptr);
    return body();
  });
}

template <class R, class Body>
R InitCall(R failure, Emptied output, Body&& body) {
  output.Empty();
  return InitCall(failure, body);
}

template <class R, class Body>
R TableCall(PXTableHandle handle, unsigned checks, R failure, Body&& body) {
  return InitCall(failure, [&]() -> R {
    HandleSlot* slot = HandleCheck(handle, checks | kNeedHandle);
    const R result = slot ? body(*slot) : failure;
    if (result == failure) SlotSubject(handle);
    return result;
  });
}

template <class R, class Body>
R TableCall(PXTableHandle handle, unsigned checks, R failure, Emptied output, Body&& body) {
  output.Empty();
  return TableCall(handle, checks, failure, body);
}

template <class R, class Missing, class Body>
R RecordCall(R failure, Missing&& missing, Body&& body) {
  if (!Initialised()) return missing();
  return Guard(failure, body, false);
}

template <class R, class Body>
R Unguarded(R failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <class R, class Body>
R InitUnguarded(R failure, Body&& body) noexcept {
  if (!Initialised()) return failure;
  return Unguarded(failure, body);
}

}  // namespace layerio
