// The boundary file, as the other families see it: the description of its
// bytes, the readers of its spatial index, and the builder that writes a
// file object by object and then its index.
#pragma once

#include "boundary/format/build_internal.h"
#include "boundary/format/gsbformat_internal.h"
#include "boundary/format/spindex_internal.h"
