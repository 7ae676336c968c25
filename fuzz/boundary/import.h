// An import into a boundary file of the process's folder, for the targets
// that feed an input through the engine's readers as gsbbuild does: open,
// read every object, close, and end the import without keeping the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "fuzz/support/fuzz_files.h"
#include "zonelib.h"

namespace fuzzboundary {

inline uint32_t Context() {
  static const uint32_t context = uint32_t(pipInit(0, nullptr));
  return context;
}

// Runs open(import) and, when it succeeds, reads to the end or the first
// failure.
inline void Import(const std::function<int32_t(uint32_t)>& open) {
  pipImportParamStruct params;
  std::memset(&params, 0, sizeof params);
  params.pointLimit = 5000000;
  params.polygonLimit = 15000;
  params.coordinateKind = 1;
  uint32_t import = 0;
  if (pipImportInit(Context(), fuzzsupport::PathOf("out.gsb").c_str(), &params, &import) != 1)
    return;
  if (open(import) == 1) {
    char name[128];
    uint32_t percent = 0, count = 0;
    for (int n = 0; n < 100000; ++n)
      if (pipImportRead(import, name, sizeof name, &percent, &count) <= 0) break;
    pipImportClose(import);
  }
  pipImportTerm(import, 0);
}

}  // namespace fuzzboundary
