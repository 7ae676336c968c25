#include "base/qxyindex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/distance_model.h"
#include "platform/endian.h"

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
    error.Record(Q_ERROR_CHECKSUM, "QxyIndexNodeRead::QxyIndexNodeRead",
                 kSource, kLineNodeUnreadable);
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
    error.Record(Q_ERROR_CHECKSUM, "QxyIndex::QxyIndex: entries do not fit a page",
                 kSource, kLineHeaderEntries);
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
  if (total >= UINT32_MAX - 1) return false;
  try {
    later_.push_back(QxyTreeNode{point.x, point.y, 0, 0, value});
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto leaf = static_cast<uint32_t>(total + 1);
  QxyTreeNode* node = &root_;
  bool axisX = true;
  uint32_t depth = 1;
  for (;;) {
    bool less = axisX ? point.x < node->x : point.y < node->y;
    uint32_t& child = less ? node->left : node->right;
    if (!child) {
      child = leaf;
      break;
    }
    node = Mutable(child);
    axisX = !axisX;
    ++depth;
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

// While a bulk build rearranges the nodes, their two links hold other
// numbers: the left one the size of the node's left subtree, the right one
// first the node's place in the input (which decides between equal
// coordinates), then its place in the finished array.

// Puts the node of [first, last) (at least two points) at first and the
// points less than it on the axis right after it; returns how many those
// are. The node is the median of the range ordered by the coordinate, then
// by input place; of the points sharing its coordinate, the one that came
// first, as a walk of inserts in input order would have it.
template <bool kByY>
size_t ArrangeRange(QxyTreeNode* first, QxyTreeNode* last) {
  auto key = [](const QxyTreeNode& p) { return kByY ? p.y : p.x; };
  QxyTreeNode* middle = first + (last - first) / 2;
  // The coordinate (its sign turned, to order as unsigned) above the input
  // place: one comparison orders by both.
  auto order = [&](const QxyTreeNode& p) {
    return uint64_t(uint32_t(key(p)) ^ 0x80000000u) << 32 | p.right;
  };
  std::nth_element(first, middle, last, [&](const QxyTreeNode& a, const QxyTreeNode& b) {
    return order(a) < order(b);
  });
  const int32_t k = key(*middle);
  // The points before the middle that share its coordinate go to the front
  // of the ones equal; there are seldom any, so they are looked for first.
  const bool ties = std::any_of(first, middle, [&](const QxyTreeNode& p) { return key(p) == k; });
  QxyTreeNode* split =
      ties ? std::partition(first, middle, [&](const QxyTreeNode& p) { return key(p) < k; })
           : middle;
  // [split, middle) share the median's coordinate and came before it.
  QxyTreeNode* node = middle;
  for (QxyTreeNode* p = split; p != middle; ++p)
    if (p->right < node->right) node = p;
  std::swap(*node, *split);
  // The node to the front; the point it passes over joins the ones less.
  std::swap(*first, *split);
  return size_t(split - first);
}

}  // namespace

bool QxyTree::AdoptBalanced(Nodes& nodes) {
  if (!blocks_ || count_ != 0 || !bulk_.empty() || !later_.empty()) return false;
  const size_t count = nodes.size();
  if (count == 0) return true;
  if (count >= (size_t{1} << 31)) return false;
  // Ranges of the splits, walked depth first: a range kept for later is
  // the right side of a range whose left side (at most half of it) is
  // walked first, so no more than 64 are ever kept. Their room, and that of
  // the parts linked after, is had before the nodes are touched.
  struct Range {
    size_t first, count;
    bool byY;
    uint32_t depth;
  };
  struct Part {
    size_t first, count;  // first: in the order the splits leave
    uint32_t* link;       // where the part's top node is hung
  };
  constexpr size_t kStackRoom = 64 + 2;
  std::vector<Range> stack;
  std::vector<Part> cluster;
  try {
    stack.reserve(kStackRoom);
    cluster.reserve(kStackRoom);
  } catch (const std::bad_alloc&) {
    return false;
  }
  bulk_.swap(nodes);
  QxyTreeNode* a = bulk_.data();
  for (size_t i = 0; i < count; ++i) {
    a[i].left = 0;
    a[i].right = uint32_t(i);
  }

  // 1. The splits, each range's node at its front, its left subtree next
  // and its right one after: the tree in pre-order, the sizes of the left
  // subtrees in the left links. The sentinel splits on x, so its right child
  // on y.
  uint32_t depth = 0;
  stack.push_back({0, count, true, 1});
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    while (r.count > 0) {
      depth = std::max(depth, r.depth);
      QxyTreeNode* first = a + r.first;
      const size_t left = r.count == 1 ? 0
                          : r.byY     ? ArrangeRange<true>(first, first + r.count)
                                      : ArrangeRange<false>(first, first + r.count);
      first->left = uint32_t(left);
      const size_t right = r.count - 1 - left;
      if (right > 0) stack.push_back({r.first + 1 + left, right, !r.byY, r.depth + 1});
      r = {r.first + 1, left, !r.byY, r.depth + 1};
    }
  }

  // 2. The links, in pre-order: a node's left child is the node after it.
  cluster.push_back({0, count, &root_.right});
  while (!cluster.empty()) {
    Part c = cluster.back();
    cluster.pop_back();
    while (c.count > 0) {
      QxyTreeNode* node = a + c.first;
      const size_t left = node->left, right = c.count - 1 - left;
      *c.link = uint32_t(c.first + 1);
      node->left = node->right = 0;
      if (right > 0) cluster.push_back({c.first + 1 + left, right, &node->right});
      c = {c.first + 1, left, &node->left};
    }
  }
  depth_ = depth;
  count_ = uint32_t(count);
  return true;
}

bool QxyTree::InsertBalanced(QxyTreeEntry* points, size_t count) {
  if (!blocks_) return false;
  if (count == 0) return true;
  if (count_ == 0 && bulk_.empty() && later_.empty() && count < (size_t{1} << 31)) {
    Nodes nodes;
    try {
      nodes.resize(count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t i = 0; i < count; ++i)
      nodes[i] = QxyTreeNode{points[i].x, points[i].y, 0, 0, points[i].value};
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
  if (root && root->right) stack_.push_back(Entry{tree_.Right(root), 0});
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
    if (node->right && c <= hi) {
      const QxyTreeNode* right = Right(node);
      __builtin_prefetch(right);  // taken after the left subtree
      stack.push_back({right, !entry.axisX});
    }
    if (node->left && lo < c) stack.push_back({Left(node), !entry.axisX});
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
  int i = 0;
  while (i < fill_ && before(hits_[i])) ++i;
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
  stack[top++] = Pending{tree_.Root()->right, false, 0.0};
  while (top > 0) {
    const Pending e = stack[--top];
    if (fill_ == capacity_ && e.bound > hits_[capacity_ - 1].distance) continue;
    const QxyTreeNode* node = tree_.Node(e.link);
    Offer(node, e.link, squaredDistanceTo(node));
    const double along = e.axisX ? static_cast<double>(int64_t{point.x} - node->x) * xScale_
                                 : static_cast<double>(int64_t{point.y} - node->y) * yScale_;
    const uint32_t nearSide = along < 0 ? node->left : node->right;
    const uint32_t farSide = along < 0 ? node->right : node->left;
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
