/*
 * Gives the distance between two points, in feet for geographic coordinates (x shortened by the
 * cosine of the first point's y), with its bearing in whole degrees; a distance that is not finite
 * or too large for an int gives -1.
 */
#include "boundary/rings/rings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/distance_model.h"

int PointDistance(int x1, int y1, int x2, int y2, int kind, int* direction) {
  double fx = 1.0, fy = 1.0;
  if (kind == kCoordinateKindGeographic) {
    fy = kFeetPerMillionth;
    fx = kFeetPerMillionth * std::cos(y1 * kRadiansPerMillionth);
  }
  // Differences of two 32-bit coordinates need 33 bits.
  double dx = static_cast<double>(int64_t{x2} - x1) * fx;
  double dy = static_cast<double>(int64_t{y2} - y1) * fy;
  double d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d) || d >= 2147483648.0) {
    if (direction) *direction = 0;
    return -1;
  }
  if (direction) {
    if (d == 0.0) {
      *direction = 0;
    } else {
      // The angle from +y, mirrored past 180 when dx < 0.
      double a = std::acos(std::clamp(dy / d, -1.0, 1.0)) * 180.0 / 3.141592653589793;
      *direction = static_cast<int>(dx >= 0.0 ? a + 0.5 : 360.0 - a + 0.5);
    }
  }
  return static_cast<int>(d);
}
