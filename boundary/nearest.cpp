#include "boundary/nearest.h"

#include <algorithm>
#include <cmath>

#include "base/distance_model.h"
#include "boundary/gsbformat.h"

namespace {

// Bits of one entry number in an order key: enough for the most entries a
// page of the index's size can hold.
uint32_t EntryBits(const rtIndex& index) {
  const size_t room = index.PageSize() > kGsbPageHeaderSize + 2
                          ? (index.PageSize() - kGsbPageHeaderSize - 2) / kGsbPageEntrySize
                          : 0;
  uint32_t bits = 1;
  while (bits < 32 && (uint64_t(1) << bits) < room) ++bits;
  return bits;
}

// The kind, position and record number of the record at offset: from its
// first bytes when they make sense, else from the whole record (whose
// damage the fetch reports). False when it cannot be read.
bool ReadHead(PolygonSearch& search, uint64_t offset, GsbPointHead* out) {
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

bool NearestWalk::PointName(PolygonSearch& search, uint64_t offset, std::string_view* name,
                            uint32_t* recordNumber) {
  const QFile& file = search.File();
  if (!file.IsMapped()) return false;
  const GsbHeader& h = search.Header();
  const uint64_t size = std::min<uint64_t>(file.ViewSize(), search.FileSize());
  if (offset < h.FirstRecord() || offset >= size) return false;
  // A fetch refuses a record longer than the header's largest.
  const uint64_t room = std::min<uint64_t>(
      size - offset, std::max<uint32_t>(h.maxRecordLength, kGsbRecordPrefixSize));
  GsbPointRecord point;
  if (!DecodeGsbPointRecord(file.View() + offset, size_t(room), &point, nullptr)) return false;
  *name = point.name;
  *recordNumber = point.recordNumber;
  return true;
}

bool NearestWalk::Walkable(const rtIndex& index) {
  return (uint64_t(index.RootLevel()) + 1) * EntryBits(index) <= 8 * sizeof(Key);
}

int32_t NearestWalk::Find(rtIndex& index, PolygonSearch& search, int32_t x, int32_t y,
                          uint32_t k, int64_t reach, Filter* filter, std::vector<Hit>* hits) {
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
  const QFile& file = search.File();
  view_ = file.IsMapped() ? file.View() : nullptr;
  viewSize_ = view_ ? file.ViewSize() : 0;
  k_ = k;
  reach_ = int32_t(std::min<int64_t>(reach, INT32_MAX));
  bits_ = EntryBits(index);
  guessing_ = filter == nullptr;
  for (;;) {
    const int32_t result = Walk(index, search, k, filter, hits);
    if (result != 0) return result;
    guessing_ = false;
  }
}

int32_t NearestWalk::Walk(rtIndex& index, PolygonSearch& search, uint32_t k, Filter* filter,
                          std::vector<Hit>* hits) {
  // Pages are taken by number at each step; the pin lets pages other
  // readers push out go only once the walk has ended.
  rtIndex::Pin pin(index);
  hits->clear();
  queue_.clear();
  runs_.clear();
  sorted_.clear();
  guesses_.clear();
  Tighten(reach_);
  const uint32_t root = index.RootPage();
  const rtPage* page = index.Page(root, index.RootLevel());
  if (!page || !Expand(index, *page, root, 0, 0)) return -1;
  uint64_t entered = 1;
  Item item;
  while (Next(&item)) {
    if (item.bound > threshold_) break;
    if (item.page) {
      const uint32_t number = uint32_t(item.reference);
      if (++entered > index.PageCount()) {
        index.ReportDamaged(number, kSpatialPageEnteredTooOften);
        return -1;
      }
      page = index.Page(number, item.level);
      if (!page || !Expand(index, *page, number, item.depth, item.key)) return -1;
      continue;
    }
    GsbPointHead head;
    if (!ReadHead(search, item.reference, &head)) return -1;
    const int32_t d = head.kind == kGsbPoint ? Distance(head.x, head.y) : -1;
    if (d != item.bound) {
      // Not the point its rectangle shows: a guess built on it is void.
      if (item.guess) return 0;
      if (d < 0 || d > threshold_) continue;
      Item again = item;
      again.bound = d;
      Push(again);
      continue;
    }
    if (filter && !filter->Passes(head.recordNumber)) continue;
    hits->push_back({d, head.recordNumber, item.reference});
    // Points come out by distance, so the k-th found is the k-th nearest;
    // the walk goes on only for those at its distance, which may have lower
    // record numbers than the ones found first.
    if (hits->size() >= k) Tighten(std::min(threshold_, (*hits)[k - 1].distance));
  }
  std::sort(hits->begin(), hits->end(), Before);
  if (hits->size() > k) hits->resize(k);
  return 1;
}

int32_t NearestWalk::Distance(int32_t x, int32_t y) const {
  // pipDistance's steps, with its factors taken once for the walk.
  const double dx = double(int64_t(x) - x_) * fx_;
  const double dy = double(int64_t(y) - y_) * fy_;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(d) || d >= 2147483648.0) return -1;
  return int32_t(d);
}

bool NearestWalk::Expand(rtIndex& index, const rtPage& page, uint32_t number, uint32_t depth,
                         Key key) {
  if (!page.leaf && page.level == 0) {
    index.ReportDamaged(number, kSpatialPageBelowLeaves);
    return false;
  }
  const size_t first = sorted_.size();
  if (page.cellsX == 0) {
    for (uint32_t i = 0; i < page.count; ++i) Consider(page, page.rects[i], i, depth, key);
  } else {
    ConsiderRings(page, depth, key);
  }
  if (page.leaf && sorted_.size() > first) {
    // A leaf's entries come out of one sorted run rather than one by one
    // through the queue: by bound, then by entry number, which is the order
    // of their keys within the page.
    std::sort(sorted_.begin() + ptrdiff_t(first), sorted_.end());
    runs_.push_back({&page, key, uint32_t(8 * sizeof(Key)) - (depth + 1) * bits_,
                     uint8_t(depth + 1), first, sorted_.size()});
  }
  return true;
}

void NearestWalk::ConsiderRings(const rtPage& page, uint32_t depth, Key key) {
  // Cells in rings about the search point's cell, nearest rings first, so
  // that near points tighten the threshold before the far ones are met;
  // the rings end where the nearest of their cells lies beyond it. Each
  // entry is taken in one cell: the one of its rectangle's point nearest
  // the search point, which is no farther than the entry.
  const uint32_t cx = page.CellX(x_), cy = page.CellY(y_);
  Squares(page.axisX, x_, fx_, cx, &columns_);
  Squares(page.axisY, y_, fy_, cy, &rows_);
  const uint32_t rings = std::max({cx, page.cellsX - 1 - cx, cy, page.cellsY - 1 - cy});
  for (uint32_t ring = 0; ring <= rings; ++ring) {
    double nearest = HUGE_VAL;
    if (ring <= cx) nearest = std::min(nearest, columns_[cx - ring]);
    if (cx + ring < page.cellsX) nearest = std::min(nearest, columns_[cx + ring]);
    if (ring <= cy) nearest = std::min(nearest, rows_[cy - ring]);
    if (cy + ring < page.cellsY) nearest = std::min(nearest, rows_[cy + ring]);
    if (!(nearest <= thresholdSquared_)) break;
    const uint32_t c0 = cx >= ring ? cx - ring : 0;
    const uint32_t c1 = std::min(cx + ring, page.cellsX - 1);
    const uint32_t r0 = cy >= ring ? cy - ring : 0;
    const uint32_t r1 = std::min(cy + ring, page.cellsY - 1);
    auto visit = [&](uint32_t column, uint32_t row) {
      if (columns_[column] + rows_[row] <= thresholdSquared_)
        ConsiderCell(page, column, row, depth, key);
    };
    for (uint32_t row = r0; row <= r1; ++row) {
      if ((ring <= cy && row == cy - ring) || row == cy + ring) {
        for (uint32_t column = c0; column <= c1; ++column) visit(column, row);
        continue;
      }
      // Between its first and last rows the ring has two cells.
      if (ring <= cx) visit(cx - ring, row);
      if (cx + ring < page.cellsX) visit(cx + ring, row);
    }
  }
}

void NearestWalk::Squares(const rtPage::Axis& axis, int32_t at, double factor, uint32_t home,
                          std::vector<double>* out) {
  const size_t n = axis.borders.size() + 1;
  out->resize(n);
  for (size_t c = 0; c < n; ++c) {
    // The cell's value nearest at: below it, its last; above it, its first.
    int64_t gap = 0;
    if (c < home) gap = int64_t(axis.borders[c]) - 1 - at;
    if (c > home) gap = int64_t(axis.borders[c - 1]) - at;
    const double d = double(gap) * factor;
    (*out)[c] = d * d;
  }
}

void NearestWalk::ConsiderCell(const rtPage& page, uint32_t column, uint32_t row, uint32_t depth,
                               Key key) {
  const uint32_t cell = row * page.cellsX + column;
  for (uint32_t k = page.start[cell], end = page.start[cell + 1]; k < end; ++k) {
    const rtPage::Item& item = page.items[k];
    const SpatialRect& r = item.rect;
    if (r.x1 != r.x2 || r.y1 != r.y2) {
      const int32_t px = std::clamp(x_, std::min(r.x1, r.x2), std::max(r.x1, r.x2));
      const int32_t py = std::clamp(y_, std::min(r.y1, r.y2), std::max(r.y1, r.y2));
      if (page.CellX(px) != column || page.CellY(py) != row) continue;
    }
    Consider(page, r, item.entry, depth, key);
  }
}

void NearestWalk::Consider(const rtPage& page, const SpatialRect& r, uint32_t i, uint32_t depth,
                           Key key) {
  const int32_t lx = std::min(r.x1, r.x2), hx = std::max(r.x1, r.x2);
  const int32_t ly = std::min(r.y1, r.y2), hy = std::max(r.y1, r.y2);
  // pipDistance's steps at the rectangle's point nearest the search point.
  const double dx = double(int64_t(std::clamp(x_, lx, hx)) - x_) * fx_;
  const double dy = double(int64_t(std::clamp(y_, ly, hy)) - y_) * fy_;
  const double squared = dx * dx + dy * dy;
  if (!(squared <= thresholdSquared_)) return;
  const int32_t bound = int32_t(std::sqrt(squared));
  if (bound > threshold_) return;
  if (page.leaf) {
    sorted_.push_back(uint64_t(bound) << 32 | i);
    // The record is read when the entry comes out of its run; most do, so
    // its first bytes are asked for now.
    if (page.reference[i] < viewSize_) __builtin_prefetch(view_ + page.reference[i]);
    if (guessing_ && lx == hx && ly == hy) Guess(bound);
    return;
  }
  // A page at depth d is at level root - d, and the tree fits the key.
  const uint32_t shift = uint32_t(8 * sizeof(Key)) - (depth + 1) * bits_;
  Item item;
  item.bound = bound;
  item.level = uint16_t(page.level - 1);
  item.depth = uint8_t(depth + 1);
  item.page = true;
  item.guess = false;
  item.reference = uint32_t(page.reference[i]);
  item.key = key | Key(i) << shift;
  Push(item);
}

bool NearestWalk::Next(Item* out) {
  // The least of the queue's top and the runs' heads; runs are few (one
  // per leaf entered), so they are looked at one by one.
  Run* best = nullptr;
  int32_t bound = 0;
  Key key = 0;
  if (!queue_.empty()) {
    bound = queue_.front().bound;
    key = queue_.front().key;
  }
  for (size_t r = 0; r < runs_.size();) {
    Run& run = runs_[r];
    if (run.next == run.end) {
      run = runs_.back();
      runs_.pop_back();
      continue;
    }
    const uint64_t head = sorted_[run.next];
    const int32_t b = int32_t(head >> 32);
    const Key k = run.key | Key(uint32_t(head)) << run.shift;
    if ((!best && queue_.empty()) || b < bound || (b == bound && k < key)) {
      best = &run;
      bound = b;
      key = k;
    }
    ++r;
  }
  if (best) {
    const uint32_t i = uint32_t(sorted_[best->next++]);
    const SpatialRect& r = best->page->rects[i];
    out->bound = bound;
    out->level = 0;
    out->depth = best->depth;
    out->page = false;
    out->guess = guessing_ && r.x1 == r.x2 && r.y1 == r.y2;
    out->reference = best->page->reference[i];
    out->key = key;
    return true;
  }
  if (queue_.empty()) return false;
  std::pop_heap(queue_.begin(), queue_.end(), Later());
  *out = queue_.back();
  queue_.pop_back();
  return true;
}

void NearestWalk::Push(const Item& item) {
  queue_.push_back(item);
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

void NearestWalk::Guess(int32_t distance) {
  if (guesses_.size() < k_) {
    guesses_.push_back(distance);
    std::push_heap(guesses_.begin(), guesses_.end());
  } else if (distance < guesses_.front()) {
    // The greatest gives way: distance sinks from the top to its place.
    int32_t* heap = guesses_.data();
    const size_t n = guesses_.size();
    size_t at = 0;
    for (size_t child = 1; child < n; child = 2 * at + 1) {
      if (child + 1 < n && heap[child + 1] > heap[child]) ++child;
      if (heap[child] <= distance) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = distance;
  } else {
    return;
  }
  if (guesses_.size() == k_) Tighten(std::min(threshold_, guesses_.front()));
}

void NearestWalk::Tighten(int32_t limit) {
  threshold_ = limit;
  // sqrt rounds monotonically, so a truncated root of limit or less comes
  // from a square below (limit + 1)^2.
  thresholdSquared_ = (double(limit) + 1) * (double(limit) + 1);
}
