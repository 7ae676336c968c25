// A BNA text through the engine's import, the name at the position the
// first byte chooses.
#include <cstdint>

#include "fuzz/boundary/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t position = 1 + data[0] % 3;
  const std::string path = fuzzsupport::Write("in.bna", fuzzsupport::Bytes(data + 1, size - 1));
  fuzzboundary::Import(
      [&](uint32_t import) { return pipImportOpenBNA(import, path.c_str(), position); });
  return 0;
}
