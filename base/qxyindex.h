// Two point structures of the base library.
//
// QxyIndex reads the page index that old boundary files carry: a few pages,
// each with a rectangle in 16-bit grid cells and entries (a cell rectangle and
// fixed-size data). All pages are read and checked at open; an enumeration
// then yields the data of every entry whose rectangle meets a query.
//
// On disk, at the position the boundary-file header gives (little-endian):
//   0  u16 page count      2 u16 page size      4 u32 entry data size
//   8  8 bytes not used    16 + i x page size:  page i
// Page: u16 entry count at 0; the page rectangle as u16 x-min, y-min, x-max,
// y-max at 4..11; entries from 12, each a u16 rectangle in the same order
// followed by entry-data-size bytes.
//
// A header or page whose counts do not fit the page, or that cannot be read
// whole, leaves the index closed with code 111 recorded; nothing is read past
// a page.
//
// QxyTree is an in-memory two-dimensional tree of points (signed 32-bit x and
// y, with a 32-bit value each) searched by rectangle (bounds included) and
// for the n nearest points. The radius search of the boundary services builds
// one per point set, in one pass (AdoptBalanced). A node takes 16 bytes: one
// link word (its children, see QxyTree) and its value, the caller's number
// for the point (the radius search: where its name lies), so that a million
// points take 16 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/qerror.h"
#include "base/qfile.h"
#include "base/qlist.h"
#include "platform/memory.h"

// A rectangle of the old grid, in cells.
struct QxyCellRect {
  uint16_t xmin = 0;
  uint16_t ymin = 0;
  uint16_t xmax = 0;
  uint16_t ymax = 0;
};

// The cells of a query rectangle in millionths of a degree. The grid covers
// longitudes from -180 to -60 degrees and latitudes from 0.01 to 90 degrees;
// both corners are clamped into it, so a query outside the grid asks for its
// nearest edge cells instead of wrapping a 16-bit cell.
QxyCellRect QxyGridCells(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

inline constexpr size_t kQxyIndexHeaderSize = 16;
inline constexpr size_t kQxyPageHeaderSize = 12;
inline constexpr size_t kQxyEntryRectSize = 8;

// One page of the index, read whole at construction.
class QxyIndexNodeRead : public QDlistObject {
 public:
  // Reads and checks page bytes at offset; IsRead tells whether it worked.
  QxyIndexNodeRead(QFile& file, int64_t offset, uint16_t pageSize, uint32_t dataSize,
                   QError& error);

  bool IsRead() const { return read_; }
  int64_t Offset() const { return offset_; }
  uint16_t EntryCount() const;
  QxyCellRect Rect() const;
  // Entry i (below EntryCount): its rectangle, and its data right behind it.
  QxyCellRect EntryRect(uint32_t i) const;
  const unsigned char* EntryData(uint32_t i) const;

 private:
  int64_t offset_;
  std::unique_ptr<unsigned char[]> page_;
  uint32_t entrySize_;
  bool read_ = false;
};

// The walk state of one enumeration.
struct QxyIndexEnum {
  QxyCellRect query;
  const QxyIndexNodeRead* page = nullptr;
  int32_t entry = -1;
};

class QxyIndex {
 public:
  QxyIndex(QFile& file, int64_t position, QError& error);
  QxyIndex(const QxyIndex&) = delete;
  QxyIndex& operator=(const QxyIndex&) = delete;

  bool IsOpen() const { return open_; }
  uint16_t PageCount() const { return pageCount_; }
  uint16_t PageSize() const { return pageSize_; }
  uint32_t EntryDataSize() const { return dataSize_; }

  // Starts an enumeration for query on the first page whose rectangle meets
  // it; false when no page does.
  bool First(QxyIndexEnum& walk, const QxyCellRect& query) const;
  // The next entry whose rectangle meets the query (borders count): copies
  // the first min(size, EntryDataSize()) bytes of its data; false when none
  // is left.
  bool Next(QxyIndexEnum& walk, void* data, size_t size) const;

 private:
  const QxyIndexNodeRead* PageMeeting(const QDlistObject* from, const QxyCellRect& query) const;

  uint16_t pageCount_ = 0;
  uint16_t pageSize_ = 0;
  uint32_t dataSize_ = 0;
  QDlist pages_{"QxyIndex"};
  bool open_ = false;
};

// ---------------------------------------------------------------------------

struct QxyPoint {
  int32_t x;
  int32_t y;
};

// A node: its point, its value and its link word, which only the tree reads
// (QxyTree::Left, Right and the walks).
struct QxyTreeNode {
  int32_t x;
  int32_t y;
  uint32_t value;
  uint32_t link;
};
static_assert(sizeof(QxyTreeNode) == 16);

// A point and its value, as handed to a bulk build.
struct QxyTreeEntry {
  int32_t x;
  int32_t y;
  uint32_t value;
};

class QxyTreeRectSearch;

// Levels alternate the axis: the root (a sentinel at the smallest x and y
// that holds every point in its right subtree) splits on x, its right child
// on y, and so on. A point goes left when its coordinate on the node's axis
// is less than the node's, else right. The nodes of a bulk build lie in one
// array; those inserted after it in blocks that never move, so that their
// addresses stay. The arena (Alloc) of 32768-byte blocks gives callers
// pieces freed all together with the tree.
//
// Links are numbers, not addresses: 0 none, k the tree's k-th node (Node),
// the bulk build's first. A node keeps its children in one word: a bulk
// build lays its nodes out in pre-order, where a left child is always the
// node right after its parent, so a flag says there is one and the rest of
// the word links the right child. A node that Insert gives a left child
// elsewhere (any node inserted alone, or a bulk node that had none) has its
// word point instead to a pair of links kept beside the nodes. So a tree
// holds fewer than 2^30 nodes.
class QxyTree {
 public:
  static constexpr size_t kBlockRoom = 32768;
  static constexpr uint32_t kMostNodes = (uint32_t{1} << 30) - 1;

  QxyTree();
  ~QxyTree();
  QxyTree(const QxyTree&) = delete;
  QxyTree& operator=(const QxyTree&) = delete;

  // The arena's first block could be made.
  bool IsValid() const { return blocks_ != nullptr; }
  // size bytes from the arena, 8-byte aligned, or null (also for a request of
  // kBlockRoom bytes or more).
  void* Alloc(size_t size);
  // Adds a leaf for point; false when no node can be had.
  bool Insert(QxyPoint point, uint32_t value);
  using Nodes = std::vector<QxyTreeNode, platform::LargePageAllocator<QxyTreeNode>>;
  // Adds count points (reordered in place) as a tree of median splits: by y
  // on the first level under the sentinel, then x, and so on; the median of
  // a range goes to the node, the points less than it on the level's axis
  // to its left, the others (equal ones too, as Insert sends them) to its
  // right. Where several points share the median's coordinate, an empty
  // tree takes the one inserted first. The nodes are laid out in pre-order
  // (a node, its left subtree, its right subtree), so that a walk touches
  // few places in memory. Into a tree
  // that holds points already each goes in through Insert. False when
  // memory cannot be had (an empty tree is then left empty; a filled one
  // keeps the points that went in).
  bool InsertBalanced(QxyTreeEntry* points, size_t count);
  // The same from nodes whose x, y and value are set (their links are the
  // tree's to set).
  bool InsertBalanced(QxyTreeNode* points, size_t count);
  // Into an empty tree: takes nodes (x, y and value set; at most
  // kMostNodes) as the whole tree, built as InsertBalanced builds it, within
  // their own memory: they are rearranged in place and linked, and nothing
  // else of their size is had (nodes is left empty). False when the tree is
  // not empty or the nodes too many (nodes untouched) or memory cannot be
  // had (the tree stays empty and the points are lost).
  bool AdoptBalanced(Nodes& nodes);
  static constexpr size_t kBalancedCluster = 1024;
  // The next node of search whose point lies in its rectangle, or null when
  // the walk is done. Nodes come in pre-order, left subtree first.
  const QxyTreeNode* NextInRect(QxyTreeRectSearch& search) const;

  const QxyTreeNode* Root() const { return blocks_ ? &root_ : nullptr; }
  // The node a link names, or null for 0.
  const QxyTreeNode* Node(uint32_t link) const {
    if (link == 0) return nullptr;
    return link <= bulk_.size() ? &bulk_[link - 1] : &later_[link - 1 - bulk_.size()];
  }
  // The links of the children of the node that link names (0: none).
  uint32_t LeftLink(uint32_t link, const QxyTreeNode& node) const {
    if (node.link & kLeftNext) return link + 1;
    return node.link & kPair ? pairs_[node.link & kLinkBits].left : 0;
  }
  uint32_t RightLink(const QxyTreeNode& node) const {
    return node.link & kPair ? pairs_[node.link & kLinkBits].right : node.link & kLinkBits;
  }
  const QxyTreeNode* Left(const QxyTreeNode* node) const {
    if (node->link & kLeftNext) return node + 1;
    return node->link & kPair ? Node(pairs_[node->link & kLinkBits].left) : nullptr;
  }
  const QxyTreeNode* Right(const QxyTreeNode* node) const { return Node(RightLink(*node)); }
  uint32_t Depth() const { return depth_; }
  uint32_t Count() const { return count_; }

 private:
  struct Block {
    Block* next;
    uint64_t used;
    alignas(16) unsigned char room[kBlockRoom];
  };
  // The link word: kLeftNext, the left child is the node after this one
  // (in the bulk array), the right one linked by the low bits; kPair, the
  // low bits place the children's links in pairs_; neither, the low bits
  // link the right child and there is no left one.
  static constexpr uint32_t kLeftNext = uint32_t{1} << 31;
  static constexpr uint32_t kPair = uint32_t{1} << 30;
  static constexpr uint32_t kLinkBits = kPair - 1;
  struct Pair {
    uint32_t left;
    uint32_t right;
  };

  // The points one by one through Insert, in the order of median splits.
  template <class Point>
  bool InsertSplitting(Point* points, size_t count);
  template <class Point>
  bool InsertDepthFirst(Point* first, Point* last, bool byY);

  QxyTreeNode* Mutable(uint32_t link) { return const_cast<QxyTreeNode*>(Node(link)); }

  Block* blocks_ = nullptr;
  // The nodes of a bulk build (links 1 to its size), then those inserted
  // after it.
  Nodes bulk_;
  std::deque<QxyTreeNode> later_;
  std::deque<Pair> pairs_;
  QxyTreeNode root_{INT32_MIN, INT32_MIN, 0, 0};
  uint32_t depth_ = 0;
  uint32_t count_ = 0;
};

// The explicit stack of a tree walk.
class QSearchStack {
 public:
  struct Entry {
    const QxyTreeNode* node;
    int32_t axisX;  // 1: the node splits on x, 0: on y
  };
  QSearchStack() = default;
  ~QSearchStack() = default;

 protected:
  std::vector<Entry> stack_;
};

class QxyTreeRectSearch : public QSearchStack {
 public:
  explicit QxyTreeRectSearch(const QxyTree& tree);

  // Sets the rectangle (any corner order) and restarts the walk at the root.
  void Reset(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  int32_t xmin = INT32_MAX;
  int32_t ymin = INT32_MAX;
  int32_t xmax = INT32_MIN;
  int32_t ymax = INT32_MIN;

 private:
  friend class QxyTree;
  const QxyTree& tree_;
};

// The n points of a tree nearest to a point, nearest first; equal distances
// by the caller's key of each node (its record number, say), lower first,
// then by link (in the order the nodes lie), so that the n points are the
// n least by distance and key whatever the tree's shape. Without a key,
// by link alone. Geographic distances are in feet over millionths of a
// degree (x shortened by the cosine of the query's latitude); otherwise
// plain.
class QxyTreeNearestSearch {
 public:
  // A node's key for ties; context as the search was given it.
  using TieKey = uint32_t (*)(const void* context, const QxyTreeNode& node);
  struct Hit {
    const QxyTreeNode* node;
    double distance;
    uint32_t link;
  };

  QxyTreeNearestSearch(const QxyTree& tree, int n, bool geographic, TieKey tieKey = nullptr,
                       const void* context = nullptr);

  // The hit list could be allocated.
  bool IsValid() const { return capacity_ == 0 || !hits_.empty(); }
  // Collects the hits and returns the nearest, or null for an empty tree.
  const QxyTreeNode* Find(QxyPoint point);

  bool Found() const { return found_; }
  int Count() const { return fill_; }
  // Room for hits, as made.
  int Capacity() const { return capacity_; }
  const Hit& At(int i) const { return hits_[static_cast<size_t>(i)]; }

 private:
  void Offer(const QxyTreeNode* node, uint32_t link, double distance);

  // A subtree still to visit in Find, kept between calls to spare the
  // allocation.
  struct Pending {
    uint32_t link;
    bool axisX;
    double bound;  // no point of the subtree lies nearer (squared)
  };
  std::vector<Pending> stack_;

  bool geographic_;
  const QxyTree& tree_;
  TieKey tieKey_;
  const void* context_;
  std::vector<Hit> hits_;
  int capacity_;
  int fill_ = 0;
  bool found_ = false;
  double xScale_ = 1.0;
  double yScale_ = 1.0;
};
