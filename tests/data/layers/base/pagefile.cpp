/*
 * Uses QTree from qtree.h, one side of the pagefile and qtree cycle.
 */
#include "pagefile.h"
#include "qtree.h"
QTree tree;
