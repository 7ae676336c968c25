/*
 * Reads and writes tables in the .dbf layout through a DbfHandle. Opening reads the header and
 * field descriptors into the handle; each read decodes one record into the fields' values.
 * Creating writes a blank header and the caller's descriptors; each write encodes the fields'
 * values as one record. Closing a written table rewrites its header with the record count and
 * today's date. Calls go open or create, then reads or writes, then close. The handle's writing
 * flag decides whether the fields array belongs to the handle (read) or to the caller (create).
 */
#include "boundary/input/dbfile_internal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "base/qerror.h"
#include "boundary/input/shapestream_internal.h"
#include "formats/calendar.h"
#include "platform/env.h"

namespace {

// The widest number field whose text fits the number text with its NUL.
constexpr int kDbfNumberWidthMax = int(kDbfNumberText) - 1;
// The header length is stored in 16 bits, so this is the largest header. Create also uses it to
// bound the record length, which is stored in 16 bits too.
constexpr size_t kDbfHeaderLengthMax = 0xFFFF;

}  // namespace

// The test is case-sensitive and needs more than the suffix: "roads" and "a.DBF" become
// "roads.dbf" and "a.DBF.dbf", and ".dbf" alone becomes ".dbf.dbf".
std::string dbPathOf(const char* path) {
  size_t length = std::strlen(path);
  if (length > 4 && std::memcmp(path + length - 4, ".dbf", 4) == 0) return path;
  return std::string(path) + ".dbf";
}

namespace {

bool IsNumberType(char type) { return type == DBF_NUMERIC || type == DBF_FLOAT; }

// Descriptor names fill 11 bytes and need not end in a NUL, so the length is bounded.
std::string FieldName(const DbfField& field) {
  return std::string(field.name, strnlen(field.name, 11));
}

void SetFormat(DbfField* field) {
  // The text is for callers; writing never runs it as a format, so a width
  // and decimals too long for it only shorten it.
  StrFormat(field->format, sizeof field->format, "%%%d.%df", int(field->width),
            int(field->decimals));
}

// The value of a number field as the C library's atof reads it: leading
// blanks skipped, the longest number taken, 0 when there is none.
double ParseNumber(const char* text, size_t width) {
  const char* end = text + width;
  while (text < end && platform::AsciiIsSpace(*text)) ++text;
  // std::from_chars rejects a leading '+', so it is stepped over. "  +12.5  " reads 12.5, because
  // parsing stops at the trailing blank. "  abc" and an all-blank field read 0.
  if (text < end && *text == '+') ++text;
  double value = 0.0;
  if (std::from_chars(text, end, value).ec != std::errc()) return 0.0;
  return value;
}

// The decimals of a caller's "%<width>.<decimals>f" print format, or -1.
int FormatDecimals(const char* format, size_t size) {
  // "%10.3f" gives 3. "%10f" (no point) and "%10.f" (no digits after it) give -1, as does
  // "%10.3xf".
  std::string_view text(format, strnlen(format, size));
  size_t point = text.find('.');
  if (text.size() < 4 || text.front() != '%' || text.back() != 'f' || point == text.npos) return -1;
  int decimals = -1;
  auto [end, ec] =
      std::from_chars(text.data() + point + 1, text.data() + text.size() - 1, decimals);
  if (ec != std::errc() || end != text.data() + text.size() - 1) return -1;
  return decimals;
}

// value right-aligned in width characters with decimals, or as many fewer
// decimals as it takes to fit; false when even the whole number is wider.
bool FormatNumber(double value, int width, int decimals, char* out) {
  // Fixed notation of a large double runs past 300 digits; a conversion that still does not fit
  // the buffer fails its check and the next, shorter try follows.
  char text[400];
  // Decimals are dropped one at a time, and to_chars rounds each try. Example: 1234.5678 with
  // width 7 and 3 decimals gives "1234.568" (8 characters, too wide), then "1234.57", which fits
  // exactly.
  for (int d = decimals; d >= 0; --d) {
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, d);
    if (ec != std::errc()) continue;
    size_t length = size_t(end - text);
    if (length <= size_t(width)) {
      std::memset(out, ' ', size_t(width) - length);
      std::memcpy(out + (size_t(width) - length), text, length);
      return true;
    }
  }
  return false;
}

// The local date as year - 1900, month, day.
void Today(uint8_t date[3]) {
  platform::Env& env = platform::Env::Current();
  int64_t utc = env.NowSeconds();
  int64_t local = utc + env.LocalOffset(utc);
  // This is floor division, so times before the epoch fall on the day before: local -1 gives day
  // -1, not 0.
  int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  // The year byte holds 0 to 255 past 1900, so years outside 1900 to 2155 are clamped.
  date[0] = uint8_t(std::clamp<int64_t>(year - 1900, 0, 255));
  date[1] = uint8_t(month);
  date[2] = uint8_t(day);
}

// Sum of widths plus the deletion byte, and the number fields' widths,
// against what the record and the number text can hold; -1 when they do not
// fit (reported under where).
int CheckFields(const char* where, const std::string& path, const DbfField* fields, uint32_t count,
                uint64_t recordLength) {
  // The count starts at 1 for the deletion byte that opens every record.
  uint64_t used = 1;
  for (uint32_t i = 0; i < count; ++i) {
    const DbfField& field = fields[i];
    // A number field wider than this could not be held in the number text with its NUL.
    if (IsNumberType(field.type) && field.width > kDbfNumberWidthMax)
      return ShapeFail(where, path + ": number field " + FieldName(field) + " is " +
                                  std::to_string(field.width) + " wide; at most " +
                                  std::to_string(kDbfNumberWidthMax) + " is supported");
    used += field.width;
  }
  if (used > recordLength)
    return ShapeFail(where, path + ": fields of " + std::to_string(used) +
                                " bytes do not fit the record length " +
                                std::to_string(recordLength));
  return 0;
}

int OpenTable(DbfHandle* handle, const char* path) {
  std::string name = dbPathOf(path);
  handle->writing = 0;
  handle->stream = ShapeStream::Open(name, ShapeStream::kRead);
  if (!handle->stream) return ShapeFailErrno(name.c_str());

  unsigned char header[kDbfHeaderSize];
  int64_t got = handle->stream->Read(header, sizeof header);
  if (got < 0) return ShapeFailErrno("dbOpen: fread", name);
  dbfheader::Header head;
  if (!dbfheader::DecodeHeader(header, size_t(got), &head))
    return ShapeFail("dbOpen: fread", name + ": header cut short");
  handle->version = head.version;
  std::memcpy(handle->updated, head.updated, 3);
  handle->recordCount = head.recordCount;
  handle->headerLength = head.headerLength;
  handle->recordLength = head.recordLength;

  // One byte is taken off for the terminator, and one descriptor-size block for the header. A
  // header length too short for any descriptor gives 0 or less and fails.
  int fieldCount = (int(handle->headerLength) - 1) / int(kDbfDescriptorSize) - 1;
  if (fieldCount <= 0)
    return ShapeFail("dbOpen", name + ": header length " + std::to_string(handle->headerLength) +
                                   " leaves no room for a field");
  // The record buffer has one zero byte past the record length.
  handle->record = static_cast<char*>(std::calloc(size_t(handle->recordLength) + 1, 1));
  handle->fields = static_cast<DbfField*>(std::calloc(size_t(fieldCount), sizeof(DbfField)));
  if (!handle->record || !handle->fields) return ShapeFailErrno("dbOpen: _CALLOC", name);

  // The header length bounds the list; some writers leave room after the
  // descriptors, and the list ends at its mark.
  std::vector<unsigned char> list(size_t(fieldCount) * kDbfDescriptorSize);
  got = handle->stream->Read(list.data(), list.size());
  if (got < 0) return ShapeFailErrno("ReadFields: fread 1", name);
  const dbfheader::Scan scan =
      dbfheader::ScanDescriptors(list.data(), size_t(got), size_t(fieldCount), false);
  // The list is whole when it ended at the terminator mark, or when every descriptor the header
  // length allows was decoded without a mark.
  const bool whole = scan.end == dbfheader::ScanEnd::kMark || scan.count == size_t(fieldCount);
  if (!whole) return ShapeFail("ReadFields: fread 1", name + ": field descriptors cut short");
  const uint32_t count = uint32_t(scan.count);
  for (uint32_t i = 0; i < count; ++i) {
    dbfheader::Descriptor d;
    dbfheader::DecodeDescriptor(list.data() + i * kDbfDescriptorSize, kDbfDescriptorSize, &d);
    DbfField& field = handle->fields[i];
    std::memcpy(field.name, d.name, 11);
    field.type = d.type;
    field.address = d.offset;
    field.width = d.width;
    field.decimals = d.decimals;
    SetFormat(&field);
  }
  handle->fieldCount = count;
  if (count == 0) return ShapeFail("dbOpen", name + ": the table has no field");
  // Descriptor widths come from the file, so they are checked against the header's record length
  // before any read walks a record by them.
  if (CheckFields("dbOpen", name, handle->fields, count, handle->recordLength) != 0) return -1;
  // Reads start at the header length whatever padding follows the descriptor list.
  if (!handle->stream->Seek(handle->headerLength)) return ShapeFailErrno("dbOpen: seek", name);
  return 0;
}

}  // namespace

int dbReadIntern(DbfHandle* handle) {
  if (!handle || !handle->stream || handle->writing)
    return ShapeFail("dbRead", "the table is not open for reading");
  ShapeStream& stream = *handle->stream;
  // The header's count ends the table: bytes after it are no records, and
  // a reader must not take more rows than the table's other readers see.
  const int64_t end =
      int64_t(handle->headerLength) + int64_t(handle->recordLength) * handle->recordCount;
  // Example: with header length 97, record length 20 and 3 records, the end is 157. A read at
  // position 157, or one that would cross it, returns 1 (end of table).
  if (stream.Position() + int64_t(handle->recordLength) > end) return 1;
  int64_t got = stream.Read(handle->record, handle->recordLength);
  if (got < 0) return ShapeFailErrno("dbRead", stream.Path());
  if (got == 0) return 1;
  // A lone file-end byte where a record would start also ends the table.
  if (got == 1 && uint8_t(handle->record[0]) == kDbfFileEnd) return 1;
  if (got < handle->recordLength)
    return ShapeFail("dbRead", stream.Path() + ": the last record is cut short");

  // The deletion byte is skipped; its value is not looked at, so deleted records read like any
  // other.
  const char* p = handle->record + 1;
  for (uint32_t i = 0; i < handle->fieldCount; ++i) {
    DbfField& field = handle->fields[i];
    switch (field.type) {
      case DBF_CHARACTER:
      case DBF_DATE:
        std::memcpy(field.value.text, p, field.width);
        field.value.text[field.width] = '\0';
        break;
      case DBF_FLOAT:
      case DBF_NUMERIC:
        field.value.number = ParseNumber(p, field.width);
        break;
      case DBF_LOGICAL:
        // Only the first byte of a logical field is kept.
        if (field.width > 0) field.value.logical = *p;
        break;
      default:
        break;
    }
    p += field.width;
  }
  return 0;
}

int dbReadByRecnoIntern(DbfHandle* handle, uint32_t number) {
  if (!handle || !handle->stream || handle->writing)
    return ShapeFail("dbReadByRecno", "the table is not open for reading");
  // Record numbers count from 0. A number at or past the record count reaches dbReadIntern's end
  // check and returns 1.
  int64_t offset = int64_t(handle->headerLength) + int64_t(handle->recordLength) * number;
  if (!handle->stream->Seek(offset))
    return ShapeFailErrno("dbReadByRecno: seek", handle->stream->Path());
  return dbReadIntern(handle);
}

namespace {

int CreateTable(DbfHandle* handle, const char* path) {
  std::string name = dbPathOf(path);
  // Set before anything can fail: the close must leave the caller's fields
  // alone also after a failed create.
  handle->writing = 1;
  uint32_t count = handle->fieldCount;
  if (count == 0 || !handle->fields) return ShapeFail("dbCreate", name + ": no fields given");
  // The header length must fit its 16-bit field in the header.
  if (kDbfDescriptorSize * count + kDbfHeaderSize + 1 > kDbfHeaderLengthMax)
    return ShapeFail("dbCreate", name + ": too many fields (" + std::to_string(count) + ")");
  for (uint32_t i = 0; i < count; ++i) {
    DbfField& field = handle->fields[i];
    // Date, logical and memo fields get fixed widths, replacing whatever the caller set.
    if (field.type == DBF_DATE) field.width = 8;
    if (field.type == DBF_LOGICAL) field.width = 1;
    if (field.type == DBF_MEMO) field.width = 10;
  }
  // The record length is stored in 16 bits as well, so the fields are bounded by the same maximum.
  if (CheckFields("dbCreate", name, handle->fields, count, kDbfHeaderLengthMax) != 0) return -1;

  handle->stream = ShapeStream::Open(name, ShapeStream::kWrite);
  if (!handle->stream) return ShapeFailErrno(name.c_str());
  handle->version = kDbfVersion;
  handle->recordCount = 0;
  handle->headerLength = 0;
  handle->recordLength = 0;
  unsigned char header[kDbfHeaderSize] = {};
  // The header written here is a placeholder; close writes the real one at offset 0.
  if (!handle->stream->Write(header, sizeof header)) return ShapeFailErrno("fwrite", name);

  uint32_t recordLength = 1;
  for (uint32_t i = 0; i < count; ++i) recordLength += handle->fields[i].width;
  handle->recordLength = uint16_t(recordLength);
  // The header is followed by one descriptor per field and a terminator byte, matching what the
  // loop below writes.
  handle->headerLength = uint16_t(kDbfDescriptorSize * count + kDbfHeaderSize + 1);
  handle->record = static_cast<char*>(std::calloc(size_t(recordLength) + 1, 1));
  if (!handle->record) return ShapeFailErrno("_CALLOC", name);

  for (uint32_t i = 0; i < count; ++i) {
    DbfField& field = handle->fields[i];
    unsigned char d[kDbfDescriptorSize] = {};
    // Each descriptor holds the name in bytes 0 to 10, the type at 11, the width at 16 and the
    // decimals at 17; all else is zero.
    std::memcpy(d, field.name, strnlen(field.name, 11));
    d[11] = uint8_t(field.type);
    d[16] = field.width;
    d[17] = field.decimals;
    // Only numeric fields get a new format text. A float field keeps the caller's format, which
    // dbWrite reads to find its decimals.
    if (field.type == DBF_NUMERIC) SetFormat(&field);
    if (!handle->stream->Write(d, sizeof d)) return ShapeFailErrno("fwrite", name);
  }
  if (!handle->stream->Write(&kDbfFieldEnd, 1)) return ShapeFailErrno("fwrite", name);
  return 0;
}

// A failed open or create gives back all it took (a create's fields stay
// the caller's): the caller may close the handle or not, and nothing is held
// either way. The failure's text and errno stay.
void ReleaseAfterFailure(DbfHandle* handle) {
  // errno is saved, because closing and freeing may change it and the caller reads the failure's
  // errno.
  int error = errno;
  ShapeStream::Close(handle->stream);
  std::free(handle->record);
  handle->record = nullptr;
  // After a failed create, the fields array stays the caller's to free.
  if (!handle->writing) {
    std::free(handle->fields);
    handle->fields = nullptr;
    handle->fieldCount = 0;
  }
  errno = error;
}

}  // namespace

int dbOpenIntern(DbfHandle* handle, const char* path) {
  if (!handle || !path) return ShapeFail("dbOpen", "no handle or no path");
  int result = OpenTable(handle, path);
  if (result != 0) ReleaseAfterFailure(handle);
  return result;
}

int dbCreateIntern(DbfHandle* handle, const char* path) {
  if (!handle || !path) return ShapeFail("dbCreate", "no handle or no path");
  int result = CreateTable(handle, path);
  if (result != 0) ReleaseAfterFailure(handle);
  return result;
}

int dbWriteIntern(DbfHandle* handle) {
  if (!handle || !handle->stream || !handle->writing || !handle->record)
    return ShapeFail("dbWrite", "the table is not open for writing");
  char* record = handle->record;
  // The record is zero-filled, so text shorter than its field is padded with zero bytes, not
  // blanks; the first byte then marks the record as not deleted.
  std::memset(record, 0, handle->recordLength);
  record[0] = ' ';
  char* p = record + 1;
  for (uint32_t i = 0; i < handle->fieldCount; ++i) {
    const DbfField& field = handle->fields[i];
    switch (field.type) {
      case DBF_CHARACTER:
        // The copy stops at the text's NUL, at the field width or at the buffer size, whichever
        // comes first.
        std::memcpy(
            p, field.value.text,
            strnlen(field.value.text, std::min<size_t>(field.width, sizeof field.value.text)));
        break;
      case DBF_DATE:
        std::memcpy(p, field.value.text,
                    strnlen(field.value.text, std::min<size_t>(field.width, 8)));
        break;
      case DBF_FLOAT:
      case DBF_NUMERIC: {
        if (field.width == 0) break;
        // A float field takes its decimals from the caller's format when that parses (for
        // "%12.4f", 4); otherwise, and for numeric fields, the field's decimals are used.
        int decimals =
            field.type == DBF_FLOAT ? FormatDecimals(field.format, sizeof field.format) : -1;
        if (decimals < 0) decimals = field.decimals;
        // A value too wide even with no decimals fails the whole write. Nothing is written and the
        // record count does not change.
        if (!FormatNumber(field.value.number, field.width, decimals, p)) {
          char text[64];
          std::snprintf(text, sizeof text, "%.17g", field.value.number);
          return ShapeFail("dbWrite", handle->stream->Path() + ": the value " + text +
                                          " does not fit field " + FieldName(field) + " (width " +
                                          std::to_string(field.width) + ")");
        }
        break;
      }
      case DBF_LOGICAL:
        if (field.width > 0) *p = field.value.logical;
        break;
      default:
        break;
    }
    p += field.width;
  }
  if (!handle->stream->Write(record, handle->recordLength))
    return ShapeFailErrno("dbWrite", handle->stream->Path());
  // Only written records are counted; close stores this count in the header.
  ++handle->recordCount;
  return 0;
}

int dbCloseIntern(DbfHandle* handle) {
  if (!handle) return 0;
  int result = 0;
  // Only a created table's header is rewritten, with the version, today's date, the record count
  // and both lengths; a read table is left as found.
  if (handle->writing && handle->stream) {
    unsigned char header[kDbfHeaderSize] = {};
    handle->version = kDbfVersion;
    Today(handle->updated);
    header[0] = kDbfVersion;
    std::memcpy(header + 1, handle->updated, 3);
    QStoreU32LE(header + 4, handle->recordCount);
    QStoreU16LE(header + 8, handle->headerLength);
    QStoreU16LE(header + 10, handle->recordLength);
    if (!handle->stream->WriteAt(0, header, sizeof header))
      result = ShapeFailErrno("dbClose: header", handle->stream->Path());
  }
  if (handle->stream) {
    std::string name = handle->stream->Path();
    // A close failure is reported only when the header write succeeded, so the first failure's
    // text is the one kept.
    if (!ShapeStream::Close(handle->stream) && result == 0)
      result = ShapeFailErrno("dbClose", name);
  }
  std::free(handle->record);
  handle->record = nullptr;
  // A read table's fields were allocated by the open and are freed here; a created table's fields
  // stay the caller's.
  if (!handle->writing) {
    std::free(handle->fields);
    handle->fields = nullptr;
    handle->fieldCount = 0;
  }
  return result;
}
