// The face of the search family. It includes one of its family's own
// headers, which a face never does: the kinds cross the face with it.
#pragma once

#include "kinds_internal.h"

class Cursor;
Cursor* OpenCursor(SearchKind kind);
