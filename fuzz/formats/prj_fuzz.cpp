// A shapefile's .prj text, as the engine's reader, gsbbuild and gsbtool ask
// it for the name of a projected coordinate system and of its datum, and
// for the unit and prime meridian of its geographic system.
#include <cstdint>
#include <string>

#include "formats/prj.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string prj = fuzzsupport::Write("in.prj", fuzzsupport::Bytes(data, size));
  formats::PrjProjectedSystemName(prj);
  formats::DatumNearWgs84(formats::PrjDatumName(prj));
  formats::PrjAnglesNotDegrees(prj);
  return 0;
}
