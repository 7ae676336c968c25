// The attribute files, as the other families see them: the Dl interface's
// context and the bodies of its calls, the search through which an open
// boundary file reaches its companion attribute file, and the filter
// criteria on attribute fields.
#pragma once

#include "boundary/attributes/criteria_internal.h"
#include "boundary/attributes/readmain_internal.h"
