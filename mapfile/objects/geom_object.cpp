// The map object's life cycle, its buffers and their ownership, the builders
// of parts, texts, multipoints and collections, and the queries.
#include <cstring>
#include <limits>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/strings.h"
#include "mapfile/objects/geom.h"
#include "mapfile/objects/geometry.h"

namespace layerio {

namespace {

// The process-wide scratch buffer and its size.
void* gScratch = nullptr;

// Polylines and regions share the part-and-point layout in their data buffer, and every part
// builder and part query checks for them first.
int IsPolyKind(int kind) { return kind == kGeomPolyline || kind == kGeomRegion; }

// These are the kinds whose payload lives in the separate data block rather than inside the
// object. GeomObjectReset and GeomObjectCopy only allocate or copy a data block for them.
int HasDataBuffer(int kind) {
  return kind == kGeomPolyline || kind == kGeomRegion || kind == kGeomText ||
         kind == kGeomItems12 || kind == kGeomItems24 || kind == kGeomMultipoint ||
         kind == kGeomCollection;
}

// Growth failures on a polyline push the polyline error; any other kind, regions included, gets
// the region error.
int16_t GrowthError(const GeomObject* object) {
  return object->kind == kGeomPolyline ? kErrPolylineMemory : kErrRegionMemory;
}

unsigned char* Bytes(const GeomObject* object) { return static_cast<unsigned char*>(object->data); }

// The data buffer holds partCount headers followed by all points. The point count is therefore the
// bytes after the headers divided by the point size, and a dataSize smaller than the headers
// yields zero instead of wrapping.
uint32_t PolyPointCount(const GeomObject* object) {
  const GeomPolyFields& p = object->u.poly;
  uint64_t headers = uint64_t{kGeomPartSize} * p.partCount;
  return p.dataSize > headers ? static_cast<uint32_t>((p.dataSize - headers) / kGeomPointSize) : 0;
}

// The bytes an object may use in its data buffer without growing it.
size_t DataCapacity(const GeomObject* object) {
  // No buffer means nothing can be written without growing first.
  if (!object->data) return 0;
  if (object->bufferFlags & kGeomBorrowed) {
    // Somebody else's block: only what is in use is known to be there.
    GeomBufferSizes s;
    GeomObjectSizes(object, &s);
    return s.data;
  }
  // An owned or scratch block reports its allocated size. After GrowData's slack this can exceed
  // what is in use.
  return MemSize(&object->data);
}

// Grows the data buffer to hold size bytes, keeping its contents. A
// read-only buffer refuses; so does a borrowed one that would have to grow,
// since its block is not this object's to reallocate.
int GrowData(GeomObject* object, size_t size) {
  // Read-only wins even when the block would already fit, so no write path through GrowData
  // touches such a buffer.
  if (object->bufferFlags & kGeomReadOnly) return 0;
  if (object->data && size <= DataCapacity(object)) return 1;
  if (object->bufferFlags & kGeomBorrowed) return 0;
  // The shared scratch block is grown through GeomScratchReserve, which may move gScratch, so data
  // is re-pointed at its current address.
  if (object->data && object->data == gScratch) {
    if (!GeomScratchReserve(size, nullptr, 1)) return 0;
    object->data = gScratch;
    return 1;
  }
  // Owned blocks grow keeping their contents: GeomBufferReserve resizes an existing block or
  // allocates a zeroed one.
  return GeomBufferReserve(size, &object->data, nullptr, 1);
}

// Makes the data buffer hold size bytes that the caller writes over at once:
// a block too small is let go rather than copied, and the new one is not
// cleared. A read-only, borrowed or shared buffer keeps GrowData's rules.
int ReplaceData(GeomObject* object, size_t size) {
  if ((object->bufferFlags & (kGeomReadOnly | kGeomBorrowed)) ||
      (object->data && object->data == gScratch))
    return GrowData(object, size);
  // A block already big enough is reused as is, and its old bytes are left for the caller to
  // overwrite.
  if (object->data && size <= DataCapacity(object)) return 1;
  // The new block is allocated before the old one is released, so on failure the object keeps its
  // old data untouched.
  void* block = MemAlloc(size);
  if (!block) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return 0;
  }
  MemFreePtr(&object->data);
  object->data = block;
  return 1;
}

// Grows a value array to hold count values; a borrowed array must already
// hold them.
int GrowValues(GeomObject* object, double** values, size_t count, size_t used) {
  // count is the number of doubles wanted; used is how many a borrowed array is known to hold.
  size_t size = count * sizeof(double);
  if (object->bufferFlags & kGeomBorrowed) return *values && count <= used ? 1 : 0;
  void* block = *values;
  // Reserve keeps the old values, so points already stored keep theirs while the array grows.
  if (!GeomBufferReserve(size, &block, nullptr, 1)) return 0;
  *values = static_cast<double*>(block);
  return 1;
}

// Marks the values the caller did not supply with the no-value pattern from GeomValueNone.
void FillNone(double* values, size_t count) {
  double none = GeomValueNone();
  for (size_t i = 0; i < count; ++i) values[i] = none;
}

// A part's points lie inside the data buffer.
int PartIsSound(const GeomObject* object, const GeomPart* part) {
  // Negative counts are rejected before the 64-bit sums below, which cannot overflow for any
  // 32-bit position and count.
  if (part->pointCount < 0) return 0;
  uint64_t headers = uint64_t{kGeomPartSize} * object->u.poly.partCount;
  uint64_t end = uint64_t{part->position} + uint64_t{kGeomPointSize} * part->pointCount;
  // The points must start after the header area and end within dataSize. A part whose position
  // lies among the headers is refused even if its end fits.
  return part->position >= headers && end <= object->u.poly.dataSize;
}

// Slot 0 is the region, 1 the polyline, 2 the multipoint, and CollectionHandle and CollectionSlot
// use the same numbering. The union fields read here are only meaningful for a collection.
GeomObject* CollectionPart(const GeomObject* object, int slot) {
  const GeomCollectionFields& c = object->u.collection;
  return slot == 0 ? c.region : slot == 1 ? c.polyline : c.multipoint;
}

// The handles live outside the union, so they are readable whatever the current kind.
MemHandle* CollectionHandle(GeomObject* object, int slot) {
  return slot == 0   ? &object->regionHandle
         : slot == 1 ? &object->polylineHandle
                     : &object->multipointHandle;
}

GeomObject** CollectionSlot(GeomObject* object, int slot) {
  GeomCollectionFields& c = object->u.collection;
  return slot == 0 ? &c.region : slot == 1 ? &c.polyline : &c.multipoint;
}

// Drops the part objects a record refers to: destroyed when they are its
// own, forgotten when borrowed.
void DropParts(GeomObject* object) {
  // Handles are cleared even when borrowed, so the record no longer reaches the owner's parts.
  int own = !(object->bufferFlags & kGeomBorrowed);
  for (int slot = 0; slot < 3; ++slot) {
    MemHandle* h = CollectionHandle(object, slot);
    if (own && *h) GeomObjectDestroy(*h);
    *h = nullptr;
  }
  // The union pointers are cleared only for a collection, since for other kinds those bytes hold
  // that kind's fields.
  if (object->kind == kGeomCollection) {
    object->u.collection.region = object->u.collection.polyline = nullptr;
    object->u.collection.multipoint = nullptr;
  }
}

}  // namespace

// The no-value double is built from the kGeomValueNone bit pattern through memcpy, which
// reinterprets the bits without breaking aliasing rules.
double GeomValueNone() {
  double d;
  uint64_t bits = kGeomValueNone;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// ----- kind groups -----

int GeomKindIsArea(int kind) { return kind >= kGeomRegion && kind <= kGeomEllipse ? 1 : 0; }

// These range tests rely on the kind constants being numbered in order, so a kind placed between
// the bounds joins the group.
int GeomKindIsLinear(int kind) { return kind >= kGeomLine && kind <= kGeomPolyline ? 1 : 0; }

int GeomKindIsPoint(int kind) { return kind == kGeomPoint || kind == kGeomMultipoint ? 1 : 0; }

// Regions take a brush, as do the kinds numbered from kGeomRect through kGeomFrame.
int GeomKindHasBrush(int kind) {
  return kind == kGeomRegion || (kind >= kGeomRect && kind <= kGeomFrame) ? 1 : 0;
}

// ----- the scratch buffer -----

int GeomScratchInit() {
  // Calling this again keeps the existing block and its contents.
  if (gScratch) return 1;
  // The block starts at kGeomScratchSize bytes, zero-filled.
  return MemAllocZero(kGeomScratchSize, nullptr, &gScratch);
}

// Any object whose data still points at the scratch block must not use it after this call.
void GeomScratchShutdown() { MemFreePtr(&gScratch); }

void* GeomScratch() { return gScratch; }

// With keepContents set and a block already at least size bytes, nothing changes and usedSize
// reports the full allocated size. Otherwise the block is resized, or freshly allocated
// zero-filled when there is none.
int GeomBufferReserve(size_t size, void** buffer, size_t* usedSize, int keepContents) {
  if (keepContents && *buffer && MemSize(buffer) >= size) {
    if (usedSize) *usedSize = MemSize(buffer);
    return 1;
  }
  int ok = *buffer ? MemResize(size, nullptr, buffer) : MemAllocZero(size, nullptr, buffer);
  if (!ok) return 0;
  if (usedSize) *usedSize = MemSize(buffer);
  return 1;
}

// Reserves the shared scratch block; objects reset with useScratch follow it through GrowData.
int GeomScratchReserve(size_t size, size_t* usedSize, int keepContents) {
  return GeomBufferReserve(size, &gScratch, usedSize, keepContents);
}

int GeomScratchReserveLimited(size_t size, size_t* usedSize, int keepContents) {
  // Requests above kGeomScratchLimit fail without touching the block.
  if (size > kGeomScratchLimit) return 0;
  return GeomScratchReserve(size, usedSize, keepContents);
}

// ----- life cycle -----

void GeomObjectInit(GeomObject* object, int kind) {
  // Zeroing leaves every buffer pointer null and no ownership bits set, so the object owns nothing
  // yet.
  std::memset(object, 0, sizeof *object);
  object->kind = static_cast<uint8_t>(kind);
  // The pen comes from the area pen of the defaults.
  object->pen = StyleDefaults()->areaPen;
  object->brush = StyleDefaults()->brush;
}

void GeomObjectFree(GeomObject* object) {
  // Borrowed buffers belong to another object and the scratch block is shared. Neither is freed
  // here, but the pointers to them are cleared.
  int own = !(object->bufferFlags & kGeomBorrowed);
  if (own && object->data && object->data != gScratch) MemFreePtr(&object->data);
  object->data = nullptr;
  if (own) {
    MemFreePtr(&object->values1);
    MemFreePtr(&object->values2);
  }
  object->values1 = object->values2 = nullptr;
  // Part objects left behind by a change of kind are freed as well.
  DropParts(object);
}

// Destroys an object allocated through a handle: its buffers and part objects go first, then its
// own block.
void GeomObjectDestroy(MemHandle handle) {
  GeomObject* object = static_cast<GeomObject*>(HandleLock(handle));
  if (!object) return;
  GeomObjectFree(object);
  MemFree(handle);
}

// Allocates a zeroed object through a handle, initializes it for kind and gives it a data buffer,
// or the scratch block when useScratch is set. It then applies the default style. Both outputs are
// null on failure, and a half-built object is destroyed.
int GeomObjectAlloc(MemHandle* handle, GeomObject** object, int kind, int useScratch) {
  MemHandle h = nullptr;
  void* p = nullptr;
  *handle = nullptr;
  *object = nullptr;
  if (!MemAllocZero(sizeof(GeomObject), &h, &p)) return 0;
  GeomObject* o = static_cast<GeomObject*>(p);
  GeomObjectInit(o, kind);
  if (!GeomObjectReset(o, kind, useScratch)) {
    GeomObjectDestroy(h);
    return 0;
  }
  GeomObjectSetStyle(o, *StyleDefaults());
  *handle = h;
  *object = o;
  return 1;
}

// Changing kind drops both value flags and zeroes the new kind's counts but keeps every buffer, so
// the old allocation is reused. Bit 0 of smooth is cleared for poly kinds.
void GeomObjectSetKind(GeomObject* object, int kind) {
  object->kind = static_cast<uint8_t>(kind);
  object->flagA = object->flagB = 0;
  switch (kind) {
    case kGeomPolyline:
    case kGeomRegion:
      object->u.poly.partCount = 0;
      object->u.poly.dataSize = 0;
      object->u.poly.smooth &= ~1u;
      break;
    case kGeomText:
      object->u.text.length = 0;
      break;
    case kGeomMultipoint:
      object->u.multipoint.pointCount = 0;
      break;
    case kGeomCollection:
      // Only the union pointers are cleared here. The handles stay, so owned parts are still freed
      // later through them.
      object->u.collection.region = nullptr;
      object->u.collection.polyline = nullptr;
      object->u.collection.multipoint = nullptr;
      break;
    default:
      break;
  }
}

// useScratch points data at the shared scratch block. Otherwise, a kind with a data buffer ends up
// with no borrowed or read-only bits and a block of its own.
int GeomObjectReset(GeomObject* object, int kind, int useScratch) {
  GeomObjectSetKind(object, kind);
  if (useScratch) {
    object->data = gScratch;
    return 1;
  }
  if (!HasDataBuffer(kind)) return 1;
  if (object->bufferFlags & kGeomBorrowed) {
    // What was borrowed stays with its owner: the object starts afresh.
    object->data = nullptr;
    object->values1 = object->values2 = nullptr;
    object->regionHandle = object->polylineHandle = object->multipointHandle = nullptr;
  }
  object->bufferFlags &= ~(kGeomBorrowed | kGeomReadOnly);
  // An object already on the scratch block stays there.
  if (object->data == gScratch && gScratch) return 1;
  // An owned block is shrunk to zero bytes instead of freed; an object with no block gets a fresh
  // zero-byte allocation.
  if (object->data) return MemResize(0, nullptr, &object->data);
  return MemAllocZero(0, nullptr, &object->data);
}

// Reports the bytes in use, not the capacity, of the data buffer and both value arrays. It returns
// 0, with all sizes zero, for kinds that keep no buffers.
int GeomObjectSizes(const GeomObject* object, GeomBufferSizes* sizes) {
  GeomBufferSizes s{0, 0, 0};
  int result = 1;
  switch (object->kind) {
    case kGeomPolyline:
    case kGeomRegion: {
      s.data = object->u.poly.dataSize;
      size_t points = PolyPointCount(object);
      // Each enabled value array holds one double per point, headers excluded. For example, a
      // region whose dataSize is its headers plus 5 points gets 5*8 = 40 bytes per enabled array.
      if (object->flagA) s.values1 = points * sizeof(double);
      if (object->flagB) s.values2 = points * sizeof(double);
      break;
    }
    case kGeomText:
      // The terminating zero is counted.
      s.data = size_t{object->u.text.length} + 1;
      break;
    case kGeomItems12:
      s.data = size_t{12} * object->u.items.count;
      break;
    case kGeomItems24:
      s.data = size_t{24} * object->u.items.count;
      break;
    case kGeomMultipoint: {
      size_t bytes = size_t{kGeomPointSize} * object->u.multipoint.pointCount;
      s.data = bytes;
      if (object->flagA) s.values1 = bytes;
      if (object->flagB) s.values2 = bytes;
      break;
    }
    case kGeomCollection:
      // A collection's usage is the sum over whichever of its three parts exist.
      for (int slot = 0; slot < 3; ++slot) {
        const GeomObject* part = CollectionPart(object, slot);
        if (!part) continue;
        GeomBufferSizes p;
        GeomObjectSizes(part, &p);
        s.data += p.data;
        s.values1 += p.values1;
        s.values2 += p.values2;
      }
      break;
    default:
      result = 0;
      break;
  }
  if (sizes) *sizes = s;
  return result;
}

// Copies every field, then gives target its own fresh copies of the buffers. The result owns
// everything and is writable even when source borrowed its buffers or was read-only.
int GeomObjectCopy(const GeomObject* source, GeomObject* target) {
  *target = *source;
  target->bufferFlags &= ~(kGeomBorrowed | kGeomReadOnly);
  target->data = nullptr;
  target->values1 = target->values2 = nullptr;
  // Clearing the pointers first ensures that no failure below leaves target sharing source's
  // blocks.
  target->regionHandle = target->polylineHandle = target->multipointHandle = nullptr;
  // A collection's own record holds no data. Each part is cloned and recorded in both its handle
  // and its union slot.
  if (source->kind == kGeomCollection) {
    for (int slot = 0; slot < 3; ++slot) {
      *CollectionSlot(target, slot) = nullptr;
    }
    for (int slot = 0; slot < 3; ++slot) {
      const GeomObject* part = CollectionPart(source, slot);
      if (!part) continue;
      GeomObject* copy = GeomObjectClone(part);
      if (!copy) {
        // Parts already cloned are destroyed, since target owns them.
        DropParts(target);
        return 0;
      }
      *CollectionHandle(target, slot) = copy;
      *CollectionSlot(target, slot) = copy;
    }
    return 1;
  }
  GeomBufferSizes s;
  GeomObjectSizes(source, &s);
  // s.data is the size in use, so spare capacity in source is not copied.
  if (source->data && HasDataBuffer(source->kind)) {
    if (!MemAllocZero(s.data, nullptr, &target->data)) return 0;
    if (s.data) std::memcpy(target->data, source->data, s.data);
  }
  const double* from[2] = {source->values1, source->values2};
  double** to[2] = {&target->values1, &target->values2};
  size_t size[2] = {s.values1, s.values2};
  int flag[2] = {source->flagA, source->flagB};
  for (int i = 0; i < 2; ++i) {
    // An array is copied only while its flag is set and source has one; otherwise target's pointer
    // stays null.
    if (!flag[i] || !from[i]) continue;
    void* block = nullptr;
    if (!MemAllocZero(size[i], nullptr, &block)) {
      MemFreePtr(&target->data);
      MemFreePtr(&target->values1);
      return 0;
    }
    if (size[i]) std::memcpy(block, from[i], size[i]);
    *to[i] = static_cast<double*>(block);
  }
  return 1;
}

// The clone lives in a block allocated without a handle and owns all its buffers; on a failed copy
// that block is released.
GeomObject* GeomObjectClone(const GeomObject* source) {
  void* p = nullptr;
  if (!MemAllocZero(sizeof(GeomObject), nullptr, &p)) return nullptr;
  GeomObject* o = static_cast<GeomObject*>(p);
  if (!GeomObjectCopy(source, o)) {
    MemFree(p);
    return nullptr;
  }
  return o;
}

// Records the buffer pointers, part handles and the borrowed and read-only bits, so they can be
// put back after a whole-object assignment.
void GeomObjectSaveBuffers(const GeomObject* object, GeomBufferSave* save) {
  save->data = object->data;
  save->bits = object->bufferFlags & (kGeomBorrowed | kGeomReadOnly);
  save->regionHandle = object->regionHandle;
  save->polylineHandle = object->polylineHandle;
  save->multipointHandle = object->multipointHandle;
  save->values1 = object->values1;
  save->values2 = object->values2;
}

void GeomObjectRestoreBuffers(GeomObject* object, const GeomBufferSave* save) {
  object->data = save->data;
  // Only the two ownership bits are restored; any other bufferFlags bits keep what the assignment
  // put there.
  object->bufferFlags = (object->bufferFlags & ~(kGeomBorrowed | kGeomReadOnly)) | save->bits;
  object->regionHandle = save->regionHandle;
  object->polylineHandle = save->polylineHandle;
  object->multipointHandle = save->multipointHandle;
  object->values1 = save->values1;
  object->values2 = save->values2;
  if (object->kind == kGeomCollection) {
    // A handle is the address of its block.
    object->u.collection.region = static_cast<GeomObject*>(HandleLock(save->regionHandle));
    object->u.collection.polyline = static_cast<GeomObject*>(HandleLock(save->polylineHandle));
    object->u.collection.multipoint = static_cast<GeomObject*>(HandleLock(save->multipointHandle));
  }
}

// Takes every descriptive field of source while target keeps its own buffers and ownership. The
// counts and sizes then come from source, so the kept buffers must already match them.
void GeomObjectCopyKeepBuffers(GeomObject* target, const GeomObject* source) {
  GeomBufferSave save;
  GeomObjectSaveBuffers(target, &save);
  *target = *source;
  GeomObjectRestoreBuffers(target, &save);
}

int GeomObjectHasBuffer(const GeomObject* object) { return object->data ? 1 : 0; }

// Scratch and borrowed blocks are not this object's to free.
int GeomObjectOwnsBuffer(const GeomObject* object) {
  return object->data && object->data != gScratch && !(object->bufferFlags & kGeomBorrowed);
}

// Part objects are owned unless borrowed, and DropParts and GeomCollectionAddObject destroy
// replaced parts only then.
int GeomObjectOwnsParts(const GeomObject* object) {
  return (object->bufferFlags & kGeomBorrowed) ? 0 : 1;
}

// Scratch blocks count as writable; only the read-only bit refuses.
int GeomObjectBufferWritable(const GeomObject* object) {
  return object->data && !(object->bufferFlags & kGeomReadOnly);
}

// ----- parts -----

GeomPart* GeomParts(const GeomObject* object) {
  // The part headers sit at the start of the data buffer, so the buffer itself is the header
  // array. The result is null when there are no parts.
  if (!IsPolyKind(object->kind) || !object->data || object->u.poly.partCount == 0) return nullptr;
  return static_cast<GeomPart*>(object->data);
}

// position is a byte offset from the start of data, headers included. No bounds check is made
// here; PartIsSound does that.
IPoint* GeomPartPoints(const GeomObject* object, const GeomPart* part) {
  return reinterpret_cast<IPoint*>(Bytes(object) + part->position);
}

// Makes room for newParts headers and newPoints points beyond what is in use, and grows the
// enabled value arrays to match. It returns 2 when the data block moved, 1 when it stayed and 0 on
// failure. If *partWalk pointed into the old block, it is moved to the same offset in the new one.
int GeomPartsReserve(GeomObject* object, uint32_t newParts, uint32_t newPoints,
                     GeomPart** partWalk) {
  if (!IsPolyKind(object->kind)) return 0;
  if (object->bufferFlags & kGeomReadOnly) return 0;
  uint64_t closing = 0;
  // A region reserves one closing point per new part, or one when points are added to an existing
  // ring.
  if (object->kind == kGeomRegion) closing = newParts ? newParts : 1;
  // needed is the bytes in use plus the new demand. For example, adding 2 parts with 6 points to a
  // region asks for dataSize + 2*kGeomPartSize + 8*kGeomPointSize bytes.
  uint64_t needed = uint64_t{kGeomPartSize} * newParts +
                    uint64_t{kGeomPointSize} * (uint64_t{newPoints} + closing) +
                    object->u.poly.dataSize;
  if (needed > std::numeric_limits<uint32_t>::max()) {
    ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
    return 0;
  }
  void* old = object->data;
  size_t walkOffset = 0;
  if (partWalk && *partWalk && old) {
    // The offset is taken before growth, since the old address means nothing afterwards.
    walkOffset = reinterpret_cast<unsigned char*>(*partWalk) - static_cast<unsigned char*>(old);
  }
  int moved = 0;
  if (!object->data || needed > DataCapacity(object)) {
    // The first attempt adds 80 bytes of slack to spare the next small insert a reallocation; the
    // exact size is the fallback.
    if (!GrowData(object, needed + 80) && !GrowData(object, needed)) {
      ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
      return 0;
    }
    moved = object->data != old;
  }
  // points is the total point count the reserved data can hold once the new headers are in place.
  // Each value array grows to that count plus 10 spare doubles, or exactly to it.
  uint64_t points =
      (needed - uint64_t{kGeomPartSize} * (object->u.poly.partCount + newParts)) / kGeomPointSize;
  GeomBufferSizes used;
  GeomObjectSizes(object, &used);
  double** arrays[2] = {&object->values1, &object->values2};
  int flags[2] = {object->flagA, object->flagB};
  // usedCount only matters for borrowed arrays, which GrowValues accepts only when they are
  // already big enough.
  size_t usedCount[2] = {used.values1 / sizeof(double), used.values2 / sizeof(double)};
  for (int i = 0; i < 2; ++i) {
    if (!flags[i]) continue;
    if (!GrowValues(object, arrays[i], points + 10, usedCount[i]) &&
        !GrowValues(object, arrays[i], points, usedCount[i])) {
      ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
      return 0;
    }
  }
  // The walk pointer is rebased only when the block moved.
  if (moved && partWalk && *partWalk) {
    *partWalk = reinterpret_cast<GeomPart*>(Bytes(object) + walkOffset);
  }
  return moved ? 2 : 1;
}

// Appends count empty parts. Existing points move up by count header sizes to open room for the
// new headers, so every old part's position grows by that shift. When asOnePolygon is set, the
// first new part's following field records the count-1 parts after it.
int GeomPartsAdd(GeomObject* object, uint32_t count, uint32_t points, int asOnePolygon,
                 uint32_t* firstIndex) {
  if (!IsPolyKind(object->kind) || count == 0) return 0;
  GeomPolyFields& p = object->u.poly;
  // The limit includes the parts being added.
  if (uint64_t{p.partCount} + count >= kGeomMaxParts) {
    ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
    return 0;
  }
  if (!GeomPartsReserve(object, count, points, nullptr)) return 0;
  unsigned char* bytes = Bytes(object);
  uint32_t shift = kGeomPartSize * count;
  uint32_t headers = kGeomPartSize * p.partCount;
  // memmove is used because source and target overlap. For example, adding 1 part moves every
  // point byte up by kGeomPartSize.
  std::memmove(bytes + headers + shift, bytes + headers, p.dataSize - headers);
  GeomPart* parts = static_cast<GeomPart*>(object->data);
  for (uint32_t i = 0; i < p.partCount; ++i) parts[i].position += shift;
  p.dataSize += shift;
  for (uint32_t i = 0; i < count; ++i) {
    GeomPart& part = parts[p.partCount + i];
    part.pointCount = 0;
    part.following = (i == 0 && asOnePolygon) ? count - 1 : 0;
    IRectSetEmpty(&part.bounds);
    // dataSize already includes the shift, so new parts point just past the last point. Their
    // points arrive later through GeomPartInsertPoints.
    part.position = p.dataSize;
  }
  // firstIndex is the index of the first new part, taken before partCount grows.
  if (firstIndex) *firstIndex = p.partCount;
  p.partCount += count;
  return 1;
}

// Inserts count points at position in one part, moving later bytes of every part, and the value
// arrays with them. A region stays closed because its last point is rewritten as a copy of its
// first after the insert.
int GeomPartInsertPoints(GeomObject* object, GeomPart** partWalk, int32_t part, int32_t position,
                         const IPoint* points, int32_t count, const double* values1,
                         const double* values2) {
  if (!IsPolyKind(object->kind)) return 0;
  GeomPolyFields& p = object->u.poly;
  if (part < 0 || uint32_t(part) >= p.partCount || count < 0) return 0;
  if ((object->bufferFlags & kGeomReadOnly) || !GeomParts(object)) return 0;
  const GeomPart* target = &GeomParts(object)[part];
  if (!PartIsSound(object, target)) return 0;
  if (position < 0 || position > target->pointCount) return 0;
  // An empty insert is accepted before points is checked, so null points with a zero count
  // succeed.
  if (count == 0) return 1;
  if (!points) return 0;
  int region = object->kind == kGeomRegion;
  // An empty region part gets an extra point to close it, and appending to a closed ring inserts
  // before its closing point instead. For example, a ring of 5 points (4 plus closing) with
  // position 5 inserts at 4.
  int closing = region && target->pointCount == 0;
  if (region && !closing && position == target->pointCount) position = target->pointCount - 1;
  // Offsets survive the move of the buffer; addresses are taken after it.
  size_t walkIndex = 0;
  if (partWalk && *partWalk) walkIndex = *partWalk - GeomParts(object);
  // For an empty part, GeomPartsReserve's region rule already includes room for the closing point.
  if (!GeomPartsReserve(object, 0, uint32_t(count), nullptr)) return 0;
  if (partWalk && *partWalk) *partWalk = GeomParts(object) + walkIndex;
  // Addresses are fetched only now, after a possible move of the block.
  GeomPart* parts = GeomParts(object);
  GeomPart& t = parts[part];
  uint32_t added = uint32_t(count) + (closing ? 1 : 0);
  uint32_t shift = kGeomPointSize * added;
  // at is the byte offset of the insert. For example, position 2 in a part starting at byte P
  // lands at P + 2*kGeomPointSize.
  uint32_t at = t.position + kGeomPointSize * uint32_t(position);
  uint32_t headers = kGeomPartSize * p.partCount;
  // pointsBefore counts all points before the insert and bounds the value-array move below.
  uint32_t pointsBefore = (p.dataSize - headers) / kGeomPointSize;
  unsigned char* bytes = Bytes(object);
  // Everything from the insert point to the end of data moves up by shift, so the parts after this
  // one slide with it.
  std::memmove(bytes + at + shift, bytes + at, p.dataSize - at);
  std::memcpy(bytes + at, points, kGeomPointSize * size_t(count));
  for (uint32_t i = 0; i < p.partCount; ++i) {
    // The target part is skipped because its start does not move; every other part starting at or
    // beyond at moves up.
    if (int32_t(i) != part && parts[i].position >= at) parts[i].position += shift;
  }
  // The value arrays move in step with the points.
  uint32_t index = (at - headers) / kGeomPointSize;
  // index is the insert's place among all points, which is also its place in each value array.
  double* arrays[2] = {object->flagA ? object->values1 : nullptr,
                       object->flagB ? object->values2 : nullptr};
  const double* given[2] = {values1, values2};
  for (int i = 0; i < 2; ++i) {
    double* v = arrays[i];
    if (!v) continue;
    // The gap is opened by added entries, so it covers a new closing point too. Only count entries
    // are filled here; the closing one is set below.
    std::memmove(v + index + added, v + index, sizeof(double) * (pointsBefore - index));
    if (given[i]) {
      std::memcpy(v + index, given[i], sizeof(double) * size_t(count));
    } else {
      FillNone(v + index, size_t(count));
    }
  }
  p.dataSize += shift;
  t.pointCount += int32_t(added);
  if (region) {
    IPoint* ring = GeomPartPoints(object, &t);
    // Rewriting the last point from the first keeps the ring closed, whether points went in at the
    // start or a closing point was just added.
    ring[t.pointCount - 1] = ring[0];
    // first is the part's first point among all points, which locates its values in the arrays.
    uint32_t first = (t.position - headers) / kGeomPointSize;
    for (double* v : arrays) {
      if (v) v[first + uint32_t(t.pointCount) - 1] = v[first];
    }
  }
  return 1;
}

// Replaces all parts and points at once: pointCounts gives each part's count, and points and the
// optional value arrays list them part after part. Each count must be at least one, and a region
// gets each ring closed with a copy of its first point.
int GeomPartsSetAll(GeomObject* object, uint32_t count, const int32_t* pointCounts,
                    const IPoint* points, const double* values1, const double* values2) {
  if (!IsPolyKind(object->kind) || (object->bufferFlags & kGeomReadOnly)) return 0;
  if (count >= kGeomMaxParts) {
    ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
    return 0;
  }
  int region = object->kind == kGeomRegion;
  uint64_t given = 0;
  // Zero or negative counts are rejected before anything changes.
  for (uint32_t i = 0; i < count; ++i) {
    if (pointCounts[i] < 1) return 0;
    given += uint32_t(pointCounts[i]);
  }
  if (given && !points) return 0;
  // For example, a region with counts {3, 4} stores 9 points. Its size is 2*kGeomPartSize +
  // 9*kGeomPointSize, part 0 starts at 2*kGeomPartSize, and part 1 starts four points later.
  uint64_t stored = given + (region ? count : 0);
  uint64_t size = uint64_t{kGeomPartSize} * count + uint64_t{kGeomPointSize} * stored;
  if (size > std::numeric_limits<uint32_t>::max()) {
    ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
    return 0;
  }
  double** arrays[2] = {&object->values1, &object->values2};
  int flags[2] = {object->flagA, object->flagB};
  const double* from[2] = {values1, values2};
  GeomBufferSizes used;
  GeomObjectSizes(object, &used);
  size_t usedCount[2] = {used.values1 / sizeof(double), used.values2 / sizeof(double)};
  for (int i = 0; i < 2; ++i) {
    // Value arrays are grown to the full stored count before the data buffer is touched.
    if (flags[i] && !GrowValues(object, arrays[i], stored, usedCount[i])) {
      ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
      return 0;
    }
  }
  // Every byte of the headers and points is written below; until then a
  // failure leaves the object as it was.
  if (!ReplaceData(object, size)) {
    ErrorPush(kErrorSeverity, GrowthError(object), nullptr, nullptr);
    return 0;
  }
  GeomPart* parts = static_cast<GeomPart*>(object->data);
  IPoint* out = reinterpret_cast<IPoint*>(Bytes(object) + kGeomPartSize * count);
  size_t in = 0, at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t n = uint32_t(pointCounts[i]);
    GeomPart& part = parts[i];
    // A region part counts its closing point.
    part.pointCount = int32_t(n + (region ? 1 : 0));
    part.following = 0;
    IRectSetEmpty(&part.bounds);
    part.position = uint32_t(kGeomPartSize * count + kGeomPointSize * at);
    std::memcpy(out + at, points + in, kGeomPointSize * n);
    for (int k = 0; k < 2; ++k) {
      if (!flags[k]) continue;
      double* v = *arrays[k] + at;
      if (from[k]) {
        std::memcpy(v, from[k] + in, sizeof(double) * n);
      } else {
        FillNone(v, n);
      }
      // The closing value copies the first value of the same ring.
      if (region) v[n] = v[0];
    }
    if (region) out[at + n] = out[at];
    in += n;
    at += n + (region ? 1 : 0);
  }
  object->u.poly.partCount = count;
  object->u.poly.dataSize = uint32_t(size);
  return 1;
}

// Copies count points of one part, starting at position, with their values when the caller passes
// arrays and the object keeps them. For a region, count may reach the whole ring and wraps past
// the closing point; for a polyline, the range must lie inside the part.
int GeomPartGetPoints(const GeomObject* object, int32_t part, int32_t position, int32_t count,
                      IPoint* points, double* values1, double* values2) {
  if (!IsPolyKind(object->kind)) return 0;
  if (part < 0 || uint32_t(part) >= object->u.poly.partCount || !GeomParts(object)) return 0;
  const GeomPart* t = &GeomParts(object)[part];
  if (!PartIsSound(object, t)) return 0;
  int32_t n = t->pointCount;
  if (position < 0 || position >= n || count < 0) return 0;
  // For example, a ring of 5 points (4 plus closing) read from position 3 with count 4 gives
  // indices 3, 4, 1, 2. The wrap skips index 0 because the closing point already equals it.
  if (object->kind == kGeomRegion ? count > n : int64_t{position} + count > n) return 0;
  const IPoint* from = GeomPartPoints(object, t);
  // first locates this part's values among all points, and they are indexed with the same wrapped
  // i.
  uint32_t first = (t->position - kGeomPartSize * object->u.poly.partCount) / kGeomPointSize;
  for (int32_t k = 0; k < count; ++k) {
    int32_t i = position + k;
    if (i >= n) i = 1 + (i - n);  // past the closing point: on from the second
    if (points) points[k] = from[i];
    if (values1 && object->flagA && object->values1) values1[k] = object->values1[first + i];
    if (values2 && object->flagB && object->values2) values2[k] = object->values2[first + i];
  }
  return 1;
}

// A multipoint appends and ignores part and position. For poly kinds, a part equal to partCount is
// first added as a new empty part, so points can go into the next part in one call.
int GeomPartSetPoints(GeomObject* object, int32_t part, int32_t position, const IPoint* points,
                      int32_t count, const double* values1, const double* values2) {
  if (object->kind == kGeomMultipoint) {
    return GeomMultipointAddPoints(object, count, points, values1, values2);
  }
  if (!IsPolyKind(object->kind)) return 0;
  if (count == 0) return 1;
  if (count < 0) return 0;
  // A part beyond partCount is left for GeomPartInsertPoints to refuse.
  if (part >= 0 && uint32_t(part) == object->u.poly.partCount) {
    if (!GeomPartsAdd(object, 1, uint32_t(count), 0, nullptr)) return 0;
  }
  return GeomPartInsertPoints(object, nullptr, part, position, points, count, values1, values2);
}

// ----- texts and multipoints -----

int GeomTextSet(GeomObject* object, const char* text) {
  if (object->kind != kGeomText) return 0;
  // A null text is stored as an empty one.
  if (!text) text = "";
  size_t length = std::strlen(text);
  // The length must fit the 16-bit length field.
  if (length > std::numeric_limits<uint16_t>::max()) return 0;
  // GrowData refuses read-only buffers and borrowed ones that are too small, so such texts stay
  // unchanged.
  if (!GrowData(object, length + 1)) return 0;
  // The terminating zero is copied too, and GeomObjectSizes counts it.
  std::memcpy(object->data, text, length + 1);
  object->u.text.length = static_cast<uint16_t>(length);
  return 1;
}

// Appends count points after those already stored, with values taken from the given arrays or set
// to the no-value pattern.
int GeomMultipointAddPoints(GeomObject* object, int32_t count, const IPoint* points,
                            const double* values1, const double* values2) {
  if (object->kind != kGeomMultipoint || count < 0) return 0;
  if (object->bufferFlags & kGeomReadOnly) return 0;
  if (count == 0) return 1;
  if (!points) return 0;
  uint32_t old = object->u.multipoint.pointCount;
  uint64_t total = uint64_t{old} + uint32_t(count);
  // The byte size must stay within 32 bits, and both checks happen before any count changes.
  if (total * kGeomPointSize > std::numeric_limits<uint32_t>::max() ||
      !GrowData(object, total * kGeomPointSize)) {
    ErrorPush(kErrorSeverity, kErrRegionMemory, nullptr, nullptr);
    return 0;
  }
  double** arrays[2] = {&object->values1, &object->values2};
  int flags[2] = {object->flagA, object->flagB};
  const double* given[2] = {values1, values2};
  for (int i = 0; i < 2; ++i) {
    // old is the number of values already in use, the minimum a borrowed array must hold.
    if (flags[i] && !GrowValues(object, arrays[i], total, old)) {
      ErrorPush(kErrorSeverity, kErrRegionMemory, nullptr, nullptr);
      return 0;
    }
  }
  std::memcpy(Bytes(object) + size_t{kGeomPointSize} * old, points,
              size_t{kGeomPointSize} * uint32_t(count));
  for (int i = 0; i < 2; ++i) {
    if (!flags[i]) continue;
    double* v = *arrays[i] + old;
    if (given[i]) {
      std::memcpy(v, given[i], sizeof(double) * uint32_t(count));
    } else {
      FillNone(v, uint32_t(count));
    }
  }
  // The count grows last, so a failure above leaves the visible points unchanged.
  object->u.multipoint.pointCount = uint32_t(total);
  return 1;
}

int GeomMultipointGetPoints(const GeomObject* object, int32_t first, int32_t count, IPoint* points,
                            double* values1, double* values2) {
  if (object->kind != kGeomMultipoint) return 0;
  int64_t n = object->u.multipoint.pointCount;
  // first must name an existing point, so even a zero count fails on an empty multipoint.
  if (first < 0 || first >= n || count < 0 || int64_t{first} + count > n) return 0;
  const IPoint* from = static_cast<const IPoint*>(object->data) + first;
  if (points) std::memcpy(points, from, size_t{kGeomPointSize} * uint32_t(count));
  if (values1 && object->flagA && object->values1) {
    std::memcpy(values1, object->values1 + first, sizeof(double) * uint32_t(count));
  }
  if (values2 && object->flagB && object->values2) {
    std::memcpy(values2, object->values2 + first, sizeof(double) * uint32_t(count));
  }
  return 1;
}

// ----- conversions and collections -----

GeomObject* GeomObjectToPoly(const GeomObject* object, int asRegion, int32_t resolution) {
  // Polylines and regions are converted directly. Lines, arcs, rectangles, rounded rectangles and
  // ellipses are first sampled into points at resolution, and any other kind gives null.
  switch (object->kind) {
    case kGeomPolyline:
    case kGeomRegion:
      return GeomPolyConvert(object, asRegion);
    case kGeomLine:
    case kGeomArc:
    case kGeomRect:
    case kGeomRoundRect:
    case kGeomEllipse: {
      IPoint* points = nullptr;
      void* buffer = nullptr;
      // GeomShapePoints may allocate into buffer, which is freed once the new object has been
      // built, whatever the outcome.
      int32_t n = GeomShapePoints(&points, &buffer, object, 0, resolution);
      GeomObject* result = n > 0 ? GeomPolyFromPoints(points, n, object, asRegion) : nullptr;
      MemFreePtr(&buffer);
      return result;
    }
    default:
      return nullptr;
  }
}

GeomObject* GeomObjectToPolyDefault(const GeomObject* object, int asRegion) {
  // Uses the module's default arc resolution.
  return GeomObjectToPoly(object, asRegion, kGeomArcResolution);
}

// Puts object into the collection slot for its kind: points and multipoints in slot 2, linear
// kinds in 1, and regions, rectangles, rounded rectangles and ellipses in 0. Other kinds are
// refused, and a filled slot is only replaced when replace is set.
int GeomCollectionAddObject(GeomObject* collection, const GeomObject* object, int replace) {
  if (collection->kind != kGeomCollection) return 0;
  int kind = object->kind;
  int slot;
  if (GeomKindIsPoint(kind)) {
    slot = 2;
  } else if (GeomKindIsLinear(kind)) {
    slot = 1;
  } else if (kind == kGeomRegion || kind == kGeomRect || kind == kGeomRoundRect ||
             kind == kGeomEllipse) {
    slot = 0;
  } else {
    return 0;
  }
  int result = 0;
  GeomObject** address = CollectionSlot(collection, slot);
  if (!*address || replace) {
    GeomObject* part = nullptr;
    // A single point becomes a one-point multipoint that keeps its values, symbol and row, with
    // bounds around that point.
    if (kind == kGeomPoint) {
      MemHandle h;
      if (GeomObjectAlloc(&h, &part, kGeomMultipoint, 0)) {
        part->flagA = object->flagA;
        part->flagB = object->flagB;
        const double* v1 = object->flagA ? object->values1 : nullptr;
        const double* v2 = object->flagB ? object->values2 : nullptr;
        if (GeomMultipointAddPoints(part, 1, &object->u.point.position, v1, v2)) {
          part->u.multipoint.symbol = object->u.point.symbol;
          part->u.multipoint.centroid = object->u.point.position;
          IRectFromPoints(&part->bounds, &object->u.point.position, &object->u.point.position);
          part->row = object->row;
        } else {
          GeomObjectDestroy(h);
          part = nullptr;
        }
      }
    } else if (kind == kGeomMultipoint) {
      part = GeomObjectClone(object);
    } else {
      // Linear kinds become polylines and area kinds become regions, since slot 0 asks for a
      // region.
      part = GeomObjectToPolyDefault(object, slot == 0);
    }
    if (part) {
      MemHandle* handle = CollectionHandle(collection, slot);
      // The old part is destroyed only when the collection owns its parts; a borrowed one is just
      // forgotten.
      if (*handle && GeomObjectOwnsParts(collection)) GeomObjectDestroy(*handle);
      *handle = part;
      *address = part;
      result = 1;
    }
  }
  // Bounds are recomputed even when nothing was added.
  GeomObjectComputeBounds(collection);
  return result;
}

namespace {
// A part counts only when both its handle and its union pointer are set and it holds something.
int CollectionHas(const GeomObject* object, int slot) {
  if (object->kind != kGeomCollection) return 0;
  const MemHandle handles[3] = {object->regionHandle, object->polylineHandle,
                                object->multipointHandle};
  const GeomObject* part = CollectionPart(object, slot);
  return handles[slot] && part && !GeomObjectIsEmpty(part) ? 1 : 0;
}
}  // namespace

int GeomCollectionHasRegion(const GeomObject* object) { return CollectionHas(object, 0); }
int GeomCollectionHasPolyline(const GeomObject* object) { return CollectionHas(object, 1); }
int GeomCollectionHasMultipoint(const GeomObject* object) { return CollectionHas(object, 2); }

// Bit 1 marks a region, 2 a polyline and 4 a multipoint. A non-collection returns 0 and leaves
// mask untouched.
int GeomCollectionPartMask(const GeomObject* object, uint32_t* mask) {
  if (object->kind != kGeomCollection) return 0;
  uint32_t m = 0;
  if (CollectionHas(object, 0)) m |= 1;
  if (CollectionHas(object, 1)) m |= 2;
  if (CollectionHas(object, 2)) m |= 4;
  if (mask) *mask = m;
  return 1;
}

// ----- queries -----

int GeomObjectIsEmpty(const GeomObject* object) {
  // Only poly, multipoint and collection kinds can be empty; every other kind counts as holding
  // something.
  switch (object->kind) {
    case kGeomPolyline:
    case kGeomRegion:
      return object->u.poly.partCount == 0;
    case kGeomMultipoint:
      return object->u.multipoint.pointCount == 0;
    case kGeomCollection: {
      GeomBufferSizes s;
      GeomObjectSizes(object, &s);
      // A collection is empty when its parts together use no data bytes, which includes having no
      // parts at all.
      return s.data == 0;
    }
    default:
      return 0;
  }
}

namespace {
// b selects the second value flag. A collection has values when any of its parts does.
int HasValues(const GeomObject* object, int b) {
  switch (object->kind) {
    case kGeomPoint:
    case kGeomPolyline:
    case kGeomRegion:
    case kGeomMultipoint:
      return (b ? object->flagB : object->flagA) ? 1 : 0;
    case kGeomCollection:
      for (int slot = 0; slot < 3; ++slot) {
        const GeomObject* part = CollectionPart(object, slot);
        if (part && HasValues(part, b)) return 1;
      }
      return 0;
    default:
      return 0;
  }
}
}  // namespace

int GeomObjectHasValuesA(const GeomObject* object) { return HasValues(object, 0); }
int GeomObjectHasValuesB(const GeomObject* object) { return HasValues(object, 1); }

// Points give their position and texts the center of their frame. Poly kinds, multipoints and
// collections read the centroid attribute, and others use the center of their bounds.
int GeomObjectCentroid(const GeomObject* object, IPoint* out) {
  switch (object->kind) {
    case kGeomPoint:
      *out = object->u.point.position;
      return 1;
    case kGeomPolyline:
    case kGeomRegion:
    case kGeomMultipoint:
    case kGeomCollection:
      return GeomObjectGetAttr(object, kAttrCentroid, out);
    case kGeomText:
      IRectCenter(&object->u.text.frame, out);
      return 1;
    default:
      IRectCenter(&object->bounds, out);
      return 1;
  }
}

// True when either the line pen or the border pen has a width not given in pixels.
int GeomObjectUsesPointWidth(const GeomObject* object) {
  PenStyle pen;
  if (GeomObjectGetLinePen(object, &pen) && !PenWidthIsPixels(pen.width)) return 1;
  if (GeomObjectGetBorderPen(object, &pen) && !PenWidthIsPixels(pen.width)) return 1;
  return 0;
}

// Returns the stored byte size and, through variant, which of three encodings that size needs: 1,
// 2 or 3. Kinds without a data buffer report size 0 and variant 1.
uint32_t GeomObjectStorageSize(const GeomObject* object, int* variant, int allowShortForms) {
  int v = 1;
  uint64_t size = 0;
  int values = object->flagA || object->flagB;
  switch (object->kind) {
    case kGeomPolyline:
    case kGeomRegion: {
      uint64_t s = object->u.poly.dataSize;
      uint64_t parts = object->u.poly.partCount;
      // The short form saves 4 bytes per part header. For example, dataSize 400 with 5 parts has a
      // short size of 380.
      uint64_t shortSize = s >= 4 * parts ? s - 4 * parts : 0;
      if (shortSize <= kGeomShortSizeLimit && parts <= kGeomShortPartLimit) {
        v = 1;
        size = shortSize;
      } else {
        v = 2;
        size = s;
      }
      // Exceeding the medium limits forces variant 3 with the full size.
      if (size > kGeomMediumSizeLimit || parts > kGeomMediumPartLimit) {
        v = 3;
        size = s;
      }
      // The value arrays have no short form.
      if (!allowShortForms && values) {
        v = 3;
        size = s;
      }
      break;
    }
    case kGeomText:
      size = uint64_t{object->u.text.length} + 1;
      break;
    case kGeomItems12:
    case kGeomItems24: {
      GeomBufferSizes s;
      GeomObjectSizes(object, &s);
      size = s.data;
      break;
    }
    case kGeomMultipoint:
      size = uint64_t{kGeomPointSize} * object->u.multipoint.pointCount;
      // Multipoints take variant 2 below 0x800000 bytes. They take variant 3 at or above that, or
      // when values must be kept without short forms.
      v = size < 0x800000 && !(values && !allowShortForms) ? 2 : 3;
      break;
    case kGeomCollection: {
      GeomBufferSizes s;
      GeomObjectSizes(object, &s);
      size = s.data;
      v = 2;
      // The collection takes variant 3 when any part does, and its size is the sum of its parts'
      // data.
      for (int slot = 0; slot < 3; ++slot) {
        const GeomObject* part = CollectionPart(object, slot);
        int pv = 1;
        if (part) GeomObjectStorageSize(part, &pv, allowShortForms);
        if (pv == 3) v = 3;
      }
      break;
    }
    default:
      break;
  }
  if (variant) *variant = v;
  return static_cast<uint32_t>(size);
}

// Both tests forbid short forms, so poly objects and multipoints with values always come out as
// variant 3 here.
int GeomObjectIsCodeVariant1(const GeomObject* object) {
  int v;
  GeomObjectStorageSize(object, &v, 0);
  return v == 1;
}

int GeomObjectIsCodeVariant2(const GeomObject* object) {
  int v;
  GeomObjectStorageSize(object, &v, 0);
  return v == 2;
}

namespace {

// These adapters let the value layer copy, free and name map objects through the hooks in
// kValueServices.
int ValueObjectCopy(const void* source, void* target) {
  return GeomObjectCopy(static_cast<const GeomObject*>(source), static_cast<GeomObject*>(target));
}

void ValueObjectFree(void* object) { GeomObjectFree(static_cast<GeomObject*>(object)); }

void ValueObjectKindName(const void* object, char* buffer, size_t size) {
  GeomObjectKindName(static_cast<const GeomObject*>(object), buffer, size);
}

constexpr MapObjectServices kValueServices = {sizeof(GeomObject), ValueObjectCopy, ValueObjectFree,
                                              ValueObjectKindName};

}  // namespace

// Registers kValueServices with the value layer.
void GeomValueServicesInstall() { ValueSetObjectServices(&kValueServices); }

void GeomObjectKindName(const GeomObject* object, char* buffer, size_t size) {
  // The message table numbers "Arc" 6022 and "Polyline" 6023.
  static const int32_t kIds[kGeomKindCount] = {0,    6020, 6021, 6022, 6023, 6024, 6025, 6026,
                                               6027, 6028, 6029, 0,    0,    6057, 6058};
  // Kinds with no message id, or out of range, get an empty name.
  const char* name = "";
  int kind = object->kind;
  if (kind < kGeomKindCount && kIds[kind]) {
    if (MsgExists(kIds[kind])) {
      name = MsgGetText(kIds[kind]);
    } else if (kind == kGeomMultipoint) {
      name = "Multipoint";
    } else if (kind == kGeomCollection) {
      name = "Collection";
    }
  }
  // Nothing is written when size is zero.
  if (size) StrCopyPadded(buffer, name, size);
}

// ----- walks -----

int GeomRectRing(IPoint out[5], const GeomObject* object) {
  // The ring runs (x1,y1), (x1,y2), (x2,y2), (x2,y1), then repeats the first corner, giving four
  // edges from five points.
  const IRect& r = object->bounds;
  out[0] = {r.x1, r.y1};
  out[1] = {r.x1, r.y2};
  out[2] = {r.x2, r.y2};
  out[3] = {r.x2, r.y1};
  out[4] = out[0];
  return 5;
}

// Visits each stored point of one part, including a region's closing point. It returns 0 when the
// part lies outside the buffer or a visit returns 0.
int GeomPartForEachPoint(const GeomObject* object, const GeomPart* part, GeomPointVisit visit,
                         void* context) {
  if (!PartIsSound(object, part)) return 0;
  const IPoint* p = GeomPartPoints(object, part);
  for (int32_t i = 0; i < part->pointCount; ++i) {
    if (!visit(context, &p[i])) return 0;
  }
  return 1;
}

int GeomPartForEachSegment(const GeomObject* object, const GeomPart* part, GeomSegmentVisit visit,
                           void* context) {
  if (!PartIsSound(object, part)) return 0;
  const IPoint* p = GeomPartPoints(object, part);
  for (int32_t i = 1; i < part->pointCount; ++i) {
    // Repeated points would give zero-length segments; these are skipped without stopping the
    // walk.
    if (p[i - 1].x == p[i].x && p[i - 1].y == p[i].y) continue;
    if (!visit(context, &p[i - 1], &p[i])) return 0;
  }
  return 1;
}

int GeomObjectForEachPart(const GeomObject* object, GeomPartVisit visit, void* context) {
  // An empty or non-poly object returns 0 without visiting, and the walk stops at the first visit
  // returning 0.
  if (!IsPolyKind(object->kind) || GeomObjectIsEmpty(object)) return 0;
  const GeomPart* parts = GeomParts(object);
  if (!parts) return 0;
  for (uint32_t i = 0; i < object->u.poly.partCount; ++i) {
    if (!visit(context, object, &parts[i])) return 0;
  }
  return 1;
}

int GeomObjectForEachPoint(const GeomObject* object, GeomPointVisit visit, void* context) {
  // An empty object returns 0. Kinds with no points to walk, such as arcs and ellipses, return 1
  // without visiting anything.
  if (GeomObjectIsEmpty(object)) return 0;
  switch (object->kind) {
    case kGeomPoint:
      return visit(context, &object->u.point.position);
    case kGeomLine: {
      const GeomLineFields& l = object->u.line;
      IPoint a{l.x1, l.y1}, b{l.x2, l.y2};
      return visit(context, &a) ? visit(context, &b) : 0;
    }
    case kGeomText:
    case kGeomRect:
    case kGeomRoundRect: {
      IPoint ring[5];
      GeomRectRing(ring, object);
      // Only the four corners are visited, not the repeated closing one.
      for (int i = 0; i < 4; ++i) {
        if (!visit(context, &ring[i])) return 0;
      }
      return 1;
    }
    case kGeomMultipoint: {
      const IPoint* p = static_cast<const IPoint*>(object->data);
      for (uint32_t i = 0; i < object->u.multipoint.pointCount; ++i) {
        if (!visit(context, &p[i])) return 0;
      }
      return 1;
    }
    case kGeomPolyline:
    case kGeomRegion: {
      const GeomPart* parts = GeomParts(object);
      if (!parts) return 0;
      for (uint32_t i = 0; i < object->u.poly.partCount; ++i) {
        if (!GeomPartForEachPoint(object, &parts[i], visit, context)) return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

// An empty object returns 0. Points and nonempty multipoints have no segments and return 1
// unvisited, while rectangles and texts give the four edges of their bounds.
int GeomObjectForEachSegment(const GeomObject* object, GeomSegmentVisit visit, void* context) {
  if (GeomObjectIsEmpty(object)) return 0;
  switch (object->kind) {
    case kGeomLine: {
      const GeomLineFields& l = object->u.line;
      IPoint a{l.x1, l.y1}, b{l.x2, l.y2};
      return visit(context, &a, &b);
    }
    case kGeomText:
    case kGeomRect:
    case kGeomRoundRect: {
      IPoint ring[5];
      GeomRectRing(ring, object);
      for (int i = 0; i < 4; ++i) {
        if (!visit(context, &ring[i], &ring[i + 1])) return 0;
      }
      return 1;
    }
    case kGeomPolyline:
    case kGeomRegion: {
      const GeomPart* parts = GeomParts(object);
      if (!parts) return 0;
      for (uint32_t i = 0; i < object->u.poly.partCount; ++i) {
        if (!GeomPartForEachSegment(object, &parts[i], visit, context)) return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

}  // namespace layerio
