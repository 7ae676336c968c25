// A test of one family may not include another's internals.
#include "../../../boundary/search/walk_internal.h"
