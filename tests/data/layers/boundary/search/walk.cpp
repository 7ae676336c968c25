#include "search.h"
#include "walk_internal.h"
