#include "xbase/one.h"
#include "xbase/two.h"
