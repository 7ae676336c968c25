// Damaged worksheets through the interface: every fixture of tests/data/xls
// and tests/data/wks, cut short at its record boundaries and with single
// bytes changed where they steer the readers (record headers, the first
// fields of each record, the compound container's header, allocation
// table and directory), is registered, every row fetched, and the table
// opened again from its definition. Each copy either reads or fails with
// one of the codes the worksheet sources give for a file they cannot read;
// never a crash, a hang or a read outside the file (the sanitizer build
// runs the same sweep).
//
// Below the sweep, the damaged copies that once crashed a reader, by name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "layerio.h"
#include "formats/cfb.h"
#include "platform/env.h"
#include "tests/mapfile/tables/session_fixture.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

// The codes a registration of a damaged worksheet may end with: the file
// cannot be read, is no worksheet, is protected or of an old format (521,
// 522, 523, 876); its range is empty or too wide (529, 732); its row
// formats cannot be loaded (585).
const std::set<int32_t> kRefusals = {521, 522, 523, 529, 585, 732, 876};

uint16_t U16At(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
uint32_t U32At(const std::string& b, size_t at) {
  return uint32_t(U16At(b, at)) | (uint32_t(U16At(b, at + 2)) << 16);
}

struct Variant {
  std::string what;
  std::string bytes;
};

// Single-byte changes and cuts of one file. The value set at a position
// rotates through five with the position, so that the bytes of one field
// see different ones.
class Mutations {
 public:
  explicit Mutations(const std::string& original) : original_(original) {}

  void Byte(size_t at) {
    if (at >= original_.size()) return;
    const uint8_t was = uint8_t(original_[at]);
    const uint8_t choices[5] = {0x00, 0xFF, uint8_t(was + 1), uint8_t(was - 1),
                                uint8_t(was ^ 0x80)};
    const uint8_t v = choices[at % 5];
    if (v == was) return;
    std::string copy = original_;
    copy[at] = char(v);
    char what[48];
    std::snprintf(what, sizeof what, "byte %zu = 0x%02X", at, v);
    out_.push_back({what, std::move(copy)});
  }
  void Cut(size_t at) {
    if (at >= original_.size() || !cuts_.insert(at).second) return;
    out_.push_back({"cut at " + std::to_string(at), original_.substr(0, at)});
  }

  // The records of a stream of {u16 type, u16 length, data} that lies at
  // `base` in the file: each header's four bytes, the first fields of the
  // first two records of each type (the others of a type add nothing), and
  // cuts at and inside each record.
  void Records(size_t base, size_t end) {
    std::map<uint16_t, int> seen;
    size_t at = base;
    while (end - at >= 4) {
      const uint16_t type = U16At(original_, at);
      const size_t length = U16At(original_, at + 2);
      Cut(at);
      for (size_t k = 0; k < 4; ++k) Byte(at + k);
      if (seen[type]++ < 2)
        for (size_t k = 0; k < std::min<size_t>(length, 8); ++k) Byte(at + 4 + k);
      if (length > 8) Cut(at + 4 + length / 2);
      if (length > end - at - 4) break;
      at += 4 + length;
    }
  }

  // The compound container: the header's fields, the first entries of the
  // allocation tables and every directory entry's name length, type, links,
  // start and size.
  void Container() {
    for (size_t at = 0x18; at < 0x4C + 16; ++at) Byte(at);
    const size_t sector = size_t(1) << U16At(original_, 0x1E);
    auto sectorAt = [&](uint32_t n) { return (size_t(n) + 1) * sector; };
    for (size_t k = 0; k < 32; ++k) Byte(sectorAt(U32At(original_, 0x4C)) + k);
    if (U32At(original_, 0x3C) < 0xFFFFFFFA)
      for (size_t k = 0; k < 32; ++k) Byte(sectorAt(U32At(original_, 0x3C)) + k);
    const size_t dir = sectorAt(U32At(original_, 0x30));
    for (size_t entry = dir; entry + 128 <= std::min(original_.size(), dir + sector);
         entry += 128) {
      for (size_t k : {64, 65, 66, 68, 72, 76, 116, 117, 118, 120, 121, 122, 123}) Byte(entry + k);
    }
    for (size_t at = sector; at < original_.size(); at += sector) Cut(at);
  }

  std::vector<Variant> Take() { return std::move(out_); }

 private:
  const std::string& original_;
  std::set<size_t> cuts_;
  std::vector<Variant> out_;
};

std::string Fixture(const std::string& name) { return testsupport::FixturePath(name); }

// The variants of one fixture: its record stream, found inside a compound
// container when it is one.
std::vector<Variant> VariantsOf(const std::string& original) {
  Mutations m(original);
  const auto* bytes = reinterpret_cast<const uint8_t*>(original.data());
  if (cfb::IsCompound(bytes, original.size())) {
    static const char* const kNames[] = {"Workbook", "Book"};
    std::vector<uint8_t> stream;
    EXPECT_EQ(cfb::ReadStream(bytes, original.size(), kNames, 2, &stream), cfb::Result::kOk);
    // The fixtures' streams lie in one piece in the file.
    const size_t base =
        original.find(std::string(reinterpret_cast<const char*>(stream.data()), stream.size()));
    EXPECT_NE(base, std::string::npos);
    if (base != std::string::npos) m.Records(base, base + stream.size());
    m.Container();
  } else {
    m.Records(0, original.size());
  }
  return m.Take();
}

class WorksheetDamageTest : public LayerioSessionTest {
 protected:
  // Fetches every row of an open table; false after a refused fetch.
  static bool FetchAll(PXTableHandle h) {
    uint32_t rows = 0;
    if (!PXGetRowCount(h, &rows)) return false;
    static char text[PX_ROW_TEXT_SIZE];
    for (uint32_t row = 1; row <= rows; ++row)
      if (!PXFetchRow(h, row, text, nullptr)) return false;
    return true;
  }

  // Registers the copy, reads it, opens its definition again and reads it
  // again. "" when each step read or was refused with one of the codes, else
  // what went wrong.
  std::string Try(const std::string& bytes, const std::string& extension, uint32_t kind) {
    const std::string data = dir_.Write("damaged" + extension, bytes);
    const std::string def = dir_.File("damaged.TAB");
    std::remove(def.c_str());
    auto refused = [](const char* step) -> std::string {
      const int32_t code = PXGetLastError();
      if (kRefusals.count(code)) return "";
      return std::string(step) + " failed with " + std::to_string(code);
    };
    PXTableHandle h = PXRegisterTable(nullptr, data.c_str(), kind);
    if (!h) return refused("register");
    std::string problem = FetchAll(h) ? "" : refused("fetch");
    PXCloseTable(h);
    if (!problem.empty()) return problem;
    h = PXOpenTable(def.c_str(), PX_OPEN_READ);
    if (!h) return refused("open");
    problem = FetchAll(h) ? "" : refused("fetch again");
    PXCloseTable(h);
    return problem;
  }

  static std::string Extension(const std::string& name) {
    return std::string(platform::ExtensionWithDot(name));
  }
};

// One fixture a test, so that the sweeps run side by side.
class WorksheetSweepTest : public WorksheetDamageTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(WorksheetSweepTest, DamagedCopiesReadOrFailWithAnErrorCode) {
  const std::string name = GetParam();
  const std::string original = testsupport::ReadAll(Fixture(name));
  ASSERT_FALSE(original.empty()) << name;
  const std::string extension = Extension(name);
  const uint32_t kind = extension == ".xls" ? 4 : 2;
  ASSERT_EQ(Try(original, extension, kind), "") << "as it is";
  for (const Variant& v : VariantsOf(original)) {
    const std::string problem = Try(v.bytes, extension, kind);
    EXPECT_EQ(problem, "") << v.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorksheetSweepTest,
                         ::testing::Values("xls/biff2.xls", "xls/biff3.xls", "xls/biff4.xls",
                                           "xls/biff5.xls", "xls/biff8.xls", "wks/people.wk1",
                                           "wks/dates.wk1", "wks/people.wk3", "wks/small.wk3",
                                           "wks/dates.wk3", "wks/old3d.wk3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Damaged copies that once brought a reader down or made it allocate for a
// sheet no cell can reach, and what each gives now: the code of the
// refusal, or the rows it reads.
TEST_F(WorksheetDamageTest, DamagedCopiesThatOnceBroughtAReaderDown) {
  struct Case {
    const char* what;
    const char* fixture;
    size_t at;
    uint8_t value;
    int32_t code;   // 0: it registers
    uint32_t rows;  // then the rows it has
  };
  const Case cases[] = {
      // A record length one too long shifts every record after it: the
      // sheet list reads empty.
      {"a workbook whose sheet list reads empty", "xls/biff5.xls", 2208, 0x03, 523, 0},
      // The last row of the dimensions made 0xFF000004: the cells give
      // the used range.
      {"dimensions past the last row a cell can name", "xls/biff8.xls", 3117, 0xFF, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = testsupport::ReadAll(Fixture(c.fixture));
    ASSERT_LT(c.at, bytes.size());
    bytes[c.at] = char(c.value);
    const std::string data = dir_.Write("case" + Extension(c.fixture), bytes);
    const uint32_t kind = Extension(c.fixture) == ".xls" ? 4 : 2;
    PXTableHandle h = PXRegisterTable(nullptr, data.c_str(), kind);
    if (c.code) {
      EXPECT_EQ(h, 0);
      EXPECT_EQ(PXGetLastError(), c.code);
      continue;
    }
    ASSERT_NE(h, 0) << PXGetLastError();
    uint32_t rows = 0;
    EXPECT_EQ(PXGetRowCount(h, &rows), 1);
    ASSERT_EQ(rows, c.rows);
    EXPECT_TRUE(FetchAll(h));
    EXPECT_EQ(PXCloseTable(h), 1);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
