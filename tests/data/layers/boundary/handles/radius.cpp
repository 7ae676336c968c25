// Includes the one internal header of the search family named for it, and
// another, which it may not.
#include "handles.h"
#include "../search/cursor_internal.h"
#include "../search/walk_internal.h"

int RadiusCount() { return CursorCount(); }
