// The bodies of the entries that make, describe and remove whole tables
// (tablemgmt.cpp), each framed by its PX* entry (capi/pxmain.cpp): create,
// register, rename, delete, the map part's create and drop, and the small
// readers of a handle's path, version and memo fields. Rename and delete
// take the caller's handle beside its slot, to open the table again into
// it. Results and failure codes are those of the entries
// (include/layerio.h).
#pragma once

#include <cstdint>

#include "layerio.h"
#include "mapfile/tables/interface.h"

namespace layerio {

uint16_t PXCreateMapIntern(HandleSlot& slot, const ::PXCoordSys* coordSys);
PXTableHandle PXCreateTableIntern(const char* path, const PXFieldInfo* fields, uint32_t count,
                                  const ::PXCoordSys* coordSys, uint32_t dataKind);
uint16_t PXDropMapIntern(HandleSlot& slot);
uint16_t PXDeleteTableIntern(PXTableHandle handle, HandleSlot& slot);
uint16_t PXGetTableVersionIntern(HandleSlot& slot, uint32_t* version, uint32_t* dataKind);
uint16_t PXGetTablePathIntern(HandleSlot& slot, char* path);
uint16_t PXHasMemoFieldsIntern(HandleSlot& slot);
PXTableHandle PXRegisterTableIntern(const char* tablePath, const char* dataPath, uint32_t dataKind);
uint16_t PXRenameTableIntern(PXTableHandle handle, HandleSlot& slot, const char* newPath);

}  // namespace layerio
