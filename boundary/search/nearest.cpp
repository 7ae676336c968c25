#include "boundary/search/nearest_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/distance_model.h"
#include "boundary/format/format.h"

namespace {

// Puts the n items at items in before's order: by insertion, which puts
// nearly ordered items in place with few moves, unless it meets too many,
// when a sort takes over.
template <class T, class Before>
void InsertionSort(T* items, size_t n, Before before) {
  size_t budget = 8 * n;
  for (size_t i = 1; i < n; ++i) {
    if (!before(items[i], items[i - 1])) continue;
    const T item = items[i];
    size_t j = i;
    for (; j > 0 && before(item, items[j - 1]); --j) items[j] = items[j - 1];
    items[j] = item;
    const size_t moved = i - j;
    if (moved > budget) {
      std::sort(items, items + n, before);
      return;
    }
    budget -= moved;
  }
}

// The kind, position and record number of the record at offset: from its
// first bytes when they make sense, else from the whole record (whose
// damage the fetch reports). False when it cannot be read.
bool ReadHead(PolygonSearch& search, uint64_t offset, GsbPointHead* out) {
  search.NoteFileRead();
  const QFile& file = search.File();
  if (file.IsMapped() && offset >= kGsbHeaderSize && offset < file.ViewSize()) {
    const size_t n = std::min<size_t>(kGsbPointFixedSize, file.ViewSize() - offset);
    if (DecodeGsbPointHead(file.View() + offset, n, out)) return true;
  }
  uint8_t bytes[kGsbPointFixedSize];
  const uint64_t size = search.FileSize();
  if (!file.IsMapped() && offset >= kGsbHeaderSize && offset < size) {
    const uint32_t n = uint32_t(std::min<uint64_t>(sizeof bytes, size - offset));
    if (search.File().ReadAt(int64_t(offset), bytes, n) && DecodeGsbPointHead(bytes, n, out))
      return true;
  }
  const PolygonObject* o = search.FetchObject(offset);
  if (!o) return false;
  out->kind = o->Kind();
  out->x = o->Record().x;
  out->y = o->Record().y;
  out->recordNumber = o->RecordNumber();
  return true;
}

}  // namespace

NearestWalk::RecordView NearestWalk::RecordView::Of(PolygonSearch& search) {
  RecordView v;
  const QFile& file = search.File();
  if (!file.IsMapped()) return v;
  // Its records are read where they lie: in the copy, or in the view.
  const GsbHeader& h = search.Header();
  v.search = &search;
  if (SharedBoundaryFile* shared = search.Shared()) v.copy = &shared->records;
  v.view = file.View();
  v.first = h.FirstRecord();
  v.limit = std::min<uint64_t>(file.ViewSize(), search.FileSize());
  // A fetch refuses a record longer than the header's largest.
  v.longest = std::max<uint32_t>(h.maxRecordLength, kGsbRecordPrefixSize);
  return v;
}


bool NearestWalk::PointName(PolygonSearch& search, uint64_t offset, std::string_view* name,
                            uint32_t* recordNumber, int32_t* x, int32_t* y) {
  GsbPointRecord point;
  if (!RecordView::Of(search).Decode(offset, &point)) return false;
  *name = point.name;
  *recordNumber = point.recordNumber;
  if (x) *x = point.x;
  if (y) *y = point.y;
  return true;
}

bool NearestWalk::ReadPoint(PolygonSearch& search, uint64_t offset, GsbPointHead* head,
                            std::string_view* name) const {
  GsbPointRecord point;
  if (records_.Decode(offset, &point)) {
    head->kind = kGsbPoint;
    head->x = point.x;
    head->y = point.y;
    head->recordNumber = point.recordNumber;
    *name = point.name;
    return true;
  }
  *name = std::string_view();
  return ReadHead(search, offset, head);
}

int NearestWalk::ConfirmElsewhere(PolygonSearch& search, const Candidate& c, Hit* hit) {
  GsbPointHead head;
  std::string_view name;
  if (!ReadPoint(search, c.offset, &head, &name)) {
    damaged_ = true;
    return -1;
  }
  if (head.kind != kGsbPoint ||
      ((head.x != c.x || head.y != c.y) && Distance(head.x, head.y) != c.bound))
    return 0;
  *hit = {c.bound, head.recordNumber, c.offset, name, head.x, head.y};
  return 1;
}

int32_t NearestWalk::Find(rtIndex& index, PolygonSearch& search, int32_t x, int32_t y, uint32_t k,
                          int64_t reach, Filter* filter, std::vector<Hit>* hits) {
  hits->clear();
  if (k == 0 || reach < 0) return 1;
  x_ = x;
  y_ = y;
  kind_ = search.CoordinateKind();
  // pipDistance's factors, taken alike, so that a one-point rectangle's
  // bound is its point's distance to the last bit.
  fx_ = fy_ = 1.0;
  if (kind_ == kGsbCoordinateKindGeographic) {
    fy_ = kFeetPerMillionth;
    fx_ = kFeetPerMillionth * std::cos(y * kRadiansPerMillionth);
  }
  records_ = RecordView::Of(search);
  gather_ = index.PageCount() > kGatherFromPages;
  k_ = k;
  reach_ = int32_t(std::min<int64_t>(reach, INT32_MAX));
  guessing_ = filter == nullptr;
  for (;;) {
    const int32_t result = Walk(index, search, filter, hits);
    if (result != 0) return result;
    guessing_ = false;
  }
}

int32_t NearestWalk::Walk(rtIndex& index, PolygonSearch& search, Filter* filter,
                          std::vector<Hit>* hits) {
  // Pages are taken by number as they come out; the pin keeps every page
  // the walk was given (grids refer to them) until it ends.
  rtIndex::Pin pin(index);
  hits->clear();
  queue_.clear();
  pending_.clear();
  guesses_.clear();
  candidates_.clear();
  proven_.clear();
  grids_.clear();
  steps_.clear();
  taken_.clear();
  damaged_ = false;
  Tighten(reach_);
  const uint32_t root = index.RootPage();
  const rtPage* page = index.Page(root, index.RootLevel());
  if (!page || !Expand(index, *page, root)) return -1;
  uint64_t entered = 1;
  while (!queue_.empty()) {
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    const Item item = queue_.back();
    queue_.pop_back();
    if (item.bound > threshold_) break;
    // The record of the entry to come out next is asked for now, so that
    // reading this one overlaps the wait for it.
    if (!queue_.empty() && queue_[0].kind == kEntry) Prefetch(queue_[0].reference);
    if (item.kind == kPage) {
      const uint32_t number = uint32_t(item.reference);
      if (++entered > index.PageCount()) {
        index.ReportDamaged(number, kGsbPageEnteredTooOften);
        return -1;
      }
      page = index.Page(number, item.number);
      if (!page || !Expand(index, *page, number)) return -1;
      continue;
    }
    if (item.kind == kGrid) {
      Scan(uint32_t(item.reference));
      continue;
    }
    GsbPointHead head;
    std::string_view name;
    if (!ReadPoint(search, item.reference, &head, &name)) return -1;
    const int32_t d = head.kind == kGsbPoint ? Distance(head.x, head.y) : -1;
    if (d != item.bound) {
      if (d < 0 || d > threshold_) continue;
      Item again = item;
      again.bound = d;
      Push(again);
      continue;
    }
    if (filter && !filter->Passes(head.recordNumber)) continue;
    if (guessing_) {
      // A point proved by its record counts towards the threshold as a
      // guess would, and waits with the guesses for the end.
      proven_.push_back({d, head.recordNumber, item.reference, name, head.x, head.y});
      Guess(d);
      continue;
    }
    hits->push_back({d, head.recordNumber, item.reference, name, head.x, head.y});
    // Points come out by distance, so the k-th out is the k-th nearest; the
    // walk goes on only for the others at its distance, which may have
    // lower record numbers than those out first.
    if (hits->size() >= k_) Tighten(std::min(threshold_, (*hits)[k_ - 1].distance));
  }
  if (guessing_ && !Confirm(search, hits)) return damaged_ ? -1 : 0;
  SortHits(hits);
  if (hits->size() > k_) hits->resize(k_);
  return 1;
}

void NearestWalk::SortHits(std::vector<Hit>* hits) {
  // Before's order, its first two keys compared as one: distances here are
  // never negative.
  InsertionSort(hits->data(), hits->size(), [](const Hit& a, const Hit& b) {
    const uint64_t ka = uint64_t(uint32_t(a.distance)) << 32 | a.recordNumber;
    const uint64_t kb = uint64_t(uint32_t(b.distance)) << 32 | b.recordNumber;
    return ka != kb ? ka < kb : a.offset < b.offset;
  });
}

bool NearestWalk::Confirm(PolygonSearch& search, std::vector<Hit>* hits) {
  // Only the guesses within the final threshold can be answers, and they
  // alone set it: each is read now, its record asked for ahead of use, in
  // order of distance so that the answers come nearly in order.
  size_t kept = 0;
  for (const Candidate& c : candidates_) {
    if (c.bound > threshold_) continue;
    if (gather_) Prefetch(c.offset);
    candidates_[kept++] = c;
  }
  candidates_.resize(kept);
  SortCandidates();
  hits->reserve(hits->size() + candidates_.size() + proven_.size());
  for (const Candidate& c : candidates_) {
    // Not the point its rectangle shows: the threshold built on it is void.
    // (Where the rectangle's point is the record's, so is the distance.)
    GsbPointRecord point;
    if (records_.Decode(c.offset, &point)) {
      if ((point.x != c.x || point.y != c.y) && Distance(point.x, point.y) != c.bound) return false;
      hits->push_back({c.bound, point.recordNumber, c.offset, point.name, point.x, point.y});
      continue;
    }
    Hit hit;
    if (ConfirmElsewhere(search, c, &hit) != 1) return false;
    hits->push_back(hit);
  }
  for (const Hit& hit : proven_)
    if (hit.distance <= threshold_) hits->push_back(hit);
  return true;
}

void NearestWalk::SortCandidates() {
  Candidate* c = candidates_.data();
  const size_t n = candidates_.size();
  auto before = [](const Candidate& a, const Candidate& b) {
    return a.bound != b.bound ? a.bound < b.bound : a.offset < b.offset;
  };
  if (n >= kSpreadFrom && n <= kSpreadMost) {
    // Spread by distance over about two buckets a candidate: the insertion
    // below then has few moves to make, as distances spread evenly enough,
    // and few of its tests go a way the processor did not foresee.
    int32_t low = c[0].bound, high = c[0].bound;
    for (size_t i = 1; i < n; ++i) {
      low = std::min(low, c[i].bound);
      high = std::max(high, c[i].bound);
    }
    const uint32_t buckets = uint32_t(std::bit_ceil(2 * n));
    const double scale = double(buckets) / (double(high) - double(low) + 1);
    counts_.assign(buckets + 1, 0);
    slots_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t b = std::min(uint32_t(double(c[i].bound - low) * scale), buckets - 1);
      slots_[i] = b;
      ++counts_[b + 1];
    }
    for (uint32_t b = 0; b < buckets; ++b) counts_[b + 1] += counts_[b];
    spread_.resize(n);
    for (size_t i = 0; i < n; ++i) spread_[counts_[slots_[i]]++] = c[i];
    candidates_.swap(spread_);
    c = candidates_.data();
  }
  InsertionSort(c, n, before);
}

int32_t NearestWalk::Distance(int32_t x, int32_t y) const {
  // pipDistance's steps, with its factors taken once for the walk.
  const double dx = double(int64_t(x) - x_) * fx_;
  const double dy = double(int64_t(y) - y_) * fy_;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d) || d >= 2147483648.0) return -1;
  return int32_t(d);
}

bool NearestWalk::Expand(rtIndex& index, const rtPage& page, uint32_t number) {
  if (!page.leaf && page.level == 0) {
    index.ReportDamaged(number, kGsbPageBelowLeaves);
    return false;
  }
  if (page.cellsX == 0) {
    for (uint32_t i = 0; i < page.count; ++i) Consider(page, page.rects[i], page.reference[i]);
    Flush();
    return true;
  }
  // The grid's columns and rows are put in order as the scan reaches them;
  // the search point's cell comes first, at no distance.
  Grid grid;
  grid.page = &page;
  grid.columns = StartOrder(page.axisX, x_, fx_, page.CellX(x_), page.cellsX, steps_.size());
  grid.rows =
      StartOrder(page.axisY, y_, fy_, page.CellY(y_), page.cellsY, steps_.size() + page.cellsX);
  steps_.resize(steps_.size() + page.cellsX + page.cellsY);
  steps_[grid.columns.at] = {0.0, grid.columns.home};
  steps_[grid.rows.at] = {0.0, grid.rows.home};
  grid.takenAt = taken_.size();
  grid.reached = 0;
  grid.next = 0.0;
  taken_.resize(taken_.size() + page.cellsY);
  grids_.push_back(grid);
  Scan(uint32_t(grids_.size() - 1));
  return true;
}

double NearestWalk::AxisSquare(const rtPage::Axis& axis, int32_t at, double factor, uint32_t home,
                               uint32_t c) {
  // The cell's value nearest at: below it, its last; above it, its first.
  int64_t gap = 0;
  if (c < home) gap = int64_t(axis.borders[c]) - 1 - at;
  if (c > home) gap = int64_t(axis.borders[c - 1]) - at;
  const double d = double(gap) * factor;
  return d * d;
}

NearestWalk::Order NearestWalk::StartOrder(const rtPage::Axis& axis, int32_t at, double factor,
                                           uint32_t home, uint32_t cells, size_t first) {
  Order o;
  o.axis = &axis;
  o.value = at;
  o.factor = factor;
  o.home = home;
  o.cells = cells;
  o.known = 1;
  o.below = home;
  o.above = home + 1;
  o.belowSquare = home > 0 ? AxisSquare(axis, at, factor, home, home - 1) : HUGE_VAL;
  o.aboveSquare = home + 1 < cells ? AxisSquare(axis, at, factor, home, home + 1) : HUGE_VAL;
  o.at = first;
  return o;
}

const NearestWalk::Step& NearestWalk::Extend(Order& o) {
  // The nearer of the next cells below and above comes next.
  Step* steps = steps_.data() + o.at;
  if (o.belowSquare <= o.aboveSquare) {
    steps[o.known] = {o.belowSquare, --o.below};
    o.belowSquare =
        o.below > 0 ? AxisSquare(*o.axis, o.value, o.factor, o.home, o.below - 1) : HUGE_VAL;
  } else {
    steps[o.known] = {o.aboveSquare, o.above++};
    o.aboveSquare =
        o.above < o.cells ? AxisSquare(*o.axis, o.value, o.factor, o.home, o.above) : HUGE_VAL;
  }
  return steps[o.known++];
}

void NearestWalk::Scan(uint32_t at) {
  // Each pass takes every cell within its limit, row by row: the cells of a
  // pass come out in no order among themselves, but the limit is a little
  // beyond the nearest, so that the walk takes them nearly nearest first
  // without ordering each cell. In a file too large to stay in the
  // processor's caches (kGatherFromPages), a pass first lists its cells, their entries asked
  // for from memory, and then looks at them: the waits for entries far
  // apart overlap (a cell the threshold passes meanwhile is looked at all
  // the same, its entries then beyond it).
  Grid& grid = grids_[at];
  const rtPage& page = *grid.page;
  uint32_t* taken = taken_.data() + grid.takenAt;
  for (;;) {
    const double next = grid.next;
    if (!(next <= thresholdSquared_)) return;
    // What is queued is taken as no nearer than the band about it, so that
    // two grids over one place do not take turns cell by cell.
    const double queued = QueuedSquare() * kBand;
    if (!(next < queued)) {
      // Something queued is nearer: the grid waits at its nearest cell.
      Item item;
      item.bound = int32_t(std::sqrt(next));
      item.kind = kGrid;
      item.number = 0;
      item.reference = at;
      Push(item);
      return;
    }
    const double limit = std::max(next, std::min(next * kBand, queued));
    double nearest = HUGE_VAL;
    for (uint32_t j = 0; j < page.cellsY; ++j) {
      if (j == grid.reached) {
        const double square = StepAt(grid.rows, j).square;
        if (!(square <= limit)) {
          nearest = std::min(nearest, square);
          break;
        }
        taken[j] = 0;
        ++grid.reached;
      }
      const Step& row = steps_[grid.rows.at + j];
      if (!(row.square <= thresholdSquared_)) break;
      uint32_t i = taken[j];
      for (; i < page.cellsX; ++i) {
        const Step& column = StepAt(grid.columns, i);
        const double square = column.square + row.square;
        if (!(square <= limit && square <= thresholdSquared_)) {
          nearest = std::min(nearest, square);
          break;
        }
        const uint32_t cell = row.cell * page.cellsX + column.cell;
        if (page.start[cell] == page.start[cell + 1]) continue;
        if (!gather_) {
          ConsiderCell(page, column.cell, row.cell);
          continue;
        }
        __builtin_prefetch(&page.items[page.start[cell]]);
        cells_.push_back({column.cell, row.cell});
      }
      taken[j] = i;
    }
    grid.next = nearest;
    for (const auto& [column, row] : cells_) ConsiderCell(page, column, row);
    cells_.clear();
  }
}

void NearestWalk::ConsiderCell(const rtPage& page, uint32_t column, uint32_t row) {
  const uint32_t cell = row * page.cellsX + column;
  uint32_t k = page.start[cell];
  const uint32_t end = page.start[cell + 1];
  const bool guess = page.leaf && guessing_;
  for (; k < end; ++k) {
    const rtPage::Item& item = page.items[k];
    const SpatialRect& r = item.rect;
    if (r.x1 == r.x2 && r.y1 == r.y2) {
      if (guess) {
        // A one-point entry of a leaf, the common case.
        int32_t bound;
        if (BoundWithin(r.x1, r.y1, &bound)) TakeGuess(bound, r.x1, r.y1, item.reference);
        continue;
      }
    } else {
      // Column c holds the x from border c - 1 up to below border c, rows
      // likewise; an entry is taken in the one cell that holds its point
      // nearest the search point, so that it is taken once.
      const int32_t px = std::clamp(x_, std::min(r.x1, r.x2), std::max(r.x1, r.x2));
      const int32_t py = std::clamp(y_, std::min(r.y1, r.y2), std::max(r.y1, r.y2));
      if ((column > 0 && px < page.axisX.borders[column - 1]) ||
          (column + 1 < page.cellsX && px >= page.axisX.borders[column]) ||
          (row > 0 && py < page.axisY.borders[row - 1]) ||
          (row + 1 < page.cellsY && py >= page.axisY.borders[row]))
        continue;
    }
    Consider(page, r, item.reference);
  }
  if (!pending_.empty()) Flush();
}

void NearestWalk::Consider(const rtPage& page, const SpatialRect& r, uint64_t reference) {
  const int32_t lx = std::min(r.x1, r.x2), hx = std::max(r.x1, r.x2);
  const int32_t ly = std::min(r.y1, r.y2), hy = std::max(r.y1, r.y2);
  int32_t bound;
  if (!BoundWithin(std::clamp(x_, lx, hx), std::clamp(y_, ly, hy), &bound)) return;
  if (page.leaf && guessing_ && lx == hx && ly == hy) {
    TakeGuess(bound, lx, ly, reference);
    return;
  }
  Item item;
  item.bound = bound;
  item.reference = reference;
  if (page.leaf) {
    item.kind = kEntry;
    item.number = 0;
  } else {
    item.kind = kPage;
    item.number = uint16_t(page.level - 1);
    item.reference = uint32_t(item.reference);
  }
  pending_.push_back(item);
}

bool NearestWalk::BoundWithin(int32_t x, int32_t y, int32_t* bound) const {
  const double dx = double(int64_t(x) - x_) * fx_;
  const double dy = double(int64_t(y) - y_) * fy_;
  const double squared = dx * dx + dy * dy;
  if (!(squared <= thresholdSquared_)) return false;
  *bound = int32_t(std::sqrt(squared));
  return *bound <= threshold_;
}

void NearestWalk::Flush() {
  // Entries a later one of the same page or cell put beyond the threshold
  // are never queued.
  for (const Item& item : pending_)
    if (item.bound <= threshold_) Push(item);
  pending_.clear();
}

double NearestWalk::QueuedSquare() const {
  if (queue_.empty()) return HUGE_VAL;
  const double next = double(queue_[0].bound) + 1;
  return next * next;
}

void NearestWalk::Push(const Item& item) {
  queue_.push_back(item);
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

void NearestWalk::Heapify() {
  int32_t* heap = guesses_.data();
  const size_t n = guesses_.size();
  for (size_t i = n / 2; i-- > 0;) SiftDown(heap, n, i, heap[i]);
  Tighten(std::min(threshold_, guesses_.front()));
}

void NearestWalk::Replace(int32_t distance) {
  // The greatest gives way.
  SiftDown(guesses_.data(), guesses_.size(), 0, distance);
  Tighten(std::min(threshold_, guesses_.front()));
}

void NearestWalk::SiftDown(int32_t* heap, size_t n, size_t hole, int32_t value) {
  // Down by the greater child to the bottom, then up to value's place. The
  // way down is as long whatever the distances, and the child is chosen by
  // arithmetic, not by a jump: distances come in no order the processor can
  // foresee, and a jump it guesses wrong costs more than the steps saved.
  const size_t top = hole;
  size_t child;
  while ((child = 2 * hole + 2) < n) {
    child -= size_t(heap[child - 1] > heap[child]);
    heap[hole] = heap[child];
    hole = child;
  }
  if (child == n) {
    heap[hole] = heap[n - 1];
    hole = n - 1;
  }
  while (hole > top) {
    const size_t parent = (hole - 1) / 2;
    if (!(heap[parent] < value)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = value;
}

void NearestWalk::Tighten(int32_t limit) {
  threshold_ = limit;
  // sqrt rounds monotonically, so a truncated root of limit or less comes
  // from a square below (limit + 1)^2.
  thresholdSquared_ = (double(limit) + 1) * (double(limit) + 1);
}
