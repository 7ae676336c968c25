#include "qtree.h"
#include "pagefile.h"
// Once this took QPageSetCheckValue from pagefile.h; now only comments name it.
PageFile file;
