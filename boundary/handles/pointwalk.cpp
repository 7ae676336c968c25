#include "boundary/handles/pointwalk_internal.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "base/qerror.h"
#include "boundary/format/format.h"
#include "boundary/search/cursor_internal.h"
#include "formats/endian.h"
#include "platform/memory.h"

namespace {

constexpr const char* kSource = "pointwalk";
constexpr const char* kTreeLocation = "GsbPointWalk";
constexpr const char* kUnreadable = kGsbRecordUnreadable;
constexpr const char* kInHeader = kGsbRecordInHeader;
constexpr const char* kTooLong = kGsbRecordTooLong;
constexpr const char* kTooShort = kGsbRecordTooShort;
// A read that takes most records whole when the file is not mapped.
constexpr uint32_t kFirstRead = 4096;
// The pages of a mapped file read are let go of in steps of this many bytes
// (small: they lie beside the points loaded from them, which the search
// keeps), and at the end all that is left of the window, whatever its size:
// the walk ends where the search's memory is at its largest, and a page let
// go of stays in the system's cache, to be mapped again cheaply if read.
// Each step also reaches back over the pages that a read maps around the
// one it needs (the system's default: the 64 KiB about it).
constexpr uint64_t kReleaseStep = uint64_t{1} << 18;
constexpr uint64_t kMapAround = uint64_t{64} << 10;

// Every entry compares equal: a find of it gives the first entry of the index.
int AllEqual(void*, const void*, const void*) { return 0; }

}  // namespace

GsbPointWalk::GsbPointWalk(const CursorFile& file)
    : GsbPointWalk(file.file, file.header, file.size, file.error) {}

GsbPointWalk::GsbPointWalk(QFile& file, const GsbHeader& header, uint64_t fileSize, pipError& error)
    : file_(file), header_(header), fileSize_(fileSize), error_(error) {}

GsbPointWalk::~GsbPointWalk() = default;

void GsbPointWalk::Release(Window& w, uint64_t at, uint64_t length, bool final) {
  QFile& file = file_;
  if (!file.IsMapped() || !w.inOrder) return;
  if (!final) {
    if (!w.started) {
      w.started = true;
      w.first = w.from = at;
    } else if (at < w.last) {
      // Out of file order: what lies behind may be read again.
      w.inOrder = false;
      return;
    }
    w.last = at;
    w.end = at + length;
  }
  if (!w.started) return;
  const uint64_t view = std::min<uint64_t>(file.ViewSize(), fileSize_);
  const uint64_t to = std::min(final ? w.end : w.last, view);
  if (to > w.from && (final || to - w.from >= kReleaseStep)) {
    // The last step reaches back over all the window, whatever was mapped
    // around its reads.
    const uint64_t from =
        final ? w.first : std::max(w.first, w.from - std::min(w.from, kMapAround));
    platform::ReleaseViewPages(file.View() + from, to - from);
    w.from = to;
  }
}

bool GsbPointWalk::Fail(uint64_t offset, const char* why) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "Object record at %" PRIu64 " %s", offset, why);
  error_.Report(Q_ERROR_CHECKSUM, detail, kSource, __LINE__);
  failed_ = done_ = true;
  return false;
}

const uint8_t* GsbPointWalk::Record(uint64_t offset, uint32_t* length) {
  const GsbHeader& h = header_;
  const uint64_t fileSize = fileSize_;
  if (offset < h.FirstRecord()) return Fail(offset, kInHeader), nullptr;
  if (offset >= fileSize || fileSize - offset < kGsbRecordPrefixSize)
    return Fail(offset, kUnreadable), nullptr;
  const uint32_t largest = std::max<uint32_t>(h.maxRecordLength, kGsbRecordPrefixSize);
  QFile& file = file_;
  const uint8_t* bytes;
  uint64_t available;
  if (file.IsMapped()) {
    const uint64_t view = std::min<uint64_t>(file.ViewSize(), fileSize);
    if (offset >= view || view - offset < kGsbRecordPrefixSize)
      return Fail(offset, kUnreadable), nullptr;
    bytes = file.View() + offset;
    available = view - offset;
  } else {
    const uint32_t n = uint32_t(std::min<uint64_t>({fileSize - offset, largest, kFirstRead}));
    if (scratch_.size() < largest) scratch_.resize(largest);
    if (!file.ReadAt(int64_t(offset), scratch_.data(), n))
      return Fail(offset, kUnreadable), nullptr;
    bytes = scratch_.data();
    available = n;
  }
  const uint32_t n = QLoadU32LE(bytes + 4);
  if (n > largest) return Fail(offset, kTooLong), nullptr;
  if (n < kGsbRecordPrefixSize) return Fail(offset, kTooShort), nullptr;
  if (n > available) {
    if (file.IsMapped() || n > fileSize - offset ||
        !file.ReadAt(int64_t(offset), scratch_.data(), n))
      return Fail(offset, kUnreadable), nullptr;
  }
  *length = n;
  return bytes;
}

bool GsbPointWalk::Next(GsbPointEntry* out) {
  while (!done_) {
    uint64_t offset;
    if (runLeft_ > 0) {
      offset = QLoadU64LE(run_ + names_->KeyLength());
      run_ += runStride_;
      --runLeft_;
    } else {
      // An open search has checked that the leaves hold record offsets.
      uint8_t data[kGsbNameDataSize];
      bool found;
      const bool first = !started_;
      if (first) {
        started_ = true;
        names_ = std::make_unique<QTree>(kTreeLocation, file_, header_.NameIndex(), AllEqual,
                                         nullptr, error_);
        if (!names_->IsOpen()) {
          failed_ = done_ = true;
          return false;
        }
        const uint8_t key[kGsbNameKeySize] = {};
        found = names_->Find(key, nullptr, data, true);
      } else {
        found = names_->FindNext(nullptr, data);
      }
      if (!found) {
        Release(leaves_, 0, 0, true);
        Release(records_, 0, 0, true);
        // The index ends at its last leaf with its entry still current; a
        // leaf that could not be read leaves none (and was recorded). A
        // first find finds nothing in an index without entries as in a
        // damaged one: no points either way.
        done_ = true;
        failed_ = !first && names_->CurrentPage() < 0;
        return false;
      }
      Release(leaves_, uint64_t(names_->CurrentPage()) * names_->PageSize(), names_->PageSize(),
              false);
      offset = QLoadU64LE(data);
      // The rest of the leaf is taken from its bytes, entry by entry.
      if (!names_->TakeRestOfLeaf(&run_, &runLeft_, &runStride_)) {
        failed_ = done_ = true;
        return false;
      }
    }
    uint32_t length = 0;
    const uint8_t* bytes = Record(offset, &length);
    if (!bytes) return false;
    Release(records_, offset, length, false);
    const uint8_t kind = bytes[0];
    const char* why = nullptr;
    if (kind == kGsbRegion || kind == kGsbLine) {
      GsbObjectRecord record;
      if (!DecodeGsbObjectRecord(bytes, length, header_.IsCurrentLayout(), &record, &why))
        return Fail(offset, why);
      continue;
    }
    if (kind != kGsbPoint) continue;
    if (!DecodeGsbPointRecord(bytes, length, out, &why)) return Fail(offset, why);
    out->offset = offset;
    return true;
  }
  return false;
}
