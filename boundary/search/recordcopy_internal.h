// A copy of a boundary file's bytes in the process's own memory, made a
// piece at a time, for the handles whose store turns over (a file whose
// objects decode to more than the store holds: most lookups read their
// candidate's record again).
//
// Such a record is read where it lies. In the file's mapped view a read at
// a random place costs a walk of the page tables to one of the file's many
// small pages, and on a virtual machine such a walk can cost microseconds
// while the host's mappings turn over, with no fault the process sees.
// The copy is made in the system's large pages where it grants them, whose
// few entries the processor keeps: a read costs what the process's own
// memory costs.
//
// A piece (kPieceBytes of the file, on a boundary of as many) is copied by
// a positioned read once kCopyAfter reads have found it only in the view,
// by the thread whose read made it due; a thread that finds another
// copying reads the view meanwhile. A few lookups over a large file read
// it in the view and copy nothing: a piece's copy costs about what
// kCopyAfter reads of it in the view lose. Once copied, the view's pages
// of the piece are let go, so that the process does not keep both. The
// copy is of the file as it was mapped: a piece is copied only while the
// file has the identity it was mapped with (device, inode, size and time
// of change), before and after its read; a file changed since is read in
// its view, where its readers check it (polysrch_internal.h).
//
// The copy is made only for a file of at most most bytes (the owner gives
// ten times its store's budget), so that it is bounded as the store is,
// and is let go with the last handle of its file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/qerror.h"
#include "base/qfile.h"

class RecordCopy {
 public:
  static constexpr unsigned kPieceShift = 21;
  static constexpr uint64_t kPieceBytes = uint64_t{1} << kPieceShift;
  static constexpr uint32_t kCopyAfter = 1024;

  RecordCopy();
  ~RecordCopy();
  RecordCopy(const RecordCopy&) = delete;
  RecordCopy& operator=(const RecordCopy&) = delete;

  // Sets the copy of the file view maps (the bytes of its first size
  // bytes), for a file of at most most bytes; else it copies nothing. Once,
  // before any other call.
  void Set(const QFile& view, uint64_t size, uint64_t most);

  // The bytes [offset, offset + length) of the file in the copy when every
  // piece they lie in is copied (length cut at the file's end); else null,
  // and, when count, the read in the view counts toward copying the piece
  // of offset.
  const uint8_t* Bytes(uint64_t offset, uint64_t length, bool count) {
    if (!pieces_ || offset >= size_) return nullptr;
    const uint64_t first = offset >> kPieceShift;
    const uint32_t state = pieces_[first].load(std::memory_order_acquire);
    // The read that copies the piece is read in the copy: one read in the
    // view can map many of its pages (the system maps a large page cache
    // entry whole).
    if (state != kCopied && (!count || state >= kCopyAfter || !Count(first))) return nullptr;
    const uint64_t end = length < size_ - offset ? offset + length : size_;
    if (end == offset || ((end - 1) >> kPieceShift) == first || AllCopied(first + 1, end))
      return room_ + offset;
    return nullptr;
  }

  // The bytes copied so far (for checks).
  uint64_t CopiedBytes() const { return copied_.load(std::memory_order_relaxed); }

 private:
  // A piece's state: the reads that found it only in the view, below
  // kCopyAfter; then one of these.
  static constexpr uint32_t kCopying = UINT32_MAX - 2;
  static constexpr uint32_t kNever = UINT32_MAX - 1;
  static constexpr uint32_t kCopied = UINT32_MAX;

  // Whether the pieces from first up to the one holding end - 1 are copied.
  bool AllCopied(uint64_t first, uint64_t end) const;
  // One more read of piece found only in the view; the read that makes it
  // due copies it. Whether it copied it.
  bool Count(uint64_t piece);
  // Copies piece, or marks it never to be copied when it cannot be (or to
  // be copied at its next read, when another piece is being copied);
  // whether it copied it.
  bool Copy(uint64_t piece);

  const uint8_t* view_ = nullptr;
  uint64_t size_ = 0;
  uint64_t count_ = 0;  // pieces
  std::unique_ptr<std::atomic<uint32_t>[]> pieces_;
  std::atomic<uint64_t> copied_{0};
  // Taken to copy a piece; the room is made and the file opened at the
  // first copy.
  std::mutex mutex_;
  uint8_t* room_ = nullptr;  // platform::LargePagesAllocate, size_ bytes
  bool roomTried_ = false;
  QFileIdentity identity_;  // the file as it was mapped
  std::string name_;
  QError error_;
  QFile file_;
};
