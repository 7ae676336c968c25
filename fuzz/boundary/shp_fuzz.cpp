// A shapefile's main file and index (.shp, .shx) through ShapeOpen and
// ShapeRead, every record to the end or the first refusal.
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "zonelib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.shp", "in.shx"});
  ShapeHandle shape{};
  if (ShapeOpen(&shape, fuzzsupport::PathOf("in").c_str()) == 0) {
    for (int n = 0; n < 100000 && ShapeRead(&shape) == 0; ++n) {
    }
    ShapeClose(&shape);
  }
  return 0;
}
