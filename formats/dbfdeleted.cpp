/*
 * Counts the records of a dBASE table marked deleted, walking them without reading the
 * descriptors, and words the count for a message.
 */
#include "formats/dbfdeleted.h"

#include "formats/dbfrecords.h"

namespace formats {

namespace {

constexpr char kDeletedMark = '*';

}  // namespace

DeletedRecords CountDeletedRecords(const std::string& dbf) {
  DeletedRecords deleted;
  DbfLayout layout;
  WalkDbfRecords(dbf, false, &layout, [&](uint64_t number, const char* record) {
    // The test reads count before raising it, so first is set only for the first marked record:
    // with records 3 and 5 marked, count ends at 2 and first at 3.
    if (record[0] == kDeletedMark && deleted.count++ == 0) deleted.first = number;
    return true;
  });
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
