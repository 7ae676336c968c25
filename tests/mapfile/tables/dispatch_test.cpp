// The data-source dispatcher: defaults and file kinds by data kind, open
// counts, the general codes 386/881/497 and when they give way to a
// driver's own, kinds without a file, native and dBASE data files through
// their drivers, and the pending-row overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "mapfile/tables/drivers/dbf_internal.h"
#include "tests/mapfile/tables/dispatch_fixture.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// Drives the data-source dispatcher through its public calls against the fixture's scratch
// directory. Most tests build a DataSource with NewSource, then run create or attach, open,
// insert, update, read, release and close in the order those calls need. They check the return
// values, the source's counters and pointers, the files left on disk, and the code ErrorLastCode
// reports. Table-driven cases sweep defaults and refusals across data kinds, and the remaining
// tests follow one kind through a full cycle.
class DispatchTest : public FileLayerTest {
 protected:
  // Resolves the name through PathOf in the fixture directory, so a test can tell whether a data
  // file was left on disk after create or close.
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
  // Answers whatever ErrorLastCode reports; where ErrorCount is also checked to be 1, this is the
  // single code that was pushed.
  static int FirstCode() { return ErrorLastCode(); }
};

// Covers kinds 0 to 13 except 7: every parameter word a case does not name must come back 0.
TEST_F(DispatchTest, DefaultsAndFileKindsByKind) {
  // Word 2 of kinds 3 and 12 holds the delimiter in its low byte (byte 8).
  struct Case {
    // Only words 2, 3 and 6 may be nonzero; a cs entry expects the system charset in that word.
    uint8_t kind;
    int fileKind;
    uint32_t word2, word3, word6;
  };
  // The charset is read at run time, so the table compares against whatever CharsetSystem answers.
  const uint32_t cs = uint32_t(CharsetSystem());
  const Case cases[] = {
      {0, 0, 0, 0, 0},  {1, 18, cs, 0, 0}, {2, 20, 0, 0, 0},  {3, 4, 9, cs, 0},
      {4, 21, 0, 0, 0}, {5, 17, cs, 0, 0}, {6, 44, 0, 0, 0},  {8, 63, 0, 0, cs},
      {9, 67, 0, 0, 0}, {10, 0, 0, 0, 0},  {11, 0, cs, 0, 0}, {12, 85, ',', cs, 0},
      {13, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    uint32_t params[kDataParamWords];
    // Any word DataSourceDefaults leaves unwritten keeps the 0xEE fill and fails the zero check
    // below.
    std::memset(params, 0xEE, sizeof params);
    DataSourceDefaults(c.kind, params);
    EXPECT_EQ(DataKindFileKind(c.kind), c.fileKind);
    for (int w = 0; w < kDataParamWords; ++w) {
      // For kind 12, word 2 must hold ',' and word 3 the charset, and words 0, 1, 4, 5 and the
      // rest must hold 0.
      uint32_t expect = w == 2 ? c.word2 : w == 3 ? c.word3 : w == 6 ? c.word6 : 0;
      EXPECT_EQ(params[w], expect) << "word " << w;
    }
  }
}

// A kDataNone source has no file: opens nest, inserts only number rows, reads fail quietly, and
// close leaves the directory empty.
TEST_F(DispatchTest, CountedKindOpensNestAndCountsRowsWithoutAFile) {
  DataSource s = NewSource();
  ASSERT_TRUE(DataSourceCreate("counted", dir_.path().c_str(), -1, 0, &s, kDataNone, 0, nullptr,
                               nullptr, 0));
  // Creation gives this kind no file handle.
  EXPECT_EQ(s.file, 0);
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  EXPECT_TRUE(DataSourceRelease(&s));
  // Two opens followed by one release take openCount from 2 to 1.
  EXPECT_EQ(s.openCount, 1);
  // Rows are numbered from 1; each insert answers the new row count, so three inserts give 1, 2, 3
  // and leave rowCount at 3.
  for (uint32_t expect = 1; expect <= 3; ++expect) {
    uint32_t row = 0;
    ASSERT_TRUE(DataSourceInsert(&s, nullptr, &row));
    EXPECT_EQ(row, expect);
  }
  EXPECT_EQ(s.rowCount, 3u);
  EXPECT_TRUE(DataSourceUpdate(&s, nullptr, 2));
  EXPECT_EQ(s.currentRow, 2u);
  EXPECT_FALSE(DataSourceReadRow(&s, nullptr, 1));  // no values to read
  // The failed read pushes no error.
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_TRUE(DataSourceRelease(&s));
  EXPECT_EQ(s.openCount, 0);
  // A release with openCount already at 0 is refused.
  EXPECT_FALSE(DataSourceRelease(&s));
  EXPECT_TRUE(DataSourceClose(&s, nullptr));
  // Closing a fileless source leaves nothing in the directory.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(DispatchTest, OpenCountLimits) {
  DataSource s = NewSource();
  s.kind = kDataNone;
  // Open is refused and release does nothing in this state.
  s.openCount = kOpenCountHeld;  // held: open refused, release a no-op
  EXPECT_FALSE(DataSourceOpen(&s, kFileModeRead));
  // The refusal in the held state pushes no code, unlike the refusal at 254 below.
  EXPECT_EQ(ErrorCount(), 0);
  EXPECT_TRUE(DataSourceRelease(&s));
  EXPECT_EQ(s.openCount, kOpenCountHeld);
  // One more open at 254 would turn into the held state and never close.
  s.openCount = 254;
  EXPECT_FALSE(DataSourceOpen(&s, kFileModeRead));
  EXPECT_EQ(FirstCode(), kErrDataOpen);
  EXPECT_EQ(s.openCount, 254);
}

// Both kinds open without a file, and a single release brings openCount back to 0.
TEST_F(DispatchTest, RasterAndRowBufferSourcesCloseOnRelease) {
  for (uint8_t kind : {kDataRaster, kDataRowBuffer}) {
    SCOPED_TRACE(int(kind));
    DataSource s = NewSource();
    s.kind = kind;
    ASSERT_TRUE(DataSourceOpen(&s, kFileModeRead));
    EXPECT_TRUE(DataSourceRelease(&s));
    EXPECT_EQ(s.openCount, 0);
  }
}

// Each case runs one call on a fresh source that was never created. The call must fail with
// exactly one pushed code, the general one, leave openCount at 0 and leave the row out-parameter
// alone.
TEST_F(DispatchTest, RefusalsAndTheirCodes) {
  struct Case {
    const char* what;
    uint8_t kind;
    int op;  // 0 open, 1 insert, 2 update
    int code;
  };
  const Case cases[] = {
      {"open kind 7", 7, 0, kErrDataOpen},
      {"open query", kDataQuery, 0, kErrDataOpen},
      {"open comma text", kDataCsv, 0, kErrDataOpen},
      {"open kind 13", 13, 0, kErrDataOpen},
      {"open Excel without an attach", kDataExcel, 0, kErrDataOpen},
      {"insert Lotus", kDataLotus, 1, kErrDataWrite},
      {"insert Excel", kDataExcel, 1, kErrDataWrite},
      {"insert raster", kDataRaster, 1, kErrDataWrite},
      {"insert query", kDataQuery, 1, kErrDataWrite},
      {"update delimited text", kDataText, 2, kErrDataWrite},
      {"update Lotus", kDataLotus, 2, kErrDataWrite},
      {"update comma text", kDataCsv, 2, kErrDataWrite},
      {"insert Access (not open)", kDataAccess, 1, kErrDataWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so ErrorCount sees only this case's pushes.
    ErrorClear();
    DataSource s = NewSource();
    s.kind = c.kind;
    // Preset to 99 so a refused insert that wrote its out-parameter is caught.
    uint32_t row = 99;
    int16_t ok = c.op == 0   ? DataSourceOpen(&s, kFileModeRead)
                 : c.op == 1 ? DataSourceInsert(&s, nullptr, &row)
                             : DataSourceUpdate(&s, nullptr, 1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(FirstCode(), c.code);
    EXPECT_EQ(ErrorCount(), 1) << "the general code only when nothing else was pushed";
    EXPECT_EQ(s.openCount, 0);
    EXPECT_EQ(row, 99u);
  }
}

// Worksheet kinds cannot be created: the call fails with kErrDataCreate and leaves no handle, no
// column buffer and no file-table entry.
TEST_F(DispatchTest, WorksheetCreateFailsAndLeavesNothing) {
  for (uint8_t kind : {kDataLotus, kDataExcel}) {
    SCOPED_TRACE(int(kind));
    ErrorClear();
    Columns cols({{"Name", kFieldChar, 10, 0}});
    DataSource s = NewSource();
    EXPECT_FALSE(DataSourceCreate("sheet", dir_.path().c_str(), -1, 0, &s, kind, cols.count(),
                                  cols.data(), nullptr, 0));
    EXPECT_EQ(FirstCode(), kErrDataCreate);
    EXPECT_EQ(s.file, 0);
    // The caller's column keeps a null value pointer, so no buffer was attached to it.
    EXPECT_EQ(cols[0].value.u.p, nullptr);
    // A result of 0 means no entry remains under the name the kind would use, WKS for Lotus and
    // XLS for Excel.
    EXPECT_EQ(FileTableFind(PathOf(kind == kDataLotus ? "sheet.WKS" : "sheet.XLS").c_str(),
                            DataKindFileKind(kind)),
              0);
  }
}

TEST_F(DispatchTest, FailingDriverCreateRemovesTheHalfMadeFile) {
  // A Memo column cannot be created in a dBASE file: the driver refuses
  // after the dispatcher made the entry; the file must not stay behind.
  Columns cols({{"Name", kFieldChar, 10, 0}, {"Notes", kFieldMemo, 10, 0}});
  DataSource s = NewSource();
  EXPECT_FALSE(DataSourceCreate("memo", dir_.path().c_str(), -1, 0, &s, kDataDbase, cols.count(),
                                cols.data(), nullptr, 0));
  // The code here comes from the driver rather than the general one, so only a nonzero count is
  // required.
  EXPECT_NE(ErrorCount(), 0);
  EXPECT_FALSE(Exists("memo.DBF"));
  EXPECT_EQ(s.file, 0);
  EXPECT_EQ(cols[0].value.u.p, nullptr);
  // Neither the file nor its file-table entry survives.
  EXPECT_EQ(FileTableFind(PathOf("memo.DBF").c_str(), kFileKindDbase), 0);
}

// Follows a native table through create, two opens, three inserts, an update, a read, a nested
// release, close, and a second attach that reads the update back.
TEST_F(DispatchTest, NativeTableCreateAppendReadUpdateAndAttachAgain) {
  Columns cols(
      {{"Name", kFieldChar, 10, 0}, {"Count", kFieldInteger, 0, 0}, {"Code", kFieldChar25, 0, 0}});
  DataSource s = NewSource();
  uint32_t params[kDataParamWords];
  // Defaults are filled first so create receives them through params.
  DataSourceDefaults(kDataNative, params);
  ASSERT_TRUE(DataSourceCreate("roads", dir_.path().c_str(), -1, 0, &s, kDataNative, cols.count(),
                               cols.data(), params, 0));
  EXPECT_TRUE(Exists("roads.DAT"));
  EXPECT_EQ(cols[2].value.kind, kFieldChar) << "type 7 becomes Char 25";
  EXPECT_EQ(cols[2].width, 25);

  // Opened twice so the release pair below can show the nesting.
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  const char* names[] = {"Main", "High", "Mill"};
  for (int i = 0; i < 3; ++i) {
    cols.SetText(0, names[i]);
    cols[1].value.u.i = 100 + i;
    cols.SetText(2, "X");
    uint32_t row = 0;
    ASSERT_TRUE(DataSourceInsert(&s, cols.data(), &row));
    // Row numbers start at 1, and rowCount tracks the last inserted row.
    EXPECT_EQ(row, uint32_t(i + 1));
    EXPECT_EQ(s.rowCount, row);
  }
  cols.SetText(0, "Bridge");
  cols[1].value.u.i = 7;
  ASSERT_TRUE(DataSourceUpdate(&s, cols.data(), 2));
  // Reading row 3 leaves currentRow at 3 and the columns holding "Mill".
  ASSERT_TRUE(DataSourceRead(&s, cols.data(), 3, nullptr));
  EXPECT_EQ(cols.Text(0), "Mill");
  EXPECT_EQ(s.currentRow, 3u);
  // Row 4 is past rowCount of 3, so the read fails.
  EXPECT_FALSE(DataSourceReadRow(&s, cols.data(), 4));

  // Opened twice, released once: still open; the second release closes it.
  ASSERT_TRUE(DataSourceRelease(&s));
  // params.ptr[0] serves here as the sign that the source is still open; it clears once openCount
  // reaches 0.
  EXPECT_NE(s.params.ptr[0], nullptr);
  ASSERT_TRUE(DataSourceRelease(&s));
  EXPECT_EQ(s.params.ptr[0], nullptr);
  ASSERT_TRUE(DataSourceClose(&s, cols.data()));
  EXPECT_EQ(s.file, 0);
  // The file stays, because it was created with 0 in the argument that
  // TemporaryDataFileIsDeletedAtClose sets to 1.
  EXPECT_TRUE(Exists("roads.DAT"));

  DataSource again = NewSource();
  // Attach needs the kind's default words in the new source first.
  DataSourceDefaults(kDataNative, again.params.words);
  // Passed by pointer, holding the number of columns the caller supplies.
  int32_t count = cols.count();
  ASSERT_TRUE(
      DataSourceAttach(PathOf("roads.DAT").c_str(), 0, &again, kDataNative, &count, cols.data()));
  // rowCount is read from the file on attach, so it matches the three inserts.
  EXPECT_EQ(again.rowCount, 3u);
  ASSERT_TRUE(DataSourceOpen(&again, kFileModeRead));
  ASSERT_TRUE(DataSourceReadRow(&again, cols.data(), 2));
  EXPECT_EQ(cols.Text(0), "Bridge");
  EXPECT_EQ(cols[1].value.u.i, 7);
  EXPECT_TRUE(DataSourceClose(&again, cols.data()));
}

// The column names the caller sees are adjusted at create, and the file's header holds a further
// form of each name.
TEST_F(DispatchTest, DbaseCreateGivesValidUniqueNamesAndFieldNames) {
  Columns cols({{"road name", kFieldChar, 8, 0},
                {"Object", kFieldChar, 4, 0},
                {"NAME", kFieldChar, 4, 0},
                {"name", kFieldChar, 4, 0},
                {"Amount", kFieldDecimal, 6, 1}});
  DataSource s = NewSource();
  DataSourceDefaults(kDataDbase, s.params.words);
  ASSERT_TRUE(DataSourceCreate("names", dir_.path().c_str(), -1, 0, &s, kDataDbase, cols.count(),
                               cols.data(), s.params.words, 0));
  // Worked through the cases: the space becomes "_", "Object" gains a leading "_", "NAME" stays,
  // and "name" clashes with "NAME" ignoring case, so it becomes "name_2".
  EXPECT_STREQ(cols[0].name, "road_name");
  EXPECT_STREQ(cols[1].name, "_Object");
  EXPECT_STREQ(cols[2].name, "NAME");
  EXPECT_STREQ(cols[3].name, "name_2");
  ASSERT_TRUE(DataSourceClose(&s, cols.data()));

  // The file is reopened straight through the dBASE driver to read the names stored in its header.
  FileHandle h = Add("names.DBF", kFileKindDbase);
  DbfFile* f = nullptr;
  ASSERT_EQ(DbfOpen(h, &f, kFileModeRead, nullptr), kDbfOk);
  ASSERT_EQ(f->fieldCount, 5);
  // The header holds the names in upper case, and the column "_Object" is stored as "AOBJECT".
  const char* expect[] = {"ROAD_NAME", "AOBJECT", "NAME", "NAME_2", "AMOUNT"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(f->fields[i].name, expect[i]);
  DbfClose(f);
}

// An attach whose column list disagrees with the file fails with kErrDataOpen and leaves no
// handle, no buffer and no file-table entry.
TEST_F(DispatchTest, AttachThatDisagreesFailsWith386AndLeavesNothing) {
  {
    Columns cols({{"Name", kFieldChar, 10, 0}});
    DataSource s = NewSource();
    DataSourceDefaults(kDataNative, s.params.words);
    ASSERT_TRUE(DataSourceCreate("one", dir_.path().c_str(), -1, 0, &s, kDataNative, cols.count(),
                                 cols.data(), s.params.words, 0));
    ASSERT_TRUE(DataSourceClose(&s, cols.data()));
  }
  Columns two({{"Name", kFieldChar, 10, 0}, {"Extra", kFieldInteger, 0, 0}});
  DataSource s = NewSource();
  int32_t count = two.count();
  EXPECT_FALSE(DataSourceAttach(PathOf("one.DAT").c_str(), 0, &s, kDataNative, &count, two.data()));
  EXPECT_EQ(FirstCode(), kErrDataOpen);
  EXPECT_EQ(s.file, 0);
  EXPECT_EQ(two[0].value.u.p, nullptr);
  EXPECT_EQ(FileTableFind(PathOf("one.DAT").c_str(), kFileKindNative), 0);

  // Remote tables cannot be attached; the dispatcher's 386 reports it.
  ErrorClear();
  DataSource remote = NewSource();
  // The remote kind is refused even with a null path and null columns.
  EXPECT_FALSE(DataSourceAttach(nullptr, 0, &remote, kDataRemote, &count, nullptr));
  EXPECT_EQ(FirstCode(), kErrDataOpen);
}

TEST_F(DispatchTest, TemporaryDataFileIsDeletedAtClose) {
  Columns cols({{"Name", kFieldChar, 10, 0}});
  DataSource s = NewSource();
  DataSourceDefaults(kDataNative, s.params.words);
  // kFileKindNative and 1 mark this file for removal at close.
  ASSERT_TRUE(DataSourceCreate("scratch", dir_.path().c_str(), kFileKindNative, 1, &s, kDataNative,
                               cols.count(), cols.data(), s.params.words, 0));
  EXPECT_TRUE(Exists("scratch.DAT"));
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  uint32_t row = 0;
  cols.SetText(0, "gone");
  ASSERT_TRUE(DataSourceInsert(&s, cols.data(), &row));
  // Closed while still open: the open is ended first, then the file removed.
  ASSERT_TRUE(DataSourceClose(&s, cols.data()));
  EXPECT_FALSE(Exists("scratch.DAT"));
}

// An overlay row shadows the file's row of the same number for reads, while rows without an
// overlay copy still come from the file.
TEST_F(DispatchTest, OverlayRowsHideTheFileAndTakeUpdates) {
  Columns cols({{"Name", kFieldChar, 10, 0}, {"Count", kFieldInteger, 0, 0}});
  DataSource s = NewSource();
  DataSourceDefaults(kDataNative, s.params.words);
  ASSERT_TRUE(DataSourceCreate("over", dir_.path().c_str(), -1, 0, &s, kDataNative, cols.count(),
                               cols.data(), s.params.words, 0));
  ASSERT_TRUE(DataSourceOpen(&s, kFileModeWrite));
  for (int i = 1; i <= 2; ++i) {
    cols.SetText(0, i == 1 ? "file1" : "file2");
    cols[1].value.u.i = i;
    uint32_t row = 0;
    ASSERT_TRUE(DataSourceInsert(&s, cols.data(), &row));
  }
  // After the attach, s.overlay->source is a row buffer; the insert below puts a pending copy of
  // row 2 there.
  ASSERT_TRUE(RowOverlayAttach(&s));
  cols.SetText(0, "pending");
  cols[1].value.u.i = 42;
  ASSERT_TRUE(RowBufferInsert(&s.overlay->source, 2, cols.data(), cols.count()));

  // Row 1 has no overlay copy, so it is read from the file.
  ASSERT_TRUE(DataSourceReadRow(&s, cols.data(), 1));
  EXPECT_EQ(cols.Text(0), "file1");
  ASSERT_TRUE(DataSourceReadRow(&s, cols.data(), 2));
  EXPECT_EQ(cols.Text(0), "pending");
  EXPECT_EQ(cols[1].value.u.i, 42);
  // currentRow follows a read served by the overlay too.
  EXPECT_EQ(s.currentRow, 2u);

  // An update reaches the file and the overlay's copy of the row.
  cols.SetText(0, "updated");
  cols[1].value.u.i = 5;
  ASSERT_TRUE(DataSourceUpdate(&s, cols.data(), 2));
  // The text is blanked so the read must refill it.
  cols.SetText(0, "");
  ASSERT_TRUE(DataSourceReadRow(&s, cols.data(), 2));
  EXPECT_EQ(cols.Text(0), "updated");
  EXPECT_EQ(cols[1].value.u.i, 5);
  ASSERT_TRUE(DataSourceClose(&s, cols.data()));
  // Close drops the overlay.
  EXPECT_EQ(s.overlay, nullptr);
}

TEST_F(DispatchTest, MemoAnswerByKind) {
  DataSource s = NewSource();
  s.kind = kDataAccess;
  // Half-word 28 set to 1 answers 1 for Access, and the same value answers 0 for a native source,
  // so the answer depends on the kind as well as the parameter.
  s.params.SetHalf(28, 1);
  EXPECT_EQ(DataSourceHasMemo(&s), 1);
  s.params.SetHalf(28, 2);
  EXPECT_EQ(DataSourceHasMemo(&s), 0);
  s.kind = kDataNative;
  s.params.SetHalf(28, 1);
  EXPECT_EQ(DataSourceHasMemo(&s), 0);

  Columns cols({{"Name", kFieldChar, 10, 0}});
  DataSource d = NewSource();
  DataSourceDefaults(kDataDbase, d.params.words);
  ASSERT_TRUE(DataSourceCreate("plain", dir_.path().c_str(), -1, 0, &d, kDataDbase, cols.count(),
                               cols.data(), d.params.words, 0));
  // A dBASE table created with only a Char column answers 0.
  EXPECT_EQ(DataSourceHasMemo(&d), 0);
  EXPECT_TRUE(DataSourceClose(&d, cols.data()));
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
