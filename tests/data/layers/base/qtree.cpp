#include "qtree.h"
#include "pagefile.h"
PageFile file;
