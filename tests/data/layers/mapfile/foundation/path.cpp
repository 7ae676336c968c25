#include "path.h"
#include "file.h"
// Once this took TempNamesPrune and kFileAttrDirectory from file.h; now only
// comments name them, and it takes FileTable, which the entry does not list.
FileTable files;
