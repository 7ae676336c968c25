// The inputs of an import, as the other families and the services see them:
// the bodies of the pipImport* calls, which open the readers and build a
// boundary file, the builder that writes one object by object and then its
// index, and the shapefile and dBASE calls with the record of their last
// failure.
#pragma once

#include "boundary/input/build_internal.h"
#include "boundary/input/dbfile_internal.h"
#include "boundary/input/import_internal.h"
#include "boundary/input/shapefile_internal.h"
#include "boundary/input/shapestream_internal.h"
