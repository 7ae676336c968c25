#include "boundary/search/spindex_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/pagefile.h"
#include "boundary/format/format.h"
#include "platform/memory.h"

namespace {

constexpr const char* kSource = "rtindex";
constexpr const char* kLocation = "rtIndex::rtIndex";
static_assert(rtIndex::kDefaultCacheBudget == PIP_INDEX_CACHE_BYTES);

// Pages of any size of 48 bytes or more are read here, not only the
// builder's 32768.

// A grid is worth its cells from this many entries on; it has about
// kCellsPerEntry cells per entry, and is made coarser when entries spread
// over more than kItemsPerEntry cells each on average.
constexpr uint32_t kGridFrom = 48;
constexpr double kCellsPerEntry = 1.0;
// A page of points alone is read by nearest and radius walks, which look at
// every entry of a cell they take: there a cell of a few entries costs less
// than the many nearly empty cells a cell per entry makes.
constexpr double kCellsPerPointEntry = 0.25;
constexpr uint32_t kGridMaxSide = 128;
constexpr uint32_t kItemsPerEntry = 8;
// Buckets of a grid axis: enough to hold about one border each where the
// borders crowd most (a flat page's axis, kBucketsPerBorder a border).
constexpr int64_t kBucketsMax = 1024;
constexpr int64_t kBucketsPerBorder = 4;
// The most centres a grid's borders are placed by.
constexpr uint32_t kQuantileSample = 65536;


// Completions of "Spatial index page <n> ...".
constexpr const char* kUnreadable = "cannot be read.";
constexpr const char* kChanged = "cannot be read as it was: the file changed since it was opened.";
constexpr const char* kWrongLevel = kGsbPageWrongLevel;
constexpr const char* kBelowLeaves = kGsbPageBelowLeaves;
constexpr const char* kEnteredTooOften = kGsbPageEnteredTooOften;

}  // namespace

// ---- rtPage ----------------------------------------------------------------

namespace {

static_assert(kGridMaxSide <= rtPage::Axis::kBorderInside &&
                  rtPageStore::kFlatGridMaxSide <= rtPage::Axis::kBorderInside,
              "a bucket's count of borders below it fits beside its flag");

// The buckets of an axis of these borders (see rtPage::Axis).
void BuildBuckets(const std::vector<int32_t>& borders, int64_t most, std::vector<uint16_t>* buckets,
                  int64_t* first, uint32_t* shift) {
  buckets->clear();
  *first = 0;
  *shift = 0;
  if (borders.empty()) return;
  *first = borders.front();
  const int64_t range = int64_t(borders.back()) - *first;
  while ((range >> *shift) >= most) ++*shift;
  const size_t count = size_t(range >> *shift) + 1;
  buckets->resize(count);
  uint32_t below = 0;
  for (size_t b = 0; b < count; ++b) {
    const int64_t start = *first + (int64_t(b) << *shift);
    const int64_t end = start + (int64_t(1) << *shift);
    while (below < borders.size() && borders[below] < start) ++below;
    const bool inside = below < borders.size() && borders[below] < end;
    (*buckets)[b] = uint16_t(below | (inside ? rtPage::Axis::kBorderInside : 0));
  }
}

// An axis viewing the parts' vectors, for the grid's building.
rtPage::Axis AxisOf(const rtPage::Parts& parts, int a) {
  rtPage::Axis axis;
  axis.borders = {parts.borders[a].data(), uint32_t(parts.borders[a].size())};
  axis.buckets = {parts.buckets[a].data(), uint32_t(parts.buckets[a].size())};
  axis.first = parts.first[a];
  axis.shift = parts.shift[a];
  return axis;
}

constexpr size_t kPageAlignment = 64;

size_t Aligned(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

uint32_t rtPage::CellOf(const SpatialRect& r) const {
  if (cellsX == 0 || r.x1 > r.x2 || r.y1 > r.y2) return kNone;
  const uint32_t cx = CellX(r.x1), cy = CellY(r.y1);
  if ((r.x2 != r.x1 && CellX(r.x2) != cx) || (r.y2 != r.y1 && CellY(r.y2) != cy)) return kNone;
  return cy * cellsX + cx;
}

rtPage* rtPage::Make(const Parts& parts, bool largePages) {
  // The order of the block: what a point's visit reads first comes first.
  size_t at = Aligned(sizeof(rtPage));
  auto place = [&at](size_t count, size_t size) {
    const size_t here = at;
    at += Aligned(count * size);
    return here;
  };
  const size_t bucketsAt[2] = {place(parts.buckets[0].size(), sizeof(uint16_t)),
                               place(parts.buckets[1].size(), sizeof(uint16_t))};
  const size_t bordersAt[2] = {place(parts.borders[0].size(), sizeof(int32_t)),
                               place(parts.borders[1].size(), sizeof(int32_t))};
  const size_t startAt = place(parts.start.size(), sizeof(uint32_t));
  const size_t itemsAt = place(parts.items.size(), sizeof(Item));
  const size_t referenceAt = place(parts.reference.size(), sizeof(uint64_t));
  const size_t rectsAt = place(parts.rects.size(), sizeof(SpatialRect));
  largePages = largePages && at >= platform::kLargePagesLeast;
  void* memory = largePages ? platform::LargePagesAllocate(at)
                            : ::operator new(at, std::align_val_t(kPageAlignment));
  if (!memory) throw std::bad_alloc();
  auto* block = static_cast<uint8_t*>(memory);
  rtPage* page = new (memory) rtPage;
  auto fill = [block](const auto& v, size_t offset, auto* column) {
    using T = typename std::decay_t<decltype(v)>::value_type;
    T* to = reinterpret_cast<T*>(block + offset);
    if (!v.empty()) std::memcpy(static_cast<void*>(to), v.data(), v.size() * sizeof(T));
    *column = {to, uint32_t(v.size())};
  };
  page->leaf = parts.leaf;
  page->level = parts.level;
  page->count = uint32_t(parts.rects.size());
  page->cellsX = parts.cellsX;
  page->cellsY = parts.cellsY;
  Axis* axes[2] = {&page->axisX, &page->axisY};
  for (int a = 0; a < 2; ++a) {
    fill(parts.buckets[a], bucketsAt[a], &axes[a]->buckets);
    fill(parts.borders[a], bordersAt[a], &axes[a]->borders);
    axes[a]->first = parts.first[a];
    axes[a]->shift = parts.shift[a];
  }
  fill(parts.start, startAt, &page->start);
  fill(parts.items, itemsAt, &page->items);
  fill(parts.reference, referenceAt, &page->reference);
  fill(parts.rects, rectsAt, &page->rects);
  page->bytes = at;
  page->largePages = largePages;
  return page;
}

void rtPage::Free(const rtPage* page) {
  if (!page) return;
  const bool large = page->largePages;
  const size_t bytes = page->bytes;
  page->~rtPage();
  if (large)
    platform::LargePagesFree(const_cast<rtPage*>(page), bytes);
  else
    ::operator delete(const_cast<rtPage*>(page), std::align_val_t(kPageAlignment));
}

// ---- rtPageStore ---------------------------------------------------------------

rtPageStore::rtPageStore(QFile& file, uint64_t offset) : file_(file) {
  if (!file.Identity(&opened_)) return;
  uint8_t header[kGsbPageHeaderSize];
  if (offset > uint64_t(INT64_MAX) || !file.ReadAt(int64_t(offset), header, sizeof header)) return;
  const GsbPageHeader root = LoadGsbPageHeader(header);
  pageSize_ = root.pageSize;
  rootLevel_ = root.level;
  if (pageSize_ != kGsbPageSize || offset % pageSize_ != 0 || offset / pageSize_ > UINT32_MAX)
    return;
  root_ = uint32_t(offset / pageSize_);
  const int64_t size = file.Size();
  pageCount_ = size > 0 ? uint64_t(size) / pageSize_ : 0;
  records_ =
      std::make_unique<QRecordMgr>(kLocation, file, 0, pageSize_, rtIndex::kRawPages, recordError_);
  if (!records_->IsInitialised()) return;
  // A slot for every page the file can hold: 8 bytes per page, against the
  // page's own size of 48 or more.
  slots_ = std::make_unique<std::atomic<rtPage*>[]>(size_t(pageCount_));
  open_ = true;
}

rtPageStore::~rtPageStore() {
  rtPage::Free(flat_.load(std::memory_order_relaxed));
  // No reader is left: every rtIndex holds the store.
  for (const Retired& r : retired_) rtPage::Free(r.page);
  for (uint32_t n : resident_) rtPage::Free(slots_[n].load(std::memory_order_relaxed));
}

void rtPageStore::Join(Reader* reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  readers_.push_back(reader);
}

void rtPageStore::Leave(Reader* reader) {
  std::lock_guard<std::mutex> hold(mutex_);
  readers_.erase(std::remove(readers_.begin(), readers_.end(), reader), readers_.end());
  Collect();
}

void rtPageStore::SetBudget(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  budget_.store(bytes, std::memory_order_relaxed);
  Trim(nullptr);
}

uint64_t rtPageStore::CachedBytes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return cachedBytes_;
}

size_t rtPageStore::CachedPages() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return resident_.size();
}

uint64_t rtPageStore::Decodes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return decodes_;
}

const rtPage* rtPageStore::Load(uint32_t number, uint16_t level, const char** why) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (const rtPage* page = Find(number)) {
    // Another reader decoded it meanwhile.
    if (page->level == level) return page;
    *why = kWrongLevel;
    return nullptr;
  }
  const uint8_t* bytes = number < pageCount_ ? records_->GetRecord(number) : nullptr;
  rtPage::Parts parts;
  const char* damage = bytes ? Decode(bytes, level, &parts) : kUnreadable;
  // A page that fails to be read or to pass its checks in a file changed
  // since the store was made is the change's, not damage of the file's.
  if (!Unchanged()) {
    *why = kChanged;
    return nullptr;
  }
  if ((*why = damage)) return nullptr;
  rtPage* published = rtPage::Make(parts);
  ++decodes_;
  published->number = number;
  published->generation = ++generations_;
  slots_[number].store(published, std::memory_order_seq_cst);
  resident_.push_back(number);
  cachedBytes_ += published->bytes;
  Trim(published);
  return published;
}

rtPage* rtPageStore::Read(uint32_t number, uint16_t level, const char** why,
                          const rtPage** published) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (const rtPage* page = Find(number)) {
    // Another reader decoded it meanwhile.
    if (page->level == level) {
      *published = page;
    } else {
      *why = kWrongLevel;
    }
    return nullptr;
  }
  const uint8_t* bytes = number < pageCount_ ? records_->GetRecord(number) : nullptr;
  rtPage::Parts parts;
  const char* damage = bytes ? Decode(bytes, level, &parts) : kUnreadable;
  if (damage) {
    // A page that fails to be read or to pass its checks in a file changed
    // since the store was made is the change's, not damage of the file's:
    // only then is the file asked.
    *why = Unchanged() ? damage : kChanged;
    return nullptr;
  }
  rtPage* made = rtPage::Make(parts);
  ++decodes_;
  made->number = number;
  made->generation = ++generations_;
  return made;
}

void rtPageStore::Publish(const std::vector<rtPage*>& pages) {
  std::lock_guard<std::mutex> hold(mutex_);
  PublishHeld(pages);
}

bool rtPageStore::PublishChecked(const std::vector<rtPage*>& pages) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!Unchanged()) return false;
  PublishHeld(pages);
  return true;
}

void rtPageStore::PublishHeld(const std::vector<rtPage*>& pages) {
  const rtPage* last = nullptr;
  for (rtPage* page : pages) {
    const uint32_t number = page->number;
    if (slots_[number].load(std::memory_order_relaxed)) {
      // Another reader's, published meanwhile: this one goes once no walk
      // can hold it.
      RetireHeld(page);
      continue;
    }
    slots_[number].store(page, std::memory_order_seq_cst);
    resident_.push_back(number);
    cachedBytes_ += page->bytes;
    last = page;
  }
  if (last) Trim(last);
  Collect();
}

void rtPageStore::Discard(const std::vector<rtPage*>& pages) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (rtPage* page : pages) RetireHeld(page);
  Collect();
}

void rtPageStore::RetireHeld(rtPage* page) {
  retired_.push_back({page, epoch_.fetch_add(1, std::memory_order_seq_cst)});
}

void rtPageStore::MakeFlat() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (flatTried_ || !open_) return;
  flatTried_ = true;
  // Depth first in stored order, as a walk goes; a page that cannot be read
  // or is not sound leaves the walks to the tree, which reports it.
  struct Visit {
    uint32_t number;
    uint16_t level;
    SpatialRect clip;
  };
  auto cut = [](const SpatialRect& a, const SpatialRect& b) {
    return SpatialRect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
                       std::min(a.y2, b.y2)};
  };
  std::vector<Visit> todo{{root_, rootLevel_, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}}};
  rtPage::Parts flat;
  flat.leaf = true;
  uint64_t entered = 0, leaves = 0;
  uint32_t lowest = root_;
  bool rootIsLeaf = true;
  try {
    while (!todo.empty()) {
      const Visit v = todo.back();
      todo.pop_back();
      if (++entered > pageCount_) return;
      const uint8_t* bytes = v.number < pageCount_ ? records_->GetRecord(v.number) : nullptr;
      rtPage::Parts page;
      if (!bytes || Decode(bytes, v.level, &page, false)) return;
      if (!page.leaf && v.level == 0) return;
      lowest = std::min(lowest, v.number);
      // A tree of many leaves is known by the pages above them.
      if (page.leaf ? ++leaves > kFlatLeavesMost
                    : v.level == 1 && leaves + page.rects.size() > kFlatLeavesMost)
        return;
      if (entered == 1) rootIsLeaf = page.leaf;
      for (size_t k = page.rects.size(); k-- > 0;) {
        // Backwards onto the stack, so that the first entry comes off first;
        // a leaf's entries go to the end of the flat page in their order.
        const size_t i = page.leaf ? page.rects.size() - 1 - k : k;
        const SpatialRect r = cut(v.clip, page.rects[i]);
        if (r.x1 > r.x2 || r.y1 > r.y2) continue;  // no point meets it
        if (page.leaf) {
          flat.rects.push_back(r);
          flat.reference.push_back(page.reference[i]);
        } else {
          todo.push_back({uint32_t(page.reference[i]), uint16_t(v.level - 1), r});
        }
      }
    }
    BuildGrid(&flat, true);
    // Without a grid a point reads every entry: no more than the tree's
    // walk reads when the root is the one leaf, and few otherwise.
    const size_t entries = flat.rects.size();
    if (flat.cellsX == 0 && !rootIsLeaf && entries >= kGridFrom) return;
    // With a grid a point reads its cell alone.
    if (flat.cellsX != 0) {
      std::vector<SpatialRect>().swap(flat.rects);
      std::vector<uint64_t>().swap(flat.reference);
    }
    if (!Unchanged()) return;
    rtPage* made = rtPage::Make(flat, true);
    made->count = uint32_t(entries);
    if (made->bytes > budget_.load(std::memory_order_relaxed) / 4) {
      rtPage::Free(made);
      return;
    }
    flat_.store(made, std::memory_order_release);
    cachedBytes_ += made->bytes;
    // The walks of points read the flat page from now on: the leaves they
    // decoded give way, and are retired as any page the budget lets go.
    if (!rootIsLeaf) {
      for (size_t i = 0; i < resident_.size();) {
        rtPage* page = slots_[resident_[i]].load(std::memory_order_relaxed);
        if (!page->leaf) {
          ++i;
          continue;
        }
        Retire(resident_[i], page);
        resident_[i] = resident_.back();
        resident_.pop_back();
      }
      hand_ = 0;
      Collect();
    }
    Trim(nullptr);
    // Every page of the tree has been read: what the view mapped of them
    // is let go of (a page decoded again is read again).
    if (file_.IsMapped() && uint64_t(lowest) * pageSize_ < file_.ViewSize())
      platform::ReleaseViewPages(file_.View() + uint64_t(lowest) * pageSize_,
                                 size_t(file_.ViewSize() - uint64_t(lowest) * pageSize_));
  } catch (const std::bad_alloc&) {
    // Without it the walks go through the tree.
  }
}

bool rtPageStore::Unchanged() {
  if (changed_.load(std::memory_order_relaxed)) return false;
  if (file_.Still(opened_)) return true;
  changed_.store(true, std::memory_order_relaxed);
  return false;
}

void rtPageStore::Trim(const rtPage* keep) {
  const uint64_t budget = budget_.load(std::memory_order_relaxed);
  while (cachedBytes_ > budget && resident_.size() > (keep ? 1u : 0u)) {
    if (hand_ >= resident_.size()) hand_ = 0;
    const uint32_t number = resident_[hand_];
    rtPage* page = slots_[number].load(std::memory_order_relaxed);
    // A second chance for a page used since the sweep last passed it.
    if (page == keep || page->referenced.exchange(0, std::memory_order_relaxed)) {
      ++hand_;
      continue;
    }
    Retire(number, page);
    resident_[hand_] = resident_.back();
    resident_.pop_back();
  }
  Collect();
}

void rtPageStore::Retire(uint32_t number, rtPage* page) {
  slots_[number].store(nullptr, std::memory_order_seq_cst);
  cachedBytes_ -= page->bytes;
  retired_.push_back({page, epoch_.fetch_add(1, std::memory_order_seq_cst)});
}

void rtPageStore::Collect() {
  if (retired_.empty()) return;
  // A reader that entered at an epoch after a page's retirement cannot have
  // found it: its slot was cleared before.
  uint64_t oldest = UINT64_MAX;
  for (const Reader* r : readers_) {
    const uint64_t e = r->entered.load(std::memory_order_seq_cst);
    if (e != 0) oldest = std::min(oldest, e);
  }
  size_t kept = 0;
  for (const Retired& r : retired_) {
    if (r.epoch < oldest)
      rtPage::Free(r.page);
    else
      retired_[kept++] = r;
  }
  retired_.resize(kept);
}

// ---- rtIndex -----------------------------------------------------------------

rtIndex::rtIndex(QFile& file, uint64_t offset, pipError& error)
    : rtIndex(std::make_shared<rtPageStore>(file, offset), error) {}

rtIndex::rtIndex(std::shared_ptr<rtPageStore> store, pipError& error)
    : error_(error), store_(std::move(store)), reader_(std::make_unique<rtPageStore::Reader>()) {
  store_->Join(reader_.get());
}

rtIndex::~rtIndex() {
  DropHeld();
  if (reader_->entered.load(std::memory_order_relaxed) != 0) store_->Exit(*reader_);
  store_->Leave(reader_.get());
}

const rtPage* rtIndex::Damaged(uint32_t number, const char* why) {
  char detail[128];
  StrFormat(detail, sizeof detail, "Spatial index page %u %s", number, why);
  // A page the file changed under is no damage of the file's.
  error_.Report(why == kChanged ? Q_ERROR_OUT_OF_DATE : Q_ERROR_CHECKSUM, detail, kSource,
                __LINE__);
  return nullptr;
}

const rtPage* rtIndex::Load(uint32_t number, uint16_t level) {
  if (!IsOpen()) return nullptr;
  const char* why = nullptr;
  if (!reads_) {
    const rtPage* page = store_->Load(number, level, &why);
    return page ? page : Damaged(number, why);
  }
  for (const rtPage* page : held_)
    if (page->number == number) return page->level == level ? page : Damaged(number, kWrongLevel);
  // A reader that has held many pages without its owner's check checks
  // them itself: what it holds stays bounded.
  if (held_.size() >= kHeldMost) {
    if (!store_->PublishChecked(held_)) return Damaged(number, kChanged);
    held_.clear();
  }
  const rtPage* published = nullptr;
  rtPage* page = store_->Read(number, level, &why, &published);
  if (published) {
    published->Touch();
    return published;
  }
  if (!page) return Damaged(number, why);
  reads_->Note();
  held_.push_back(page);
  return page;
}

void rtIndex::HoldPages(QFileReads* reads) { reads_ = reads; }

void rtIndex::PublishHeld() {
  if (held_.empty()) return;
  store_->Publish(held_);
  held_.clear();
}

void rtIndex::DropHeld() {
  if (held_.empty()) return;
  store_->Discard(held_);
  held_.clear();
}

const char* rtPageStore::Decode(const uint8_t* bytes, uint16_t level, rtPage::Parts* page,
                                bool grid) const {
  GsbPageHeader h;
  const char* why = nullptr;
  if (!DecodeGsbPageHeader(bytes, pageSize_, &h, &why)) return why;
  const uint16_t count = h.count;
  if (h.level != level) return kWrongLevel;
  page->level = level;
  page->leaf = (h.flags & kGsbPageLeaf) != 0;
  page->rects.resize(count);
  page->reference.resize(count);
  for (uint16_t i = 0; i < count; ++i) {
    const GsbPageEntry e = DecodeGsbPageEntry(bytes, i);
    page->rects[i] = {e.bounds.xmin, e.bounds.ymin, e.bounds.xmax, e.bounds.ymax};
    page->reference[i] = e.reference;
  }
  if (grid) BuildGrid(page);
  return nullptr;
}

void rtPageStore::BuildGrid(rtPage::Parts* p, bool flat) {
  auto none = [p] {
    p->cellsX = p->cellsY = 0;
    for (int a = 0; a < 2; ++a) {
      p->borders[a].clear();
      p->buckets[a].clear();
      p->first[a] = 0;
      p->shift[a] = 0;
    }
    p->start.clear();
    p->items.clear();
  };
  none();
  const uint32_t n = uint32_t(p->rects.size());
  if (n < kGridFrom) return;
  // The borders lie at quantiles of the centres, or of an even sample of
  // them when there are many (a flat page's): the grid only speeds the
  // walks up, whatever its borders.
  const uint32_t stride = (n + kQuantileSample - 1) / kQuantileSample;
  const uint32_t m = (n + stride - 1) / stride;
  std::vector<int32_t> centres[2] = {std::vector<int32_t>(m), std::vector<int32_t>(m)};
  for (uint32_t i = 0, k = 0; i < n; i += stride, ++k) {
    const SpatialRect& e = p->rects[i];
    centres[0][k] = int32_t((int64_t(e.x1) + e.x2) / 2);
    centres[1][k] = int32_t((int64_t(e.y1) + e.y2) / 2);
  }
  std::sort(centres[0].begin(), centres[0].end());
  std::sort(centres[1].begin(), centres[1].end());
  const bool points = std::all_of(p->rects.begin(), p->rects.end(), [](const SpatialRect& e) {
    return e.x1 == e.x2 && e.y1 == e.y2;
  });
  const double cellsPerEntry = points ? kCellsPerPointEntry : kCellsPerEntry;
  uint32_t side =
      flat ? std::clamp<uint32_t>(uint32_t(std::sqrt(double(n) / kFlatEntriesPerCell)), 2,
                                  kFlatGridMaxSide)
           : std::clamp<uint32_t>(uint32_t(std::sqrt(double(n) * cellsPerEntry)), 2, kGridMaxSide);
  const int64_t buckets = flat ? std::max(kBucketsMax, kBucketsPerBorder * side) : kBucketsMax;
  for (; side >= 2; side /= 2) {
    // Borders at quantiles of the centres; repeated ones are dropped, so
    // that no cell is empty by construction.
    for (int a = 0; a < 2; ++a) {
      std::vector<int32_t>& out = p->borders[a];
      out.clear();
      for (uint32_t k = 1; k < side; ++k) {
        const int32_t b = centres[a][size_t(uint64_t(k) * m / side)];
        if (out.empty() || b > out.back()) out.push_back(b);
      }
      BuildBuckets(out, buckets, &p->buckets[a], &p->first[a], &p->shift[a]);
    }
    const rtPage::Axis axisX = AxisOf(*p, 0), axisY = AxisOf(*p, 1);
    p->cellsX = uint32_t(p->borders[0].size()) + 1;
    p->cellsY = uint32_t(p->borders[1].size()) + 1;
    // The cells an entry meets, its corners taken in order.
    auto span = [&](uint32_t i, uint32_t* cx0, uint32_t* cx1, uint32_t* cy0, uint32_t* cy1) {
      const SpatialRect& e = p->rects[i];
      *cx0 = axisX.Cell(std::min(e.x1, e.x2));
      *cx1 = axisX.Cell(std::max(e.x1, e.x2));
      *cy0 = axisY.Cell(std::min(e.y1, e.y2));
      *cy1 = axisY.Cell(std::max(e.y1, e.y2));
    };
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t cx0, cx1, cy0, cy1;
      span(i, &cx0, &cx1, &cy0, &cy1);
      total += uint64_t(cx1 - cx0 + 1) * (cy1 - cy0 + 1);
    }
    if (total > uint64_t(kItemsPerEntry) * n) continue;
    const uint32_t cells = p->cellsX * p->cellsY;
    p->start.assign(cells + 1, 0);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t cx0, cx1, cy0, cy1;
      span(i, &cx0, &cx1, &cy0, &cy1);
      for (uint32_t cy = cy0; cy <= cy1; ++cy)
        for (uint32_t cx = cx0; cx <= cx1; ++cx) ++p->start[cy * p->cellsX + cx + 1];
    }
    for (uint32_t c = 0; c < cells; ++c) p->start[c + 1] += p->start[c];
    p->items.resize(total);
    std::vector<uint32_t> fill(p->start.begin(), p->start.end() - 1);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t cx0, cx1, cy0, cy1;
      span(i, &cx0, &cx1, &cy0, &cy1);
      for (uint32_t cy = cy0; cy <= cy1; ++cy)
        for (uint32_t cx = cx0; cx <= cx1; ++cx)
          p->items[fill[cy * p->cellsX + cx]++] = {p->rects[i], p->reference[i]};
    }
    return;
  }
  none();
}

// ---- rtSpatialIndexEnum ----------------------------------------------------------

rtSpatialIndexEnum::rtSpatialIndexEnum(rtIndex& index) : index_(index) {}

std::unique_ptr<SpatialIndexEnum> rtSpatialIndex::CreateEnum() {
  return std::make_unique<rtSpatialIndexEnum>(index_);
}

bool rtSpatialIndexEnum::PointStep(uint64_t* offset) {
  const rtPage& page = *flat_;
  const int32_t x = rect_.x1, y = rect_.y1;
  uint32_t k = pointAt_;
  const uint32_t end = pointEnd_;
  // The four comparisons taken together: one branch an entry, rarely taken.
  if (page.cellsX != 0) {
    for (; k < end; ++k) {
      const rtPage::Item& item = page.items[k];
      const SpatialRect& e = item.rect;
      if ((x >= e.x1) & (x <= e.x2) & (y >= e.y1) & (y <= e.y2)) {
        pointAt_ = k + 1;
        *offset = item.reference;
        return true;
      }
    }
  } else {
    for (; k < end; ++k) {
      const SpatialRect& e = page.rects[k];
      if ((x >= e.x1) & (x <= e.x2) & (y >= e.y1) & (y <= e.y2)) {
        pointAt_ = k + 1;
        *offset = page.reference[k];
        return true;
      }
    }
  }
  pointAt_ = end;
  return false;
}

bool rtSpatialIndexEnum::Push(const rtPage* p, uint32_t page, uint16_t level) {
  if (p && ++entered_ > index_.PageCount()) {
    index_.ReportDamaged(page, kGsbPageEnteredTooOften);
    p = nullptr;
  }
  if (!p) {
    failed_ = true;
    top_ = -1;
    return false;
  }
  const Frame frame{p, page, 0, p->CellOf(rect_), level};
  if (frame.cell != rtPage::kNone) {
    // A cell without entries leaves nothing to visit on this page.
    const uint32_t first = p->start[frame.cell];
    if (first == p->start[frame.cell + 1]) return true;
    __builtin_prefetch(&p->items[first]);
  }
  ++top_;
  if (top_ >= kInlineFrames + int32_t(deeper_.size())) deeper_.emplace_back();
  At(top_) = frame;
  return true;
}

void rtSpatialIndexEnum::BeginRun() {
  runWanted_ = true;
  viewsHeld_ = false;
}

void rtSpatialIndexEnum::EndRun() {
  run_.reset();
  runWanted_ = false;
  viewsHeld_ = false;
}

bool rtSpatialIndexEnum::First(const SpatialRect& rect, uint64_t* offset) {
  rect_ = rect;
  top_ = -1;
  entered_ = 0;
  failed_ = false;
  pointWalk_ = false;
  if (rect.x1 == rect.x2 && rect.y1 == rect.y2 && (flat_ || (flat_ = index_.FlatForPoints()))) {
    // The flat page lives as long as the store: no pin holds it, and the
    // point's cell is read straight, with no frame.
    pointWalk_ = true;
    const rtPage& page = *flat_;
    if (page.cellsX != 0) {
      const uint32_t cell = page.CellY(rect.y1) * page.cellsX + page.CellX(rect.x1);
      pointAt_ = page.start[cell];
      pointEnd_ = page.start[cell + 1];
      __builtin_prefetch(&page.items[pointAt_]);
    } else {
      pointAt_ = 0;
      pointEnd_ = page.count;
    }
    return PointStep(offset);
  }
  if (runWanted_ && !run_) run_.emplace(index_);
  rtIndex::Pin pin(index_);
  viewsHeld_ = run_.has_value();
  const uint32_t root = index_.RootPage();
  if (!Push(index_.Page(root, index_.RootLevel()), root, index_.RootLevel())) return false;
  return Step(offset);
}

bool rtSpatialIndexEnum::Next(uint64_t* offset) {
  if (pointWalk_) return PointStep(offset);
  if (top_ < 0) return false;
  if (runWanted_ && !run_) run_.emplace(index_);
  rtIndex::Pin pin(index_);
  // The pages seen by the last step may have given way since, unless a run
  // has held them from then on.
  if (!viewsHeld_)
    for (int32_t i = 0; i <= top_; ++i) At(i).view = nullptr;
  viewsHeld_ = run_.has_value();
  return Step(offset);
}

bool rtSpatialIndexEnum::Step(uint64_t* offset) {
  if (top_ < 0) return false;
  for (;;) {
    Frame& frame = At(top_);
    const rtPage* page = frame.view;
    if (!page) {
      page = index_.Page(frame.page, frame.level);
      if (!page) {
        failed_ = true;
        top_ = -1;
        return false;
      }
      frame.view = page;
    }
    uint32_t hit = rtPage::kNone;
    uint64_t reference = 0;
    if (frame.cell != rtPage::kNone) {
      // The query in locals and the four comparisons taken together: one
      // branch an item, rarely taken.
      const SpatialRect r = rect_;
      const uint32_t begin = page->start[frame.cell];
      const uint32_t end = page->start[frame.cell + 1];
      uint32_t k = begin + frame.next;
      for (; k < end; ++k) {
        const SpatialRect& e = page->items[k].rect;
        if ((r.x2 >= e.x1) & (r.x1 <= e.x2) & (r.y2 >= e.y1) & (r.y1 <= e.y2)) break;
      }
      if (k < end) {
        hit = k;
        reference = page->items[k].reference;
        ++k;
      }
      frame.next = k - begin;
    } else {
      for (uint32_t i = frame.next; i < page->count; ++i) {
        if (page->Meets(i, rect_)) {
          hit = i;
          reference = page->reference[i];
          break;
        }
      }
      frame.next = hit == rtPage::kNone ? page->count : hit + 1;
    }
    if (hit == rtPage::kNone) {
      if (--top_ < 0) return false;
      continue;
    }
    if (page->leaf) {
      *offset = reference;
      return true;
    }
    // A child one level down; the level of a leaf's parent is at least 1.
    const uint32_t child = uint32_t(reference);
    const uint16_t level = frame.level;
    if (level == 0) {
      index_.ReportDamaged(frame.page, kGsbPageBelowLeaves);
      failed_ = true;
      top_ = -1;
      return false;
    }
    if (!Push(index_.Child(page, hit, child, uint16_t(level - 1)), child, uint16_t(level - 1)))
      return false;
  }
}

// ---- old grid index ------------------------------------------------------------

std::unique_ptr<SpatialIndexEnum> QxySpatialIndex::CreateEnum() {
  return std::make_unique<QxySpatialIndexEnum>(index_);
}

bool QxySpatialIndexEnum::First(const SpatialRect& r, uint64_t* offset) {
  started_ = index_.First(walk_, QxyGridCells(r.x1, r.y1, r.x2, r.y2));
  return started_ && Next(offset);
}

bool QxySpatialIndexEnum::Next(uint64_t* offset) {
  if (!started_) return false;
  uint8_t data[8] = {};
  if (!index_.Next(walk_, data, sizeof data)) {
    started_ = false;
    return false;
  }
  *offset = QLoadU64LE(data);
  return true;
}
