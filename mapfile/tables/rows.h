// The bodies of the row entries of the exported interface (rows.cpp), each
// framed by its PX* entry (capi/pxmain.cpp): the counts, the public field
// records, and reading, appending and rewriting one row with its map
// object. Results and failure codes are those of the entries
// (include/layerio.h).
#pragma once

#include <cstdint>

#include "layerio.h"
#include "mapfile/tables/interface.h"

namespace layerio {

uint16_t PXFetchRowIntern(HandleSlot& slot, uint32_t row, char* rowText, PXObject* object);
uint16_t PXGetFieldInfoIntern(HandleSlot& slot, PXFieldInfo* fields);
uint16_t PXGetFieldCountIntern(HandleSlot& slot, uint32_t* fields);
uint16_t PXGetRowCountIntern(HandleSlot& slot, uint32_t* rows);
uint16_t PXInsertRowIntern(HandleSlot& slot, const char* rowText, const PXObject* object,
                           uint32_t* row);
uint16_t PXUpdateRowIntern(HandleSlot& slot, uint32_t row, const char* rowText,
                           const PXObject* object);

}  // namespace layerio
