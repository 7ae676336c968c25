// The point objects of an open boundary file, one after another in the
// order of its name index, read straight from the file: for readers that
// want every point's position, record number and name and nothing more (the
// radius search's load), without decoding objects into the shared store.
//
// Name order, not file order: a reader that builds something of the points
// in the order it meets them (a point tree, where equal coordinates keep
// that order) gives the same answers as a walk of the objects by name.
//
// Contracts on the border cases:
//   - Every record named by the index is checked before its bytes are used,
//     as the object reader checks it: its offset past the header and inside
//     the file, its length within the header's largest record and the file,
//     and its fixed part and names block within that length. Lines and
//     regions are checked for their fixed part and tables only (their
//     coordinates are not decoded); a record of a kind the engine does not
//     know is passed over, as the object reader passes it over.
//   - A record that fails a check, or an index page that cannot be read,
//     ends the walk with Failed() set and code 111 recorded (the record's
//     offset in the text); the points given before it were sound.
//   - Names come out as the record holds them, up to their NUL.
//   - The walk reads through the handle's own file and uses it alone: one
//     thread at a time, as for the handle.
//   - Reading a mapped file, the walk lets go of the view's pages behind it
//     while its records and index pages come in file order (as gsbbuild
//     writes them when names follow the input), so that a walk of a large
//     file keeps no more of it resident than a window, and at its end none
//     of what it read. Records out of file order stop that for the record
//     pages; nothing read is changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/qtree.h"
#include "boundary/context/mainintn.h"
#include "boundary/format/format.h"
#include "boundary/search/cursor_internal.h"

// Completions of "Object record at <offset> ..." (code 111) of the readers
// that take points straight from the file.
inline constexpr const char* kGsbRecordUnreadable = "cannot be read.";
inline constexpr const char* kGsbRecordInHeader = "lies inside the file's header.";
inline constexpr const char* kGsbRecordTooLong = "is longer than the file's largest record.";
inline constexpr const char* kGsbRecordTooShort = "is shorter than its kind's fixed part.";

// A point as its record gives it (the name valid until the next call of
// Next), and where the record lies.
struct GsbPointEntry : GsbPointRecord {
  uint64_t offset = 0;
};

class GsbPointWalk {
 public:
  // Over the file an object file holds.
  explicit GsbPointWalk(const CursorFile& file);
  // Over a file open apart from an object file: its header, its size when
  // the header was read, and where damage is reported.
  GsbPointWalk(QFile& file, const GsbHeader& header, uint64_t fileSize, pipError& error);
  ~GsbPointWalk();
  GsbPointWalk(const GsbPointWalk&) = delete;
  GsbPointWalk& operator=(const GsbPointWalk&) = delete;

  // The next point object; false at the end, or on a failure (Failed).
  bool Next(GsbPointEntry* out);
  bool Failed() const { return failed_; }

 private:
  // The record at offset, its whole length available; null (reported) when
  // it cannot be read or fails the checks of its length.
  const uint8_t* Record(uint64_t offset, uint32_t* length);
  bool Fail(uint64_t offset, const char* why);
  // A range of the view read in file order, let go of behind the reader in
  // steps.
  struct Window {
    uint64_t first = 0;  // the start of the first piece read
    uint64_t from = 0;   // the first byte not let go of yet
    uint64_t last = 0;   // the start of the last piece read
    uint64_t end = 0;    // the end of it
    bool started = false;
    bool inOrder = true;
  };
  // Notes the piece [at, at + length) read in window; lets go of what lies
  // behind it (of all it read when final).
  void Release(Window& window, uint64_t at, uint64_t length, bool final);

  // The entries of the current leaf not taken yet.
  const uint8_t* run_ = nullptr;
  uint32_t runLeft_ = 0;
  uint32_t runStride_ = 0;
  Window records_;
  Window leaves_;
  QFile& file_;
  const GsbHeader& header_;
  uint64_t fileSize_;
  pipError& error_;
  std::unique_ptr<QTree> names_;
  std::vector<uint8_t> scratch_;  // where a record is read when the file is not mapped
  bool started_ = false;
  bool done_ = false;
  bool failed_ = false;
};
