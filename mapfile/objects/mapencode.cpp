// Object records of the map-object file: encoding a record and writing its
// variable data onto the chain of coordinate blocks (the layouts are given
// in maprecord_internal.h).
#include <algorithm>
#include <atomic>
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

// The range of a value array: smallest and largest present value.
void ValueRange(const double* values, uint32_t count, uint8_t* out) {
  // Both ends start as the "no value" marker, so a null array, a zero count or a set whose every
  // entry is the marker stores the marker as both smallest and largest. For example, values {3,
  // none, -1} give lo = -1 and hi = 3.
  const double none = GeomValueNone();
  double lo = none, hi = none;
  bool any = false;
  for (uint32_t i = 0; values && i < count; ++i) {
    double v = values[i];
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Absent entries are found by exact bit pattern against kGeomValueNone, so only that one
    // encoding is skipped and every other double takes part in the comparison.
    if (bits == kGeomValueNone) continue;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  // Writes 16 bytes, smallest then largest. Callers pass record + flagsAt + 1 and + 17, so the two
  // sets' ranges sit in adjacent 16-byte slots after the flags byte.
  QStoreF64LE(out, lo);
  QStoreF64LE(out + 8, hi);
}

// ----- the coordinate stream: writing -----------------------------------------

// A point's bytes in the stream: a delta from the base in 4 bytes, or the
// coordinates in 8.
void EncodePoint(const IPoint& p, uint8_t* b, int compressed, const IPoint& base) {
  // No range check happens here: callers must first confirm with DeltaPointFits that the delta
  // fits its 4 bytes. The uncompressed form ignores base and writes x then y as little-endian
  // 32-bit values.
  if (compressed) {
    DeltaPointEncode(&p, b, &base);
    return;
  }
  QStoreI32LE(b, p.x);
  QStoreI32LE(b + 4, p.y);
}

// Counts the bytes of the values.
struct CountSink {
  // Measures a stream without writing it. Every method returns true, so when EmitData fails with
  // this sink the failure comes from the emit code's own checks; that is why the encoder and
  // writer run it first as a dry run.
  uint64_t bytes = 0;
  bool Put(const uint8_t*, uint32_t n) {
    bytes += n;
    return true;
  }
  // A run counts the same as single values, since block boundaries do not change the total.
  bool Run(const uint8_t*, uint32_t n) {
    bytes += n;
    return true;
  }
  // n points of size bytes each (their deltas checked by the caller).
  bool Points(const IPoint*, uint32_t n, uint32_t size, int, const IPoint&) {
    // Widened to 64 bits so that a large count times the point size cannot wrap.
    bytes += uint64_t{n} * size;
    return true;
  }
};

// The payload the writer fills a coordinate block to when it splits values
// (MapCoordWriterSplitValues); 0: values are never split.
std::atomic<uint32_t> gSplitPayload{0};

// Appends values to the chain. A value that does not fit the rest of a
// block starts the next one (a block may end with a few bytes unused);
// only a run of one-byte values (a text) fills a block to its end. Under
// the test hook every value is written as a run, to the hook's payload.
class ChainWriter {
 public:
  // split_ is set by any nonzero hook payload. end_ is cut short only when that payload is smaller
  // than the block's payload area: with a payload of 100 in a block of 512, end_ =
  // kMapCoordBlockHead + 100. A payload too large for the block leaves end_ at the block size
  // while split_ stays on.
  ChainWriter(MapFile* map, MapBlockSlot* coord, MapBlockSlot* object)
      : map_(map), slot_(coord), object_(object) {
    const uint32_t bs = static_cast<uint32_t>(map_->blockSize);
    const uint32_t payload = gSplitPayload.load(std::memory_order_relaxed);
    split_ = payload > 0;
    end_ = split_ && payload < bs - kMapCoordBlockHead ? kMapCoordBlockHead + payload : bs;
  }

  // Finds where this object's data starts. With no chain yet (firstCoord 0), one block is
  // allocated and named first and current in the object slot's header bytes; that block reaches
  // the file later, through MapObjectAppend. Otherwise the current block is read, its type and
  // used count checked, and writing resumes after its used bytes. *start is the block position
  // plus the offset within it.
  bool Begin(uint32_t* start) {
    MapObjectBlockHead head;
    MapObjectBlockHeadRead(object_->bytes, &head);
    const uint32_t bs = static_cast<uint32_t>(map_->blockSize);
    if (head.firstCoord == 0) {
      if (!MapBlockAlloc(map_, &block_)) return false;
      MapBlockInit(map_, slot_, kMapBlockCoord);
      head.firstCoord = head.currentCoord = block_;
      MapObjectBlockHeadWrite(object_->bytes, &head);
      off_ = kMapCoordBlockHead;
    } else {
      block_ = head.currentCoord;
      if (!MapBlockRead(map_, slot_, block_)) return false;
      if (QLoadU16LE(slot_->bytes) != kMapBlockCoord) return false;
      const uint32_t used = QLoadU16LE(slot_->bytes + 2);
      // A used count beyond the payload area would put off_ past the block, so the block is
      // refused.
      if (used > bs - kMapCoordBlockHead) return false;
      off_ = kMapCoordBlockHead + used;
      // When fewer than kMapCoordMinRoom bytes remain before end_, the new value starts a fresh
      // block instead.
      if (off_ + kMapCoordMinRoom > end_ && !NewBlock()) return false;
    }
    *start = block_ + off_;
    return true;
  }

  // Keeps a value whole: if it does not fit before end_, the rest of the block is left unused and
  // the value opens a new block. Values passed here are at most 8 bytes. Under the split hook
  // every value goes through Run and may straddle blocks.
  bool Put(const uint8_t* p, uint32_t n) {
    if (split_) return Run(p, n);
    if (off_ + n > end_ && !NewBlock()) return false;
    Copy(p, n);
    return true;
  }

  // Fills each block to end_ and carries on in the next. With off_ = end_ - 3 and n = 10, three
  // bytes are copied, a new block is opened, and the other seven go there.
  bool Run(const uint8_t* p, uint32_t n) {
    while (n > 0) {
      if (off_ >= end_ && !NewBlock()) return false;
      const uint32_t k = std::min(n, end_ - off_);
      Copy(p, k);
      p += k;
      n -= k;
    }
    return true;
  }

  // n points as PutPoint writes them one by one (size bytes each), laid
  // into each block as many at a time as it has room for.
  bool Points(const IPoint* p, uint32_t n, uint32_t size, int compressed, const IPoint& base) {
    // When not even one point fits, or under the hook, a single point goes through Put, which
    // opens a new block or splits it; the bulk path then resumes. For 4-byte points with 10 bytes
    // left, k = 2, so 8 bytes are written, 2 are left unused, and the next point starts a new
    // block.
    while (n > 0) {
      if (split_ || off_ + size > end_) {
        uint8_t b[8];
        EncodePoint(p[0], b, compressed, base);
        if (!Put(b, size)) return false;
        ++p;
        --n;
        continue;
      }
      const uint32_t k = std::min(n, (end_ - off_) / size);
      uint8_t* out = slot_->bytes + off_;
      for (uint32_t i = 0; i < k; ++i) EncodePoint(p[i], out + i * size, compressed, base);
      off_ += k * size;
      // The 16-bit used count is refreshed after each batch so the header always matches off_.
      QStoreU16LE(slot_->bytes + 2, static_cast<uint16_t>(off_ - kMapCoordBlockHead));
      p += k;
      n -= k;
    }
    return true;
  }

  // Earlier blocks were written by NewBlock; only the block still in the slot is written here.
  // Naming it current makes the next append resume in it.
  bool Finish() {
    if (!MapBlockWrite(map_, slot_, block_)) return false;
    NameCurrentBlock();
    return true;
  }

 private:
  // The object block names the coordinate block being filled.
  void NameCurrentBlock() {
    MapObjectBlockHead head;
    MapObjectBlockHeadRead(object_->bytes, &head);
    head.currentCoord = block_;
    MapObjectBlockHeadWrite(object_->bytes, &head);
  }

  // The link to the next block is stored at byte 4 before the current block is written, so the
  // file's copy carries it. The slot is then reused for the new block. If allocation fails,
  // nothing has changed.
  bool NewBlock() {
    uint32_t next;
    if (!MapBlockAlloc(map_, &next)) return false;
    QStoreU32LE(slot_->bytes + 4, next);
    if (!MapBlockWrite(map_, slot_, block_)) return false;
    MapBlockInit(map_, slot_, kMapBlockCoord);
    block_ = next;
    off_ = kMapCoordBlockHead;
    // The object block must name the block being filled even when a later
    // step fails.
    NameCurrentBlock();
    return true;
  }

  // Callers make sure n bytes fit before end_. The used count at byte 2 counts bytes after the
  // block head.
  void Copy(const uint8_t* p, uint32_t n) {
    std::memcpy(slot_->bytes + off_, p, n);
    off_ += n;
    QStoreU16LE(slot_->bytes + 2, static_cast<uint16_t>(off_ - kMapCoordBlockHead));
  }

  MapFile* map_;
  // Holds the coordinate block being filled; its bytes are reused for each new block of the chain.
  MapBlockSlot* slot_;
  // Holds the object block whose header names the first and current coordinate blocks.
  MapBlockSlot* object_;
  // File position of the block now held in slot_.
  uint32_t block_ = 0;
  // Offset within slot_ of the next byte to write.
  uint32_t off_ = 0;
  uint32_t end_ = 0;  // the block's payload ends here
  bool split_ = false;
};

// ----- emitting the variable data ------------------------------------------------

template <class Sink>
bool PutPoint(Sink& s, const IPoint& p, int compressed, const IPoint& base) {
  // Refuses a point whose delta from base does not fit the compressed form; otherwise writes 4 or
  // 8 bytes.
  if (compressed && !DeltaPointFits(&p, &base)) return false;
  uint8_t b[8];
  EncodePoint(p, b, compressed, base);
  return s.Put(b, compressed ? 4 : 8);
}

// A run of points, as PutPoint writes each.
template <class Sink>
bool PutPoints(Sink& s, const IPoint* p, uint32_t n, int compressed, const IPoint& base) {
  // Every point is checked before any is written, so a refused run leaves nothing of itself in the
  // sink.
  if (compressed) {
    for (uint32_t k = 0; k < n; ++k)
      if (!DeltaPointFits(&p[k], &base)) return false;
  }
  return s.Points(p, n, compressed ? 4 : 8, compressed, base);
}

template <class Sink>
bool PutU16(Sink& s, uint32_t v) {
  // Only the low 16 bits are kept; EmitPoly checks its counts against 0xFFFF before choosing this
  // form.
  uint8_t b[2];
  QStoreU16LE(b, static_cast<uint16_t>(v));
  return s.Put(b, 2);
}

template <class Sink>
bool PutU32(Sink& s, uint32_t v) {
  uint8_t b[4];
  QStoreU32LE(b, v);
  return s.Put(b, 4);
}

template <class Sink>
bool PutF64(Sink& s, double v) {
  uint8_t b[8];
  QStoreF64LE(b, v);
  return s.Put(b, 8);
}

// Writes the sets that are on; a set on without values is written as "no
// value" at every point.
template <class Sink>
bool EmitValues(Sink& s, const GeomObject* o, uint32_t points) {
  // Set 0 comes from values1 and set 1 from values2, each written whole before the next. A
  // non-null array must hold at least points entries.
  for (int which = 0; which < 2; ++which) {
    if (!ValueSetOn(o, which)) continue;
    const double* values = which == 0 ? o->values1 : o->values2;
    for (uint32_t i = 0; i < points; ++i) {
      if (!PutF64(s, values ? values[i] : GeomValueNone())) return false;
    }
  }
  return true;
}

// Points in the object beyond the section headers.
uint32_t PolyPoints(const GeomObject* o) {
  // Negative counts add nothing, and the total is capped at 0xFFFFFFFF rather than wrapping.
  uint64_t sum = 0;
  const GeomPart* parts = GeomParts(o);
  for (uint32_t i = 0; parts && i < o->u.poly.partCount; ++i) {
    sum += static_cast<uint32_t>(std::max(parts[i].pointCount, 0));
  }
  return static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
}

// Sections and points of a polyline or region under a code, then its values
// when withValues is set and the code stores them.
template <class Sink>
bool EmitPoly(Sink& s, const GeomObject* o, int code, const IPoint& base, int withValues) {
  const int compressed = MapCodeForm(code) == kMapFormCompressed;
  const uint32_t n = o->u.poly.partCount;
  const GeomPart* parts = GeomParts(o);
  if (n > 0 && parts == nullptr) return false;
  if (IsSingleSection(code) && n != 1) return false;
  int point16 = 0, second16 = 0;
  if (n > kMapMaxSections) return false;
  // MapCodeDataForm decides whether point counts and the second field of each section take 16 or
  // 32 bits. It also returns diff, which is subtracted from each section's data offset.
  const int diff = MapCodeDataForm(static_cast<int>(n), code, &point16, &second16);
  // Parts are written in order with their points back to back.
  if (!IsSingleSection(code)) {
    // The offset starts past all section headers and grows by each part's points. With two parts,
    // the first holding 5 points, part 0 stores 2*kGeomPartSize - diff and part 1 stores
    // 2*kGeomPartSize + 5*kGeomPointSize - diff.
    uint64_t offset = uint64_t{kGeomPartSize} * n;
    for (uint32_t i = 0; i < n; ++i) {
      const GeomPart& part = parts[i];
      if (part.pointCount < 0) return false;
      if (point16 && part.pointCount > 0xFFFF) return false;
      if (second16 && part.following > 0xFFFF) return false;
      if (point16 ? !PutU16(s, part.pointCount) : !PutU32(s, part.pointCount)) return false;
      if (second16 ? !PutU16(s, part.following) : !PutU32(s, part.following)) return false;
      const IPoint a{part.bounds.x1, part.bounds.y1}, b{part.bounds.x2, part.bounds.y2};
      if (!PutPoint(s, a, compressed, base) || !PutPoint(s, b, compressed, base)) return false;
      const uint64_t stored = offset - static_cast<uint64_t>(diff);
      if (stored > 0xFFFFFFFFu) return false;
      if (!PutU32(s, static_cast<uint32_t>(stored))) return false;
      offset += uint64_t{kGeomPointSize} * part.pointCount;
    }
  }
  // Each part's points must lie in the buffer after the section headers and end within dataSize.
  // Points are written in part order, whatever their positions in the buffer.
  for (uint32_t i = 0; i < n; ++i) {
    const GeomPart& part = parts[i];
    if (part.pointCount < 0) return false;
    const uint64_t end = uint64_t{part.position} + uint64_t{kGeomPointSize} * part.pointCount;
    if (part.position < uint64_t{kGeomPartSize} * n || end > o->u.poly.dataSize) return false;
    const IPoint* pts = GeomPartPoints(o, &part);
    if (!PutPoints(s, pts, static_cast<uint32_t>(part.pointCount), compressed, base)) return false;
  }
  // Value i belongs to the i-th point of the buffer, in part order.
  if (withValues && MapCodeGeneration(code) == 3 && code < 67)
    return EmitValues(s, o, PolyPoints(o));
  return true;
}

template <class Sink>
bool EmitMultipoint(Sink& s, const GeomObject* o, int code, const IPoint& base, int withValues) {
  // The points come straight from o->data. Values follow only when withValues is set and the code
  // is 67 through 69.
  const int compressed = MapCodeForm(code) == kMapFormCompressed;
  const uint32_t n = o->u.multipoint.pointCount;
  const IPoint* pts = static_cast<const IPoint*>(o->data);
  if (n > 0 && pts == nullptr) return false;
  if (!PutPoints(s, pts, n, compressed, base)) return false;
  if (withValues && code >= 67 && code <= 69) return EmitValues(s, o, n);
  return true;
}

// The text as the file stores it: converted to the file's charset.
std::vector<char> FileText(const MapFile* map, const GeomObject* o) {
  // CharsetConvert gets the whole buffer as its room: three bytes per input byte plus one, for
  // example 13 bytes for a 4-byte text.
  const uint32_t len = o->u.text.length;
  std::vector<char> text(size_t{len} * 3 + 1, 0);
  if (o->data && len) std::memcpy(text.data(), o->data, len);
  text[len] = 0;
  CharsetConvert(text.data(), DefaultCharset(), static_cast<int>(map->charset), text.size());
  // The stored text ends at the first zero byte, so an embedded zero shortens it, and no
  // terminator is stored.
  text.resize(std::strlen(text.data()));
  return text;
}

// A part of a collection: present when it holds anything.
const GeomObject* Part(const GeomObject* o, int slot) {
  // Slot 0 is the region, 1 the polyline, 2 the multipoint. A missing or empty part is treated as
  // absent by both the record and the stream.
  const GeomCollectionFields& c = o->u.collection;
  const GeomObject* p = slot == 0 ? c.region : slot == 1 ? c.polyline : c.multipoint;
  if (p == nullptr || GeomObjectIsEmpty(p)) return nullptr;
  return p;
}

template <class Sink>
bool EmitCollection(Sink& s, const GeomObject* o, int code, const IPoint& base) {
  // For each slot, codes from 70 up write a zero word before the region and polyline slots. The
  // centroid and bounds are always written, zeros for an absent part, so in compressed form even
  // those zeros must fit their delta from base. A present part then follows under its own part
  // code, without values.
  const int compressed = MapCodeForm(code) == kMapFormCompressed;
  const int third = code >= 70;
  for (int slot = 0; slot < 3; ++slot) {
    const GeomObject* p = Part(o, slot);
    if (slot < 2 && third && !PutU32(s, 0)) return false;
    IPoint centroid{0, 0};
    IRect bounds{0, 0, 0, 0};
    if (p) {
      centroid = slot == 2 ? p->u.multipoint.centroid : p->u.poly.centroid;
      bounds = p->bounds;
    }
    const IPoint a{bounds.x1, bounds.y1}, b{bounds.x2, bounds.y2};
    if (!PutPoint(s, centroid, compressed, base) || !PutPoint(s, a, compressed, base) ||
        !PutPoint(s, b, compressed, base)) {
      return false;
    }
    if (!p) continue;
    const int partCode = MapCollectionPartCode(slot == 0   ? kGeomRegion
                                               : slot == 1 ? kGeomPolyline
                                                           : kGeomMultipoint,
                                               code);
    if (slot == 2 ? !EmitMultipoint(s, p, partCode, base, 0) : !EmitPoly(s, p, partCode, base, 0)) {
      return false;
    }
  }
  return true;
}

template <class Sink>
bool EmitData(Sink& s, const MapFile* map, const GeomObject* o, int code, const IPoint& base,
              int withValues) {
  // Text goes out as one run of converted bytes and may span blocks. Kinds with no case here have
  // no variable data and succeed with nothing written.
  switch (MapObjCodeKind(code)) {
    case kGeomPolyline:
    case kGeomRegion:
      return EmitPoly(s, o, code, base, withValues);
    case kGeomMultipoint:
      return EmitMultipoint(s, o, code, base, withValues);
    case kGeomCollection:
      return EmitCollection(s, o, code, base);
    case kGeomText: {
      std::vector<char> text = FileText(map, o);
      return s.Run(reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint32_t>(text.size()));
    }
    case kGeomItems12: {
      const uint8_t* items = static_cast<const uint8_t*>(o->data);
      if (o->u.items.count && !items) return false;
      for (uint32_t i = 0; i < o->u.items.count; ++i) {
        for (int k = 0; k < 6; ++k) {
          uint16_t v;
          // Each word is read in host byte order and written little-endian.
          std::memcpy(&v, items + 12 * i + 2 * k, 2);
          if (!PutU16(s, v)) return false;
        }
      }
      return true;
    }
    case kGeomItems24: {
      const uint8_t* items = static_cast<const uint8_t*>(o->data);
      if (o->u.items.count && !items) return false;
      for (uint32_t i = 0; i < o->u.items.count; ++i) {
        // Of each 24-byte item, bytes 0-3, 8-15 and 16-17 are emitted, 14 stream bytes in all.
        const uint8_t* item = items + 24 * i;
        uint32_t a;
        uint16_t c;
        std::memcpy(&a, item, 4);
        std::memcpy(&c, item + 16, 2);
        uint8_t b[8];
        std::memcpy(b, item + 8, 8);  // carried as stored
        if (!PutU32(s, a) || !s.Put(b, 8) || !PutU16(s, c)) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// The record's own base point of codes that store one: the centre of the
// bounds.
IPoint RecordBase(const GeomObject* o) {
  // The centre comes from IRectCenter on the object's bounds; other points are then encoded
  // relative to it.
  IPoint c;
  IRectCenter(&o->bounds, &c);
  return c;
}

// ----- encoding the fixed record --------------------------------------------------

struct Encoder {
  // Writes styles into the record; its ok flag is MapObjectEncode's final result.
  StyleIo io;
  uint8_t* rec;
  int compressed;
  // Pt still writes a point whose delta is out of range; the failure is reported once, after the
  // whole record is encoded.
  int fits = 1;  // 0 once a point does not fit its 16-bit delta

  void Pt(int at, const IPoint& p, const IPoint& base) {
    if (compressed) {
      if (!DeltaPointFits(&p, &base)) fits = 0;
      DeltaPointEncode(&p, rec + at, &base);
    } else {
      QStoreI32LE(rec + at, p.x);
      QStoreI32LE(rec + at + 4, p.y);
    }
  }
  // The second corner follows the first after 4 or 8 bytes, depending on the form.
  void Rect(int at, const IRect& r, const IPoint& base) {
    Pt(at, IPoint{r.x1, r.y1}, base);
    Pt(at + (compressed ? 4 : 8), IPoint{r.x2, r.y2}, base);
  }
  // Offsets come from TailLayout; the brush is written only when the layout gives it a nonzero
  // offset.
  void Tail(int code, const GeomObject* o, const IRect& bounds, const IPoint& base) {
    const TailFields f = TailLayout(code);
    Rect(f.boundsAt, bounds, base);
    io.PutPen(rec + f.penAt, o->pen);
    if (f.brushAt) io.PutBrush(rec + f.brushAt, o->brush);
  }
};

// Value arrays are stored only by maps with the version-800 extension.
uint8_t ValueFlags(const MapFile* map, const GeomObject* o) {
  // Bit 0 marks values1 and bit 1 marks values2.
  if (!map->extension) return 0;
  return static_cast<uint8_t>((o->flagA ? 1 : 0) | (o->flagB ? 2 : 0));
}

}  // namespace

// Counts with a zeroed MapFile whose charset is the default, so text is measured as converted to
// that charset. A result of 0 means either no data or data that cannot be encoded.
uint64_t MapObjectStreamSize(const GeomObject* object, int code, int withValues) {
  MapFile none{};
  none.charset = static_cast<uint32_t>(DefaultCharset());
  CountSink sink;
  const IPoint base = RecordBaseOffset(code) ? RecordBase(object) : IPoint{0, 0};
  if (!EmitData(sink, &none, object, code, base, withValues)) return 0;
  return sink.bytes;
}

// Returns 0 on a kind mismatch or any field that cannot be stored. The record is zeroed to the
// code's length first, so fields left unwritten hold zero. dataStart is written as given;
// MapObjectAppend passes 0 and patches the real start afterwards.
int MapObjectEncode(MapFile* map, const GeomObject* object, int code, uint8_t* record,
                    const IPoint* blockBase, uint32_t dataStart, int flags) {
  const int kind = MapObjCodeKind(code);
  if (kind == 0 || kind != object->kind) return 0;
  const int L = MapCodeLength(code);
  std::memset(record, 0, L);
  Encoder e{StyleIo{map, MapCodeForm(code), (flags & kMapEncodeCountUse) ? 1 : 0, 0}, record,
            MapCodeForm(code) == kMapFormCompressed};
  const int inl = e.io.form == kMapFormInline;
  const int compressed = e.compressed;
  IPoint base = blockBase ? *blockBase : IPoint{0, 0};
  // Codes that store a base point replace blockBase with the centre of the bounds and store it in
  // the record.
  if (const int at = RecordBaseOffset(code)) {
    base = RecordBase(object);
    QStoreI32LE(record + at, base.x);
    QStoreI32LE(record + at + 4, base.y);
  }
  record[0] = static_cast<uint8_t>(code);
  QStoreU32LE(record + 1, object->row);
  if (MapCodeHasData(code)) QStoreU32LE(record + 5, dataStart);
  if (HasTail(code)) {
    IRect bounds = object->bounds;
    // Text uses its frame as the record's bounds.
    if (kind == kGeomText) bounds = object->u.text.frame;
    e.Tail(code, object, bounds, base);
  }
  switch (code) {
    case 1:
    case 2:
    case 3:
      e.Pt(5, object->u.point.position, base);
      e.io.PutSymbol(record + (compressed ? 9 : 13), object->u.point.symbol);
      break;
    case 4:
    case 5:
    case 6: {
      const GeomLineFields& l = object->u.line;
      e.Pt(5, IPoint{l.x1, l.y1}, base);
      e.Pt(compressed ? 9 : 13, IPoint{l.x2, l.y2}, base);
      e.io.PutPen(record + (compressed ? 13 : 21), object->pen);
      break;
    }
    case 10:
    case 11:
    case 12:
      QStoreI16LE(record + 5, object->u.arc.startAngle);
      QStoreI16LE(record + 7, object->u.arc.endAngle);
      e.Rect(9, object->u.arc.ellipse, base);
      break;
    case 16:
    case 17:
    case 18: {
      const GeomTextFields& t = object->u.text;
      // The length the file holds is that of the converted text.
      const uint64_t len = FileText(map, object).size();
      if (len > 0xFFFF) return 0;
      // The length fills the low 16 bits, bit 23 marks the user height, and the low byte of flags
      // fills the top byte. Length 12 with flags 0x05 gives 0x0500000C.
      uint32_t word = static_cast<uint32_t>(len) | ((t.flags & 0xFF) << 24);
      const int user = (t.flags & kTextFlagBit8) != 0;
      if (user) word |= 1u << 23;
      QStoreU32LE(record + 9, word);
      QStoreI16LE(record + 13, t.angle);
      FontRecPack(&t.font, record + 15);
      e.Pt(23, t.lineEnd, base);
      // The user value replaces the height when kTextFlagBit8 is set.
      const int32_t height = user ? t.user : t.height;
      if (compressed) {
        if (height < 0 || height > 0xFFFF) return 0;
        QStoreU16LE(record + 27, static_cast<uint16_t>(height));
      } else {
        QStoreI32LE(record + 31, height);
      }
      e.io.PutName(record + (compressed ? 29 : 35), t.font.name, 0);
      break;
    }
    case 19:
    case 20:
    case 21:
    case 25:
    case 26:
    case 27:
      break;
    case 22:
    case 23:
    case 24: {
      const int32_t c = object->u.roundRect.corner;
      if (compressed) {
        // The compressed form stores the corner's magnitude twice in 16 bits; the other form
        // stores the signed corner twice in 32 bits.
        const int64_t m = c < 0 ? -int64_t{c} : c;
        if (m > 0xFFFF) return 0;
        QStoreU16LE(record + 5, static_cast<uint16_t>(m));
        QStoreU16LE(record + 7, static_cast<uint16_t>(m));
      } else {
        QStoreI32LE(record + 5, c);
        QStoreI32LE(record + 9, c);
      }
      break;
    }
    case 28:
    case 29:
    case 30:
      QStoreU32LE(record + 5, object->u.frame.fill);
      break;
    case 31:
    case 32:
    case 33:
      record[10] = object->u.items.count;
      break;
    case 34:
    case 35:
    case 36:
      record[14] = object->u.items.count;
      break;
    case 40:
    case 41:
    case 42: {
      const SymbolStyle& s = object->u.point.symbol;
      FontSymbolPack(s, record + 5);
      e.Pt(17, object->u.point.position, base);
      e.io.PutName(record + (compressed ? 21 : 25), s.font.name, 0);
      break;
    }
    case 43:
    case 44:
    case 45: {
      const SymbolStyle& s = object->u.point.symbol;
      record[6] = static_cast<uint8_t>(SymbolCustomStyleGet(&s) & 7);
      e.Pt(7, object->u.point.position, base);
      e.io.PutSymbolRefs(record + (compressed ? 11 : 15), s);
      break;
    }
    case 58:
    case 59:
    case 60: {
      // The flags go to byte 5, and each set's first value is stored; a set that is off or has a
      // null array stores the marker.
      record[5] = ValueFlags(map, object);
      const uint8_t stored = record[5];
      QStoreF64LE(record + 6,
                  (stored & 1) && object->values1 ? object->values1[0] : GeomValueNone());
      QStoreF64LE(record + 14,
                  (stored & 2) && object->values2 ? object->values2[0] : GeomValueNone());
      SymbolBlockPack(object->u.point.symbol, record + 22);
      e.io.PutSymbolRefs(record + 37, object->u.point.symbol);
      // The position's offset depends on the code: 77 for code 60, 39 for the others.
      e.Pt(code == 60 ? 77 : 39, object->u.point.position, base);
      break;
    }
    case 52:
    case 53:
    case 54:
    case 67:
    case 68:
    case 69: {
      const MultipointFields f = MultipointLayout(code);
      const GeomMultipointFields& m = object->u.multipoint;
      // The count is refused above kMapMaxPoints before anything depends on it.
      if (m.pointCount > kMapMaxPoints) return 0;
      QStoreU32LE(record + 9, m.pointCount);
      if (f.flagsAt) {
        record[f.flagsAt] = ValueFlags(map, object);
        ValueRange((record[f.flagsAt] & 1) ? object->values1 : nullptr, m.pointCount,
                   record + f.flagsAt + 1);
        ValueRange((record[f.flagsAt] & 2) ? object->values2 : nullptr, m.pointCount,
                   record + f.flagsAt + 17);
      }
      SymbolBlockPack(m.symbol, record + f.symbolBlockAt);
      e.io.PutSymbolRefs(record + f.refsAt, m.symbol);
      e.Pt(f.centroidAt, m.centroid, base);
      e.Rect(f.boundsAt, object->bounds, base);
      break;
    }
    case 55:
    case 56:
    case 57:
    case 70:
    case 71:
    case 72: {
      const CollectionFields f = CollectionLayout(code);
      const GeomObject* region = Part(object, 0);
      const GeomObject* line = Part(object, 1);
      const GeomObject* points = Part(object, 2);
      // This is the multipoint part's count, or 0 when that part is absent.
      QStoreU32LE(record + 9, points ? points->u.multipoint.pointCount : 0);
      for (int slot = 0; slot < 2; ++slot) {
        const GeomObject* p = slot == 0 ? region : line;
        uint32_t word = 0, sections = 0;
        if (p) {
          const int part = MapCollectionPartCode(p->kind, code);
          // Each poly part stores its stream size under its part code, with the smooth bit added;
          // sizes above kMapDataSizeMask are refused.
          const uint64_t bytes = PolyStreamBytes(part, p->u.poly.partCount, PolyPoints(p));
          if (bytes > kMapDataSizeMask) return 0;
          word = static_cast<uint32_t>(bytes) | ((p->u.poly.smooth & 1) ? kMapDataSmooth : 0);
          sections = p->u.poly.partCount;
        }
        QStoreU32LE(record + (slot == 0 ? 13 : 17), word);
        if (f.sections32) {
          QStoreU32LE(record + (slot == 0 ? 21 : 25), sections);
        } else {
          // 16-bit section counts are limited to 0x7FFF.
          if (sections > 0x7FFF) return 0;
          QStoreU16LE(record + (slot == 0 ? 21 : 23), static_cast<uint16_t>(sections));
        }
      }
      // Absent parts take their styles from StyleDefaults.
      SymbolStyle symbol = points ? points->u.multipoint.symbol : StyleDefaults()->symbol;
      SymbolBlockPack(symbol, record + f.symbolBlockAt);
      e.io.PutSymbolRefs(record + f.refsAt, symbol);
      e.io.PutPen(record + f.regionPenAt, region ? region->pen : StyleDefaults()->areaPen);
      e.io.PutPen(record + f.linePenAt, line ? line->pen : StyleDefaults()->linePen);
      e.io.PutBrush(record + f.brushAt, region ? region->brush : StyleDefaults()->brush);
      e.Rect(f.boundsAt, object->bounds, base);
      break;
    }
    default: {
      // Polylines and regions.
      const PolyFields f = PolyLayout(code);
      const GeomPolyFields& p = object->u.poly;
      if (p.partCount > kMapMaxSections) return 0;
      if (IsSingleSection(code) && p.partCount != 1) return 0;
      // The data size covers the section headers and all points, counted by PolyPoints; the smooth
      // flag is added to it.
      const uint64_t bytes = PolyStreamBytes(code, p.partCount, PolyPoints(object));
      if (bytes > kMapDataSizeMask) return 0;
      QStoreU32LE(record + 9, static_cast<uint32_t>(bytes) | ((p.smooth & 1) ? kMapDataSmooth : 0));
      if (f.sectionsAt) {
        if (f.sections32) {
          QStoreU32LE(record + f.sectionsAt, p.partCount);
        } else {
          if (p.partCount > 0x7FFF) return 0;
          QStoreU16LE(record + f.sectionsAt, static_cast<uint16_t>(p.partCount));
        }
      }
      if (f.flagsAt) {
        const uint32_t points = PolyPoints(object);
        record[f.flagsAt] = ValueFlags(map, object);
        ValueRange((record[f.flagsAt] & 1) ? object->values1 : nullptr, points,
                   record + f.flagsAt + 1);
        ValueRange((record[f.flagsAt] & 2) ? object->values2 : nullptr, points,
                   record + f.flagsAt + 17);
      }
      e.Pt(f.centroidAt, p.centroid, base);
      break;
    }
  }
  (void)inl;
  // Any point in the record that did not fit its delta fails the whole record.
  if (!e.fits) return 0;
  if (MapCodeHasData(code)) {
    // The variable data must fit the code too (16-bit deltas, counts).
    CountSink sink;
    // The variable data gets a dry run, with values when the map has the extension, so a record is
    // accepted only when its stream can also be written.
    if (!EmitData(sink, map, object, code, base, map->extension)) return 0;
  }
  return e.io.ok;
}

// Only writers constructed afterwards see the new payload; 0 turns splitting off.
void MapCoordWriterSplitValues(uint32_t payload) {
  gSplitPayload.store(payload, std::memory_order_relaxed);
}

// *start stays 0 for codes without data.
int MapObjectDataWrite(MapFile* map, const GeomObject* object, int code, MapBlockSlot* coordSlot,
                       MapBlockSlot* objectSlot, uint32_t* start) {
  *start = 0;
  if (!MapCodeHasData(code)) return 1;
  const IPoint base = RecordBaseOffset(code) ? RecordBase(object) : IPoint{0, 0};
  {
    // Refuse before anything is written.
    CountSink sink;
    // This dry run makes a refusal happen before Begin allocates a block or touches the object
    // header.
    if (!EmitData(sink, map, object, code, base, map->extension)) return 0;
  }
  ChainWriter w(map, coordSlot, objectSlot);
  if (!w.Begin(start)) return 0;
  if (!EmitData(w, map, object, code, base, map->extension)) return 0;
  return w.Finish() ? 1 : 0;
}

// Returns 0 when the block is damaged, the code has no length, the record does not fit (then *fits
// is 0), or encoding or writing fails. Otherwise the record is appended and its file position
// returned.
int MapObjectAppend(MapFile* map, MapBlockSlot* objectSlot, MapBlockSlot* coordSlot,
                    uint32_t blockPosition, const GeomObject* object, uint32_t* position,
                    int* fits) {
  if (fits) *fits = 1;
  if (!MapBlockRead(map, objectSlot, blockPosition)) return 0;
  MapObjectBlockHead head;
  MapObjectBlockHeadRead(objectSlot->bytes, &head);
  const uint32_t bs = static_cast<uint32_t>(map->blockSize);
  if (head.kind != kMapBlockObject || uint32_t{kMapObjectBlockHead} + head.used > bs) {
    MapPushDamaged(map, "object block");
    return 0;
  }
  // The code is chosen for this object relative to the block's base point.
  const int code = MapObjCodeFor(object, 1, &head.base, !map->extension);
  const int L = MapCodeLength(code);
  if (L == 0) return 0;
  // A record too long for the block's remaining room is refused before anything is written.
  if (uint32_t{kMapObjectBlockHead} + head.used + static_cast<uint32_t>(L) > bs) {
    if (fits) *fits = 0;
    return 0;
  }
  uint8_t rec[kMaxRecord];
  // The record is made first so that a style or size that cannot be stored
  // leaves the coordinate chain alone.
  if (!MapObjectEncode(map, object, code, rec, &head.base, 0, kMapEncodeCountUse)) return 0;
  uint32_t start = 0;
  if (!MapObjectDataWrite(map, object, code, coordSlot, objectSlot, &start)) return 0;
  if (MapCodeHasData(code)) QStoreU32LE(rec + 5, start);
  // The object block may have been re-read by nobody but us: its bytes in
  // the slot are current, with the coordinate fields updated.
  MapObjectBlockHeadRead(objectSlot->bytes, &head);
  // With a head of H bytes, used 40 and L 20, the record lands at H + 40, used becomes 60, and
  // *position is blockPosition + H + 40.
  const uint32_t offset = kMapObjectBlockHead + head.used;
  std::memcpy(objectSlot->bytes + offset, rec, L);
  head.used = static_cast<uint16_t>(head.used + L);
  MapObjectBlockHeadWrite(objectSlot->bytes, &head);
  if (!MapBlockWrite(map, objectSlot, blockPosition)) return 0;
  if (position) *position = blockPosition + offset;
  return 1;
}

}  // namespace layerio
