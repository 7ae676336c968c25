// The bodies of the coordinate-system and object entries of the exported
// interface (pxcoordsys.cpp), each framed by its PX* entry (capi/pxmain.cpp):
// a table's and the caller's coordinate systems, clause text, datums,
// ellipsoids and the datum mode, a table's object counts, and conversion,
// distance and intersection of public object records. Results and failure
// codes are those of the entries (include/layerio.h).
#pragma once

#include <cstdint>

#include "layerio.h"
#include "mapfile/tables/interface.h"

namespace layerio {

uint16_t PXFindDatumIntern(const ::PXDatum* datum, uint16_t* number);
uint16_t PXGetTableCoordSysIntern(HandleSlot& slot, ::PXCoordSys* coordSys);
uint16_t PXCoordSysToStringIntern(const ::PXCoordSys* coordSys, char* text);
uint16_t PXGetDatumIntern(uint32_t number, ::PXDatum* datum);
uint16_t PXSetDefaultBoundsIntern(::PXCoordSys* coordSys);
uint16_t PXGetEllipsoidIntern(uint32_t number, double* values);
uint16_t PXGetObjectCountsIntern(HandleSlot& slot, uint32_t* points, uint32_t* lines,
                                 uint32_t* regions);
uint16_t PXSetApiCoordSysIntern(HandleSlot& slot, const ::PXCoordSys* coordSys);
uint16_t PXCoordSysToClauseIntern(const ::PXCoordSys* coordSys, char* text);
uint16_t PXConvertObjectIntern(const PXObject* in, const ::PXCoordSys* inCoordSys, PXObject* out,
                               const ::PXCoordSys* outCoordSys);
uint16_t PXDistanceIntern(double* distance, const PXObject* a, const PXObject* b,
                          const ::PXCoordSys* coordSys, uint32_t unit, uint16_t flag);
uint16_t PXObjectsIntersectIntern(const PXObject* a, const PXObject* b,
                                  const ::PXCoordSys* coordSys);
uint16_t PXParseCoordSysIntern(const char* clause, ::PXCoordSys* coordSys);
uint16_t PXSetDatumModeIntern(uint16_t mode);

}  // namespace layerio
