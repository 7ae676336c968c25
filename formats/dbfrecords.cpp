/*
 * Reads a dBASE table's header and, when asked, its descriptors into a layout, then hands each
 * record the file holds whole to a callback, reading the records in blocks of about 64 KiB at
 * their offsets. The text scan rides on that walk: for each record it trims every character
 * field's value and passes on those holding a byte of 0x80 or above. A false from either callback
 * ends the walk early.
 */
#include "formats/dbfrecords.h"

#include <algorithm>
#include <cstring>

#include "formats/dbfheader.h"
#include "platform/env.h"

namespace formats {

namespace {

// Records are read in blocks of about this many bytes.
constexpr size_t kBlockBytes = 1 << 16;
constexpr char kCharacterType = 'C';

// The descriptors of the header of headerLength bytes, read from fd.
bool ReadFields(platform::Env& env, int fd, size_t headerLength, size_t recordLength,
                std::vector<DbfFieldSpan>* fields) {
  using dbfheader::kDescriptorSize;
  // The header length counts the end mark byte, so (headerLength - 1) / 32 gives the 32-byte
  // slots, the header among them: 97 bytes give 3 slots, so 2 descriptors.
  const size_t count = headerLength > 0 ? (headerLength - 1) / kDescriptorSize : 0;
  if (count < 2) return true;  // the header and no descriptor
  std::vector<uint8_t> bytes((count - 1) * kDescriptorSize);
  if (env.ReadAt(fd, bytes.data(), bytes.size(), int64_t(dbfheader::kHeaderSize)) !=
      int64_t(bytes.size()))
    return false;
  size_t at = 1;
  for (size_t i = 0; i + 1 < count; ++i) {
    dbfheader::Descriptor d{};
    dbfheader::DecodeDescriptor(bytes.data() + i * kDescriptorSize, kDescriptorSize, &d);
    DbfFieldSpan field;
    field.name.assign(d.name, strnlen(d.name, sizeof d.name));
    field.type = d.type;
    // Fields follow each other from byte 1 and are clamped to the record: with recordLength 10 and
    // widths 5 and 8, the first is at 1 with width 5, the second at 6 with width 4, and one
    // starting past the end gets width 0.
    field.at = std::min(at, recordLength);
    field.width = at < recordLength ? std::min<size_t>(d.width, recordLength - at) : 0;
    at += d.width;
    fields->push_back(std::move(field));
  }
  return true;
}

}  // namespace

bool WalkDbfRecords(const std::string& dbf, bool withFields, DbfLayout* layout,
                    const std::function<bool(uint64_t number, const char* record)>& each) {
  platform::Env& env = platform::Env::Current();
  const int fd = env.Open(dbf, platform::kRead);
  if (fd < 0) return false;
  uint8_t bytes[dbfheader::kHeaderSize] = {};
  dbfheader::Header header{};
  platform::FileInfo info;
  // A record length of 0 is refused, since the counts below divide by it.
  bool sound = env.Read(fd, bytes, sizeof bytes) == int64_t(sizeof bytes) &&
               dbfheader::DecodeHeader(bytes, sizeof bytes, &header) && header.recordLength > 0 &&
               header.headerLength >= dbfheader::kHeaderSize && env.FileStat(fd, &info) == 0;
  *layout = DbfLayout{};
  if (sound) {
    layout->recordCount = header.recordCount;
    layout->recordLength = header.recordLength;
    if (withFields)
      sound = ReadFields(env, fd, header.headerLength, header.recordLength, &layout->fields);
  }
  if (!sound) {
    env.Close(fd);
    return false;
  }
  // Only the records the file holds whole.
  const uint64_t size = uint64_t(info.size);
  // A partial record at the end is not counted: a 97-byte header, 10-byte records and a 130-byte
  // file give 3 records.
  const uint64_t held =
      size > header.headerLength ? (size - header.headerLength) / header.recordLength : 0;
  const uint64_t records = held < header.recordCount ? held : header.recordCount;
  // The + 1 keeps at least one record per block when a record is longer than the block.
  const uint64_t perBlock = kBlockBytes / header.recordLength + 1;
  std::vector<char> block(perBlock * header.recordLength);
  bool going = true;
  for (uint64_t at = 0; going && at < records; at += perBlock) {
    const uint64_t n = records - at < perBlock ? records - at : perBlock;
    const int64_t offset = int64_t(header.headerLength + at * header.recordLength);
    const size_t length = size_t(n * header.recordLength);
    // A short read ends the walk, yet the call still returns true.
    if (env.ReadAt(fd, block.data(), length, offset) != int64_t(length)) break;
    for (uint64_t i = 0; going && i < n; ++i)
      going = each(at + i + 1, block.data() + i * header.recordLength);
  }
  env.Close(fd);
  return true;
}

bool EachDbfTextBeyondAscii(const std::string& dbf,
                            const std::function<bool(const DbfText& text)>& each) {
  DbfLayout layout;
  return WalkDbfRecords(dbf, true, &layout, [&](uint64_t number, const char* record) {
    for (const DbfFieldSpan& field : layout.fields) {
      if (field.type != kCharacterType) continue;
      std::string_view value(record + field.at, field.width);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
        value.remove_suffix(1);
      bool beyond = false;
      for (char c : value) beyond = beyond || static_cast<unsigned char>(c) >= 0x80;
      // A false from each ends the walk, and the result is still true.
      if (beyond && !each(DbfText{number, &field, value})) return false;
    }
    return true;
  });
}

}  // namespace formats
