// A whole shapefile set (.shp, .shx, .dbf, .prj, .cpg) through the engine's
// shapefile import, names from the field NAME, cut in the code page the
// .cpg names.
#include <cstdint>

#include "fuzz/boundary/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.shp", "in.shx", "in.dbf", "in.prj", "in.cpg"});
  fuzzboundary::Import([](uint32_t import) {
    return pipImportOpenSHP(import, fuzzsupport::PathOf("in").c_str(), "NAME", "CNTY_ID");
  });
  return 0;
}
