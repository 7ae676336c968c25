// The handle slots of the interface: a growable array of zero-filled
// records, a handle being a slot number from 1.
#include <cstring>

#include "mapfile/foundation/file.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/path.h"
#include "mapfile/objects/objstore.h"
#include "mapfile/tables/interface.h"

namespace layerio {

namespace {

// Zero-fills a slot. A slot whose tableFile is 0 counts as free in SlotFind, SlotsInUse and
// SlotRegister.
void SlotClear(HandleSlot& slot) {
  std::memset(static_cast<void*>(&slot), 0, sizeof slot);
  slot.callerCoordSys.projection = -1;  // 65535: no caller coordinate system
}

}  // namespace

int16_t SlotTableCreate() {
  InterfaceState& s = Interface();
  // A second create keeps the existing array and still reports success.
  if (s.slots) return 1;
  auto* slots = static_cast<HandleSlot*>(MemAlloc(sizeof(HandleSlot) * kSlotsInitial));
  if (!slots) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return 0;
  }
  for (uint32_t i = 0; i < kSlotsInitial; ++i) SlotClear(slots[i]);
  s.slots = slots;
  s.slotCount = kSlotsInitial;
  return 1;
}

void SlotTableDestroy() {
  InterfaceState& s = Interface();
  MemFree(s.slots);
  s.slots = nullptr;
  s.slotCount = 0;
}

HandleSlot* SlotFind(PXTableHandle handle) {
  InterfaceState& s = Interface();
  // Handle h names slots[h-1], so handle 3 is slots[2]. Out-of-range handles, a missing array and
  // free slots all give null without pushing an error.
  if (handle < 1 || uint32_t(handle) > s.slotCount || !s.slots) return nullptr;
  HandleSlot& slot = s.slots[handle - 1];
  return slot.tableFile ? &slot : nullptr;
}

void SlotSubject(PXTableHandle handle) {
  const HandleSlot* slot = SlotFind(handle);
  // The error subject is set only for a live handle whose file is still in use; otherwise nothing
  // changes.
  if (!slot || !FileHandleInUse(slot->tableFile)) return;
  char path[kPathCapacity];
  ErrorSubjectSet(FilePath(slot->tableFile, path));
}

uint32_t SlotsInUse() {
  InterfaceState& s = Interface();
  uint32_t n = 0;
  // Counts slots with a nonzero tableFile. After destroy, slotCount is 0, so the loop never
  // touches the null array.
  for (uint32_t i = 0; i < s.slotCount; ++i) n += s.slots[i].tableFile != 0;
  return n;
}

HandleSlot* HandleCheck(PXTableHandle handle, unsigned checks) {
  HandleSlot* slot = SlotFind(handle);
  if (!slot) {
    ErrorPush(kErrorSeverity, kErrBadHandle, nullptr, nullptr);
    return nullptr;
  }
  bool ok = true;
  // Both checks run, so a slot that fails both pushes two errors before null is returned.
  if ((checks & kNeedWrite) && slot->mode != kModeReadWrite) {
    ErrorPush(kErrorSeverity, kErrNotReadWrite, nullptr, nullptr);
    ok = false;
  }
  if ((checks & kNeedNative) && slot->kind != kSlotKindNative) {
    ErrorPush(kErrorSeverity, kErrNotNative, nullptr, nullptr);
    ok = false;
  }
  return ok ? slot : nullptr;
}

PXTableHandle SlotRegister(FileHandle tableFile, TableObject* table, uint32_t mode, uint32_t kind,
                           FileHandle echoFile, TableCloseFn close) {
  InterfaceState& s = Interface();
  if (!s.slots || tableFile == 0) {
    ErrorPush(kErrorSeverity, kErrBadHandle, nullptr, nullptr);
    return 0;
  }
  // Holds a slot number from 1, so 0 means none found yet. The scan goes past the first free slot
  // to reject a tableFile that is already registered.
  uint32_t free = 0;
  for (uint32_t i = 0; i < s.slotCount; ++i) {
    if (s.slots[i].tableFile == tableFile) {
      ErrorPush(kErrorSeverity, kErrSlotTaken, nullptr, nullptr);
      return 0;
    }
    if (!free && s.slots[i].tableFile == 0) free = i + 1;
  }
  if (!free) {
    uint32_t count = s.slotCount + kSlotsGrowth;
    auto* grown = static_cast<HandleSlot*>(MemRealloc(s.slots, sizeof(HandleSlot) * count));
    if (!grown) {
      ErrorPush(kErrorSeverity, kErrResizeFailed, nullptr, nullptr);
      return 0;
    }
    for (uint32_t i = s.slotCount; i < count; ++i) SlotClear(grown[i]);
    // When the array is full with slotCount 8, the handle returned is 9, the first grown slot.
    free = s.slotCount + 1;
    s.slots = grown;
    s.slotCount = count;
  }
  HandleSlot& slot = s.slots[free - 1];
  // Clearing again makes every field not set below start at zero, with the projection at -1.
  SlotClear(slot);
  slot.tableFile = tableFile;
  slot.table = table;
  slot.mode = mode;
  slot.kind = kind;
  slot.echoFile = echoFile;
  slot.close = close;
  return PXTableHandle(free);
}

// An open cursor is closed before its memory is freed. The cursor fields are reset even when there
// was no cursor.
void SlotCursorFree(HandleSlot& slot) {
  if (slot.cursor) {
    auto* cursor = static_cast<ObjStoreCursor*>(slot.cursor);
    if (cursor->flags & kObjStoreCursorOpen) ObjStoreCursorClose(cursor, nullptr);
    MemFree(cursor);
  }
  slot.cursor = nullptr;
  slot.cursorStore = nullptr;
  slot.cursorSerial = 0;
  slot.persistentCursor = 0;
}

int16_t SlotClose(PXTableHandle handle, uint16_t commit) {
  HandleSlot* slot = SlotFind(handle);
  if (!slot) {
    ErrorPush(kErrorSeverity, kErrBadHandle, nullptr, nullptr);
    return 0;
  }
  SlotCursorFree(*slot);
  // With no callback or no table, the close counts as 1. A result of 0 leaves the slot registered
  // (its cursor already freed) and returns 0. A negative result clears the slot but still returns
  // 0.
  const int16_t closed = slot->close && slot->table ? slot->close(slot->table, commit) : 1;
  if (closed == 0) return 0;
  SlotClear(*slot);
  return closed > 0 ? 1 : 0;
}

}  // namespace layerio
