// Surface files: boundary files whose regions are triangles carrying a
// plane in their second name, "a|b|c|d": value = a x + b y + c with x and y
// in degrees, d the divisor of the triangle's point weights. The region's
// name holds three texts "t1|t2|t3". Numbers and texts are split at '|' as
// strtok does (empty pieces skipped); a missing number counts as 0, a
// missing text as empty. Values are cut to whole numbers and held in the
// 32-bit range; a d of 0 is a surface without slope: the weights are 0.
// Surface handles are object-file handles; the bodies of the pipSurf* calls
// are declared in the family's face.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kSurfaceNameBufferSize = 124;

// The numbers of a second name "a|b|c|d" (missing ones 0).
struct SurfacePlane {
  double a = 0, b = 0, c = 0, d = 0;
};
SurfacePlane ParseSurfacePlane(const char* text);
// The texts of a name "t1|t2|t3" (missing ones empty).
std::vector<std::string> SplitSurfaceTexts(const char* text, size_t count);
