#include "formats/dbfdeleted.h"

#include <vector>

#include "formats/dbfheader.h"
#include "platform/env.h"

namespace formats {

namespace {

constexpr char kDeletedMark = '*';
// Records are read in blocks of about this many bytes.
constexpr size_t kBlockBytes = 1 << 16;

}  // namespace

DeletedRecords CountDeletedRecords(const std::string& dbf) {
  DeletedRecords deleted;
  platform::Env& env = platform::Env::Current();
  const int fd = env.Open(dbf, platform::kRead);
  if (fd < 0) return deleted;
  uint8_t bytes[dbfheader::kHeaderSize] = {};
  dbfheader::Header header{};
  platform::FileInfo info;
  const bool sound = env.Read(fd, bytes, sizeof bytes) == int64_t(sizeof bytes) &&
                     dbfheader::DecodeHeader(bytes, sizeof bytes, &header) &&
                     header.recordLength > 0 && header.headerLength >= dbfheader::kHeaderSize &&
                     env.FileStat(fd, &info) == 0;
  if (!sound) {
    env.Close(fd);
    return deleted;
  }
  // Only the records the file holds whole.
  const uint64_t size = uint64_t(info.size);
  const uint64_t held =
      size > header.headerLength ? (size - header.headerLength) / header.recordLength : 0;
  const uint64_t records = held < header.recordCount ? held : header.recordCount;
  const uint64_t perBlock = kBlockBytes / header.recordLength + 1;
  std::vector<char> block(perBlock * header.recordLength);
  for (uint64_t at = 0; at < records; at += perBlock) {
    const uint64_t n = records - at < perBlock ? records - at : perBlock;
    const int64_t offset = int64_t(header.headerLength + at * header.recordLength);
    const size_t length = size_t(n * header.recordLength);
    if (env.ReadAt(fd, block.data(), length, offset) != int64_t(length)) break;
    for (uint64_t i = 0; i < n; ++i) {
      if (block[i * header.recordLength] != kDeletedMark) continue;
      if (deleted.count++ == 0) deleted.first = at + i + 1;
    }
  }
  env.Close(fd);
  return deleted;
}

std::string DeletedRecordsText(const std::string& dbf, const DeletedRecords& deleted) {
  if (deleted.count == 0) return {};
  const bool one = deleted.count == 1;
  return dbf + " holds " + std::to_string(deleted.count) + (one ? " record" : " records") +
         " marked deleted (" + (one ? "record " : "the first is record ") +
         std::to_string(deleted.first) +
         "): " + (one ? "it is taken as a live record" : "they are taken as live records") +
         ", as every record of a .dbf is";
}

}  // namespace formats
