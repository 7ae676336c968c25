// The map-table library's expression reader (the values of CoordSys
// clauses and definition texts): parsed, and evaluated when it is constant.
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/fuzz_files.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/expr.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/token.h"
#include "mapfile/foundation/value.h"

using namespace layerio;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!ErrorStackCreate()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzzsupport::Text(data, size);
  RunGuarded(0, [&] {
    ErrorClear();
    TokBeginText(text.c_str());
    uint8_t* code = nullptr;
    uint8_t level = 0;
    if (ExprParse(&code, &level) && code) {
      Value value{};
      ExprEvaluate(code, &value);
      ValueFree(&value);
    }
    MemFreePtr(&code);
    TokEnd();
    return 0;
  });
  return 0;
}
