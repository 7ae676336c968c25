// The face of the drivers.
#pragma once
#include "../datasource/datasource.h"
