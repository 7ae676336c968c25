// A text table with its format file (.txt, .fmt), as gsbbuild reads one: the
// format's TYPE line chooses the fixed-width or the delimited reader (the
// delimited one without a format file), then the table is read whole.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/fuzz_files.h"
#include "fuzz/tables/read.h"
#include "tables/qtbldtxt.h"
#include "tables/qtblftxt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = fuzzsupport::Parts(data, size, 2);
  const std::string path = fuzzsupport::Write("in.txt", parts[0]);
  std::string format = parts.size() > 1 ? std::string(parts[1]) : std::string();
  if (parts.size() > 1)
    fuzzsupport::Write("in.fmt", format);
  else
    fuzzsupport::Remove("in.fmt");
  for (char& c : format) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::unique_ptr<CQmsTable> table;
  if (format.find("TYPE=FIXED") != std::string::npos)
    table = std::make_unique<CQmsFixedTextTable>(path.c_str());
  else
    table = std::make_unique<CQmsDelimTextTable>(path.c_str());
  fuzztables::ReadWhole(*table);
  return 0;
}
