#include "boundary/engine.h"
