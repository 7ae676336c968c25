// The buffered dBASE record layer (layout and rules in dbf_internal.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapfile/foundation/date.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/strings.h"
#include "formats/dbfheader.h"
#include "formats/endian.h"
#include "mapfile/tables/drivers/dbf_internal.h"

namespace layerio {

namespace {

// Marks the end of the field descriptors in the header; the open rejects a header where this byte
// does not follow the last descriptor.
constexpr uint8_t kEndOfDescriptors = dbfheader::kEndMark;
// Written after the last record: at create right after the header, and by each append flush after
// the new records.
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int kDescriptorSize = int(dbfheader::kDescriptorSize);

// The stored year byte is clamped to 0..255, so a year outside that span after 1900 is saved as
// the nearest end instead of wrapping.
void TodayBytes(uint8_t* out) {
  DateRec today;
  DateToday(&today);
  int year = today.year - 1900;
  out[0] = uint8_t(std::clamp(year, 0, 255));
  out[1] = today.month;
  out[2] = today.day;
}

// Records in the file and in an append run.
uint32_t TotalRecords(const DbfFile* s) {
  // Appended records stay outside count until their run is flushed, so numbering and range checks
  // must add them. Changed or read-ahead runs hold records already counted.
  return s->count + (s->mode == kDbfBufferAppend ? s->held : 0);
}

// Testing record - first < held, not record < first + held, keeps the check from wrapping when
// first + held is near the top of uint32_t.
bool Buffered(const DbfFile* s, uint32_t record) {
  return s->mode != 0 && record >= s->first && record - s->first < s->held;
}

int16_t SeekTo(const DbfFile* s, int64_t offset) {
  return FileSeek(s->file, offset, 0) == offset ? kDbfOk : kDbfFailed;
}

// Records are 1-based. For example, with a 129-byte header and 101-byte records, record 3 starts
// at 129 + 2 * 101 = 331.
int64_t RecordOffset(const DbfFile* s, uint32_t record) {
  return int64_t(s->headerLength) + int64_t(record - 1) * s->recordLength;
}

// Writes out a pending append or changed run, then empties the buffer whatever the outcome, so a
// failed write still drops the run. A read-ahead run is dropped without any write.
int16_t Flush(DbfFile* s) {
  int16_t result = kDbfOk;
  int32_t bytes = int32_t(s->held) * s->recordLength;
  if (s->mode == kDbfBufferAppend && s->held > 0) {
    // The end mark rides along in the byte the buffer keeps spare for it.
    s->buffer[bytes] = kEndOfFile;
    // An append run goes right after the counted records, with the end mark one byte past the last
    // record. For example, 10 records of 101 bytes write 1011 bytes. The count grows only when the
    // whole write succeeds.
    if (SeekTo(s, RecordOffset(s, s->count + 1)) != kDbfOk ||
        FileWrite(s->file, s->buffer, bytes + 1) != bytes + 1) {
      result = kDbfWriteFailed;
    } else {
      s->count += s->held;
    }
    // Set even when the write fails, so close and sync still rewrite the header's count and date.
    s->modified = 1;
  } else if (s->mode == kDbfBufferChanged && s->held > 0) {
    if (SeekTo(s, RecordOffset(s, s->first)) != kDbfOk ||
        FileWrite(s->file, s->buffer, bytes) != bytes) {
      result = kDbfWriteFailed;
    }
    s->modified = 1;
  }
  s->mode = 0;
  s->held = 0;
  return result;
}

// Reads up to `most` records (what the buffer holds) from `record` on.
int16_t Fill(DbfFile* s, uint32_t record, uint32_t most) {
  // Asks for no records past the counted end. A short read keeps only the whole records it got,
  // and a read that yields none fails.
  uint32_t want = std::min(most, s->count - record + 1);
  int32_t bytes = int32_t(want) * s->recordLength;
  if (SeekTo(s, RecordOffset(s, record)) != kDbfOk) return kDbfFailed;
  int32_t got = FileRead(s->file, s->buffer, bytes);
  uint32_t whole = got > 0 ? uint32_t(got) / s->recordLength : 0;
  if (whole == 0) return kDbfFailed;
  s->mode = kDbfBufferReadAhead;
  s->first = record;
  s->held = whole;
  return kDbfOk;
}

// A file read in record order is read ahead in ever larger runs, up to
// kDbfReadAheadBytes: one call for many records instead of one for each
// buffer-full. Any read out of order goes back to a buffer-full.
void PlanReadAhead(DbfFile* s, bool inOrder) {
  if (!inOrder) {
    s->readAhead = s->perBuffer;
    return;
  }
  // The longest run is whatever fits in kDbfReadAheadBytes with one spare byte, and never less
  // than a buffer-full. Example: with 101-byte records and perBuffer 10, the run doubles 10, 20,
  // 40, … 640, then stops at 648, a buffer of 648 * 101 + 1 = 65449 bytes.
  const uint32_t most = std::max(s->perBuffer, (kDbfReadAheadBytes - 1) / s->recordLength);
  const uint32_t next = std::min(most, s->readAhead * 2);
  if (next <= s->readAhead) return;
  const uint32_t bytes = next * s->recordLength + 1;
  // The caller has already emptied the buffer, so replacing it loses nothing. On failure readAhead
  // stays as it was, which still fits the old buffer.
  if (bytes > s->bufferSize) {
    // What the buffer holds is read again; without the memory the buffer
    // stays as it is.
    auto* grown = static_cast<uint8_t*>(MemAlloc(bytes));
    if (!grown) return;
    MemFree(s->buffer);
    s->buffer = grown;
    s->bufferSize = bytes;
  }
  s->readAhead = next;
}

uint8_t* Slot(DbfFile* s, uint32_t record) {
  // Valid only for a record Buffered reports, or a slot of the current run.
  return s->buffer + size_t(record - s->first) * s->recordLength;
}

void FreeState(DbfFile* s) {
  if (!s) return;
  MemFree(s->buffer);
  MemFree(s->fields);
  MemFree(s);
}

}  // namespace

uint32_t DbfBufferSize(uint32_t widthSum) {
  uint32_t size;
  // Steps the buffer up with the record's width; for example, a width sum of 100 gets 1024 bytes.
  if (widthSum < 65) {
    size = 512;
  } else if (widthSum <= 128) {
    size = 1024;
  } else if (widthSum <= 256) {
    size = 2048;
  } else if (widthSum <= 512) {
    size = 4096;
  } else if (widthSum <= 1024) {
    size = 8192;
  } else {
    size = 16384;
  }
  // Foreign files may have records longer than the largest step; the buffer
  // always holds at least one record and the end mark.
  return std::max(size, widthSum + 2);
}

int16_t DbfCreate(FileHandle file, int fieldCount, const DbfField* fields) {
  // Validates every descriptor before anything is written, so a bad field leaves no file behind.
  if (fieldCount <= 0 || fieldCount > kDbfMaxFields) return kDbfFailed;
  // 32 bytes of file header, 32 per field and the 0x0D mark. For example, 3 fields give 129 bytes,
  // and one more byte holds the end mark of an empty file.
  size_t headerLength = kDescriptorSize + size_t(kDescriptorSize) * fieldCount + 1;
  uint8_t* header = static_cast<uint8_t*>(MemAlloc(headerLength + 1));
  if (!header) return kDbfFailed;
  std::memset(header, 0, headerLength + 1);
  dbfheader::Header head{};
  TodayBytes(head.updated);
  uint32_t sum = 0;
  bool memo = false;
  for (int i = 0; i < fieldCount; ++i) {
    const DbfField& f = fields[i];
    uint8_t* d = header + kDescriptorSize * (i + 1);
    // A name filling all 11 bytes without a terminator measures 11 and is refused below.
    size_t nameLength = strnlen(f.name, sizeof f.name);
    char type = char(CharToUpper(uint8_t(f.type)));
    uint8_t width = f.width;
    uint8_t decimals = 0;
    bool ok = nameLength <= 10;
    switch (type) {
      case 'C':
        // The width byte can hold 255, but C and N fields are limited to 1..254. D, L and M take
        // fixed widths whatever the caller gave, and only N keeps its decimals.
        ok = ok && width >= 1 && width <= 254;
        break;
      case 'N':
        ok = ok && width >= 1 && width <= 254 && f.decimals <= width;
        decimals = f.decimals;
        break;
      case 'D':
        width = 8;
        break;
      case 'L':
        width = 1;
        break;
      case 'M':
        width = 10;
        memo = true;
        break;
      default:
        ok = false;
    }
    sum += width;
    // The running sum is checked after each field, so the record length (sum + 1) always fits its
    // u16 header slot.
    if (!ok || sum > kDbfMaxCreateWidth) {
      MemFree(header);
      return kDbfFailed;
    }
    dbfheader::Descriptor descriptor{};
    std::memcpy(descriptor.name, f.name, nameLength);
    descriptor.type = type;
    descriptor.width = width;
    descriptor.decimals = decimals;
    dbfheader::EncodeDescriptor(descriptor, d);
  }
  // Any M field makes the version 131; otherwise it is 3.
  head.version = memo ? 131 : 3;
  head.headerLength = uint16_t(headerLength);
  head.recordLength = uint16_t(sum + 1);
  dbfheader::EncodeHeader(head, header);
  header[headerLength - 1] = kEndOfDescriptors;
  header[headerLength] = kEndOfFile;

  int16_t result = kDbfOk;
  FileHandle h = FileOpen(file, kFileModeCreate, nullptr);
  if (h < 0) {
    result = kDbfFailed;
  } else {
    if (FileWrite(h, header, int32_t(headerLength + 1)) != int32_t(headerLength + 1)) {
      result = kDbfWriteFailed;
    }
    // A failed close is reported only when the write itself succeeded, so the first error wins.
    if (FileClose(h) != 0 && result == kDbfOk) result = kDbfWriteFailed;
  }
  MemFree(header);
  return result;
}

namespace {

// A data file shorter than the records its header counts, said in words
// that name it (the table's open then fails with this code, not the
// general one).
void PushCutShort(FileHandle file, uint32_t count, uint16_t recordLength, uint16_t headerLength,
                  int64_t size) {
  char name[kPathCapacity] = "";
  FilePathFound(file, name);
  // The whole records the file really holds are counted from the bytes past the header, or 0 when
  // the file is no longer than its header.
  const int64_t whole = size > headerLength ? (size - headerLength) / recordLength : 0;
  char what[256];
  std::snprintf(what, sizeof what,
                "its header counts %lu records of %u bytes after %u bytes of header, %lld bytes "
                "in all, and it holds %lld bytes, %lld whole record%s",
                static_cast<unsigned long>(count), unsigned(recordLength), unsigned(headerLength),
                static_cast<long long>(headerLength) + static_cast<long long>(count) * recordLength,
                static_cast<long long>(size), static_cast<long long>(whole), whole == 1 ? "" : "s");
  ErrorPush(kErrorSeverity, kErrDataOpen, name, what);
}

}  // namespace

int16_t DbfOpen(FileHandle file, DbfFile** state, int mode, uint32_t* changed) {
  *state = nullptr;
  FileHandle h = FileOpen(file, mode, changed);
  if (h < 0) return kDbfFailed;
  uint8_t* header = static_cast<uint8_t*>(MemAlloc(kDbfHeaderBlock));
  DbfFile* s = static_cast<DbfFile*>(MemAlloc(sizeof(DbfFile)));
  auto fail = [&](int16_t result) {
    MemFree(header);
    FreeState(s);
    FileClose(h);
    return result;
  };
  // The fail lambda frees whatever was allocated so far and closes the file, so each early return
  // leaves nothing open.
  if (!header || !s) return fail(kDbfFailed);
  std::memset(s, 0, sizeof *s);
  s->file = h;
  if (FileSeek(h, 0, 0) != 0) return fail(kDbfFailed);
  int32_t got = FileRead(h, header, kDbfHeaderBlock);
  // 65 bytes is the smallest header: 32 bytes, one descriptor and the end mark.
  if (got < 65) return fail(kDbfNotDbase);
  dbfheader::Header head;
  dbfheader::DecodeHeader(header, size_t(got), &head);
  // Either both low bits or both of bits 4 and 5 must be set; 3 and 131 both pass.
  if ((head.version & 0x03) != 0x03 && (head.version & 0x30) != 0x30) return fail(kDbfNotDbase);

  // Each descriptor must lie wholly inside the bytes read, and the end mark
  // must follow them there.
  const dbfheader::Scan scan = dbfheader::ScanDescriptors(
      header + dbfheader::kHeaderSize, size_t(got) - dbfheader::kHeaderSize, kDbfMaxFields, false);
  if (scan.end != dbfheader::ScanEnd::kMark || scan.count == 0) return fail(kDbfNotDbase);
  const int n = int(scan.count);
  s->fields = static_cast<DbfField*>(MemAlloc(sizeof(DbfField) * size_t(n)));
  if (!s->fields) return fail(kDbfFailed);
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    dbfheader::Descriptor d;
    dbfheader::DecodeDescriptor(header + kDescriptorSize * (i + 1), dbfheader::kDescriptorSize, &d);
    DbfField& f = s->fields[i];
    std::memset(f.name, 0, sizeof f.name);
    // Only up to 10 name bytes are copied into the zeroed 11-byte name, so the name is always
    // terminated.
    std::memcpy(f.name, d.name, strnlen(d.name, 10));
    f.type = d.type;
    f.width = d.width;
    f.decimals = d.decimals;
    sum += f.width;
  }
  s->fieldCount = uint16_t(n);
  const uint16_t recordLength = head.recordLength;
  const uint16_t headerLength = head.headerLength;
  // Record length must be exactly the deletion byte plus the widths, since every slot offset and
  // copy size rests on it.
  if (uint32_t(recordLength) != sum + 1) return fail(kDbfNotDbase);
  if (headerLength < kDescriptorSize * (n + 1) + 1) return fail(kDbfNotDbase);
  s->count = head.recordCount;
  int64_t size = FileSize(h);
  if (size < 0) return fail(kDbfNotDbase);
  // A file may be longer than its records, but never shorter; the cut-short case is pushed as its
  // own error before the general refusal.
  if (int64_t(headerLength) + int64_t(s->count) * recordLength > size) {
    PushCutShort(file, s->count, recordLength, headerLength, size);
    return fail(kDbfNotDbase);
  }
  std::memcpy(s->date, head.updated, 3);
  s->recordLength = recordLength;
  s->headerLength = headerLength;
  s->bufferSize = DbfBufferSize(sum);
  // One byte of the buffer is kept for the end mark that an append flush writes. For example, 1024
  // bytes with 101-byte records give 10 per buffer.
  s->perBuffer = (s->bufferSize - 1) / recordLength;
  s->readAhead = s->perBuffer;
  s->buffer = static_cast<uint8_t*>(MemAlloc(s->bufferSize));
  if (!s->buffer) return fail(kDbfFailed);
  MemFree(header);
  *state = s;
  return kDbfOk;
}

namespace {

// The date of the last update and the record count, together.
int16_t WriteCount(DbfFile* s) {
  uint8_t bytes[dbfheader::kHeaderSize] = {};
  dbfheader::Header head{};
  TodayBytes(head.updated);
  head.recordCount = s->count;
  dbfheader::EncodeHeader(head, bytes);
  // Only the bytes from the date up to the header length are rewritten, that is the date and the
  // record count; version and lengths are left as the file has them.
  const int32_t length = int32_t(dbfheader::kHeaderLengthAt - dbfheader::kUpdatedAt);
  if (SeekTo(s, int64_t(dbfheader::kUpdatedAt)) != kDbfOk ||
      FileWrite(s->file, bytes + dbfheader::kUpdatedAt, length) != length) {
    return kDbfWriteFailed;
  }
  return kDbfOk;
}

}  // namespace

int16_t DbfClose(DbfFile* s) {
  if (!s) return kDbfFailed;
  // The buffer is flushed before the count is written, so the header counts the appended records.
  // State and handle are freed even when a step fails, and the first failure is the one returned.
  int16_t result = Flush(s);
  if (s->modified && WriteCount(s) != kDbfOk && result == kDbfOk) result = kDbfWriteFailed;
  if (FileClose(s->file) != 0 && result == kDbfOk) result = kDbfFailed;
  FreeState(s);
  return result;
}

int16_t DbfSync(DbfFile* s) {
  if (!s) return kDbfFailed;
  // Records read ahead stay for the reads to come.
  const bool pending = s->mode == kDbfBufferAppend || s->mode == kDbfBufferChanged;
  const int16_t result = pending ? Flush(s) : int16_t(kDbfOk);
  if (result != kDbfOk) return result;
  return s->modified ? WriteCount(s) : int16_t(kDbfOk);
}

int16_t DbfReload(DbfFile* s) {
  if (!s) return kDbfFailed;
  // Pending appends and changes are dropped unwritten, and the count is read straight from the
  // header's bytes 4..7.
  s->mode = 0;
  s->held = 0;
  uint8_t count[4];
  if (SeekTo(s, 4) != kDbfOk || FileRead(s->file, count, 4) != 4) return kDbfFailed;
  s->count = QLoadU32LE(count);
  return kDbfOk;
}

int16_t DbfRecordCount(DbfFile* s, uint32_t* count) {
  *count = TotalRecords(s);
  return kDbfOk;
}

FileHandle DbfFileOf(const DbfFile* s) { return s->file; }

int16_t DbfReadRecord(DbfFile* s, uint32_t record, uint8_t* data, int* deleted) {
  if (record < 1 || record > TotalRecords(s)) return kDbfOutOfRange;
  if (!Buffered(s, record)) {
    // A run counts as in order only when this record directly follows the read-ahead run; then
    // PlanReadAhead may lengthen the next run.
    const bool inOrder = s->mode == kDbfBufferReadAhead && record == s->first + s->held;
    if (s->mode == kDbfBufferAppend || s->mode == kDbfBufferChanged) {
      int16_t r = Flush(s);
      if (r != kDbfOk) return r;
    }
    s->mode = 0;
    s->held = 0;
    PlanReadAhead(s, inOrder);
    int16_t r = Fill(s, record, s->readAhead);
    if (r != kDbfOk) return r;
  }
  const uint8_t* slot = Slot(s, record);
  // The caller's data receives the fields without the deletion byte; deleted is set only when the
  // caller passes a place for it.
  std::memcpy(data, slot + 1, s->recordLength - 1u);
  if (deleted) *deleted = slot[0] == '*';
  return kDbfOk;
}

int16_t DbfAppendRecord(DbfFile* s, uint32_t record, const uint8_t* data) {
  // A new record goes at the end only: its number is its place for good.
  if (record != TotalRecords(s) + 1) return kDbfOutOfRange;
  if (s->mode == kDbfBufferReadAhead) {
    s->mode = 0;
    s->held = 0;
  }
  // Continues the current append run when the record follows it; otherwise any changed run is
  // written out and a new run starts at this record.
  if (!(s->mode == kDbfBufferAppend && record == s->first + s->held)) {
    int16_t r = Flush(s);
    if (r != kDbfOk) return r;
    s->mode = kDbfBufferAppend;
    s->first = record;
    s->held = 0;
  }
  uint8_t* slot = s->buffer + size_t(s->held) * s->recordLength;
  slot[0] = ' ';
  std::memcpy(slot + 1, data, s->recordLength - 1u);
  ++s->held;
  // A full run is flushed at once, so the run never grows past perBuffer and the end mark's spare
  // byte stays free.
  if (s->held == s->perBuffer) return Flush(s);
  return kDbfOk;
}

int16_t DbfWriteRecord(DbfFile* s, uint32_t record, const uint8_t* data) {
  if (record < 1 || record > TotalRecords(s)) return kDbfOutOfRange;
  // A change writes back no more than a buffer-full: a longer read-ahead
  // is read again around the record.
  if (Buffered(s, record) && !(s->mode == kDbfBufferReadAhead && s->held > s->perBuffer)) {
    // A buffered record in an append or changed run stays in that run's mode and is written by its
    // flush.
    if (s->mode == kDbfBufferReadAhead) s->mode = kDbfBufferChanged;
  } else {
    int16_t r = Flush(s);
    if (r != kDbfOk) return r;
    r = Fill(s, record, s->perBuffer);
    if (r != kDbfOk) return r;
    s->mode = kDbfBufferChanged;
  }
  uint8_t* slot = Slot(s, record);
  // Writing a record also sets its deletion byte to live.
  slot[0] = ' ';
  std::memcpy(slot + 1, data, s->recordLength - 1u);
  return kDbfOk;
}

// ----- number text -----

namespace {

double Pow10(int n) {
  static const double kTable[] = {
      1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9, 1e-8, 1e-7,
      1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,  1e6,  1e7,
      1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19, 1e20};
  if (n >= -20 && n <= 20) return kTable[n + 20];
  // Widths above 20 reach beyond the table's range.
  return std::pow(10.0, n);  // wide fields of foreign files
}

// "%*.*f", or the empty text when it would not fit the out buffer.
int Format(double value, int width, int decimals, char* out, size_t size) {
  int n = std::snprintf(out, size, "%*.*f", width, decimals, value);
  // Returns the length written, or -1 when the text would not fit with its terminator, so callers
  // treat both an error and an overlong text as not fitting.
  return n >= 0 && size_t(n) < size ? n : -1;
}

}  // namespace

bool DbfNumberText(double value, int width, int decimals, char* out) {
  width = std::clamp(width, 1, 254);
  decimals = std::clamp(decimals, 0, width);
  if (std::isnan(value)) {
    std::memset(out, ' ', size_t(width));
    out[width] = 0;
    return true;
  }
  double limit, step;
  if (decimals > 0) {
    // A number of width w and d decimals leaves w - d - 1 digits before the point. Example N 6,1:
    // limit 10000, step 0.1, so the clamps are 9999.9 and -999.9, the sign taking one digit.
    limit = Pow10(width - decimals - 1);
    // With about 16 significant digits in a double, the step is coarsened for wide fields so that
    // limit - step still differs from limit.
    step = Pow10(-std::min(decimals, 16 - (width - decimals)));
  } else {
    limit = Pow10(width);
    // Example N 3,0: limit 1000, step 1, so values clamp to 999 and -99.
    step = Pow10(std::max(width - 15, 0));
  }
  double high = limit - step;
  double low = step - limit / 10;
  bool fits = true;
  if (value >= limit) {
    value = high;
    fits = false;
  } else if (value <= -limit / 10) {
    value = low;
    fits = false;
  }
  if (decimals > 0) value = NumRoundToStep(value, Pow10(-decimals));
  char text[640];
  int n = Format(value, width, decimals, text, sizeof text);
  // The narrowest fields hold a fraction only without its leading zero
  // (".50" in N 3,2).
  auto dropLeadingZero = [&] {
    if (n <= width) return;
    char* zero = std::strstr(text, "0.");
    if (zero && (zero == text || (zero == text + 1 && text[0] == '-'))) {
      std::memmove(zero, zero + 1, std::strlen(zero));
      --n;
    }
  };
  dropLeadingZero();
  // Rounding can carry a value over the limit (9999.96 in N 6,1), and the
  // narrowest fields cannot hold their own clamps ("0.99" in N 3,2): take
  // the clamp, then drop a leading zero, and never write past the width.
  if (n > width || n < 0) {
    fits = false;
    n = Format(value < 0 ? low : high, width, decimals, text, sizeof text);
    dropLeadingZero();
  }
  // When even the clamp cannot fit, the field is filled with asterisks, which the drivers read
  // back as no value.
  if (n > width || n < 0) {
    std::memset(out, '*', size_t(width));
    out[width] = 0;
    return false;
  }
  std::memcpy(out, text, size_t(n) + 1);
  return fits;
}

void DbfFieldName(const char* column, char* out) {
  size_t n = strnlen(column, 10);
  for (size_t i = 0; i < n; ++i) {
    int c = CharToUpper(uint8_t(column[i]));
    // Each byte of a two-byte character becomes an underscore, keeping the name's length.
    if (MbsIsLeadByte(column + i) && i + 1 < n) {
      out[i] = out[i + 1] = '_';
      ++i;
    } else {
      out[i] = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? char(c) : '_';
    }
  }
  out[n] = 0;
  // A name not starting with a letter gets 'A' in place of its first character. Example: "2nd col"
  // becomes "2ND_COL", then "AND_COL". An empty column gives an empty name.
  if (n > 0 && !(out[0] >= 'A' && out[0] <= 'Z')) out[0] = 'A';
}

}  // namespace layerio
