// An interchange pair (.pxf with its .pxd) through the engine's import,
// names and second names from two columns.
#include <cstdint>

#include "fuzz/boundary/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.pxf", "in.pxd"});
  fuzzboundary::Import([](uint32_t import) {
    return pipImportOpenPXF2(import, fuzzsupport::PathOf("in.pxf").c_str(), "Name", "Code");
  });
  return 0;
}
