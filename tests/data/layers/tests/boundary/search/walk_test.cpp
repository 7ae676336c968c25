// A test of the family may include its internals.
#include "../../../boundary/search/walk_internal.h"
