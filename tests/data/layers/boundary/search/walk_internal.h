// Includes a header of its family for its includers' sake, naming nothing
// of it: an umbrella.
#pragma once

#include "steps_internal.h"
