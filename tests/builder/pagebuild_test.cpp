/*
 * Checks the builder of paged keyed files: the header block's layout, the packed header date and
 * its parsing, the filling of one page, a multi-page build read back through QIndexedFile,
 * ordering errors, raw areas padded to whole pages, and file errors. Each test builds into a
 * TempDir and then checks the raw bytes or reads them back. KeyFileBuild supplies page keys, and
 * Params fixes 8-byte entry keys and 4-byte entry data, which the capacity figures in the comments
 * below rely on.
 */
#include "builder/pagebuild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/pagefile.h"
#include "platform/env.h"
#include "tests/builder/builder_support.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::ReadAll;
using testsupport::TempDir;

constexpr uint32_t kSignature = 0x12345678;  // not one whose length is checked

// A keyed file whose records are their keys: a page opens on its first key.
class KeyFileBuild : public QIndexedFileBuild {
 public:
  using QIndexedFileBuild::QIndexedFileBuild;
  // The tests pass the key string itself as the record, so each page key equals the entry key; 8
  // bytes matches pageKeyLength 8 in Params.
  void MakeKey(const void* record, uint8_t* key) override { std::memcpy(key, record, 8); }
};

// Tests that pass pageKeyLength 0 also pass a null record and use the base QIndexedFileBuild,
// which has no MakeKey override.
QIndexedFileBuildParams Params(uint32_t pageSize, uint32_t pageKeyLength) {
  QIndexedFileBuildParams p;
  p.pageSize = pageSize;
  p.entryKeyLength = 8;
  p.entryDataLength = 4;
  p.pageKeyLength = pageKeyLength;
  p.signature = kSignature;
  // This date gives the "3/2024" text that opens the header and the packed 13127 at offset 270.
  p.dateText = "20240307";
  return p;
}

// Zero padding to eight digits keeps byte order equal to numeric order and the length equal to
// entryKeyLength; Key(5) is "00000005".
std::string Key(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", i);
  return text;
}

TEST(PageBuildTest, HeaderBlock) {
  TempDir dir;
  std::string path = dir.File("h.idx");
  {
    QIndexedFileBuild b(Params(1024, 8), path.c_str(), nullptr, nullptr);
    ASSERT_TRUE(b.Ok()) << b.Error().Detail();
    EXPECT_TRUE(b.Close());
  }
  // Nothing was added, so the file is the header alone: one 1024-byte page.
  std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 1024u);
  auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(bytes.substr(0, 8), "3/2024\r\n");
  // The text part of the header ends in CRLF and a 0x1A byte inside the first 256 bytes, and zeros
  // fill the rest.
  size_t end = bytes.find('\x1A');
  ASSERT_LT(end, 256u);
  EXPECT_EQ(bytes.substr(end - 2, 2), "\r\n");
  for (size_t i = end + 1; i < 256; ++i) EXPECT_EQ(h[i], 0) << i;
  // Binary fields start at 256, little-endian: the signature, the page size at both 264 and 266,
  // the date at 270, and the three key and data lengths from 284; the fields at 260, 268 and 280
  // are zero for this build.
  EXPECT_EQ(QLoadU32LE(h + 256), kSignature);
  EXPECT_EQ(QLoadU32LE(h + 260), 0u);
  EXPECT_EQ(QLoadU16LE(h + 264), 1024);
  EXPECT_EQ(QLoadU16LE(h + 266), 1024);
  EXPECT_EQ(QLoadU16LE(h + 268), 0);
  EXPECT_EQ(QLoadU16LE(h + 270), 13127);  // ((3 - 1) + 34 x 12) x 32 + 7
  EXPECT_EQ(QLoadU32LE(h + 280), 0u);
  EXPECT_EQ(QLoadU32LE(h + 284), 8u);
  EXPECT_EQ(QLoadU32LE(h + 288), 8u);
  EXPECT_EQ(QLoadU32LE(h + 292), 4u);
  // The check value is computed over the whole 1024-byte block.
  EXPECT_TRUE(QPageCheckValueValid(h, 1024));
}

TEST(PageBuildTest, DatesOfTheHeader) {
  EXPECT_EQ(QPackedDate(1990, 1, 1), 1);
  EXPECT_EQ(QPackedDate(2024, 3, 7), 13127);
  int y, m, d;
  EXPECT_TRUE(QParseDateText("19991231", &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 19991231);
  // Refused in turn: seven digits, month 13, a year before 1990, dashes, and day 00.
  for (const char* bad : {"1999123", "19991301", "19891231", "1999-1-1", "20240300"})
    EXPECT_FALSE(QParseDateText(bad, &y, &m, &d)) << bad;
  EXPECT_TRUE(QParseDateText(QTodayDateText().c_str(), &y, &m, &d));

  TempDir dir;
  QIndexedFileBuildParams p = Params(1024, 0);
  p.dateText = "2024-3-7";
  QIndexedFileBuild b(p, dir.File("d.idx").c_str(), nullptr, nullptr);
  // An unreadable date fails the constructor itself, with the text quoted in the detail.
  EXPECT_EQ(b.Error().Code(), Q_ERROR_INVALID_DATA);
  EXPECT_STREQ(b.Error().Detail(), "Invalid date text 2024-3-7");
}

TEST(PageBuildTest, PageOf8192BytesHolds681TwelveByteKeys) {
  // An 8192-byte page, 12-byte keys and no entry data: 681 entries take 681 x 12 + 8 = 8180 bytes,
  // which fits under 8190.
  QIndexedFilePageBuild page(8192, 12, 0);
  char key[13];
  for (int i = 0; i < 681; ++i) {
    std::snprintf(key, sizeof key, "%012d", i);
    ASSERT_TRUE(page.AddEntry(key, nullptr, nullptr)) << i;
  }
  EXPECT_FALSE(page.AddEntry(key, nullptr, nullptr));  // (681 + 1) x 12 + 8 > 8190
  EXPECT_EQ(page.Count(), 681u);
  // Entry 0 lies highest; the reader over the page finds them all.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page.Block()) + 8190 - 12, 12), "000000000000");
  std::snprintf(key, sizeof key, "%012d", 500);
  EXPECT_EQ(page.Reader().Find(key), 500);
  page.Clear();
  EXPECT_EQ(page.Count(), 0u);
  // After Clear, the first four bytes hold 8190, the same bound as the capacity check above.
  EXPECT_EQ(QLoadU32LE(page.Block()), 8190u);
}

// Entries over many pages come back through the page-file reader: the key
// tree names the right page of every key.
TEST(PageBuildTest, KeyedFileReadsBack) {
  TempDir dir;
  std::string path = dir.File("k.idx");
  // Keys are multiples of 3, so every third number is absent; 2000 keys at 84 per page need (2000
  // + 83) / 84 = 24 pages.
  const int count = 2000;
  int64_t root = -1;
  {
    KeyFileBuild b(Params(1024, 8), path.c_str(), nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
      std::string key = Key(i * 3);
      uint8_t data[4];
      QStoreU32LE(data, uint32_t(i));
      ASSERT_TRUE(b.Add(key.data(), data, key.data())) << b.Error().Detail();
    }
    // Finish returns the offset of the root; it is above zero because the header holds offset 0.
    root = b.Finish();
    ASSERT_GT(root, 0);
    EXPECT_EQ(b.PageCount(), (count + 83) / 84u);  // (84 + 1) x 12 + 8 > 1022
    ASSERT_TRUE(b.Close());
  }
  // Only whole pages are written.
  EXPECT_EQ(ReadAll(path).size() % 1024, 0u);
  QError error;
  // The reader opens with the same signature and key length as the build.
  QIndexedFile file(path.c_str(), kSignature, 8, nullptr, &error);
  ASSERT_TRUE(file.IsOpen()) << error.Detail();
  ASSERT_TRUE(file.OpenIndex(uint64_t(root))) << error.Detail();
  for (int i = 0; i < count; i += 7) {
    std::string key = Key(i * 3);
    uint32_t position = 0;
    ASSERT_TRUE(file.Find(key.data(), &position)) << key;
    uint8_t data[4];
    ASSERT_TRUE(file.Page().GetEntry(int32_t(QPositionEntry(position)), nullptr, data));
    EXPECT_EQ(QLoadU32LE(data), uint32_t(i));
  }
  uint32_t position = 0;
  // "00000001" is not a multiple of 3, so it is absent.
  EXPECT_FALSE(file.Find(Key(1).data(), &position));
}

TEST(PageBuildTest, KeysOutOfOrderAreRefused) {
  TempDir dir;
  // Page keys: the second page opens on a key below the first page's.
  {
    KeyFileBuild b(Params(1024, 8), dir.File("a.idx").c_str(), nullptr, nullptr);
    // 84 keys fill exactly one page, so the next key opens page two, whose page key "00000005" is
    // below page one's "00000100".
    for (int i = 0; i < 84; ++i)
      ASSERT_TRUE(b.Add(Key(100 + i).data(), "data", Key(100 + i).data()));
    EXPECT_FALSE(b.Add(Key(5).data(), "data", Key(5).data()));
    EXPECT_STREQ(b.Error().Detail(), "Keys are unordered in QIndexedFileBuild (no sort)");
    EXPECT_FALSE(b.Add(Key(500).data(), "data", Key(500).data()));  // the error stands
  }
  // Entry keys, when nothing sorts the page keys.
  {
    QIndexedFileBuild b(Params(1024, 0), dir.File("b.idx").c_str(), nullptr, nullptr);
    ASSERT_TRUE(b.Add(Key(2).data(), "data", nullptr));
    // An equal key is accepted; only a key below the previous one is refused.
    ASSERT_TRUE(b.Add(Key(2).data(), "data", nullptr));
    EXPECT_FALSE(b.Add(Key(1).data(), "data", nullptr));
    EXPECT_STREQ(b.Error().Detail(), "Keys are unordered in QIndexedFileBuild (no sort)");
  }
}

TEST(PageBuildTest, AreasAreWholePages) {
  TempDir dir;
  std::string path = dir.File("area.idx");
  std::string text(1500, 'x');
  int64_t at = -1;
  {
    QIndexedFileBuild b(Params(1024, 0), path.c_str(), nullptr, nullptr);
    // 1500 bytes go right after the header at offset 1024 and are rounded up to two pages, so the
    // file is 3072 bytes with zeros from 2524.
    at = b.WriteArea(text.data(), uint32_t(text.size()));
    EXPECT_TRUE(b.Close());
  }
  EXPECT_EQ(at, 1024);
  std::string bytes = ReadAll(path);
  EXPECT_EQ(bytes.size(), 3 * 1024u);
  EXPECT_EQ(bytes.substr(1024, 1500), text);
  EXPECT_EQ(bytes.substr(2524), std::string(3072 - 2524, '\0'));
}

TEST(PageBuildTest, FileErrorsNameTheFile) {
  TempDir dir;
  std::string missing = dir.File("no/such/folder/x.idx");
  QIndexedFileBuild a(Params(1024, 0), missing.c_str(), nullptr, nullptr);
  // The errno of the failed open is kept, and the detail is the path alone.
  EXPECT_EQ(a.Error().Code(), ENOENT);
  EXPECT_EQ(a.Error().Detail(), missing);
  // A build whose open failed refuses every later Add.
  EXPECT_FALSE(a.Add(Key(1).data(), "data", nullptr));

  // A 1536-byte limit lets the header be written but not the first page, so the first Add fails
  // and Close fails too.
  buildertest::FullDisk full(platform::Env::Current(), 1024 + 512);  // a header, half a page
  platform::ScopedEnv scoped(full);
  KeyFileBuild b(Params(1024, 8), dir.File("full.idx").c_str(), nullptr, nullptr);
  ASSERT_TRUE(b.Ok());
  EXPECT_FALSE(b.Add(Key(1).data(), "data", Key(1).data()));
  EXPECT_STREQ(b.Error().Detail(), "Unable to allocate space for page");
  EXPECT_FALSE(b.Close());
}

}  // namespace

}  // namespace GSB_UNITY_ID
