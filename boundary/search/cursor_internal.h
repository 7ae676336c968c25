// What the searches with a handle of their own (boundary/handles/: the
// radius search, ZIP+4, surfaces) may do with an open object file beyond
// the face's calls, and no more: hand out names as the cursor does, read
// the file it holds where it lies, walk its spatial index, test the objects
// the index gives, run its point search and ask for that search's point.
// Declared here, defined in this family (dispatch.cpp: the names and the
// search point; objfile.cpp: the rest), so that those searches see none of
// the cursor's insides and the cursor none of theirs.
//
// Contracts on the border cases:
//   - Every operation takes an object file that is open; what it gives
//     (the file, a walk, a point search) is valid while that file is.
//   - One thread at a time, as for the object file's handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/qfile.h"
#include "boundary/context/mainintn.h"
#include "boundary/format/format.h"

class pipObjectFileObject;
class PolySearchPointInPolygon;
class RecordCopy;
class SpatialIndexEnum;

// Copies a name into a caller's buffer of size bytes: at most size - 1
// characters, terminated, and the buffer's last byte 0. Nothing for a null
// buffer or a size below 1.
void CopyFoundName(char* buffer, int32_t size, const char* name);
// The same for a name of known length (no NUL within it).
void CopyFoundName(char* buffer, int32_t size, std::string_view name);

// The copy of a boundary file that the handles of the file share, made a
// piece at a time as its pieces are read often, only while the file is as
// it was opened (boundary/search/recordcopy_internal.h). Bytes read there
// are the file's as opened and need no check; a read that finds its piece
// not copied counts toward copying it. Held by a reader of the file beyond
// the object file's handle: the copy lasts while either does. Empty (no
// copy) for a file the handles do not copy.
class CursorCopy {
 public:
  CursorCopy() = default;
  explicit CursorCopy(std::shared_ptr<RecordCopy> copy) : copy_(std::move(copy)) {}
  // The bytes [offset, offset + length) in the copy when every piece they
  // lie in is copied; else null, and, when count, the read elsewhere counts
  // toward copying the piece of offset.
  const uint8_t* Bytes(uint64_t offset, uint64_t length, bool count) const;
  // The bytes copied so far (for checks).
  uint64_t CopiedBytes() const;

 private:
  std::shared_ptr<RecordCopy> copy_;
};

// The file an object file holds, for a reader that takes its records and
// index pages where they lie and keeps nothing in the object file.
struct CursorFile {
  QFile& file;              // its view, when mapped
  const GsbHeader& header;  // as checked at the open
  uint64_t size;            // the file's size at the open
  pipError& error;          // where the object file reports
  QFileIdentity opened;     // the file as it was opened (QFile::Still)
  CursorCopy copy;          // the handles' copy of it
};
CursorFile CursorFileOf(pipObjectFileObject& file);

// What the search in progress gives beside its hits (the point search: its
// point, x in a and y in b; the other kinds leave both as they are): 1, or
// -1 with both -1 when no search is in progress.
int32_t SearchGetExtraResults(pipObjectFileObject* file, int32_t* a, int32_t* b);

// The record offsets of the objects whose index rectangles meet a
// rectangle (borders meet), one by one in the index's order, as the
// rectangle search walks them.
class CursorIndexWalk {
 public:
  explicit CursorIndexWalk(pipObjectFileObject& file);
  ~CursorIndexWalk();
  CursorIndexWalk(const CursorIndexWalk&) = delete;
  CursorIndexWalk& operator=(const CursorIndexWalk&) = delete;

  // Starts a walk of rect and gives its first hit; false when it has none.
  bool First(const SpatialRect& rect, uint64_t* offset);
  // The walk's next hit; false at its end.
  bool Next(uint64_t* offset);
  // The last First or Next ended on a damaged index (reported), not at the
  // end.
  bool Failed() const;

 private:
  std::unique_ptr<SpatialIndexEnum> walk_;
};

// The object whose record lies at offset, as an index walk gave it: 1 and
// its bounds when it is a region, 0 for an object of another kind, -1 when
// it cannot be loaded (reported).
int32_t CursorRegionBounds(pipObjectFileObject& file, uint64_t offset, GsbBounds* bounds);
// Whether the object at offset holds (x, y), its border inside: 1 with its
// name in name (as CopyFoundName copies it), 0 when it does not, -1 when it
// cannot be loaded (reported).
int32_t CursorObjectHolds(pipObjectFileObject& file, uint64_t offset, int32_t x, int32_t y,
                          char* name, int32_t size);

// The object file's point search (the regions that hold a point, and with
// a radius in feet the objects within it too), asked for one point after
// another; its walk is kept from one point to the next. Not the search of
// the object file's handle: that one's find-first and find-next go on as
// they were.
class CursorPointSearch {
 public:
  explicit CursorPointSearch(pipObjectFileObject& file);
  ~CursorPointSearch();
  CursorPointSearch(const CursorPointSearch&) = delete;
  CursorPointSearch& operator=(const CursorPointSearch&) = delete;

  // The first object found for (x, y) and radius, as the point search's
  // find-first gives it: its code (1 inside, 2 within the radius only, 3
  // both) with its name in name, 0 when there is none, -1 on a damaged index
  // or record (reported).
  int32_t FindFirst(int32_t x, int32_t y, uint32_t radius, char* name, int32_t size);

 private:
  pipObjectFileObject& file_;
  std::unique_ptr<PolySearchPointInPolygon> search_;
};
