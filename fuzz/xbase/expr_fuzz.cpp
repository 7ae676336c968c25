// The xBase engine's expression reader (index keys and filters): parsed
// against a table with a field of each common kind, and evaluated on each
// of its records.
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/xbase/engine.h"

namespace {

// The table every input's expression is parsed against, made once before the first input, with
// three records.
DATA4* table = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CODE4& c4 = fuzzxbase::Engine();
  // Engine() leaves the context read-only, so creating and appending need it lifted here; it is
  // restored once the rows are in.
  c4.readOnly = 0;
  char name[] = "NAME", pop[] = "POP", amt[] = "AMT", birth[] = "BIRTH", flag[] = "FLAG",
       note[] = "NOTE";
  // The entry with a null name ends the field list.
  const FIELD4INFO fields[] = {{name, 'C', 10, 0, 0}, {pop, 'N', 10, 0, 0}, {amt, 'N', 8, 2, 0},
                               {birth, 'D', 8, 0, 0}, {flag, 'L', 1, 0, 0}, {note, 'M', 10, 0, 0},
                               {nullptr, 0, 0, 0, 0}};
  table = d4create(&c4, fuzzsupport::PathOf("expr.dbf").c_str(), fields);
  if (!table) std::abort();
  // The second row is all blanks, so every expression also meets empty fields.
  const char* rows[][5] = {{"Smith", "12345", "-12.50", "20000101", "T"},
                           {"", "", "", "", ""},
                           {"Brown", "-7", "0.01", "19991231", "F"}};
  for (const auto& row : rows) {
    d4appendStart(table);
    for (int j = 0; j < 5; ++j) f4assign(d4fieldJ(table, j + 1), row[j]);
    // The memo field takes the row's name, so it is blank on the second record too.
    f4memoAssign(d4fieldJ(table, 6), row[0]);
    d4append(table);
  }
  c4.readOnly = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CODE4& c4 = fuzzxbase::Engine();
  const std::string text = fuzzsupport::Text(data, size);
  if (EXPR4* expr = expr4parse(table, text.c_str())) {
    // Records 1 to 3 are exactly the three rows appended at initialisation.
    for (long record = 1; record <= 3; ++record) {
      d4go(table, record);
      char* result = nullptr;
      expr4vary(expr, &result);
      // Clears the code an evaluation may leave on the shared context, so the next record starts
      // without it.
      c4.errorCode = 0;
    }
    expr4free(expr);
  }
  c4.errorCode = 0;
  return 0;
}
