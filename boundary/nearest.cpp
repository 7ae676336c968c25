#include "boundary/nearest.h"

#include <algorithm>
#include <cmath>

#include "base/distance_model.h"
#include "boundary/gsbformat.h"

namespace {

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

// The point record at offset where it lies in the mapped view, as
// NearestWalk::PointName says.
bool PointInView(PolygonSearch& search, uint64_t offset, GsbPointRecord* point) {
  const QFile& file = search.File();
  if (!file.IsMapped()) return false;
  const GsbHeader& h = search.Header();
  const uint64_t size = std::min<uint64_t>(file.ViewSize(), search.FileSize());
  if (offset < h.FirstRecord() || offset >= size) return false;
  // A fetch refuses a record longer than the header's largest.
  const uint64_t room = std::min<uint64_t>(
      size - offset, std::max<uint32_t>(h.maxRecordLength, kGsbRecordPrefixSize));
  return DecodeGsbPointRecord(file.View() + offset, size_t(room), point, nullptr);
}

}  // namespace

bool NearestWalk::PointName(PolygonSearch& search, uint64_t offset, std::string_view* name,
                            uint32_t* recordNumber) {
  GsbPointRecord point;
  if (!PointInView(search, offset, &point)) return false;
  *name = point.name;
  *recordNumber = point.recordNumber;
  return true;
}

bool NearestWalk::ReadPoint(PolygonSearch& search, uint64_t offset, GsbPointHead* head,
                            std::string_view* name) {
  GsbPointRecord point;
  if (PointInView(search, offset, &point)) {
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
  // the walk was given (rings refer to them) until it ends.
  rtIndex::Pin pin(index);
  hits->clear();
  queue_.clear();
  pending_.clear();
  guesses_.clear();
  candidates_.clear();
  grids_.clear();
  squares_.clear();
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
    if (!queue_.empty() && queue_[0].kind == kEntry && queue_[0].reference < viewSize_)
      __builtin_prefetch(view_ + queue_[0].reference);
    if (item.kind == kPage) {
      const uint32_t number = uint32_t(item.reference);
      if (++entered > index.PageCount()) {
        index.ReportDamaged(number, kSpatialPageEnteredTooOften);
        return -1;
      }
      page = index.Page(number, item.number);
      if (!page || !Expand(index, *page, number)) return -1;
      continue;
    }
    if (item.kind == kRing) {
      ConsiderRing(uint32_t(item.reference), item.number);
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
      candidates_.push_back({d, true, item.reference, head.recordNumber, name});
      Guess(d);
      continue;
    }
    hits->push_back({d, head.recordNumber, item.reference, name});
    // Points come out by distance, so the k-th out is the k-th nearest; the
    // walk goes on only for the others at its distance, which may have
    // lower record numbers than those out first.
    if (hits->size() >= k_) Tighten(std::min(threshold_, (*hits)[k_ - 1].distance));
  }
  if (guessing_ && !Confirm(search, hits)) return damaged_ ? -1 : 0;
  // Before's order, its first two keys compared as one: distances here are
  // never negative.
  std::sort(hits->begin(), hits->end(), [](const Hit& a, const Hit& b) {
    const uint64_t ka = uint64_t(uint32_t(a.distance)) << 32 | a.recordNumber;
    const uint64_t kb = uint64_t(uint32_t(b.distance)) << 32 | b.recordNumber;
    return ka != kb ? ka < kb : a.offset < b.offset;
  });
  if (hits->size() > k_) hits->resize(k_);
  return 1;
}

bool NearestWalk::Confirm(PolygonSearch& search, std::vector<Hit>* hits) {
  // Only the guesses within the final threshold can be answers, and they
  // alone set it: each is read now, its record asked for ahead of use.
  size_t kept = 0;
  for (const Candidate& c : candidates_) {
    if (c.bound > threshold_) continue;
    if (!c.read && c.offset < viewSize_) __builtin_prefetch(view_ + c.offset);
    candidates_[kept++] = c;
  }
  candidates_.resize(kept);
  for (const Candidate& c : candidates_) {
    if (c.read) {
      hits->push_back({c.bound, c.recordNumber, c.offset, c.name});
      continue;
    }
    GsbPointHead head;
    std::string_view name;
    if (!ReadPoint(search, c.offset, &head, &name)) {
      damaged_ = true;
      return false;
    }
    // Not the point its rectangle shows: the threshold built on it is void.
    if (head.kind != kGsbPoint || Distance(head.x, head.y) != c.bound) return false;
    hits->push_back({c.bound, head.recordNumber, c.offset, name});
  }
  return true;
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
    index.ReportDamaged(number, kSpatialPageBelowLeaves);
    return false;
  }
  if (page.cellsX == 0) {
    for (uint32_t i = 0; i < page.count; ++i) Consider(page, page.rects[i], page.reference[i]);
    Flush();
  } else {
    // The grid's squares are measured as its rings are reached.
    grids_.push_back({&page, page.CellX(x_), page.CellY(y_), 0, squares_.size()});
    squares_.resize(squares_.size() + page.cellsX + page.cellsY);
    ConsiderRing(uint32_t(grids_.size() - 1), 0);
  }
  return true;
}

double NearestWalk::AxisSquare(const rtPage::Axis& axis, int32_t at, double factor,
                               uint32_t home, uint32_t c) {
  // The cell's value nearest at: below it, its last; above it, its first.
  int64_t gap = 0;
  if (c < home) gap = int64_t(axis.borders[c]) - 1 - at;
  if (c > home) gap = int64_t(axis.borders[c - 1]) - at;
  const double d = double(gap) * factor;
  return d * d;
}

void NearestWalk::Reach(Grid& grid, uint32_t ring) {
  const rtPage& page = *grid.page;
  double* columns = squares_.data() + grid.first;
  double* rows = columns + page.cellsX;
  for (; grid.known <= ring; ++grid.known) {
    const uint32_t d = grid.known;
    if (d <= grid.cx) columns[grid.cx - d] = AxisSquare(page.axisX, x_, fx_, grid.cx, grid.cx - d);
    if (grid.cx + d < page.cellsX)
      columns[grid.cx + d] = AxisSquare(page.axisX, x_, fx_, grid.cx, grid.cx + d);
    if (d <= grid.cy) rows[grid.cy - d] = AxisSquare(page.axisY, y_, fy_, grid.cy, grid.cy - d);
    if (grid.cy + d < page.cellsY)
      rows[grid.cy + d] = AxisSquare(page.axisY, y_, fy_, grid.cy, grid.cy + d);
  }
}

void NearestWalk::ConsiderRing(uint32_t at, uint32_t ring) {
  // Each entry is taken in one cell: the one of its rectangle's point
  // nearest the search point, which is no farther than the entry; so a
  // ring's entries lie no nearer than the ring.
  Grid& grid = grids_[at];
  const rtPage& page = *grid.page;
  const uint32_t cx = grid.cx, cy = grid.cy;
  // The squares out to the next ring, which is measured below.
  Reach(grid, ring + 1);
  const double* column = squares_.data() + grid.first;
  const double* row = column + page.cellsX;
  const uint32_t c0 = cx >= ring ? cx - ring : 0;
  const uint32_t c1 = std::min(cx + ring, page.cellsX - 1);
  const uint32_t r0 = cy >= ring ? cy - ring : 0;
  const uint32_t r1 = std::min(cy + ring, page.cellsY - 1);
  // Between its first and last rows the ring has two cells a row, in two
  // columns whose distances hold for every row.
  const bool left = ring <= cx, right = cx + ring < page.cellsX;
  const double leftSquare = left ? column[cx - ring] : HUGE_VAL;
  const double rightSquare = right ? column[cx + ring] : HUGE_VAL;
  auto side = [&](uint32_t c, uint32_t r, double square) {
    const uint32_t cell = r * page.cellsX + c;
    if (page.start[cell] != page.start[cell + 1] && square <= thresholdSquared_)
      ConsiderCells(page, r, c, c);
  };
  for (uint32_t r = r0; r <= r1; ++r) {
    const double rs = row[r];
    if (!(rs <= thresholdSquared_)) continue;
    if ((ring <= cy && r == cy - ring) || r == cy + ring) {
      // A row of the ring: its cells within the threshold are one run, as
      // the column distance falls towards the search point and then grows.
      const uint32_t base = r * page.cellsX;
      if (page.start[base + c0] == page.start[base + c1 + 1]) continue;
      uint32_t a = c0, b = c1;
      while (a <= b && !(column[a] + rs <= thresholdSquared_)) ++a;
      while (b > a && !(column[b] + rs <= thresholdSquared_)) --b;
      if (a <= b) ConsiderCells(page, r, a, b);
      continue;
    }
    if (left) side(cx - ring, r, leftSquare + rs);
    if (right) side(cx + ring, r, rightSquare + rs);
  }
  Flush();
  // The next ring waits at its least distance; rings grow farther, so none
  // beyond one past the threshold is queued.
  const uint32_t next = ring + 1;
  double nearest = HUGE_VAL;
  if (next <= cx) nearest = std::min(nearest, column[cx - next]);
  if (cx + next < page.cellsX) nearest = std::min(nearest, column[cx + next]);
  if (next <= cy) nearest = std::min(nearest, row[cy - next]);
  if (cy + next < page.cellsY) nearest = std::min(nearest, row[cy + next]);
  if (!(nearest <= thresholdSquared_)) return;
  Item item;
  item.bound = int32_t(std::sqrt(nearest));
  item.kind = kRing;
  item.number = uint16_t(next);
  item.reference = at;
  Push(item);
}

void NearestWalk::ConsiderCells(const rtPage& page, uint32_t row, uint32_t first,
                                uint32_t last) {
  const uint32_t base = row * page.cellsX;
  uint32_t k = page.start[base + first];
  const uint32_t end = page.start[base + last + 1];
  if (k == end) return;
  // The row's span: rows hold the y from border r - 1 up to below border r.
  const int64_t y0 = row > 0 ? page.axisY.borders[row - 1] : INT64_MIN;
  const int64_t y1 = row + 1 < page.cellsY ? page.axisY.borders[row] : INT64_MAX;
  for (uint32_t column = first; k < end; ++column) {
    const uint32_t cellEnd = page.start[base + column + 1];
    if (k == cellEnd) continue;
    // Column c holds the x from border c - 1 up to below border c.
    const int64_t x0 = column > 0 ? page.axisX.borders[column - 1] : INT64_MIN;
    const int64_t x1 = column + 1 < page.cellsX ? page.axisX.borders[column] : INT64_MAX;
    for (; k < cellEnd; ++k) {
      const rtPage::Item& item = page.items[k];
      const SpatialRect& r = item.rect;
      if (r.x1 != r.x2 || r.y1 != r.y2) {
        const int32_t px = std::clamp(x_, std::min(r.x1, r.x2), std::max(r.x1, r.x2));
        const int32_t py = std::clamp(y_, std::min(r.y1, r.y2), std::max(r.y1, r.y2));
        if (px < x0 || px >= x1 || py < y0 || py >= y1) continue;
      }
      Consider(page, r, item.reference);
    }
  }
}

void NearestWalk::Consider(const rtPage& page, const SpatialRect& r, uint64_t reference) {
  const int32_t lx = std::min(r.x1, r.x2), hx = std::max(r.x1, r.x2);
  const int32_t ly = std::min(r.y1, r.y2), hy = std::max(r.y1, r.y2);
  // pipDistance's steps at the rectangle's point nearest the search point.
  const double dx = double(int64_t(std::clamp(x_, lx, hx)) - x_) * fx_;
  const double dy = double(int64_t(std::clamp(y_, ly, hy)) - y_) * fy_;
  const double squared = dx * dx + dy * dy;
  if (!(squared <= thresholdSquared_)) return;
  const int32_t bound = int32_t(std::sqrt(squared));
  if (bound > threshold_) return;
  if (page.leaf && guessing_ && lx == hx && ly == hy) {
    // A one-point entry is taken for the point it shows: it waits outside
    // the queue, its record read only if it ends within the threshold.
    candidates_.push_back({bound, false, reference, 0, std::string_view()});
    Guess(bound);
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

void NearestWalk::Flush() {
  // Entries a later one of the same page or ring put beyond the threshold
  // are never queued.
  for (const Item& item : pending_)
    if (item.bound <= threshold_) Push(item);
  pending_.clear();
}

void NearestWalk::Push(const Item& item) {
  queue_.push_back(item);
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

void NearestWalk::Guess(int32_t distance) {
  if (guesses_.size() < k_) {
    // A heap only once full: until then every distance is kept.
    guesses_.push_back(distance);
    if (guesses_.size() < k_) return;
    std::make_heap(guesses_.begin(), guesses_.end());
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
