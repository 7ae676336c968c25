/*
 * Checks that CountDeletedRecords finds the records of a dBASE table whose flag byte is '*',
 * giving their count and the 1-based number of the first, and that DeletedRecordsText words that
 * result. Tables are built byte by byte by Table, written into a TempDir and read back; only
 * records that the header counts and that the file holds are looked at.
 */
#include "formats/dbfdeleted.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// A table of one 3-character field: a header counting `counted` records,
// then the records whose first bytes are `flags`.
std::string Table(uint32_t counted, const std::string& flags) {
  std::string bytes(32, '\0');
  bytes[0] = 3;
  // Bytes 4-7 hold the record count little-endian: 70000 is 0x11170, stored as 0x70, 0x11, 0x01,
  // 0x00.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = char((counted >> (8 * i)) & 0xFF);
  bytes[8] = 65;  // header length: 32 + one descriptor + the end mark
  bytes[10] = 4;  // record length: the flag and the field
  std::string descriptor(32, '\0');
  descriptor.replace(0, 4, "NAME");
  descriptor[11] = 'C';
  descriptor[16] = 3;
  bytes += descriptor + "\r";
  // Each record is its flag byte and the three field bytes, four in all as byte 10 says.
  for (char flag : flags) bytes += std::string(1, flag) + "abc";
  return bytes;
}

TEST(DbfDeletedTest, CountsTheRecordsTheFileHolds) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    uint64_t count;
    uint64_t first;
  } cases[] = {
      {"none marked", Table(3, "   "), 0, 0},
      {"two marked", Table(5, " * *  "), 2, 2},
      {"the first record", Table(1, "*"), 1, 1},
      {"a record the header does not count", Table(2, "  *"), 0, 0},
      {"records the file cut off", Table(9, " *"), 1, 2},
      {"a header cut short", std::string(20, '\0'), 0, 0},
      {"an end-of-file byte after the records", Table(2, "**") + "\x1a", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::DeletedRecords deleted =
        formats::CountDeletedRecords(dir.Write("t.dbf", c.bytes));
    EXPECT_EQ(deleted.count, c.count);
    EXPECT_EQ(deleted.first, c.first);
  }
  // A missing file counts nothing rather than failing.
  EXPECT_EQ(formats::CountDeletedRecords(dir.File("missing.dbf")).count, 0u);
  // A table larger than one block of the reading.
  std::string many(70000, ' ');
  // Only the last of 70000 records is marked, so the numbering must carry on across blocks for
  // record 70000 to be reported.
  many[69999] = '*';
  const formats::DeletedRecords last =
      formats::CountDeletedRecords(dir.Write("m.dbf", Table(70000, many)));
  EXPECT_EQ(last.count, 1u);
  EXPECT_EQ(last.first, 70000u);
}

TEST(DbfDeletedTest, Words) {
  EXPECT_EQ(formats::DeletedRecordsText("t.dbf", {}), "");
  // The pair is the count and the first record's number; one record takes the singular words, more
  // take the plural and name only the first.
  EXPECT_EQ(formats::DeletedRecordsText("t.dbf", {1, 4}),
            "t.dbf holds 1 record marked deleted (record 4): it is taken as a live record, as "
            "every record of a .dbf is");
  EXPECT_EQ(formats::DeletedRecordsText("t.dbf", {2, 3}),
            "t.dbf holds 2 records marked deleted (the first is record 3): they are taken as live "
            "records, as every record of a .dbf is");
}

}  // namespace

}  // namespace GSB_UNITY_ID
