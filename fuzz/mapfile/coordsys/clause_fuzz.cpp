// A CoordSys clause text through PXParseCoordSys, written back as a clause,
// and a point converted from longitude and latitude into the system and
// back.
#include <cstdint>
#include <cstring>

#include "fuzz/support/fuzz_files.h"
#include "layerio.h"

namespace {

PXObject Point(double x, double y) {
  PXObject point;
  std::memset(&point, 0, sizeof point);
  point.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_POINT;
  std::memcpy(point.u.bytes + PX_OBJECT_X, &x, sizeof x);
  std::memcpy(point.u.bytes + PX_OBJECT_Y, &y, sizeof y);
  return point;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PXInitialize(PX_INTERFACE_NUMBER);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzzsupport::Text(data, size);
  PXCoordSys system, lonLat;
  if (!PXParseCoordSys(text.c_str(), &system)) return 0;
  char clause[1024];
  PXCoordSysToClause(&system, clause);
  PXCoordSysToString(&system, clause);
  PXCoordSys bounded = system;
  PXSetDefaultBounds(&bounded);
  if (!PXParseCoordSys("CoordSys Earth Projection 1, 104", &lonLat)) return 0;
  for (const PXObject& point : {Point(-78.5, 35.25), Point(0, 0), Point(179.9, -89.9)}) {
    PXObject there, back;
    if (PXConvertObject(&point, &lonLat, &there, &system))
      PXConvertObject(&there, &system, &back, &lonLat);
  }
  return 0;
}
