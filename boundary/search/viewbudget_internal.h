// A reader's hold on the pages of a mapped file: what it reads is counted
// in the 64 KiB windows the system maps about a read, and once those pass
// the budget every page of the view is let go of (platform::
// ReleaseViewPages). The pages stay in the system's cache and are mapped
// again when next read, so that a reader that passes over a large file
// holds a window of it in its resident memory instead of all it read.
// Pointers into the view stay good throughout.
//
// Pages read by other means (an index read beside the records) are let go
// of with the rest, uncounted.
//
// SharedViewBudget is the same hold for readers on several threads that
// share one view (the handles of one file): its counts are atomic, and the
// reader whose window passes the budget lets go of the pages. Two readers
// may then count a window twice or not at all: the budget is kept about,
// never the pointers' validity, which the view keeps throughout.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/memory.h"

class ViewBudget {
 public:
  ViewBudget() = default;
  // Over the size bytes of view; nothing is counted for a null view.
  ViewBudget(const uint8_t* view, uint64_t size, uint64_t budget)
      : view_(view),
        size_(size),
        budget_(budget),
        touched_(view ? size_t(((size >> kWindowShift) + 64) / 64) : 0, 0) {}

  // Counts [at, at + length) of the view as read.
  void Touch(uint64_t at, uint64_t length) {
    if (!view_ || length == 0 || at >= size_) return;
    const uint64_t last = (std::min(at + length, size_) - 1) >> kWindowShift;
    for (uint64_t w = at >> kWindowShift; w <= last; ++w) {
      uint64_t& word = touched_[size_t(w / 64)];
      const uint64_t bit = uint64_t{1} << (w % 64);
      if (word & bit) continue;
      word |= bit;
      bytes_ += uint64_t{1} << kWindowShift;
    }
    if (bytes_ > budget_) Release();
  }

  // Lets go of every page of the view now.
  void Release() {
    if (!view_) return;
    platform::ReleaseViewPages(view_, size_t(size_));
    std::fill(touched_.begin(), touched_.end(), 0);
    bytes_ = 0;
  }

 private:
  static constexpr uint32_t kWindowShift = 16;
  const uint8_t* view_ = nullptr;
  uint64_t size_ = 0;
  uint64_t budget_ = 0;
  std::vector<uint64_t> touched_;  // a bit per window
  uint64_t bytes_ = 0;             // of the windows counted
};

class SharedViewBudget {
 public:
  // Over size bytes of a view (by offsets: each reader lets go of its own
  // pointer to it).
  SharedViewBudget(uint64_t size, uint64_t budget)
      : size_(size),
        budget_(budget),
        words_(size_t(((size >> kWindowShift) + 64) / 64)),
        touched_(std::make_unique<std::atomic<uint64_t>[]>(words_)) {}

  // Counts [at, at + length) as read; true when the reader is to let go of
  // every page of the view now (ReleaseViewPages), the counts begun anew.
  bool Touch(uint64_t at, uint64_t length) {
    if (length == 0 || at >= size_) return false;
    const uint64_t last = (std::min(at + length, size_) - 1) >> kWindowShift;
    uint64_t added = 0;
    for (uint64_t w = at >> kWindowShift; w <= last; ++w) {
      std::atomic<uint64_t>& word = touched_[size_t(w / 64)];
      const uint64_t bit = uint64_t{1} << (w % 64);
      if (word.load(std::memory_order_relaxed) & bit) continue;
      if (!(word.fetch_or(bit, std::memory_order_relaxed) & bit))
        added += uint64_t{1} << kWindowShift;
    }
    if (added == 0) return false;
    const uint64_t before = bytes_.fetch_add(added, std::memory_order_relaxed);
    if (before > budget_ || before + added <= budget_) return false;
    for (size_t i = 0; i < words_; ++i) touched_[i].store(0, std::memory_order_relaxed);
    bytes_.store(0, std::memory_order_relaxed);
    return true;
  }

 private:
  static constexpr uint32_t kWindowShift = 16;
  const uint64_t size_;
  const uint64_t budget_;
  const size_t words_;
  std::unique_ptr<std::atomic<uint64_t>[]> touched_;  // a bit per window
  std::atomic<uint64_t> bytes_{0};                    // of the windows counted
};
