/*
 * Builds a boundary file from objects given one at a time. The object writers (QPolygonPoint,
 * QPolygonLine and its subclasses) put their points and rings in the builder's shared arrays,
 * starting at index 0, so each object is written before the next begins. StorePoint and StoreLine
 * encode a record, add it to the name and spatial index builders, and append it through the
 * buffered Output at the file's logical end. The header's place at offset 0 is reserved as zeros
 * and written by Finish, after the indexes follow the records. A failure during a store is kept by
 * Lose and reported again by Finish; a builder destroyed before a successful Finish removes its
 * file.
 */
#include "boundary/input/build_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "base/pagefile.h"
#include "base/qstring.h"
#include "boundary/rings/rings.h"
#include "platform/env.h"

namespace {

constexpr const char* kSource = "build";
constexpr const char* kNoCoordinatesText = "No coordinates given.";
// Bytes collected before they go to the file: records are appended in order,
// so a builder writes its file in large pieces.
constexpr size_t kOutputBuffer = 1u << 20;
// Keeps the packed stream writers' buffer size within the uint16_t their size is passed as.
constexpr size_t kStreamBufferMax = 65530;

platform::Env& env() { return platform::Env::Current(); }

// Wrapping 32-bit arithmetic, as the file's sums are.
int32_t Add32(int32_t a, int32_t b) {
  // Added as unsigned, so overflow wraps instead of being undefined; for example, INT32_MAX + 1
  // gives INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// At most size - 1 characters of from (null: none), terminated; never reads
// past them.
void CopyText(char* to, const char* from, size_t size) {
  // size must be at least 1; strnlen never looks past size - 1 characters, so from need not be
  // terminated within them.
  size_t n = from ? strnlen(from, size - 1) : 0;
  if (n) std::memcpy(to, from, n);
  to[n] = '\0';
}
void CopyName(char* to, const char* from) { CopyText(to, from, kGsbNameSize); }

// The creation time as the C runtime's ctime writes it, without the line
// feed: "Www Mmm dd hh:mm:ss yyyy" in local time, English names.
void CreationTime(char* out, size_t size) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = static_cast<std::time_t>(env().NowSeconds());
  std::tm t{};
  if (!localtime_r(&now, &t)) {
    out[0] = '\0';
    return;
  }
  // %3d pads the day to three places, as ctime does, giving "Mon Jan  5 ..."; the % 7 and % 12
  // keep the name tables' indexes in range.
  StrFormat(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[t.tm_wday % 7],
            kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

}  // namespace

// ---------------------------------------------------------------------------
// The output file, written through a buffer: the file's logical end is what
// has been written plus what waits in the buffer.

class BoundaryBuilder::Output {
 public:
  Output(const char* path, QError& error)
      : file_(path, error), buffer_(new uint8_t[kOutputBuffer]) {}

  bool IsOpen() const { return file_.Descriptor() >= 0; }
  uint64_t End() const { return written_ + fill_; }

  // n contiguous bytes at the end (n <= kOutputBuffer), or null when the
  // buffer could not be written out to make room.
  uint8_t* Claim(size_t n) {
    // A request that will not fit flushes the whole buffer first; since n is at most
    // kOutputBuffer, it then fits from fill_ 0. The pointer holds only until the next Claim or
    // Flush.
    if (fill_ + n > kOutputBuffer && !Flush()) return nullptr;
    uint8_t* at = buffer_.get() + fill_;
    fill_ += n;
    return at;
  }
  bool Append(const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
      // Pieces of at most one buffer, so each Claim can succeed after a flush.
      size_t piece = std::min(n, kOutputBuffer);
      uint8_t* at = Claim(piece);
      if (!at) return false;
      std::memcpy(at, p, piece);
      p += piece;
      n -= piece;
    }
    return true;
  }
  // count items of itemSize bytes, each written by encode(i, at).
  template <class Encode>
  bool AppendItems(uint64_t count, size_t itemSize, Encode encode) {
    // Whole items per claim, so no item spans two buffers; with itemSize 8 that is 131072 items.
    // itemSize must not exceed kOutputBuffer.
    const uint64_t perPiece = kOutputBuffer / itemSize;
    for (uint64_t i = 0; i < count;) {
      uint64_t n = std::min(perPiece, count - i);
      uint8_t* at = Claim(size_t(n) * itemSize);
      if (!at) return false;
      // i advances in this inner loop, which also moves the outer one on.
      for (uint64_t end = i + n; i < end; ++i, at += itemSize) encode(i, at);
    }
    return true;
  }
  bool Flush() {
    if (fill_ == 0) return true;
    // The buffer goes to the file at offset written_; on failure fill_ is kept and nothing
    // advances.
    if (!file_.WriteAt(int64_t(written_), uint32_t(fill_), buffer_.get())) return false;
    written_ += fill_;
    fill_ = 0;
    return true;
  }
  // The file itself, for the index writers, after a Flush.
  QioFile& File() { return file_; }
  bool Close() { return file_.Close(); }

 private:
  QioFile file_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t written_ = 0;
  size_t fill_ = 0;
};

// ---------------------------------------------------------------------------
// Object writers

void QPolygonObject::SetNames(const char* name, const char* name2) {
  CopyName(name_, name);
  CopyName(name2_, name2);
}

QPolygonPoint::QPolygonPoint(BoundaryBuilder& builder, const char* name, const char* name2,
                             uint8_t code, int32_t x, int32_t y)
    : QPolygonObject(builder), x_(x), y_(y) {
  SetNames(name, name2);
  code_ = code;
}

bool QPolygonPoint::Write() {
  GsbObjectRecord record;
  record.kind = kGsbPoint;
  record.code = code_;
  record.x = x_;
  record.y = y_;
  record.recordNumber = recordNumber_;
  record.symbolSize = size_;
  record.symbolShape = shape_;
  stored_ = builder_.StorePoint(record, name_, name2_);
  return stored_;
}

QPolygonLine::QPolygonLine(BoundaryBuilder& builder, const char* name, const char* name2,
                           uint8_t code)
    : QPolygonLine(builder, name, name2, code, kGsbLine) {}

QPolygonLine::QPolygonLine(BoundaryBuilder& builder, const char* name, const char* name2,
                           uint8_t code, uint8_t kind)
    : QPolygonObject(builder) {
  SetNames(name, name2);
  code_ = code;
  record_.kind = kind;
  record_.code = code;
  record_.flags = uint16_t((builder.Header().flags & (kGsbFlagSegments | kGsbFlagPacked)) |
                           kGsbFlagCurrentLayout);
}

bool QPolygonLine::AddPoint(int32_t x, int32_t y) {
  // Compared in 64 bits, so a limit check never wraps.
  if (uint64_t(points_) + 1 > uint64_t(builder_.pointLimit_)) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPointsText, __LINE__);
    return false;
  }
  // The object's points fill the builder's shared array from index 0.
  builder_.points_[points_++] = {x, y};
  bounds_.Include(x, y);
  given_ = true;
  return true;
}

bool QPolygonLine::EndRing() {
  uint32_t count = points_ - ringStart_;
  // ringsGiven_ counts rings as given, before mending, against the polygon limit.
  if (count == 0) return true;  // a ring without points is no ring
  if (uint64_t(ringsGiven_) + 1 > uint64_t(builder_.polygonLimit_)) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPolygonsText, __LINE__);
    return false;
  }
  ++ringsGiven_;
  // Lines keep their rings as given; only regions are mended.
  if (record_.kind != kGsbRegion) {
    builder_.ringCounts_[rings_++] = count;
    ringStart_ = points_;
    return true;
  }
  // The mended rings replace the one given; points dropped by the mending
  // (the closing point among them) go from the object too, so that the next
  // ring starts right after them.
  const std::vector<std::vector<RingPoint>> rings =
      geometry::MendRoundedRing(builder_.points_.get() + ringStart_, count);
  uint64_t total = 0;
  for (const auto& ring : rings) total += ring.size();
  mended_ = mended_ || rings.size() != 1 || total != count;
  // Both limits are checked before anything is copied, so the shared arrays are never written past
  // their sizes.
  if (ringStart_ + total > uint64_t(builder_.pointLimit_)) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPointsText, __LINE__);
    return false;
  }
  if (uint64_t(rings_) + rings.size() > uint64_t(builder_.polygonLimit_)) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPolygonsText, __LINE__);
    return false;
  }
  // The mended rings are written over the given ring, starting where it began.
  points_ = ringStart_;
  for (const auto& ring : rings) {
    std::copy(ring.begin(), ring.end(), builder_.points_.get() + points_);
    points_ += uint32_t(ring.size());
    builder_.ringCounts_[rings_++] = uint32_t(ring.size());
  }
  ringStart_ = points_;
  return true;
}

bool QPolygonLine::AddParts(const int32_t* xy, const uint32_t* counts, int32_t partCount) {
  if (partCount <= 0) return true;
  if (partCount > builder_.polygonLimit_) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPolygonsText, __LINE__);
    return false;
  }
  if (!counts) {
    builder_.Report(Q_ERROR_INVALID_DATA, kNoCoordinatesText, __LINE__);
    return false;
  }
  // All counts are summed, together with the points already held, and checked before any point is
  // added, so a set of parts that is too large adds nothing.
  uint64_t total = points_;
  for (int32_t i = 0; i < partCount; ++i) total += counts[i];
  if (total > uint64_t(builder_.pointLimit_)) {
    builder_.Report(Q_ERROR_EMPTY, kTooManyPointsText, __LINE__);
    return false;
  }
  // Coordinates are needed only when some part has points; parts that are all empty pass with xy
  // null.
  if (total > points_ && !xy) {
    builder_.Report(Q_ERROR_INVALID_DATA, kNoCoordinatesText, __LINE__);
    return false;
  }
  for (int32_t i = 0; i < partCount; ++i) {
    // xy is read as x, y pairs, part after part, with no gap between parts.
    for (uint32_t k = 0; k < counts[i]; ++k, xy += 2)
      if (!AddPoint(xy[0], xy[1])) return false;
    if (!EndRing()) return false;
  }
  return true;
}

bool QPolygonLine::Write() {
  stored_ = false;
  // The last ring is closed here; failed_ carries a failure from a constructor, such as
  // QPolygonSingleLine's.
  if (failed_ || !EndRing()) return false;
  // A region whose given points all mended away stores nothing, yet counts as done: true with
  // stored_ false.
  if (record_.kind == kGsbRegion && rings_ == 0 && given_) return true;
  // The bounds were gathered as points were added; after mending they are gathered again from the
  // points kept.
  if (mended_) {
    bounds_ = GsbBounds::Empty();
    for (uint32_t i = 0; i < points_; ++i)
      bounds_.Include(builder_.points_[i].x, builder_.points_[i].y);
  }
  GsbBounds& b = record_.bounds;
  // Widened by one unit on each side, with wrapping; for example, xmin 100 becomes 99 and xmax 200
  // becomes 201.
  b = {Add32(bounds_.xmin, -1), Add32(bounds_.ymin, -1), Add32(bounds_.xmax, 1),
       Add32(bounds_.ymax, 1)};
  // A label of (0, 0) counts as none, and the centre of the widened bounds is used: xmin -1 and
  // xmax 11 give 5.
  if (record_.labelX == 0 && record_.labelY == 0) {
    record_.labelX = Add32(b.xmin, b.xmax) / 2;
    record_.labelY = Add32(b.ymin, b.ymax) / 2;
  }
  record_.points = points_;
  record_.rings = rings_;
  stored_ = builder_.StoreLine(record_, name_, name2_);
  return stored_;
}

QPolygonRegion::QPolygonRegion(BoundaryBuilder& builder, const char* name, const char* name2,
                               uint8_t code)
    : QPolygonLine(builder, name, name2, code, kGsbRegion) {}

QPolygonSingleLine::QPolygonSingleLine(BoundaryBuilder& builder, const char* name,
                                       const char* name2, uint8_t code, int32_t x1, int32_t y1,
                                       int32_t x2, int32_t y2)
    : QPolygonLine(builder, name, name2, code) {
  // A failed point makes Write return false without storing.
  failed_ = !AddPoint(x1, y1) || !AddPoint(x2, y2);
}

QPolygonMultiPline::QPolygonMultiPline(BoundaryBuilder& builder, const char* name,
                                       const char* name2)
    : QPolygonLine(builder, name, name2, 0) {}

// ---------------------------------------------------------------------------
// The builder

BoundaryBuilder::BoundaryBuilder(pipErrorRef error, const char* path, uint16_t flags,
                                 uint16_t coordinateKind, int32_t pointLimit, int32_t polygonLimit)
    : error_(std::move(error)),
      path_(path ? path : ""),
      folder_(platform::DirectoryOf(path_)),
      pointLimit_(pointLimit),
      polygonLimit_(polygonLimit) {
  std::memcpy(header_.text, kGsbDefaultBanner, kGsbDefaultBannerLength);
  header_.flags = uint16_t(flags | kGsbFlagCurrentLayout);
  header_.coordinateKind = coordinateKind;
  header_.magic = (flags & kGsbFlagTax) ? kGsbMagicTax : kGsbMagic;
  // Construct alone sets ok_, so with limits of zero or less every store and Finish returns false.
  if (pointLimit <= 0 || polygonLimit <= 0) {
    Report(Q_ERROR_INVALID_DATA, "BoundaryBuilder: limits", __LINE__);
    return;
  }

  // The allocations inside Construct that are not nothrow throw bad_alloc, which is reported here.
  try {
    Construct(flags, pointLimit, polygonLimit);
  } catch (const std::bad_alloc&) {
    Report(Q_ERROR_MEMORY, "BoundaryBuilder", __LINE__);
    ok_ = false;
  }
}

void BoundaryBuilder::Construct(uint16_t flags, int32_t pointLimit, int32_t polygonLimit) {
  output_ = std::make_unique<Output>(path_.c_str(), *error_);
  // When the file did not open, created_ stays false, so the destructor removes nothing.
  if (!output_->IsOpen()) return;
  created_ = true;
  // The header's place, written at the end.
  if (output_->End() != 0) return;
  // A claim on the empty buffer never flushes, so it cannot fail.
  std::memset(output_->Claim(kGsbHeaderSize), 0, kGsbHeaderSize);

  // Nothrow allocations, checked together below; segment records are needed only when the flags
  // ask for them.
  points_.reset(new (std::nothrow) RingPoint[size_t(pointLimit)]);
  ringCounts_.reset(new (std::nothrow) uint32_t[size_t(polygonLimit)]);
  if (flags & kGsbFlagSegments)
    segments_.reset(new (std::nothrow) SegmentRecord[size_t(pointLimit)]);
  if (!points_ || !ringCounts_ || ((flags & kGsbFlagSegments) && !segments_)) {
    Report(Q_ERROR_MEMORY, "BoundaryBuilder", __LINE__);
    return;
  }

  names_ = std::make_unique<QTreeBuild>(*error_, folder_);
  names_->SetKeyLength(uint8_t(kGsbNameKeySize));
  names_->SetDataLength(uint8_t(kGsbNameDataSize));
  spatial_ = std::make_unique<rtIndexBuild>(*error_, folder_);
  // An index builder that failed leaves ok_ false.
  if (!spatial_->IsValid()) return;

  if (flags & kGsbFlagPacked) {
    // Four bytes per point, held to kStreamBufferMax: pointLimit 1000 gives 4000, and 20000 gives
    // 65530.
    const uint16_t size = uint16_t(std::min<int64_t>(4 * int64_t(pointLimit), kStreamBufferMax));
    const size_t streams = (flags & kGsbFlagSegments) ? kGsbSegmentStreams : kGsbPointStreams;
    for (size_t i = 0; i < streams; ++i) streams_[i] = std::make_unique<PackedIntWriter>(size);
  }
  // Room for the largest line fixed part plus a names block of two full-size names; StoreLine and
  // StorePoint encode into it.
  scratch_.reset(new uint8_t[kGsbLineFixedSize + GsbNamesBlockLength(kGsbNameSize, kGsbNameSize)]);
  ok_ = true;
}

BoundaryBuilder::~BoundaryBuilder() {
  // A reader may hold an object that writes into the builder's arrays.
  reader_.reset();
  // Unfinished: the file goes. The index builders remove their temporary
  // files as they are destroyed.
  if (created_ && !finished_) {
    if (output_->IsOpen()) output_->Close();
    env().Remove(path_);
  }
}

void BoundaryBuilder::SetReader(std::unique_ptr<BuilderInput> reader) {
  // An object the reader has reported as read goes into the file, also when
  // the caller stops before the input's end.
  if (reader_) reader_->StorePending();
  reader_.reset();
  reader_ = std::move(reader);
}

int32_t BoundaryBuilder::Report(int32_t code, const char* detail, int line) {
  return error_->Report(code, detail, kSource, line);
}

void BoundaryBuilder::SetHeaderText(const char* text) {
  if (!text || !*text) return;
  std::memset(header_.text, 0, sizeof header_.text);
  // Zeroed first and cut to one byte short of the field, so the text stays terminated.
  std::memcpy(header_.text, text, strnlen(text, kGsbHeaderTextSize - 1));
}

bool BoundaryBuilder::FillExtension(uint16_t kind, const char* name, const char* text) {
  // At most one extension, and only while the file's logical end is exactly at
  // kGsbExtensionOffset, before any object is stored.
  if (!ok_ || extensionOffset_ >= 0 || output_->End() != kGsbExtensionOffset) return false;
  uint8_t* at = output_->Claim(kGsbExtensionSize);
  if (!at) return false;
  std::memset(at, 0, kGsbExtensionSize);
  // Its place is reserved as zeros here; Finish writes the record.
  extensionOffset_ = int64_t(kGsbExtensionOffset);
  CopyText(extension_.name, name, sizeof extension_.name);
  CopyText(extension_.text, text, sizeof extension_.text);
  CreationTime(extension_.created, sizeof extension_.created);
  extension_.tag = kGsbExtensionTag;
  extension_.kind = kind;
  header_.hasExtension = 1;
  return true;
}

bool BoundaryBuilder::GetExtraInfo(pipObjectFileExtraInfoStruct* out) const {
  // out is cleared even when false is returned.
  std::memset(out, 0, sizeof *out);
  if (extensionOffset_ < 0) return false;
  // Through the record's bytes, so that the texts are cut and terminated
  // as the reader's are.
  uint8_t bytes[kGsbExtensionSize];
  EncodeGsbExtension(extension_, bytes);
  GsbExtension e;
  if (!DecodeGsbExtension(bytes, sizeof bytes, &e, nullptr)) return false;
  FillGsbExtraInfo(e, out);
  return true;
}

int32_t BoundaryBuilder::InsertByKind(const pipObjectInfoStruct& o, const int32_t* xy,
                                      const uint32_t* counts, int32_t partCount,
                                      uint32_t recordNumber) {
  char name[kGsbNameSize];
  char name2[kGsbNameSize];
  CopyName(name, o.name);
  CopyName(name2, o.name2);
  // Only the second name is trimmed.
  StrTrim(name2);
  // The code is cut to its low 8 bits.
  const uint8_t code = uint8_t(o.code);
  switch (o.kind) {
    case kGsbRegion: {
      QPolygonRegion region(*this, name, name2, code);
      region.SetLabel(o.x, o.y);
      region.SetPen(uint8_t(o.styleB), uint8_t(o.styleA), recordNumber);
      region.SetBrush(uint8_t(o.brushPattern), o.brushColour, o.brushBackground);
      // The writer lives on the stack: parts are added, then the record is stored by Write; any
      // failure gives -1.
      return region.AddParts(xy, counts, partCount) && region.Write() ? 1 : -1;
    }
    case kGsbLine: {
      QPolygonLine line(*this, name, name2, code);
      line.SetLabel(o.x, o.y);
      line.SetPen(uint8_t(o.styleB), uint8_t(o.styleA), recordNumber);
      return line.AddParts(xy, counts, partCount) && line.Write() ? 1 : -1;
    }
    case kGsbPoint: {
      QPolygonPoint point(*this, name, name2, code, o.x, o.y);
      point.SetSymbol(uint8_t(o.styleA), uint8_t(o.styleB), recordNumber);
      return point.Write() ? 1 : -1;
    }
    default:
      Report(Q_ERROR_EMPTY, kInvalidObjectTypeText, __LINE__);
      return -1;
  }
}

void BoundaryBuilder::Lose() {
  // Only the first failure is kept, so Finish reports the cause rather than a later consequence.
  if (!lost_) lostError_ = static_cast<const QError&>(*error_);
  lost_ = true;
}

bool BoundaryBuilder::Index(const GsbBounds& bounds, const uint8_t* names, size_t namesLength,
                            uint64_t offset) {
  // The key is the names block's first kGsbNameKeySize bytes, zero-padded when the block is
  // shorter; the data is the record's file offset, little-endian.
  uint8_t key[kGsbNameKeySize] = {};
  uint8_t data[kGsbNameDataSize];
  std::memcpy(key, names, std::min(kGsbNameKeySize, namesLength));
  QStoreU64LE(data, offset);
  if (!names_->Add(key, data) || !spatial_->Add(bounds, offset)) {
    // A failed index add is remembered, so Finish fails the whole file.
    Lose();
    return false;
  }
  return true;
}

bool BoundaryBuilder::PackStreams(uint32_t points, uint32_t segments, uint64_t* bytes) {
  *bytes = 0;
  const bool withSegments = (header_.flags & kGsbFlagSegments) != 0;
  const size_t streams = withSegments ? kGsbSegmentStreams : kGsbPointStreams;
  for (size_t s = 0; s < streams; ++s) {
    PackedIntWriter& w = *streams_[s];
    w.Reset();
    // The first kGsbPointStreams streams carry x and y of the points; the rest carry the segment
    // fields, field s - kGsbPointStreams.
    const uint32_t count = s < kGsbPointStreams ? points : segments;
    // An empty stream, a value the writer refuses, a stream past kGsbStreamMaxBytes or a part too
    // long makes the record fall back to unpacked coordinates.
    if (count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t v = s == 0   ? points_[i].x
                  : s == 1 ? points_[i].y
                           : segments_[i].field[s - kGsbPointStreams];
      if (w.Put(v) < 0 || w.TotalBytes() > kGsbStreamMaxBytes) return false;
    }
    if (w.CheckpointPartTooLong()) return false;
    *bytes += w.TotalBytes();
  }
  return true;
}

bool BoundaryBuilder::AppendLine(const GsbObjectRecord& r, const uint8_t* names, size_t namesLength,
                                 bool packed) {
  Output& out = *output_;
  uint8_t fixed[kGsbLineFixedSize];
  EncodeGsbLineFixed(r, fixed);
  // Record layout: fixed part, names block, one 32-bit ring count per ring, then either a table of
  // stream lengths and the streams, or raw points followed by segment records.
  if (!out.Append(fixed, sizeof fixed) || !out.Append(names, namesLength)) return false;
  if (!out.AppendItems(r.rings, 4,
                       [&](uint64_t i, uint8_t* at) { QStoreU32LE(at, ringCounts_[i]); }))
    return false;
  if (packed) {
    const size_t streams = r.StreamCount();
    uint8_t table[4 * kGsbSegmentStreams];
    for (size_t s = 0; s < streams; ++s)
      QStoreU32LE(table + 4 * s, uint32_t(streams_[s]->TotalBytes()));
    if (!out.Append(table, 4 * streams)) return false;
    for (size_t s = 0; s < streams; ++s) {
      const size_t size = streams_[s]->TotalBytes();
      uint8_t* at = out.Claim(size);
      // Each stream is joined straight into claimed buffer space; a short join fails the append.
      if (!at || streams_[s]->Join(at, size) != int32_t(size)) return false;
    }
    return true;
  }
  // Eight bytes per point, x then y, little-endian.
  if (!out.AppendItems(r.points, 8, [&](uint64_t i, uint8_t* at) {
        QStoreU32LE(at, uint32_t(points_[i].x));
        QStoreU32LE(at + 4, uint32_t(points_[i].y));
      }))
    return false;
  return out.AppendItems(r.segments, kGsbSegmentSize,
                         [&](uint64_t i, uint8_t* at) { EncodeSegmentRecord(segments_[i], at); });
}

bool BoundaryBuilder::StoreLine(GsbObjectRecord& r, const char* name, const char* name2) {
  if (!ok_) return false;
  const size_t nameLength = std::strlen(name);
  const size_t name2Length = std::strlen(name2);
  const size_t namesLength = GsbNamesBlockLength(nameLength, name2Length);
  uint8_t* names = scratch_.get();
  EncodeGsbNamesBlock({name, nameLength}, {name2, name2Length}, names);

  // Offsets are from the record's start; for example, a names block of 10 bytes and 3 rings give
  // ringOffset = fixed size + 10 and coordinateOffset 12 bytes further on.
  r.ringOffset = uint32_t(kGsbLineFixedSize + namesLength);
  r.coordinateOffset = r.ringOffset + 4 * r.rings;
  r.segments = 0;
  // Segment records are built ring by ring from the shared points, in a frame anchored at the
  // record's lower-left bounds; region rings are treated as closed.
  if (r.HasSegments()) {
    const SegmentFrame frame =
        SegmentFrame::Make(r.bounds.xmin, r.bounds.ymin, header_.coordinateKind);
    const bool closed = r.kind == kGsbRegion;
    uint32_t start = 0;
    for (uint32_t i = 0; i < r.rings; ++i) {
      r.segments += BuildSegmentRecords(points_.get() + start, ringCounts_[i], closed, frame,
                                        segments_.get() + r.segments);
      start += ringCounts_[i];
    }
  }

  uint64_t length = 0;
  uint64_t streamBytes = 0;
  // Packing is used only when the record asks for it and PackStreams succeeds; otherwise the
  // packed flag is cleared, so readers expect raw coordinates.
  const bool packed = r.Packed() && PackStreams(r.points, r.segments, &streamBytes);
  if (packed) {
    length = uint64_t(r.coordinateOffset) + 4 * r.StreamCount() + streamBytes;
  } else {
    r.flags = uint16_t(r.flags & ~kGsbFlagPacked);
    length = uint64_t(r.coordinateOffset) + 8 * uint64_t(r.points) +
             uint64_t(kGsbSegmentSize) * r.segments;
  }
  // The length field is 32 bits; a longer record is refused as too many points.
  if (length > UINT32_MAX) {
    Report(Q_ERROR_EMPTY, kTooManyPointsText, __LINE__);
    return false;
  }
  r.length = uint32_t(length);

  // The logical end before appending is where the record will start; indexing comes first, so a
  // failed index add appends nothing.
  const uint64_t offset = output_->End();
  if (!Index(r.bounds, names, namesLength, offset)) return false;
  if (!AppendLine(r, names, namesLength, packed)) {
    Lose();
    return false;
  }
  header_.maxRecordLength = std::max(header_.maxRecordLength, r.length);
  header_.maxPoints = std::max(header_.maxPoints, r.points);
  header_.maxRings = std::max(header_.maxRings, r.rings);
  header_.bounds.Include(r.bounds);
  // Every kind other than a line counts as a region here.
  if (r.kind == kGsbLine)
    ++header_.lineCount;
  else
    ++header_.regionCount;
  return true;
}

bool BoundaryBuilder::StorePoint(GsbObjectRecord& r, const char* name, const char* name2) {
  if (!ok_) return false;
  const size_t nameLength = std::strlen(name);
  const size_t name2Length = std::strlen(name2);
  const size_t namesLength = GsbNamesBlockLength(nameLength, name2Length);
  // A point record is its fixed part followed by the names block.
  r.length = uint32_t(kGsbPointFixedSize + namesLength);

  uint8_t* bytes = scratch_.get();
  EncodeGsbPointFixed(r, bytes);
  EncodeGsbNamesBlock({name, nameLength}, {name2, name2Length}, bytes + kGsbPointFixedSize);

  const uint64_t offset = output_->End();
  // A point is indexed by the rectangle of zero size at its location.
  if (!Index({r.x, r.y, r.x, r.y}, bytes + kGsbPointFixedSize, namesLength, offset)) return false;
  if (!output_->Append(bytes, r.length)) {
    Lose();
    return false;
  }
  header_.maxRecordLength = std::max(header_.maxRecordLength, r.length);
  header_.bounds.Include(r.x, r.y);
  ++header_.pointCount;
  return true;
}

bool BoundaryBuilder::Finish() {
  if (!ok_) return false;
  // ok_ stays false on every failure below, so a later store or Finish returns false.
  ok_ = false;
  if (lost_) {
    // Said again, so that the failure of the whole file is what the caller
    // reads, whatever was recorded since. Codes below 100 take their text
    // from errno.
    if (lostError_.Code() < Q_ERROR_EMPTY) errno = lostError_.Code();
    Report(lostError_.Code(), lostError_.Detail(), __LINE__);
    return false;
  }
  try {
    // The buffer is flushed so that the index writers, which write to the file directly, start
    // after the last record.
    if (!output_->Flush()) return false;
    QioFile& file = output_->File();
    const int64_t nameRoot = names_->Write(file);
    if (nameRoot < 0) return false;
    header_.nameIndexOffset = uint64_t(nameRoot);
    const int32_t spatialRoot = spatial_->Write(file);
    if (spatialRoot < 0) return false;
    header_.offsetWidth = 1;
    // The spatial writer returns a page number, stored as a byte offset: root 5 gives 5 *
    // kGsbPageSize.
    header_.spatialRoot = uint64_t(spatialRoot) * kGsbPageSize;

    uint8_t header[kGsbHeaderSize];
    EncodeGsbHeader(header_, header);
    // The real header replaces the zeros reserved at offset 0.
    if (!file.WriteAt(0, kGsbHeaderSize, header)) return false;
    if (extensionOffset_ >= 0) {
      uint8_t extension[kGsbExtensionSize];
      EncodeGsbExtension(extension_, extension);
      // The extension is written into the place FillExtension reserved.
      if (!file.WriteAt(extensionOffset_, kGsbExtensionSize, extension)) return false;
    }
    if (!output_->Close()) return false;
  } catch (const std::bad_alloc&) {
    Report(Q_ERROR_MEMORY, "BoundaryBuilder::Finish", __LINE__);
    return false;
  }
  // Their temporary files go now rather than with the builder.
  names_.reset();
  spatial_.reset();
  // finished_ keeps the destructor from removing the completed file.
  finished_ = true;
  ok_ = true;
  return true;
}
