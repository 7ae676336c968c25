#include "path.h"
#include "file.h"
// Once this took TempNamesPrune and kFileAttrDirectory from file.h; now only
// comments name them.
FileTable files;
