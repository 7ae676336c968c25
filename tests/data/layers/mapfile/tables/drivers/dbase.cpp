// A driver that reaches past the driver interface into the host's header.
#include "../../foundation/file.h"
#include "drivers.h"
#include "../table.h"
