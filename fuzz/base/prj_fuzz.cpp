// A shapefile's .prj text, as the engine's reader and gsbbuild ask it for
// the name of a projected coordinate system.
#include <cstdint>

#include "base/prjname.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrjProjectedSystemName(fuzzsupport::Write("in.prj", fuzzsupport::Bytes(data, size)));
  return 0;
}
