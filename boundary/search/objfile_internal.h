// The bodies of the object-file calls (objfile.cpp), beside the face's
// declarations of them: the text of a buffered search that cannot keep its
// hits, and the radii of its passes.
#pragma once

#include <cstdint>

inline constexpr const char* kCollectorMemoryText = "Unable to allocate the required memory.";
inline constexpr double kRadiusGrowth = 1.414;

// The first radius of a buffered search for the caller's maximum: the
// maximum divided by a power of 1.414 (126 for 1000, 1112 for 100000), the
// maximum itself below 200.
int32_t BufferedFirstRadius(int32_t maximum);
// The radius after radius: 1.414 times it, at most the maximum.
int32_t BufferedNextRadius(int32_t radius, int32_t maximum);
