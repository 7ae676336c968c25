// Object records of the map-object file: decoding a record and reading its
// variable data from the chain of coordinate blocks (the layouts are given
// in maprecord_internal.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/error.h"
#include "mapfile/objects/maprecord.h"
#include "mapfile/objects/maprecord_internal.h"
#include "mapfile/objects/mapstyles.h"

namespace layerio {

using namespace maprecord;

namespace {

// ----- buffers of the object being filled -------------------------------------

// Borrowed buffers are not ours to grow: the object starts buffers of its
// own.
void Unborrow(GeomObject* object) {
  // Only borrowed buffers are dropped. The pointers are cleared, not freed, because the memory
  // belongs to another object. ReserveData and ReserveValues then reserve from a null pointer and
  // get buffers of this object's own. Owned buffers stay, so their memory is reused.
  if (!(object->bufferFlags & kGeomBorrowed)) return;
  object->data = nullptr;
  object->values1 = object->values2 = nullptr;
  object->bufferFlags &= ~kGeomBorrowed;
}

// Bytes of the in-memory layout of a polyline or region: all part headers first, then all points.
// For example, 2 sections and 10 points take 2 * kGeomPartSize + 10 * kGeomPointSize. ReadPoly
// reserves the same sum.
uint32_t MemoryPolySize(uint32_t sections, uint32_t points) {
  return sections * kGeomPartSize + points * kGeomPointSize;
}

// Pushes the damage error unless a more precise one came since `before`.
void PushDamagedSince(const MapFile* map, uint16_t before, const char* what) {
  // An unchanged ErrorCount means no helper pushed an error of its own, so the generic damage
  // error is added. Otherwise the more precise error stands alone.
  if (ErrorCount() == before) MapPushDamaged(map, what);
}

// Compressed points are deltas from base, decoded by DeltaPointDecode. Uncompressed ones are two
// little-endian i32 values, and base is not used.
IPoint LoadPt(const uint8_t* p, int compressed, const IPoint& base) {
  IPoint out;
  if (compressed) {
    DeltaPointDecode(p, &out, &base);
  } else {
    out.x = QLoadI32LE(p);
    out.y = QLoadI32LE(p + 4);
  }
  return out;
}

// Uncompressed rectangles are four i32 values in the order x1, y1, x2, y2. Compressed ones are
// deltas from base.
IRect LoadRect(const uint8_t* p, int compressed, const IPoint& base) {
  IRect r;
  if (compressed) {
    DeltaRectDecode(p, &r, &base);
  } else {
    r.x1 = QLoadI32LE(p);
    r.y1 = QLoadI32LE(p + 4);
    r.x2 = QLoadI32LE(p + 8);
    r.y2 = QLoadI32LE(p + 12);
  }
  return r;
}

// A read-only object refuses to grow. A size of 0 is raised to 1, so an empty text or multipoint
// still gets a buffer. When data is the shared scratch, the scratch itself is grown and data is
// read from GeomScratch again, since growing may leave it elsewhere.
int ReserveData(GeomObject* object, size_t size) {
  if (object->bufferFlags & kGeomReadOnly) return 0;
  Unborrow(object);
  if (size == 0) size = 1;
  if (object->data != nullptr && object->data == GeomScratch()) {
    if (!GeomScratchReserve(size, nullptr, 1)) return 0;
    object->data = GeomScratch();
    return 1;
  }
  return GeomBufferReserve(size, &object->data, nullptr, 1);
}

// A count of 0 still reserves one double. The reserve works on a void* local, and *values is
// written only when the reserve succeeds.
int ReserveValues(GeomObject* object, double** values, size_t count) {
  Unborrow(object);
  void* block = *values;
  if (!GeomBufferReserve(std::max<size_t>(count, 1) * sizeof(double), &block, nullptr, 1)) {
    return 0;
  }
  *values = static_cast<double*>(block);
  return 1;
}

// Clears the record of the object for a new kind, keeping its buffers; part
// objects of a former collection are destroyed.
void ClearObject(GeomObject* object, int kind) {
  // The buffers are set aside before GeomObjectInit clears the record and are restored after it.
  // The new kind therefore reuses the old memory.
  GeomBufferSave save;
  GeomObjectSaveBuffers(object, &save);
  // The parts of a borrowed record belong to its owner, so they are left alone.
  if (!(save.bits & kGeomBorrowed)) {
    for (MemHandle h : {save.regionHandle, save.polylineHandle, save.multipointHandle}) {
      if (h) GeomObjectDestroy(h);
    }
  }
  // The handles are cleared so that the restore cannot put destroyed parts back on the object.
  save.regionHandle = save.polylineHandle = save.multipointHandle = nullptr;
  GeomObjectInit(object, kind);
  GeomObjectRestoreBuffers(object, &save);
}

// Counts of coordinates that are not in the buffers (data not read, or a
// read that failed) are dropped, so that nothing walks past a buffer.
void EmptyCounts(GeomObject* o) {
  // The buffers are kept and only the counts go to 0, so later walks see an empty object. For
  // polylines, regions and multipoints, flagA and flagB are cleared with the counts, because their
  // values were not read either.
  switch (o->kind) {
    case kGeomPolyline:
    case kGeomRegion:
      o->u.poly.partCount = 0;
      o->u.poly.dataSize = 0;
      o->flagA = o->flagB = 0;
      break;
    case kGeomMultipoint:
      o->u.multipoint.pointCount = 0;
      o->flagA = o->flagB = 0;
      break;
    case kGeomText:
      o->u.text.length = 0;
      break;
    case kGeomItems12:
    case kGeomItems24:
      o->u.items.count = 0;
      break;
    // A collection has no counts of its own, so each part that exists is emptied.
    case kGeomCollection:
      for (GeomObject* p :
           {o->u.collection.region, o->u.collection.polyline, o->u.collection.multipoint}) {
        if (p) EmptyCounts(p);
      }
      break;
    default:
      break;
  }
}

// The sections a collection part record field holds.
uint32_t CollectionSections(const uint8_t* rec, int code, int slot) {
  // Slot 0 is the region and slot 1 the polyline. With 32-bit counts they lie at offsets 21 and
  // 25; with 16-bit counts at 21 and 23. A negative 16-bit count reads as 0.
  const CollectionFields f = CollectionLayout(code);
  if (f.sections32) return QLoadU32LE(rec + (slot == 0 ? 21 : 25));
  return static_cast<uint32_t>(std::max<int16_t>(QLoadI16LE(rec + (slot == 0 ? 21 : 23)), 0));
}

// ----- the coordinate stream: reading -----------------------------------------

// Values are read from the bytes each block of the chain has in use. One
// that begins at their end starts the next block; one that begins inside
// them and runs past their end goes on at the start of the next block's
// payload, as other programs write their chains (ours never splits a value,
// see ChainWriter).
class StreamReader {
 public:
  StreamReader(MapFile* map, MapBlockSlot* slot) : map_(map), slot_(slot) {}

  // The start must lie inside the payload in use of a coordinate block.
  bool Open(uint32_t start) {
    // The block is the start rounded down to a multiple of the block size. With block size 512, a
    // start of 1300 gives block 1024 at offset 276. A start below one block size is refused, so
    // block 0 never holds a stream. The offset may equal the end of the bytes in use; the first
    // Take then moves on to the next block.
    const uint32_t bs = static_cast<uint32_t>(map_->blockSize);
    if (bs == 0 || start < bs) return false;
    const uint32_t block = start - start % bs;
    if (!Enter(block)) return false;
    off_ = start - block;
    return off_ >= kMapCoordBlockHead && off_ <= end_;
  }

  // The n bytes of the next value (n at most kMaxValue when it may be
  // split), valid until the next call.
  const uint8_t* Take(uint32_t n) {
    // A value that begins exactly at the end of the bytes in use starts in the next block.
    if (off_ >= end_ && !Next()) return nullptr;
    // When the whole value lies in this block, the result points straight into the slot and
    // nothing is copied.
    if (n <= end_ - off_) {
      const uint8_t* p = slot_->bytes + off_;
      off_ += n;
      return p;
    }
    // Only values up to kMaxValue may be split. A larger request that crosses the end fails, which
    // is why ReadPoly asks Fit how many points the block still holds before taking a run of them.
    if (n > kMaxValue) return nullptr;
    // The split value is gathered in split_, from the tail of this block and the start of the
    // blocks after it.
    for (uint32_t got = 0;;) {
      const uint32_t k = std::min(n - got, end_ - off_);
      std::memcpy(split_ + got, slot_->bytes + off_, k);
      off_ += k;
      got += k;
      if (got == n) return split_;
      if (!Next()) return nullptr;
    }
  }

  // How many whole items of n bytes lie in the current block from here
  // (what Take of n would give without leaving it); 0 at its end.
  uint32_t Fit(uint32_t n) const { return off_ < end_ ? (end_ - off_) / n : 0; }

  // A run of one-byte values: takes each block's bytes in use.
  bool Run(uint8_t* out, uint32_t n) {
    // Text bytes may cross a block end anywhere and have no size limit. They are copied in pieces
    // of whatever each block holds.
    while (n > 0) {
      if (off_ >= end_ && !Next()) return false;
      const uint32_t k = std::min(n, end_ - off_);
      std::memcpy(out, slot_->bytes + off_, k);
      out += k;
      off_ += k;
      n -= k;
    }
    return true;
  }

 private:
  // The widest single value of the stream (a point of two i32, an f64).
  static constexpr uint32_t kMaxValue = 8;

  // The block must be a coordinate block whose count of bytes in use fits behind the head. end_ is
  // the first offset past those bytes, and reading starts just behind the head.
  bool Enter(uint32_t block) {
    if (!MapBlockRead(map_, slot_, block)) return false;
    const uint8_t* b = slot_->bytes;
    if (QLoadU16LE(b) != kMapBlockCoord) return false;
    const uint32_t used = QLoadU16LE(b + 2);
    if (used > static_cast<uint32_t>(map_->blockSize) - kMapCoordBlockHead) return false;
    end_ = kMapCoordBlockHead + used;
    off_ = kMapCoordBlockHead;
    return true;
  }
  // The next block of the chain, which must hold bytes: a value never
  // begins in an empty block (and a chain of them cannot loop a read).
  bool Next() {
    // The link to the next block is the u32 at offset 4 of the head; 0 ends the chain.
    const uint32_t next = QLoadU32LE(slot_->bytes + 4);
    if (next == 0) return false;
    return Enter(next) && off_ < end_;
  }

  MapFile* map_;
  MapBlockSlot* slot_;
  // Both are offsets into slot_->bytes, the current block.
  uint32_t off_ = 0;
  uint32_t end_ = 0;
  // Holds a value that crosses a block end. Take's result points here until the next call.
  uint8_t split_[kMaxValue] = {};
};

// Fills the sets that are on with `points` values each; take(which, i) gives
// the bytes of value i of a set, or null when they are not there.
template <class Take>
bool ReadValues(GeomObject* o, uint32_t points, Take take) {
  // Set 0 fills values1 and set 1 fills values2, each set that ValueSetOn reports on. Each gets
  // one little-endian f64 per point. All of set 0 is read before set 1, which is the stream order
  // in ReadPoly and ReadMultipoint, where take is simply the next 8 bytes.
  for (int which = 0; which < 2; ++which) {
    if (!ValueSetOn(o, which)) continue;
    double** values = which == 0 ? &o->values1 : &o->values2;
    if (!ReserveValues(o, values, points)) return false;
    for (uint32_t i = 0; i < points; ++i) {
      const uint8_t* p = take(which, i);
      if (!p) return false;
      (*values)[i] = QLoadF64LE(p);
    }
  }
  return true;
}

// ----- decoding the variable data ----------------------------------------------

// Reads sections and points of a polyline or region whose partCount and
// dataWord are known; the object's buffer is sized from the headers.
bool ReadPoly(StreamReader& r, GeomObject* o, int code, uint32_t dataWord, const IPoint& base,
              int withValues) {
  const int compressed = MapCodeForm(code) == kMapFormCompressed;
  const int ps = PointSize(code);
  const uint32_t n = o->u.poly.partCount;
  uint32_t points = 0;
  // The point count follows from the data word and the part count. A word that does not fit them
  // rejects the data.
  if (!PointsFromDataWord(code, n, dataWord, &points)) return false;
  // Single-section codes store no part headers in the stream, so they must have exactly one part.
  if (IsSingleSection(code) && n != 1) return false;
  // The size is computed in 64 bits before it is narrowed for ReserveData. For example, 3 parts
  // and 100 points need 3 * kGeomPartSize + 100 * kGeomPointSize bytes.
  const uint64_t size = uint64_t{kGeomPartSize} * n + uint64_t{kGeomPointSize} * points;
  if (!ReserveData(o, static_cast<size_t>(size))) return false;
  uint8_t* bytes = static_cast<uint8_t*>(o->data);
  int point16 = 0, second16 = 0;
  // point16 and second16 say whether the two counts in each stored header take 2 bytes. diff is
  // added to each stored position to make it an offset into the memory layout.
  const int diff =
      MapCodeDataForm(static_cast<int>(n), code, &point16, &second16);  // n <= the limit
  const uint64_t headers = uint64_t{kGeomPartSize} * n;
  // The one part is made up here: it holds all the points, takes the object's bounds, and its
  // points start right after its single header.
  if (IsSingleSection(code)) {
    GeomPart part{};
    part.pointCount = static_cast<int32_t>(points);
    part.bounds = o->bounds;
    part.position = kGeomPartSize;
    std::memcpy(bytes, &part, sizeof part);
  } else {
    uint64_t sum = 0;
    // Each stored header holds, in order, the point count, the following count, two corner points
    // of the part's bounds, and a u32 position.
    for (uint32_t i = 0; i < n; ++i) {
      GeomPart part{};
      const uint8_t* p;
      if (!(p = r.Take(point16 ? 2 : 4))) return false;
      const uint32_t count = point16 ? QLoadU16LE(p) : QLoadU32LE(p);
      if (!(p = r.Take(second16 ? 2 : 4))) return false;
      part.following = second16 ? QLoadU16LE(p) : QLoadU32LE(p);
      IPoint a, b;
      if (!(p = r.Take(ps))) return false;
      a = LoadPt(p, compressed, base);
      if (!(p = r.Take(ps))) return false;
      b = LoadPt(p, compressed, base);
      part.bounds = IRect{a.x, a.y, b.x, b.y};
      if (!(p = r.Take(4))) return false;
      const uint64_t position = uint64_t{QLoadU32LE(p)} + static_cast<uint64_t>(diff);
      sum += count;
      // The counts are checked as they add up, so no part claims more points than there are in
      // total. After the loop the total must match exactly.
      if (count > points || sum > points) return false;
      // The position must lie behind all the headers, on a point boundary, and leave room for the
      // part's points inside the buffer. With 2 headers, a part of 5 points must start at 2 *
      // kGeomPartSize plus a multiple of kGeomPointSize, and end by size.
      if (position < headers || (position - headers) % kGeomPointSize != 0 ||
          position + uint64_t{kGeomPointSize} * count > size) {
        return false;
      }
      part.pointCount = static_cast<int32_t>(count);
      part.position = static_cast<uint32_t>(position);
      std::memcpy(bytes + uint64_t{kGeomPartSize} * i, &part, sizeof part);
    }
    if (sum != points) return false;
  }
  // The points a block holds are taken at once; one that the end of its
  // bytes in use splits, or that starts the next block, is taken alone.
  for (uint32_t i = 0; i < points;) {
    // k is the number of whole points the current block still holds, capped by the points left.
    // When k is 0, because a point is split or the block is used up, one point is taken alone. For
    // example, 100 points of 8 bytes with 400 bytes left in the block: 50 are taken at once, and
    // the rest come from the next block.
    const uint32_t k = std::min(r.Fit(static_cast<uint32_t>(ps)), points - i);
    const uint8_t* p = r.Take(k > 0 ? k * static_cast<uint32_t>(ps) : static_cast<uint32_t>(ps));
    if (!p) return false;
    const uint32_t stop = i + std::max<uint32_t>(k, 1);
    for (; i < stop; ++i, p += ps) {
      const IPoint pt = LoadPt(p, compressed, base);
      // Points are laid down in stream order right after the headers. The part positions checked
      // above index into this run.
      std::memcpy(bytes + headers + uint64_t{kGeomPointSize} * i, &pt, sizeof pt);
    }
  }
  // dataSize is set only once every point is in. A failure before this point leaves the caller's
  // EmptyCounts to drop the counts.
  o->u.poly.dataSize = static_cast<uint32_t>(size);
  // The value sets follow the points in the stream.
  if (withValues) return ReadValues(o, points, [&r](int, uint32_t) { return r.Take(8); });
  return true;
}

bool ReadMultipoint(StreamReader& r, GeomObject* o, int code, const IPoint& base, int withValues) {
  const int compressed = MapCodeForm(code) == kMapFormCompressed;
  const int ps = PointSize(code);
  const uint32_t n = o->u.multipoint.pointCount;
  // The count comes from the record and is bounded before it sizes the buffer.
  if (n > kMapMaxPoints) return false;
  // A multipoint has no part headers: its buffer is only n * kGeomPointSize bytes.
  if (!ReserveData(o, size_t{n} * kGeomPointSize)) return false;
  uint8_t* bytes = static_cast<uint8_t*>(o->data);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = r.Take(ps);
    if (!p) return false;
    const IPoint pt = LoadPt(p, compressed, base);
    std::memcpy(bytes + size_t{kGeomPointSize} * i, &pt, sizeof pt);
  }
  if (withValues) return ReadValues(o, n, [&r](int, uint32_t) { return r.Take(8); });
  return true;
}

// Checks the counts of a record against its data words and the limits.
bool RecordCountsSound(const uint8_t* rec, int code) {
  // Runs before decoding, so no count from a damaged record sizes a buffer. Kinds other than these
  // carry no counts to check.
  switch (MapObjCodeKind(code)) {
    case kGeomPolyline:
    case kGeomRegion: {
      const PolyFields f = PolyLayout(code);
      uint32_t sections = 1;
      if (f.sectionsAt) {
        if (f.sections32) {
          sections = QLoadU32LE(rec + f.sectionsAt);
        } else {
          // A negative 16-bit section count is damage here, whereas DecodePoly reads it as 0.
          const int16_t s = QLoadI16LE(rec + f.sectionsAt);
          if (s < 0) return false;
          sections = static_cast<uint32_t>(s);
        }
      }
      uint32_t points;
      return PointsFromDataWord(code, sections, QLoadU32LE(rec + 9), &points);
    }
    case kGeomMultipoint:
      return QLoadU32LE(rec + 9) <= kMapMaxPoints;
    case kGeomCollection: {
      uint32_t points;
      if (QLoadU32LE(rec + 9) > kMapMaxPoints) return false;
      // With 16-bit section counts, neither part's count may be negative.
      if (!CollectionLayout(code).sections32 &&
          (QLoadI16LE(rec + 21) < 0 || QLoadI16LE(rec + 23) < 0)) {
        return false;
      }
      // The region's and the polyline's data words must each agree with that part's section count
      // under the part's own code.
      for (int slot = 0; slot < 2; ++slot) {
        const int part = MapCollectionPartCode(slot == 0 ? kGeomRegion : kGeomPolyline, code);
        const uint32_t word = QLoadU32LE(rec + (slot == 0 ? 13 : 17));
        if (!PointsFromDataWord(part, CollectionSections(rec, code, slot), word, &points)) {
          return false;
        }
      }
      // The sum is kept in 64 bits, so two large 32-bit counts cannot wrap below the limit.
      uint64_t total = 0;
      for (int slot = 0; slot < 2; ++slot) total += CollectionSections(rec, code, slot);
      return total <= kMapMaxSections;
    }
    default:
      return true;
  }
}

// ----- decoding the fixed record ----------------------------------------------------

bool DecodePoly(StyleIo& io, const uint8_t* rec, int code, GeomObject* o, IPoint* base) {
  const int compressed = io.form == kMapFormCompressed;
  const PolyFields f = PolyLayout(code);
  const uint32_t word = QLoadU32LE(rec + 9);
  // A layout without a section field is single-section and counts as 1.
  uint32_t sections = 1;
  if (f.sectionsAt) {
    sections = f.sections32 ? QLoadU32LE(rec + f.sectionsAt)
                            : static_cast<uint32_t>(std::max<int16_t>(QLoadI16LE(rec + 13), 0));
  }
  o->u.poly.partCount = sections;
  o->u.poly.smooth = (word & kMapDataSmooth) ? 1 : 0;
  uint32_t points = 0;
  // The estimate is the same sum ReadPoly reserves later. It is 0 when the word does not fit the
  // sections.
  o->u.poly.dataSize =
      PointsFromDataWord(code, sections, word, &points) ? MemoryPolySize(sections, points) : 0;
  // Bit 0 of the flag byte gives flagA and bit 1 gives flagB.
  if (f.flagsAt) {
    o->flagA = rec[f.flagsAt] & 1;
    o->flagB = (rec[f.flagsAt] >> 1) & 1;
  }
  // The centroid is decoded against the same base as the points.
  o->u.poly.centroid = LoadPt(rec + f.centroidAt, compressed, *base);
  return true;
}

bool DecodeTail(StyleIo& io, const uint8_t* rec, int code, GeomObject* o, const IPoint& base) {
  // The bounds, pen and, where the layout has one, brush that many codes keep at fixed offsets.
  // This runs before the per-code switch, so a case may replace the bounds.
  const TailFields f = TailLayout(code);
  o->bounds = LoadRect(rec + f.boundsAt, io.form == kMapFormCompressed, base);
  io.GetPen(rec + f.penAt, &o->pen);
  if (f.brushAt) io.GetBrush(rec + f.brushAt, &o->brush);
  return true;
}

// 1 decoded, 0 decoded but a style failed, -1 not decoded (error pushed).
int DecodeRecord(MapFile* map, const uint8_t* rec, GeomObject* o, uint32_t* dataStart,
                 const IPoint* blockBase, int release) {
  const int code = rec[0];
  const int kind = MapObjCodeKind(code);
  // An unknown code is refused before the object is touched.
  if (kind == 0) {
    MapPushDamaged(map, "object record");
    return -1;
  }
  ClearObject(o, kind);
  o->row = QLoadU32LE(rec + 1);
  // io carries the map and the code's form to the style readers. io.ok going false gives result 0
  // while the geometry stays decoded.
  StyleIo io{map, MapCodeForm(code), 0, release};
  const int compressed = io.form == kMapFormCompressed;
  const int inl = io.form == kMapFormInline;
  // Compressed deltas are taken from the block's base, unless the record carries a base of its own
  // at RecordBaseOffset.
  IPoint base = blockBase ? *blockBase : IPoint{0, 0};
  if (const int at = RecordBaseOffset(code)) {
    base = IPoint{QLoadI32LE(rec + at), QLoadI32LE(rec + at + 4)};
  }
  // dataStart is the u32 at offset 5 (the start of the variable data), or 0 for codes without
  // data.
  if (dataStart) *dataStart = MapCodeHasData(code) ? QLoadU32LE(rec + 5) : 0;
  if (HasTail(code)) DecodeTail(io, rec, code, o, base);

  // Codes come in groups of three that share a layout. Offsets shift with the form because a
  // compressed point takes 4 bytes and others take 8, as rec + 9 against rec + 13 shows.
  switch (code) {
    case 1:
    case 2:
    case 3: {
      // The symbol starts from the defaults, so fields the record does not carry keep default
      // values. The bounds are the rectangle of the single point.
      GeomPointFields& p = o->u.point;
      p.position = LoadPt(rec + 5, compressed, base);
      p.symbol = StyleDefaults()->symbol;
      p.symbol.kind = kSymbolSimple;
      io.GetSymbol(rec + (compressed ? 9 : 13), &p.symbol);
      IRectFromPoints(&o->bounds, &p.position, &p.position);
      break;
    }
    case 4:
    case 5:
    case 6: {
      // The bounds are the rectangle spanned by the two end points.
      const IPoint a = LoadPt(rec + 5, compressed, base);
      const IPoint b = LoadPt(rec + (compressed ? 9 : 13), compressed, base);
      o->u.line = GeomLineFields{a.x, a.y, b.x, b.y};
      io.GetPen(rec + (compressed ? 13 : 21), &o->pen);
      IRectFromPoints(&o->bounds, &a, &b);
      break;
    }
    case 10:
    case 11:
    case 12: {
      GeomArcFields& a = o->u.arc;
      // The end angle is raised by 3600 until it passes the start. A start of 3000 and an end of
      // 900 give an end of 4500, so the stored end is always above the start.
      a.startAngle = QLoadI16LE(rec + 5);
      int32_t end = QLoadI16LE(rec + 7);
      while (end <= a.startAngle) end += 3600;
      a.endAngle = static_cast<int16_t>(end);
      a.ellipse = LoadRect(rec + 9, compressed, base);
      break;
    }
    case 16:
    case 17:
    case 18: {
      GeomTextFields& t = o->u.text;
      // The word holds the length in its low 16 bits and the flags in its top byte. Bit 23 adds
      // kTextFlagBit8 to the flags.
      const uint32_t word = QLoadU32LE(rec + 9);
      t.length = static_cast<uint16_t>(word & 0xFFFF);
      t.flags = (word >> 24) & 0xFF;
      if (word & (1u << 23)) t.flags |= kTextFlagBit8;
      t.angle = QLoadI16LE(rec + 13);
      FontRecUnpack(rec + 15, &t.font);
      t.lineEnd = LoadPt(rec + 23, compressed, base);
      t.height = compressed ? QLoadU16LE(rec + 27) : QLoadI32LE(rec + 31);
      io.GetName(rec + (compressed ? 29 : 35), t.font.name, 0);
      // With bit 23 set, the stored height goes to user and the height is cleared.
      if (word & (1u << 23)) {
        t.user = static_cast<uint16_t>(t.height);
        t.height = 0;
      }
      // frame keeps the tail's bounds. With label flags, the bounds are stretched to take in the
      // line end.
      t.frame = o->bounds;
      if (t.flags & kTextLabelMask) IRectAddPoint(&o->bounds, &t.lineEnd);
      // Texts longer than 255 lose their angle. MapObjectDataRead does this again after the
      // charset conversion changes the length.
      if (t.length > 255) t.angle = 0;
      break;
    }
    case 19:
    case 20:
    case 21:
    case 25:
    case 26:
    case 27:
      // These codes carry only the tail fields.
      break;
    case 22:
    case 23:
    case 24:
      o->u.roundRect.corner = compressed ? QLoadU16LE(rec + 5) : QLoadI32LE(rec + 5);
      break;
    case 28:
    case 29:
    case 30:
      // The title has no place in the object; the frame is tied to no window.
      o->u.frame.fill = QLoadU32LE(rec + 5);
      break;
    case 31:
    case 32:
    case 33:
      // The item count is a single byte, at offset 10 here and at offset 14 for the next group.
      // The items come with the variable data.
      o->u.items.count = rec[10];
      break;
    case 34:
    case 35:
    case 36:
      o->u.items.count = rec[14];
      break;
    case 40:
    case 41:
    case 42: {
      SymbolStyle& s = o->u.point.symbol;
      s = StyleDefaults()->symbol;
      s.kind = kSymbolFont;
      FontSymbolUnpack(rec + 5, &s);
      o->u.point.position = LoadPt(rec + 17, compressed, base);
      io.GetName(rec + (compressed ? 21 : 25), s.font.name, 0);
      IRectFromPoints(&o->bounds, &o->u.point.position, &o->u.point.position);
      break;
    }
    case 43:
    case 44:
    case 45: {
      // The low three bits of rec[6] select the custom style.
      SymbolStyle& s = o->u.point.symbol;
      s = StyleDefaults()->symbol;
      s.kind = kSymbolCustom;
      std::memset(&s.custom, 0, sizeof s.custom);
      SymbolCustomStyleSet(&s, rec[6] & 7);
      o->u.point.position = LoadPt(rec + 7, compressed, base);
      io.GetSymbolRefs(rec + (compressed ? 11 : 15), &s);
      IRectFromPoints(&o->bounds, &o->u.point.position, &o->u.point.position);
      break;
    }
    case 58:
    case 59:
    case 60: {
      // These point records hold their two value sets inline, one f64 at offset 6 and one at
      // offset 14, for each set that ValueSetOn reports on. The position lies at offset 77 for
      // code 60 and at 39 otherwise.
      o->flagA = rec[5] & 1;
      o->flagB = (rec[5] >> 1) & 1;
      if (!ReadValues(o, 1, [rec](int which, uint32_t) { return rec + 6 + 8 * which; })) {
        ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
        return -1;
      }
      SymbolBlockUnpack(rec + 22, &o->u.point.symbol);
      io.GetSymbolRefs(rec + 37, &o->u.point.symbol);
      o->u.point.position = LoadPt(rec + (code == 60 ? 77 : 39), compressed, base);
      IRectFromPoints(&o->bounds, &o->u.point.position, &o->u.point.position);
      break;
    }
    case 52:
    case 53:
    case 54:
    case 67:
    case 68:
    case 69: {
      const MultipointFields f = MultipointLayout(code);
      GeomMultipointFields& m = o->u.multipoint;
      // The count is only announced here. The points come with the variable data, and EmptyCounts
      // zeroes the count if they are not read.
      m.pointCount = QLoadU32LE(rec + 9);
      if (f.flagsAt) {
        o->flagA = rec[f.flagsAt] & 1;
        o->flagB = (rec[f.flagsAt] >> 1) & 1;
      }
      SymbolBlockUnpack(rec + f.symbolBlockAt, &m.symbol);
      io.GetSymbolRefs(rec + f.refsAt, &m.symbol);
      m.centroid = LoadPt(rec + f.centroidAt, compressed, base);
      o->bounds = LoadRect(rec + f.boundsAt, compressed, base);
      break;
    }
    case 55:
    case 56:
    case 57:
    case 70:
    case 71:
    case 72: {
      const CollectionFields f = CollectionLayout(code);
      o->bounds = LoadRect(rec + f.boundsAt, compressed, base);
      // Parts are made for what the record announces; their coordinates
      // come with the variable data.
      static const int kKinds[3] = {kGeomRegion, kGeomPolyline, kGeomMultipoint};
      // Slot 0 is the region, slot 1 the polyline and slot 2 the multipoint. A part with a count
      // of 0 is not made and its pointer stays null; MapObjectDataRead then skips it.
      for (int slot = 0; slot < 3; ++slot) {
        const uint32_t count =
            slot == 2 ? QLoadU32LE(rec + 9) : CollectionSections(rec, code, slot);
        if (count == 0) continue;
        MemHandle h;
        GeomObject* p;
        // Parts made before a failure stay attached through their handles, and ClearObject
        // destroys them on the next decode.
        if (!GeomObjectAlloc(&h, &p, kKinds[slot], 0)) {
          ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
          return -1;
        }
        if (slot == 0) {
          o->regionHandle = h;
          o->u.collection.region = p;
          io.GetPen(rec + f.regionPenAt, &p->pen);
          io.GetBrush(rec + f.brushAt, &p->brush);
        } else if (slot == 1) {
          o->polylineHandle = h;
          o->u.collection.polyline = p;
          io.GetPen(rec + f.linePenAt, &p->pen);
        } else {
          o->multipointHandle = h;
          o->u.collection.multipoint = p;
          p->u.multipoint.pointCount = count;
          SymbolBlockUnpack(rec + f.symbolBlockAt, &p->u.multipoint.symbol);
          io.GetSymbolRefs(rec + f.refsAt, &p->u.multipoint.symbol);
        }
        // Region and polyline parts get their section count and size estimate from their own data
        // word under the part code, as DecodePoly does for whole objects.
        if (slot < 2) {
          const int part = MapCollectionPartCode(kKinds[slot], code);
          const uint32_t word = QLoadU32LE(rec + (slot == 0 ? 13 : 17));
          uint32_t points = 0;
          p->u.poly.partCount = count;
          p->u.poly.smooth = (word & kMapDataSmooth) ? 1 : 0;
          p->u.poly.dataSize =
              PointsFromDataWord(part, count, word, &points) ? MemoryPolySize(count, points) : 0;
        }
      }
      break;
    }
    default:
      // Every remaining polyline and region code is decoded through its layout. Any other code
      // keeps only what the tail gave.
      if (MapObjCodeKind(code) == kGeomPolyline || MapObjCodeKind(code) == kGeomRegion) {
        DecodePoly(io, rec, code, o, &base);
      }
      break;
  }
  (void)inl;
  return io.ok ? 1 : 0;
}

}  // namespace

int MapObjectDecode(MapFile* map, const uint8_t* record, GeomObject* object, uint32_t* dataStart,
                    const IPoint* blockBase, int release) {
  // Only a full decode counts: a style failure also gives 0 here, although the object has been
  // filled.
  return DecodeRecord(map, record, object, dataStart, blockBase, release) == 1;
}

int MapObjectDataRead(MapFile* map, MapBlockSlot* slot, GeomObject* object, int code,
                      const uint8_t* record) {
  // The error count is taken first, so fail adds the generic damage error only when no reader
  // pushed a more precise one. fail also zeroes the counts, so the object never claims coordinates
  // its buffers lack.
  const uint16_t before = ErrorCount();
  auto fail = [&]() {
    PushDamagedSince(map, before, "object data");
    EmptyCounts(object);
    return 0;
  };
  // The record must carry the code the caller names.
  if (record[0] != code) return fail();
  if (!MapCodeHasData(code)) return 1;
  if (!RecordCountsSound(record, code)) return fail();
  IPoint base{0, 0};
  if (const int at = RecordBaseOffset(code)) {
    base = IPoint{QLoadI32LE(record + at), QLoadI32LE(record + at + 4)};
  }
  // Nothing of the stream can be longer than the file.
  const int64_t fileSize = FileSize(map->file);
  StreamReader r(map, slot);
  // The stream starts at the data position stored at offset 5 of the record.
  if (!r.Open(QLoadU32LE(record + 5))) return fail();
  switch (MapObjCodeKind(code)) {
    case kGeomPolyline:
    case kGeomRegion: {
      const uint32_t word = QLoadU32LE(record + 9);
      // A data word whose masked size is larger than the whole file is damage, caught before any
      // buffer is sized.
      if (fileSize >= 0 && (word & kMapDataSizeMask) > fileSize) return fail();
      // ReadPoly relies on the partCount and bounds the decode left, so the object must be of this
      // kind.
      if (object->kind != MapObjCodeKind(code)) return fail();
      // Generation-3 codes carry value sets after the points.
      if (!ReadPoly(r, object, code, word, base, MapCodeGeneration(code) == 3)) return fail();
      return 1;
    }
    case kGeomMultipoint: {
      if (fileSize >= 0 &&
          uint64_t{object->u.multipoint.pointCount} * PointSize(code) > uint64_t(fileSize)) {
        return fail();
      }
      // Multipoint codes from 67 up carry value sets.
      if (!ReadMultipoint(r, object, code, base, code >= 67)) return fail();
      return 1;
    }
    case kGeomText: {
      const uint32_t len = object->u.text.length;
      if (fileSize >= 0 && len > fileSize) return fail();
      // Room for three bytes per stored byte plus one, so the charset conversion can work in
      // place. The zero fill provides the terminator.
      std::vector<char> text(size_t{len} * 3 + 1, 0);
      if (!r.Run(reinterpret_cast<uint8_t*>(text.data()), len)) return fail();
      CharsetConvert(text.data(), static_cast<int>(map->charset), DefaultCharset(), text.size());
      // The length after conversion, counted to the first zero, must fit the 16-bit length field.
      const size_t n = std::strlen(text.data());
      if (n > 0xFFFF || !ReserveData(object, n + 1)) return fail();
      std::memcpy(object->data, text.data(), n + 1);
      object->u.text.length = static_cast<uint16_t>(n);
      if (n > 255) object->u.text.angle = 0;
      return 1;
    }
    case kGeomItems12: {
      const uint32_t n = object->u.items.count;
      if (!ReserveData(object, size_t{n} * 12)) return fail();
      uint8_t* items = static_cast<uint8_t*>(object->data);
      // Each 12-byte item is six u16 values, stored in host order.
      for (uint32_t i = 0; i < n * 6; ++i) {
        const uint8_t* p = r.Take(2);
        if (!p) return fail();
        const uint16_t v = QLoadU16LE(p);
        std::memcpy(items + 2 * i, &v, 2);
      }
      return 1;
    }
    case kGeomItems24: {
      const uint32_t n = object->u.items.count;
      if (!ReserveData(object, size_t{n} * 24)) return fail();
      uint8_t* items = static_cast<uint8_t*>(object->data);
      // Each 24-byte item starts zeroed, then takes a u32 at offset 0, eight raw bytes at offset 8
      // and a u16 at offset 16. Its other bytes stay zero.
      std::memset(items, 0, size_t{n} * 24);
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p;
        if (!(p = r.Take(4))) return fail();
        const uint32_t a = QLoadU32LE(p);
        std::memcpy(items + 24 * i, &a, 4);
        if (!(p = r.Take(8))) return fail();
        std::memcpy(items + 24 * i + 8, p, 8);
        if (!(p = r.Take(2))) return fail();
        const uint16_t c = QLoadU16LE(p);
        std::memcpy(items + 24 * i + 16, &c, 2);
      }
      return 1;
    }
    case kGeomCollection: {
      const int compressed = MapCodeForm(code) == kMapFormCompressed;
      const int ps = PointSize(code);
      if (fileSize >= 0) {
        // The multipoint's bytes plus both data words' masked sizes must fit in the file.
        uint64_t need = uint64_t{QLoadU32LE(record + 9)} * ps;
        need += QLoadU32LE(record + 13) & kMapDataSizeMask;
        need += QLoadU32LE(record + 17) & kMapDataSizeMask;
        if (need > uint64_t(fileSize)) return fail();
      }
      for (int slot = 0; slot < 3; ++slot) {
        // Codes from 70 up have four bytes before the region and polyline heads; they are taken
        // and not kept.
        if (slot < 2 && code >= 70 && !r.Take(4)) return fail();
        IPoint pts[3];
        // Each part head is three points: the centroid, then the two corners of the bounds. They
        // are taken even for a missing part, so the stream stays in step.
        for (IPoint& pt : pts) {
          const uint8_t* p = r.Take(ps);
          if (!p) return fail();
          pt = LoadPt(p, compressed, base);
        }
        GeomObject* part = slot == 0   ? object->u.collection.region
                           : slot == 1 ? object->u.collection.polyline
                                       : object->u.collection.multipoint;
        if (part == nullptr) continue;
        part->bounds = IRect{pts[1].x, pts[1].y, pts[2].x, pts[2].y};
        if (slot == 2) {
          part->u.multipoint.centroid = pts[0];
          // Parts of a collection never read value sets.
          if (!ReadMultipoint(r, part, MapCollectionPartCode(kGeomMultipoint, code), base, 0)) {
            return fail();
          }
        } else {
          part->u.poly.centroid = pts[0];
          const int partCode = MapCollectionPartCode(slot == 0 ? kGeomRegion : kGeomPolyline, code);
          if (!ReadPoly(r, part, partCode, QLoadU32LE(record + (slot == 0 ? 13 : 17)), base, 0)) {
            return fail();
          }
        }
      }
      return 1;
    }
    default:
      return 1;
  }
}

namespace {

// Reads and checks the record at a position; row -1 takes any live row word.
// 1 found, 0 not found (no error), -1 damaged (error pushed).
int ReadRecordAt(MapFile* map, MapBlockSlot* objectSlot, MapBlockSlot* coordSlot, uint32_t position,
                 int64_t row, int readData, MapBoundsFilterFn filter, void* filterContext,
                 GeomObject* object, int* code, int* styleFailure) {
  const uint16_t before = ErrorCount();
  auto damaged = [&]() {
    PushDamagedSince(map, before, "object record");
    return -1;
  };
  const uint32_t bs = static_cast<uint32_t>(map->blockSize);
  if (bs == 0) return damaged();
  // The position splits into block and offset as in StreamReader::Open. Block 0 holds no records.
  const uint32_t block = position - position % bs;
  const uint32_t offset = position - block;
  if (block == 0) return damaged();
  if (!MapBlockRead(map, objectSlot, block)) return damaged();
  MapObjectBlockHead head;
  MapObjectBlockHeadRead(objectSlot->bytes, &head);
  // The block must be an object block whose bytes in use fit in it. The record must start behind
  // the head and end within those bytes.
  if (head.kind != kMapBlockObject) return damaged();
  if (uint32_t{kMapObjectBlockHead} + head.used > bs) return damaged();
  if (offset < kMapObjectBlockHead) return damaged();
  const int c = objectSlot->bytes[offset];
  // MapCodeLength gives the record length for the code; 0 marks an unknown code.
  const int L = MapCodeLength(c);
  if (L == 0) return damaged();
  if (offset + L > uint32_t{kMapObjectBlockHead} + head.used) return damaged();
  uint8_t rec[kMaxRecord];
  std::memcpy(rec, objectSlot->bytes + offset, L);
  if (code) *code = c;
  // With a row given, a record naming another row is not damage; it counts as not found. Row -1
  // skips this check.
  if (row >= 0 && QLoadU32LE(rec + 1) != static_cast<uint32_t>(row)) return 0;
  if (!RecordCountsSound(rec, c)) return damaged();
  const int decoded = DecodeRecord(map, rec, object, nullptr, &head.base, 0);
  if (decoded < 0) return -1;
  // A style failure still counts as found. It is reported only through styleFailure.
  if (decoded == 0 && styleFailure) *styleFailure = 1;
  int wanted = 1;
  // The filter sees the decoded bounds. An object it rejects keeps its record with the counts
  // emptied, and still counts as found.
  if (filter) wanted = filter(filterContext, &object->bounds);
  if (readData && wanted && MapCodeHasData(c)) {
    if (!MapObjectDataRead(map, coordSlot, object, c, rec)) return damaged();
  } else {
    EmptyCounts(object);
  }
  return 1;
}

}  // namespace

int MapObjectRecordRead(MapFile* map, MapBlockSlot* objectSlot, MapBlockSlot* coordSlot,
                        uint32_t position, GeomObject* object, int* code) {
  // Row -1 accepts whatever row the record names, and the variable data is always read.
  return ReadRecordAt(map, objectSlot, coordSlot, position, -1, 1, nullptr, nullptr, object, code,
                      nullptr) == 1;
}

int MapObjectReadByRow(MapFile* map, MapBlockSlot* objectSlot, MapBlockSlot* coordSlot, int32_t row,
                       int readData, RowPositionReadFn reader, IdFileAccess* handle,
                       MapBoundsFilterFn filter, void* filterContext, GeomObject* object,
                       int* styleFailure) {
  if (styleFailure) *styleFailure = 0;
  // Rows count from 1. A position of 0 from the reader means the row has no object.
  if (row < 1 || reader == nullptr) return 0;
  uint32_t position = 0;
  if (!reader(row, &position, handle) || position == 0) return 0;
  // Passing the row makes a record that names another row read as not found.
  return ReadRecordAt(map, objectSlot, coordSlot, position, row, readData, filter, filterContext,
                      object, nullptr, styleFailure) == 1;
}

}  // namespace layerio
