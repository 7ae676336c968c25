// One xBase engine context for the process, quiet (its reports are dropped:
// the fuzzer looks for crashes, not for refusals), and what the targets read
// of an open table: every field of every record in each order it has.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "xbase/d4all.h"

namespace fuzzxbase {

inline CODE4& Engine() {
  static CODE4* c4 = [] {
    auto* made = new CODE4{};
    if (code4initLow(made, 0, k4version, k4structSize, 1) != 0) std::abort();
    made->errorCallback = [](CODE4*, int, long, const char*, const char*, const char*) {};
    made->autoOpen = 1;
    made->readOnly = 1;
    return made;
  }();
  c4->errorCode = 0;
  return *c4;
}

// Every field of the current record in each way a caller reads it.
inline void Fields(DATA4* data) {
  const int count = d4numFields(data);
  for (int j = 1; j <= count; ++j) {
    FIELD4* field = d4fieldJ(data, j);
    if (!field) continue;
    f4str(field);
    f4double(field);
    f4long(field);
    f4true(field);
    f4null(field);
    switch (f4storedType(field)) {
      case 'Y':
        f4currency(field, 2);
        break;
      case 'T':
        f4dateTime(field);
        break;
      default:
        break;
    }
    if (f4isMemo(field)) {
      f4memoPtr(field);
      f4memoLen(field);
    }
  }
}

// Every record (a few thousand at most) in record order, then in each tag's.
inline void Walk(DATA4* data) {
  d4recCount(data);
  int n = 0;
  for (int r = d4top(data); r == 0 && !d4eof(data) && n < 3000; r = d4skip(data, 1), ++n) {
    Fields(data);
    Engine().errorCode = 0;
  }
  d4bottom(data);
  d4go(data, 1);
  int tags = 0;
  for (TAG4* tag = d4tagNext(data, nullptr); tag && tags < 16; tag = d4tagNext(data, tag), ++tags) {
    d4tagSelect(data, tag);
    Engine().errorCode = 0;
    n = 0;
    for (int r = d4top(data); r == 0 && !d4eof(data) && n < 3000; r = d4skip(data, 1), ++n)
      Fields(data);
    Engine().errorCode = 0;
    d4skip(data, -1);
    d4bottom(data);
    for (const char* key : {"A", "1", " ", "zzzz"}) {
      Engine().errorCode = 0;
      d4seek(data, key);
    }
  }
  d4tagSelect(data, nullptr);
}

}  // namespace fuzzxbase
