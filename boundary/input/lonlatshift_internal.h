// LonLatShift: moves longitudes and latitudes on a datum of the map-table
// library onto WGS 84 by the library's own formula shift for that datum
// (PXConvertObject of the points as a multipoint, from longitude and
// latitude on the datum to longitude and latitude on WGS 84), so that a
// shapefile whose .prj names the datum lands where a map table on it does.
//
// Contracts on the border cases:
//   - The library is initialised for the shift's life and shut down with
//     it, once for each initialisation that succeeded; Ready() is false when
//     it does not start or does not read the two systems.
//   - The points cross on the library's grid of the datum's system (whole
//     millionths of a degree), as a map table's do; each is moved in its
//     place, and a failed move leaves them as they were.
#pragma once

#include <cstddef>
#include <vector>

#include "boundary/input/readtab_internal.h"
#include "layerio.h"

class LonLatShift {
 public:
  LonLatShift(const LayerioEntries& entries, int datum);
  ~LonLatShift();
  LonLatShift(const LonLatShift&) = delete;
  LonLatShift& operator=(const LonLatShift&) = delete;

  bool Ready() const { return ready_; }
  // Moves count points (x, y pairs of degrees) in place; false when the
  // library cannot.
  bool Move(double* xy, size_t count);

 private:
  const LayerioEntries entries_;
  bool initialised_ = false;
  bool ready_ = false;
  PXCoordSys from_{}, onto_{};
  PXObject moved_{};
  std::vector<PXPoint> points_;
};
