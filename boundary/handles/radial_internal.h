// The radius search: named points searched by rectangle, by distance and
// for the nearest, each query giving a first hit and further hits one at a
// time. RadialSearch is the object behind a handle of type 5; the
// pipRad*Intern bodies (declared in zonelib.h) work on it.
//
// Points loaded from a boundary file are answered from the file itself:
// the load keeps a reader of the file's view and its spatial index
// (GsbPointIndex), and each query walks that index and reads the records it
// needs, so that a caller with a few questions over a million points reads
// a few pages instead of every point before the first answer. Once the
// file has answered as many queries as a 64th of its points, the point
// tree of the base library is made of its index's entries, each node
// placing its record, and answers the rest; the names of a query's hits
// are read from their records by the query. Either way no name is held in
// memory beyond the present query's hits, and the
// file's pages read go back to the system (at about 24 bytes a point of
// index pages at most). Points inserted one by one, and those of a file
// without that index (old files, files that cannot be mapped), live in
// memory, names and all. A search that holds a file's points and is given
// more (an insert, a second file) first reads the file's points into
// memory, in the order of its name index, as a load of such a file does.
//
// The tree fills in insertion order and is not balanced. Inserted points
// therefore wait in a pending list and join the tree before the next
// find-first, each batch in one pass of median splits
// (QxyTree::InsertBalanced), so that points inserted in coordinate order
// still give a tree of logarithmic depth, and a first batch costs no walk
// from the root per point. The pending list holds the points as tree nodes
// already: the first batch becomes the tree in the list's own memory
// (QxyTree::AdoptBalanced). The names lie in blocks that never move, each
// point's in the block it was inserted into, so that a load grows the names
// without copying those it holds.
//
// A find-first collects its hits (every hit of a rectangle or radius walk
// of the file's spatial index or of the tree; the candidates of a nearest
// walk) with their positions, whole feet and orders, about 32 bytes a hit,
// orders them, and find-next gives them in that order; points inserted
// meanwhile are found by the next find-first. Every hit's name is read by
// the find-first and held with the hits (the walks of the file read each
// hit's record anyway; a hit of the tree made of the index has its record
// read then), so that a find-next reads nothing of the file: a query's
// hits are checked once, at the end of its find-first, however many there
// are.
//
// The nearest walks (the file's index, the tree) compare squared distances
// in the scales of a latitude held to +-90 degrees, which the whole feet of
// pipDistance may not follow (they take the query's own latitude, and
// equal whole feet hide any order of the exact distances). So a nearest
// query asks its walk for more than its count: a first time one more, then
// twice as many each time, until the farthest candidate's walk distance
// proves that no point left out lies within the whole feet of the count-th
// least (with a margin for rounding), or every point is a candidate; the
// candidates in the one order then give the first count.
//
// Contracts on the border cases:
//   - Geographic rectangle bounds are held to +-180,000,000 (x) and
//     +-90,000,000 (y), a bound below 1 counting as negative. The two x
//     bounds are put in order when they have the same sign; bounds of
//     different signs are searched as given (so x1 > 0 > x2 finds nothing);
//     likewise y.
//   - The radius window is figured in doubles and held to the 32-bit range,
//     and the latitude that shortens x is held to +-90 degrees, so a query
//     at or past a pole searches every longitude instead of overflowing.
//     Distances are truncated to whole units: a point exactly one unit short
//     of radius + 1 is still a hit.
//   - A nearest query for more points than the search holds collects them
//     all; a count below 1 finds nothing.
//   - Nearest and radius hits come in one order: by the whole feet
//     pipDistance gives from the query point (a distance it cannot give,
//     past 2^31 units, after every other), then by order (Insert), lower
//     first: a file's points carry their record numbers, inserted points
//     their place in the insertion. The count found are the least in that
//     order, whatever the walk's or the tree's shape, as the object file's
//     nearest search gives them. A rectangle's hits come by order alone.
//     Where orders tie too (a second file's record numbers, a point
//     inserted before a file is loaded), by x, then y, then name. So a
//     query gives one sequence whether the file, the tree made of its index
//     or the points in memory answer it.
//   - A file's points are checked as queries reach them (GsbPointIndex):
//     the load checks the header and the index's root page, and a query
//     that meets a damaged page or record fails with code 111 (-1) and the
//     query ends, at its find-first (which reads the records of all its
//     hits); damage no query reaches goes unseen. The file's view
//     stays mapped until the search ends, after its handle is closed too.
//   - A file changed in place since it was opened (written over, cut short,
//     another file copied over it) answers nothing: each call that read any
//     of it (a query, an insert or a load that puts its points into memory;
//     never a find-next) checks at its end that it was
//     the file as opened (GsbPointIndex::AsOpened, one fstat), and when it
//     was not fails with code 107 and ends its query. What lies in the copy
//     the file's handles share (pieces read often, copied while the file
//     was as opened) is read there, needing no check: a query that read
//     only there makes no call of the system. What a call read of
//     the changed file is not kept: the tree of its index is made, and its
//     points go into memory, only once read as opened; a load or an insert
//     that fails so leaves the points as they were. A call that reads
//     nothing of the file (points held in memory, the hits of a query
//     under way) answers as the file was opened.
//   - Each point held in memory has its order (its record number) in the
//     name blocks, ahead of its name: 4 bytes a point.
//   - A name buffer with a size below 1 (or none) gives -1 before anything
//     is searched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/qxyindex.h"
#include "boundary/context/mainintn.h"
#include "boundary/handles/pointindex_internal.h"
#include "boundary/handles/pointwalk_internal.h"
#include "boundary/search/cursor_internal.h"
#include "zonelib.h"

inline constexpr const char* kRadialSource = "radial";
inline constexpr const char* kRadialTreeMemoryText = "Unable to allocate memory for search tree.";
inline constexpr const char* kRadialStackMemoryText = "Unable to allocate search stack.";
inline constexpr const char* kRadialNextFirstText =
    "Attempt to call pipRadFindNext before pipRadFindFirst...";

class RadialSearch {
 public:
  enum State : int32_t { kNone = 0, kRect = 1, kRadius = 2, kNearest = 3 };

  RadialSearch(int32_t coordinateKind, pipErrorRef error);
  RadialSearch(const RadialSearch&) = delete;
  RadialSearch& operator=(const RadialSearch&) = delete;

  bool IsValid() const { return tree_ && tree_->IsValid(); }
  bool Geographic() const { return kind_ == 1; }

  // A point inserted alone comes after the points before it at equal whole
  // feet from a query (its order is their count and one).
  int32_t Insert(int32_t x, int32_t y, const char* name);
  // The point objects of the boundary file an object file holds: 1, or -1
  // when it holds none or cannot be read (reported).
  int32_t Load(const CursorFile& file);
  int32_t FirstInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* x, int32_t* y,
                      char* name, int32_t size);
  int32_t FirstInRadius(int32_t cx, int32_t cy, int32_t radius, int32_t* x, int32_t* y, char* name,
                        int32_t size);
  int32_t FirstNearest(int32_t cx, int32_t cy, int32_t count, int32_t* x, int32_t* y, char* name,
                       int32_t size);
  int32_t Next(int32_t* x, int32_t* y, char* name, int32_t size);

  // Points in the tree and waiting for it, or in the file answered from
  // (as its header counts them).
  uint32_t Count() const {
    return tree_->Count() + uint32_t(pending_.size()) + (fromFile_ ? file_->PointCount() : 0);
  }
  // The tree's depth once every pending point has joined it (for tests).
  uint32_t Depth();

 private:
  // The names held in memory, each behind its order, in blocks that never
  // move: a point's value is its block (high bits) and its place there.
  class Names {
   public:
    // The place of a new entry of order and name; false when it cannot be
    // had (memory, or more blocks than a value can tell).
    bool Add(uint32_t order, std::string_view name, uint32_t* place);
    const char* At(uint32_t place) const {
      return blocks_[place >> kPlaceBits].get() + (place & kPlaceMask);
    }
    // Where the next name goes, and back to there (the names added since
    // dropped).
    struct Mark {
      size_t blocks, room, used;
    };
    Mark Now() const { return {blocks_.size(), room_, used_}; }
    void Back(const Mark& mark);

   private:
    static constexpr uint32_t kPlaceBits = 20;
    static constexpr uint32_t kPlaceMask = (uint32_t{1} << kPlaceBits) - 1;
    // Blocks double from kFirstBlock to a mebibyte: a few names take a few
    // pages, and a block's pages are taken only as it fills.
    static constexpr size_t kFirstBlock = 4096;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t room_ = 0;  // of the last block
    size_t used_ = 0;  // of it
  };

  // A hit of a query, collected at its find-first. at is the place of its
  // order and name (a point in memory) or its record's offset (a file's
  // point), which orders a file's points of one record number; name is
  // where its name lies in foundNames_ once held.
  struct Found {
    uint64_t at;
    uint32_t feet;  // Feet(x, y); 0 in a rectangle
    uint32_t name;
    int32_t x;
    int32_t y;
    uint32_t order;  // once known: a file's point's when its record is read
    bool held;
  };

  // A point and its name into memory (waiting for the tree); order decides
  // between points at equal whole feet from a query, lower first: a
  // boundary file's points carry their record numbers. 1, or -1 (reported)
  // when it cannot be had.
  int32_t Add(int32_t x, int32_t y, std::string_view name, uint32_t order);
  // The points held in memory so far, and back to them (those added since
  // dropped: a load that fails leaves none of its points).
  struct Held {
    size_t pending;
    Names::Mark names;
  };
  Held HeldNow() const;
  void Back(const Held& held);
  // Reads the points of the file answered from into memory (in the order
  // of its name index, as inserted points) and ends the answers from the
  // file; false (reported, or for a file changed since it was opened, told
  // by FileAsOpened) when a point cannot be read or had, with nothing
  // changed.
  bool Materialize();
  // The body of a call that may read the file answered from, and then the
  // check that what it read was the file as it was opened: when it was not,
  // the call fails (code 107) and its query ends (FileAsOpened).
  template <class Body>
  int32_t AsOpened(Body&& body) {
    const int32_t result = body();
    return FileAsOpened() ? result : -1;
  }
  bool FileAsOpened();
  int32_t RadiusQuery(int32_t cx, int32_t cy, int32_t radius, int32_t* x, int32_t* y, char* name,
                      int32_t size);
  int32_t NearestQuery(int32_t cx, int32_t cy, int32_t count, int32_t* x, int32_t* y, char* name,
                       int32_t size);
  // Counts a query of the file answered from: once it has answered as many
  // as a kPointsPerFileQuery-th of its points, the tree is made of its
  // index's entries, each node placing its record (the queries so far have
  // cost about what that costs, and each costs less from the tree; the
  // names are read from the records of the hits). A file of other objects too, or of
  // records past 32 bits of offset, goes on answering. False (reported)
  // when the index is damaged.
  static constexpr uint32_t kPointsPerFileQuery = 64;
  bool CountFileQuery();
  // The rectangle's bounds clamped and ordered as above.
  void HoldBounds(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const;
  // The squared distance of (x, y) from the present query's centre, in
  // its scales; whether it lies within the radius.
  double Square(int32_t x, int32_t y) const;
  bool InRadius(double square) const;
  // The whole feet pipDistance gives from the present query's centre to
  // (x, y), by its own steps; kFar where it gives none.
  static constexpr uint32_t kFar = uint32_t{1} << 31;
  uint32_t Feet(int32_t x, int32_t y) const;
  // Whether no point at a walk distance (the root of Square's, about the
  // latitude held) of root or more can lie within feet whole feet.
  bool Beyond(double root, uint32_t feet) const;
  // Whether a nearest walk whose farthest of candidates (those the walk
  // gave, as many as asked) lies at root has every point of the count
  // least; feet are the candidates' whole feet (put out of order).
  bool Gathered(std::vector<uint32_t>& feet, uint32_t count, double root) const;
  // Puts the pending points into the tree; false (reported) when a node
  // cannot be had.
  bool Flush();
  // Collects and orders the hits of the rectangle (bounds clamped and
  // ordered as above), of the points within the radius when radius: false
  // (reported) when they cannot be read or had.
  bool Collect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool radius);
  bool Keep(const Found& hit);
  // By whole feet, then order, then x, y and name (a file's points' records
  // read for equal whole feet alone), keeping the first keep.
  bool SortFound(size_t keep = SIZE_MAX);
  // Reads a file's point's record for its order and name, if not yet; the
  // name of point held for hit.
  bool Hold(Found& hit);
  bool Hold(Found& hit, const GsbPointEntry& point);
  // Holds every hit of the query: its find-nexts read nothing of the file,
  // and the check at the end of the find-first covers every hit.
  bool HoldAll();
  std::string_view NameOf(const Found& hit) const;
  // Forgets the hits; lets go of the room of many.
  void ClearFound();
  int32_t NextFound(int32_t* x, int32_t* y, char* name, int32_t size);
  void SetScales(int32_t cy);

  int32_t kind_;
  pipErrorRef error_;
  std::unique_ptr<QxyTree> tree_;
  // Points waiting for the tree, each value the place of its order and
  // name.
  QxyTree::Nodes pending_;
  Names names_;
  // The file answered from while fromFile_ (its points not in memory);
  // kept once they are, for the records of hits collected to be read.
  std::unique_ptr<GsbPointIndex> file_;
  bool fromFile_ = false;
  // The tree holds the file's points, each node's value its record's offset.
  bool treeFromFile_ = false;
  uint64_t fileQueries_ = 0;
  GsbPointIndex::Walk walk_;
  // The hits of the present rectangle or radius query, in their order;
  // those of a file (at first record offsets) when foundInFile_.
  std::vector<Found> found_;
  std::string foundNames_;
  size_t foundCursor_ = 0;
  bool foundInFile_ = false;
  // The candidates of the present nearest walk of the file, and the whole
  // feet of a walk's candidates.
  std::vector<GsbPointIndex::Hit> fileHits_;
  std::vector<uint32_t> candidateFeet_;
  std::unique_ptr<QxyTreeRectSearch> rect_;
  std::unique_ptr<QxyTreeNearestSearch> nearest_;
  int32_t cx_ = 0;
  int32_t cy_ = 0;
  // The walks' scales (the latitude held to +-90 degrees)...
  double xScale_ = 1.0;
  double yScale_ = 1.0;
  // ... and pipDistance's at the query's own latitude (x's may be negative).
  double feetX_ = 1.0;
  double feetY_ = 1.0;
  // How far a walk distance may exceed the whole feet's distance: the
  // latter is at least ratio times the former, less shift.
  double walkRatio_ = 1.0;
  double walkShift_ = 0.0;
  double radius_ = 0;
  State state_ = kNone;
};
