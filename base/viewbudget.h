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
#pragma once

#include <algorithm>
#include <cstdint>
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
