// The bodies of the field-index entries of the exported interface
// (pxindex.cpp), each framed by its PX* entry (capi/pxmain.cpp): creating and
// dropping a column's index, listing the indexed columns and searching an
// index by a key text. Results and failure codes are those of the entries
// (include/layerio.h).
#pragma once

#include <cstdint>

#include "mapfile/tables/interface.h"

namespace layerio {

uint16_t PXCreateIndexIntern(HandleSlot& slot, uint32_t field);
uint16_t PXDropIndexIntern(HandleSlot& slot, uint32_t field);
uint16_t PXGetIndexListIntern(HandleSlot& slot, char* text);
uint32_t PXGetFieldIndexIdIntern(HandleSlot& slot, uint32_t field);
uint16_t PXFindIndexedIntern(HandleSlot& slot, uint32_t field, const char* key, uint32_t how,
                             uint32_t* row);

}  // namespace layerio
