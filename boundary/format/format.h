// The boundary file, as the other families see it: the description of its
// bytes and the readers of its spatial index. The builder that writes one is
// the input family's (boundary/input/).
#pragma once

#include "boundary/format/gsbformat_internal.h"
#include "boundary/format/spindex_internal.h"
