/*
 * Serves fixed-size records from the mapped view when there is one, else from a list of record
 * buffers kept in recency order. A mapped file keeps only the view pointer and size. Otherwise one
 * block is split into a buffer per cached record, each wrapped in a list node. GetRecord moves
 * every record it hands out to the head, so the tail is always the least recently used and is the
 * one a miss reuses.
 */
#include "base/recmgr.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kSource = "..\\src\\recmgr";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLineNoMemory = 64;
constexpr int kLineRecordSize = 41;

}  // namespace

bool QRecordMgrRecord::Load(uint32_t number) {
  // Cleared first, so a failed read leaves a record that matches no number.
  held_ = -1;
  uint64_t offset = owner_.offset0_ + uint64_t(number) * owner_.recordSize_;
  // Rejects an offset whose record end would not fit the signed offset ReadAt takes.
  if (offset > uint64_t(INT64_MAX) - owner_.recordSize_) return false;
  if (!owner_.file_.ReadAt(int64_t(offset), buffer_, owner_.recordSize_)) return false;
  held_ = number;
  return true;
}

QRecordMgr::QRecordMgr(const char* name, QFile& file, uint64_t offset0, uint32_t recordSize,
                       uint32_t cacheCount, QError& error)
    : list_(name), file_(file), offset0_(offset0), recordSize_(recordSize) {
  if (recordSize == 0) {
    error.Record(Q_ERROR_INVALID_DATA, "QRecordMgr - record size 0", kSource, kLineRecordSize);
    return;
  }
  if (file.IsMapped()) {
    base_ = file.View();
    viewSize_ = file.ViewSize();
    initialised_ = true;
    return;
  }
  // The cache is clamped to 1..kMaxCache, so GetRecord's miss path always finds a tail to reuse.
  if (cacheCount > kMaxCache) cacheCount = kMaxCache;
  if (cacheCount == 0) cacheCount = 1;
  // Not filled: a large block is mapped apart, and a page of it takes
  // memory only once a record is read into it.
  buffers_.reset(new (std::nothrow) uint8_t[size_t{cacheCount} * recordSize]);
  if (!buffers_) {
    error.Record(Q_ERROR_MEMORY, "QTree - Unable to allocate QRecordMgr", kSource, kLineNoMemory);
    return;
  }
  for (uint32_t i = 0; i < cacheCount; ++i) {
    auto* record =
        new (std::nothrow) QRecordMgrRecord(*this, buffers_.get() + size_t{i} * recordSize);
    if (!record) {
      error.Record(Q_ERROR_MEMORY, "QRecordMgr - Failed to Initialize QRecordMgrRecord", kSource,
                   58);
      return;
    }
    list_.AddTail(record);
    // Counts only the records made; after a failure here initialised_ stays false.
    ++cacheCount_;
  }
  initialised_ = true;
}

const uint8_t* QRecordMgr::GetRecord(uint32_t number, int* how) {
  if (!initialised_) return nullptr;
  if (base_) {
    if (how) *how = -1;
    uint64_t offset = offset0_ + uint64_t(number) * recordSize_;
    // Offset is tested first so that viewSize_ - offset cannot wrap. With a view of 100 bytes,
    // records of 10 and offset 95, 10 > 5 gives null.
    if (offset > viewSize_ || recordSize_ > viewSize_ - offset) return nullptr;
    return base_ + offset;
  }
  for (QDlistObject* node = list_.First(); node; node = list_.Next(node)) {
    if (node->Matches(&number)) {
      if (how) *how = 1;
      list_.MoveToHead(node);
      return static_cast<QRecordMgrRecord*>(node)->Bytes();
    }
  }
  if (how) *how = 0;
  auto* victim = static_cast<QRecordMgrRecord*>(list_.Last());
  // Moved to the head before loading; a failed load leaves it there holding nothing.
  list_.MoveToHead(victim);
  return victim->Load(number) ? victim->Bytes() : nullptr;
}
