#include "boundary/search/polysrch_internal.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "base/pagefile.h"
#include "base/qstring.h"
#include "outputs/outputset.h"
#include "platform/env.h"
#include "platform/memory.h"

namespace {

constexpr const char* kNameTreeLocation = "PolygonSearch::PolygonSearch";
constexpr uint16_t kInfoFlagsMask = 0xFFC7;

// Completions of "Object record at <offset> ...".
constexpr const char* kUnreadable = "cannot be read.";
constexpr const char* kInHeader = "lies inside the file's header.";
constexpr const char* kTooLong = "is longer than the file's largest record.";
constexpr const char* kTooShort = "is shorter than its kind's fixed part.";
constexpr const char* kOverMaxima = "holds more points or rings than the file's largest object.";
constexpr const char* kNoRoom = "has packed coordinates or segments the file does not declare.";
constexpr const char* kMisaligned = "has coordinates at an offset not a multiple of 4.";
constexpr const char* kNoMemory = "cannot get room for its rings.";

// A view keeps the room of the objects it is filled with again up to this
// many bytes.
constexpr size_t kKeptRoom = 64 * 1024;
// The bytes an index of rings takes a point, about (the most on borders).
constexpr uint64_t kIndexBytesGuess = 14;

// The bytes o will hold with its points decoded and its rings indexed,
// about.
// The bytes of o once its points are decoded and its rings made without
// their indexes.
uint64_t DecodedBytes(const SharedObject& o) {
  return o.Bytes() + (o.decoded ? 0 : sizeof(RingPoint) * uint64_t(o.record.points));
}

uint64_t IndexedBytes(const SharedObject& o) {
  const uint64_t points = o.record.points;
  return o.Bytes() + (o.decoded ? 0 : sizeof(RingPoint) * points) + kIndexBytesGuess * points;
}


void FillFileInfo(const GsbHeader& h, pipObjectFileInfoStruct* out) {
  std::memset(out, 0, sizeof *out);
  StrCopySized(out->headerText, h.text, sizeof out->headerText);
  out->maxObjectSize = h.maxRecordLength;
  out->maxPoints = h.maxPoints;
  out->maxParts = h.maxRings;
  const GsbBounds b = h.AllBounds();
  out->bounds[0] = b.xmin;
  out->bounds[1] = b.ymin;
  out->bounds[2] = b.xmax;
  out->bounds[3] = b.ymax;
  out->coordinateKind = h.coordinateKind;
  out->flags = h.flags & kInfoFlagsMask;
  out->pointCount = h.pointCount;
  out->lineCount = h.lineCount;
  out->regionCount = h.regionCount;
}

// Reports a header that DecodeGsbHeader refused: 102 for another magic,
// else 111 with its reason.
void ReportHeader(pipError& error, const char* path, const uint8_t* bytes, const char* why,
                  int line) {
  const uint32_t magic = QLoadU32LE(bytes + 256);
  if (magic != kGsbMagic && magic != kGsbMagicTax && magic != kGsbMagicOld) {
    error.Report(Q_ERROR_SIGNATURE, path, kPolysrchSource, line);
    return;
  }
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "%s: %s", path, why);
  error.Report(Q_ERROR_CHECKSUM, detail, kPolysrchSource, line);
}

// The base library's code for a read that came short.
constexpr int32_t kShortRead = 28;
constexpr const char* kShortHeaderText =
    "Not a boundary file: the file ends before a boundary file's header does.";

// Reports a header read that failed. A file too short to hold the header
// keeps the short read's code, but says what it means here: errno, whose
// text a code below 100 would take, has nothing to say of a short read.
void ReportHeaderRead(pipError& error, const char* path, int64_t size, uint64_t need, int line) {
  if (size >= 0 && uint64_t(size) < need)
    error.ReportMessage(kShortRead, kShortHeaderText, path, kPolysrchSource, line);
}

// Whether a boundary file can be opened as it lies while its pair may be
// being replaced (outputs/outputset.h): a replace by a live process is
// waited for, a bounded time; one cut short leaves the pair whole while the
// boundary file is at its name, and otherwise the open fails naming the
// journal. A reader writes nothing: the next run into the file settles it.
bool PairReadable(pipError& error, const char* path, int line) {
  bool forward = false;
  const outputs::ReplaceStatus status = outputs::BoundaryPairReadable(path, &forward);
  if (status == outputs::ReplaceStatus::kOk) return true;
  const outputs::ReplaceSet set = outputs::BoundaryPairSet(path);
  const std::string marker = outputs::ReplaceMarkerOf(set);
  char detail[kQErrorDetailSize];
  if (status == outputs::ReplaceStatus::kInvalid)
    // What the next run into it says too, which follows no such journal.
    StrFormat(detail, sizeof detail,
              "%s: its replace journal cannot be followed, by an open or by a run into it (it is "
              "damaged, or not of these files): %s.",
              path, outputs::ReplaceJournalWayOut(set).c_str());
  else
    StrFormat(detail, sizeof detail,
              status == outputs::ReplaceStatus::kBusy
                  ? "%s: another program is replacing it and its attribute file (it holds %s)."
              : forward
                  ? "%s: a replace of it and its attribute file was cut short; the next run into "
                    "it puts the rest of the new files in place (its journal is %s)."
                  : "%s: a replace of it and its attribute file was cut short; the next run into "
                    "it puts the earlier files back (its journal is %s).",
              path, marker.c_str());
  // A file being replaced is there, and busy; one whose replace was cut
  // short is not at its name.
  if (status == outputs::ReplaceStatus::kBusy)
    error.ReportMessage(EBUSY, platform::ErrnoText(EBUSY).c_str(), detail, kPolysrchSource, line);
  else
    error.Report(Q_ERROR_FILE_NOT_FOUND, detail, kPolysrchSource, line);
  return false;
}

}  // namespace

// ---- PolygonObject -----------------------------------------------------------

const SharedObject PolygonObject::kNothing;

PolygonObject::PolygonObject(const PolygonSearch& owner, uint8_t slot)
    : owner_(owner), slot_(slot) {}
PolygonObject::~PolygonObject() { Empty(); }

void PolygonObject::Show(uint64_t offset, SharedObject* object) {
  Empty();
  object_ = object;
  key_ = offset;
}

SharedObject* PolygonObject::TakeOwn() {
  // One waiting for the store is the handle's until its check.
  SharedObject* own = object_ && !object_->stored && !object_->waiting ? object_ : nullptr;
  if (own) object_ = nullptr;
  Empty();
  return own;
}

void PolygonObject::Empty() {
  if (object_) object_->Unref();
  object_ = nullptr;
  key_ = 0;
}

const SegmentRecord* PolygonObject::Segments() const {
  if (!object_ || object_->record.segments == 0) return nullptr;
  return owner_.SegmentsOf(*object_);
}

uint32_t PolygonObject::RecordNumber() const {
  return Kind() == kGsbRegion || Kind() == kGsbLine || Kind() == kGsbPoint ? O().record.recordNumber
                                                                           : 0;
}

int32_t PolygonObject::GetNumCoords(uint32_t* points, uint32_t* parts) const {
  if (Kind() == kGsbPoint) {
    *points = *parts = 1;
  } else {
    *points = O().record.points;
    *parts = O().record.rings;
  }
  return 1;
}

int32_t PolygonObject::GetCoords(int32_t* points, uint32_t maxPoints, uint32_t* partCounts,
                                 uint32_t maxParts, uint32_t* parts) const {
  pipError& error = owner_.Error();
  const bool point = Kind() == kGsbPoint;
  if (!point && !Decoded()) return -1;
  const uint32_t rings = point ? 1 : O().record.rings;
  if (maxParts < rings) {
    error.Report(Q_ERROR_TABLE_OVERFLOW, kObjectTooManyPartsText, kPolysrchSource,
                 kLineTooManyParts);
    return -1;
  }
  // An indexed object keeps its ring counts in its rings alone.
  const SharedObject& o = O();
  for (uint32_t i = 0; i < rings; ++i)
    partCounts[i] = point ? 1 : o.ringCounts.empty() ? o.rings.Size(i) : o.ringCounts[i];
  *parts = rings;
  const uint32_t total = point ? 1 : O().record.points;
  if (maxPoints < total) {
    error.Report(Q_ERROR_TABLE_OVERFLOW, kObjectTooManyPointsText, kPolysrchSource,
                 kLineTooManyPoints);
    return -1;
  }
  if (point) {
    points[0] = O().record.x;
    points[1] = O().record.y;
  } else if (total) {
    std::memcpy(points, O().points.data(), sizeof(RingPoint) * size_t(total));
  }
  return 1;
}

bool PolygonObject::ContainsPoint(int32_t x, int32_t y) const {
  if (!object_ || Kind() != kGsbRegion) return false;
  SharedObject& o = *object_;
  if (o.indexed) return o.rings.Contains(x, y);
  // An object without its index is this view's alone: its walks are
  // counted toward the index it may earn.
  o.walked += o.record.points;
  return o.decoded ? o.rings.Contains(x, y) : owner_.ContainsStored(o, x, y);
}

bool PolygonObject::Decoded() const {
  if (!object_ || object_->decoded) return true;
  const char* why = nullptr;
  if (owner_.Complete(object_, false, &why)) return true;
  owner_.ReportLoad(key_, why);
  return false;
}

bool PolygonObject::PointWithin(int32_t x, int32_t y, uint32_t radius) const {
  if (Kind() != kGsbPoint) return false;
  // -1: too far to measure.
  const int d = DistanceToPoint(x, y);
  return d >= 0 && uint32_t(d) < radius;
}

int32_t PolygonObject::DistanceToPoint(int32_t x, int32_t y) const {
  return PointDistance(x, y, O().record.x, O().record.y, owner_.CoordinateKind(), nullptr);
}

double PolygonObject::DistanceToRings(int32_t x, int32_t y, int32_t* nearestX,
                                      int32_t* nearestY) const {
  if (!Decoded()) return -1.0;
  return O().rings.Distance(x, y, owner_.CoordinateKind(), Kind(), O().record.bounds.ymin, nearestX,
                            nearestY);
}

SegmentFrame PolygonObject::Frame() const {
  return SegmentFrame::Make(O().record.bounds.xmin, O().record.bounds.ymin,
                            owner_.CoordinateKind());
}

bool PolygonObject::WithinRadius(int32_t x, int32_t y, uint32_t radius) const {
  const SegmentRecord* segments = Segments();
  if (!segments) return false;
  return SegmentsWithinRadius(segments, O().record.segments, Frame(), x, y,
                              int32_t(std::min<uint32_t>(radius, INT32_MAX)));
}

int32_t PolygonObject::SegmentDistance(int32_t x, int32_t y) const {
  const SegmentRecord* segments = Segments();
  if (!segments) return -1;
  return SegmentsDistance(segments, O().record.segments, Frame(), x, y);
}

// ---- ObjectStore ----------------------------------------------------------------------

ObjectStore::~ObjectStore() {
  for (Shard& shard : shards_)
    for (SharedObject* o : shard.clock) o->Unref();
}

SharedObject* ObjectStore::Find(uint64_t offset) {
  Shard& shard = ShardOf(offset);
  std::lock_guard<ShardLock> hold(shard.mutex);
  const auto* e = shard.byOffset.FindEntry(offset);
  if (!e) return nullptr;
  SharedObject* o = e->object;
  // The test that follows reads these: asked for now, their misses overlap
  // the one the count takes on the object's first line.
  __builtin_prefetch(e->hint.first);
  __builtin_prefetch(e->hint.second);
  __builtin_prefetch(reinterpret_cast<const char*>(o) + 64);
  __builtin_prefetch(reinterpret_cast<const char*>(o) + 127);
  // A hit reads its record number and name next.
  __builtin_prefetch(&o->record.recordNumber);
  __builtin_prefetch(&o->names);
  o->Ref();
  if (!o->referenced.load(std::memory_order_relaxed))
    o->referenced.store(1, std::memory_order_relaxed);
  return o;
}

bool ObjectStore::Admit(uint64_t bytes, uint32_t* offered) {
  if (bytes > budget_) return false;
  if (!Turning() && Fits(bytes)) return true;
  return (*offered)++ % kAdmitEvery == 0;
}

SharedObject* ObjectStore::Insert(SharedObject* made) {
  if (made->bytes > budget_) return made;
  Shard& shard = ShardOf(made->offset);
  {
    std::lock_guard<ShardLock> hold(shard.mutex);
    if (SharedObject* held = shard.byOffset.Find(made->offset)) {
      // Another handle decoded it meanwhile: the one held is shown.
      made->Unref();
      held->Ref();
      return held;
    }
    made->stored = true;
    made->Ref();  // the store's count
    shard.byOffset.Reserve(shard.clock.size() + 1);
    shard.table.store(shard.byOffset.Table(), std::memory_order_relaxed);
    shard.mask.store(shard.byOffset.Mask(), std::memory_order_relaxed);
    // An object without a ring index is tested on its points next.
    const void* second = made->rings.BandData() ? made->rings.BandData() : made->points.data();
    shard.byOffset.Insert(made->offset, made, Hint{made->rings.RingData(), second});
    shard.clock.push_back(made);
    if (shard.walked) {
      Walked& c = shard.walked[CreditIndex(made->offset)];
      if (c.offset == made->offset) c = Walked{};
    }
    bytes_.fetch_add(made->bytes, std::memory_order_relaxed);
  }
  LetGoBeyondBudget(made);
  return made;
}

void ObjectStore::Grow(SharedObject* object, size_t bytes) {
  Shard& shard = ShardOf(object->offset);
  {
    std::lock_guard<ShardLock> hold(shard.mutex);
    if (shard.byOffset.Find(object->offset) != object) return;
    object->bytes += bytes;
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  LetGoBeyondBudget(object);
}

bool ObjectStore::LetOneGo(const SharedObject* keep) {
  for (size_t visits = 0; visits < 2 * kShards; ++visits) {
    Shard& shard = shards_[sweep_.fetch_add(1, std::memory_order_relaxed) % kShards];
    SharedObject* gone = nullptr;
    {
      std::lock_guard<ShardLock> hold(shard.mutex);
      for (size_t looked = 0; looked < shard.clock.size(); ++looked) {
        if (shard.hand >= shard.clock.size()) shard.hand = 0;
        SharedObject* o = shard.clock[shard.hand];
        if (o == keep || o->referenced.exchange(0, std::memory_order_relaxed)) {
          ++shard.hand;
          continue;
        }
        shard.byOffset.Erase(o->offset);
        shard.clock[shard.hand] = shard.clock.back();
        shard.clock.pop_back();
        bytes_.fetch_sub(o->bytes, std::memory_order_relaxed);
        gone = o;
        break;
      }
    }
    if (gone) {
      gone->Unref();
      return true;
    }
  }
  return false;
}

uint64_t ObjectStore::Credit(uint64_t offset) {
  Shard& shard = ShardOf(offset);
  std::lock_guard<ShardLock> hold(shard.mutex);
  if (!shard.walked) return 0;
  const Walked& c = shard.walked[CreditIndex(offset)];
  return c.offset == offset ? c.points : 0;
}

bool ObjectStore::Replace(uint64_t bytes, uint64_t points) {
  if (bytes > budget_) return false;
  const uint64_t replaced = replaced_.load(std::memory_order_relaxed) + points;
  if (walked_.load(std::memory_order_relaxed) / kWalksPerReplacedPoint < replaced) return false;
  replaced_.fetch_add(points, std::memory_order_relaxed);
  return true;
}

void ObjectStore::AddCredit(uint64_t offset, uint64_t points) {
  if (budget_ == 0 || points == 0) return;
  walked_.fetch_add(points, std::memory_order_relaxed);
  Shard& shard = ShardOf(offset);
  std::lock_guard<ShardLock> hold(shard.mutex);
  if (!shard.walked) {
    shard.walked.reset(new (std::nothrow) Walked[kCreditsPerShard]);
    if (!shard.walked) return;
  }
  Walked& c = shard.walked[CreditIndex(offset)];
  // Another offset at the same place starts its count over.
  if (c.offset != offset) c = {offset, 0};
  c.points += points;
}

size_t ObjectStore::Count() const {
  size_t n = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<ShardLock> hold(shard.mutex);
    n += shard.clock.size();
  }
  return n;
}

uint64_t ObjectStore::HeldBytes() const {
  uint64_t n = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard<ShardLock> hold(shard.mutex);
    for (const SharedObject* o : shard.clock)
      n += o->Bytes() + (o->segments.load(std::memory_order_acquire)
                             ? sizeof(SegmentRecord) * size_t(o->record.segments)
                             : 0);
  }
  return n;
}

// ---- the files of the process ---------------------------------------------------------

namespace {

// What makes two opens share: the same file (as the shared views tell it),
// in the same mode.
struct FileKey {
  QFileIdentity file;
  uint32_t mode;
  friend auto operator<=>(const FileKey&, const FileKey&) = default;
};

// Taken at open and close only, never by a search.
std::mutex& FilesMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::map<FileKey, std::weak_ptr<SharedBoundaryFile>>& Files() {
  static auto* files = new std::map<FileKey, std::weak_ptr<SharedBoundaryFile>>;
  return *files;
}

}  // namespace

// ---- PolygonSearch ------------------------------------------------------------------

PolygonSearch::PolygonSearch(const char* path, uint32_t mode, pipErrorRef error)
    : error_(std::move(error)), file_(*error_), records_(recordsError_) {
  links_[kEnds] = {kEnds, kEnds};
  open_ = Open(path, mode);
}

PolygonSearch::~PolygonSearch() {
  ForgetWaiting();
  ForgetAhead();
  for (size_t i = 0; i < created_; ++i) delete views_[i];
  index_.reset();
  names_.reset();
  if (file_.IsOpen()) file_.Close();
  if (shared_) {
    std::lock_guard<std::mutex> hold(FilesMutex());
    shared_.reset();
  }
}

int32_t PolygonSearch::CacheCount(const GsbHeader& h, uint32_t mode) {
  const uint32_t m = mode & 3;
  if (m == 0) return 1;
  const uint64_t budget = ObjectBudget(mode);
  uint64_t s = h.maxRecordLength;
  if (h.flags & kGsbFlagPacked) {
    s += 8 * uint64_t(h.maxPoints);
    if (h.flags & kGsbFlagSegments) s += 28 * uint64_t(h.maxPoints);
  }
  if (h.regionCount == 0 && h.maxRings == 0) s = 0;
  if (s == 0) return 2;
  return int32_t(std::max<uint64_t>(budget / s, 2));
}

uint64_t PolygonSearch::ObjectBudget(uint32_t mode) {
  const uint32_t m = mode & 3;
  return uint64_t(m == 0 ? 0 : m == 1 ? 5 : m == 2 ? 20 : 100) * kCacheMiB;
}

bool PolygonSearch::Open(const char* path, uint32_t mode) {
  const bool read = Opening(path, mode);
  // What the open read is the file as it was when the open took it, or
  // the open fails for the change: what failed there is no fault of the
  // file's.
  if (file_.IsOpen() && (read || reads_.Taken() != QFileIdentity{}) && !StillAsOpened()) {
    ReportChanged();
    return false;
  }
  return read && AddObject();
}

bool PolygonSearch::Opening(const char* path, uint32_t mode) {
  if (!PairReadable(*error_, path ? path : "", kLineNotBoundaryFile)) return false;
  // Searches read small records at random offsets: from a view of the file
  // shared by every search of the process they cost no call to the system.
  if (!file_.Open(path, QFile::kShared)) return false;
  // What the open reads is checked against the file as it was then.
  const bool identified = reads_.Take(file_);
  reads_.Note();
  if (file_.Read(headerBytes_, kGsbHeaderSize, true) < 0) {
    ReportHeaderRead(*error_, path, file_.Size(), kGsbHeaderSize, kLineNotBoundaryFile);
    return false;
  }
  const int64_t size = file_.Size();
  const char* why = "cannot be read.";
  if (size < 0 || !DecodeGsbHeader(headerBytes_, kGsbHeaderSize, uint64_t(size), &header_, &why)) {
    ReportHeader(*error_, path, headerBytes_, why, kLineNotBoundaryFile);
    return false;
  }
  // A mapped view does not move its position on a read.
  if (header_.hasExtension == 1 &&
      (!file_.Seek(kGsbHeaderSize) ||
       file_.Read(headerBytes_ + kGsbHeaderSize, kGsbExtensionSize, true) < 0)) {
    ReportHeaderRead(*error_, path, size, uint64_t(kGsbHeaderSize) + kGsbExtensionSize,
                     kLineNotBoundaryFile);
    return false;
  }

  // The maxima bound every record: they must fit the file. A packed stream
  // holds at most kPackedValuesMax values; raw points take 8 bytes of a
  // record, rings 4.
  const uint64_t fileSize = uint64_t(size);
  fileSize_ = fileSize;
  if (header_.maxRecordLength > fileSize ||
      header_.maxPoints > std::max<uint64_t>(fileSize / 8, kPackedValuesMax) ||
      header_.maxRings > fileSize / 4) {
    ReportHeader(*error_, path, headerBytes_, "its largest object cannot fit the file.",
                 kLineNotBoundaryFile);
    return false;
  }

  const bool rtree = header_.offsetWidth == 1 || header_.IsCurrentLayout();
  // The file whose header was read, never the one its path may show by now.
  const QFileIdentity& opened = reads_.Taken();
  const bool known = identified && uint64_t(opened.size) == fileSize;
  const FileKey key{opened, mode & 3};
  {
    std::lock_guard<std::mutex> hold(FilesMutex());
    auto& files = Files();
    for (auto it = files.begin(); it != files.end();)
      it = it->second.expired() ? files.erase(it) : std::next(it);
    if (known)
      if (auto it = files.find(key); it != files.end()) shared_ = it->second.lock();
    // What the handles of a file found changed (or of a view that lost
    // pages) decoded is not this file's.
    if (shared_ && (shared_->changed.load() || (shared_->pages && shared_->pages->Changed()) ||
                    (shared_->file.IsOpen() && !shared_->file.Still(opened))))
      shared_.reset();
    if (!shared_) {
      auto made = std::make_shared<SharedBoundaryFile>(ObjectBudget(mode));
      made->records.Set(file_, std::min<uint64_t>(file_.ViewSize(), fileSize),
                        kCopyTimesBudget * ObjectBudget(mode));
      if (rtree && made->file.OpenSame(file_)) {
        auto pages = std::make_shared<rtPageStore>(made->file, header_.SpatialIndex());
        if (pages->IsOpen()) made->pages = std::move(pages);
      }
      if (known && (!rtree || made->pages)) files[key] = made;
      shared_ = std::move(made);
    }
  }

  if (!rtree)
    index_ = std::make_unique<QxySpatialIndex>(file_, header_.spatialIndexOffset32, *error_);
  else if (shared_->pages) {
    auto tree = std::make_unique<rtSpatialIndex>(shared_->pages, *error_);
    // Its pages wait for this handle's check before its other handles see
    // them.
    tree->Index().HoldPages(&reads_);
    pagesHeld_ = &tree->Index();
    index_ = std::move(tree);
  }
  if (!index_ || !index_->IsOpen()) {
    ReportHeader(*error_, path, headerBytes_, "its spatial index cannot be read.",
                 kLineNotBoundaryFile);
    return false;
  }
  names_ = std::make_unique<QTree>(kNameTreeLocation, file_, header_.NameIndex(), NameKeyCompare,
                                   this, *error_);
  if (!names_->IsOpen()) return false;
  // A name search copies each leaf entry's data into a record offset's room.
  if (names_->LeafDataLength() != kGsbNameDataSize) {
    ReportHeader(*error_, path, headerBytes_, "its name index is damaged.", kLineNotBoundaryFile);
    return false;
  }

  // The views are made as the pool first needs them: a view not made yet is
  // an empty one at the list's tail.
  const uint64_t objects = uint64_t(header_.regionCount) + header_.lineCount + header_.pointCount;
  cacheSize_ = std::min<size_t>(size_t(CacheCount(header_, mode)),
                                objects <= kFewObjects ? kViewsShared : kViewsMax);
  return true;
}

bool PolygonSearch::AddObject() {
  if (created_ >= kViewsShared) return false;
  const auto slot = uint8_t(created_);
  PolygonObject* object = new (std::nothrow) PolygonObject(*this, slot);
  if (!object) return false;
  views_[slot] = object;
  LinkAfter(links_[kEnds].previous, slot);
  ++created_;
  ++pooled_;
  cacheIndex_.Reserve(created_);
  return true;
}

void PolygonSearch::Shrink() {
  shrunk_ = true;
  cacheSize_ = std::min(cacheSize_, kViewsMax);
  while (pooled_ > cacheSize_) {
    const uint8_t slot = links_[kEnds].previous;
    PolygonObject* view = views_[slot];
    if (view->IsLoaded()) {
      TellWalks(view);
      cacheIndex_.Erase(view->Key());
    }
    view->Empty();
    Unlink(slot);
    --pooled_;
  }
}

int PolygonSearch::NameKeyCompare(void* /*context*/, const void* key, const void* entryKey) {
  if (!key) return 0;
  const char* k = static_cast<const char*>(key);
  const size_t n = strnlen(k, kGsbNameKeySize);
  return n == 0 ? 0 : QTreeKeyCompare(k, entryKey, n);
}

void PolygonSearch::ReportLoad(uint64_t offset, const char* why) const {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "Object record at %" PRIu64 " %s", offset, why);
  error_->Report(Q_ERROR_CHECKSUM, detail, kPolysrchSource, __LINE__);
}

bool PolygonSearch::ReadRecordsByCalls() {
  if (recordsByCalls_) return true;
  if (!file_.IsMapped()) return false;
  if (!OpenRecordsFile()) return false;
  recordsByCalls_ = true;
  return true;
}

bool PolygonSearch::ReadInRuns(uint64_t budget) {
  if (!open_ || budget == 0) return false;
  if (file_.IsMapped() && !ReadRecordsByCalls()) return false;
  // Where a record lies in the kept bytes is counted in 64 bits, but a
  // window larger than the file gains nothing.
  runBudget_ =
      std::min({budget, kRunBudgetMost, std::max<uint64_t>(fileSize_, kGsbRecordPrefixSize)});
  return true;
}

void PolygonSearch::LetViewGo() {
  if (!file_.IsMapped()) return;
  const uint64_t size = std::min<uint64_t>(file_.ViewSize(), fileSize_);
  platform::ReleaseViewPages(file_.View(), size_t(size));
}

void PolygonSearch::ForgetAhead() {
  if (aheadBytes_) platform::LargePagesFree(aheadBytes_, size_t(aheadRoom_));
  aheadBytes_ = nullptr;
  aheadRoom_ = aheadUsed_ = aheadKept_ = 0;
  aheadCount_ = 0;
  hintOffset_ = 0;
  std::vector<uint8_t>().swap(aheadRun_);
  std::vector<uint64_t>().swap(aheadOrder_);
}

const uint8_t* PolygonSearch::KeptAhead(uint64_t offset, uint32_t* available) const {
  if (offset != hintOffset_ || hintPlace_ == kNotKept) return nullptr;
  const uint8_t* bytes = aheadBytes_ + hintPlace_;
  *available = QLoadU32LE(bytes + 4);
  return bytes;
}

uint64_t PolygonSearch::CarryAhead(std::vector<AheadPlace>* places, uint64_t most) {
  std::vector<AheadPlace>& p = *places;
  std::vector<size_t> order;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != kNotKept) order.push_back(i);
  // In the order they lie, each record once (a record kept for two
  // entries has one place).
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  uint64_t bytes = 0;
  for (size_t k = 0; k < order.size(); ++k)
    if (k == 0 || p[order[k]] != p[order[k - 1]])
      bytes += QLoadU32LE(aheadBytes_ + p[order[k]] + 4);
  aheadUsed_ = 0;
  aheadCount_ = 0;
  hintOffset_ = 0;
  if (bytes > most) {
    std::fill(p.begin(), p.end(), kNotKept);
    return 0;
  }
  // Moved to the front of the room in the order they lie: each goes where
  // none of those after it lies.
  AheadPlace from = kNotKept, to = 0;
  for (size_t i : order) {
    if (p[i] != from) {
      from = p[i];
      to = AheadPlace(aheadUsed_);
      const uint32_t length = QLoadU32LE(aheadBytes_ + from + 4);
      std::memmove(aheadBytes_ + to, aheadBytes_ + from, length);
      aheadUsed_ += length;
      ++aheadCount_;
    }
    p[i] = to;
  }
  return aheadUsed_;
}

void PolygonSearch::ReadAhead(const std::vector<uint64_t>& offsets, uint64_t bytes,
                              std::vector<AheadPlace>* places) {
  places->assign(offsets.size(), kNotKept);
  aheadKept_ = 0;
  if (runBudget_ == 0 || offsets.empty()) return;
  NoteFileRead();
  // The room is made once at the whole budget, its pages taken as they are
  // filled, in large pages where the system grants them; a room that grew
  // would hold the old one and the new one at once.
  if (!aheadBytes_) {
    aheadUsed_ = 0;
    aheadBytes_ = static_cast<uint8_t*>(platform::LargePagesAllocate(size_t(runBudget_)));
    if (!aheadBytes_) return;
    aheadRoom_ = runBudget_;
  }
  // The pages of the name index the walk read for this window go: it
  // passes over them once.
  LetViewGo();

  // The records are read in the file's order but taken in the entries'
  // order: each goes to the bucket of its entries' share, so that the walk
  // takes them from one small part of the room after another rather than
  // from all of it at random. The records carried lie below the buckets,
  // which share the room the records are said to take (and a 16th more,
  // for shares larger than others) or what is left of it.
  const size_t n = offsets.size();
  const uint64_t base = aheadUsed_;
  const uint64_t area = std::min(aheadRoom_ - base, bytes + bytes / 16 + kGsbRecordPrefixSize);
  const uint64_t buckets = std::clamp<uint64_t>(area / kAheadBucketBytes, 1, n);
  const uint64_t capacity = area / buckets;
  std::vector<uint64_t> filled(buckets, 0);
  // Sorted as one number each where an offset and an entry's number fit
  // in 64 bits together (files under 2^(64 - bits of n) bytes).
  std::vector<uint64_t>& order = aheadOrder_;
  order.resize(n);
  const unsigned shift = unsigned(std::bit_width(uint64_t(n)));
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  const bool packed = (fileSize_ >> (64 - shift)) == 0;
  for (size_t i = 0; i < n; ++i) order[i] = packed ? offsets[i] << shift | i : i;
  if (packed)
    std::sort(order.begin(), order.end());
  else
    std::sort(order.begin(), order.end(),
              [&](uint64_t a, uint64_t b) { return offsets[a] < offsets[b]; });
  auto entry = [&](size_t k) { return size_t(packed ? order[k] & mask : order[k]); };
  auto o = [&](size_t k) { return packed ? order[k] >> shift : offsets[order[k]]; };
  const uint64_t first = header_.FirstRecord();
  const uint32_t longest = std::max<uint32_t>(header_.maxRecordLength, kGsbRecordPrefixSize);
  // Past the last record of a run the read takes what most records need.
  const uint64_t tail = std::min<uint64_t>(longest, kFirstReadBytes);
  QFile& from = records_.IsOpen() ? records_ : file_;
  // Keeps the record of the k-th entry in the file's order: its bytes at
  // bytes (its segment records cut there: the walk reads none), or read
  // now when null. Left out when its bucket has no room for it.
  auto keep = [&](size_t k, uint8_t* bytes, uint32_t size) {
    AheadPlace& place = (*places)[entry(k)];
    if (k > 0 && o(k - 1) == o(k)) {  // the same record for two entries
      place = (*places)[entry(k - 1)];
      return;
    }
    if (bytes)
      if (const uint32_t cut = CutGsbSegmentRecords(bytes, size)) size = cut;
    const uint64_t bucket = uint64_t(entry(k)) * buckets / n;
    if (capacity - filled[bucket] < size) return;
    const uint64_t at = base + bucket * capacity + filled[bucket];
    if (bytes) {
      std::memcpy(aheadBytes_ + at, bytes, size);
    } else {
      if (!from.ReadAt(int64_t(o(k)), aheadBytes_ + at, size)) return;
      if (const uint32_t cut = CutGsbSegmentRecords(aheadBytes_ + at, size)) size = cut;
    }
    place = AheadPlace(at);
    filled[bucket] += size;
    aheadKept_ += size;
    ++aheadCount_;
  };
  size_t i = 0;
  while (i < n) {
    const uint64_t start = o(i);
    if (start < first || start >= fileSize_ || fileSize_ - start < kGsbRecordPrefixSize) {
      ++i;
      continue;
    }
    size_t last = i;
    while (last + 1 < n && o(last + 1) - o(last) <= kRunGap && o(last + 1) - start < kRunRead &&
           o(last + 1) < fileSize_)
      ++last;
    const uint64_t length = std::min(o(last) - start + tail, fileSize_ - start);
    if (aheadRun_.size() < length) aheadRun_.resize(length);
    if (!from.ReadAt(int64_t(start), aheadRun_.data(), uint32_t(length))) {
      i = last + 1;  // each read again by a call of its own
      continue;
    }
    size_t k = i;
    for (; k <= last; ++k) {
      const uint64_t at = o(k) - start;
      if (length - at < kGsbRecordPrefixSize) break;  // the next run starts here
      const uint32_t size = QLoadU32LE(aheadRun_.data() + at + 4);
      if (size < kGsbRecordPrefixSize || size > longest || size > fileSize_ - o(k)) continue;
      // A large record is read by calls of its own, few for its bytes: it
      // would take the room of many.
      if (size > kAheadBucketBytes / kAheadShare) continue;
      if (size > length - at) {
        if (k > i) break;
        keep(k, nullptr, size);  // longer than its run's read: read by itself
        continue;
      }
      keep(k, aheadRun_.data() + at, size);
    }
    i = k;
  }
  // The run's room is kept for the next window; a long record's is not.
  if (aheadRun_.size() > kRunRead + tail) std::vector<uint8_t>().swap(aheadRun_);
}

bool PolygonSearch::ReadsView() const {
  if (!RecordsMapped()) return false;
  if (!shared_->objects.Filling() || fillReadsFailed_) return true;
  // While the store takes every object it meets, each record is read once
  // and kept decoded: read by a call, no page of it stays mapped beside its
  // object (the system maps a read's neighbours with it).
  if (OpenRecordsFile()) return false;
  fillReadsFailed_ = true;
  return true;
}

void PolygonSearch::ShrinkScratch() const {
  if (runBudget_ == 0 && scratchSize_ > kScratchKept) {
    scratch_.reset();
    scratchSize_ = 0;
  }
}

const uint8_t* PolygonSearch::RecordBytes(uint64_t offset, uint32_t want, uint32_t* available,
                                          bool view) const {
  if (offset > uint64_t(INT64_MAX) || offset >= fileSize_) return nullptr;
  if (view) {
    // Decoded where it lies in the view (or in the copy of its piece):
    // nothing is copied but what is kept.
    const size_t view = std::min<uint64_t>(file_.ViewSize(), fileSize_);
    if (offset >= view) return nullptr;
    if (const uint8_t* copy = shared_->records.Bytes(offset, want, true)) {
      *available = uint32_t(std::min<uint64_t>(want, view - offset));
      return copy;
    }
    NoteFileRead();
    *available = uint32_t(std::min<uint64_t>(view - offset, UINT32_MAX));
    return file_.View() + offset;
  }
  const uint32_t n = uint32_t(std::min<uint64_t>(want, fileSize_ - offset));
  // The records kept were read, and checked, by the calls that kept them.
  if (hintOffset_ == offset)
    if (const uint8_t* kept = KeptAhead(offset, available)) return kept;
  if (!named_.empty())
    if (const uint8_t* kept = NamedBytes(offset, available)) return kept;
  NoteFileRead();
  // NameAt's reads go right where it keeps them, past the records it holds,
  // when they fit: a walk then reads into one room it keeps, where reading
  // into scratch_ and handing that over made rooms afresh.
  if (namedReading_ && namedUsed_ + n <= NamedBytesMost()) {
    if (namedRoomSize_ < namedUsed_ + n) {
      // A walk's room is made at its most at once, its pages taken as they
      // are filled; a lookup's grows by doubling.
      const size_t most = NamedBytesMost();
      const size_t size =
          runBudget_ > 0 ? most : std::max(namedUsed_ + n, std::min(2 * namedRoomSize_, most));
      std::unique_ptr<uint8_t[]> room(new uint8_t[size]);
      if (namedUsed_) std::memcpy(room.get(), namedRoom_.get(), namedUsed_);
      namedRoom_ = std::move(room);
      namedRoomSize_ = size;
    }
    QFile& from = records_.IsOpen() ? records_ : const_cast<QFile&>(file_);
    if (!from.ReadAt(int64_t(offset), namedRoom_.get() + namedUsed_, n)) return nullptr;
    *available = n;
    return namedRoom_.get() + namedUsed_;
  }
  if (scratchSize_ < n) {
    // What it held is read again when wanted: a larger room is made, not
    // copied. It grows by doubling up to the longest record, so that a walk
    // makes it a few times, not once for each record longer than the last.
    const size_t longest = std::max<size_t>(header_.maxRecordLength, kGsbRecordPrefixSize);
    const size_t size = std::max<size_t>(n, std::min(2 * scratchSize_, longest));
    scratch_.reset();
    scratchSize_ = 0;
    scratch_.reset(new uint8_t[size]);
    scratchSize_ = size;
  }
  // A file read by the system is read through this handle's own file.
  QFile& from = records_.IsOpen() ? records_ : const_cast<QFile&>(file_);
  if (!from.ReadAt(int64_t(offset), scratch_.get(), n)) return nullptr;
  *available = n;
  return scratch_.get();
}

const uint8_t* PolygonSearch::WholeRecord(uint64_t offset, uint32_t* length, const char** why,
                                          bool largeWhereItLies, bool* inView) const {
  if (offset < header_.FirstRecord()) {
    *why = kInHeader;
    return nullptr;
  }
  const uint32_t bufferSize = std::max<uint32_t>(header_.maxRecordLength, kGsbRecordPrefixSize);
  uint32_t available = 0;
  bool view = ReadsView();
  const uint8_t* bytes =
      RecordBytes(offset, std::min(bufferSize, kFirstReadBytes), &available, view);
  if (!bytes || available < kGsbRecordPrefixSize) {
    *why = kUnreadable;
    return nullptr;
  }
  // A large object the store has no room for is read where it lies even
  // while the store fills: until its index has paid, it is tested there.
  const uint8_t kind = bytes[0];
  if (largeWhereItLies && !view && RecordsMapped() && (kind == kGsbRegion || kind == kGsbLine) &&
      available >= kGsbRecordPointsAt + 4 && QLoadU32LE(bytes + kGsbRecordPointsAt) >= kLightFrom &&
      !shared_->objects.Room((sizeof(RingPoint) + kIndexBytesGuess) *
                             uint64_t(QLoadU32LE(bytes + kGsbRecordPointsAt)))) {
    view = true;
    bytes = RecordBytes(offset, std::min(bufferSize, kFirstReadBytes), &available, view);
    if (!bytes || available < kGsbRecordPrefixSize) {
      *why = kUnreadable;
      return nullptr;
    }
  }
  *length = QLoadU32LE(bytes + 4);
  if (*length > bufferSize) {
    *why = kTooLong;
    return nullptr;
  }
  if (*length < kGsbRecordPrefixSize) {
    *why = kTooShort;
    return nullptr;
  }
  if (*length > available) {
    bytes = RecordBytes(offset, *length, &available, view);
    if (!bytes || available < *length) {
      *why = kUnreadable;
      return nullptr;
    }
  }
  if (inView) *inView = view;
  return bytes;
}

const uint8_t* PolygonSearch::NamedBytes(uint64_t offset, uint32_t* available) const {
  const size_t count = named_.size();
  for (size_t i = 0, k = namedNext_ < count ? namedNext_ : 0; i < count;
       ++i, k = k + 1 < count ? k + 1 : 0) {
    const NamedRecord& r = named_[k];
    if (r.offset != offset) continue;
    namedNext_ = k + 1;
    *available = r.size;
    return namedRoom_.get() + r.at;
  }
  return nullptr;
}

bool PolygonSearch::NameAt(uint64_t offset, std::string* name) const {
  const char* why = kUnreadable;
  uint32_t length = 0;
  const ScratchGuard scratch{*this};
  bool inView = true;
  const uint8_t* bytes = nullptr;
  {
    struct Reading {
      bool& on;
      explicit Reading(bool& b) : on(b) { on = true; }
      ~Reading() { on = false; }
    } reading{namedReading_};
    bytes = open_ ? WholeRecord(offset, &length, &why, false, &inView) : nullptr;
  }
  // Read by a call into the room of the records kept, the whole record is
  // kept there for the fetch that follows.
  if (bytes && !inView && bytes == namedRoom_.get() + namedUsed_) {
    named_.push_back({offset, namedUsed_, length});
    namedUsed_ += length;
  }
  name->clear();
  if (bytes && bytes[0] != kGsbRegion && bytes[0] != kGsbLine && bytes[0] != kGsbPoint) return true;
  GsbObjectRecord r;
  if (!bytes || !DecodeGsbObjectRecord(bytes, length, header_.IsCurrentLayout(), &r, &why)) {
    ReportLoad(offset, why);
    return false;
  }
  name->assign(r.name.data(), strnlen(r.name.data(), r.name.size()));
  return true;
}

SharedObject* PolygonSearch::Decode(uint64_t offset, bool withSegments, const char** why,
                                    SharedObject* into) const {
  // Filled again, an object keeps the room of its vectors and rings, but
  // for a large object's: a view holds no more than it shows.
  std::unique_ptr<SharedObject, void (*)(SharedObject*)> o(into ? into : new SharedObject,
                                                           [](SharedObject* x) { x->Unref(); });
  o->refs.store(1, std::memory_order_relaxed);
  o->referenced.store(1, std::memory_order_relaxed);
  o->record = GsbObjectRecord();
  o->kind = 0;
  o->indexed = o->decoded = true;
  o->waiting = false;
  o->credit = o->walked = o->told = 0;
  o->names.clear();
  o->nameLength = 0;
  const bool freeRoom = o->Bytes() > kKeptRoom;
  o->ringCounts.clear();
  o->points.clear();
  if (freeRoom) {
    o->ringCounts.shrink_to_fit();
    o->points.shrink_to_fit();
  }
  o->rings.Clear(freeRoom);
  delete[] o->segments.exchange(nullptr, std::memory_order_relaxed);
  const GsbHeader& h = header_;
  const ScratchGuard scratch{*this};
  // A record kept ahead has no segment records.
  if (withSegments) hintOffset_ = 0;
  uint32_t length = 0;
  bool view = false;
  const uint8_t* bytes = WholeRecord(offset, &length, why, true, &view);
  if (!bytes) return nullptr;
  const uint8_t kind = bytes[0];
  o->offset = offset;
  o->kind = kind;
  if (kind != kGsbRegion && kind != kGsbLine && kind != kGsbPoint) {
    // A kind the engine does not know: held, but it matches no search.
    o->record.kind = kind;
    o->record.length = length;
    o->record.name = o->record.name2 = {};
    o->bytes = o->Bytes();
    return o.release();
  }
  GsbObjectRecord& r = o->record;
  if (!DecodeGsbObjectRecord(bytes, length, h.IsCurrentLayout(), &r, why)) return nullptr;
  // The names end in NULs inside the record.
  const size_t nameLength = strnlen(r.name.data(), r.name.size());
  const size_t name2Length = strnlen(r.name2.data(), r.name2.size());
  o->names.reserve(nameLength + 1 + name2Length);
  o->names.assign(r.name.data(), nameLength);
  o->names.push_back('\0');
  o->names.append(r.name2.data(), name2Length);
  o->nameLength = uint32_t(nameLength);
  r.name = o->Name();
  r.name2 = std::string_view(o->Name2(), name2Length);
  if (kind != kGsbPoint) {
    if (r.points > h.maxPoints || r.rings > h.maxRings || r.segments > h.maxPoints) {
      *why = kOverMaxima;
      return nullptr;
    }
    o->ringCounts.resize(r.rings);
    if (!DecodeGsbRingCounts(bytes, r, o->ringCounts.data(), why)) return nullptr;
    const bool packedRoom = (h.flags & kGsbFlagPacked) != 0;
    const bool segmentRoom = packedRoom && (h.flags & kGsbFlagSegments) != 0;
    if (r.Packed()) {
      if ((r.points && !packedRoom) || (r.segments && !segmentRoom)) {
        *why = kNoRoom;
        return nullptr;
      }
    } else if (r.coordinateOffset % 4 != 0) {
      *why = kMisaligned;
      return nullptr;
    }
    // Raw points in the mapped view are read there when they are needed.
    o->decoded = r.Packed() || !view || (withSegments && r.segments);
    if (o->decoded) {
      o->points.resize(r.points);
      std::unique_ptr<SegmentRecord[]> segments;
      if (withSegments && r.segments) segments.reset(new SegmentRecord[r.segments]);
      if (!DecodeGsbCoordinates(bytes, r, o->points.data(), segments.get(), why)) return nullptr;
      o->segments.store(segments.release(), std::memory_order_relaxed);
    }
  }
  o->bytes = o->Bytes() + (o->segments.load(std::memory_order_relaxed)
                               ? sizeof(SegmentRecord) * size_t(r.segments)
                               : 0);
  return o.release();
}

bool PolygonSearch::Complete(SharedObject* o, bool index, const char** why) const {
  const GsbObjectRecord& r = o->record;
  if (!o->decoded) {
    // The record was whole and sound when the object was made: it is read
    // again for its points.
    uint32_t available = 0;
    const ScratchGuard scratch{*this};
    const uint8_t* bytes = RecordBytes(o->offset, r.length, &available, ReadsView());
    if (!bytes || available < r.length) {
      *why = kUnreadable;
      return false;
    }
    o->points.resize(r.points);
    if (!DecodeGsbCoordinates(bytes, r, o->points.data(), nullptr, why)) return false;
    o->decoded = true;
  }
  o->rings.Clear();
  o->indexed = index;
  if (o->kind == kGsbRegion || o->kind == kGsbLine) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < r.rings; ++i) {
      if (!o->rings.Add(o->points.data() + first, o->ringCounts[i], index)) {
        *why = kNoMemory;
        return false;
      }
      first += o->ringCounts[i];
    }
    if (index && !o->rings.MakeGrid()) {
      *why = kNoMemory;
      return false;
    }
    // Indexed, it is made for good: its rings hold its ring counts.
    if (index) std::vector<uint32_t>().swap(o->ringCounts);
  }
  o->bytes = o->Bytes() + (o->segments.load(std::memory_order_relaxed)
                               ? sizeof(SegmentRecord) * size_t(r.segments)
                               : 0);
  return true;
}

bool PolygonSearch::ContainsStored(const SharedObject& o, int32_t x, int32_t y) const {
  const GsbObjectRecord& r = o.record;
  uint32_t available = 0;
  const ScratchGuard scratch{*this};
  const uint8_t* bytes = RecordBytes(o.offset, r.length, &available, ReadsView());
  if (!bytes || available < r.length) {
    ReportLoad(o.offset, kUnreadable);
    return false;
  }
  // Left in the view only when raw: the record's check found room for its
  // points.
  return StoredRingsContain(bytes + r.coordinateOffset, o.ringCounts.data(), r.rings, x, y);
}

const SegmentRecord* PolygonSearch::SegmentsOf(SharedObject& object) const {
  if (const SegmentRecord* held = object.segments.load(std::memory_order_acquire)) return held;
  const GsbObjectRecord& r = object.record;
  // Decoded by this handle already, waiting for its check.
  for (const WaitingSegments& w : waitingSegments_)
    if (w.object == &object) return w.segments.get();
  // The record was whole and sound when the object was made: it is read
  // again for its segment streams alone.
  uint32_t available = 0;
  const ScratchGuard scratch{*this};
  const uint8_t* bytes = RecordBytes(object.offset, r.length, &available, ReadsView());
  const char* why = kUnreadable;
  std::unique_ptr<SegmentRecord[]> segments(new SegmentRecord[r.segments]);
  std::vector<RingPoint> points(r.points);
  if (bytes && available >= r.length &&
      DecodeGsbCoordinates(bytes, r, points.data(), segments.get(), &why)) {
    // Given to every handle of a stored object only as the file was
    // opened: decoded from bytes no check has passed yet, they are this
    // handle's until its next check.
    if (object.stored && !ReadsClean()) {
      object.Ref();
      waitingSegments_.push_back({&object, std::move(segments)});
      return waitingSegments_.back().segments.get();
    }
    return PublishSegments(object, std::move(segments));
  }
  ReportLoad(object.offset, why);
  return nullptr;
}

const SegmentRecord* PolygonSearch::PublishSegments(
    SharedObject& object, std::unique_ptr<SegmentRecord[]> segments) const {
  const SegmentRecord* expected = nullptr;
  if (object.segments.compare_exchange_strong(expected, segments.get(),
                                              std::memory_order_acq_rel)) {
    // A store that holds the object counts them from now on; an object
    // still this handle's own (waiting for its check, or too large for the
    // store) carries them in its size, which the store counts when it
    // takes the object.
    const size_t bytes = sizeof(SegmentRecord) * size_t(object.record.segments);
    if (object.stored)
      shared_->objects.Grow(&object, bytes);
    else
      object.bytes += bytes;
    return segments.release();
  }
  return expected;  // another handle's, decoded meanwhile
}

SharedObject* PolygonSearch::Admitted(SharedObject* object) {
  // The store gives what it holds to every handle of the file: only what a
  // check has told to be the file as opened.
  if (ReadsClean()) return shared_->objects.Insert(object);
  // A call that admits very many checks the file itself now and then, so
  // that what waits stays bounded.
  if (waitingObjects_.size() >= kWaitingMost && reads_.AsTaken(file_)) Publish();
  object->waiting = true;
  object->Ref();
  waitingObjects_.push_back(object);
  return object;
}

void PolygonSearch::Publish() {
  // Objects wait only in a handle that shares a store.
  for (SharedObject* o : waitingObjects_) {
    // The views that show it go on showing it, the store's or, when
    // another handle's was taken meanwhile, their own.
    o->waiting = false;
    shared_->objects.Insert(o)->Unref();
  }
  waitingObjects_.clear();
  for (WaitingSegments& w : waitingSegments_) {
    PublishSegments(*w.object, std::move(w.segments));
    w.object->Unref();
  }
  waitingSegments_.clear();
  if (pagesHeld_) pagesHeld_->PublishHeld();
}

void PolygonSearch::ForgetWaiting() {
  for (SharedObject* o : waitingObjects_) {
    o->waiting = false;
    o->Unref();
  }
  waitingObjects_.clear();
  for (WaitingSegments& w : waitingSegments_) w.object->Unref();
  waitingSegments_.clear();
  if (pagesHeld_) pagesHeld_->DropHeld();
}

void PolygonSearch::TellWalks(PolygonObject* view) {
  SharedObject* o = view->Object();
  if (!o || o->indexed || o->walked <= o->told || !Large(*o)) return;
  shared_->objects.AddCredit(view->Key(), o->walked - o->told);
  o->told = o->walked;
}

void PolygonSearch::Promote(PolygonObject* view) {
  const uint64_t offset = view->Key();
  ObjectStore& store = shared_->objects;
  if (SharedObject* held = store.Find(offset)) {
    view->Show(offset, held);
    return;
  }
  SharedObject* own = view->Object();
  const uint64_t bytes = IndexedBytes(*own);
  const bool take = store.Fits(bytes) || store.Replace(bytes, own->record.points);
  if (!take && !Ripe(*own, true)) return;
  const char* why = nullptr;
  if (!Complete(own, true, &why)) {
    // The view gives it up: the next fetch decodes it again.
    cacheIndex_.Erase(offset);
    view->Empty();
    ReportLoad(offset, why);
    return;
  }
  if (take) view->Show(offset, Admitted(view->Release()));
}

PolygonObject* PolygonSearch::FetchObject(uint64_t offset, bool segments) {
  if (!open_) return nullptr;
  ObjectStore& store = shared_->objects;
  const bool turning = store.Turning();
  const uint64_t viewEnd = std::min<uint64_t>(file_.ViewSize(), fileSize_);
  const bool readsRecord = turning && RecordsMapped() && offset < viewEnd;
  const uint8_t* record = nullptr;
  if (readsRecord) {
    // Most objects of a file far larger than the store are read again: the
    // record's first lines (and the walk of the page tables to them) are
    // asked for first, so that the work on the pool overlaps their miss.
    record = shared_->records.Bytes(offset, kGsbRecordPointsAt + 4, false);
    if (!record) {
      record = file_.View() + offset;
      NoteFileRead();
    }
    __builtin_prefetch(record);
    __builtin_prefetch(record + 64);
  }
  if (offset) {
    // The view used last is asked for again by the queries on what a search
    // found: it is looked at before the index.
    const uint8_t head = links_[kEnds].next;
    PolygonObject* hit =
        head != kEnds && views_[head]->IsKey(offset) ? views_[head] : cacheIndex_.Find(offset);
    if (hit) {
      // Met again, a large object whose walks have paid for its index gets
      // it.
      if (const SharedObject* o = hit->Object(); o && !o->indexed && Large(*o) && Ripe(*o)) {
        Promote(hit);
        if (!hit->IsLoaded()) return nullptr;
      }
      if (segments && hit->SegmentCount() && !hit->Segments()) return nullptr;
      MoveToHead(hit->Slot());
      return hit;
    }
  }
  // The store's entry is asked for before the work on the pool, so that its
  // miss overlaps that work rather than following it; but not when the
  // store will not be asked (below): the address alone may cost a walk of
  // the page tables.
  if (offset && (!turning || probeAll_ || (skipped_ + 1) % kProbeEvery == 0))
    store.Prefetch(offset);
  if (turning && !shrunk_) Shrink();
  const uint8_t last = links_[kEnds].previous;
  PolygonObject* victim = last == kEnds ? nullptr : views_[last];
  if (victim && victim->IsLoaded() && created_ < cacheSize_) {
    // A pool that cannot grow any further keeps the views it has.
    if (AddObject())
      victim = views_[links_[kEnds].previous];
    else
      cacheSize_ = created_;
  }
  if (!victim) return nullptr;
  if (victim->IsLoaded()) {
    TellWalks(victim);
    cacheIndex_.Erase(victim->Key());
  }
  SharedObject* own = victim->TakeOwn();
  // A large object costs far more to decode than asking the store.
  bool large = false;
  if (readsRecord && viewEnd - offset >= kGsbRecordPointsAt + 4) {
    large = (record[0] == kGsbRegion || record[0] == kGsbLine) &&
            QLoadU32LE(record + kGsbRecordPointsAt) >= kLightFrom;
  }
  // A store in turnover holds few of the objects asked for, and asking it
  // (and offering it what was decoded) costs more than decoding a small
  // object unless it finds many: the handle then asks it for one fetch of
  // a small object in kProbeEvery only, and for every fetch again once those
  // find at least one object in kProbeWorth of their asks.
  bool probe = offset != 0;
  if (probe && turning && !probeAll_ && !large) probe = ++skipped_ % kProbeEvery == 0;
  SharedObject* object = probe ? store.Find(offset) : nullptr;
  if (probe && turning && !large) {
    probeHits_ += object != nullptr;
    if (++probes_ == kProbeWindow) {
      probeAll_ = probeHits_ * kProbeWorth >= probes_;
      probes_ = probeHits_ = 0;
    }
  }
  if (object) {
    // The test that follows reads these; their misses overlap the work here.
    object->rings.Prefetch();
    __builtin_prefetch(object->points.data());
  }
  if (object && own) own->Unref();
  if (!object) {
    const char* why = nullptr;
    object = Decode(offset, segments, &why, own);
    if (!object) {
      ReportLoad(offset, why);
      return nullptr;
    }
    // A large object is indexed when the store takes it: when it fits, or
    // when its walks have paid for the index and the full store admits it.
    // Else it is decoded without its index, its view's own.
    const bool large = Large(*object);
    bool index = !large, admitted = false;
    // A reader that passes once over the file offers the store nothing.
    const bool offers = probe && runBudget_ == 0;
    if (large && offers) {
      object->credit = store.Credit(offset);
      const uint64_t bytes = IndexedBytes(*object);
      index = admitted =
          store.Fits(bytes) || (Ripe(*object) && store.Replace(bytes, object->record.points));
    } else if (!large && offers) {
      admitted = store.Admit(DecodedBytes(*object), &offered_);
    }
    // Not indexed, the rings are tested where they are stored when they can
    // be: a large object until it has earned its index, a small one that
    // the store does not take (a file far larger than the store meets most
    // of its objects once in a while, and decoding them costs more than
    // the one test a lookup makes).
    if ((!index || (!large && !admitted)) && !object->decoded) {
      object->indexed = false;
    } else if (!Complete(object, index, &why)) {
      object->Unref();
      ReportLoad(offset, why);
      return nullptr;
    }
    if (admitted) object = Admitted(object);
  }
  victim->Show(offset, object);
  cacheIndex_.Insert(offset, victim);
  MoveToHead(victim->Slot());
  if (segments && victim->SegmentCount() && !victim->Segments()) return nullptr;
  return victim;
}

PolygonObject* PolygonSearch::NextByName(const char* name, uint64_t* offset, bool* failed) {
  NameEntry entry;
  if (!NextNameEntry(name, &entry)) return nullptr;
  *offset = entry.offset;
  PolygonObject* object = FetchObject(*offset);
  if (!object && failed) *failed = true;
  return object;
}

bool PolygonSearch::NextNameEntry(const char* name, NameEntry* entry) {
  if (!open_ || !names_->IsOpen()) return false;
  NoteFileRead();  // the tree's pages
  // The key buffer holds the longest key a tree can declare.
  static_assert(sizeof entry->key > UINT8_MAX);
  uint8_t data[kGsbNameDataSize];
  bool found;
  if (name) {
    std::memset(nameKey_, 0, sizeof nameKey_);
    std::memcpy(nameKey_, name, strnlen(name, sizeof nameKey_ - 1));
    found = names_->Find(nameKey_, entry->key, data, true);
  } else {
    found = names_->FindNext(entry->key, data);
  }
  if (!found) return false;
  entry->keyLength = names_->KeyLength();
  entry->offset = QLoadU64LE(data);
  return true;
}

int32_t PolygonSearch::SetSearchDistance(uint32_t distance) {
  if (distance < uint32_t(kSearchDistanceMin)) {
    searchDistance_ = kSearchDistanceMin;
    return -1;
  }
  if (distance > uint32_t(kSearchDistanceMax)) {
    searchDistance_ = kSearchDistanceMax;
    return -1;
  }
  searchDistance_ = int32_t(distance);
  return 1;
}

bool PolygonSearch::GetFileInfo(pipObjectFileInfoStruct* out) const {
  if (!open_) return false;
  FillFileInfo(header_, out);
  return true;
}

bool PolygonSearch::GetExtraInfo(pipObjectFileExtraInfoStruct* out) const {
  std::memset(out, 0, sizeof *out);
  if (!open_ || header_.hasExtension != 1) return false;
  GsbExtension e;
  DecodeGsbExtension(headerBytes_ + kGsbHeaderSize, kGsbExtensionSize, &e, nullptr);
  FillGsbExtraInfo(e, out);
  return true;
}

int32_t pipObjectFileQueryIntern(pipContext* context, const char* path,
                                 pipObjectFileInfoStruct* out) {
  if (!out) return -1;
  pipError& error = context->Error();
  if (!PairReadable(error, path ? path : "", kLineQueryNotBoundaryFile)) return -1;
  QFile file(error);
  if (!file.Open(path, QFile::kRead)) return -1;
  uint8_t bytes[kGsbHeaderSize];
  const bool read = file.Read(bytes, kGsbHeaderSize, true) == int64_t(kGsbHeaderSize);
  const int64_t size = file.Size();
  file.Close();
  if (!read) {
    ReportHeaderRead(error, path, size, kGsbHeaderSize, kLineQueryNotBoundaryFile);
    return -1;
  }
  GsbHeader header;
  const char* why = "cannot be read.";
  if (size < 0 || !DecodeGsbHeader(bytes, kGsbHeaderSize, uint64_t(size), &header, &why)) {
    ReportHeader(error, path, bytes, why, kLineQueryNotBoundaryFile);
    return -1;
  }
  FillFileInfo(header, out);
  if (header.magic == kGsbMagicTax) out->flags |= kGsbFlagTax;
  return 1;
}
