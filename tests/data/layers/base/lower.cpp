#include "base/lower.h"
#include "rows.inc"
