// The read side of a boundary file: PolygonSearch opens a file, checks its
// header, opens its spatial index and name index, and fetches object records
// decoded.
//
// The handles of one file in one process share what they decode: the file
// (QFileIdentity of the file the handle opened, in the same mode & 3) is
// looked up in a table of the process at open, and its decoded index pages
// (rtPageStore) and decoded objects (ObjectStore) are shared by every handle
// that has it open, and released with the last. A file rebuilt and renamed
// over the path is another file: a handle opened after it reads the new one,
// the handles opened before keep reading the old one until closed.
//
// Decoded objects are never changed once published (but for their segment
// records, added once at their first need), and counted: a handle's views
// (PolygonObject) hold a count on the objects they show, so that an object
// that gives way in the store stays whole for the views still showing it.
// Each handle keeps a small pool of views in least-recently-used order, with
// a hash index from record offsets to the views holding them.
// pipObjectFileObject is the object behind an object-file handle.
//
// What is decoded follows the search: the rings of regions and lines always,
// their segment records only when a search or query needs them (a radius,
// a distance to a border).
//
// The index of a large object's rings (RingSet, boundary/rings/rings.h)
// costs many times a walk of its points, and pays only for an object met
// again: it is made when the object goes into a store that has room for
// it. While the store is full, a miss decodes the object's record alone
// (its view's own): a point is
// tested against its rings as they lie in the mapped file, or (packed, or
// in a file read by the system) against its points decoded without an
// index; the walks of its points are counted for its offset. An object
// walked over kWalksBeforeIndex times its points has cost as much as its
// index: met again, it gets one when the store takes it (Replace), or, when
// those walks were in its view, for the view alone. A small object the full
// store does not take is tested where it lies as well, its points never
// decoded.
//
// Records are read from the process's view of the file, but while the
// store takes every object it meets (it has a budget and has not been
// full), the record of an object it has room for is read once, by a call
// on a file of the handle's own: the store keeps the object decoded, and
// the view would keep the record's pages, and the neighbours the system
// maps with them, beside it.
//
// Once the store turns over, records are read where they lie: in the
// view, or, for a file of at most kCopyTimesBudget times the store's
// budget, in the copy of the file the handles share (RecordCopy), made a
// piece at a time as the records of each piece are read often.
//
// A handle that passes once over the whole file by name (ReadInRuns, an
// export) reads the records of its walk ahead of it instead: a window of
// the name order's entries at a time, their records in the file's order,
// those near one another by one call, into a room of its own. Names out of
// the records' order cost a pass over the records a window, not a call a
// record.
//
// Contracts on the border cases:
//   - The shared store keeps by mode & 3: 0 one object, 1, 2 and 3 5, 20 or
//     100 MiB worth of decoded objects, counted whole (the objects, their
//     names, points and ring indexes, their segment records once decoded);
//     an object larger than the budget stays its view's. A handle's pool of
//     views holds as
//     many as CacheCount gives (sized by the header's maxima: at least 2; 2
//     for a file of points only; 1 for mode 0), at most kViewsMax; for a
//     file of at most kFewObjects objects, at most kViewsShared until the
//     store first has to let objects go (until then every view shows an
//     object the store keeps anyway, so that the views hold no memory of
//     their own but themselves; in a file of more objects the pool's share
//     of them is too small for more views to be worth their misses). While
//     the store turns over (most objects asked for are not held), a handle
//     asks it for one fetch in kProbeEvery, and for every fetch again once
//     those asks find at least one object in kProbeWorth.
//   - An object loads only when its record is whole and consistent: its
//     length, counts and offsets within the record and within the header's
//     maxima, its ring counts adding up to its point count, its packed
//     streams sound (its segment streams when its segment records are
//     needed). A load that fails reports code 111 with the record's offset
//     and leaves its view empty.
//   - The header's maxima bound every record, so a header whose maxima
//     cannot fit the file (a record longer than the file, more points or
//     rings than the file can hold) does not open.
//   - Texts read from the file are copied no further than their field and the
//     record's end; names come out at most 127 characters.
//   - A point on a region's border is inside it.
//   - A file changed in place under its handles (written over, cut short,
//     another file copied over it) is read as it was opened or not at all.
//     What a handle reads of the file's bytes, in the view or by calls, is
//     noted (NoteFileRead); at the end of each call of the interface that
//     read any (and before the next), the file's identity is checked
//     against the one it had at the open (device, inode, size, time of
//     change: one call to the system, StillAsOpened), however many objects,
//     pages or records the call read. A call whose reads fail the check
//     fails (code 107, ReportChanged), and the handle lets go of what it
//     decoded (ForgetChanged). What a handle decodes for every handle of the
//     file (an object the store admits, a stored object's segment records,
//     an index page) is shared only once a check has passed after the reads
//     it was decoded from: at once when nothing was read since the last
//     check (ReadsClean: it was decoded from the store, the copy of a piece
//     or the records kept ahead, all read as the file was opened), else
//     held by the handle for its own use until the check at the end of the
//     call (Publish). Reads that no check needs to cover: the objects the
//     store holds, the pieces of the copy (RecordCopy, copied while the
//     file was unchanged), the index pages the page store has published. A
//     call that reads only these costs no call to the system and answers as
//     the file was opened, before the change and after. A page the file no
//     longer has reads as zeroes (platform/viewguard.h), which the check
//     tells.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/packedint.h"
#include "base/qfile.h"
#include "base/qtree.h"
#include "boundary/context/mainintn.h"
#include "boundary/format/format.h"
#include "boundary/search/recordcopy_internal.h"
#include "boundary/search/spindex_internal.h"
#include "boundary/rings/rings.h"
#include "zonelib.h"

class PolygonSearch;
struct SpatialPolygonNode;

inline constexpr int32_t kSearchDistanceDefault = 366000;
inline constexpr int32_t kSearchDistanceMin = 2738;
inline constexpr int32_t kSearchDistanceMax = 36521358;
inline constexpr size_t kNameKeyBufferSize = 10;
inline constexpr uint32_t kCacheMiB = 1048576;
// A store that turns over copies the file it reads (RecordCopy) when the
// file is at most this many times its budget.
inline constexpr uint64_t kCopyTimesBudget = 10;
// Bytes an object's first read takes: most records whole in one read.
inline constexpr uint32_t kFirstReadBytes = 4096;
// The walks of an object's points (tests without its index) that cost
// about as much as making the index of its rings.
inline constexpr uint32_t kWalksBeforeIndex = 48;

// Report lines of the reader (source "polysrch").
inline constexpr int kLineNotBoundaryFile = 325;
inline constexpr int kLineQueryNotBoundaryFile = 1158;
inline constexpr int kLineTooManyParts = 746;
inline constexpr int kLineTooManyPoints = 764;
inline constexpr const char* kPolysrchSource = "polysrch";
inline constexpr const char* kObjectTooManyPartsText =
    "Object to large for input size (too many polygons).";
inline constexpr const char* kObjectTooManyPointsText =
    "Object to large for input size (too many points).";

// The largest number of points one packed stream can hold: its checkpoint
// part (at most 255 bytes, two entries a byte) reaches one boundary per 128
// values.
inline constexpr uint64_t kPackedValuesMax =
    (2 * kPackedCheckpointMaxBytes + 1) * kPackedBlockValues;

// Record offsets to the objects (T) holding them: open addressing over a
// table of at least one and a half times the entries, so that a lookup
// costs the same for any number of them. Each entry may carry a Hint of its object (addresses
// its user reads next), so that those can be asked for from the entry
// without waiting for the object itself.
struct NoHint {};
template <class T, class Hint = NoHint>
class OffsetIndex {
 public:
  struct Entry {
    uint64_t offset;  // 0: free
    T* object;
    [[no_unique_address]] Hint hint;
  };
  // Room for objects entries, keeping those held.
  void Reserve(size_t objects) {
    const size_t size = std::bit_ceil(std::max<size_t>(objects + objects / 2 + 1, 8));
    if (size <= entries_.size()) return;
    std::vector<Entry> held;
    for (const Entry& e : entries_)
      if (e.offset) held.push_back(e);
    entries_.assign(size, Entry{0, nullptr, Hint{}});
    mask_ = size - 1;
    for (const Entry& e : held) Insert(e.offset, e.object, e.hint);
  }
  // The table and its size less one, for a reader that only asks for the
  // line a search will start at (HomeIn).
  const Entry* Table() const { return entries_.data(); }
  size_t Mask() const { return mask_; }
  // The first entry a search in a table of mask + 1 entries looks at.
  static size_t HomeIn(uint64_t offset, size_t mask) {
    // Record offsets are multiples of 4 spread over the file: a
    // multiplicative hash spreads them over the table.
    return size_t((offset * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  }
  const Entry* FindEntry(uint64_t offset) const {
    if (entries_.empty()) return nullptr;
    for (size_t i = Home(offset);; i = (i + 1) & mask_) {
      const Entry& e = entries_[i];
      if (e.offset == offset) return &e;
      if (e.offset == 0) return nullptr;
    }
  }
  T* Find(uint64_t offset) const {
    const Entry* e = FindEntry(offset);
    return e ? e->object : nullptr;
  }
  // After a Reserve that makes room for it.
  void Insert(uint64_t offset, T* object, Hint hint = Hint{}) {
    size_t i = Home(offset);
    while (entries_[i].offset != 0 && entries_[i].offset != offset) i = (i + 1) & mask_;
    entries_[i] = {offset, object, hint};
  }
  void Erase(uint64_t offset) {
    if (entries_.empty()) return;
    size_t i = Home(offset);
    while (entries_[i].offset != offset) {
      if (entries_[i].offset == 0) return;
      i = (i + 1) & mask_;
    }
    // Backward shift: later entries of the run move up when their home allows.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (entries_[j].offset == 0) break;
      const size_t home = Home(entries_[j].offset);
      const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (between) continue;
      entries_[i] = entries_[j];
      i = j;
    }
    entries_[i] = {0, nullptr, Hint{}};
  }

 private:
  size_t Home(uint64_t offset) const { return HomeIn(offset, mask_); }
  std::vector<Entry> entries_;
  size_t mask_ = 0;
};

// One object record decoded, shared by the handles of its file; nothing in
// it changes once it is published but segments, set once from null. What a
// containment test reads (its count, kind, rings and points) comes first, in
// its first 128 bytes.
struct SharedObject {
  SharedObject() = default;
  ~SharedObject() { delete[] segments.load(std::memory_order_relaxed); }
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  void Ref() { refs.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The memory it holds, segment records aside (the strings' own room
  // only when they do not fit in place).
  size_t Bytes() const {
    auto text = [](const std::string& t) {
      return t.capacity() > std::string().capacity() ? t.capacity() + 1 : 0;
    };
    return sizeof *this + text(names) + ringCounts.capacity() * sizeof(uint32_t) +
           points.capacity() * sizeof(RingPoint) + rings.Bytes();
  }

  std::atomic<uint32_t> refs{1};
  // Set when the store takes it, before it is published; an object never
  // taken is its view's alone, and refilled by it.
  bool stored = false;
  // Admitted by the store, but decoded from bytes no check has passed yet:
  // its handle keeps it (never filled again) until its next check
  // (PolygonSearch::StillAsOpened), which gives it to the store when it
  // passes.
  bool waiting = false;
  // Set by every use, cleared by the store's clock sweep.
  std::atomic<uint8_t> referenced{1};
  uint8_t kind = 0;  // record.kind's copy
  // Its rings carry their indexes and grid (every object a store holds);
  // its points are decoded and its rings made (else its rings are tested
  // where they are stored).
  bool indexed = true;
  bool decoded = true;
  RingSet rings;
  std::vector<RingPoint> points;
  uint64_t offset = 0;
  size_t bytes = 0;
  GsbObjectRecord record;  // its names view names below
  // The name, a NUL and the second name, in one string (most fit in place).
  std::string names;
  uint32_t nameLength = 0;
  std::string_view Name() const { return {names.data(), nameLength}; }
  const char* Name2() const {
    return nameLength < names.size() ? names.c_str() + nameLength + 1 : "";
  }
  std::vector<uint32_t> ringCounts;
  // record.segments records, decoded at their first need (new[]).
  std::atomic<const SegmentRecord*> segments{nullptr};
  // Of an object not indexed (its view's alone): the points walked for its
  // offset before it was decoded (the store's Credit), the points its tests
  // have walked since, and how many of those the store knows of.
  uint64_t credit = 0;
  uint64_t walked = 0;
  uint64_t told = 0;
};

// The decoded objects of one file, shared by its handles: shards of a map
// from record offsets, each under its own lock, holding together at most
// the store's budget in bytes. An object offered is taken when it fits
// beside those held; once the store is full, one in kAdmitEvery of the
// objects a handle offers is taken, so that a file far larger than the
// budget does not pay for a turnover at every lookup (the objects not taken
// stay their views' own). What is taken beyond the budget lets others go,
// by a clock sweep that goes round the shards, one object from each in
// turn (the object just taken always stays).
//
// The store also counts, for the offsets of large objects that it does not
// hold, the points walked over by tests without an index (Credit), until it
// takes them. A large object that the store takes while it is full costs
// its index, and lets others go that will be walked over again: such
// objects together may cost no more than a share of all those walks
// (Replace).
class ObjectStore {
 public:
  explicit ObjectStore(uint64_t budget) : budget_(budget) {}
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // The object held for offset, with a count for the caller; or null.
  SharedObject* Find(uint64_t offset);
  // Asks for the line where Find(offset) will look, without the shard's
  // lock: a caller that has other work before its Find overlaps the miss
  // with it. The table read may be one the shard has since replaced; an
  // address asked for is only a hint and never read.
  void Prefetch(uint64_t offset) const {
    const Shard& shard = ShardOf(offset);
    const auto* table = shard.table.load(std::memory_order_relaxed);
    const size_t mask = shard.mask.load(std::memory_order_relaxed);
    if (table) __builtin_prefetch(table + OffsetIndex<SharedObject, Hint>::HomeIn(offset, mask));
  }
  // Whether an object of bytes would fit beside those held now (Fits
  // without its mark).
  bool Room(uint64_t bytes) const {
    return bytes <= budget_ && bytes_.load(std::memory_order_relaxed) + bytes <= budget_;
  }
  // Whether an object of bytes fits beside those held now; when it does
  // not, the store is full (Turning).
  bool Fits(uint64_t bytes) {
    if (bytes <= budget_ && bytes_.load(std::memory_order_relaxed) + bytes <= budget_) return true;
    if (!turning_.load(std::memory_order_relaxed)) turning_.store(true, std::memory_order_relaxed);
    return false;
  }
  // Whether an object of bytes offered now would be taken: one that fits,
  // or, while the store is full, one in kAdmitEvery of the caller's offers
  // (*offered, the caller's own count); never one larger than the budget.
  // A store once full stays about full: it is then not asked whether the
  // object fits.
  bool Admit(uint64_t bytes, uint32_t* offered);
  static constexpr uint32_t kAdmitEvery = 16;
  // Takes made (admitted, given with the caller's count), letting others
  // go; gives the one held for its offset already (made dropped) or made,
  // with a count for the caller. An object larger than the budget is not
  // taken.
  SharedObject* Insert(SharedObject* made);
  // Counts bytes more in object's size when the store holds it (its
  // segment records, decoded after it was taken), letting others go.
  void Grow(SharedObject* object, size_t bytes);
  // The points walked for offset since the store last took or let go its
  // object (0 when it has lost count), and more of them.
  uint64_t Credit(uint64_t offset);
  void AddCredit(uint64_t offset, uint64_t points);
  // Whether an object of bytes and points may be taken into the full store
  // now: while all the points of such objects, times
  // kWalksPerReplacedPoint, stay within all the points walked. Counts it
  // when it may.
  bool Replace(uint64_t bytes, uint64_t points);
  static constexpr uint64_t kWalksPerReplacedPoint = 4 * uint64_t{kWalksBeforeIndex};
  // Objects held now, and the bytes counted for them (for checks).
  size_t Count() const;
  uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }
  uint64_t Budget() const { return budget_; }
  // The bytes its objects hold, counted again one by one (for checks).
  uint64_t HeldBytes() const;
  // The store has been full: most objects asked for are not held, and
  // their records will be read.
  bool Turning() const { return turning_.load(std::memory_order_relaxed); }
  // The store takes every object it meets (it has a budget and has not
  // been full): each record is read once.
  bool Filling() const { return budget_ > 0 && !Turning(); }

 private:
  static constexpr size_t kShards = 64;
  // Offsets whose walks a shard counts, at one place each by a hash.
  static constexpr size_t kCreditsPerShard = 64;
  // A shard's lock, held for a few loads and stores: a waiter spins
  // (yielding the processor after a while) rather than sleeping, so that
  // taking it costs one atomic exchange and letting it go a plain store.
  class ShardLock {
   public:
    void lock() {
      while (held_.exchange(true, std::memory_order_acquire))
        for (uint32_t spins = 0; held_.load(std::memory_order_relaxed); ++spins)
          if (spins >= kSpins) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

   private:
    static constexpr uint32_t kSpins = 64;
    std::atomic<bool> held_{false};
  };
  // Where an object's rings and their bands (or, without an index, its
  // points) lie, asked for with the object.
  struct Hint {
    const void* first = nullptr;
    const void* second = nullptr;
  };
  struct Walked {
    uint64_t offset = 0;
    uint64_t points = 0;
  };
  struct alignas(64) Shard {
    mutable ShardLock mutex;
    OffsetIndex<SharedObject, Hint> byOffset;
    // byOffset's table and mask as last set under the lock, for Prefetch.
    std::atomic<const OffsetIndex<SharedObject, Hint>::Entry*> table{nullptr};
    std::atomic<size_t> mask{0};
    std::vector<SharedObject*> clock;
    size_t hand = 0;
    std::unique_ptr<Walked[]> walked;  // made at the first count
  };
  static size_t ShardIndex(uint64_t offset) {
    return size_t((offset * 0x9E3779B97F4A7C15ull) >> 58) % kShards;
  }
  static size_t CreditIndex(uint64_t offset) {
    return size_t((offset * 0x9E3779B97F4A7C15ull) >> 32) % kCreditsPerShard;
  }
  Shard& ShardOf(uint64_t offset) { return shards_[ShardIndex(offset)]; }
  const Shard& ShardOf(uint64_t offset) const { return shards_[ShardIndex(offset)]; }
  // Lets one object go (not keep) from the next shard of the sweep that
  // has one not used since the sweep last passed; false when none has.
  bool LetOneGo(const SharedObject* keep);
  void LetGoBeyondBudget(const SharedObject* keep) {
    while (bytes_.load(std::memory_order_relaxed) > budget_ && LetOneGo(keep)) {
    }
  }

  // Read by every fetch that misses its views.
  const uint64_t budget_;
  std::atomic<bool> turning_{false};
  // Written at every object taken or let go, apart from what is only read.
  alignas(64) std::atomic<uint64_t> bytes_{0};
  std::atomic<size_t> sweep_{0};       // the shard the sweep visits next
  std::atomic<uint64_t> walked_{0};    // points, by AddCredit
  std::atomic<uint64_t> replaced_{0};  // points, by Replace
  Shard shards_[kShards];
};

// What the handles of one file share.
struct SharedBoundaryFile {
  explicit SharedBoundaryFile(uint64_t objectBudget) : file(error), objects(objectBudget) {}
  pipError error;  // of the file below, which only the page store reads
  QFile file;
  std::shared_ptr<rtPageStore> pages;  // null for a file of the old grid index
  ObjectStore objects;
  // The records read where they lie while the store turns over.
  RecordCopy records;
  // A handle has found the file changed since it was opened: a handle
  // opened later does not share what these decoded.
  std::atomic<bool> changed{false};
};

// A view of one decoded object, in a handle's pool.
class PolygonObject {
 public:
  PolygonObject(const PolygonSearch& owner, uint8_t slot);
  ~PolygonObject();
  PolygonObject(const PolygonObject&) = delete;
  PolygonObject& operator=(const PolygonObject&) = delete;

  bool IsKey(uint64_t offset) const { return key_ == offset; }
  bool IsLoaded() const { return key_ != 0; }
  // Its place in its pool.
  uint8_t Slot() const { return slot_; }

  // Shows object (whose count it takes over) for offset.
  void Show(uint64_t offset, SharedObject* object);
  void Empty();
  // The object shown, and the same given away with its count (the view
  // keeps its key, to be shown again).
  SharedObject* Object() const { return object_; }
  SharedObject* Release() {
    SharedObject* o = object_;
    object_ = nullptr;
    return o;
  }
  // Empties the view and gives its object when that is its own (never
  // taken by the store), to be filled again; else null.
  SharedObject* TakeOwn();

  uint64_t Key() const { return key_; }
  // The kind byte: 0 region, 1 line, 2 point; others load and match nothing.
  uint8_t Kind() const { return O().kind; }
  const GsbObjectRecord& Record() const { return O().record; }
  // Both terminated.
  const char* Name() const { return O().names.c_str(); }
  std::string_view NameView() const { return O().Name(); }
  const char* Name2() const { return O().Name2(); }
  uint32_t SegmentCount() const { return O().record.segments; }
  uint32_t RecordNumber() const;

  // Points of all rings and number of rings (a point object: 1 and 1).
  int32_t GetNumCoords(uint32_t* points, uint32_t* parts) const;
  // Copies the per-ring counts and the points; -1 (code 103 reported) when
  // the caller's room is too small.
  int32_t GetCoords(int32_t* points, uint32_t maxPoints, uint32_t* partCounts, uint32_t maxParts,
                    uint32_t* parts) const;
  bool ContainsPoint(int32_t x, int32_t y) const;
  bool PointWithin(int32_t x, int32_t y, uint32_t radius) const;
  int32_t DistanceToPoint(int32_t x, int32_t y) const;
  double DistanceToRings(int32_t x, int32_t y, int32_t* nearestX, int32_t* nearestY) const;
  // The buffer tests on the segment records (false / -1 without records, or
  // when they cannot be decoded, which is reported).
  bool WithinRadius(int32_t x, int32_t y, uint32_t radius) const;
  int32_t SegmentDistance(int32_t x, int32_t y) const;
  // The segment records, decoded at their first need; null when the object
  // has none or they cannot be decoded (reported).
  const SegmentRecord* Segments() const;

 private:
  static const SharedObject kNothing;
  const SharedObject& O() const { return object_ ? *object_ : kNothing; }
  // Decodes the points of an object whose rings are tested where they are
  // stored, for the queries that read them; false (reported) when they
  // cannot be read.
  bool Decoded() const;
  SegmentFrame Frame() const;

  const PolygonSearch& owner_;
  uint64_t key_ = 0;
  SharedObject* object_ = nullptr;
  uint8_t slot_;
};

using PolygonCacheIndex = OffsetIndex<PolygonObject>;

class PolygonSearch {
 public:
  // Opens path; IsOpen tells whether every step worked (the reasons are
  // reported to error).
  PolygonSearch(const char* path, uint32_t mode, pipErrorRef error);
  ~PolygonSearch();
  PolygonSearch(const PolygonSearch&) = delete;
  PolygonSearch& operator=(const PolygonSearch&) = delete;

  bool IsOpen() const { return open_; }

  // The object at offset, through the pool, with its segment records when
  // segments; null (reported) when it cannot be loaded. Valid until the
  // pool reuses its view: the next fetch may reuse any view but the one it
  // returns.
  PolygonObject* FetchObject(uint64_t offset, bool segments = false);
  // The segment records of object, decoded now when they were not; null
  // (reported) when they cannot be decoded.
  const SegmentRecord* SegmentsOf(SharedObject& object) const;
  // With a name: the first object in name order whose name begins with its
  // first 9 characters (or the entry before, when none does); with none: the
  // next object in name order. Null at the end or on failure (failed, when
  // given, set for an object that cannot be loaded).
  PolygonObject* NextByName(const char* name, uint64_t* offset, bool* failed = nullptr);
  // A name-tree entry: its key (the first characters of its object's name,
  // as many as the tree's key length) and its object's offset.
  struct NameEntry {
    uint8_t key[256];
    uint8_t keyLength;
    uint64_t offset;
  };
  // The entry NextByName would give the object of, without fetching the
  // object; false at the end.
  bool NextNameEntry(const char* name, NameEntry* entry);
  // The name of the object whose record starts at offset, read from the
  // record alone (nothing is decoded): for walks that look at many names
  // and fetch few of their objects. An object of a kind the engine does not
  // know has none. False (reported) when the record cannot be read.
  // A record read by a call (not in the view) is kept until ForgetNamed,
  // up to NamedBytesMost bytes of them in all, so that fetching an object
  // whose name was read does not read its record again: a walk by name
  // reads the names of a key's objects, then fetches those that match.
  bool NameAt(uint64_t offset, std::string* name) const;
  void ForgetNamed() const {
    named_.clear();
    namedUsed_ = 0;
    namedNext_ = 0;
  }
  static constexpr size_t kNamedBytesKept = size_t{1} << 20;
  // The bytes of the records NameAt keeps at most: kNamedBytesKept, or for
  // a handle that reads in runs the file's longest record when longer.
  size_t NamedBytesMost() const {
    if (runBudget_ == 0) return kNamedBytesKept;
    return std::max<size_t>(kNamedBytesKept,
                            std::max<size_t>(header_.maxRecordLength, kGsbRecordPrefixSize));
  }

  int32_t GetSearchDistance() const { return searchDistance_; }
  // 1 when 2738 <= d <= 36521358; else the nearest bound is stored and -1.
  int32_t SetSearchDistance(uint32_t distance);

  bool GetFileInfo(pipObjectFileInfoStruct* out) const;
  bool GetExtraInfo(pipObjectFileExtraInfoStruct* out) const;
  bool IsTaxFile() const { return header_.magic == kGsbMagicTax; }

  const GsbHeader& Header() const { return header_; }
  uint16_t CoordinateKind() const { return header_.coordinateKind; }
  SpatialIndex* Index() const { return index_.get(); }
  // The file the records are read from, for readers that need no more of a
  // record than its first bytes (no pool slot is taken).
  QFile& File() { return file_; }
  pipError& Error() const { return *error_; }
  // For a reader that passes once over the whole file by name and reads
  // no segment records (an export): from now on its walks by name read the
  // records ahead of them in runs (ReadAhead) into a room of budget bytes
  // (at most kRunBudgetMost; the window's entries take some 28 bytes each
  // beside it), the records are read by positioned reads (from a file of
  // this handle's own when the file is mapped, so that no page of them
  // stays mapped), and the objects it decodes stay its views' own (each is
  // met once: the store would hold them for nothing). False, and nothing
  // changes, when that file cannot be opened.
  bool ReadInRuns(uint64_t budget);
  // The budget of ReadInRuns; 0 for a reader that never asked.
  uint64_t RunBudget() const { return runBudget_; }
  // The bytes of the room records are read to by calls, kept between reads.
  size_t ScratchBytes() const { return scratchSize_; }
  // The room NameAt reads records into and keeps them in.
  const uint8_t* NamedRoom() const { return namedRoom_.get(); }
  // The most of it a handle that does not read in runs keeps.
  static constexpr size_t kScratchKept = 64 << 10;
  // Reads the whole records at offsets (in the walk's order; bytes says
  // about how many bytes they take) and keeps them, beside those carried
  // (CarryAhead), for the reads of those records that follow
  // (RecordBytes), within the run budget; places[i] says where the record
  // at offsets[i] is kept (ExpectAhead), or kNotKept.
  // Records no more than kRunGap apart are read by one call (a call costs
  // about what copying that many bytes does), of at most kRunRead bytes,
  // in the file's order. A line or region is kept without its segment
  // records (CutGsbSegmentRecords): the objects decoded from the records
  // kept have none, for a reader that reads none. The room is shared out
  // in buckets of about kAheadBucketBytes, one for each share of the
  // offsets in their order, so that the walk reads one bucket after
  // another. A record that cannot be kept (its offset outside the records,
  // its length not one its header allows, longer than a kAheadShare-th of
  // kAheadBucketBytes or than the room left in its bucket, a read that
  // fails) is left to be read by a call of its own, which reports what is
  // wrong with it.
  using AheadPlace = uint32_t;
  void ReadAhead(const std::vector<uint64_t>& offsets, uint64_t bytes,
                 std::vector<AheadPlace>* places);
  static constexpr AheadPlace kNotKept = UINT32_MAX;
  // The largest run budget: a place in the room is a 32-bit offset.
  static constexpr uint64_t kRunBudgetMost = uint64_t{1} << 30;
  // Of the records kept now, keeps those at places when they hold at most
  // most bytes, else none, and lets the others go; each place becomes
  // where its record is kept now (kNotKept when let go). Gives the bytes
  // kept.
  uint64_t CarryAhead(std::vector<AheadPlace>* places, uint64_t most);
  // Says where the record at offset is kept (a place ReadAhead or
  // CarryAhead gave): the reads of that record that follow, until another
  // is expected, take it from there. A kept record is read only so.
  void ExpectAhead(uint64_t offset, AheadPlace place) {
    hintOffset_ = offset;
    hintPlace_ = place;
  }
  // Asks for the first bytes of a record kept at place (its fixed part
  // and names), to be read soon.
  void PrefetchAhead(AheadPlace place) const {
    if (place == kNotKept) return;
    __builtin_prefetch(aheadBytes_ + place);
    __builtin_prefetch(aheadBytes_ + place + 64);
  }
  // Lets go of the pages of the file's view this handle has read (they are
  // read again from the system's cache when next touched): for a walk that
  // passes over the name index once, reading its records by calls.
  void LetViewGo();
  // Lets the records ReadAhead kept go, and their room.
  void ForgetAhead();
  // The records kept now, and the bytes of those the last ReadAhead kept
  // (for the walk's next estimate, and for checks).
  size_t AheadCount() const { return aheadCount_; }
  uint64_t AheadBytes() const { return aheadKept_; }
  static constexpr uint64_t kRunGap = uint64_t{32} << 10;
  static constexpr uint64_t kRunRead = uint64_t{256} << 10;
  // The room is shared out in buckets of about this size (ReadAhead); a
  // record longer than a kAheadShare-th of it is not kept.
  static constexpr uint64_t kAheadBucketBytes = uint64_t{1} << 20;
  static constexpr uint64_t kAheadShare = 16;
  // Number of views the pool holds.
  size_t CacheSize() const { return cacheSize_; }
  // Reports an object record at offset that cannot be loaded, and why.
  void ReportLoad(uint64_t offset, const char* why) const;
  // What this handle shares with the other handles of its file.
  SharedBoundaryFile* Shared() const { return shared_.get(); }
  // The same, for a reader that outlives the handle (CursorFileOf).
  const std::shared_ptr<SharedBoundaryFile>& SharedFile() const { return shared_; }
  // The file's size when it was opened.
  uint64_t FileSize() const { return fileSize_; }
  // The file as it was opened.
  const QFileIdentity& Opened() const { return reads_.Taken(); }
  // Whether what this handle read of its file since it last asked (noted
  // by NoteFileRead) was the file as it was opened; once false, false until
  // ForgetChanged. One call to the system when anything was read since the
  // last ask, none otherwise. When it was, what the handle decoded from
  // those reads for every handle of the file (objects the store admitted,
  // segment records of stored objects, index pages) goes where they share
  // it (Publish).
  bool StillAsOpened();
  // Whether nothing was read of the file since the last check (which
  // passed): what is decoded now may be shared at once.
  bool ReadsClean() const;
  // Lets go of what the handle decoded for itself (its views, the records
  // it kept, what waited for a check), which may hold what it read of the
  // file changed.
  void ForgetChanged();
  // Notes a read of the file's bytes that neither the store nor the copy
  // gave, for StillAsOpened to check.
  void NoteFileRead() const { reads_.Note(); }
  // Reports that the file changed since it was opened (code 107); -1.
  int32_t ReportChanged() const;

  // Objects a pool of mode would hold sized by the header's maxima (the
  // sizing rule above); the views a handle keeps are at most kViewsMax of
  // them, or kViewsShared for a file of few objects while the store has let
  // no object go.
  static int32_t CacheCount(const GsbHeader& header, uint32_t mode);
  static constexpr size_t kViewsMax = 16;
  static constexpr size_t kViewsShared = 64;
  static constexpr uint64_t kFewObjects = 4 * kViewsShared;
  // Bytes of decoded objects a file's store keeps by mode.
  static uint64_t ObjectBudget(uint32_t mode);
  // The fewest points of an object decoded without its index while its
  // store is full.
  static constexpr uint32_t kLightFrom = RingSet::kIndexedFrom;

 private:
  // A view reads what it shows through the handle.
  friend class PolygonObject;

  // Opens path, in mode: false (reported) when it cannot be; a failure of
  // an open that read the file changed meanwhile is the change's (107).
  bool Open(const char* path, uint32_t mode);
  // Reads what the open takes of the file (its header, index and names);
  // false (reported) when they cannot be had.
  bool Opening(const char* path, uint32_t mode);
  // Appends one more empty view to the pool, at its least recent end.
  bool AddObject();
  // The pool's order: the list of slots through links_, most recent first.
  void Unlink(uint8_t slot) {
    links_[links_[slot].previous].next = links_[slot].next;
    links_[links_[slot].next].previous = links_[slot].previous;
  }
  void LinkAfter(uint8_t at, uint8_t slot) {
    links_[slot] = {at, links_[at].next};
    links_[links_[at].next].previous = slot;
    links_[at].next = slot;
  }
  void MoveToHead(uint8_t slot) {
    if (links_[kEnds].next == slot) return;
    Unlink(slot);
    LinkAfter(kEnds, slot);
  }
  // Once the store lets objects go: empties the least recent views beyond
  // kViewsMax and leaves them out of the pool.
  void Shrink();
  // Decodes the record at offset (its segment records too when segments)
  // into into (emptied; made when null), its rings left to Complete, and
  // its points too when they can be read in the mapped view (raw) and no
  // segments are asked for (o->decoded tells); null with why set when it
  // cannot be read or is not sound (into is then freed).
  SharedObject* Decode(uint64_t offset, bool segments, const char** why, SharedObject* into) const;
  // Decodes o's points when they were left, and makes its rings over them,
  // with their indexes and grid when index, counting its bytes; false (why
  // set) when they cannot be read or no room can be had. For an object that
  // is not shared.
  bool Complete(SharedObject* o, bool index, const char** why) const;
  // An object the store admitted: taken at once when nothing was read
  // since the last check (it was decoded from bytes a check passed), else
  // held waiting, to be taken at the next check (Publish); a handle that
  // holds kWaitingMost checks its file then. Gives what its view is to
  // show.
  SharedObject* Admitted(SharedObject* object);
  static constexpr size_t kWaitingMost = 4096;
  // Gives what waited for a check to the file's handles: the waiting
  // objects to the store, the segment records of stored objects to the
  // objects, the index pages to the page store.
  void Publish();
  // Lets what waited for a check go.
  void ForgetWaiting();
  // Sets segments as object's, unless another handle's were set
  // meanwhile; gives those set.
  const SegmentRecord* PublishSegments(SharedObject& object,
                                       std::unique_ptr<SegmentRecord[]> segments) const;
  // Whether P lies inside the rings of o as they are stored (o not
  // decoded); false when they cannot be read (reported).
  bool ContainsStored(const SharedObject& o, int32_t x, int32_t y) const;
  // Whether o is large: rings of kLightFrom points or more, worth an index
  // once met often.
  static bool Large(const SharedObject& o) {
    return (o.kind == kGsbRegion || o.kind == kGsbLine) && o.record.points >= kLightFrom;
  }
  // Whether a large object's walks (all, or those in its view) have paid
  // for its index.
  static bool Ripe(const SharedObject& o, bool here = false) {
    return (here ? 0 : o.credit) + o.walked >= uint64_t(kWalksBeforeIndex) * o.record.points;
  }
  // A view's object not indexed, walked enough: shown from the store when
  // another handle has put it there; else indexed when the store takes it
  // or its walks in this view have paid for the index.
  void Promote(PolygonObject* view);
  // Tells the store of the walks of view's object not yet told (before the
  // view shows another).
  void TellWalks(PolygonObject* view);
  // The record's bytes at offset: its first want bytes at least, or all
  // there are up to the file's end when fewer, or the whole record when
  // NameAt kept it (*available says how many); null when not even the
  // prefix can be read.
  // From the view when view (ReadsView), else by a call into scratch_ (or,
  // for NameAt, into the room of the records it keeps).
  const uint8_t* RecordBytes(uint64_t offset, uint32_t want, uint32_t* available, bool view) const;
  // Whether records are read from the mapped view now: when the file is
  // mapped, but not while the store fills (each record is then read once,
  // by a call on a file of the handle's own, so that none of its pages
  // stays mapped beside the object), unless that file cannot be opened.
  bool ReadsView() const;
  // Lets a scratch_ larger than kScratchKept go, once what was read into
  // it is decoded, but for a handle that reads in runs (ReadInRuns).
  void ShrinkScratch() const;
  struct ScratchGuard {
    const PolygonSearch& search;
    ~ScratchGuard() { search.ShrinkScratch(); }
  };
  // The whole record at offset, its length checked against its prefix and
  // the header's longest; null with why set when it cannot be had. With
  // largeWhereItLies, a large object the store has no room for is read
  // from the view even while the store fills (Decode); *inView says
  // whether the bytes returned lie in the view.
  const uint8_t* WholeRecord(uint64_t offset, uint32_t* length, const char** why,
                             bool largeWhereItLies = false, bool* inView = nullptr) const;
  static int NameKeyCompare(void* context, const void* key, const void* entryKey);

  pipErrorRef error_;
  uint8_t headerBytes_[kGsbHeaderSize + kGsbExtensionSize] = {};
  GsbHeader header_;
  std::unique_ptr<SpatialIndex> index_;
  QFile file_;
  std::shared_ptr<SharedBoundaryFile> shared_;
  // The pool: views_[slot] (made as first needed; those left out by Shrink
  // stay empty), in the list through links_, whose kEnds entry holds its
  // ends (next: the most recent, previous: the least).
  static constexpr uint8_t kEnds = uint8_t(kViewsShared);
  static_assert(kViewsShared < 255);
  PolygonObject* views_[kViewsShared] = {};
  struct Link {
    uint8_t previous;
    uint8_t next;
  };
  Link links_[kViewsShared + 1];
  PolygonCacheIndex cacheIndex_;
  size_t cacheSize_ = 0;  // views the pool may hold
  size_t created_ = 0;    // views made so far
  size_t pooled_ = 0;     // views in the list
  bool shrunk_ = false;
  // How often the shared store is asked while it turns over (FetchObject):
  // asks and finds in the present window of kProbeWindow asks, and whether
  // every fetch asks.
  static constexpr uint32_t kProbeWindow = 64;
  static constexpr uint32_t kProbeEvery = 16;
  static constexpr uint32_t kProbeWorth = 2;
  uint32_t probes_ = 0;
  uint32_t probeHits_ = 0;
  uint32_t skipped_ = 0;
  bool probeAll_ = true;
  // The objects this handle has offered its full store (ObjectStore::Admit).
  uint32_t offered_ = 0;
  // Where a record is read to by a call, and its size. Made, not cleared:
  // each read fills the bytes it gives. A handle that looks records up
  // keeps it at most kScratchKept long, so that the many handles a program
  // may hold (a thread each) do not each keep the room of the largest
  // record they ever met; a handle that walks the whole file (ReadInRuns)
  // keeps it for the walk, at most the file's longest record: it reads
  // record after record by calls, the large ones each by itself, and a
  // room made again for each would cost its fresh pages each time.
  mutable std::unique_ptr<uint8_t[]> scratch_;
  mutable size_t scratchSize_ = 0;
  // The records NameAt read by calls (ForgetNamed): each one's offset, and
  // where its bytes lie in namedRoom_ and how many were read. A walk by
  // name fetches them in about the order it read them: a lookup starts at
  // namedNext_, past the one found last.
  struct NamedRecord {
    uint64_t offset;
    size_t at;
    uint32_t size;
  };
  mutable std::vector<NamedRecord> named_;
  // The room the records kept lie in, its size and the bytes in use. NameAt
  // reads each record right into it, after those it holds (namedReading_
  // while it reads), so that nothing is copied and a walk reads into one
  // room from the first record to the last. It is at most NamedBytesMost
  // long, and kept from one group to the next.
  mutable std::unique_ptr<uint8_t[]> namedRoom_;
  mutable size_t namedRoomSize_ = 0;
  mutable size_t namedUsed_ = 0;
  mutable size_t namedNext_ = 0;
  mutable bool namedReading_ = false;
  // The whole record at offset when NameAt kept it, else null.
  const uint8_t* NamedBytes(uint64_t offset, uint32_t* available) const;
  // The room of the records kept (each one's length is its own u32 at 4,
  // checked when it was kept): those carried at its start, then the
  // buckets of the last ReadAhead; how many, and the bytes that ReadAhead
  // kept. aheadRun_ holds one run as it is read; the record expected next
  // (ExpectAhead; offset 0 when none).
  uint8_t* aheadBytes_ = nullptr;  // platform::LargePagesAllocate
  uint64_t aheadRoom_ = 0;
  uint64_t aheadUsed_ = 0;  // by the records carried
  uint64_t aheadKept_ = 0;
  size_t aheadCount_ = 0;
  std::vector<uint8_t> aheadRun_;
  uint64_t runBudget_ = 0;
  mutable uint64_t hintOffset_ = 0;
  AheadPlace hintPlace_ = kNotKept;
  // The entries of a window in the file's order (ReadAhead), its room kept
  // for the next: each its number in the window's order, below its offset
  // where both fit in 64 bits.
  std::vector<uint64_t> aheadOrder_;
  // The whole record at offset when ReadAhead kept it, else null.
  const uint8_t* KeptAhead(uint64_t offset, uint32_t* available) const;
  // From now on reads the object records by positioned reads from a file
  // of this handle's own instead of through the shared view (ReadInRuns);
  // false (the view goes on serving) when that file cannot be opened.
  bool ReadRecordsByCalls();
  // The file records are read from by calls (ReadRecordsByCalls). Its own
  // error object: when it cannot be opened the view goes on serving, and
  // the handle's errors say nothing of it (a record it cannot read is
  // reported by the decode, as any other).
  QError recordsError_;
  mutable QFile records_;
  bool recordsByCalls_ = false;
  mutable bool fillReadsFailed_ = false;
  bool RecordsMapped() const { return file_.IsMapped() && !recordsByCalls_; }
  uint64_t fileSize_ = 0;
  // The file as it was opened, and whether it was read since last checked.
  mutable QFileReads reads_;
  // What waits for the next check (Publish): the objects the store
  // admitted, and segment records decoded for stored objects (each object
  // counted while it waits); the index whose pages wait (null for an index
  // that shares its pages at once, or none).
  std::vector<SharedObject*> waitingObjects_;
  struct WaitingSegments {
    SharedObject* object;
    std::unique_ptr<SegmentRecord[]> segments;
  };
  mutable std::vector<WaitingSegments> waitingSegments_;
  rtIndex* pagesHeld_ = nullptr;
  // Opens records_, the file opened and no other; false when it cannot.
  bool OpenRecordsFile() const;
  bool open_ = false;
  int32_t searchDistance_ = kSearchDistanceDefault;
  std::unique_ptr<QTree> names_;
  char nameKey_[kNameKeyBufferSize] = {};
};
