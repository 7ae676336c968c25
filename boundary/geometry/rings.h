// The boundary engine's ring geometry, as the other families see it: whether
// a point lies inside a region's rings and how far from an object it lies,
// the segment records of boundary files, the overlap of two sets of rings,
// the mending of rings after rounding, and the coordinate kinds.
#pragma once

#include "boundary/geometry/distance_internal.h"
#include "boundary/geometry/overlap_internal.h"
#include "boundary/geometry/ringgeom_internal.h"
#include "boundary/geometry/ringmend_internal.h"
#include "boundary/geometry/segrec_internal.h"
