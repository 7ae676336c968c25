// The filter criteria of the attribute searches ("POP > 10000", "NAME IN
// (A,B)", ...): parsed, then evaluated against a text and a number.
#include <cstdint>
#include <string>

#include "boundary/attributes/attributes.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzzsupport::Text(data, size);
  Criteria criteria(text.c_str());
  if (criteria.IsValid()) {
    criteria.Evaluate("Wake", 'C');
    criteria.Evaluate("12.5", 'N');
    criteria.Evaluate("", 'C');
    criteria.EvaluateNumber(-3.25);
  }
  CriteriaLeadingInteger(text.c_str());
  CriteriaDecimal(text.c_str());
  return 0;
}
