// The map-table library's multipoint record over points the caller holds,
// the form in which points cross PXConvertObject one by one: a region or a
// line would come back normalised (rings sorted, a closing point dropped),
// a multipoint gives back each point in its place.
#pragma once

#include <cstdint>
#include <cstring>

#include "include/layerio.h"

namespace formats {

// A multipoint of count points (not copied: the record points at them)
// drawn with the vector symbol of code and size (1..240).
inline PXObject MultipointOver(PXPoint* points, uint32_t count, uint32_t code = 35,
                               int16_t size = 8) {
  PXObject record{};
  record.u.bytes[PX_OBJECT_TYPE] = PX_OBJECT_MULTIPOINT;
  const uint32_t symbolType = PX_OBJECT_POINT;
  std::memcpy(record.u.bytes + PX_OBJECT_MULTIPOINT_SYMBOL_TYPE, &symbolType, sizeof symbolType);
  std::memcpy(record.u.bytes + PX_OBJECT_MULTIPOINT_SYMBOL + PX_SYMBOL_CODE, &code, sizeof code);
  std::memcpy(record.u.bytes + PX_OBJECT_MULTIPOINT_SYMBOL + PX_SYMBOL_SIZE, &size, sizeof size);
  std::memcpy(record.u.bytes + PX_OBJECT_MULTIPOINT_COUNT, &count, sizeof count);
  std::memcpy(record.u.bytes + PX_OBJECT_MULTIPOINT_POINTS, &points, sizeof points);
  return record;
}

// The points of a multipoint record the library gave back, when it is one
// of count points.
inline const PXPoint* MultipointPoints(const PXObject& record, uint32_t count) {
  if (record.u.bytes[PX_OBJECT_TYPE] != PX_OBJECT_MULTIPOINT) return nullptr;
  uint32_t got = 0;
  const PXPoint* points = nullptr;
  std::memcpy(&got, record.u.bytes + PX_OBJECT_MULTIPOINT_COUNT, sizeof got);
  std::memcpy(&points, record.u.bytes + PX_OBJECT_MULTIPOINT_POINTS, sizeof points);
  return got == count && (points || count == 0) ? points : nullptr;
}

}  // namespace formats
