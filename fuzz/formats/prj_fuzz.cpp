// A shapefile's .prj and .cpg, as the engine's reader, gsbbuild, gsbtool
// import and lio load read them (formats/prj.h, formats/codepage.h): the
// same bytes as each, judged, and the words said of them built.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/codepage.h"
#include "formats/prj.h"
#include "formats/shown.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzzsupport::Bytes(data, size);
  fuzzsupport::Write("in.prj", bytes);
  fuzzsupport::Write("in.cpg", bytes);
  const std::string input = fuzzsupport::PathOf("in.shp");
  const formats::PrjReading prj = formats::ReadPrj(input);
  formats::PrjRefusalText(prj, input);
  formats::PrjRefusalText(prj, input, false);
  formats::DatumWordsOf(formats::DatumSourceOfPrj(prj, input));
  const formats::DbaseCodePageSource codePage =
      formats::ReadDbaseCodePage(fuzzsupport::PathOf("in"));
  formats::CodePageSourceName(codePage);
  formats::Shown(bytes);
  return 0;
}
