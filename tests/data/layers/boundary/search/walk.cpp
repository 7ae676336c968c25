// Takes a name through its own module's header, which is how a source file
// gets what its declarations need.
#include "search.h"
#include "walk_internal.h"

int WalkSteps() { return StepCount(); }
