#include "boundary/handles/pointindex_internal.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <unordered_map>

#include "base/qerror.h"
#include "boundary/format/format.h"
#include "boundary/search/cursor_internal.h"
#include "formats/endian.h"
#include "platform/memory.h"

namespace {

constexpr const char* kSource = "pointindex";
// Completions of "Spatial index page <n> ..." and "Object record at <offset> ...".
constexpr const char* kPageUnreadable = "cannot be read.";
constexpr const char* kOutsideEntry = "does not lie in its spatial index entry.";
constexpr const char* kNotPoint = "is not the point its spatial index entry places.";

constexpr double kNone = -1.0;  // below every distance
constexpr double kFar = std::numeric_limits<double>::infinity();
// A first read that takes a point record whole but for long names.
constexpr uint32_t kFirstRead = 128;

enum ItemKind : uint8_t { kPageItem, kRestItem, kEntryItem, kPointItem };

// Entries of a page put on the queue at a time: of a leaf as many as
// points are still wanted (the nearest of a leaf are most often the
// answer), of a higher page a few; the rest wait on one item for their
// turn, and come when an entry proves no point or too far.
constexpr uint32_t kInnerBatch = 4;
// Up to this many, the batch's bound is kept by insertion as the page is read.
constexpr uint32_t kSmallBatch = 16;

const uint8_t* EntryAt(const uint8_t* page, uint32_t i) {
  return page + kGsbPageHeaderSize + size_t(i) * kGsbPageEntrySize;
}

GsbBounds EntryBounds(const uint8_t* entry) {
  return {QLoadI32LE(entry), QLoadI32LE(entry + 4), QLoadI32LE(entry + 8), QLoadI32LE(entry + 12)};
}

int32_t EntryY(const uint8_t* page, uint32_t i) { return QLoadI32LE(EntryAt(page, i) + 4); }

bool Meets(const GsbBounds& a, const GsbBounds& b) {
  return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

bool Holds(const GsbBounds& b, int32_t x, int32_t y) {
  return x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax;
}

// The first of a sorted leaf's count entries whose y is at least y. A
// leaf's points lie about evenly in y: the first guess is y's place
// between the least and the greatest, and steps doubling outwards from it
// find its neighbours, a few reads near one another where halving the
// whole page would read a dozen lines of memory far apart (a leaf met by a
// query is seldom in the processor's caches). Any order of y's gives the
// same answer, only more reads.
uint32_t FirstAtLeast(const uint8_t* page, uint32_t count, int64_t y) {
  if (count == 0 || y <= EntryY(page, 0)) return 0;
  const int64_t least = EntryY(page, 0), greatest = EntryY(page, count - 1);
  if (y > greatest) return count;
  // Here y[lo] < y <= y[hi] throughout.
  uint32_t lo = 0, hi = count - 1;
  const uint32_t guess = std::min<uint32_t>(
      hi, uint32_t(double(y - least) / double(greatest - least) * double(count - 1)));
  uint32_t step = 1;
  if (EntryY(page, guess) < y) {
    lo = guess;
    while (step < hi - lo && EntryY(page, lo + step) < y) {
      lo += step;
      step *= 2;
    }
    if (step < hi - lo) hi = lo + step;
  } else {
    hi = guess;
    while (step < hi - lo && EntryY(page, hi - step) >= y) {
      hi -= step;
      step *= 2;
    }
    if (step < hi - lo) lo = hi - step;
  }
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (EntryY(page, mid) < y)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

struct Later {
  template <class Item>
  bool operator()(const Item& a, const Item& b) const {
    return a.key > b.key;
  }
};

}  // namespace

GsbPointIndex::GsbPointIndex(const CursorFile& source, pipError& error)
    : error_(error), file_(files_), records_(files_), copy_(source.copy), header_(source.header) {
  if (!(header_.offsetWidth == 1 || header_.IsCurrentLayout())) return;
  if (!source.file.IsMapped() || !file_.OpenSame(source.file) || !file_.IsMapped()) return;
  // Its reads are checked against the file as the object file opened it.
  reads_.Take(file_);
  if (reads_.Taken() != source.opened) return;
  size_ = source.size;
  if (file_.ViewSize() < size_) return;
  // A file within the budget stays in the view whole once read: its
  // records are read there too, at no call of the system. A larger one's
  // are met at random over more pages than the budget lets stand.
  recordsInView_ = size_ <= kViewBudget;
  if (!recordsInView_ && !records_.OpenAsWas(file_.Name(), reads_.Taken())) return;
  view_ = file_.View();
  pageCount_ = size_ / kGsbPageSize;
  checked_.assign(size_t((pageCount_ + 63) / 64), 0);
  sorted_.assign(checked_.size(), 0);
  pages_ = ViewBudget(view_, size_, kViewBudget);
  scratch_.resize(std::max<uint32_t>(header_.maxRecordLength, kFirstRead));
  const uint64_t root = header_.SpatialIndex();
  rootPage_ = root / kGsbPageSize;
  if (root % kGsbPageSize != 0 || rootPage_ >= pageCount_) {
    FailPage(rootPage_, kPageUnreadable);
    return;
  }
  rootLevel_ = LoadGsbPageHeader(view_ + root).level;
  open_ = Page(rootPage_, rootLevel_) != nullptr;
}

GsbPointIndex::~GsbPointIndex() = default;

bool GsbPointIndex::FailPage(uint64_t number, const char* why) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "Spatial index page %" PRIu64 " %s", number, why);
  error_.Report(Q_ERROR_CHECKSUM, detail, kSource, __LINE__);
  failed_ = true;
  return false;
}

bool GsbPointIndex::FailRecord(uint64_t offset, const char* why) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "Object record at %" PRIu64 " %s", offset, why);
  error_.Report(Q_ERROR_CHECKSUM, detail, kSource, __LINE__);
  failed_ = true;
  return false;
}

void GsbPointIndex::Release() { pages_.Release(); }

const uint8_t* GsbPointIndex::Page(uint64_t number, uint16_t level) {
  if (number >= pageCount_) return FailPage(number, kPageUnreadable), nullptr;
  // In the handles' copy, the page is the file's as opened: no check needs
  // to pass it. Else it is read in the view, and counts toward the copy.
  const uint8_t* page = copy_.Bytes(number * kGsbPageSize, kGsbPageSize, true);
  const bool copied = page != nullptr;
  if (!copied) {
    reads_.Note();
    page = view_ + number * kGsbPageSize;
  }
  uint64_t& word = checked_[size_t(number / 64)];
  const uint64_t bit = uint64_t{1} << (number % 64);
  if (!(word & bit)) {
    GsbPageHeader h;
    const char* why = nullptr;
    if (!DecodeGsbPageHeader(page, kGsbPageSize, &h, &why)) return FailPage(number, why), nullptr;
    word |= bit;
    // A leaf of single points in order of y is searched from the query's y.
    bool sorted = h.level == 0;
    for (uint32_t i = 0; sorted && i < h.count; ++i) {
      const GsbBounds b = EntryBounds(EntryAt(page, i));
      sorted = b.xmin == b.xmax && b.ymin == b.ymax && (i == 0 || EntryY(page, i - 1) <= b.ymin);
    }
    if (sorted) sorted_[size_t(number / 64)] |= bit;
  }
  if (QLoadU16LE(page + kGsbPageLevelAt) != level)
    return FailPage(number, kGsbPageWrongLevel), nullptr;
  if (!copied) pages_.Touch(number * kGsbPageSize, kGsbPageSize);
  return page;
}

int GsbPointIndex::ReadPoint(uint64_t offset, const GsbBounds& bounds, std::vector<uint8_t>& buffer,
                             GsbPointEntry* out) {
  if (offset < header_.FirstRecord()) return FailRecord(offset, kGsbRecordInHeader), -1;
  if (offset >= size_ || size_ - offset < kGsbRecordPrefixSize)
    return FailRecord(offset, kGsbRecordUnreadable), -1;
  const uint32_t largest = std::max<uint32_t>(header_.maxRecordLength, kGsbRecordPrefixSize);
  if (buffer.size() < std::max(largest, kFirstRead)) buffer.resize(std::max(largest, kFirstRead));
  const uint32_t first = uint32_t(std::min<uint64_t>(size_ - offset, kFirstRead));
  // In the handles' copy the record is the file's as opened, read at no
  // call and needing no check; elsewhere its read counts toward the copy.
  const uint8_t* record = copy_.Bytes(offset, first, true);
  // Where the record is read from, and whether the read needs a check.
  auto elsewhere = [&](uint32_t n) {
    reads_.Note();
    if (recordsInView_) {
      pages_.Touch(offset, n);
      record = view_ + offset;
      return true;
    }
    record = buffer.data();
    return records_.ReadAt(int64_t(offset), buffer.data(), n);
  };
  if (!record && !elsewhere(first)) return FailRecord(offset, kGsbRecordUnreadable), -1;
  const uint32_t length = QLoadU32LE(record + 4);
  if (length > largest) return FailRecord(offset, kGsbRecordTooLong), -1;
  if (length < kGsbRecordPrefixSize) return FailRecord(offset, kGsbRecordTooShort), -1;
  if (length > size_ - offset) return FailRecord(offset, kGsbRecordUnreadable), -1;
  if (record[0] != kGsbPoint) return 0;
  if (length > first) {
    // Its rest may lie in a piece not copied.
    const uint8_t* whole = record == buffer.data() || record == view_ + offset
                               ? nullptr
                               : copy_.Bytes(offset, length, false);
    if (whole)
      record = whole;
    else if (!elsewhere(length))
      return FailRecord(offset, kGsbRecordUnreadable), -1;
  }
  const char* why = nullptr;
  if (!DecodeGsbPointRecord(record, length, out, &why)) return FailRecord(offset, why), -1;
  if (!Holds(bounds, out->x, out->y)) return FailRecord(offset, kOutsideEntry), -1;
  out->offset = offset;
  return 1;
}

void GsbPointIndex::BeginRect(Walk& walk, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              Filter keep, const void* context) {
  walk.stack.clear();
  walk.entered = 0;
  walk.rect = {x1, y1, x2, y2};
  walk.keep = keep;
  walk.context = context;
  failed_ = false;
  if (!open_ || x1 > x2 || y1 > y2) return;
  if (const uint8_t* root = Page(rootPage_, rootLevel_))
    walk.stack.push_back({root, rootLevel_, QLoadU16LE(root + kGsbPageCountAt), 0, false});
}

bool GsbPointIndex::NextInRect(Walk& walk, GsbPointEntry* out) {
  while (!walk.stack.empty()) {
    Walk::Frame& top = walk.stack.back();
    if (top.next >= top.count) {
      walk.stack.pop_back();
      continue;
    }
    const uint8_t* entry = EntryAt(top.page, top.next++);
    const GsbBounds bounds = EntryBounds(entry);
    if (top.sorted) {
      // Entries in order of y: the first past the rectangle ends the page.
      if (bounds.ymin > walk.rect.ymax) {
        top.next = top.count;
        continue;
      }
      if (bounds.xmin < walk.rect.xmin || bounds.xmin > walk.rect.xmax) continue;
      if (walk.keep && !walk.keep(walk.context, bounds.xmin, bounds.ymin)) continue;
    } else if (!Meets(bounds, walk.rect)) {
      continue;
    }
    const uint64_t reference = QLoadU64LE(entry + 16);
    if (top.level > 0) {
      const uint16_t level = uint16_t(top.level - 1);
      const uint8_t* child = ++walk.entered > pageCount_
                                 ? (FailPage(reference, kGsbPageEnteredTooOften), nullptr)
                                 : Page(reference, level);
      if (!child) break;
      const uint16_t count = QLoadU16LE(child + kGsbPageCountAt);
      if (level == 0 && Sorted(reference)) {
        const auto first = uint16_t(FirstAtLeast(child, count, walk.rect.ymin));
        walk.stack.push_back({child, level, count, first, true});
      } else {
        walk.stack.push_back({child, level, count, 0, false});
      }
      continue;
    }
    const int read = ReadPoint(reference, bounds, walk.record, out);
    if (read < 0) break;
    if (read > 0 && Holds(walk.rect, out->x, out->y) &&
        (!walk.keep || walk.keep(walk.context, out->x, out->y)))
      return true;
  }
  walk.stack.clear();
  return false;
}

const GsbPointIndex::Columns* GsbPointIndex::Decoded(uint64_t number, const uint8_t* page) {
  if (auto it = columns_.find(number); it != columns_.end()) return it->second.get();
  const uint16_t count = QLoadU16LE(page + kGsbPageCountAt);
  if (decodedEntries_ + count > kDecodedMost) return nullptr;
  auto columns = std::make_unique<Columns>();
  for (uint16_t i = 0; i < count; ++i) {
    const GsbBounds b = EntryBounds(EntryAt(page, i));
    columns->xmin.push_back(b.xmin);
    columns->ymin.push_back(b.ymin);
    columns->xmax.push_back(b.xmax);
    columns->ymax.push_back(b.ymax);
  }
  decodedEntries_ += count;
  return (columns_[number] = std::move(columns)).get();
}

int GsbPointIndex::Points(QxyTree::Nodes* nodes) {
  nodes->clear();
  failed_ = false;
  if (!open_ || header_.lineCount != 0 || header_.regionCount != 0) return 0;
  // The pages read by the queries so far go, and each leaf once read.
  Release();
  struct Frame {
    const uint8_t* page;
    uint16_t level;
    uint16_t count;
    uint16_t next;
  };
  std::vector<Frame> stack;
  uint64_t entered = 0;
  // The leaves read in the view go as the walk passes them, a run of
  // neighbours at a time: each letting go costs the system a flush of the
  // processor's map of addresses, dear on a virtual machine. The pages of
  // the handles' copy stay: they are no view's.
  const uint8_t* run = nullptr;
  size_t runBytes = 0;
  auto passed = [&](const uint8_t* leaf) {
    if (leaf < view_ || leaf >= view_ + size_) return;
    if (runBytes > 0 && run + runBytes == leaf && runBytes < kReleasedRun) {
      runBytes += kGsbPageSize;
      return;
    }
    if (runBytes > 0) platform::ReleaseViewPages(run, runBytes);
    run = leaf;
    runBytes = kGsbPageSize;
  };
  const uint8_t* root = Page(rootPage_, rootLevel_);
  if (!root) return -1;
  stack.push_back({root, rootLevel_, QLoadU16LE(root + kGsbPageCountAt), 0});
  try {
    nodes->reserve(header_.pointCount);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.count) {
        if (top.level == 0) passed(top.page);
        stack.pop_back();
        continue;
      }
      const uint8_t* entry = EntryAt(top.page, top.next++);
      const uint64_t reference = QLoadU64LE(entry + 16);
      if (top.level > 0) {
        const uint16_t level = uint16_t(top.level - 1);
        if (++entered > pageCount_) return FailPage(reference, kGsbPageEnteredTooOften), -1;
        const uint8_t* child = Page(reference, level);
        if (!child) return -1;
        stack.push_back({child, level, QLoadU16LE(child + kGsbPageCountAt), 0});
        continue;
      }
      const GsbBounds b = EntryBounds(entry);
      if (b.xmin != b.xmax || b.ymin != b.ymax || reference > UINT32_MAX) {
        nodes->clear();
        return 0;
      }
      nodes->push_back(QxyTreeNode{b.xmin, b.ymin, uint32_t(reference), 0});
    }
  } catch (const std::bad_alloc&) {
    nodes->clear();
    return 0;
  }
  Release();
  return 1;
}

int GsbPointIndex::PointAt(uint64_t offset, int32_t x, int32_t y, GsbPointEntry* out) {
  failed_ = false;
  const int read = ReadPoint(offset, GsbBounds{x, y, x, y}, scratch_, out);
  if (read == 0) return FailRecord(offset, kNotPoint), -1;
  return read;
}

void GsbPointIndex::Push(const Item& item) {
  queue_.push_back(item);
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

void GsbPointIndex::Expand(const Item& item, const uint8_t* page, int32_t cx, int32_t cy,
                           double xScale, double yScale, double most, uint32_t batch) {
  // The squared distance to the rectangle's nearest point, as the tree
  // figures a point's: equal to it for a point's own rectangle, and never
  // above it for any point inside.
  auto bound = [&](const GsbBounds& b) {
    const int32_t x = std::min(std::max(cx, b.xmin), b.xmax);
    const int32_t y = std::min(std::max(cy, b.ymin), b.ymax);
    const double dx = double(int64_t{x} - cx) * xScale;
    const double dy = double(int64_t{y} - cy) * yScale;
    return dx * dx + dy * dy;
  };
  const uint16_t count = QLoadU16LE(page + kGsbPageCountAt);
  // A small batch is kept as the page is read, in order, with the one
  // after it (the least of the rest, when it is not tied with the batch's
  // last); a large one is chosen from every candidate.
  const bool small = batch <= kSmallBatch;
  std::pair<double, uint16_t> nearest[kSmallBatch + 1];
  uint32_t kept = 0;
  uint32_t candidates = 0;
  batch_.clear();
  auto consider = [&](uint16_t i, double d) {
    if (!(d > item.after) || d > most) return;
    ++candidates;
    if (!small) {
      batch_.push_back({d, i});
      return;
    }
    if (kept <= batch || d < nearest[batch].first) {
      uint32_t at = std::min(kept, batch);
      for (; at > 0 && nearest[at - 1].first > d; --at) nearest[at] = nearest[at - 1];
      nearest[at] = {d, i};
      kept = std::min(kept + 1, batch + 1);
    }
  };
  // The least distance of the entries not looked at (a sorted leaf looks
  // outwards from the query's y, and stops where y alone puts the rest
  // beyond the batch).
  double unseen = kFar;
  if (item.level == 0 && Sorted(item.reference)) {
    auto far = [&](uint32_t i) {
      const double dy = double(int64_t{EntryY(page, i)} - cy) * yScale;
      return dy * dy;
    };
    uint32_t down = FirstAtLeast(page, count, cy), up = down;
    while (down > 0 || up < count) {
      const double below = down > 0 ? far(down - 1) : kFar;
      const double above = up < count ? far(up) : kFar;
      const double next = std::min(below, above);
      const double reach = small && kept >= batch ? nearest[batch - 1].first : most;
      if (next > reach) {
        unseen = next;
        break;
      }
      const auto i = uint16_t(below <= above ? --down : up++);
      consider(i, bound(EntryBounds(EntryAt(page, i))));
    }
  } else if (const Columns* columns = item.level > 0 ? Decoded(item.reference, page) : nullptr) {
    // A higher page is read every query: from its columns.
    const int32_t *x1 = columns->xmin.data(), *y1 = columns->ymin.data();
    const int32_t *x2 = columns->xmax.data(), *y2 = columns->ymax.data();
    for (uint16_t i = 0; i < count; ++i) {
      const int32_t x = std::min(std::max(cx, x1[i]), x2[i]);
      const int32_t y = std::min(std::max(cy, y1[i]), y2[i]);
      const double dx = double(int64_t{x} - cx) * xScale;
      const double dy = double(int64_t{y} - cy) * yScale;
      consider(i, dx * dx + dy * dy);
    }
  } else {
    for (uint16_t i = 0; i < count; ++i) consider(i, bound(EntryBounds(EntryAt(page, i))));
  }
  // The batch: every candidate up to cut; the rest, beyond it, waits on one
  // item keyed by the least of it (or less).
  double cut = kFar, rest = unseen;
  if (!small) {
    if (batch_.size() > batch) {
      std::nth_element(batch_.begin(), batch_.begin() + (batch - 1), batch_.end());
      cut = batch_[batch - 1].first;
    }
  } else if (candidates > batch) {
    cut = nearest[batch - 1].first;
    if (nearest[batch].first > cut) {
      // No candidate left out is tied with the batch's last.
      batch_.assign(nearest, nearest + batch);
      rest = std::min(rest, nearest[batch].first);
    } else {
      for (uint16_t i = 0; i < count; ++i) {
        const double d = bound(EntryBounds(EntryAt(page, i)));
        if (d > item.after && d <= most) batch_.push_back({d, i});
      }
    }
  } else {
    batch_.assign(nearest, nearest + kept);
    // Those not looked at lie beyond every one looked at.
    if (unseen != kFar) cut = kept > 0 ? nearest[kept - 1].first : item.after;
  }
  for (const auto& [d, i] : batch_) {
    if (d > cut) {
      rest = std::min(rest, d);
      continue;
    }
    const uint8_t* entry = EntryAt(page, i);
    const uint64_t reference = QLoadU64LE(entry + 16);
    if (item.level == 0)
      Push(Item{d, kNone, reference, EntryBounds(entry), 0, 0, kEntryItem});
    else
      Push(Item{d, kNone, reference, GsbBounds{}, 0, uint16_t(item.level - 1), kPageItem});
  }
  // Nothing lies beyond an endless cut: such a rest would be the page again
  // and again, for as long as the search wants more points than the file
  // holds.
  if (cut < kFar && rest <= most)
    Push(Item{rest, cut, item.reference, GsbBounds{}, 0, item.level, kRestItem});
}

bool GsbPointIndex::Nearest(int32_t cx, int32_t cy, double xScale, double yScale, uint32_t count,
                            std::vector<Hit>* hits) {
  hits->clear();
  queue_.clear();
  names_.clear();
  failed_ = false;
  if (!open_ || count == 0) return open_;
  // The points read, with where their names went, and those found (off
  // the queue nearest first) by their place among them; their rooms are
  // kept from query to query.
  std::vector<Read>& read = read_;
  std::vector<std::pair<double, uint32_t>>& found = found_;
  read.clear();
  found.clear();
  // The count-th found bounds what is still worth reading (ties included).
  auto reach = [&] { return found.size() >= count ? found[count - 1].first : kFar; };
  uint64_t entered = 0;
  Push(Item{0.0, kNone, rootPage_, GsbBounds{}, 0, rootLevel_, kPageItem});
  while (!queue_.empty() && queue_.front().key <= reach()) {
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    const Item item = queue_.back();
    queue_.pop_back();
    if (item.kind == kPointItem) {
      found.push_back({item.key, item.point});
      continue;
    }
    if (item.kind == kEntryItem) {
      GsbPointEntry point;
      const int got = ReadPoint(item.reference, item.bounds, scratch_, &point);
      if (got < 0) break;
      if (got == 0) continue;
      const double dx = double(int64_t{point.x} - cx) * xScale;
      const double dy = double(int64_t{point.y} - cy) * yScale;
      const double distance = dx * dx + dy * dy;
      if (distance > reach()) continue;
      read.push_back({point, names_.size()});
      names_.append(point.name);
      // Nothing on the queue is nearer than the entry's own bound.
      if (distance <= item.key)
        found.push_back({distance, uint32_t(read.size() - 1)});
      else
        Push(Item{distance, kNone, 0, GsbBounds{}, uint32_t(read.size() - 1), 0, kPointItem});
      continue;
    }
    if (item.kind == kPageItem && ++entered > pageCount_) {
      FailPage(item.reference, kGsbPageEnteredTooOften);
      break;
    }
    const uint8_t* page = Page(item.reference, item.level);
    if (!page) break;
    uint32_t batch = kInnerBatch;
    if (item.level == 0)
      batch = std::max<uint32_t>(1, count - std::min<uint32_t>(count, uint32_t(found.size())));
    Expand(item, page, cx, cy, xScale, yScale, reach(), batch);
  }
  if (failed_) return false;
  // Those at one distance by record number, then offset.
  auto before = [&](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
    if (a.first != b.first) return a.first < b.first;
    const GsbPointEntry &p = read[a.second].point, &q = read[b.second].point;
    if (p.recordNumber != q.recordNumber) return p.recordNumber < q.recordNumber;
    return p.offset < q.offset;
  };
  std::sort(found.begin(), found.end(), before);
  if (found.size() > count) found.resize(count);
  for (const auto& [distance, at] : found) {
    GsbPointEntry point = read[at].point;
    point.name = std::string_view(names_).substr(read[at].name, point.name.size());
    hits->push_back({point, distance});
  }
  return true;
}
