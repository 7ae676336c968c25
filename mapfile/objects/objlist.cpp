// The in-memory object list.
#include "mapfile/objects/objlist.h"

#include <cstring>

namespace layerio {

namespace {

// A list node is the entry's own block: link is the entry's first field, so the node pointer and
// the entry pointer are the same address.
MemObjEntry* EntryOf(void* node) { return static_cast<MemObjEntry*>(node); }

// Object buffers are freed separately only when they do not belong to the entry's block; in both
// cases the block itself is released last.
void EntryFree(MemObjEntry* entry) {
  if (!entry->buffersWithEntry) GeomObjectFree(&entry->object);
  void* block = entry;
  MemFreePtr(&block);
}

void FreeEntries(List* list) {
  void* node = list->first;
  // The next node is read before the current one is freed, because freeing the entry destroys its
  // link. ListInit afterwards leaves an empty list that can be reused.
  while (node) {
    void* next = ListNext(node);
    EntryFree(EntryOf(node));
    node = next;
  }
  ListInit(list);
}

// Out-values start as null and -1 so every failing path reports no entry. An installed find
// routine replaces the list search, and a find that claims success but gives no entry counts as a
// miss.
int Lookup(MemObjStore* store, uint32_t row, MemObjEntry** entry, int32_t* position) {
  *entry = nullptr;
  *position = -1;
  if (store->find) return store->find(store, row, entry, position) && *entry ? 1 : 0;
  return store->list ? MemObjStoreFind(store->list, row, entry, position) : 0;
}

// A null old object reports kind 0 and mask 0. The part mask is filled only for a collection.
void ReportOld(const GeomObject* old, int* oldKind, uint32_t* oldMask) {
  if (oldKind) *oldKind = old ? old->kind : 0;
  if (oldMask) {
    *oldMask = 0;
    if (old && old->kind == kGeomCollection) GeomCollectionPartMask(old, oldMask);
  }
}

// Makes *buffer hold at least size bytes for an object with the given
// buffer flags: an owned buffer grows, the scratch buffer grows in place of
// the process-wide one, a borrowed buffer must already be large enough.
int ReserveFor(const GeomObject* object, void** buffer, size_t size) {
  // A read-only buffer never receives copies. A borrowed buffer cannot grow, so its current size
  // must already cover the request.
  if (object->bufferFlags & kGeomReadOnly) return 0;
  if (object->bufferFlags & kGeomBorrowed) return *buffer && MemSize(buffer) >= size ? 1 : 0;
  // The scratch buffer is grown through its own reserve, and its address is read again because
  // growing may move it.
  if (*buffer && *buffer == GeomScratch()) {
    if (!GeomScratchReserve(size, nullptr, 1)) return 0;
    *buffer = GeomScratch();
    return 1;
  }
  return GeomBufferReserve(size, buffer, nullptr, 1);
}

// Declared ahead because the copy is recursive: a collection's buffers are copied part by part,
// and each part's buffers go back through CopyBuffersInto.
int CopyBuffersInto(GeomObject* out, const GeomObject* source);

// For each of the three parts, out's existing part object is reused when its handle holds one;
// otherwise a clone is made and stored in the handle. A slot is cleared before its part is
// handled, so a part missing from the source leaves that slot null.
int CopyPartsInto(GeomObject* out, const GeomObject* source) {
  const GeomObject* parts[3] = {source->u.collection.region, source->u.collection.polyline,
                                source->u.collection.multipoint};
  MemHandle* handles[3] = {&out->regionHandle, &out->polylineHandle, &out->multipointHandle};
  GeomObject** slots[3] = {&out->u.collection.region, &out->u.collection.polyline,
                           &out->u.collection.multipoint};
  for (int i = 0; i < 3; ++i) {
    *slots[i] = nullptr;
    if (!parts[i]) continue;
    GeomObject* part = static_cast<GeomObject*>(*handles[i]);
    if (part) {
      // The record is copied first, keeping the part's buffer fields; the buffers are then filled
      // in place.
      GeomObjectCopyKeepBuffers(part, parts[i]);
      if (!CopyBuffersInto(part, parts[i])) return 0;
    } else {
      // Parts lent by somebody else cannot be added to.
      if (out->bufferFlags & kGeomBorrowed) return 0;
      part = GeomObjectClone(parts[i]);
      if (!part) return 0;
      *handles[i] = part;
    }
    *slots[i] = part;
  }
  return 1;
}

int CopyBuffersInto(GeomObject* out, const GeomObject* source) {
  // A collection keeps no buffers of its own here, only its parts.
  if (source->kind == kGeomCollection) return CopyPartsInto(out, source);
  GeomBufferSizes sizes;
  // When the sizes cannot be taken there is nothing to copy, and this counts as success.
  if (!GeomObjectSizes(source, &sizes)) return 1;  // a kind without buffers
  if (source->data) {
    if (!ReserveFor(out, &out->data, sizes.data)) return 0;
    if (sizes.data) std::memcpy(out->data, source->data, sizes.data);
  }
  // The value arrays are copied only when the source's flags mark them as present. Arrays of zero
  // size are skipped without reserving anything.
  const double* from[2] = {source->flagA ? source->values1 : nullptr,
                           source->flagB ? source->values2 : nullptr};
  double** to[2] = {&out->values1, &out->values2};
  size_t size[2] = {sizes.values1, sizes.values2};
  for (int i = 0; i < 2; ++i) {
    if (!from[i] || !size[i]) continue;
    // The buffer passes through a void* because ReserveFor grows it through a void**.
    void* block = *to[i];
    if (!ReserveFor(out, &block, size[i])) return 0;
    *to[i] = static_cast<double*>(block);
    std::memcpy(block, from[i], size[i]);
  }
  return 1;
}

void Link(List* list, MemObjEntry* entry, int32_t position) {
  // Positions -1 through -3 append at the tail and 0 prepends; every other value goes to
  // ListInsertAt.
  if (position >= -3 && position <= -1) {
    ListInsert(list, entry, 1);
  } else if (position == 0) {
    ListInsert(list, entry, 0);
  } else {
    ListInsertAt(list, entry, position);
  }
}

}  // namespace

int MemObjStoreInit(MemObjStore* store, const uint16_t* coordSys) {
  // The list pointer is saved before the clear wipes it, so an existing list is emptied and kept
  // rather than leaked. The clear also removes the find and pending routines.
  List* list = store->list;
  std::memset(store, 0, sizeof *store);
  if (coordSys) std::memcpy(store->coordSys, coordSys, sizeof store->coordSys);
  if (list) {
    FreeEntries(list);
  } else {
    void* block = nullptr;
    if (!MemAllocZero(sizeof(List), nullptr, &block)) return 0;
    list = static_cast<List*>(block);
    ListInit(list);
  }
  store->list = list;
  return 1;
}

int MemObjStoreInsert(MemObjStore* store, const GeomObject* object, uint32_t row, int32_t position,
                      MemObjRowFn inserted, void* context) {
  if (!store->list || !object) return 0;
  // When the pending routine returns an object, the copy replaces that buffer in place and no
  // entry is added. The copy is made before the old object is freed. A null return falls through
  // and adds an ordinary entry.
  if ((position == kMemObjPendingRow || position == kMemObjPendingIndex) && store->pending) {
    GeomObject* pending =
        store->pending(store->pendingContext, position == kMemObjPendingIndex, row);
    if (pending) {
      GeomObject copy;
      if (!GeomObjectCopy(object, &copy)) return 0;
      GeomObjectFree(pending);
      *pending = copy;
      pending->row = row;
      if (inserted) inserted(context, row);
      return 1;
    }
  }
  void* block = nullptr;
  if (!MemAllocZero(sizeof(MemObjEntry), nullptr, &block)) return 0;
  MemObjEntry* entry = EntryOf(block);
  if (!GeomObjectCopy(object, &entry->object)) {
    // Whatever the failed copy may have allocated is freed together with the block.
    GeomObjectFree(&entry->object);
    MemFreePtr(&block);
    return 0;
  }
  entry->object.row = row;
  Link(store->list, entry, position);
  if (inserted) inserted(context, row);
  return 1;
}

int MemObjStoreUpdate(MemObjStore* store, const GeomObject* object, uint32_t row, int32_t position,
                      int* oldKind, uint32_t* oldMask) {
  if (!store->list || !object) return 0;
  MemObjEntry* entry;
  int32_t at;
  if (!Lookup(store, row, &entry, &at)) {
    ReportOld(nullptr, oldKind, oldMask);
    return MemObjStoreInsert(store, object, row, position, nullptr, nullptr);
  }
  // The copy is made before the old object goes, so that a failed copy
  // leaves the entry as it was.
  GeomObject copy;
  if (!GeomObjectCopy(object, &copy)) {
    ReportOld(nullptr, oldKind, oldMask);
    return 0;
  }
  ReportOld(&entry->object, oldKind, oldMask);
  // Buffers that belong to the entry's block are not freed. The new copy has buffers of its own,
  // so the flag is cleared.
  if (!entry->buffersWithEntry) GeomObjectFree(&entry->object);
  entry->object = copy;
  entry->object.row = row;
  entry->buffersWithEntry = 0;
  // The entry moves only when a position of 0 or more differs from where it stands. For example,
  // an entry at 2 with position 0 is unlinked and then put at the head.
  if (position >= 0 && position != at && ListUnlink(store->list, entry)) {
    Link(store->list, entry, position);
  }
  return 1;
}

int MemObjStoreDelete(MemObjStore* store, uint32_t row, int* oldKind, uint32_t* oldMask) {
  // Both outputs are set to "nothing" first, so they are defined on every path, including a
  // missing list.
  ReportOld(nullptr, oldKind, oldMask);
  if (!store->list) return 0;
  MemObjEntry* entry;
  int32_t at;
  if (!Lookup(store, row, &entry, &at)) return 1;
  ReportOld(&entry->object, oldKind, oldMask);
  // Such an entry cannot be freed on its own; reset to kind 0, it stays listed and later reads of
  // it return 0.
  if (entry->buffersWithEntry) {
    GeomObjectReset(&entry->object, kGeomNone, 1);
    return 1;
  }
  ListUnlink(store->list, entry);
  EntryFree(entry);
  return 1;
}

int MemObjStoreRead(MemObjStore* store, uint32_t row, MemObjBoundsFn filter, void* filterContext,
                    GeomObject* out, int copyBuffers) {
  MemObjEntry* entry;
  int32_t at;
  if (!out || !Lookup(store, row, &entry, &at)) return 0;
  const GeomObject* source = &entry->object;
  // The filter runs before the kind check, so a blank entry can still be refused by the filter.
  if (filter && !filter(filterContext, &source->bounds)) return 0;
  if (source->kind == kGeomNone) return 0;
  GeomObjectCopyKeepBuffers(out, source);
  if (source->kind == kGeomCollection) {
    // Until the parts are copied the record points to none of them.
    out->u.collection.region = out->u.collection.polyline = out->u.collection.multipoint = nullptr;
  }
  if (copyBuffers && !CopyBuffersInto(out, source)) return 0;
  return 1;
}

int MemObjStoreFind(const List* list, uint32_t row, MemObjEntry** entry, int32_t* position) {
  int32_t n = 0;
  // Positions count from 0 at the head. With rows 5, 7, 5 in that order, Find(5) gives 0 while
  // FindLast(5) gives 2.
  for (void* node = list ? list->first : nullptr; node; node = ListNext(node), ++n) {
    if (EntryOf(node)->object.row == row) {
      if (entry) *entry = EntryOf(node);
      if (position) *position = n;
      return 1;
    }
  }
  if (entry) *entry = nullptr;
  if (position) *position = -1;
  return 0;
}

int MemObjStoreFindLast(const List* list, uint32_t row, MemObjEntry** entry, int32_t* position) {
  MemObjEntry* found = nullptr;
  int32_t foundAt = -1;
  int32_t n = 0;
  for (void* node = list ? list->first : nullptr; node; node = ListNext(node), ++n) {
    if (EntryOf(node)->object.row == row) {
      found = EntryOf(node);
      foundAt = n;
    }
  }
  if (entry) *entry = found;
  if (position) *position = foundAt;
  return found ? 1 : 0;
}

void MemObjStoreFirst(MemObjCursor* cursor, const List* list) {
  cursor->entry = list ? EntryOf(list->first) : nullptr;
  // The position is 0 even for an empty list, where the entry is null.
  cursor->position = 0;
}

void MemObjStoreNext(MemObjCursor* cursor) {
  // At the end of the list the cursor stays null and its position stops advancing.
  if (!cursor->entry) return;
  cursor->entry = EntryOf(ListNext(cursor->entry));
  ++cursor->position;
}

int MemObjStoreBegin(MemObjStore*, int* changed) {
  if (changed) *changed = 0;
  return 1;
}

int MemObjStoreCommit(MemObjStore*) { return 1; }

int MemObjStoreClose(MemObjStore* store) {
  if (store->list) {
    // The entries are freed first and then the list block itself.
    FreeEntries(store->list);
    MemFreePtr(&store->list);
  }
  return 1;
}

int MemObjStoreCursorReset(MemObjCursor* cursor) {
  std::memset(cursor, 0, sizeof *cursor);
  return 1;
}

int MemObjStoreOpen(MemObjStore* store) {
  // An in-memory store has nothing to open: it is only ever created.
  List* list = store->list;
  // The list survives the clear, so a later Init or Close still finds it and frees its entries.
  std::memset(store, 0, sizeof *store);
  store->list = list;
  return 0;
}

void MemObjStoreKindHook(MemObjStore*, int) {}

}  // namespace layerio
