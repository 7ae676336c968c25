// The object-file interface inside the search family: the face with the
// family's own headers, and the radii of the buffered containing search.
#pragma once

#include <cstdint>

#include "boundary/search/dispatch_internal.h"
#include "boundary/search/pointindex_internal.h"
#include "boundary/search/pointwalk_internal.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/search.h"
#include "base/viewbudget.h"

inline constexpr const char* kCollectorMemoryText = "Unable to allocate the required memory.";
inline constexpr double kRadiusGrowth = 1.414;

// The first radius of a buffered search for the caller's maximum: the
// maximum divided by a power of 1.414 (126 for 1000, 1112 for 100000), the
// maximum itself below 200.
int32_t BufferedFirstRadius(int32_t maximum);
// The radius after radius: 1.414 times it, at most the maximum.
int32_t BufferedNextRadius(int32_t radius, int32_t maximum);
