// The bodies of the query-definition entries of the exported interface
// (pxquery.cpp), each framed by its PX* entry (capi/pxmain.cpp). Results and
// failure codes are those of the entries (include/layerio.h).
#pragma once

#include <cstdint>

#include "layerio.h"

namespace layerio {

void PXFreeQueryInfoIntern(PXQueryInfo** info);
uint16_t PXGetQueryInfoIntern(const char* path, PXQueryInfo** info);

}  // namespace layerio
