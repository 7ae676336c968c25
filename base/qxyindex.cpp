#include "base/qxyindex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "base/distance_model.h"
#include "formats/endian.h"

namespace {

constexpr const char* kSource = "..\\src\\qxyindex";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLineNodeNoMemory = 118;
constexpr int kLineNodeUnreadable = 123;
constexpr int kLineNodeEntries = 128;
constexpr int kLineHeaderUnreadable = 160;
constexpr int kLineHeaderEntries = 167;
constexpr int kLineNoMemory = 175;

QxyCellRect LoadRect(const unsigned char* p) {
  return QxyCellRect{QLoadU16LE(p), QLoadU16LE(p + 2), QLoadU16LE(p + 4), QLoadU16LE(p + 6)};
}

// Borders count as meeting.
bool Meets(const QxyCellRect& query, const QxyCellRect& r) {
  return query.xmax >= r.xmin && query.xmin <= r.xmax && query.ymax >= r.ymin &&
         query.ymin <= r.ymax;
}

// Grid of the old files: 0.002 degree cells, x counted westward from -60
// degrees, y northward from the equator.
constexpr int32_t kGridWest = -179999999;
constexpr int32_t kGridEast = -60000001;
constexpr int32_t kGridSouth = 10000;
constexpr int32_t kGridNorth = 89999999;

uint16_t CellOfX(int32_t x) { return static_cast<uint16_t>((-x - 60000000) / 2000); }
uint16_t CellOfY(int32_t y) { return static_cast<uint16_t>(y / 2000); }

}  // namespace

QxyCellRect QxyGridCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  x1 = std::clamp(x1, kGridWest, kGridEast);
  x2 = std::clamp(x2, kGridWest, kGridEast);
  y1 = std::clamp(y1, kGridSouth, kGridNorth);
  y2 = std::clamp(y2, kGridSouth, kGridNorth);
  return QxyCellRect{CellOfX(x2), CellOfY(y1), CellOfX(x1), CellOfY(y2)};
}

// ---------------------------------------------------------------------------

QxyIndexNodeRead::QxyIndexNodeRead(QFile& file, int64_t offset, uint16_t pageSize,
                                   uint32_t dataSize, QError& error)
    : offset_(offset), entrySize_(static_cast<uint32_t>(kQxyEntryRectSize) + dataSize) {
  page_.reset(new (std::nothrow) unsigned char[pageSize]);
  if (!page_) {
    error.Record(Q_ERROR_MEMORY, "QxyIndexNodeRead::QxyIndexNodeRead", kSource, kLineNodeNoMemory);
    return;
  }
  if (!file.ReadAt(offset, page_.get(), pageSize)) {
    error.Record(Q_ERROR_CHECKSUM, "QxyIndexNodeRead::QxyIndexNodeRead", kSource,
                 kLineNodeUnreadable);
    return;
  }
  uint64_t need = kQxyPageHeaderSize + uint64_t{QLoadU16LE(page_.get())} * entrySize_;
  if (need > pageSize) {
    error.Record(Q_ERROR_CHECKSUM, "QxyIndexNodeRead::QxyIndexNodeRead: entries pass the page",
                 kSource, kLineNodeEntries);
    return;
  }
  read_ = true;
}

uint16_t QxyIndexNodeRead::EntryCount() const { return QLoadU16LE(page_.get()); }

QxyCellRect QxyIndexNodeRead::Rect() const { return LoadRect(page_.get() + 4); }

QxyCellRect QxyIndexNodeRead::EntryRect(uint32_t i) const {
  return LoadRect(page_.get() + kQxyPageHeaderSize + size_t{i} * entrySize_);
}

const unsigned char* QxyIndexNodeRead::EntryData(uint32_t i) const {
  return page_.get() + kQxyPageHeaderSize + size_t{i} * entrySize_ + kQxyEntryRectSize;
}

// ---------------------------------------------------------------------------

QxyIndex::QxyIndex(QFile& file, int64_t position, QError& error) {
  unsigned char header[kQxyIndexHeaderSize];
  if (!file.ReadAt(position, header, sizeof header)) {
    error.Record(Q_ERROR_CHECKSUM, "QxyIndex::QxyIndex", kSource, kLineHeaderUnreadable);
    return;
  }
  pageCount_ = QLoadU16LE(header);
  pageSize_ = QLoadU16LE(header + 2);
  dataSize_ = QLoadU32LE(header + 4);
  if (pageCount_ > 0 && uint64_t{kQxyPageHeaderSize} + kQxyEntryRectSize + dataSize_ > pageSize_) {
    error.Record(Q_ERROR_CHECKSUM, "QxyIndex::QxyIndex: entries do not fit a page", kSource,
                 kLineHeaderEntries);
    return;
  }
  for (uint32_t i = 0; i < pageCount_; ++i) {
    int64_t offset =
        position + static_cast<int64_t>(kQxyIndexHeaderSize) + static_cast<int64_t>(i) * pageSize_;
    auto* page = new (std::nothrow) QxyIndexNodeRead(file, offset, pageSize_, dataSize_, error);
    if (!page) {
      error.Record(Q_ERROR_MEMORY, "QxyIndex::QxyIndex", kSource, kLineNoMemory);
      return;
    }
    pages_.AddTail(page);
    if (!page->IsRead()) return;
  }
  open_ = true;
}

const QxyIndexNodeRead* QxyIndex::PageMeeting(const QDlistObject* from,
                                              const QxyCellRect& query) const {
  for (const QDlistObject* node = from; node; node = pages_.Next(node)) {
    auto* page = static_cast<const QxyIndexNodeRead*>(node);
    if (Meets(query, page->Rect())) return page;
  }
  return nullptr;
}

bool QxyIndex::First(QxyIndexEnum& walk, const QxyCellRect& query) const {
  walk.query = query;
  walk.entry = -1;
  walk.page = open_ ? PageMeeting(pages_.First(), query) : nullptr;
  return walk.page != nullptr;
}

bool QxyIndex::Next(QxyIndexEnum& walk, void* data, size_t size) const {
  while (walk.page) {
    ++walk.entry;
    if (walk.entry >= walk.page->EntryCount()) {
      walk.page = PageMeeting(pages_.Next(walk.page), walk.query);
      walk.entry = -1;
      continue;
    }
    auto entry = static_cast<uint32_t>(walk.entry);
    if (Meets(walk.query, walk.page->EntryRect(entry))) {
      std::memcpy(data, walk.page->EntryData(entry), std::min<size_t>(size, dataSize_));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

QxyTree::QxyTree() {
  blocks_ = new (std::nothrow) Block;
  if (!blocks_) return;
  blocks_->next = nullptr;
  blocks_->used = 0;
}

QxyTree::~QxyTree() {
  while (blocks_) {
    Block* next = blocks_->next;
    delete blocks_;
    blocks_ = next;
  }
}

void* QxyTree::Alloc(size_t size) {
  if (!blocks_ || size >= kBlockRoom) return nullptr;
  size = (size + 7) & ~size_t{7};
  if (blocks_->used + size >= kBlockRoom) {
    Block* block = new (std::nothrow) Block;
    if (!block) return nullptr;
    block->next = blocks_;
    block->used = 0;
    blocks_ = block;
  }
  void* piece = blocks_->room + blocks_->used;
  blocks_->used += size;
  return piece;
}

bool QxyTree::Insert(QxyPoint point, uint32_t value) {
  if (!blocks_) return false;
  const size_t total = bulk_.size() + later_.size();
  if (total >= kMostNodes) return false;
  const auto leaf = static_cast<uint32_t>(total + 1);
  QxyTreeNode* node = &root_;
  uint32_t link = 0;
  bool axisX = true;
  bool less;
  uint32_t depth = 1;
  for (;;) {
    less = axisX ? point.x < node->x : point.y < node->y;
    const uint32_t child = less ? LeftLink(link, *node) : RightLink(*node);
    if (!child) break;
    node = Mutable(child);
    link = child;
    axisX = !axisX;
    ++depth;
  }
  // A deque keeps its elements where they are as it grows: node stays valid.
  try {
    later_.push_back(QxyTreeNode{point.x, point.y, value, 0});
    if (less && !(node->link & kPair)) pairs_.push_back(Pair{0, node->link & kLinkBits});
  } catch (const std::bad_alloc&) {
    if (later_.size() + bulk_.size() > total) later_.pop_back();
    return false;
  }
  if (node->link & kPair) {
    Pair& pair = pairs_[node->link & kLinkBits];
    (less ? pair.left : pair.right) = leaf;
  } else if (less) {
    // Had no left child (else it would have been followed): now a pair.
    pairs_.back().left = leaf;
    node->link = kPair | static_cast<uint32_t>(pairs_.size() - 1);
  } else {
    node->link = (node->link & kLeftNext) | leaf;
  }
  depth_ = std::max(depth_, depth);
  ++count_;
  return true;
}

namespace {

// Partitions [first, last) about its median on the axis and puts the median
// at the place returned: before it every point less on the axis, after it
// every other (Insert sends a point equal to a node's coordinate right).
// After the selection nothing past the middle is less than the median, so
// the partition need not look there: it would pass over those points and
// leave them where they are.
template <bool kByY, class Point>
Point* SplitAtMedianOn(Point* first, Point* last) {
  auto key = [](const Point& p) { return kByY ? p.y : p.x; };
  Point* middle = first + (last - first) / 2;
  std::nth_element(first, middle, last,
                   [&](const Point& a, const Point& b) { return key(a) < key(b); });
  const int32_t k = key(*middle);
  Point* split = std::partition(first, middle, [&](const Point& p) { return key(p) < k; });
  Point* pivot = std::find_if(split, last, [&](const Point& p) { return key(p) == k; });
  std::swap(*split, *pivot);
  return split;
}

template <class Point>
Point* SplitAtMedian(Point* first, Point* last, bool byY) {
  return byY ? SplitAtMedianOn<true>(first, last) : SplitAtMedianOn<false>(first, last);
}

// The bulk build. Each range of points becomes a subtree: its node (the
// first point, by place in the input, of those at the median coordinate on
// the level's axis), then the points less than it (its left subtree), then
// the others. While the nodes are arranged, a node's link word holds its
// place in the input, until the node is placed and the word takes its
// links.
//
// A long range (over kShortRange points) is split in place. Only the
// median's coordinate decides which points go left, so it is found among
// the coordinates alone: a sample gives the band of coordinates it likely
// lies in, one pass counts the points below the band and copies out the
// coordinates in it (a few per cent of the range), and the median is
// selected among those; a band with too many points is first narrowed by
// counting the points in each of its parts. The nodes then move once, in
// one partition, which also notes the first of the points at the median.
//
// A short range, which lies in the nearest caches, has its whole subtree
// built at once (ShortBuilder).

// A node as two words, each loaded and stored whole. A copy of the struct
// may be split into pieces of other sizes, and a load from a place just
// stored to in pieces of another size waits for the stores to finish: the
// partition below reads back such places all the time.
struct NodeWords {
  uint64_t lo, hi;
};
static_assert(offsetof(QxyTreeNode, x) == 0 && offsetof(QxyTreeNode, y) == 4 &&
              offsetof(QxyTreeNode, link) == 12);

NodeWords LoadWords(const QxyTreeNode* p) {
  NodeWords w;
  std::memcpy(&w.lo, reinterpret_cast<const unsigned char*>(p), 8);
  std::memcpy(&w.hi, reinterpret_cast<const unsigned char*>(p) + 8, 8);
  return w;
}

void StoreWords(QxyTreeNode* p, NodeWords w) {
  std::memcpy(reinterpret_cast<unsigned char*>(p), &w.lo, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(p) + 8, &w.hi, 8);
}

// The coordinate in a node's first word, and the link word in its second
// (memory is little-endian: x, then y; value, then link).
static_assert(std::endian::native == std::endian::little);
template <bool kByY>
int32_t KeyOfWord(uint64_t lo) {
  return int32_t(uint32_t(kByY ? lo >> 32 : lo));
}
uint32_t LinkOfWord(uint64_t hi) { return uint32_t(hi >> 32); }

template <bool kByY>
int32_t KeyOf(const QxyTreeNode& p) {
  return kByY ? p.y : p.x;
}

// Ranges up to this long are built by ShortBuilder (which numbers their
// points in 16 bits).
constexpr size_t kShortRange = 4096;
static_assert(kShortRange <= 65536);
// A long range's sample at most; the coordinates copied out of it at most
// (kGatherStep more are written over: 512 KiB, and as much again to select
// among them, enough for the band of a million points), and the parts a
// band too large for them is counted in.
constexpr size_t kMostSamples = 4096;
constexpr size_t kGatherRoom = size_t{1} << 16;
constexpr size_t kGatherStep = 64;
constexpr size_t kBands = 2048;
// Counters past the parts: those below the band, those above it, and eight
// that the points outside it are counted in and no one reads.
constexpr size_t kSpareBands = 2 + 8;
// Selections shorter than this end in the library's.
constexpr size_t kSelectFew = 24;

// Room had once for a build and not filled: its pages take memory only
// once used.
template <class T>
std::unique_ptr<T[]> Room(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

class MedianPicker {
 public:
  // Its room; false when it cannot be had.
  bool Make() {
    gathered_ = Room<uint64_t>(kGatherRoom + kGatherStep);
    spare_ = Room<uint64_t>(kGatherRoom);
    samples_ = Room<int32_t>(kMostSamples);
    bands_ = Room<uint32_t>(kBands + kSpareBands);
    return gathered_ && spare_ && samples_ && bands_;
  }

  // The (n / 2)-th least (from 0) of the coordinates of a[0, n), n over
  // kShortRange.
  template <bool kByY>
  int32_t Pick(const QxyTreeNode* a, size_t n) {
    // The sample's median, give or take three of its standard deviations.
    const size_t s = std::min(kMostSamples, size_t(4 * std::sqrt(double(n))));
    int32_t* samples = samples_.get();
    for (size_t i = 0; i < s; ++i) samples[i] = KeyOf<kByY>(a[Random(n)]);
    const size_t spread = size_t(1.5 * std::sqrt(double(s))) + 1;
    const size_t first = s / 2 > spread ? s / 2 - spread : 0;
    const size_t last = std::min(s / 2 + spread, s - 1);
    // The second selection looks only past the first's, which it would
    // otherwise move.
    std::nth_element(samples, samples + first, samples + s);
    std::nth_element(samples + first + 1, samples + last, samples + s);
    int32_t lo = samples[first], hi = samples[last];
    // The rank-th least of the inBand coordinates in [lo, hi] is wanted.
    size_t rank = n / 2, inBand, under, upTo;
    // Whether the candidates, or the counts of the band's parts, are those
    // of [lo, hi].
    bool gathered = false, counted = false;
    if (n / s * (last - first + 1) > kGatherRoom / 4 * 3 && lo < hi) {
      // Too many to gather, likely: the band is counted in parts at once.
      Count<kByY>(a, n, lo, hi);
      under = bands_[kBands];
      upTo = n - bands_[kBands + 1];
      counted = true;
    } else {
      gathered = Gather<kByY>(a, n, lo, hi, &under, &upTo);
    }
    if (rank < under) {
      hi = lo - 1;  // lo > INT32_MIN: some coordinate lies below it
      lo = INT32_MIN;
      inBand = under;
      gathered = counted = false;
    } else if (rank >= upTo) {
      lo = hi + 1;  // likewise
      hi = INT32_MAX;
      rank -= upTo;
      inBand = n - upTo;
      gathered = counted = false;
    } else {
      rank -= under;
      inBand = upTo - under;
    }
    for (;;) {
      if (lo == hi) return lo;
      if (!gathered && inBand > kGatherRoom) {
        if (!counted) Count<kByY>(a, n, lo, hi);
        Narrow(&lo, &hi, &rank, &inBand);
        counted = false;
        continue;
      }
      if (!gathered) {
        size_t below, within;
        Gather<kByY>(a, n, lo, hi, &below, &within);
      }
      return int32_t(uint32_t(SelectNth(inBand, rank) >> 32) ^ 0x80000000u);
    }
  }

 private:
  // A coordinate (ordered as unsigned) above its count among those
  // gathered, so that no two are equal.
  static uint64_t Candidate(int32_t key, size_t at) {
    return uint64_t(uint32_t(key) ^ 0x80000000u) << 32 | at;
  }

  // A random place in [0, n), n below 2^32 (xorshift: only the spread of
  // the samples matters, and the same points give the same tree).
  size_t Random(size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return size_t(((state_ >> 32) * n) >> 32);
  }

  // The rank-th least of the n candidates gathered (which it reorders): a
  // quickselect on the median of three random pivots, each partition
  // copying every value to one end or the other of the other buffer, with
  // no branch on its side.
  uint64_t SelectNth(size_t n, size_t rank) {
    uint64_t* const buffers[2] = {gathered_.get(), spare_.get()};
    uint64_t* from = buffers[0];
    int to = 1;
    // A pivot at either end leaves a round with as many values as before:
    // after many such rounds the library's selection takes over.
    for (int round = 0; n > kSelectFew && round < 64; ++round) {
      const uint64_t p = from[Random(n)], q = from[Random(n)], r = from[Random(n)];
      const uint64_t pivot = std::max(std::min(p, q), std::min(std::max(p, q), r));
      uint64_t* const out = buffers[to];
      size_t less = 0, more = n - 1;
      for (size_t i = 0; i < n; ++i) {
        const uint64_t v = from[i];
        const bool below = v < pivot;
        out[less] = v;
        out[more] = v;
        less += below;
        more -= !below;
      }
      to = 1 - to;
      if (rank < less) {
        from = out;
        n = less;
      } else {
        from = out + less;
        n -= less;
        rank -= less;
      }
    }
    std::nth_element(from, from + rank, from + n);
    return from[rank];
  }

  // Counts the coordinates under lo and those up to hi, and gathers those
  // in [lo, hi]; false when they are more than the room holds (then only
  // counted).
  template <bool kByY>
  bool Gather(const QxyTreeNode* a, size_t n, int32_t lo, int32_t hi, size_t* under, size_t* upTo) {
    uint64_t* c = gathered_.get();
    size_t g = 0, below = 0, i = 0;
    // In steps, so that the room is looked at once a step.
    for (; i < n && g <= kGatherRoom; i += kGatherStep) {
      const size_t end = std::min(n, i + kGatherStep);
      for (size_t j = i; j < end; ++j) {
        const int32_t k = KeyOf<kByY>(a[j]);
        below += k < lo;
        c[g] = Candidate(k, g);
        g += (k >= lo) & (k <= hi);
      }
    }
    size_t within = g;
    for (; i < n; ++i) {
      const int32_t k = KeyOf<kByY>(a[i]);
      below += k < lo;
      within += (k >= lo) & (k <= hi);
    }
    *under = below;
    *upTo = below + within;
    return within <= kGatherRoom;
  }

  // The width of the parts of [lo, hi] that Count counts, as a shift.
  static int PartShift(int32_t lo, int32_t hi) {
    const uint64_t width = uint64_t(int64_t(hi) - lo);
    int shift = 0;
    while ((width >> shift) >= kBands) ++shift;
    return shift;
  }

  // Counts the coordinates in each of kBands parts of [lo, hi] (lo < hi),
  // those below it apart after them, and those above it after those.
  template <bool kByY>
  void Count(const QxyTreeNode* a, size_t n, int32_t lo, int32_t hi) {
    const int shift = PartShift(lo, hi);
    const uint64_t width = uint64_t(int64_t(hi) - lo);
    uint32_t* bands = bands_.get();
    std::fill(bands, bands + kBands + kSpareBands, 0u);
    size_t below = 0, outside = 0;
    for (size_t i = 0; i < n; ++i) {
      const int32_t k = KeyOf<kByY>(a[i]);
      const uint64_t offset = uint64_t(int64_t(k) - lo);  // past width when outside
      const bool in = offset <= width;
      // Most are outside: they are counted in parts read by no one, taken
      // in turn, so that one count does not wait for the last.
      ++bands[in ? offset >> shift : kBands + 2 + (i & 7)];
      below += k < lo;
      outside += !in;
    }
    bands[kBands] = uint32_t(below);
    bands[kBands + 1] = uint32_t(outside - below);
  }

  // Narrows [lo, hi], as counted, to the part that holds the wanted
  // coordinate.
  void Narrow(int32_t* lo, int32_t* hi, size_t* rank, size_t* inBand) {
    const int shift = PartShift(*lo, *hi);
    const uint32_t* bands = bands_.get();
    size_t part = 0, before = 0;
    while (before + bands[part] <= *rank) before += bands[part++];
    const int64_t start = *lo + (int64_t(part) << shift);
    *lo = int32_t(start);
    *hi = int32_t(std::min<int64_t>(*hi, start + (int64_t{1} << shift) - 1));
    *rank -= before;
    *inBand = bands[part];
  }

  std::unique_ptr<uint64_t[]> gathered_;
  std::unique_ptr<uint64_t[]> spare_;
  std::unique_ptr<int32_t[]> samples_;
  std::unique_ptr<uint32_t[]> bands_;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Puts the node of a[0, n) (over kShortRange points) at a[0] and the points
// less than it on the axis right after it; returns how many those are.
template <bool kByY>
size_t ArrangeRange(QxyTreeNode* a, size_t n, MedianPicker& picker) {
  const int32_t k = picker.Pick<kByY>(a, n);
  // Every point is moved whichever side it takes: no branch to mispredict.
  // The first of those at k (the least place) is noted on the way.
  size_t less = 0;
  uint32_t first = UINT32_MAX;
  for (size_t i = 0; i < n; ++i) {
    const NodeWords e = LoadWords(a + i);
    StoreWords(a + i, LoadWords(a + less));
    StoreWords(a + less, e);
    const int32_t key = KeyOfWord<kByY>(e.lo);
    less += key < k;
    first = std::min(first, key == k ? LinkOfWord(e.hi) : UINT32_MAX);
  }
  // The node to the front; the point it passes over joins the ones less.
  size_t node = less;
  while (a[node].link != first) ++node;
  std::swap(a[node], a[less]);
  std::swap(a[0], a[less]);
  return less;
}

// Builds the whole subtree of a short range at once: the points' orders
// by x and by y (each by coordinate, then place) are made first; each split
// then finds its node in the middle of its axis's order (the first of the
// points at the median's coordinate), takes the sides of that order as
// they are, and splits the other order in two keeping its sequence; the
// nodes are copied to their places last. Cheaper than a selection and a
// partition per level once the range lies in the nearest caches.
class ShortBuilder {
 public:
  explicit ShortBuilder(uint32_t leftNext) : leftNext_(leftNext) {}

  // Its room for ranges up to most points (at most kShortRange); false
  // when it cannot be had.
  bool Make(size_t most) {
    copy_ = Room<QxyTreeNode>(most);
    orders_[0] = Room<uint16_t>(most);
    orders_[1] = Room<uint16_t>(most);
    ranks_[0] = Room<uint16_t>(most);
    ranks_[1] = Room<uint16_t>(most);
    spare_ = Room<uint16_t>(most + 1);
    sorting_ = Room<uint64_t>(most);
    sorted_ = Room<uint64_t>(most);
    digits_ = Room<uint32_t>(kDigits);
    try {
      stack_.reserve(64);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return copy_ && orders_[0] && orders_[1] && ranks_[0] && ranks_[1] && spare_ && sorting_ &&
           sorted_ && digits_;
  }

  // Builds a[0, n) (2 to kShortRange points, link words their places),
  // whose first node lies at first in the tree's array, split on y at the
  // top when byY, at depth; returns the depth of its deepest node.
  uint32_t Build(QxyTreeNode* a, size_t n, size_t first, bool byY, uint32_t depth) {
    std::copy(a, a + n, copy_.get());
    Order<false>(n, orders_[0].get(), ranks_[0].get());
    Order<true>(n, orders_[1].get(), ranks_[1].get());
    uint32_t deepest = depth;
    stack_.clear();
    stack_.push_back({0, uint32_t(n), 0, byY, depth});
    while (!stack_.empty()) {
      Range r = stack_.back();
      stack_.pop_back();
      while (r.count > 0) {
        deepest = std::max(deepest, r.depth);
        uint16_t* along = orders_[r.byY].get() + r.from;
        uint16_t* across = orders_[!r.byY].get() + r.from;
        size_t left = r.count / 2;
        const int32_t k = Key(along[left], r.byY);
        while (left > 0 && Key(along[left - 1], r.byY) == k) --left;
        const uint16_t node = along[left];
        const size_t right = r.count - 1 - left;
        QxyTreeNode& out = a[r.out];
        out = copy_[node];
        // Links count from 1: the right child lies at first + out + 1 + left.
        out.link =
            (left > 0 ? leftNext_ : 0) | (right > 0 ? uint32_t(first + r.out + left + 2) : 0);
        if (left > 1 || right > 1)
          Split(ranks_[r.byY].get(), ranks_[r.byY][node], across, r.count, left);
        else
          std::copy(along, along + r.count, across);
        if (right > 0)
          stack_.push_back({uint32_t(r.from + left + 1), uint32_t(right),
                            uint32_t(r.out + 1 + left), !r.byY, r.depth + 1});
        r = {r.from, uint32_t(left), r.out + 1, !r.byY, r.depth + 1};
      }
    }
    return deepest;
  }

 private:
  struct Range {
    uint32_t from, count;  // in both orders
    uint32_t out;          // where its first node goes
    bool byY;
    uint32_t depth;
  };
  static constexpr int kDigitBits = 11;
  static constexpr size_t kDigits = size_t{1} << kDigitBits;

  int32_t Key(uint16_t i, bool byY) const { return byY ? copy_[i].y : copy_[i].x; }

  // Splits across, the count points of a range in the other order, in
  // those before the node in the split's order (rank: the places in its
  // whole order, which its splits keep), then a gap where the node was,
  // then the rest, each in its sequence.
  void Split(const uint16_t* rank, uint16_t nodeRank, uint16_t* across, size_t count, size_t left) {
    // Each point is written at both sides' next places and only its own
    // side's moves on, so that no branch depends on the side: what else is
    // written is written over, or lies at the gap or just past the end.
    uint16_t* out = spare_.get();
    size_t less = 0, more = left + 1;
    for (size_t i = 0; i < count; ++i) {
      const uint16_t p = across[i];
      out[less] = p;
      out[more] = p;
      less += rank[p] < nodeRank;
      more += rank[p] > nodeRank;
    }
    std::copy(out, out + count, across);
  }

  // The points 0 to n - 1 by coordinate, then place, into order, and each
  // point's place in it into rank: sorted by
  // their distance above the least coordinate, kDigitBits at a time (least
  // first, each pass keeping the order of the last; as many passes as the
  // spread of the coordinates needs), then each run of equal coordinates by
  // place.
  template <bool kByY>
  void Order(size_t n, uint16_t* order, uint16_t* rank) {
    uint64_t* from = sorting_.get();
    uint64_t* to = sorted_.get();
    int32_t least = KeyOf<kByY>(copy_[0]), most = least;
    for (size_t i = 1; i < n; ++i) {
      least = std::min(least, KeyOf<kByY>(copy_[i]));
      most = std::max(most, KeyOf<kByY>(copy_[i]));
    }
    const uint32_t spread = uint32_t(int64_t(most) - least);
    for (size_t i = 0; i < n; ++i)
      from[i] = uint64_t(uint32_t(int64_t(KeyOf<kByY>(copy_[i])) - least)) << 32 | i;
    for (int shift = 32; shift < 64 && (spread >> (shift - 32)) != 0; shift += kDigitBits) {
      uint32_t* at = digits_.get();
      std::fill(at, at + kDigits, 0u);
      for (size_t i = 0; i < n; ++i) ++at[(from[i] >> shift) & (kDigits - 1)];
      uint32_t sum = 0;
      for (size_t d = 0; d < kDigits; ++d) sum += std::exchange(at[d], sum);
      for (size_t i = 0; i < n; ++i) to[at[(from[i] >> shift) & (kDigits - 1)]++] = from[i];
      std::swap(from, to);
    }
    for (size_t i = 0; i < n;) {
      size_t end = i + 1;
      while (end < n && (from[end] >> 32) == (from[i] >> 32)) ++end;
      if (end - i > 1) {
        std::sort(from + i, from + end, [&](uint64_t p, uint64_t q) {
          return copy_[uint32_t(p)].link < copy_[uint32_t(q)].link;
        });
      }
      i = end;
    }
    for (size_t i = 0; i < n; ++i) {
      order[i] = uint16_t(from[i]);
      rank[order[i]] = uint16_t(i);
    }
  }

  uint32_t leftNext_;
  std::unique_ptr<QxyTreeNode[]> copy_;
  std::unique_ptr<uint16_t[]> orders_[2];  // by x, by y
  std::unique_ptr<uint16_t[]> ranks_[2];   // each point's place in them
  std::unique_ptr<uint16_t[]> spare_;
  std::unique_ptr<uint64_t[]> sorting_, sorted_;
  std::unique_ptr<uint32_t[]> digits_;
  std::vector<Range> stack_;
};

}  // namespace

bool QxyTree::AdoptBalanced(Nodes& nodes) {
  if (!blocks_ || count_ != 0 || !bulk_.empty() || !later_.empty()) return false;
  const size_t count = nodes.size();
  if (count == 0) return true;
  if (count > kMostNodes) return false;
  // Ranges of the splits, walked depth first: a range kept for later is
  // the right side of a range whose left side (at most half of it) is
  // walked first, so no more than 32 are ever kept. Their room, and the
  // room of the picker (for long ranges) and of the builder of short ones,
  // is had before the nodes are touched.
  struct Range {
    size_t first, count;
    bool byY;
    uint32_t depth;
  };
  constexpr size_t kStackRoom = 32 + 2;
  std::vector<Range> stack;
  MedianPicker picker;
  ShortBuilder builder(kLeftNext);
  try {
    stack.reserve(kStackRoom);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if ((count > kShortRange && !picker.Make()) || !builder.Make(std::min(count, kShortRange)))
    return false;
  bulk_.swap(nodes);
  QxyTreeNode* a = bulk_.data();
  for (size_t i = 0; i < count; ++i) a[i].link = uint32_t(i);

  // Each range's node at its front, its left subtree next and its right one
  // after: the tree in pre-order. The sentinel splits on x, so its right
  // child on y.
  uint32_t depth = 0;
  root_.link = 1;
  stack.push_back({0, count, true, 1});
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    while (r.count > 0) {
      depth = std::max(depth, r.depth);
      if (r.count > 1 && r.count <= kShortRange) {
        depth = std::max(depth, builder.Build(a + r.first, r.count, r.first, r.byY, r.depth));
        break;
      }
      QxyTreeNode* first = a + r.first;
      const size_t left = r.count == 1 ? 0
                          : r.byY      ? ArrangeRange<true>(first, r.count, picker)
                                       : ArrangeRange<false>(first, r.count, picker);
      const size_t right = r.count - 1 - left;
      // Links count from 1: the right child lies at r.first + 1 + left.
      first->link = (left > 0 ? kLeftNext : 0) | (right > 0 ? uint32_t(r.first + left + 2) : 0);
      if (right > 0) stack.push_back({r.first + 1 + left, right, !r.byY, r.depth + 1});
      r = {r.first + 1, left, !r.byY, r.depth + 1};
    }
  }
  depth_ = depth;
  count_ = uint32_t(count);
  return true;
}

bool QxyTree::InsertBalanced(QxyTreeEntry* points, size_t count) {
  if (!blocks_) return false;
  if (count == 0) return true;
  if (count_ == 0 && bulk_.empty() && later_.empty() && count <= kMostNodes) {
    Nodes nodes;
    try {
      nodes.resize(count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      nodes[i] = QxyTreeNode{points[i].x, points[i].y, points[i].value, 0};
    return AdoptBalanced(nodes);
  }
  return InsertSplitting(points, count);
}

bool QxyTree::InsertBalanced(QxyTreeNode* points, size_t count) {
  if (!blocks_) return false;
  return InsertSplitting(points, count);
}

template <class Point>
bool QxyTree::InsertDepthFirst(Point* first, Point* last, bool byY) {
  while (first != last) {
    Point* split = SplitAtMedian(first, last, byY);
    if (!Insert(QxyPoint{split->x, split->y}, split->value) ||
        !InsertDepthFirst(first, split, !byY))
      return false;
    first = split + 1;
    byY = !byY;
  }
  return true;
}

template <class Point>
bool QxyTree::InsertSplitting(Point* points, size_t count) {
  try {
    std::vector<std::pair<size_t, size_t>> queue{{0, count}};
    std::vector<bool> axes{true};
    for (size_t at = 0; at < queue.size(); ++at) {
      const auto [first, last] = queue[at];
      const bool byY = axes[at];
      if (last - first <= kBalancedCluster) {
        if (!InsertDepthFirst(points + first, points + last, byY)) return false;
        continue;
      }
      Point* split = SplitAtMedian(points + first, points + last, byY);
      if (!Insert(QxyPoint{split->x, split->y}, split->value)) return false;
      const size_t s = size_t(split - points);
      if (s > first) {
        queue.push_back({first, s});
        axes.push_back(!byY);
      }
      if (s + 1 < last) {
        queue.push_back({s + 1, last});
        axes.push_back(!byY);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

QxyTreeRectSearch::QxyTreeRectSearch(const QxyTree& tree) : tree_(tree) {
  stack_.reserve(2 * size_t{tree.Depth()} + 2);
  stack_.push_back(Entry{tree.Root(), 0});
}

void QxyTreeRectSearch::Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  xmin = std::min(x1, x2);
  xmax = std::max(x1, x2);
  ymin = std::min(y1, y2);
  ymax = std::max(y1, y2);
  stack_.clear();
  // The tree may have grown since the search was made.
  stack_.reserve(2 * size_t{tree_.Depth()} + 2);
  const QxyTreeNode* root = tree_.Root();
  stack_.push_back(Entry{root, 1});
  if (root && tree_.Right(root)) stack_.push_back(Entry{tree_.Right(root), 0});
}

const QxyTreeNode* QxyTree::NextInRect(QxyTreeRectSearch& search) const {
  auto& stack = search.stack_;
  const QxyTreeNode* root = Root();
  while (!stack.empty() && stack.back().node != root) {
    QSearchStack::Entry entry = stack.back();
    stack.pop_back();
    const QxyTreeNode* node = entry.node;
    int32_t c = entry.axisX ? node->x : node->y;
    int32_t lo = entry.axisX ? search.xmin : search.ymin;
    int32_t hi = entry.axisX ? search.xmax : search.ymax;
    if (c <= hi) {
      if (const QxyTreeNode* right = Right(node)) {
        __builtin_prefetch(right);  // taken after the left subtree
        stack.push_back({right, !entry.axisX});
      }
    }
    if (lo < c) {
      if (const QxyTreeNode* left = Left(node)) stack.push_back({left, !entry.axisX});
    }
    if (node->x >= search.xmin && node->x <= search.xmax && node->y >= search.ymin &&
        node->y <= search.ymax) {
      return node;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

QxyTreeNearestSearch::QxyTreeNearestSearch(const QxyTree& tree, int n, bool geographic,
                                           TieKey tieKey, const void* context)
    : geographic_(geographic),
      tree_(tree),
      tieKey_(tieKey),
      context_(context),
      capacity_(std::max(n, 0)) {
  try {
    hits_.resize(static_cast<size_t>(capacity_));
  } catch (const std::bad_alloc&) {
    hits_.clear();
  }
}

void QxyTreeNearestSearch::Offer(const QxyTreeNode* node, uint32_t link, double distance) {
  // Before a hit at the same distance only when its key, then its link,
  // is lower; the keys are looked up for ties alone.
  auto before = [&](const Hit& hit) {
    if (hit.distance != distance) return hit.distance < distance;
    if (tieKey_) {
      const uint32_t a = tieKey_(context_, *hit.node), b = tieKey_(context_, *node);
      if (a != b) return a < b;
    }
    return hit.link < link;
  };
  // Most nodes a search meets lie beyond the n-th hit: they are turned away
  // before any hit is looked at.
  if (fill_ == capacity_ && (capacity_ == 0 || distance > hits_[capacity_ - 1].distance)) return;
  // The hits are in order: where the node goes, by halves.
  const int i =
      int(std::partition_point(hits_.begin(), hits_.begin() + fill_, before) - hits_.begin());
  if (i < fill_ && hits_[i].link == link) return;  // found again by a wider window
  if (i == capacity_) return;
  int last = std::min(fill_, capacity_ - 1);
  for (int k = last; k > i; --k) hits_[k] = hits_[k - 1];
  hits_[i] = Hit{node, distance, link};
  fill_ = std::min(fill_ + 1, capacity_);
}

const QxyTreeNode* QxyTreeNearestSearch::Find(QxyPoint point) {
  fill_ = 0;
  found_ = false;
  if (hits_.empty() || tree_.Count() == 0) return nullptr;
  if (geographic_) {
    yScale_ = kFeetPerMillionth;
    // At a pole the cosine rounds to either side of 0; a negative scale would
    // turn the search window inside out.
    xScale_ = kFeetPerMillionth * std::fabs(std::cos(point.y * kRadiansPerMillionth));
  } else {
    xScale_ = yScale_ = 1.0;
  }
  // Squared while searching (the order is the same); roots at the end.
  auto squaredDistanceTo = [&](const QxyTreeNode* n) {
    double dx = static_cast<double>(int64_t{n->x} - point.x) * xScale_;
    double dy = static_cast<double>(int64_t{n->y} - point.y) * yScale_;
    return dx * dx + dy * dy;
  };

  // Depth first, the point's own side of each split before the other; a
  // subtree is passed over once its side of the split lies farther than the
  // n-th hit so far. Ties are still visited, so the hits are those of a scan
  // of every point. Bounds are squared, as the distances are.
  // Each step takes one entry and adds at most two, one of them taken next:
  // the stack never holds more than one entry per level and one more.
  if (stack_.size() < size_t{tree_.Depth()} + 2) stack_.resize(size_t{tree_.Depth()} + 2);
  Pending* stack = stack_.data();
  size_t top = 0;
  // Everything lies right of the sentinel, which splits on x.
  stack[top++] = Pending{tree_.RightLink(*tree_.Root()), false, 0.0};
  while (top > 0) {
    const Pending e = stack[--top];
    if (fill_ == capacity_ && e.bound > hits_[capacity_ - 1].distance) continue;
    const QxyTreeNode* node = tree_.Node(e.link);
    Offer(node, e.link, squaredDistanceTo(node));
    const double along = e.axisX ? static_cast<double>(int64_t{point.x} - node->x) * xScale_
                                 : static_cast<double>(int64_t{point.y} - node->y) * yScale_;
    const uint32_t left = tree_.LeftLink(e.link, *node), right = tree_.RightLink(*node);
    const uint32_t nearSide = along < 0 ? left : right;
    const uint32_t farSide = along < 0 ? right : left;
    if (farSide) {
      // Its turn may come after a while: start loading it now.
      __builtin_prefetch(tree_.Node(farSide));
      stack[top++] = Pending{farSide, !e.axisX, std::max(e.bound, along * along)};
    }
    if (nearSide) stack[top++] = Pending{nearSide, !e.axisX, e.bound};
  }
  for (int i = 0; i < fill_; ++i) hits_[i].distance = std::sqrt(hits_[i].distance);
  found_ = fill_ > 0;
  return found_ ? hits_[0].node : nullptr;
}
