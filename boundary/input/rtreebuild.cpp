/*
 * Builds the R-tree pages bottom-up from entries queued in an external sort. Add keys each leaf
 * entry by its x midpoint; Write repeatedly hands the current sort to BuildLevel. BuildLevel
 * re-sorts each x slice by y midpoint, packs pages through WritePage, and feeds one entry per page
 * into a fresh sort for the level above. The loop stops once a level fits one page, which Write
 * stores last as the root. Every sort record is a key followed by a page entry, and page_ and
 * entries_ are scratch buffers that Write allocates and all pages share.
 */
#include "boundary/input/rtreebuild_internal.h"

#include <cmath>
#include <cstring>

#include "formats/endian.h"

namespace {

constexpr size_t kKeySize = 4;

// (a + b) / 2 of a 32-bit sum, truncated toward zero.
int32_t Midpoint(int32_t a, int32_t b) {
  // The sum is taken in unsigned arithmetic, then read back as signed and halved: for -10 and 4
  // the sum is -6 and the midpoint -3, and for 3 and 4 it is 3.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) / 2;
}

// Big-endian, so that the sort's byte order is the unsigned order.
void StoreKey(uint8_t* key, int32_t midpoint) { QStoreU32BE(key, static_cast<uint32_t>(midpoint)); }

GsbBounds EntryBounds(const uint8_t* entry) { return DecodeGsbEntry(entry).bounds; }

}  // namespace

rtIndexBuild::rtIndexBuild(QError& error, const std::string& directory)
    : error_(error), directory_(directory) {
  // The first sort is made at construction, so Add can queue entries at once; IsValid reports
  // whether it got its buffer.
  sort_ = NewSort();
}

rtIndexBuild::~rtIndexBuild() = default;

std::unique_ptr<QSort> rtIndexBuild::NewSort() {
  auto sort = std::make_unique<QSort>(error_, directory_);
  // The layout is set only on a valid sort, and every caller checks IsValid before using a sort
  // made here.
  if (sort->IsValid()) sort->SetRecordLayout(kKeySize, kGsbPageEntrySize);
  return sort;
}

bool rtIndexBuild::Add(const GsbBounds& bounds, uint64_t offset) {
  ++count_;
  uint8_t key[kKeySize];
  uint8_t entry[kGsbPageEntrySize];
  StoreKey(key, Midpoint(bounds.xmin, bounds.xmax));
  EncodeGsbPageEntry({bounds, offset}, entry);
  // A null sort_ refuses the entry; sort_ is null only after Write has finished.
  return sort_ && sort_->Add(key, entry);
}

bool rtIndexBuild::WritePage(QioFile& output, const GsbPageHeader& header, const uint8_t* entries,
                             uint64_t* number) {
  EncodeGsbPage(header, entries, page_.get());
  // Page number times page size is the page's byte offset, so pages fill consecutive page-sized
  // slots from the one Write starts at; nextPage_ advances only when the write succeeds.
  if (!output.WriteAt(int64_t(nextPage_ * kGsbPageSize), kGsbPageSize, page_.get())) return false;
  *number = nextPage_++;
  return true;
}

bool rtIndexBuild::BuildLevel(QioFile& output, QSort& sort, uint64_t n, uint16_t level,
                              uint16_t flags, QSort& next, uint64_t* pages) {
  // Finish ends the adding phase and ResetRead starts reading in key order, so records come out by
  // x midpoint.
  if (!sort.Finish()) return false;
  sort.ResetRead();
  // BuildLevel is only called with n above the page capacity, so slices is at least 1. For n =
  // 10000 and 1363 per page, 10000 / 1363 = 7 and its square root 2.6 gives 2 slices of 5000.
  const uint64_t slices = uint64_t(std::sqrt(double(n / kGsbPageEntriesMax)));
  const uint64_t sliceSize = n / slices;
  *pages = 0;

  for (uint64_t s = 0; s < slices; ++s) {
    // The last slice also takes the remainder of the division: with 10001 entries and 2 slices it
    // takes 5001.
    const uint64_t take = s + 1 == slices ? n - s * sliceSize : sliceSize;
    // Each slice gets its own sort, destroyed at the end of its iteration, to reorder its entries
    // by y midpoint.
    std::unique_ptr<QSort> slice = NewSort();
    if (!slice->IsValid()) return false;
    for (uint64_t i = 0; i < take; ++i) {
      const uint8_t* record = sort.Next();
      if (!record) return false;
      const uint8_t* entry = record + kKeySize;
      GsbBounds b = EntryBounds(entry);
      uint8_t key[kKeySize];
      StoreKey(key, Midpoint(b.ymin, b.ymax));
      if (!slice->Add(key, entry)) return false;
    }
    if (!slice->Finish()) return false;
    slice->ResetRead();

    GsbPageHeader header;
    header.flags = flags;
    header.level = level;
    // Seals the page being filled and passes it up a level.
    auto seal = [&]() {
      uint64_t number = 0;
      if (!WritePage(output, header, entries_.get(), &number)) return false;
      uint8_t key[kKeySize];
      uint8_t entry[kGsbPageEntrySize];
      StoreKey(key, Midpoint(header.bounds.xmin, header.bounds.xmax));
      EncodeGsbPageEntry({header.bounds, number}, entry);
      ++*pages;
      header.count = 0;
      header.bounds = GsbBounds::EmptyPage();
      return next.Add(key, entry);
    };
    for (uint64_t i = 0; i < take; ++i) {
      const uint8_t* record = slice->Next();
      if (!record) return false;
      std::memcpy(entries_.get() + size_t(header.count) * kGsbPageEntrySize, record + kKeySize,
                  kGsbPageEntrySize);
      header.bounds.Include(EntryBounds(record + kKeySize));
      // A page is sealed as soon as it is full: a 5000-entry slice gives three pages of 1363 and
      // leaves 911 for a last page.
      if (++header.count == kGsbPageEntriesMax && !seal()) return false;
    }
    // A slice's partial last page is sealed here, so no page mixes entries of two slices.
    if (header.count > 0 && !seal()) return false;
  }
  return true;
}

int32_t rtIndexBuild::Write(QioFile& output) {
  if (!sort_ || !sort_->IsValid()) return -1;
  page_.reset(new uint8_t[kGsbPageSize]);
  entries_.reset(new uint8_t[size_t(kGsbPageEntriesMax) * kGsbPageEntrySize]);
  // Padding first makes the file end on a page boundary, so the offset Reserve returns divides
  // evenly into a page number.
  if (!output.PadToMultiple(kGsbPageSize)) return -1;
  const int64_t end = output.Reserve(0);
  if (end < 0) return -1;
  nextPage_ = uint64_t(end) / kGsbPageSize;

  uint16_t level = 0;
  uint16_t flags = kGsbPageLeaf;
  uint64_t count = count_;
  // Each pass turns count entries into a level of pages whose count becomes the next pass's
  // entries; only level 0 is written with leaf flags.
  while (count > kGsbPageEntriesMax) {
    std::unique_ptr<QSort> next = NewSort();
    if (!next->IsValid()) return -1;
    uint64_t pages = 0;
    if (!BuildLevel(output, *sort_, count, level, flags, *next, &pages)) return -1;
    // Replacing sort_ destroys the finished level's sort; next holds one entry per page just
    // written.
    sort_ = std::move(next);
    count = pages;
    ++level;
    flags = kGsbPageInner;
  }

  // At most kGsbPageEntriesMax entries remain, so they fit the root page; with no objects added
  // the root is an empty leaf of count 0.
  if (!sort_->Finish()) return -1;
  sort_->ResetRead();
  GsbPageHeader root;
  root.flags = uint16_t(flags | kGsbPageRoot);
  root.level = level;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* record = sort_->Next();
    if (!record) return -1;
    std::memcpy(entries_.get() + size_t(i) * kGsbPageEntrySize, record + kKeySize,
                kGsbPageEntrySize);
    root.bounds.Include(EntryBounds(record + kKeySize));
  }
  root.count = uint16_t(count);
  uint64_t number = 0;
  if (!WritePage(output, root, entries_.get(), &number)) return -1;
  // Releasing the sort makes later Add calls return false.
  sort_.reset();
  // The root is written last, so it has the highest page number; a number beyond the signed 32-bit
  // return value fails.
  if (number > uint64_t(INT32_MAX)) return -1;
  return int32_t(number);
}
