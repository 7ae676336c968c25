#include "xbase/one.h"
#include "xbase/three.h"
