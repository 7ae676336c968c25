// A map table (.TAB with its .DAT, .MAP, .ID and .IND) through the boundary
// engine's map-table import, which converts each object to longitude and
// latitude.
#include <cstdint>

#include "fuzz/boundary/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::WriteSet(data, size, {"in.TAB", "in.DAT", "in.MAP", "in.ID", "in.IND"});
  fuzzboundary::Import([](uint32_t import) {
    return pipImportOpenTAB(import, fuzzsupport::PathOf("in.TAB").c_str(), "NAME", nullptr);
  });
  return 0;
}
