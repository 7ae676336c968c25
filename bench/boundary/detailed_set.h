// A generated set of few, very detailed regions for the lookup benchmarks,
// as a world's countries at fine detail have them: eight regions tiling a
// land box of 4 by 2 cells of 10 degrees, each one region of
//   - a mainland ring whose borders with its neighbours and with the sea
//     are jagged lines of 5,000 vertices (the sum of octaves of a noise
//     shared by the two sides of a border, so that the regions meet without
//     gaps or overlaps; each border keeps within 1.2 degrees of its cell's
//     side, and comes back to the corners);
//   - 300 lakes (holes) inside the mainland, away from the borders;
//   - 2,000 islands in the sea off its coasts;
// the lakes and islands star-shaped rings of 8 to 52 vertices. About
// 58,000 points and 2,300 rings a region. Names "D" and the number.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/boundary/tiling_set.h"
#include "zonelib.h"

namespace detailed {

inline constexpr int kColumns = 4, kRows = 2;
inline constexpr double kCell = 10.0;
// The land box, and the sea about it where the islands lie.
inline constexpr double kLandEast = kColumns * kCell, kLandNorth = kRows * kCell;
inline constexpr double kSea = 5.0;
inline constexpr double kWest = -kSea, kSouth = -kSea;
inline constexpr double kEast = kLandEast + kSea, kNorth = kLandNorth + kSea;
// Vertices of a border from one corner to the next (both included).
inline constexpr uint32_t kBorderVertices = 5000;
inline constexpr uint32_t kOctaves = 10;
inline constexpr double kAmplitude = 0.45, kDecay = 0.62;  // the borders' noise
inline constexpr uint32_t kLakes = 300;
inline constexpr uint32_t kIslands = 2000;
// Where islands and lakes keep off the borders' lines.
inline constexpr double kClear = 1.7;

// The noise of border id at t in [0, 1]: octaves of values at knots,
// smoothly joined.
inline double Noise(uint32_t id, double t) {
  double sum = 0, amplitude = kAmplitude;
  for (uint32_t k = 0; k < kOctaves; ++k, amplitude *= kDecay) {
    const double knots = double(4u << k);
    const double at = t * knots;
    const double m = std::floor(at), f = at - m;
    const double s = f * f * (3 - 2 * f);
    const double a = tiling::Jitter(id, uint32_t(m), 100 + k);
    const double b = tiling::Jitter(id, uint32_t(m) + 1, 100 + k);
    sum += amplitude * (a + (b - a) * s);
  }
  return sum;
}

// The border id from (ax, ay) to (bx, by), a side of the grid: points from
// A to B, moved across the side by the noise, which fades at the corners.
inline std::vector<double> Border(uint32_t id, double ax, double ay, double bx, double by) {
  std::vector<double> xy;
  const double length = std::hypot(bx - ax, by - ay);
  const double nx = -(by - ay) / length, ny = (bx - ax) / length;
  for (uint32_t i = 0; i < kBorderVertices; ++i) {
    const double t = double(i) / (kBorderVertices - 1);
    const double d = i == 0 || i + 1 == kBorderVertices ? 0 : std::sin(M_PI * t) * Noise(id, t);
    xy.push_back(ax + (bx - ax) * t + nx * d);
    xy.push_back(ay + (by - ay) * t + ny * d);
  }
  return xy;
}

// The vertical side at column line i from row line j to j + 1, and the
// horizontal one at row line j from column line i to i + 1.
inline std::vector<double> Upward(int i, int j) {
  return Border(1000 + uint32_t(i * 16 + j), i * kCell, j * kCell, i * kCell, (j + 1) * kCell);
}
inline std::vector<double> Eastward(int i, int j) {
  return Border(2000 + uint32_t(j * 16 + i), i * kCell, j * kCell, (i + 1) * kCell, j * kCell);
}

// Appends points (x, y pairs) to ring, forward or backward, without the
// last one (the next side begins there).
inline void Append(std::vector<double>* ring, const std::vector<double>& side, bool forward) {
  const size_t n = side.size() / 2;
  for (size_t k = 0; k + 1 < n; ++k) {
    const size_t at = forward ? k : n - 1 - k;
    ring->push_back(side[2 * at]);
    ring->push_back(side[2 * at + 1]);
  }
}

// Star-shaped rings in the box (x0, y0)-(x1, y1): count of them on a grid
// of slots, each within its slot; clockwise for islands, the other way for
// lakes.
inline void Stars(uint32_t seed, uint32_t count, double x0, double y0, double x1, double y1,
                  bool clockwise, std::vector<std::vector<double>>* rings) {
  const double w = x1 - x0, h = y1 - y0;
  const uint32_t columns = std::max(1u, uint32_t(std::lround(std::sqrt(count * w / h))));
  const uint32_t rows = (count + columns - 1) / columns;
  const double sx = w / columns, sy = h / rows;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t c = k % columns, r = k / columns;
    auto u = [&](uint32_t kind) { return (tiling::Jitter(seed, k, kind) + 1) / 2; };
    const double cx = x0 + (c + 0.5 + 0.3 * (u(1) - 0.5)) * sx;
    const double cy = y0 + (r + 0.5 + 0.3 * (u(2) - 0.5)) * sy;
    const double radius = 0.3 * std::min(sx, sy) * (0.5 + 0.5 * u(3));
    const uint32_t n = 8 + uint32_t(44 * u(4) * u(4));
    std::vector<double> ring;
    for (uint32_t v = 0; v <= n; ++v) {
      const uint32_t at = v % n;
      const double angle = 2 * M_PI * at / n * (clockwise ? -1 : 1);
      const double reach = radius * (0.6 + 0.4 * (tiling::Jitter(seed, k * 64 + at, 5) + 1) / 2);
      ring.push_back(cx + reach * std::cos(angle));
      ring.push_back(cy + reach * std::sin(angle));
    }
    rings->push_back(std::move(ring));
  }
}

// Writes base.shp, .shx and .dbf of the set.
inline bool WriteDetailed(const std::string& base) {
  tiling::Writer w(base);
  if (!w.ok) return false;
  bool ok = true;
  uint32_t number = 0;
  for (int j = 0; j < kRows && ok; ++j) {
    for (int i = 0; i < kColumns && ok; ++i) {
      const double x0 = i * kCell, y0 = j * kCell, x1 = x0 + kCell, y1 = y0 + kCell;
      std::vector<std::vector<double>> rings(1);
      // Clockwise: up the west side, east along the north, down the east,
      // west along the south; closed on its first point.
      Append(&rings[0], Upward(i, j), true);
      Append(&rings[0], Eastward(i, j + 1), true);
      Append(&rings[0], Upward(i + 1, j), false);
      Append(&rings[0], Eastward(i, j), false);
      rings[0].push_back(rings[0][0]);
      rings[0].push_back(rings[0][1]);
      const uint32_t seed = uint32_t(j * kColumns + i) + 1;
      Stars(seed, kLakes, x0 + kClear, y0 + kClear, x1 - kClear, y1 - kClear, false, &rings);
      // The islands off each coast of the cell, shared out by the strips.
      struct Strip {
        double x0, y0, x1, y1;
      };
      std::vector<Strip> strips;
      if (j == 0) strips.push_back({x0, kSouth, x1, -kClear});
      if (j == kRows - 1) strips.push_back({x0, kLandNorth + kClear, x1, kNorth});
      if (i == 0) strips.push_back({kWest, y0, -kClear, y1});
      if (i == kColumns - 1) strips.push_back({kLandEast + kClear, y0, kEast, y1});
      for (size_t s = 0; s < strips.size(); ++s) {
        const Strip& t = strips[s];
        const uint32_t share = uint32_t(kIslands / strips.size());
        Stars(seed * 8 + uint32_t(s) + 100, share, t.x0, t.y0, t.x1, t.y1, true, &rings);
      }
      std::vector<ShapePart> parts;
      for (auto& ring : rings) parts.push_back({uint32_t(ring.size() / 2), ring.data()});
      ShapePartList list{uint32_t(parts.size()), parts.data()};
      ok = ShapeWritePoly(&w.shp, &list, SHAPE_POLYGON) == 0 && w.Row('D', ++number);
    }
  }
  return w.Close() && ok;
}

}  // namespace detailed
