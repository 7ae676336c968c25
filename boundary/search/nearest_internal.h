// The k nearest point objects of a boundary file, by a best-first walk of
// its R-tree. Pages, parts of pages and entries wait in one queue in order
// of the least distance any point of theirs can have, and the walk ends once
// nothing waiting can be nearer than the k-th point known: no page is
// entered twice and no window is searched again. Without a filter, one-point
// entries (taken for the points they show) skip the queue and wait in a
// list; with one, every entry is queued and points come out nearest first.
//
// A page with a grid of cells is looked at cell by cell, nearly nearest
// first: in passes, each taking the cells up to a limit a little beyond the
// nearest cell not taken yet, and the grid waits in the queue at that
// nearest cell's distance while something queued is nearer. So the far
// entries of a page are never looked at while a nearer point may still
// make them needless, whatever the search distance: the threshold is the
// k-th least distance known (the search distance only bounds it).
//
// Distances are pipDistance's (feet, both axes scaled at the search
// point's latitude, truncated). A rectangle's bound is that formula at the
// rectangle's point nearest the search point; each step of it grows with
// the coordinate differences, so the bound is never above the distance of
// a point inside the rectangle, and for a point's own one-point rectangle
// it is that point's distance.
//
// Contracts on the border cases:
//   - The answers are a brute force's over every point object: the k least
//     distances within reach (a point beyond it, or too far for pipDistance
//     to give a distance, is never an answer); equal distances by record
//     number, lower first (then by record offset), wherever the tree keeps
//     them, so the k answers are the k least by (distance, record number).
//     Regions and lines are never answers.
//   - A point's distance is taken from its record, never from its index
//     rectangle; the rectangle only orders the walk. The record is read once,
//     where it lies in the file's mapped view when it is whole there (its
//     name then comes with the answer); otherwise its kind, position and
//     record number are read, and a record too short for them is fetched
//     whole, which reports the damage.
//   - Entries are pruned by the k-th least distance of the one-point entries
//     met so far, as a guess that they are the points they seem. Those
//     entries wait outside the queue, and only the ones within the final
//     threshold are read, at the end; a guess that a record proves wrong
//     starts the walk again without guessing, so answers never depend on
//     the guess.
//   - A damaged page ends the walk with -1 (reported by the index), as
//     does a tree whose pages share children so that the walk enters more
//     pages than the file holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/format/format.h"
#include "boundary/search/spindex_internal.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/recordcopy_internal.h"

class NearestWalk {
 public:
  static constexpr size_t kPrefetched = 64;
  struct Hit {
    int32_t distance;
    uint32_t recordNumber;
    uint64_t offset;
    // The point's name (its NUL follows it) where its record lies in the
    // handles' copy of the file or in its mapped view; a null data when the
    // record was not read there. Valid while the search's file stays open;
    // in the view, the file's bytes as they are now.
    std::string_view name;
    // The point's position, as its record gives it.
    int32_t x = 0, y = 0;
  };
  // The answers' order: by distance, then record number, then offset.
  static bool Before(const Hit& a, const Hit& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.recordNumber != b.recordNumber) return a.recordNumber < b.recordNumber;
    return a.offset < b.offset;
  }
  // Whether the point of a record number passes the caller's criteria.
  class Filter {
   public:
    virtual bool Passes(uint32_t recordNumber) = 0;

   protected:
    ~Filter() = default;
  };

  // The name (its NUL follows it) and record number of the point record at
  // offset, read where it lies in the file's mapped view: true only when the
  // whole record is one a fetch would load (past the header, within the
  // largest record length and the file, a point whose names block is
  // whole). False otherwise, and for a file that is not mapped: the caller
  // then fetches the record, which reports what is wrong with it. The name
  // stays valid while search stays open.
  static bool PointName(PolygonSearch& search, uint64_t offset, std::string_view* name,
                        uint32_t* recordNumber, int32_t* x = nullptr, int32_t* y = nullptr);

  // The up to k nearest points of (x, y) within reach feet that pass filter
  // (all, without one), in the answers' order, into hits: 1, or -1 when a
  // page or record is damaged (reported).
  int32_t Find(rtIndex& index, PolygonSearch& search, int32_t x, int32_t y, uint32_t k,
               int64_t reach, Filter* filter, std::vector<Hit>* hits);

 private:
  enum Kind : uint8_t { kPage, kGrid, kEntry };
  struct Item {
    int32_t bound;
    Kind kind;
    uint16_t number;  // a page's level
    // A page's number, a grid's index in grids_ (its page held by the
    // walk's pin), an entry's record offset.
    uint64_t reference;
  };
  static_assert(sizeof(Item) == 16);
  struct Later {
    bool operator()(const Item& a, const Item& b) const { return a.bound > b.bound; }
  };

  // A one-point entry taken for its point (x, y) while guessing.
  struct Candidate {
    int32_t bound;
    int32_t x, y;
    uint64_t offset;
  };

  // The cells of one axis of a grid in order of their squared distance
  // (scaled, along that axis alone) from the search point, put in order as
  // far as a scan needs them: steps_[at] .. steps_[at + known - 1], the
  // search point's own cell first; below and above are the last cells
  // taken on either side, the next of which have the squares given.
  struct Step {
    double square;
    uint32_t cell;
  };
  struct Order {
    const rtPage::Axis* axis;
    int32_t value;
    double factor;
    uint32_t home, cells;
    uint32_t known;
    uint32_t below, above;
    double belowSquare, aboveSquare;
    size_t at;
  };
  // A page's grid being scanned. A cell's least distance squared is its
  // column's square plus its row's: the cells taken make a staircase, each
  // row reached (in order) having taken its first columns (in order), as
  // many as taken_[takenAt + row] says. No cell not taken lies below next.
  struct Grid {
    const rtPage* page;
    Order columns, rows;
    size_t takenAt;
    uint32_t reached;
    double next;
  };
  // A pass of a scan takes the cells up to this many times the square of
  // the nearest not taken, and no farther than this many times the least
  // bound queued (squared): the grid waits beyond that.
  static constexpr double kBand = 2.0;
  // A scan lists a pass's cells before it looks at them in a file of more
  // pages than this (2 MiB): its index and records no longer stay in the
  // processor's caches between queries.
  static constexpr uint64_t kGatherFromPages = 64;

  // 1 when the walk ended, 0 when a guess proved wrong, -1 on damage.
  int32_t Walk(rtIndex& index, PolygonSearch& search, Filter* filter, std::vector<Hit>* hits);
  // Considers the entries of page, those of a grid's cells as a scan of
  // them reaches them; false when the page leads below the leaves.
  bool Expand(rtIndex& index, const rtPage& page, uint32_t number);
  Order StartOrder(const rtPage::Axis& axis, int32_t at, double factor, uint32_t home,
                   uint32_t cells, size_t first);
  // Step i of o (at most one past those known).
  const Step& StepAt(Order& o, uint32_t i) { return i < o.known ? steps_[o.at + i] : Extend(o); }
  const Step& Extend(Order& o);
  // Considers the cells of grids_[at], pass by pass, while they are within
  // the threshold and no farther than anything queued; then queues the
  // grid at its nearest cell not taken, if that is within the threshold.
  void Scan(uint32_t at);
  // The entries of a cell whose nearest point lies in it.
  void ConsiderCell(const rtPage& page, uint32_t column, uint32_t row);
  // Below it, a square's truncated root is no more than the least bound
  // queued (HUGE_VAL when nothing is).
  double QueuedSquare() const;
  // Puts hits in the answers' order.
  static void SortHits(std::vector<Hit>* hits);
  // Puts the candidates in order of bound, then offset.
  void SortCandidates();
  // Candidates are spread over buckets by bound before they are put in
  // order, from so many to so many.
  static constexpr size_t kSpreadFrom = 24;
  static constexpr size_t kSpreadMost = size_t(1) << 16;
  // Queues what Consider gave, leaving out what is now beyond the threshold.
  void Flush();
  // Reads the candidates within the threshold into hits: false when one is
  // not the point its entry shows, or cannot be read (damaged_ set).
  bool Confirm(PolygonSearch& search, std::vector<Hit>* hits);
  // Gives Flush the entry of page of rectangle r and reference (its record's
  // offset or its page's number) when within the threshold.
  void Consider(const rtPage& page, const SpatialRect& r, uint64_t reference);
  // The bound, by pipDistance's steps, of (x, y), the point of an entry
  // nearest the search point: false when it lies beyond the threshold.
  bool BoundWithin(int32_t x, int32_t y, int32_t* bound) const;
  // Takes a one-point entry of a leaf for the point (x, y) it shows: it
  // waits outside the queue, its record asked for now and read only if it
  // ends within the threshold.
  void TakeGuess(int32_t bound, int32_t x, int32_t y, uint64_t reference) {
    // Most guesses are read at the end: their records come in meanwhile (a
    // file that stays in the caches has nothing to wait for).
    if (gather_) Prefetch(reference);
    candidates_.push_back({bound, x, y, reference});
    Guess(bound);
  }
  // The squared distance along one axis (scaled by factor) from at to cell c
  // of axis, at's own cell being home.
  static double AxisSquare(const rtPage::Axis& axis, int32_t at, double factor, uint32_t home,
                           uint32_t c);
  // Where point records may be decoded straight from the file's mapped
  // view: from first to below limit (nowhere when the file is not mapped),
  // longest bytes at most. A record whose piece of the file the handles'
  // copy holds (RecordCopy) is decoded there, which is the file as it was
  // opened and costs its handle no check; one decoded in the view is a read
  // of the file, noted for its handle's check (and counted toward copying
  // its piece).
  struct RecordView {
    const uint8_t* view = nullptr;
    uint64_t first = 0, limit = 0, longest = 0;
    RecordCopy* copy = nullptr;
    const PolygonSearch* search = nullptr;
    static RecordView Of(PolygonSearch& search);
    // The point record at offset, when it lies there whole and sound.
    bool Decode(uint64_t offset, GsbPointRecord* point) const {
      if (offset < first || offset >= limit) return false;
      const size_t n = size_t(std::min(limit - offset, longest));
      return DecodeGsbPointRecord(At(offset, n), n, point, nullptr);
    }
    // The n bytes at offset, in the copy or else the view.
    const uint8_t* At(uint64_t offset, size_t n) const {
      if (copy)
        if (const uint8_t* copied = copy->Bytes(offset, n, true)) return copied;
      search->NoteFileRead();
      return view + offset;
    }
    // Where the first bytes of the record at offset will be read from, to
    // be asked for ahead of use.
    const uint8_t* Ahead(uint64_t offset) const {
      if (copy)
        if (const uint8_t* copied = copy->Bytes(offset, kPrefetched, false)) return copied;
      return view + offset;
    }
  };
  // The record at offset: from the mapped view with its name when whole
  // there, else its kind, position and record number (name with null data).
  // False when it cannot be read (reported).
  bool ReadPoint(PolygonSearch& search, uint64_t offset, GsbPointHead* head,
                 std::string_view* name) const;
  // Confirms candidate c from a record not whole in the mapped view, into
  // hit: 1, 0 when it is not the point its entry shows, -1 when it cannot
  // be read (damaged_ set).
  int ConfirmElsewhere(PolygonSearch& search, const Candidate& c, Hit* hit);
  // Asks for the first bytes of the record at offset ahead of use: a point
  // record seldom fills more, and often lies across two lines of memory.
  void Prefetch(uint64_t offset) const {
    if (offset < records_.limit && records_.limit - offset >= kPrefetched) {
      const uint8_t* at = records_.Ahead(offset);
      __builtin_prefetch(at);
      __builtin_prefetch(at + kPrefetched - 1);
    }
  }
  // pipDistance from the search point to (x, y), to the last bit.
  int32_t Distance(int32_t x, int32_t y) const;
  void Push(const Item& item);
  // Notes a one-point entry's distance for the guessed threshold.
  void Guess(int32_t distance) {
    if (guesses_.size() < k_) {
      // Until the k-th, every distance is kept as it comes.
      guesses_.push_back(distance);
      if (guesses_.size() == k_) Heapify();
    } else if (distance < guesses_.front()) {
      Replace(distance);
    }
  }
  // Makes the k guesses a heap, greatest on top, and tightens the
  // threshold to the greatest.
  void Heapify();
  // Puts distance in place of the greatest guess, and tightens the
  // threshold to the greatest then.
  void Replace(int32_t distance);
  // Puts value at hole of the greatest-on-top heap of n, whose parts below
  // hole are heaps already.
  static void SiftDown(int32_t* heap, size_t n, size_t hole, int32_t value);
  // The threshold: the reach, or the k-th guessed distance when lower.
  void Tighten(int32_t limit);

  int32_t x_ = 0;
  int32_t y_ = 0;
  int kind_ = 0;
  double fx_ = 1.0;
  double fy_ = 1.0;
  RecordView records_;  // the file's, taken once for the walk
  uint32_t k_ = 0;
  bool gather_ = false;  // Scan lists a pass's cells first
  int32_t reach_ = 0;
  bool guessing_ = false;
  int32_t threshold_ = 0;
  double thresholdSquared_ = 0;   // above it no bound can be within the threshold
  std::vector<Item> queue_;       // a heap, least bound on top
  std::vector<Item> pending_;     // of the page or cell being looked at
  std::vector<int32_t> guesses_;  // a heap of the k least, greatest first
  std::vector<Candidate> candidates_;
  std::vector<Hit> proven_;       // points read while guessing, waiting for the end
  std::vector<uint32_t> counts_;  // of the buckets of SortCandidates
  std::vector<uint32_t> slots_;   // each candidate's bucket there
  std::vector<Candidate> spread_;
  std::vector<Grid> grids_;
  std::vector<Step> steps_;
  std::vector<uint32_t> taken_;
  std::vector<std::pair<uint32_t, uint32_t>> cells_;  // of a pass of Scan: column, row
  bool damaged_ = false;
};
