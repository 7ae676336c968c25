// The host's own header, which builds on the driver interface.
#pragma once
#include "datasource/datasource.h"
