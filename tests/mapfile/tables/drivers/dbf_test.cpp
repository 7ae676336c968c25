// The dBASE record layer and the dBASE driver: header checks, buffered
// reads, appends and updates, number texts and their clamps, and what other
// readers (python3-dbfread, shapelib's dbfdump) make of the files written.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "mapfile/foundation/date.h"
#include "tests/mapfile/tables/drivers/dbf_fixture.h"
#include "support/command.h"

namespace maptablestest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// ----- the record layer -----

std::string Descriptor(const char* name, char type, int width, int decimals = 0) {
  // Builds one 32-byte field descriptor in which every byte not set below stays zero. The name is
  // copied without its terminator, so the zeroed bytes after it end it. The type letter goes at
  // offset 11, the width at 16 and the decimals at 17.
  std::string d(32, '\0');
  std::memcpy(d.data(), name, std::strlen(name));
  d[11] = type;
  d[16] = char(width);
  d[17] = char(decimals);
  return d;
}

// Little-endian: the low byte comes first, so 321 gives the bytes 0x41 and 0x01.
std::string Le16(int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string Le32(uint32_t v) {
  return std::string{char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255),
                     char((v >> 24) & 255)};
}

// A header of the fields with the given count, lengths computed unless given.
std::string Header(const std::vector<std::string>& descriptors, uint32_t count,
                   int headerLength = -1, int recordLength = -1, uint8_t version = 3) {
  // Widths are read as unsigned bytes, so a width above 127 still adds its true value to the
  // record length.
  int sum = 0;
  for (auto& d : descriptors) sum += uint8_t(d[16]);
  // The default is the 32-byte file header, plus 32 bytes per descriptor, plus 1 for the end mark:
  // 97 for two fields.
  if (headerLength < 0) headerLength = 32 + 32 * int(descriptors.size()) + 1;
  // The extra byte is the deletion flag that starts each record, so C 5 and N 4 give 5 + 4 + 1 =
  // 10.
  if (recordLength < 0) recordLength = sum + 1;
  std::string h(32, '\0');
  h[0] = char(version);
  // Bytes 1 to 3 hold the stamp that the thousand-row test reads as year less 1900, month and day;
  // here they take a fixed value.
  h[1] = 124, h[2] = 1, h[3] = 2;
  // The record count goes at offset 4, the header length at 8 and the record length at 10.
  h.replace(4, 4, Le32(count));
  h.replace(8, 2, Le16(headerLength));
  h.replace(10, 2, Le16(recordLength));
  for (auto& d : descriptors) h += d;
  // The end mark always follows the descriptors, even when a larger header length is given; the
  // caller adds any padding after it.
  h += '\x0D';
  return h;
}

TEST_F(DbfTest, OpenRefusesDamagedHeaders) {
  // The 97-byte header, one 10-byte record (blank flag, "abcde", "   7") and the 0x1A end byte
  // make 108 bytes.
  std::string two =
      Header({Descriptor("A", 'C', 5), Descriptor("B", 'N', 4)}, 1) + " abcde   7\x1A";
  // Keeping 96 bytes keeps the 32-byte header and both descriptors but drops the end mark; the two
  // 'x' bytes keep the file over 65 bytes with no mark where one is due.
  std::string noEnd = two.substr(0, 96);  // the descriptors run to the end of the bytes
  noEnd += std::string(2, 'x');
  std::string many;
  // There are 256 one-wide descriptors behind a zeroed header of version 3, whose record length of
  // 257 agrees with them.
  for (int i = 0; i < 256; ++i) many += Descriptor("F", 'C', 1);
  std::string tooMany = std::string(32, '\0') + many;
  tooMany[0] = 3;
  tooMany.replace(10, 2, Le16(256 + 1));
  // 64 bytes is one short of a header, one descriptor and a mark. In the disagreeing case, C 5 and
  // N 4 need 10 while 11 is stated. In the inside case, 64 is below the 97 the descriptors take.
  // For the cut-off case, 8194 bytes are 32 + 255 * 32 + 2, so no mark is found. For the room
  // case, 32 + 32 + 1 + 263 = 328.
  struct Case {
    const char* what;
    std::string bytes;
    int16_t result;
  } cases[] = {
      {"sound", two, kDbfOk},
      {"fewer than 65 bytes", two.substr(0, 64), kDbfNotDbase},
      {"version 4", Header({Descriptor("A", 'C', 5)}, 0, -1, -1, 4) + "\x1A", kDbfNotDbase},
      {"version 0x30", Header({Descriptor("A", 'C', 5)}, 0, -1, -1, 0x30) + "\x1A", kDbfOk},
      {"record length disagrees",
       Header({Descriptor("A", 'C', 5), Descriptor("B", 'N', 4)}, 0, -1, 11) + "\x1A",
       kDbfNotDbase},
      {"descriptor runs past the bytes read", noEnd, kDbfNotDbase},
      {"no end mark after 255 descriptors", tooMany.substr(0, 8194), kDbfNotDbase},
      {"header length inside the descriptors",
       Header({Descriptor("A", 'C', 5), Descriptor("B", 'N', 4)}, 0, 64) + "\x1A", kDbfNotDbase},
      {"header length with room after the mark",
       Header({Descriptor("A", 'C', 5)}, 0, 32 + 32 + 1 + 263) + std::string(263, '\0'), kDbfOk},
      {"count beyond the records there",
       Header({Descriptor("A", 'C', 5), Descriptor("B", 'N', 4)}, 2) + " abcde   7\x1A",
       kDbfNotDbase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites t.dbf and gets a handle of its own, which is released at the end of the
    // loop body.
    dir_.Write("t.dbf", c.bytes);
    FileHandle h = Add("t.dbf", kFileKindDbase);
    DbfFile* f = nullptr;
    // Clearing before each open leaves only the errors of the last case, the short file, when the
    // loop ends.
    ErrorClear();
    EXPECT_EQ(DbfOpen(h, &f, kFileModeRead, nullptr), c.result);
    // The out pointer is set only when the open succeeds, and only then is there a file to close.
    EXPECT_EQ(f != nullptr, c.result == kDbfOk);
    if (f) {
      EXPECT_EQ(DbfClose(f), kDbfOk);
    }
    FileRelease(h);
  }
  // The file that holds fewer records than its header counts is named, with
  // both counts, in the words a table's open is refused in.
  const ErrorRecord& first = Errors().errors->records[0];
  // The header promises 97 + 2 * 10 = 117 bytes. The file's 108 bytes leave 11 after the header,
  // which is one whole record and the end byte.
  EXPECT_EQ(first.code, kErrDataOpen);
  const char* words = ErrorWords(first);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(std::string(words), "its data file " + dir_.File("t.dbf") +
                                    " is cut short: its header counts 2 records of 10 bytes after "
                                    "97 bytes of header, 117 bytes in all, and it holds 108 bytes, "
                                    "1 whole record");
}

// At most the size of the name array is copied; the value-initialised struct supplies the zero
// that ends any shorter name.
DbfField Named(const char* name) {
  DbfField f{};
  std::memcpy(f.name, name, std::min(std::strlen(name), sizeof f.name));
  f.type = 'C';
  f.width = 5;
  return f;
}

// The last case is 16 * 251 = 4016 bytes of fields, over the limit. The other cases break the name
// length, the type letter or the width range.
TEST_F(DbfTest, CreateRefusesBadFields) {
  struct Case {
    const char* what;
    std::vector<DbfField> fields;
  } cases[] = {
      {"no fields", {}},
      {"name of 11 characters", {Named("ABCDEFGHIJK")}},
      {"type X", {{"A", 'X', 5, 0}}},
      {"C of width 0", {{"A", 'C', 0, 0}}},
      {"C of width 255", {{"A", 'C', 255, 0}}},
      {"N of width 0", {{"A", 'N', 0, 0}}},
      {"more than 4,000 bytes", std::vector<DbfField>(16, DbfField{"A", 'C', 251, 0})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileHandle h = Add("t.dbf", kFileKindDbase);
    EXPECT_NE(DbfCreate(h, int(c.fields.size()), c.fields.data()), kDbfOk);
    FileRelease(h);
  }
  // The largest sum that is taken, with the widths of D, L and M fixed.
  std::vector<DbfField> fields(15, DbfField{"A", 'c', 250, 0});
  fields.push_back(DbfField{"D", 'd', 1, 0});
  fields.push_back(DbfField{"M", 'M', 1, 0});
  FileHandle h = Add("big.dbf", kFileKindDbase);
  ASSERT_EQ(DbfCreate(h, int(fields.size()), fields.data()), kDbfOk);
  std::string bytes = Contents("big.dbf");
  // This is the version byte create writes for this set of fields.
  EXPECT_EQ(uint8_t(bytes[0]), 131);
  EXPECT_EQ(LoadU16(bytes, 10), 15 * 250 + 8 + 10 + 1);
  EXPECT_EQ(bytes[32 + 11], 'C');
  // The file holds the header, 17 descriptors, the end mark and the end byte, with no records: 578
  // bytes.
  EXPECT_EQ(bytes.size(), 32u + 32 * 17 + 2);
  EXPECT_EQ(bytes.back(), '\x1A');
}

// Reads, appends and rewrites mixed so that every change of the buffer's
// purpose happens: the file must always read back as last written.
TEST_F(DbfTest, BufferKeepsRecordsInEveryMix) {
  // A C 6 field makes 7-byte records: the flag byte and six characters.
  DbfField field{"N", 'C', 6, 0};
  FileHandle h = Add("mix.dbf", kFileKindDbase);
  ASSERT_EQ(DbfCreate(h, 1, &field), kDbfOk);
  DbfFile* f = nullptr;
  ASSERT_EQ(DbfOpen(h, &f, kFileModeWrite, nullptr), kDbfOk);
  // The buffer holds whole records only: 511 / 7 gives 73.
  EXPECT_EQ(f->perBuffer, (512u - 1) / 7);
  std::vector<std::string> expect;
  auto text = [](int i) {
    char b[8];
    // "%6d" right-aligns into exactly six characters, for example "     1"; the 8-byte array
    // leaves room for the terminator.
    std::snprintf(b, sizeof b, "%6d", i);
    return std::string(b);
  };
  auto append = [&](int i) {
    // An append must name the record one past the current count, so the number passed is always
    // expect.size() + 1.
    ASSERT_EQ(DbfAppendRecord(f, uint32_t(expect.size() + 1),
                              reinterpret_cast<const uint8_t*>(text(i).c_str())),
              kDbfOk);
    expect.push_back(text(i));
  };
  // The seventh byte is spare. deleted starts at -1 so that a read which fails to set it is caught
  // by the check against 0.
  auto check = [&](uint32_t record) {
    uint8_t data[7] = {};
    int deleted = -1;
    ASSERT_EQ(DbfReadRecord(f, record, data, &deleted), kDbfOk) << record;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 6), expect[record - 1]) << record;
    EXPECT_EQ(deleted, 0);
  };
  for (int i = 1; i <= 100; ++i) append(i);
  check(100);  // still in the append run
  check(3);    // flushes the run, reads ahead
  // With 100 records only 101 may be appended: 50 already exists and 102 would leave a gap.
  EXPECT_EQ(DbfAppendRecord(f, 50, reinterpret_cast<const uint8_t*>("xxxxxx")), kDbfOutOfRange);
  EXPECT_EQ(DbfAppendRecord(f, 102, reinterpret_cast<const uint8_t*>("xxxxxx")), kDbfOutOfRange);
  ASSERT_EQ(DbfWriteRecord(f, 4, reinterpret_cast<const uint8_t*>("  four")), kDbfOk);
  expect[3] = "  four";
  check(4);     // from the changed buffer
  check(99);    // writes the change back
  append(101);  // drops a read-ahead buffer
  ASSERT_EQ(DbfWriteRecord(f, 101, reinterpret_cast<const uint8_t*>("   new")), kDbfOk);
  expect[100] = "   new";
  ASSERT_EQ(DbfWriteRecord(f, 1, reinterpret_cast<const uint8_t*>("   one")), kDbfOk);
  expect[0] = "   one";
  // A rewrite reaches only existing records, and there are 101.
  EXPECT_EQ(DbfWriteRecord(f, 102, reinterpret_cast<const uint8_t*>("xxxxxx")), kDbfOutOfRange);
  uint8_t scratch[7];
  // Records are numbered from 1, so 0 is out of range. A null deleted pointer is accepted.
  EXPECT_EQ(DbfReadRecord(f, 0, scratch, nullptr), kDbfOutOfRange);
  EXPECT_EQ(DbfReadRecord(f, 102, scratch, nullptr), kDbfOutOfRange);
  uint32_t count = 0;
  DbfRecordCount(f, &count);
  EXPECT_EQ(count, 101u);
  // The final forward pass proves that every change and append survived the changes of buffer
  // purpose above.
  for (uint32_t r = 1; r <= 101; ++r) check(r);
  ASSERT_EQ(DbfClose(f), kDbfOk);

  // After reopening read-only, reading from the last record down means every read starts before
  // the one just held.
  ASSERT_EQ(DbfOpen(h, &f, kFileModeRead, nullptr), kDbfOk);
  for (int r = 101; r >= 1; --r) check(uint32_t(r));
  ASSERT_EQ(DbfClose(f), kDbfOk);
  std::string bytes = Contents("mix.dbf");
  // 65 header bytes, 101 * 7 record bytes and 1 end byte make 773.
  EXPECT_EQ(bytes.size(), 65u + 101 * 7 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
}

// Records read in order come in runs that grow past a buffer-full; a change
// made while such a run is held, an append after it and reads out of order
// all see and keep the file as last written.
TEST_F(DbfTest, LongReadAheadKeepsChangesAndAppends) {
  DbfField field{"N", 'C', 6, 0};
  FileHandle h = Add("long.dbf", kFileKindDbase);
  ASSERT_EQ(DbfCreate(h, 1, &field), kDbfOk);
  DbfFile* f = nullptr;
  ASSERT_EQ(DbfOpen(h, &f, kFileModeWrite, nullptr), kDbfOk);
  // 20000 records of 7 bytes are 140000 bytes.
  constexpr uint32_t kCount = 20000;  // 140 KB: more than one longest run
  auto text = [](uint32_t i) {
    char b[8];
    std::snprintf(b, sizeof b, "%6u", i);
    return std::string(b);
  };
  std::vector<std::string> expect;
  for (uint32_t i = 1; i <= kCount; ++i) {
    expect.push_back(text(i));
    ASSERT_EQ(DbfAppendRecord(f, i, reinterpret_cast<const uint8_t*>(expect.back().c_str())),
              kDbfOk);
  }
  auto check = [&](uint32_t record) {
    uint8_t data[7] = {};
    ASSERT_EQ(DbfReadRecord(f, record, data, nullptr), kDbfOk) << record;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(data), 6), expect[record - 1]) << record;
  };
  // A forward run this long must let the read-ahead grow beyond one buffer-full, which the next
  // line checks through held.
  for (uint32_t r = 1; r <= 12000; ++r) check(r);
  EXPECT_GT(f->held, f->perBuffer);
  // Record 11990 lies inside the run that was just held. The reads from 11980 onward show the
  // change, both within the held run and past it.
  ASSERT_EQ(DbfWriteRecord(f, 11990, reinterpret_cast<const uint8_t*>("change")), kDbfOk);
  expect[11989] = "change";
  for (uint32_t r = 11980; r <= kCount; ++r) check(r);
  expect.push_back("   end");
  ASSERT_EQ(DbfAppendRecord(f, kCount + 1, reinterpret_cast<const uint8_t*>("   end")), kDbfOk);
  // Stepping down by 997 from 20001 makes 21 scattered reads, ending at record 61.
  for (int r = int(kCount) + 1; r >= 1; r -= 997) check(uint32_t(r));
  ASSERT_EQ(DbfClose(f), kDbfOk);

  ASSERT_EQ(DbfOpen(h, &f, kFileModeRead, nullptr), kDbfOk);
  for (uint32_t r = 1; r <= kCount + 1; ++r) check(r);
  ASSERT_EQ(DbfClose(f), kDbfOk);
  // 65 + 20001 * 7 + 1 = 140073 bytes.
  EXPECT_EQ(Contents("long.dbf").size(), 65u + (kCount + 1) * 7 + 1);
}

TEST_F(DbfTest, DeletedRecordsReadAsFailures) {
  // The second record's flag byte is '*', which marks it deleted; the first has a blank flag and
  // stays live.
  std::string bytes = Header({Descriptor("A", 'C', 3)}, 2) + " abc*def\x1A";
  dir_.Write("del.dbf", bytes);
  Columns cols({{"A", kFieldChar, 3, 0}});
  ASSERT_TRUE(Attach(kDataDbase, "del.dbf", cols));
  ASSERT_TRUE(Open(kFileModeRead));
  EXPECT_TRUE(Read(cols, 1));
  EXPECT_EQ(cols.Text(0), "abc");
  // A deleted record makes the driver's read return false, not an empty row.
  EXPECT_FALSE(Read(cols, 2));
  EXPECT_TRUE(Release());
}

// A Float kept in a C field is written in 14 digits when they fit, in its
// short form when only that fits, and refused when neither does: never cut.
TEST_F(DbfTest, NumbersInCharFieldsAreNeverCut) {
  // The C 8 field is attached as a Float column, so every number must be stored as text of at most
  // eight characters.
  dir_.Write("text.dbf", Header({Descriptor("A", 'C', 8)}, 0) + "\x1A");
  Columns cols({{"A", kFieldFloat, 8, 0}});
  ASSERT_TRUE(Attach(kDataDbase, "text.dbf", cols));
  ASSERT_TRUE(Open(kFileModeWrite));
  const struct {
    double value;
    const char* stored;  // null: refused
  } cases[] = {{0.25, "0.25"},
               {1.0 / 3, "0.333333"},
               {2.5e-10, "2.5e-10"},
               {-2.5e10, nullptr},
               {123456789, nullptr}};
  uint32_t rows = 0;
  for (const auto& c : cases) {
    cols.V(0).u.d = c.value;
    ErrorClear();
    // Insert returns the new row number, or 0 when the value is refused. rows counts only accepted
    // inserts, so a refused value leaves no record behind.
    const uint32_t row = Insert(cols);
    if (!c.stored) {
      EXPECT_EQ(row, 0u) << c.value;
      EXPECT_EQ(ErrorLastCode(), kErrValueRefused);
      continue;
    }
    ASSERT_EQ(row, ++rows) << c.value;
    ASSERT_TRUE(Read(cols, row));
    // The read-back value is compared with the parse of the expected text, so the text stored is
    // exactly that one.
    EXPECT_EQ(cols.V(0).u.d, std::strtod(c.stored, nullptr)) << c.value;
  }
  EXPECT_TRUE(Release());
}

// ----- number text -----

// A value the field holds is written rounded to its decimals; one it cannot
// hold is refused, with a clamp as its text.
TEST(DbfNumberText, SaysWhetherTheFieldHoldsTheValueAndNeverPassesTheWidth) {
  // The N 6,1 clamps are 9999.9 and -999.9. 9999.96 rounds to 10000.0, seven characters, so it is
  // refused. In N 3,2, 0.5 fits only as ".50". For N 20, the clamp is a double whose text stays
  // within 20 characters. NaN is written as blanks and counts as fitting.
  struct Case {
    double value;
    int width, decimals;
    const char* text;
    bool fits;
  } cases[] = {
      {1234.5, 6, 1, "1234.5", true},
      {123456, 6, 1, "9999.9", false},
      {-123456, 6, 1, "-999.9", false},
      {-999.9, 6, 1, "-999.9", true},
      {9999.96, 6, 1, "9999.9", false},  // rounding carries it over the limit
      {9999.94, 6, 1, "9999.9", true},
      {-999.96, 6, 1, "-999.9", false},
      {0.5, 4, 2, "0.50", true},
      {0.5, 3, 2, ".50", true},  // held without its leading zero
      {7, 3, 2, ".99", false},   // the clamp itself is one wider than the field
      {-7, 3, 2, "***", false},  // no room for a sign
      {42, 11, 0, "         42", true},
      {-2147483648.0, 11, 0, "-2147483648", true},
      {1e12, 11, 0, "99999999999", false},
      {-1e12, 11, 0, "-9999999999", false},
      {1e12, 19, 9, "999999999.999999046", false},  // the double nearest the clamp
      {2.5, 19, 9, "        2.500000000", true},
      {1e30, 20, 0, "99999999999999901696", false},
      {NAN, 5, 1, "     ", true},
      {5, 1, 1, "*", false},  // nothing fits in a point and no digits
  };
  for (const Case& c : cases) {
    // 300 bytes is far more than any width tried here.
    char out[300];
    EXPECT_EQ(DbfNumberText(c.value, c.width, c.decimals, out), c.fits)
        << c.value << " in N " << c.width << "," << c.decimals;
    EXPECT_STREQ(out, c.text) << c.value << " in N " << c.width << "," << c.decimals;
    // Fitting or not, the text is always exactly the field's width.
    EXPECT_EQ(std::strlen(out), size_t(c.width));
  }
}

TEST(DbfFieldName, MakesDbaseNames) {
  struct Case {
    const char* column;
    const char* field;
  } cases[] = {
      {"road name", "ROAD_NAME"}, {"1st", "AST"}, {"abcdefghijklmn", "ABCDEFGHIJ"},
      {"Name_2", "NAME_2"},       {"_x", "AX"},   {"caf\xe9", "CAF_"},
  };
  // Names are upper-cased and spaces become '_'. A leading digit or underscore becomes 'A', names
  // are cut to ten characters, and a byte outside ASCII becomes '_'.
  for (const Case& c : cases) {
    // Ten characters and the terminator.
    char out[11];
    DbfFieldName(c.column, out);
    EXPECT_STREQ(out, c.field) << c.column;
  }
}

// ----- the dBASE driver -----

std::vector<Col> AllTypes() {
  // Width 0 lets create choose the width. The widths it chooses (N 11, N 6, D 8, L 1, N 19 and C
  // 25) appear in the record length below.
  return {{"name", kFieldChar, 12, 0},    {"amount", kFieldDecimal, 8, 2},
          {"count", kFieldInteger, 0, 0}, {"small", kFieldSmallint, 0, 0},
          {"when", kFieldDate, 0, 0},     {"flag", kFieldLogical, 0, 0},
          {"ratio", kFieldFloat, 0, 0},   {"code", kFieldChar25, 0, 0}};
}

// For i = 1 this gives -298.75, -49899997, -14969, 1991-02-02, F, 1/7 and "c1". Every seventh row
// gets a blank date.
void FillRow(Columns& c, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "row \"%d\"", i);
  c.SetText(0, text);
  c.V(1).u.d = i * 1.25 - 300;
  c.V(2).u.i = i * 100003 - 50000000;
  c.V(3).u.s = int16_t(i * 31 - 15000);
  c.V(4).u.date = i % 7 == 0
                      ? DateRec{0, 0, 0}
                      : DateRec{int16_t(1990 + i % 40), uint8_t(1 + i % 12), uint8_t(1 + i % 28)};
  c.V(5).u.b = i % 3 == 0;
  c.V(6).u.d = i / 7.0;
  std::snprintf(text, sizeof text, "c%d", i);
  c.SetText(7, text);
}

// What a row reads back as, in the form the oracle prints.
std::string RowLine(Columns& c) {
  // A zero month stands for a blank date and prints as nothing. The ratio prints to nine decimals,
  // matching the N 19,9 it is kept in.
  char line[256];
  const DateRec& d = c.V(4).u.date;
  char date[16] = "";
  if (d.month != 0) std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
  std::snprintf(line, sizeof line, "%s|%.2f|%d|%d|%s|%d|%.9f|%s", c.Text(0).c_str(), c.V(1).u.d,
                c.V(2).u.i, c.V(3).u.s, date, c.V(5).u.b ? 1 : 0, c.V(6).u.d, c.Text(7).c_str());
  return line;
}

class DbaseFileTest : public DbfTest {
 protected:
  // Writes 1,000 rows of every type into t.dbf and closes it.
  void WriteThousand(std::vector<std::string>* lines) {
    Columns cols(AllTypes());
    ASSERT_TRUE(Create(kDataDbase, "t.dbf", cols));
    // Create turns the 25-character column into a plain Char of width 25; readers must declare it
    // that way to attach.
    EXPECT_EQ(cols[7].value.kind, kFieldChar);
    EXPECT_EQ(cols[7].width, 25);
    ASSERT_TRUE(Open(kFileModeWrite));
    for (int i = 1; i <= 1000; ++i) {
      FillRow(cols, i);
      ASSERT_EQ(Insert(cols), uint32_t(i));
      // After each insert, currentRow points at the row just added.
      EXPECT_EQ(source_.currentRow, uint32_t(i));
      if (lines) lines->push_back(RowLine(cols));
    }
    ASSERT_TRUE(Release());
    // Unbinding lets the caller attach the closed file afresh.
    Unbind();
  }
};

TEST_F(DbaseFileTest, ThousandAppendsStampTheHeaderAndEndMark) {
  std::vector<std::string> lines;
  WriteThousand(&lines);
  std::string bytes = Contents("t.dbf");
  // The record is 91 bytes, and the header is 32 + 256 + 1 = 289 bytes.
  const int fields = 8, recordLength = 1 + 12 + 8 + 11 + 6 + 8 + 1 + 19 + 25;
  ASSERT_EQ(LoadU16(bytes, 8), 32 + 32 * fields + 1);
  ASSERT_EQ(LoadU16(bytes, 10), recordLength);
  EXPECT_EQ(LoadU32(bytes, 4), 1000u);
  EXPECT_EQ(bytes[0], 3);
  DateRec today;
  DateToday(&today);
  EXPECT_EQ(uint8_t(bytes[1]), today.year - 1900);
  EXPECT_EQ(uint8_t(bytes[2]), today.month);
  EXPECT_EQ(uint8_t(bytes[3]), today.day);
  // 289 + 91000 + 1 = 91290 bytes.
  ASSERT_EQ(bytes.size(), size_t(32 + 32 * fields + 1 + 1000 * recordLength + 1));
  EXPECT_EQ(bytes.back(), '\x1A');
  const char* expected[][3] = {{"NAME", "C", "12"},  {"AMOUNT", "N", "8"}, {"COUNT", "N", "11"},
                               {"SMALL", "N", "6"},  {"WHEN", "D", "8"},   {"FLAG", "L", "1"},
                               {"RATIO", "N", "19"}, {"CODE", "C", "25"}};
  for (int i = 0; i < fields; ++i) {
    SCOPED_TRACE(i);
    // STREQ works because each descriptor name is zero-padded before the type byte at offset 11.
    EXPECT_STREQ(bytes.c_str() + 32 + 32 * i, expected[i][0]);
    EXPECT_EQ(bytes[32 + 32 * i + 11], expected[i][1][0]);
    EXPECT_EQ(uint8_t(bytes[32 + 32 * i + 16]), std::atoi(expected[i][2]));
  }
  // The first record as text.
  std::string first = bytes.substr(32 + 32 * fields + 1, recordLength);
  // Text is left-justified with blanks after it and numbers are right-aligned; the record opens
  // with the blank flag byte.
  EXPECT_EQ(first, std::string(" row \"1\"     ") + " -298.75" + "  -49899997" + "-14969" +
                       "19910202" + "F" + "        0.142857143" + "c1" + std::string(23, ' '));

  Columns cols(AllTypes());
  // The column is reshaped into what create gave back, a Char of 25 with a 25-byte value, or
  // attach would refuse it.
  cols[7].value.kind = kFieldChar;  // as it came back from create
  ValueFree(&cols[7].value);
  cols[7].width = 25;
  ValueAlloc(25, &cols[7].value, nullptr);
  ASSERT_TRUE(Attach(kDataDbase, "t.dbf", cols));
  EXPECT_EQ(source_.rowCount, 1000u);
  ASSERT_TRUE(Open(kFileModeRead));
  for (uint32_t r = 1; r <= 1000; ++r) {
    ASSERT_TRUE(Read(cols, r));
    ASSERT_EQ(RowLine(cols), lines[r - 1]) << r;
  }
  // Row 1001 lies past the count of 1000.
  EXPECT_FALSE(Read(cols, 1001));
  EXPECT_TRUE(Release());
}

TEST_F(DbaseFileTest, UpdateRewritesOneRecordInPlace) {
  std::vector<std::string> lines;
  WriteThousand(&lines);
  Columns cols(AllTypes());
  cols[7].value.kind = kFieldChar;
  cols[7].width = 25;
  ValueAlloc(25, &cols[7].value, nullptr);
  ASSERT_TRUE(Attach(kDataDbase, "t.dbf", cols));
  ASSERT_TRUE(Open(kFileModeWrite));
  ASSERT_TRUE(Read(cols, 500));
  FillRow(cols, 777);
  // It rounds to 99999.99, eight characters, which just fits N 8,2.
  cols.V(1).u.d = 99999.994;  // the widest N 8,2 holds, once rounded
  ASSERT_TRUE(Update(cols, 500));
  EXPECT_EQ(source_.currentRow, 500u);
  // Update reaches only existing rows.
  EXPECT_FALSE(Update(cols, 1001));
  // Values the fields cannot hold refuse the update and leave the record:
  // a Decimal past its width, a Float past the N 19,9 it is kept in.
  for (double* d : {&cols.V(1).u.d, &cols.V(6).u.d}) {
    const double kept = *d;
    *d = 1e9;
    ErrorClear();
    EXPECT_FALSE(Update(cols, 500));
    EXPECT_EQ(ErrorLastCode(), kErrValueRefused);
    *d = kept;
  }
  ASSERT_TRUE(Release());
  ASSERT_TRUE(Open(kFileModeRead));
  for (uint32_t r : {499u, 500u, 501u}) {
    ASSERT_TRUE(Read(cols, r));
    if (r != 500) {
      EXPECT_EQ(RowLine(cols), lines[r - 1]);
    }
  }
  ASSERT_TRUE(Read(cols, 500));
  EXPECT_EQ(cols.Text(0), "row \"777\"");
  EXPECT_DOUBLE_EQ(cols.V(1).u.d, 99999.99);
  EXPECT_EQ(cols.V(2).u.i, 777 * 100003 - 50000000);
  EXPECT_TRUE(Release());
  // Updates rewrite in place and never change the record count.
  EXPECT_EQ(LoadU32(Contents("t.dbf"), 4), 1000u);
}

// Logicals, blank dates and empty numbers (blanks or asterisks: no value in
// a Decimal column, 0 in an Integer one), as other programs write them.
TEST_F(DbfTest, ReadsLogicalsAndBlankDatesAsOtherProgramsWriteThem) {
  // Each record is 1 + 8 + 5 + 11 = 25 characters, and the flag byte makes 26. The rows cover
  // upper- and lower-case logicals, dates with letters, zeros, blanks or month 13, and numbers
  // with text, exponents, overflow or asterisks.
  std::vector<std::vector<std::string>> records = {
      {"y", "20200131", " 12.5", "         -7"}, {"N", "        ", " -1.0", " 2147483647"},
      {" ", "2020ab31", "     ", "           "}, {"T", "00000000", "  0.0", "           "},
      {"t", "202101  ", "  x.5", "99999999999"}, {"?", "20211301", "  1e1", "          0"},
      {"F", "20200131", "*****", "***********"}, {"F", "20200131", "  ***", "        ***"}};
  std::string bytes = Header({Descriptor("L", 'L', 1), Descriptor("D", 'D', 8),
                              Descriptor("N", 'N', 5, 1), Descriptor("I", 'N', 11)},
                             uint32_t(records.size()));
  for (auto& r : records) {
    ASSERT_EQ(r[0].size() + r[1].size() + r[2].size() + r[3].size(), 25u);
    bytes += " " + r[0] + r[1] + r[2] + r[3];
  }
  bytes += "\x1A";
  dir_.Write("l.dbf", bytes);
  Columns cols({{"L", kFieldLogical, 1, 0},
                {"D", kFieldDate, 8, 0},
                {"N", kFieldDecimal, 5, 1},
                {"I", kFieldInteger, 11, 0}});
  ASSERT_TRUE(Attach(kDataDbase, "l.dbf", cols));
  ASSERT_TRUE(Open(kFileModeRead));
  struct Expect {
    int logical;
    DateRec date;
    double number;
    // A true logical comes from 'y', 'T' and 't'. Blank, zero, partial and lettered dates read as
    // 0,0,0, while month 13 is kept as read. A blank or starred Decimal reads as -DBL_MAX, "x.5"
    // as 0, and "1e1" as 10. Blanks, stars and the eleven nines all read as 0 in the Integer.
    int32_t integer;
  } rows[] = {
      {1, {2020, 1, 31}, 12.5, -7},
      {0, {0, 0, 0}, -1.0, 2147483647},
      {0, {0, 0, 0}, -DBL_MAX, 0},
      {1, {0, 0, 0}, 0, 0},
      {1, {0, 0, 0}, 0, 0},
      {0, {2021, 13, 1}, 10, 0},
      {0, {2020, 1, 31}, -DBL_MAX, 0},
      {0, {2020, 1, 31}, -DBL_MAX, 0},
  };
  for (uint32_t r = 1; r <= records.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(Read(cols, r));
    EXPECT_EQ(cols.V(0).u.b, rows[r - 1].logical);
    EXPECT_EQ(cols.V(1).u.date.year, rows[r - 1].date.year);
    EXPECT_EQ(cols.V(1).u.date.month, rows[r - 1].date.month);
    EXPECT_EQ(cols.V(1).u.date.day, rows[r - 1].date.day);
    EXPECT_DOUBLE_EQ(cols.V(2).u.d, rows[r - 1].number);
    EXPECT_EQ(cols.V(3).u.i, rows[r - 1].integer);
  }
  char text[32];
  // Record 8 was the last one read; its empty Decimal turns into empty text.
  EXPECT_STREQ(ValueToText(&cols.V(2), text, sizeof text, 1, 0), "");
  EXPECT_TRUE(Release());

  // A row rewritten as it was read keeps its empty number empty.
  ASSERT_TRUE(Open(kFileModeWrite));
  ASSERT_TRUE(Read(cols, 7));
  ASSERT_TRUE(Update(cols, 7));
  ASSERT_TRUE(Release());
  // The offset is 32 + 128 + 1 + 6 * 26 = 317, the start of record 7.
  const size_t record7 = size_t(32 + 32 * 4 + 1 + 6 * 26);
  // The empty Decimal goes back as five blanks, while the Integer's asterisks, which read as 0,
  // come back as a right-aligned 0.
  EXPECT_EQ(Contents("l.dbf").substr(record7, 26), " F20200131" + std::string(15, ' ') + "0");
}

TEST_F(DbfTest, AttachRefusesDisagreeingColumns) {
  std::string bytes = Header({Descriptor("C", 'C', 5), Descriptor("M", 'M', 10),
                              Descriptor("N", 'N', 8, 2), Descriptor("I", 'N', 11)},
                             0) +
                      "\x1A";
  dir_.Write("a.dbf", bytes);
  struct Case {
    const char* what;
    // The M field is never matched by a column: three columns fit the four fields, and naming the
    // memo as a column fails.
    std::vector<Col> cols;
    bool ok;
  } cases[] = {
      {"agreeing", {{"C", 1, 5, 0}, {"N", 2, 8, 2}, {"I", 3, 0, 0}}, true},
      {"integer over text", {{"C", 3, 0, 0}, {"N", 2, 8, 2}, {"I", 3, 0, 0}}, true},
      {"float over N 8,2", {{"C", 1, 5, 0}, {"N", 8, 8, 2}, {"I", 3, 0, 0}}, false},
      {"char width 6", {{"C", 1, 6, 0}, {"N", 2, 8, 2}, {"I", 3, 0, 0}}, false},
      {"decimals 3", {{"C", 1, 5, 0}, {"N", 2, 8, 3}, {"I", 3, 0, 0}}, false},
      {"smallint over N 11", {{"C", 1, 5, 0}, {"N", 2, 8, 2}, {"I", 4, 0, 0}}, false},
      {"memo counted", {{"C", 1, 5, 0}, {"M", 9, 10, 0}, {"N", 2, 8, 2}, {"I", 3, 0, 0}}, false},
      {"one short", {{"C", 1, 5, 0}, {"N", 2, 8, 2}}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Columns cols(c.cols);
    EXPECT_EQ(Attach(kDataDbase, "a.dbf", cols), c.ok);
    Unbind();
  }
  // With the width flag a Decimal column counts the point and the decimals,
  // and a Float column takes any N field.
  Columns wide({{"C", 1, 5, 0}, {"N", 2, 11, 2}, {"I", 8, 0, 0}});
  // The last argument is the width flag, which changes how widths are compared and set.
  EXPECT_TRUE(Attach(kDataDbase, "a.dbf", wide, 1));
  EXPECT_EQ(wide[1].width, 11);
  EXPECT_EQ(wide[2].width, 11);
}

TEST_F(DbfTest, DescribeNamesColumnsAndRefusesUnknownLetters) {
  std::string bytes = Header({Descriptor("ROAD_NAME", 'C', 30), Descriptor("MEMO", 'M', 10),
                              Descriptor("AREA", 'N', 9, 3), Descriptor("BIG", 'F', 19, 11),
                              Descriptor("SEEN", 'D', 8), Descriptor("OK", 'L', 1)},
                             0) +
                      "\x1A";
  dir_.Write("d.dbf", bytes);
  // Both runs describe the same file, with the width flag off and then on.
  for (uint16_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Bind(kDataDbase, "d.dbf", flag);
    DataDescription table{};
    ASSERT_TRUE(driver_->describe(&source_, &table));
    // Six descriptors give five columns, because the M field is left out.
    ASSERT_EQ(table.fieldCount, 5u);
    struct Expect {
      const char* name;
      uint8_t type, width, decimals;
    } expect[] = {{"Road_name", kFieldChar, 30, 0},
                  {"Area", kFieldDecimal, uint8_t(flag ? 13 : 9), 3},
                  {"Big", uint8_t(flag ? kFieldFloat : kFieldDecimal), 19, 11},
                  {"Seen", kFieldDate, 8, 0},
                  {"Ok", kFieldLogical, 1, 0}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_STREQ(table.fields[i].name, expect[i].name);
      EXPECT_EQ(table.fields[i].value.kind, expect[i].type) << i;
      EXPECT_EQ(table.fields[i].width, expect[i].width) << i;
      EXPECT_EQ(table.fields[i].decimals, expect[i].decimals) << i;
    }
    MemFree(table.fields);
    EXPECT_TRUE(driver_->hasMemo(&source_));
    Unbind();
  }
  // The 'Y' field makes describe fail as a whole, with the field-type error, even though the C
  // field is acceptable.
  dir_.Write("y.dbf", Header({Descriptor("A", 'C', 3), Descriptor("CUR", 'Y', 8)}, 0) + "\x1A");
  Bind(kDataDbase, "y.dbf");
  DataDescription table{};
  EXPECT_FALSE(driver_->describe(&source_, &table));
  EXPECT_TRUE(Pushed(kErrDbaseFieldType));
  EXPECT_FALSE(driver_->hasMemo(&source_));
}

// A number field is described only as a column a table definition declares
// as it is: a Decimal of at most 20 characters with room for a digit and the
// point before its decimals (or, with the width flag, a Float past that).
TEST_F(DbfTest, DescribeRefusesNumberFieldsNoDecimalDeclares) {
  // N 20,18 fits, since 18 decimals plus a digit and a point make 20. N 5,4 would need 6 and N 2,1
  // would need 3, so both are refused. N 21 is too wide. F 24,15 is refused without the flag and
  // becomes a Float with it.
  struct Case {
    char letter;
    uint8_t width, decimals;
    uint16_t flag;
    uint8_t type;  // the column described; 0 refused
  } cases[] = {
      {'N', 20, 18, 0, kFieldDecimal},
      {'N', 2, 0, 0, kFieldDecimal},
      {'N', 21, 0, 0, 0},
      {'F', 24, 15, 0, 0},
      {'N', 5, 4, 0, 0},
      {'N', 2, 1, 0, 0},
      {'N', 10, 9, 1, kFieldDecimal},
      {'N', 24, 15, 1, kFieldFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.width) + "," +
                 std::to_string(c.decimals) + " flag " + std::to_string(c.flag));
    dir_.Write("n.dbf", Header({Descriptor("NUM", c.letter, c.width, c.decimals)}, 0) + "\x1A");
    ErrorClear();
    Bind(kDataDbase, "n.dbf", c.flag);
    DataDescription table{};
    EXPECT_EQ(driver_->describe(&source_, &table), c.type ? 1 : 0);
    if (c.type) {
      ASSERT_EQ(table.fieldCount, 1u);
      EXPECT_EQ(table.fields[0].value.kind, c.type);
    } else {
      EXPECT_TRUE(Pushed(kErrDbaseFieldType));
    }
    MemFree(table.fields);
    Unbind();
  }
}

TEST_F(DbfTest, CreateRefusesMemoAndTooManyColumns) {
  // A Memo column cannot be created in a dBASE table.
  Columns memo({{"a", kFieldChar, 5, 0}, {"m", kFieldMemo, 10, 0}});
  EXPECT_FALSE(Create(kDataDbase, "m.dbf", memo));
  // 251 one-byte Logical columns are refused for their number alone.
  std::vector<Col> many(251, Col{"c", kFieldLogical, 1, 0});
  Columns wide(many);
  EXPECT_FALSE(Create(kDataDbase, "w.dbf", wide));
  EXPECT_TRUE(Pushed(kErrTooManyColumns));
}

// Texts are kept in the file's charset and read in the library's.
TEST_F(DbfTest, CharTextsCrossTheFileCharset) {
  ASSERT_EQ(CharsetInit(), 1);
  int oem = CharsetFromName("CodePage437");
  ASSERT_GT(oem, 0);
  // The same bytes go through the dBASE driver and the native one, which differ only in how the
  // text is padded.
  for (uint8_t kind : {kDataDbase, kDataNative}) {
    SCOPED_TRACE(int(kind));
    Columns cols({{"name", kFieldChar, 6, 0}});
    Bind(kind, kind == kDataDbase ? "oem.dbf" : "oem.dat");
    // The file's charset is set before create, so both the write and the read convert through it.
    source_.params.words[2] = uint32_t(oem);
    source_.columnCount = 1;
    int32_t n = 1;
    ASSERT_TRUE(driver_->create(&source_, cols.data(), n));
    ASSERT_TRUE(driver_->attach(&source_, cols.data(), &n));
    ASSERT_TRUE(Open(kFileModeWrite));
    cols.SetText(0, "\xC4pfel");  // in WindowsLatin1
    ASSERT_EQ(Insert(cols), 1u);
    // The text is cleared so that the read must fill it back in.
    cols.SetText(0, "");
    ASSERT_TRUE(Read(cols, 1));
    EXPECT_EQ(cols.Text(0), "\xC4pfel");
    ASSERT_TRUE(Release());
    std::string bytes = Contents(kind == kDataDbase ? "oem.dbf" : "oem.dat");
    // Offset 66 skips the 65-byte header and the record's flag byte. dBASE pads with a blank,
    // while the native file ends the text with a zero byte.
    EXPECT_EQ(bytes.substr(32 + 32 + 1 + 1, 6),
              kind == kDataDbase ? std::string("\x8Epfel ") : std::string("\x8Epfel\0", 6));
  }
}

// ----- other readers -----

// Runs a Python script on a file; its standard output.
std::string RunPython(const std::string& script, const std::string& path) {
  // The temporary directory holds the script until the command has finished.
  testsupport::TempDir dir;
  std::string file = dir.Write("oracle.py", script);
  std::string out;
  EXPECT_TRUE(testsupport::RunCommand(
      std::string(testsupport::kPython) + " '" + file + "' '" + path + "'", &out));
  return out;
}

// The rows of t.dbf as python3-dbfread prints them, one line per record.
std::string DbfreadLines(const std::string& path) {
  // The printed format mirrors RowLine field by field, so the two outputs compare as plain text.
  // Strict decoding fails on any byte latin1 cannot map.
  std::string script =
      "import sys\n"
      "from dbfread import DBF\n"
      "t = DBF(sys.argv[1], encoding='latin1', char_decode_errors='strict')\n"
      "out = []\n"
      "for r in t:\n"
      "  v = list(r.values())\n"
      "  d = v[4].isoformat() if v[4] else ''\n"
      "  out.append('%s|%.2f|%d|%d|%s|%d|%.9f|%s' % (v[0], v[1], v[2], v[3], d, 1 if v[5] else 0,"
      " v[6], v[7]))\n"
      "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('latin1'))\n";
  return RunPython(script, path);
}

TEST_F(DbaseFileTest, WrittenFilesReadTheSameInDbfreadAndDbfdump) {
  if (!testsupport::HavePythonModule("dbfread") ||
      !testsupport::HaveCommand("command -v dbfdump")) {
    GTEST_SKIP() << "python3-dbfread or dbfdump missing";
  }
  std::vector<std::string> lines;
  WriteThousand(&lines);
  std::string all;
  for (auto& l : lines) all += l + "\n";
  EXPECT_EQ(DbfreadLines(PathOf("t.dbf")), all);

  // dbfdump prints the header row and then each record's fields, in their
  // file text with the trailing blanks cut.
  std::string out;
  // The options select the output format whose "Record: " and "name: value" lines are parsed
  // below.
  ASSERT_TRUE(testsupport::RunCommand("dbfdump -m -r '" + PathOf("t.dbf") + "'", &out));
  std::istringstream in(out);
  std::string line;
  int records = 0, values = 0;
  std::map<std::string, std::string> first;
  while (std::getline(in, line)) {
    if (line.rfind("Record: ", 0) == 0) {
      ++records;
      continue;
    }
    size_t colon = line.find(':');
    // Only the lines of the first record are collected; records is 1 while they are read.
    if (colon == std::string::npos || records != 1) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    first[key] = value;
    ++values;
  }
  EXPECT_EQ(records, 1000);
  // Eight values prove that each field of the first record was printed exactly once.
  EXPECT_EQ(values, 8);
  EXPECT_EQ(first["NAME"], "row \"1\"");
  EXPECT_EQ(first["AMOUNT"], "-298.75");
  EXPECT_EQ(first["COUNT"], "-49899997");
  EXPECT_EQ(first["SMALL"], "-14969");
  EXPECT_EQ(first["WHEN"], "19910202");
  EXPECT_EQ(first["FLAG"], "F");
  EXPECT_EQ(first["RATIO"], "0.142857143");
  EXPECT_EQ(first["CODE"], "c1");
}

// Every .dbf of the shared data through the dBASE driver, against
// python3-dbfread: the files the driver describes read value for value; the
// others are refused at describe for a field it does not take (a letter, or
// a number field no Decimal column declares, as nc.dbf's N 24,15).
TEST_F(DbfTest, SharedDataFilesReadAsDbfreadReadsThem) {
  if (!testsupport::HavePythonModule("dbfread")) GTEST_SKIP() << "python3-dbfread missing";
  std::vector<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(GSB_SHARED_DATA_DIR)) {
    std::string ext = e.path().extension().string();
    if (ext == ".dbf" || ext == ".DBF") files.push_back(e.path().string());
  }
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ErrorClear();
    Unbind();
    // The source is set up by hand for each file, with the charset of the current table in the
    // same parameter slot the charset test uses.
    source_.kind = kDataDbase;
    source_.file = FileTableAddName(path.c_str(), kFileKindDbase);
    source_.params.words[2] = uint32_t(CurrentTableCharset());
    driver_ = DbaseDataDriver();
    DataDescription table{};
    if (!driver_->describe(&source_, &table)) {
      // Refused: either not a dBASE file by its header, or a field the
      // driver does not take (721).
      DbfFile* f = nullptr;
      int16_t r = DbfOpen(source_.file, &f, kFileModeRead, nullptr);
      if (f) DbfClose(f);
      // A refusal must be explained either by the header check in the record layer or by a
      // field-type error pushed during describe.
      EXPECT_TRUE(r == kDbfNotDbase || Pushed(kErrDbaseFieldType)) << r;
      Unbind();
      continue;
    }
    std::vector<Col> spec;
    for (uint32_t i = 0; i < table.fieldCount; ++i) {
      const FieldDef& f = table.fields[i];
      // The columns are declared exactly as describe reported them, so attach must accept them.
      spec.push_back({f.name, f.value.kind, f.width, f.decimals});
    }
    Columns cols(spec);
    MemFree(table.fields);
    source_.columnCount = cols.size();
    int32_t n = cols.size();
    ASSERT_TRUE(driver_->attach(&source_, cols.data(), &n));
    ASSERT_TRUE(Open(kFileModeRead));
    std::string ours;
    for (uint32_t r = 1; r <= source_.rowCount; ++r) {
      // A failed read means a deleted record. It is skipped, as dbfread's iteration skips deleted
      // records.
      if (!Read(cols, r)) continue;  // deleted
      for (int32_t i = 0; i < cols.size(); ++i) {
        const Value& v = cols.V(size_t(i));
        char text[64];
        switch (v.kind) {
          case kFieldChar:
            ours += cols.Text(size_t(i));
            break;
          case kFieldDecimal:
          case kFieldFloat:
            // Fifteen significant digits on both sides hide the last bits of parsing differences.
            std::snprintf(text, sizeof text, "%.15g", v.u.d);
            ours += text;
            break;
          case kFieldDate:
            if (v.u.date.month) {
              std::snprintf(text, sizeof text, "%04d-%02d-%02d", v.u.date.year, v.u.date.month,
                            v.u.date.day);
              ours += text;
            }
            break;
          case kFieldLogical:
            ours += v.u.b ? "1" : "0";
            break;
        }
        ours += i + 1 < cols.size() ? "|" : "\n";
      }
    }
    ASSERT_TRUE(Release());
    Unbind();

    // M and P fields are dropped, as describe drops memo fields. Text is stripped of trailing
    // characters 0 to 32, and None numbers print as 0.
    std::string script =
        "import sys\n"
        "from dbfread import DBF\n"
        "t = DBF(sys.argv[1], encoding='latin1', ignore_missing_memofile=True)\n"
        "names = [f.name for f in t.fields if f.type not in 'MP']\n"
        "types = {f.name: f.type for f in t.fields}\n"
        "out = []\n"
        "for r in t:\n"
        "  row = []\n"
        "  for n in names:\n"
        "    v = r[n]\n"
        "    ty = types[n]\n"
        "    if ty in 'NF': row.append('%.15g' % float(v if v is not None else 0))\n"
        "    elif ty == 'D': row.append(v.isoformat() if v else '')\n"
        "    elif ty == 'L': row.append('1' if v else '0')\n"
        "    else: row.append(v.rstrip(''.join(map(chr, range(33)))))\n"
        "  out.append('|'.join(row) + '\\n')\n"
        "sys.stdout.buffer.write(''.join(out).encode('latin1'))\n";
    EXPECT_EQ(ours, RunPython(script, path));
    ++compared;
  }
  // At least seven of the shared files must be read and compared, not just refused.
  EXPECT_GE(compared, 7);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace maptablestest
