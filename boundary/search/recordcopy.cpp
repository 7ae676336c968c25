#include "boundary/search/recordcopy_internal.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/memory.h"

RecordCopy::RecordCopy() : file_(error_) {}

RecordCopy::~RecordCopy() {
  if (room_) platform::LargePagesFree(room_, size_t(size_));
}

void RecordCopy::Set(const QFile& view, uint64_t size, uint64_t most) {
  if (!view.IsMapped() || size == 0 || size > most || size > SIZE_MAX / 2) return;
  if (!view.Identity(&identity_)) return;
  count_ = (size + kPieceBytes - 1) >> kPieceShift;
  pieces_.reset(new (std::nothrow) std::atomic<uint32_t>[size_t(count_)]);
  if (!pieces_) return;
  for (uint64_t i = 0; i < count_; ++i) pieces_[i].store(0, std::memory_order_relaxed);
  view_ = view.View();
  size_ = size;
  name_ = view.Name();
}

bool RecordCopy::AllCopied(uint64_t first, uint64_t end) const {
  const uint64_t last = (end - 1) >> kPieceShift;
  for (uint64_t i = first; i <= last; ++i)
    if (pieces_[i].load(std::memory_order_acquire) != kCopied) return false;
  return true;
}

bool RecordCopy::Count(uint64_t piece) {
  std::atomic<uint32_t>& state = pieces_[piece];
  uint32_t seen = state.load(std::memory_order_relaxed);
  while (seen < kCopyAfter - 1)
    if (state.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) return false;
  // The read that makes it due copies it, unless another did meanwhile.
  return seen == kCopyAfter - 1 &&
         state.compare_exchange_strong(seen, kCopying, std::memory_order_relaxed) && Copy(piece);
}

bool RecordCopy::Copy(uint64_t piece) {
  std::atomic<uint32_t>& state = pieces_[piece];
  // A thread copying another piece holds the lock for some milliseconds:
  // this one goes on reading the view, and the piece's next read in the
  // view copies it.
  std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
  if (!hold.owns_lock()) {
    state.store(kCopyAfter - 1, std::memory_order_relaxed);
    return false;
  }
  if (!roomTried_) {
    roomTried_ = true;
    room_ = static_cast<uint8_t*>(platform::LargePagesAllocate(size_t(size_)));
    if (room_) file_.Open(name_.c_str(), QFile::kRead);
  }
  // Copied only from the file mapped, while it is unchanged: a name that
  // shows another file by now, or a file changed in place since it was
  // mapped, is read in its view as it is now, and no more of it is copied.
  bool ok = room_ && file_.Still(identity_);
  const uint64_t at = piece << kPieceShift;
  const uint32_t n = uint32_t(std::min(kPieceBytes, size_ - at));
  // And after the read: a change under it would leave a copy of neither.
  ok = ok && file_.ReadAt(int64_t(at), room_ + at, n) && file_.Still(identity_);
  if (!ok) {
    state.store(kNever, std::memory_order_relaxed);
    return false;
  }
  state.store(kCopied, std::memory_order_release);
  copied_.fetch_add(n, std::memory_order_relaxed);
  // Read from the copy from now on: the view's pages of the piece go.
  platform::ReleaseViewPages(view_ + at, n);
  return true;
}
