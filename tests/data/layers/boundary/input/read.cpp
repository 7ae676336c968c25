// Another family's internal header, where its face is meant.
#include "input.h"
#include "../search/walk_internal.h"
