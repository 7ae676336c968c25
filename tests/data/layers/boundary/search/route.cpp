// Takes a name of the family's steps header through another module's
// header instead of including it.
#include "walk_internal.h"

int RouteSteps() { return StepCount(); }
