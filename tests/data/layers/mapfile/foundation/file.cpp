/*
 * Names PathTable from path.h, the file side of the file-path cycle.
 */
#include "file.h"
#include "path.h"
PathTable paths;
