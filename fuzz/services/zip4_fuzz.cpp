// A ZIP+4 centroid file (.z9) through pipZip4FileOpen and the searches of
// its ZIP Codes against a boundary file of one region over the United
// States, made once at the start, without and with a radius.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_files.h"
#include "zonelib.h"

namespace {

uint32_t context = 0;
uint32_t boundary = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  context = uint32_t(pipInit(0, nullptr));
  pipImportParamStruct params;
  std::memset(&params, 0, sizeof params);
  params.pointLimit = 5000000;
  params.polygonLimit = 15000;
  params.coordinateKind = 1;
  const std::string path = fuzzsupport::PathOf("us.gsb");
  uint32_t import = 0;
  pipObjectInfoStruct region;
  std::memset(&region, 0, sizeof region);
  std::strcpy(region.name, "US");
  region.kind = PIP_OBJECT_REGION;
  const int32_t ring[] = {-125000000, 20000000,   -65000000, 20000000,   -65000000,
                          50000000,   -125000000, 50000000,  -125000000, 20000000};
  const uint32_t counts[] = {5};
  if (pipImportInit(context, path.c_str(), &params, &import) != 1 ||
      pipImportInsert(import, &region, ring, counts, 1) != 1 || pipImportTerm(import, 1) != 1 ||
      pipObjectFileOpen(context, path.c_str(), 1, &boundary) != 1) {
    std::fputs("zip4 fuzz: the boundary file cannot be made\n", stderr);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Write("in.z9", fuzzsupport::Bytes(data, size));
  uint32_t zip4 = 0;
  if (pipZip4FileOpen(context, path.c_str(), &zip4) != 1) return 0;
  char code[16], type[4], name[128];
  for (int32_t radius : {0, 2000}) {
    for (int32_t found = pipZip4FindFirst(zip4, boundary, radius, code, type, name, sizeof name),
                 n = 0;
         found == 1 && n < 2000; ++n)
      found = pipZip4FindNext(zip4, code, type, name, sizeof name);
  }
  pipZip4FileClose(zip4);
  return 0;
}
