// The bodies of the metadata entries of the exported interface
// (pxmetadata.cpp), each framed by its PX* entry (capi/pxmain.cpp). Results
// and failure codes are those of the entries (include/layerio.h).
#pragma once

#include <cstdint>

#include "layerio.h"
#include "mapfile/tables/interface.h"

namespace layerio {

uint16_t PXDeleteMetadataKeyIntern(HandleSlot& slot, const char* key);
uint16_t PXEnumMetadataIntern(HandleSlot& slot, const char* prefix, PXMetadataCallback callback);
uint16_t PXGetMetadataValueIntern(HandleSlot& slot, const char* key, char* value, uint32_t size);
uint16_t PXSetMetadataValueIntern(HandleSlot& slot, const char* key, const char* value);
uint16_t PXSaveMetadataIntern(HandleSlot& slot);

}  // namespace layerio
