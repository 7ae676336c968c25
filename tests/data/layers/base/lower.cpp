#include "base/lower.h"
