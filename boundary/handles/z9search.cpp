/*
 * Finds the ZIP+4 codes, taken from a centroid file, whose centroids lie inside regions of a
 * boundary file, for each ZIP Code an area index yields. Z9Search goes from the 9-character key
 * index page through a block-index page to a data page. There it decodes the eight columns, checks
 * that keys ascend, and steps record by record up to an upper key; each of its three page buffers
 * keeps the last page it read. Zip4FileHandle runs Walk over it: seek a ZIP Code's key range, test
 * each centroid, then ask the area reader for the next ZIP Code. After every step, both files must
 * read as they did when opened, or the search ends with -1.
 */
#include "boundary/handles/z9search_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "boundary/handles/z9format_internal.h"
#include "boundary/search/cursor_internal.h"
#include "boundary/search/search.h"
#include "formats/endian.h"

namespace {

// Report lines (source "z9search").
constexpr int kLineOpen = 212;
constexpr int kLineSignature = 236;
constexpr int kLineKeyMemory = 281;
constexpr int kLineSeek = 330;
constexpr int kLineDamaged = 352;
constexpr int kLineChanged = 360;
constexpr int kLineFileGone = 372;
constexpr char kZip4FileGoneText[] =
    "The boundary file the ZIP+4 search walks was closed before pipZip4FindNext; the search "
    "ends";

constexpr uint32_t kRecordCountMax = 65535;
constexpr char kDamagedText[] = "ZIP+4 centroid file page %llu is damaged: %s";

// Clamps a 64-bit value into the int32 range; scaled coordinates go through it.
int32_t Held(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// "%05u%04u" of the ZIP Code and add-on (both below their digit counts), as
// every hit writes it.
void FormatCode(char* out, uint32_t zip, uint32_t addOn) {
  // Digits are written from the right, so ZIP Code 501 with add-on 42 gives "005010042".
  for (int i = 4; i >= 0; --i, zip /= 10) out[i] = char('0' + zip % 10);
  for (int i = 8; i >= 5; --i, addOn /= 10) out[i] = char('0' + addOn % 10);
  out[9] = '\0';
}

}  // namespace

Z9Search::Z9Search(pipErrorRef error) : error_(std::move(error)), file_(*error_) {}

// Records the status and returns false, so callers can write return Fail(...).
bool Z9Search::Fail(int32_t status) {
  status_ = status;
  return false;
}

bool Z9Search::Damaged(uint64_t page, const char* why) {
  char detail[256];
  std::snprintf(detail, sizeof detail, kDamagedText, static_cast<unsigned long long>(page), why);
  error_->Report(Q_ERROR_CHECKSUM, detail, kZ9SearchSource, kLineDamaged);
  return Fail(kDamaged);
}

bool Z9Search::Open(const char* path) {
  // errno is cleared so that an error left by an earlier call is not reported;
  // Q_ERROR_FILE_NOT_FOUND stands in when the open sets none.
  errno = 0;
  if (!path || !file_.Open(path, QFile::kRead)) {
    const int code = errno ? errno : Q_ERROR_FILE_NOT_FOUND;
    char found[1024];
    // If the path does not open as given, the file found on the search path is tried; any error
    // reported is the code from the first attempt.
    const char* other = path ? FindFileOnPath(nullptr, path, found, sizeof found) : nullptr;
    if (!other || !file_.Open(other, QFile::kRead)) {
      error_->Report(code, path ? path : "", kZ9SearchSource, kLineOpen);
      return Fail(kNotOpened);
    }
  }
  // Every page is read as the file is now, or the search fails.
  reads_.Take(file_);
  // The size bounds every page read in Load.
  size_ = file_.Size();
  keyIndex_.reset(new (std::nothrow) Page);
  block_.reset(new (std::nothrow) Page);
  data_.reset(new (std::nothrow) Page);
  if (!keyIndex_ || !block_ || !data_) {
    error_->Report(Q_ERROR_MEMORY, kZ9KeyMemoryText, kZ9SearchSource, kLineKeyMemory);
    return Fail(kNotOpened);
  }
  // The header page goes through the data page's buffer: it is read once.
  if (!Load(*data_, 0)) return false;
  const uint8_t* h = data_->bytes;
  if (QLoadU32LE(h + kZ9SignatureOffset) != kZ9Signature) {
    error_->Report(Q_ERROR_SIGNATURE, kZ9SignatureText, kZ9SearchSource, kLineSignature);
    return Fail(kBadSignature);
  }
  largest_ = QLoadU32LE(h + kZ9LargestRecordsOffset);
  form_ = h[kZ9FormOffset];
  const uint32_t key9 = QLoadU32LE(h + kZ9Key9IndexOffset);
  if (QLoadU16LE(h + kZ9Key5CountOffset) > kZ9Key5CountMax)
    return Damaged(0, "the 5-character key index holds more than 438 entries");
  if (largest_ > kRecordCountMax) return Damaged(0, "its largest record count passes 65535");
  // The offset must be a nonzero multiple of 2048; for example, 4096 selects page 2.
  if (key9 % kZ9PageSize != 0 || key9 == 0)
    return Damaged(0, "the 9-character key index does not start a page");
  // Marks data_ as holding no page, so the header bytes are never taken for a decoded data page.
  data_->number = UINT64_MAX;
  try {
    // keys_ is sized to the header's largest record count, which every data page is checked
    // against before its keys are stored.
    keys_.assign(largest_, 0);
  } catch (const std::bad_alloc&) {
    error_->Report(Q_ERROR_MEMORY, kZ9KeyMemoryText, kZ9SearchSource, kLineKeyMemory);
    return Fail(kNotOpened);
  }
  keyIndexPage_ = key9 / kZ9PageSize;
  if (!LoadIndex(*keyIndex_, keyIndexPage_)) return false;
  // The header and index reads must match the file as taken after opening; otherwise the change is
  // reported and the open fails.
  if (!AsOpened()) {
    ReportChanged();
    return Fail(kNotOpened);
  }
  status_ = kGood;
  return true;
}

bool Z9Search::AsOpened() { return reads_.AsTaken(file_); }

void Z9Search::ReportChanged() {
  reads_.Reported();
  ReportFileChanged(*error_, file_.Name(), kZ9SearchSource, kLineChanged);
}

bool Z9Search::Load(Page& page, uint64_t number) {
  if (page.number == number) return true;
  // The buffer is marked empty before reading, so a failed read leaves no page number over partly
  // overwritten bytes.
  page.number = UINT64_MAX;
  const uint64_t offset = Z9PageOffset(number);
  // The test uses subtraction so that offset + 2048 cannot overflow. With a size of 5000, page 1
  // fits, but page 2 at 4096 has only 904 bytes and is damaged.
  if (size_ < 0 || offset > uint64_t(size_) || kZ9PageSize > uint64_t(size_) - offset)
    return Damaged(number, "it lies past the end of the file");
  errno = 0;
  reads_.Note();
  if (!file_.ReadAt(int64_t(offset), page.bytes, kZ9PageSize)) {
    char detail[256];
    std::snprintf(detail, sizeof detail, "%s (%s)", kZ9SeekText, kZ9LoadCaller);
    error_->Report(errno ? errno : Q_ERROR_UNKNOWN, detail, kZ9SearchSource, kLineSeek);
    return Fail(kSeekFailed);
  }
  page.number = number;
  return true;
}

bool Z9Search::LoadIndex(Page& page, uint64_t number) {
  if (page.number == number) return true;
  if (!Load(page, number)) return false;
  page.count = QLoadU16LE(page.bytes);
  if (page.count > kZ9IndexCountMax) {
    // The number is dropped so that a later LoadIndex of this page reads and checks it again
    // rather than reusing it.
    page.number = UINT64_MAX;
    return Damaged(number, "its index holds more than 511 entries");
  }
  return true;
}

// Key i sits at 4 + 4i; with at most 511 entries, the last key ends exactly at byte 2048.
uint32_t Z9Search::IndexKey(const Page& page, uint32_t i) const {
  return QLoadU32LE(page.bytes + kZ9IndexKeysOffset + 4 * size_t{i});
}

// Binary search for the first entry whose key is above key; the entry before it is taken, then
// moved back over equal keys, so pages holding earlier records of that key are not skipped. Keys
// [10,20,20,30] with key 20 give entry 1; key 5 gives 0.
uint32_t Z9Search::IndexEntry(const Page& page, uint32_t key) const {
  uint32_t low = 0, high = page.count;  // the first entry above key
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    if (IndexKey(page, middle) <= key)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == 0) return 0;
  uint32_t entry = low - 1;
  while (entry > 0 && IndexKey(page, entry - 1) == key) --entry;
  return entry;
}

bool Z9Search::EnterBlock(uint32_t entry) {
  entry_ = entry;
  // The block index for entry e lies at key index page + 1 + e×512; a key index at page 2 with
  // entry 1 gives page 515.
  const uint64_t number = keyIndexPage_ + 1 + uint64_t{entry} * kZ9BlockStride;
  if (!LoadIndex(*block_, number)) return false;
  // Callers enter data entry 0 next, which an empty block index does not have.
  if (block_->count == 0) return Damaged(number, "its block index is empty");
  return true;
}

bool Z9Search::EnterData(uint32_t entry) {
  blockEntry_ = entry;
  recordIndex_ = 0;
  // Data pages follow their block-index page: block page + 1 + entry.
  const uint64_t number = block_->number + 1 + entry;
  // On a cache hit, keys_ and columns_ still describe this page, since only this method writes
  // them.
  if (data_->number == number) return true;
  if (!Load(*data_, number)) return false;
  const uint8_t* p = data_->bytes;
  const uint32_t n = QLoadU16LE(p + kZ9CountOffset);
  size_t total = kZ9StreamsOffset;
  // Header bytes plus the eight lengths must fit within 2048, so every column lies inside the
  // page.
  for (size_t c = 0; c < kZ9Columns; ++c) total += QLoadU16LE(p + 2 * c);
  auto fail = [&](const char* why) {
    // Dropping the page number makes a later entry decode the page again instead of trusting
    // half-built keys.
    data_->number = UINT64_MAX;
    return Damaged(number, why);
  };
  if (n > largest_) return fail("its record count passes the header's largest");
  if (total > kZ9PageSize) return fail("its columns pass the end of the page");
  const uint8_t* at = p + kZ9StreamsOffset;
  for (size_t c = 0; c < kZ9Columns; ++c) {
    const size_t length = QLoadU16LE(p + 2 * c);
    // Files before form 3 have no eighth column: it reads as empty.
    columns_[c].Attach(at, c == kZ9Columns - 1 && form_ < kZ9EighthColumnForm ? 0 : length);
    at += length;
    if (columns_[c].Failed()) return fail("a column does not decode");
  }
  uint32_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t zip = uint32_t(columns_[0].Get(int32_t(i)));
    const uint32_t addOn = uint32_t(columns_[1].Get(int32_t(i)));
    // Failure is checked after the reads, because Failed reports what Get ran into.
    const uint32_t key = (zip << kZ9KeyShift) + addOn;
    if (columns_[0].Failed() || columns_[1].Failed()) return fail("its key column does not decode");
    // Ascending keys are what lower_bound in Seek and the upper stop in Current rely on.
    if (key < previous) return fail("its keys do not ascend");
    keys_[i] = previous = key;
  }
  data_->count = n;
  return true;
}

bool Z9Search::Current() {
  // upper_ is inclusive; the first record above it ends the walk with kEnd.
  if (keys_[recordIndex_] > upper_) return Fail(kEnd);
  const int32_t i = int32_t(recordIndex_);
  const uint32_t key = keys_[recordIndex_];
  current_.zip = key >> kZ9KeyShift;
  // The low 15 bits hold the add-on; key 501<<15 | 42 = 16,416,810 splits back into 501 and 42.
  current_.addOn = key & ((1u << kZ9KeyShift) - 1);
  current_.code5 = columns_[2].Get(i);
  current_.code7 = columns_[3].Get(i);
  // West longitude in 1/10,000 degree is negated and multiplied by 100 to give millionths; 873,000
  // becomes -87,300,000.
  current_.x = Held(-int64_t{columns_[4].Get(i)} * 100);
  current_.y = Held(int64_t{columns_[5].Get(i)} * 100);
  current_.type = columns_[6].Get(i);
  current_.extra = columns_[7].Get(i);
  // The other columns are checked only after all reads; any failure marks the page unread and the
  // search damaged.
  for (size_t c = 2; c < kZ9Columns; ++c) {
    if (columns_[c].Failed()) {
      data_->number = UINT64_MAX;
      return Damaged(block_->number + 1 + blockEntry_, "a column holds too few values");
    }
  }
  status_ = kGood;
  return true;
}

bool Z9Search::Step() {
  // This loops because a data page may hold no records. It moves to the next data page in the
  // block, then to the next block, and ends after the last key index entry.
  while (recordIndex_ >= data_->count) {
    if (blockEntry_ + 1 < block_->count) {
      if (!EnterData(blockEntry_ + 1)) return false;
    } else if (entry_ + 1 < keyIndex_->count) {
      if (!EnterBlock(entry_ + 1) || !EnterData(0)) return false;
    } else {
      return Fail(kEnd);
    }
  }
  return true;
}

bool Z9Search::Seek(uint32_t lower, uint32_t upper) {
  // Statuses other than these four, such as those a failed Open leaves, refuse the seek.
  if (status_ != kGood && status_ != kEnd && status_ != kDamaged && status_ != kSeekFailed)
    return false;
  upper_ = upper;
  if (keyIndex_->count == 0) return Fail(kEnd);
  const uint32_t key = std::max(lower, IndexKey(*keyIndex_, 0));
  if (!EnterBlock(IndexEntry(*keyIndex_, key))) return false;
  if (!EnterData(IndexEntry(*block_, key))) return false;
  // The first record not below key; when all are below, the index equals the count and Step moves
  // on.
  recordIndex_ =
      uint32_t(std::lower_bound(keys_.begin(), keys_.begin() + data_->count, key) - keys_.begin());
  if (!Step()) return false;
  return Current();
}

bool Z9Search::Next() {
  // After kEnd or a failure, Next does nothing and keeps the status.
  if (status_ != kGood) return false;
  ++recordIndex_;
  if (!Step()) return false;
  return Current();
}

// ---- Zip4FileHandle ----------------------------------------------------------

Zip4FileHandle::Zip4FileHandle(pipErrorRef error)
    : error_(error), centroids_(error), areas_(error) {}

Zip4FileHandle::~Zip4FileHandle() = default;

bool Zip4FileHandle::Open(const char* path) {
  // The area index is read from the file the centroid reader found.
  return centroids_.Open(path) && areas_.Open(centroids_.Path());
}

bool Zip4FileHandle::ListCandidates(const SpatialRect& area) {
  // listed_ stays false until the whole list is built, so a partial list is never used.
  listed_ = false;
  candidates_.clear();
  if (!areaEnum_) areaEnum_ = std::make_unique<CursorIndexWalk>(*file_);
  uint64_t offset = 0;
  for (bool more = areaEnum_->First(area, &offset); more; more = areaEnum_->Next(&offset)) {
    GsbBounds b;
    const int32_t region = CursorRegionBounds(*file_, offset, &b);
    if (region < 0) return false;
    // Without a radius only regions can hold a point.
    if (region == 0) continue;
    candidates_.push_back(Candidate{offset, b.xmin, b.ymin, b.xmax, b.ymax});
  }
  if (areaEnum_->Failed()) return false;
  area_ = area;
  listed_ = true;
  return true;
}

int32_t Zip4FileHandle::TestCandidates(int32_t x, int32_t y) {
  for (const Candidate& c : candidates_) {
    // The bounding box rejects points before the exact test.
    if (x < c.xmin || x > c.xmax || y < c.ymin || y > c.ymax) continue;
    const int32_t holds = CursorObjectHolds(*file_, c.offset, x, y, name_, kNameSize);
    if (holds != 0) return holds;
  }
  return 0;
}

int32_t Zip4FileHandle::Test(int32_t x, int32_t y) {
  // A repeated point returns the last answer, so records sharing a centroid are tested once.
  if (x == lastX_ && y == lastY_) return lastResult_;
  ++tests_;
  int32_t r;
  // Points inside the listed area test only the candidates; others, including every point when the
  // radius is nonzero, use a point search.
  if (listed_ && x >= area_.x1 && x <= area_.x2 && y >= area_.y1 && y <= area_.y2) {
    r = TestCandidates(x, y);
  } else {
    if (!point_) point_ = std::make_unique<CursorPointSearch>(*file_);
    r = point_->FindFirst(x, y, radius_, name_, kNameSize);
  }
  // Errors are not stored, so the same point is tried again on the next call.
  if (r < 0) return -1;
  lastX_ = x;
  lastY_ = y;
  lastResult_ = r > 0 ? 1 : 0;
  return lastResult_;
}

int32_t Zip4FileHandle::FindFirst(pipObjectFileObject& file, int32_t radius, char* code, char* type,
                                  char* name, int32_t size) {
  if (!code || !type || !name || size < 1) return -1;
  file_ = &file;
  fileHandle_ = 0;
  fileSerial_ = pipObjectFileSerialIntern(&file);
  point_.reset();
  areaEnum_.reset();
  listed_ = false;
  // A negative radius counts as 0.
  radius_ = radius > 0 ? uint32_t(radius) : 0;
  firstRecord_ = true;
  lastX_ = lastY_ = 0;
  lastResult_ = 0;
  tests_ = 0;
  // zip_ of 0 or below means no ZIP Code or an error; Walk turns it into 0 or -1.
  zip_ = areas_.FindFirst(file, int32_t(radius_));
  return Step(code, type, name, size, true);
}

int32_t Zip4FileHandle::FindNext(char* code, char* type, char* name, int32_t size) {
  // A search that has ended reads neither file (the boundary file may be
  // closed by now).
  return Step(code, type, name, size, zip_ > 0);
}

int32_t Zip4FileHandle::FileGone() {
  error_->Report(Q_ERROR_EMPTY, kZip4FileGoneText, kZ9SearchSource, kLineFileGone);
  End();
  // Once the file pointer is dropped, later steps do not touch the closed boundary file.
  file_ = nullptr;
  fileHandle_ = 0;
  return -1;
}

void Zip4FileHandle::End() {
  zip_ = -1;
  listed_ = false;
  candidates_.clear();
  point_.reset();
  areaEnum_.reset();
  lastX_ = lastY_ = lastResult_ = 0;
}

int32_t Zip4FileHandle::Step(char* code, char* type, char* name, int32_t size, bool searching) {
  // Walk runs first and both files are checked afterwards; if either changed, its result is
  // discarded and the search ends.
  const int32_t result = Walk(code, type, name, size);
  // What the step read of either file was the file as it was opened, or
  // its answer is not given and the search ends.
  const bool centroids = centroids_.AsOpened();
  if (!centroids) centroids_.ReportChanged();
  const bool regions = !searching || pipObjectFileAsOpenedIntern(file_) == 1;
  if (centroids && regions) return result;
  End();
  return -1;
}

int32_t Zip4FileHandle::Walk(char* code, char* type, char* name, int32_t size) {
  if (!code || !type || !name || size < 1) return -1;
  for (;;) {
    // zip_ of 0 means the area reader ran out (returns 0); a negative value is an error (returns
    // -1).
    if (zip_ <= 0) return zip_ == 0 ? 0 : -1;
    bool have;
    if (firstRecord_) {
      firstRecord_ = false;
      // With radius 0, candidates are listed once per ZIP Code, for its rectangle.
      if (radius_ == 0 && !ListCandidates(areas_.CurrentRect())) {
        zip_ = -1;
        return -1;
      }
      const uint32_t zip = uint32_t(zip_);
      // The range from Z9Key(zip, 0) to Z9Key(zip, 9999) covers every add-on of the ZIP Code.
      have = centroids_.Seek(Z9Key(zip, 0), Z9Key(zip, kZ9AddOnMax));
    } else {
      have = centroids_.Next();
    }
    while (have) {
      const Z9Record& r = centroids_.Record();
      const int32_t inside = Test(r.x, r.y);
      if (inside < 0) {
        zip_ = -1;
        return -1;
      }
      if (inside > 0) {
        FormatCode(code, r.zip, r.addOn);
        type[0] = char(r.type);
        type[1] = '\0';
        CopyFoundName(name, size, name_);
        return 1;
      }
      have = centroids_.Next();
    }
    // Any centroid status other than kEnd is an error and ends the search.
    if (centroids_.Status() != Z9Search::kEnd) {
      zip_ = -1;
      return -1;
    }
    zip_ = areas_.FindNext();
    // Makes the next pass seek the new ZIP Code's range.
    firstRecord_ = true;
  }
}

// ---- the bodies of the C interface ---------------------------------------------

int32_t pipZip4FileOpenIntern(pipContext* context, const char* path, Zip4FileHandle** out) {
  if (!out) return -1;
  *out = nullptr;
  if (!context) return -1;
  auto* zip4 = new (std::nothrow) Zip4FileHandle(context->ErrorRef());
  if (!zip4) return -1;
  // A handle that fails to open is deleted, not returned.
  if (!zip4->Open(path)) {
    delete zip4;
    return -1;
  }
  *out = zip4;
  return 1;
}

int32_t pipZip4FileCloseIntern(Zip4FileHandle* zip4) {
  delete zip4;
  return 1;
}

int32_t pipZip4FindFirstIntern(Zip4FileHandle* zip4, pipObjectFileObject* file, int32_t radius,
                               char* code, char* type, char* name, int32_t size) {
  if (!zip4 || !file) return -1;
  return zip4->FindFirst(*file, radius, code, type, name, size);
}

int32_t pipZip4FindNextIntern(Zip4FileHandle* zip4, char* code, char* type, char* name,
                              int32_t size) {
  return zip4 ? zip4->FindNext(code, type, name, size) : -1;
}

void pipZip4SearchIntern(Zip4FileHandle* zip4, uint32_t file) {
  if (zip4) zip4->SearchHandle(file);
}

uint32_t pipZip4SearchedIntern(const Zip4FileHandle* zip4) {
  return zip4 ? zip4->SearchHandle() : 0;
}

int32_t pipZip4FindNextOnIntern(Zip4FileHandle* zip4, const pipObjectFileObject* file, char* code,
                                char* type, char* name, int32_t size) {
  if (!zip4) return -1;
  // A handle not searching this file ends its search and returns -1.
  if (!zip4->Searches(file)) return zip4->FileGone();
  return zip4->FindNext(code, type, name, size);
}

int32_t pipZip4FileGoneIntern(Zip4FileHandle* zip4) { return zip4 ? zip4->FileGone() : -1; }
