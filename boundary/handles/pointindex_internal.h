// The point objects of a boundary file searched through the file's own
// spatial index (the R-tree of current files): by rectangle, one point at a
// time, and for the points nearest a place. Nothing is loaded ahead and
// nothing decoded into the shared store, so that a reader with a few
// questions (the radius search) reads a few pages and records instead of
// every point of the file.
//
// The index pages are read in the file's mapped view. The records of the
// points of a file no larger than the view's budget (below) are read there
// too, counted against the budget, at no call of the system; those of a
// larger file from the file (positioned reads), not through the view: they
// are met at random, and the pages they touched would press the index
// pages out of the budget. An index keeps its own reader of the view
// (QFile::OpenSame), and its own descriptor for a larger file, so that it
// stays usable after the handle it was opened from is closed.
//
// Pages and records are read first in the copy of the file that the
// object file's handles share (CursorCopy: pieces of 2 MiB copied once
// read often, by any of the file's readers, while the file is as it was
// opened), and held as long as the index: there they are the file as
// opened, and read at no call of the system and with no check. A read in
// the view or by a call counts toward copying its piece. So once the
// pieces a query reads are copied (the index's upper pages at once, the
// rest as queries come back to them), a query makes no call of the system.
//
// A leaf page whose entries are all single points in order of y (as the
// builder's sort-tile packing leaves them, where no y is negative beside a
// positive one) is searched from the place of the query's y outwards; any
// other page entry by entry. The answers are the same.
//
// Contracts on the border cases:
//   - It opens only over a mapped view of a file with an R-tree, whose root
//     page lies at a multiple of 32768 inside it and passes the page checks,
//     and when the file can be opened again as the same file. Otherwise
//     IsOpen() is false: nothing is reported for a file that is not mapped,
//     has the old point index or cannot be opened again (the caller reads
//     its points another way), code 111 for a root page that fails
//     ("Spatial index page <n> <why>").
//   - A page is checked (DecodeGsbPageHeader) the first time a search
//     enters it, and its level against its parent's every time; a search
//     enters at most as many pages as the file holds. A page that fails
//     ends the search with Failed() set and code 111, as above.
//   - A record is read only when its entry can hold an answer, and checked
//     as GsbPointWalk checks a point (offset, length, names); a record of
//     another kind is passed over once its length is found sound. A point
//     that does not lie in its entry's rectangle is damage too. Failures
//     end the search with code 111 ("Object record at <offset> <why>"). A
//     rectangle walk has given the points found before the damage; a
//     nearest search gives none.
//   - Nearest: the count points least by squared distance, as the point
//     tree figures it (dx = (x - cx) * xScale, dy likewise, dx * dx + dy *
//     dy in doubles), then by record number, then by record offset. A
//     count above the file's points gives them all.
//   - The index pages read stay in the view (about 24 bytes a point for a
//     file read whole); once the 64 KiB windows the system maps about the
//     reads pass kViewBudget, the view's pages are let go of, to be read
//     again from the system's cache when next needed.
//   - A file changed in place after it was opened (written over, cut short,
//     another file copied over it) is told by AsOpened: every read of the
//     view or of the records is noted, and checked against the file as the
//     object file opened it (QFileReads) when its reader asks, at the end
//     of each of its calls. What a walk gave of a changed file is then not
//     the file's as opened: its reader throws it away. A read in the copy
//     is not noted: the copy is of the file as opened (checked before and
//     after each piece's read), and a walk that read only there answers as
//     the file was opened, before the change and after.
//   - One thread at a time, as for the radius search that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/qfile.h"
#include "base/qxyindex.h"
#include "base/viewbudget.h"
#include "boundary/context/mainintn.h"
#include "boundary/format/format.h"
#include "boundary/handles/pointwalk_internal.h"
#include "boundary/search/cursor_internal.h"


class GsbPointIndex {
 public:
  // Bytes of the view let stand before the index lets them go.
  static constexpr uint64_t kViewBudget = uint64_t{32} << 20;

  struct Hit {
    GsbPointEntry point;
    double distance;  // squared, in the scales of the search
  };

  // Over the file an object file holds; damage is reported to error.
  GsbPointIndex(const CursorFile& source, pipError& error);
  ~GsbPointIndex();
  GsbPointIndex(const GsbPointIndex&) = delete;
  GsbPointIndex& operator=(const GsbPointIndex&) = delete;

  bool IsOpen() const { return open_; }
  // The points the file's header counts.
  uint32_t PointCount() const { return header_.pointCount; }

  // A walk of the points in a rectangle, and of those a filter keeps (the
  // filter sees a point before its record is read, when its entry places
  // it); several walks may go on at once.
  using Filter = bool (*)(const void* context, int32_t x, int32_t y);
  struct Walk {
    struct Frame {
      const uint8_t* page;
      uint16_t level;
      uint16_t count;  // the entries looked at end here
      uint16_t next;
      bool sorted;  // a leaf of points in order of y
    };
    std::vector<Frame> stack;
    GsbBounds rect{};
    Filter keep = nullptr;
    const void* context = nullptr;
    uint64_t entered = 0;
    std::vector<uint8_t> record;  // the last point's record
  };
  // Starts walk over the points in the rectangle (bounds included, taken
  // as given: x1 > x2 or y1 > y2 finds nothing), those keep takes when
  // given.
  void BeginRect(Walk& walk, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Filter keep = nullptr,
                 const void* context = nullptr);
  // The walk's next point (its name valid until the walk's next step);
  // false at its end or on a failure.
  bool NextInRect(Walk& walk, GsbPointEntry* out);
  // The count points nearest (cx, cy), nearest first, into hits (their
  // names valid until the next search); false on a failure (hits then
  // empty).
  bool Nearest(int32_t cx, int32_t cy, double xScale, double yScale, uint32_t count,
               std::vector<Hit>* hits);
  bool Failed() const { return failed_; }
  // Lets go of every page of the view read so far.
  void Release();
  // Every entry of the index as a tree node (x, y, value: the record's
  // offset), in the index's order, its pages let go of as they are read: 1;
  // 0 (nothing reported) when the file holds objects of other kinds or an
  // entry is not a single point or lies past 32 bits of offset; -1 on
  // damage (reported). No record is read.
  int Points(QxyTree::Nodes* nodes);
  // The point whose record lies at offset, which an entry places at (x,
  // y), read and checked (its name valid until the next read): 1, or -1
  // (reported) when the record fails or is no point there.
  int PointAt(uint64_t offset, int32_t x, int32_t y, GsbPointEntry* out);
  // A walk of the file's points in the order of its name index, read in
  // the index's own view.
  std::unique_ptr<GsbPointWalk> NameWalk() {
    reads_.Note();
    return std::make_unique<GsbPointWalk>(file_, header_, size_, error_);
  }
  // Whether everything read of the file since the last ask was the file as
  // it was opened; once false, false until Reported.
  bool AsOpened() { return reads_.AsTaken(file_); }
  // The change AsOpened told of was reported (code 107).
  void Reported() { reads_.Reported(); }
  const char* Name() const { return file_.Name(); }

 private:
  // The page's bytes, checked at its first entry and for its level; null
  // (reported) when it fails.
  const uint8_t* Page(uint64_t number, uint16_t level);
  bool Sorted(uint64_t number) const { return (sorted_[number / 64] >> (number % 64)) & 1; }
  // The record at offset as a point inside bounds, read into buffer: 1, 0
  // for a sound record of another kind, -1 (reported) for damage.
  int ReadPoint(uint64_t offset, const GsbBounds& bounds, std::vector<uint8_t>& buffer,
                GsbPointEntry* out);
  bool FailPage(uint64_t number, const char* why);
  bool FailRecord(uint64_t offset, const char* why);

  // The nearest search's queue (pages, the rest of a page past a distance,
  // leaf entries and points read, by distance).
  struct Item {
    double key;          // squared distance, or the least of the rest
    double after;        // the rest of a page: its entries beyond this
    uint64_t reference;  // page number, or record offset
    GsbBounds bounds;    // a leaf entry's
    uint32_t point;      // a point read: its place among those read
    uint16_t level;      // of a page
    uint8_t kind;
  };
  // A page's entries beyond item.after and within most, the nearest
  // batch of them onto the queue and the rest as one item.
  void Expand(const Item& item, const uint8_t* page, int32_t cx, int32_t cy, double xScale,
              double yScale, double most, uint32_t batch);
  void Push(const Item& item);
  // The rectangles of a higher page in columns, decoded at its first need
  // while the decoded entries stay within kDecodedMost; null beyond.
  struct Columns {
    std::vector<int32_t> xmin, ymin, xmax, ymax;
  };
  static constexpr uint64_t kDecodedMost = uint64_t{1} << 16;
  // Points lets go of the leaves it read in the view in runs of at most so
  // many bytes.
  static constexpr size_t kReleasedRun = size_t{2} << 20;
  const Columns* Decoded(uint64_t number, const uint8_t* page);

  pipError& error_;
  QError files_;      // what opening the file again met: not the caller's
  QFile file_;        // the view, for the index pages
  QFile records_;     // the descriptor, for the records not read in the view
  QFileReads reads_;  // of either, against the file as the object file opened it
  CursorCopy copy_;   // the file's handles', read first: no check needed there
  bool recordsInView_ = false;
  GsbHeader header_;
  const uint8_t* view_ = nullptr;
  uint64_t size_ = 0;  // of the file, within the view
  uint64_t rootPage_ = 0;
  uint16_t rootLevel_ = 0;
  uint64_t pageCount_ = 0;         // pages the file holds
  std::vector<uint64_t> checked_;  // a bit per page: passed its checks
  std::vector<uint64_t> sorted_;   // a bit per page: a leaf of points by y
  ViewBudget pages_;               // the index pages read
  std::vector<Item> queue_;
  std::vector<std::pair<double, uint16_t>> batch_;
  std::unordered_map<uint64_t, std::unique_ptr<Columns>> columns_;
  uint64_t decodedEntries_ = 0;
  std::vector<uint8_t> scratch_;
  std::string names_;  // of the points a nearest search read
  // A nearest search's points read, with where their names went in names_,
  // and those found by their place among them.
  struct Read {
    GsbPointEntry point;
    size_t name;
  };
  std::vector<Read> read_;
  std::vector<std::pair<double, uint32_t>> found_;
  bool open_ = false;
  bool failed_ = false;
};
