/*
 * Moves degree points from a library datum onto WGS 84. The constructor initialises the map-table
 * library and parses both systems, Move wraps the points as a multipoint and converts them, and
 * the destructor shuts the library down only after a start that succeeded.
 */
#include "boundary/input/lonlatshift_internal.h"

#include <cstring>

#include "formats/prj.h"
#include "formats/pxmultipoint.h"

LonLatShift::LonLatShift(const LayerioEntries& entries, int datum) : entries_(entries) {
  initialised_ = entries_.initialize(PX_INTERFACE_NUMBER) != 0;
  ready_ = initialised_ &&
           entries_.parseCoordSys(formats::LonLatClauseOn(datum).c_str(), &from_) != 0 &&
           entries_.parseCoordSys(formats::LonLatClauseOn(formats::kLibraryWgs84Datum).c_str(),
                                  &onto_) != 0;
}

LonLatShift::~LonLatShift() {
  if (initialised_) entries_.shutdown();
}

bool LonLatShift::Move(double* xy, size_t count) {
  if (!ready_) return false;
  if (count == 0) return true;
  if (count > PX_SECTION_POINTS_MAX) return false;
  points_.resize(count);
  for (size_t i = 0; i < count; ++i) points_[i] = {xy[2 * i], xy[2 * i + 1]};
  const PXObject given = formats::MultipointOver(points_.data(), uint32_t(count));
  // xy is written only after both the conversion and the readback succeed, so a failed move leaves
  // the points as given.
  if (!entries_.convertObject(&given, &from_, &moved_, &onto_)) return false;
  const PXPoint* moved = formats::MultipointPoints(moved_, uint32_t(count));
  if (!moved) return false;
  for (size_t i = 0; i < count; ++i) {
    xy[2 * i] = moved[i].x;
    xy[2 * i + 1] = moved[i].y;
  }
  return true;
}
