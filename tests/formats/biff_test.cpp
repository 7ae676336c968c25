// The workbook decoder's globals and dates: which defined names stand for
// ranges of this workbook, and the serial days of both date systems.
#include "formats/biff.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace GSB_UNITY_ID {

namespace {

std::string U16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Rec(unsigned type, const std::string& data) {
  return U16(type) + U16(unsigned(data.size())) + data;
}

// A BIFF5 or BIFF8 workbook's globals: two sheets A and B, the given records
// before the names, and one name "N" whose formula is a 3-D area of rows
// 2-4 through reference entry `entry` (BIFF8) or `entry` as the signed
// index of the BIFF5 token, on the second sheet.
std::string Globals(int version, const std::string& references, int entry) {
  const bool b8 = version == 8;
  std::string g = Rec(0x809, U16(b8 ? 0x600 : 0x500) + U16(5) + std::string(b8 ? 12 : 4, '\0'));
  g += references;
  const std::string area =
      b8 ? char(0x3B) + U16(unsigned(entry)) + U16(1) + U16(3) + U16(0) + U16(1)
         : char(0x3B) + U16(unsigned(entry) & 0xFFFF) + std::string(8, '\0') + U16(1) + U16(1) +
               U16(1) + U16(3) + char(0) + char(1);
  g += Rec(0x18, U16(0) + char(0) + char(1) + U16(unsigned(area.size())) + U16(0) + U16(0) +
                     std::string(4, '\0') + (b8 ? std::string(1, '\0') : "") + "N" + area);
  for (const char* sheet : {"A", "B"})
    g += Rec(0x85,
             std::string(4, '\0') + U16(0) + char(1) + (b8 ? std::string(1, '\0') : "") + sheet);
  return g + Rec(0x0A, "");
}

TEST(BiffTest, NamesOfAnotherWorkbooksSheetsAreDropped) {
  const std::string own = Rec(0x1AE, U16(2) + U16(0x401));
  const std::string other =
      Rec(0x1AE, U16(2) + U16(9) + char(0) + "other.xls" + U16(1) + char(0) + "B");
  auto externs = [](std::vector<std::pair<unsigned, unsigned>> entries) {
    std::string d = U16(unsigned(entries.size()));
    for (auto [supbook, sheet] : entries) d += U16(supbook) + U16(sheet) + U16(sheet);
    return Rec(0x17, d);
  };
  struct Case {
    const char* name;
    int version;
    std::string references;
    int entry;
    bool kept;
  } cases[] = {
      {"this workbook's own entry", 8, own + other + externs({{1, 0}, {0, 1}}), 1, true},
      {"another workbook's entry", 8, own + other + externs({{1, 1}, {0, 1}}), 0, false},
      {"an entry without its SUPBOOK", 8, externs({{0, 1}}), 0, false},
      {"an entry past the list", 8, own + externs({{0, 1}}), 1, false},
      {"BIFF5, this workbook", 5, "", -1, true},
      {"BIFF5, another workbook", 5, "", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string g = Globals(c.version, c.references, c.entry);
    const std::vector<uint8_t> stream(g.begin(), g.end());
    biff::Workbook book;
    ASSERT_EQ(biff::ReadGlobals(stream, &book), biff::Status::kOk);
    ASSERT_EQ(book.sheets.size(), 2u);
    ASSERT_EQ(book.names.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(book.names[0].area.sheet, 1);
      EXPECT_EQ(book.names[0].area.r1, 1u);
      EXPECT_EQ(book.names[0].area.r2, 3u);
    }
  }
}

// Cells of rows 0-4 as a writer may leave them: rows out of order, rows
// without cells and one cell written twice, whose records keep their order.
TEST(BiffTest, RowIndexSortsTheCellsAndFindsEachRow) {
  const std::vector<biff::CellRef> sorted = {{1, 0, 10}, {1, 2, 11}, {3, 0, 12}, {3, 0, 13}};
  struct Case {
    const char* name;
    std::vector<biff::CellRef> cells;
  } cases[] = {
      {"in order", sorted},
      {"out of order", {{3, 0, 12}, {1, 2, 11}, {3, 0, 13}, {1, 0, 10}}},
      {"no cells", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> rowFirst;
    biff::IndexRows(&c.cells, 0, 4, &rowFirst);
    if (c.cells.empty()) {
      EXPECT_EQ(rowFirst, std::vector<uint32_t>(6, 0));
      continue;
    }
    ASSERT_EQ(c.cells.size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
      EXPECT_EQ(c.cells[i].row, sorted[i].row) << i;
      EXPECT_EQ(c.cells[i].col, sorted[i].col) << i;
      EXPECT_EQ(c.cells[i].record, sorted[i].record) << i;
    }
    // Row 0 and row 2 are empty; row 4 too, and the end follows it.
    EXPECT_EQ(rowFirst, (std::vector<uint32_t>{0, 0, 2, 2, 4, 4}));
  }
  // Rows counted from the range's first: the cells above it come first.
  std::vector<biff::CellRef> cells = sorted;
  std::vector<uint32_t> rowFirst;
  biff::IndexRows(&cells, 3, 3, &rowFirst);
  EXPECT_EQ(rowFirst, (std::vector<uint32_t>{2, 4}));
}

}  // namespace

}  // namespace GSB_UNITY_ID
