// The exported interface of Layerio, in ordinal order (include/layerio.h
// keeps the ordinal table): each entry is its frame (frame.h) around the body
// that does the work, which lives with the code of its subject.
#include "layerio.h"

#include <cstdio>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/foundation/error.h"
#include "mapfile/tables/capi/frame.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/pxcoordsys.h"
#include "mapfile/tables/pxindex.h"
#include "mapfile/tables/pxmetadata.h"
#include "mapfile/tables/pxquery.h"
#include "mapfile/tables/rows.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/tablemgmt.h"

using layerio::Emptied;
using layerio::HandleSlot;
using layerio::InitCall;
using layerio::InitUnguarded;
using layerio::kNeedHandle;
using layerio::kNeedNative;
using layerio::kNeedWrite;
using layerio::RecordCall;
using layerio::TableCall;
using layerio::Unguarded;

namespace {

// The failure value of every uint16_t entry. The frames return it when the library is not
// initialised, when a handle check fails or when the body throws. TableCall also compares the
// body's own result with it, so a body that returns 0 makes the handle's table the subject of the
// error's words.
constexpr uint16_t kFail = 0;
// The handle the table-making entries return when they fail.
constexpr PXTableHandle kNoHandle = 0;
// Used by the entries that change a table's rows, indexes or map. TableCall adds kNeedHandle to
// whatever checks it is given.
constexpr unsigned kWrite = kNeedWrite | kNeedNative;

}  // namespace

// 101: reads without touching the error record.
LAYERIO_API int32_t PXGetCharsetName(int32_t code, char* name) {
  // Gives -1 before initialisation and -1 for anything thrown. The error record and its subject
  // are left as the previous entry left them.
  return InitUnguarded(int32_t{-1}, [&] { return layerio::PXGetCharsetNameIntern(code, name); });
}

// 102: a table whose changes cannot be written keeps its handle.
LAYERIO_API uint16_t PXCloseTable(PXTableHandle table) {
  // InitCall rather than TableCall, so the frame checks no handle: CloseTableWorker receives it as
  // given and must refuse an unknown one itself. A refused close never runs SlotSubject.
  return InitCall(kFail, [&]() -> uint16_t { return layerio::CloseTableWorker(table, 1); });
}

// 103
LAYERIO_API uint16_t PXFindDatum(const PXDatum* datum, uint16_t* number) {
  // Runs also before initialisation, and leaves the error record untouched; a throw gives 0.
  return Unguarded(kFail, [&] { return layerio::PXFindDatumIntern(datum, number); });
}

// 104
LAYERIO_API uint16_t PXCreateIndex(PXTableHandle table, uint32_t field) {
  // Needs a writable native table; a refusal from HandleCheck or from the body names the table in
  // the error's words.
  return TableCall(table, kWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXCreateIndexIntern(slot, field); });
}

// 105
LAYERIO_API uint16_t PXCreateMap(PXTableHandle table, const PXCoordSys* coordSys) {
  return TableCall(table, kWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXCreateMapIntern(slot, coordSys); });
}

// 106
LAYERIO_API PXTableHandle PXCreateTable(const char* path, const PXFieldInfo* fields, uint32_t count,
                                        const PXCoordSys* coordSys, uint32_t dataKind) {
  // InitCall has already cleared the subject before this body runs, so the path set next is the
  // only subject a failed create can carry.
  return InitCall(kNoHandle, [&] {
    layerio::ErrorSubjectSet(path);
    return layerio::PXCreateTableIntern(path, fields, count, coordSys, dataKind);
  });
}

// 107
LAYERIO_API uint16_t PXDeleteMetadataKey(PXTableHandle table, const char* key) {
  return TableCall(table, kNeedWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXDeleteMetadataKeyIntern(slot, key); });
}

// 108
LAYERIO_API uint16_t PXDropIndex(PXTableHandle table, uint32_t field) {
  return TableCall(table, kWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXDropIndexIntern(slot, field); });
}

// 109
LAYERIO_API uint16_t PXDropMap(PXTableHandle table) {
  return TableCall(table, kWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXDropMapIntern(slot); });
}

// 110
LAYERIO_API uint16_t PXDeleteTable(PXTableHandle table) {
  // Only the write check: unlike the row and index entries, no native check is asked for. The
  // handle travels with its slot to the body.
  return TableCall(table, kNeedWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXDeleteTableIntern(table, slot); });
}

// 111: a switch of the foundation's: nothing to guard.
LAYERIO_API uint16_t PXToggleFatalErrors(uint16_t flag) { return layerio::TrapToggle(flag); }

// 112
LAYERIO_API uint16_t PXEnumMetadata(PXTableHandle table, const char* prefix,
                                    PXMetadataCallback callback) {
  // The lightest check: the handle must be valid, nothing more.
  return TableCall(table, kNeedHandle, kFail, [&](HandleSlot& slot) {
    return layerio::PXEnumMetadataIntern(slot, prefix, callback);
  });
}

// 113
LAYERIO_API uint16_t PXFetchRow(PXTableHandle table, uint32_t row, char* rowText,
                                PXObject* object) {
  // Reading rows needs a native table but not write access.
  return TableCall(table, kNeedNative, kFail, [&](HandleSlot& slot) {
    return layerio::PXFetchRowIntern(slot, row, rowText, object);
  });
}

// 114
LAYERIO_API void PXFreeQueryInfo(PXQueryInfo** info) {
  // The entry returns nothing, so the body returns 0 only to give Unguarded a result type. It runs
  // also before initialisation, and anything thrown while freeing is swallowed.
  Unguarded(0, [&] {
    layerio::PXFreeQueryInfoIntern(info);
    return 0;
  });
}

// 115
LAYERIO_API uint16_t PXGetFieldInfo(PXTableHandle table, PXFieldInfo* fields) {
  return TableCall(table, kNeedNative, kFail,
                   [&](HandleSlot& slot) { return layerio::PXGetFieldInfoIntern(slot, fields); });
}

// 116
LAYERIO_API uint16_t PXGetTableCoordSys(PXTableHandle table, PXCoordSys* coordSys) {
  return TableCall(table, kNeedNative, kFail, [&](HandleSlot& slot) {
    return layerio::PXGetTableCoordSysIntern(slot, coordSys);
  });
}

// 117
LAYERIO_API uint16_t PXCoordSysToString(const PXCoordSys* coordSys, char* text) {
  // No initialisation check and no change to the error record, unlike PXCoordSysToClause (145).
  return Unguarded(kFail, [&] { return layerio::PXCoordSysToStringIntern(coordSys, text); });
}

// 118
LAYERIO_API uint16_t PXGetDatum(uint32_t number, PXDatum* datum) {
  // The datum is zeroed before the initialisation check, so the caller reads an all-zero datum on
  // every failure path. A null datum is skipped by Emptied, and sizeof *datum does not evaluate
  // the pointer.
  return InitCall(kFail, Emptied{datum, sizeof *datum},
                  [&] { return layerio::PXGetDatumIntern(number, datum); });
}

// 119
LAYERIO_API void PXSetDefaultBounds(PXCoordSys* coordSys) {
  // The frame's result is dropped: the caller learns nothing of a failure or a throw.
  Unguarded(kFail, [&] { return layerio::PXSetDefaultBoundsIntern(coordSys); });
}

// 120
LAYERIO_API void PXGetEllipsoid(uint32_t number, double* values) {
  // All three doubles are zeroed first, so a refused number, a throw or a call before
  // initialisation leaves 0.0 in each.
  InitCall(kFail, Emptied{values, 3 * sizeof *values},
           [&] { return layerio::PXGetEllipsoidIntern(number, values); });
}

// 121: reads the record without clearing it.
LAYERIO_API int32_t PXGetLastError(void) {
  // Before initialisation the code comes from NotInitialisedCode. Otherwise Guard runs with
  // clearing off, so the code of the previous guarded entry is still there to read; a throw gives
  // kErrInternal.
  return RecordCall(int32_t{layerio::kErrInternal}, layerio::NotInitialisedCode,
                    [] { return layerio::ErrorLastCode(); });
}

// 122
LAYERIO_API uint16_t PXGetIndexList(PXTableHandle table, char* text) {
  return TableCall(table, kNeedNative, kFail,
                   [&](HandleSlot& slot) { return layerio::PXGetIndexListIntern(slot, text); });
}

// 123
LAYERIO_API uint16_t PXGetMetadataValue(PXTableHandle table, const char* key, char* value,
                                        uint32_t size) {
  // Only the first byte is zeroed, making value an empty string. With size 0 the Emptied size is 0
  // and the buffer is never written.
  return TableCall(
      table, kNeedHandle, kFail, Emptied{value, size > 0 ? 1u : 0u},
      [&](HandleSlot& slot) { return layerio::PXGetMetadataValueIntern(slot, key, value, size); });
}

// 124: constants: nothing to guard.
LAYERIO_API uint16_t PXGetLibraryVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
  // No frame at all: it runs before initialisation too and touches neither the error record nor
  // its subject.
  return layerio::PXGetLibraryVersionIntern(major, minor, patch);
}

// 125
LAYERIO_API uint16_t PXGetFieldCount(PXTableHandle table, uint32_t* fields) {
  return TableCall(table, kNeedNative, kFail,
                   [&](HandleSlot& slot) { return layerio::PXGetFieldCountIntern(slot, fields); });
}

// 126
LAYERIO_API uint16_t PXGetObjectCounts(PXTableHandle table, uint32_t* points, uint32_t* lines,
                                       uint32_t* regions) {
  return TableCall(table, kNeedNative, kFail, [&](HandleSlot& slot) {
    return layerio::PXGetObjectCountsIntern(slot, points, lines, regions);
  });
}

// 127
LAYERIO_API uint16_t PXGetRowCount(PXTableHandle table, uint32_t* rows) {
  return TableCall(table, kNeedNative, kFail,
                   [&](HandleSlot& slot) { return layerio::PXGetRowCountIntern(slot, rows); });
}

// 128
LAYERIO_API uint16_t PXGetTableVersion(PXTableHandle table, uint32_t* version, uint32_t* dataKind) {
  return TableCall(table, kNeedNative, kFail, [&](HandleSlot& slot) {
    return layerio::PXGetTableVersionIntern(slot, version, dataKind);
  });
}

// 129
LAYERIO_API uint16_t PXGetTablePath(PXTableHandle table, char* path) {
  // Any valid handle may ask for its path; no native or write check.
  return TableCall(table, kNeedHandle, kFail,
                   [&](HandleSlot& slot) { return layerio::PXGetTablePathIntern(slot, path); });
}

// 130
LAYERIO_API uint16_t PXHasMemoFields(PXTableHandle table) {
  return TableCall(table, kNeedWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXHasMemoFieldsIntern(slot); });
}

// 131
LAYERIO_API uint32_t PXGetFieldIndexId(PXTableHandle table, uint32_t field) {
  // The failure value is a uint32_t 0, so R is uint32_t here. A body result of 0 cannot be told
  // from a refusal, and it too names the table through SlotSubject.
  return TableCall(table, kNeedNative, uint32_t{0},
                   [&](HandleSlot& slot) { return layerio::PXGetFieldIndexIdIntern(slot, field); });
}

// 132
LAYERIO_API uint16_t PXFindIndexed(PXTableHandle table, uint32_t field, const char* key,
                                   uint32_t how, uint32_t* row) {
  // The row found is written through row; a result of 0 means the frame or the search refused.
  return TableCall(table, kNeedNative, kFail, [&](HandleSlot& slot) {
    return layerio::PXFindIndexedIntern(slot, field, key, how, row);
  });
}

// 133
LAYERIO_API uint16_t PXInitialize(uint32_t interfaceNumber) {
  // Must run while Initialised() is still false, so it cannot use InitCall; a throw gives 0.
  return Unguarded(kFail, [&] { return layerio::PXInitializeIntern(interfaceNumber); });
}

// 134
LAYERIO_API uint16_t PXInsertRow(PXTableHandle table, const char* rowText, const PXObject* object,
                                 uint32_t* row) {
  // Inserting needs a writable native table.
  return TableCall(table, kWrite, kFail, [&](HandleSlot& slot) {
    return layerio::PXInsertRowIntern(slot, rowText, object, row);
  });
}

// 135
LAYERIO_API PXTableHandle PXOpenTable(const char* path, uint32_t mode) {
  // The path becomes the error's subject before the open, so a refused open names the file. There
  // is no handle yet to name.
  return InitCall(kNoHandle, [&] {
    layerio::ErrorSubjectSet(path);
    return layerio::OpenTableWorker(path, mode, nullptr);
  });
}

// 136
LAYERIO_API uint16_t PXGetQueryInfo(const char* path, PXQueryInfo** info) {
  // As with opening, the path is the subject of any error.
  return InitCall(kFail, [&] {
    layerio::ErrorSubjectSet(path);
    return layerio::PXGetQueryInfoIntern(path, info);
  });
}

// 137
LAYERIO_API PXTableHandle PXRegisterTable(const char* tablePath, const char* dataPath,
                                          uint32_t dataKind) {
  return InitCall(kNoHandle, [&] {
    // The table path names the error when one is given; otherwise the data path does.
    layerio::ErrorSubjectSet(tablePath ? tablePath : dataPath);
    return layerio::PXRegisterTableIntern(tablePath, dataPath, dataKind);
  });
}

// 138
LAYERIO_API uint16_t PXRenameTable(PXTableHandle table, const char* newPath) {
  // The handle and its slot are both handed over, and only write access is checked.
  return TableCall(table, kNeedWrite, kFail, [&](HandleSlot& slot) {
    return layerio::PXRenameTableIntern(table, slot, newPath);
  });
}

// 139
LAYERIO_API uint16_t PXSetCharset(int32_t code) {
  // Needs initialisation and clears the error record, though no table is involved.
  return InitCall(kFail, [&] { return layerio::PXSetCharsetIntern(code); });
}

// 140: a switch: nothing to guard.
LAYERIO_API uint16_t PXSetRawText(uint16_t flag) { return layerio::PXSetRawTextIntern(flag); }

// 141
LAYERIO_API uint16_t PXSetMetadataValue(PXTableHandle table, const char* key, const char* value) {
  return TableCall(table, kNeedWrite, kFail, [&](HandleSlot& slot) {
    return layerio::PXSetMetadataValueIntern(slot, key, value);
  });
}

// 142
LAYERIO_API uint16_t PXShutdown(void) {
  // Not guarded by the initialisation check; a throw during shutdown gives 0.
  return Unguarded(kFail, [] { return layerio::PXShutdownIntern(); });
}

// 143
LAYERIO_API uint16_t PXUpdateRow(PXTableHandle table, uint32_t row, const char* rowText,
                                 const PXObject* object) {
  // Updating needs a writable native table.
  return TableCall(table, kWrite, kFail, [&](HandleSlot& slot) {
    return layerio::PXUpdateRowIntern(slot, row, rowText, object);
  });
}

// 144
LAYERIO_API uint16_t PXSetApiCoordSys(PXTableHandle table, const PXCoordSys* coordSys) {
  return TableCall(table, kNeedWrite, kFail, [&](HandleSlot& slot) {
    return layerio::PXSetApiCoordSysIntern(slot, coordSys);
  });
}

// 145
LAYERIO_API uint16_t PXCoordSysToClause(const PXCoordSys* coordSys, char* text) {
  // Unlike PXCoordSysToString (117), this needs initialisation and clears the error record.
  return InitCall(kFail, [&] { return layerio::PXCoordSysToClauseIntern(coordSys, text); });
}

// 146
LAYERIO_API uint16_t PXSaveMetadata(PXTableHandle table) {
  return TableCall(table, kNeedWrite, kFail,
                   [&](HandleSlot& slot) { return layerio::PXSaveMetadataIntern(slot); });
}

// 147
LAYERIO_API uint16_t PXConvertObject(const PXObject* in, const PXCoordSys* inCoordSys,
                                     PXObject* out, const PXCoordSys* outCoordSys) {
  // Both objects and both coordinate systems reach the body unchecked by the frame.
  return InitCall(kFail,
                  [&] { return layerio::PXConvertObjectIntern(in, inCoordSys, out, outCoordSys); });
}

// 148
LAYERIO_API uint16_t PXDistance(double* distance, const PXObject* a, const PXObject* b,
                                const PXCoordSys* coordSys, uint32_t unit, uint16_t flag) {
  return InitCall(kFail,
                  [&] { return layerio::PXDistanceIntern(distance, a, b, coordSys, unit, flag); });
}

// 149
LAYERIO_API uint16_t PXObjectsIntersect(const PXObject* a, const PXObject* b,
                                        const PXCoordSys* coordSys) {
  return InitCall(kFail, [&] { return layerio::PXObjectsIntersectIntern(a, b, coordSys); });
}

// 150
LAYERIO_API uint16_t PXParseCoordSys(const char* clause, PXCoordSys* coordSys) {
  return InitCall(kFail, [&] { return layerio::PXParseCoordSysIntern(clause, coordSys); });
}

// 151: a switch of the coordinate systems': nothing to guard.
LAYERIO_API uint16_t PXGetDatumMode(void) { return layerio::DatumShiftMethod(); }

// 152
LAYERIO_API uint16_t PXSetDatumMode(uint16_t mode) { return layerio::PXSetDatumModeIntern(mode); }

// Beyond the ordinals: the words of the first error of the last guarded
// entry, where the library has words that name what it refused; reads the
// record without clearing it.
LAYERIO_API uint16_t PXGetLastErrorText(char* text, uint32_t size) {
  // The buffer is emptied before the initialisation check, so every failure path leaves an empty
  // string. The null and zero-size tests keep such buffers from being written.
  if (text && size) text[0] = 0;
  // InitUnguarded leaves the error record as it is, so the words are those of the last guarded
  // entry.
  return InitUnguarded(kFail, [&]() -> uint16_t {
    const layerio::ErrorStack* stack = layerio::Errors().errors;
    // Fails with no buffer, no error stack, or a stack holding no errors.
    if (!text || size == 0 || !stack || stack->count == 0) return kFail;
    // records[0] is the first error recorded, not the latest.
    const char* words = layerio::ErrorWords(stack->records[0]);
    // Errors without words give 0, with the text still empty.
    if (!words) return kFail;
    // The words go through "%s", so a '%' in them is copied, not read as a format. The copy is cut
    // to size - 1 characters and terminated; with size 4, "Table" becomes "Tab".
    std::snprintf(text, size, "%s", words);
    return 1;
  });
}
