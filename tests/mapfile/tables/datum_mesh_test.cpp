// The mesh table of the datum shift read from a delimited-text table the
// test writes: it is held hidden under its name while open, engages the
// shift only through the state reference, and a table that is no mesh is
// refused with the fault.
#include <gtest/gtest.h>

#include <string>

#include "mapfile/coordsys/coordsys.h"
#include "mapfile/coordsys/datum_grid.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"
#include "mapfile/tables/datum_mesh.h"
#include "mapfile/tables/table.h"
#include "tests/mapfile/tables/session_fixture.h"

namespace layerio {
namespace GSB_UNITY_ID {

namespace {

// Cell 53394640 and its east, north and north-east neighbours, as in the
// coordinate-system tests: a quarter east and half north into the cell the
// shifts are 10.725" of latitude and -12.375" of longitude.
constexpr char kCells[] =
    "53394640,11,-12\n53394641,11.4,-12.8\n53394650,10.2,-12.4\n53394651,10.8,-13\n";
constexpr char kColumns[] = "    Code Integer ;\n    DLat Float ;\n    DLon Float ;\n";

class MeshTableTest : public LayerioSessionTest {
 protected:
  void TearDown() override {
    DatumMeshTableUse(nullptr);
    MeshTableClose(mesh_);
    LayerioSessionTest::TearDown();
  }

  // A comma-delimited table over `rows`.
  std::string MakeTable(const std::string& rows, const std::string& columns = kColumns,
                        int count = 3) {
    dir_.Write("MESH.TXT", rows);
    return dir_.Write("MESH.TAB",
                      "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n"
                      "  Type ASCII Delimiter 44 Charset \"WindowsLatin1\"\n  Fields " +
                          std::to_string(count) + "\n" + columns);
  }

  static DPoint Shift(DPoint p, int from, int to) {
    PXDatum a, b;
    DatumRecordGet(from, &a);
    DatumRecordGet(to, &b);
    EllipsoidParams ea, eb;
    EllipsoidGet(a.ellipsoid, &ea);
    EllipsoidGet(b.ellipsoid, &eb);
    DatumShiftPoints(&p, &a, &ea, &p, &b, &eb, 1);
    return p;
  }

  MeshTableFile* mesh_ = nullptr;
};

TEST_F(MeshTableTest, ShiftsThroughTheHiddenTable) {
  const std::string path = MakeTable(kCells);
  const DPoint at = {100 + (3180 + 0.25) / 80, (4284 + 0.5) / 120};
  const DPoint formula = Shift(at, 104, 97);
  mesh_ = MeshTableOpen(path.c_str());
  ASSERT_NE(mesh_, nullptr) << ErrorLastCode();

  TableObject* table = nullptr;
  EXPECT_FALSE(TableFindByName(kMeshTableName, &table, nullptr));
  ASSERT_TRUE(TableFindByNameAll(kMeshTableName, &table, nullptr));
  EXPECT_TRUE(table->hidden);
  EXPECT_TRUE(table->readOnly);
  EXPECT_EQ(table->source.openCount, 0);

  // Open, the table changes nothing until the reference is set.
  DPoint p = Shift(at, 104, 97);
  EXPECT_EQ(p.x, formula.x);
  EXPECT_EQ(p.y, formula.y);
  DatumMeshTableUse(MeshTableOf(mesh_));
  p = Shift(at, 104, 97);
  EXPECT_NEAR(p.x, at.x + 12.375 / 3600, 1e-12);
  EXPECT_NEAR(p.y, at.y - 10.725 / 3600, 1e-12);
  p = Shift(at, 97, 104);
  EXPECT_NEAR(p.x, at.x - 12.375 / 3600, 1e-12);
  EXPECT_NEAR(p.y, at.y + 10.725 / 3600, 1e-12);

  DatumMeshTableUse(nullptr);
  MeshTableClose(mesh_);
  mesh_ = nullptr;
  EXPECT_FALSE(TableFindByNameAll(kMeshTableName, &table, nullptr));
}

// The code may be a Char column; the rows may come in any order.
TEST_F(MeshTableTest, CodesFromACharColumnInAnyOrder) {
  const std::string path =
      MakeTable("53394651,10.8,-13\n53394641,11.4,-12.8\n53394650,10.2,-12.4\n53394640,11,-12\n",
                "    Code Char (8) ;\n    DLat Float ;\n    DLon Float ;\n");
  mesh_ = MeshTableOpen(path.c_str());
  ASSERT_NE(mesh_, nullptr) << ErrorLastCode();
  double lat = 0, lon = 0;
  const MeshTable* m = MeshTableOf(mesh_);
  ASSERT_TRUE(m->cell(m->context, 53394650, &lat, &lon));
  EXPECT_EQ(lat, 10.2);
  EXPECT_EQ(lon, -12.4);
  EXPECT_FALSE(m->cell(m->context, 53394642, &lat, &lon));
}

TEST_F(MeshTableTest, TablesThatAreNoMeshAreRefused) {
  const std::string charCode = "    Code Char (8) ;\n    DLat Float ;\n    DLon Float ;\n";
  struct Case {
    const char* what;
    std::string rows, columns;
    int count;
  } cases[] = {
      {"two columns", "53394640,11\n", "    Code Integer ;\n    DLat Float ;\n", 2},
      {"second-level digit 8", "53398640,11,-12\n", kColumns, 3},
      {"code of nine digits", "533946401,11,-12\n", kColumns, 3},
      {"blank code", "        ,11,-12\n", charCode, 3},
      {"code not a number", "5339464A,11,-12\n", charCode, 3},
      {"shift not a number", "53394640,11,west\n",
       "    Code Integer ;\n    DLat Float ;\n    DLon Char (8) ;\n", 3},
      {"a code twice", std::string(kCells) + "53394641,1,1\n", kColumns, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeTable(c.rows, c.columns, c.count);
    ErrorClear();
    MeshTableFile* mesh = MeshTableOpen(path.c_str());
    EXPECT_EQ(mesh, nullptr);
    EXPECT_TRUE(ErrorHasCode(kErrGridDamaged));
    MeshTableClose(mesh);
    EXPECT_FALSE(TableFindByNameAll(kMeshTableName, nullptr, nullptr));
    EXPECT_EQ(FileTableFind(path.c_str(), kFileKindTable), 0);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace layerio
