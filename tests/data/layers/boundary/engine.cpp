// Takes three of the five names the search face offers.
#include "boundary/engine.h"
#include "boundary/search/search.h"

Cursor* EngineStart() { return OpenCursor(kPoint); }
