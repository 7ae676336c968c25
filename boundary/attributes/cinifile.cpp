/*
 * Loads the descriptor of an attribute file into memory: first the header from the header page,
 * then the field entries and the value records that follow them. Each of the two groups is fetched
 * in one bulk read and then decoded entry by entry. Sizes are checked against the file's length
 * before anything is allocated. Every failure goes through Damaged, which records it as a checksum
 * error naming the stage and the file, and returns false.
 */
#include "boundary/attributes/cinifile_internal.h"

#include <memory>

namespace {

constexpr const char* kSource = "cinifile";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLineSignature = 28;
constexpr int kLineDescriptorSize = 31;
constexpr int kLineCountsTooLarge = 35;
constexpr int kLineFieldsUnreadable = 38;
constexpr int kLineValuesUnreadable = 47;

// Returns false so that callers can finish with return Damaged(...).
bool Damaged(QError& error, QPagedFile& file, const char* where, int line) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "%s: %s", where, file.File().Name());
  error.Record(Q_ERROR_CHECKSUM, detail, kSource, line);
  return false;
}

}  // namespace

bool CIniFile::Read(QPagedFile& file, QError& error) {
  fields_.clear();
  values_.clear();
  if (!GsaReadDescriptor(file.HeaderPage(), file.HeaderPageSize(), &header_))
    return Damaged(error, file, "CIniFile::CIniFile/0", kLineSignature);
  int64_t size = file.File().Size();
  if (size < 0 || !GsaDescriptorFits(header_, uint64_t(size)))
    return Damaged(error, file, "CIniFile::CIniFile/1", kLineDescriptorSize);

  // The counts now fit the file, so the buffers below are bounded by it.
  const uint64_t fieldCount = header_.TotalFields();
  // ReadAt takes a 32-bit length, so any byte count above 4,294,967,295 is refused here rather
  // than cut short.
  if (fieldCount * kGsaFieldEntrySize > UINT32_MAX ||
      uint64_t(header_.valueCount) * kGsaValueRecordSize > UINT32_MAX)
    return Damaged(error, file, "CIniFile::CIniFile/1", kLineCountsTooLarge);
  std::vector<uint8_t> bytes(fieldCount * kGsaFieldEntrySize);
  if (!bytes.empty() &&
      !file.File().ReadAt(header_.fieldOffset, bytes.data(), uint32_t(bytes.size())))
    return Damaged(error, file, "CIniFile::CIniFile/1", kLineFieldsUnreadable);
  fields_.resize(fieldCount);
  for (uint64_t i = 0; i < fieldCount; ++i)
    GsaReadFieldEntry(&bytes[i * kGsaFieldEntrySize], &fields_[i]);

  bytes.assign(uint64_t(header_.valueCount) * kGsaValueRecordSize, 0);
  // The value records start right where the field entries end.
  int64_t at = int64_t(header_.fieldOffset) + int64_t(fieldCount * kGsaFieldEntrySize);
  if (!bytes.empty() && !file.File().ReadAt(at, bytes.data(), uint32_t(bytes.size())))
    return Damaged(error, file, "CIniFile::CIniFile/2", kLineValuesUnreadable);
  values_.resize(header_.valueCount);
  for (uint32_t i = 0; i < header_.valueCount; ++i)
    GsaReadValueRecord(&bytes[size_t(i) * kGsaValueRecordSize], &values_[i]);
  return true;
}
