#include "boundary/input/readtab_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "tests/boundary/input/reader_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using gsbtest::Point;
using gsbtest::Record;
using readertest::Step;

// A stand-in for the map-table library: one table of rows, each with its
// row text and object record, and a log of the calls.
struct FakeLibrary {
  std::vector<std::string> fieldNames;
  struct Row {
    std::string text;
    PXObject object{};
  };
  std::vector<Row> rows;
  bool rowCountFails = false;
  bool fieldCountFails = false;
  uint32_t fetchFailsAt = 0;  // row number, 0: never
  // What the reader asked for.
  uint32_t interfaceNumber = 0;
  std::string openedPath;
  uint32_t openMode = 0;
  int initialised = 0;
  int closed = 0;
  int shutdowns = 0;
  // Points and sections the object records point to.
  std::deque<std::vector<PXPoint>> points;
  std::deque<std::vector<PXSection>> sections;
};
FakeLibrary* g_fake = nullptr;
constexpr PXTableHandle kTable = 5;

uint16_t FakeInitialize(uint32_t number) {
  g_fake->interfaceNumber = number;
  ++g_fake->initialised;
  return 1;
}
PXTableHandle FakeOpen(const char* path, uint32_t mode) {
  g_fake->openedPath = path;
  g_fake->openMode = mode;
  return kTable;
}
uint16_t FakeRowCount(PXTableHandle t, uint32_t* rows) {
  if (t != kTable || g_fake->rowCountFails) return 0;
  *rows = uint32_t(g_fake->rows.size());
  return 1;
}
int32_t FakeLastError() { return 777; }
uint16_t FakeFieldCount(PXTableHandle t, uint32_t* fields) {
  if (t != kTable || g_fake->fieldCountFails) return 0;
  *fields = uint32_t(g_fake->fieldNames.size());
  return 1;
}
uint16_t FakeObjectCounts(PXTableHandle, uint32_t* p, uint32_t* l, uint32_t* r) {
  *p = 1, *l = 2, *r = 3;
  return 1;
}
uint16_t FakeFieldInfo(PXTableHandle t, PXFieldInfo* fields) {
  if (t != kTable) return 0;
  for (size_t i = 0; i < g_fake->fieldNames.size(); ++i) {
    std::memset(&fields[i], 0, sizeof fields[i]);
    std::snprintf(fields[i].name, sizeof fields[i].name, "%s", g_fake->fieldNames[i].c_str());
    fields[i].type = 1;
  }
  return 1;
}
uint16_t FakeFetch(PXTableHandle t, uint32_t row, char* text, PXObject* object) {
  if (t != kTable || row == 0 || row > g_fake->rows.size() || row == g_fake->fetchFailsAt) return 0;
  std::snprintf(text, PX_ROW_TEXT_SIZE, "%s", g_fake->rows[row - 1].text.c_str());
  *object = g_fake->rows[row - 1].object;
  return 1;
}
uint16_t FakeClose(PXTableHandle t) {
  g_fake->closed += t == kTable;
  return 1;
}
uint16_t FakeShutdown() {
  ++g_fake->shutdowns;
  return 1;
}
// The fake's tables have no map part: their objects cross unconverted.
uint16_t FakeNoMapPart(PXTableHandle, PXCoordSys*) { return 0; }

template <class T>
void Put(PXObject& o, size_t offset, T value) {
  std::memcpy(o.u.bytes + offset, &value, sizeof value);
}

class TabReadTest : public readertest::ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    g_fake = &fake_;
    TabReadEntries() = {FakeInitialize,  FakeOpen,         FakeRowCount,  FakeLastError,
                        FakeFieldCount,  FakeObjectCounts, FakeFieldInfo, FakeFetch,
                        FakeClose,       FakeShutdown,     FakeNoMapPart, PXParseCoordSys,
                        PXConvertObject, PXGetCharsetName, PXSetCharset,  PXGetLastErrorText};
  }
  void TearDown() override {
    ReaderTest::TearDown();
    TabReadEntries() = LayerioLibraryEntries();
    g_fake = nullptr;
  }

  // Row texts name each row by its number.
  void AddRow(const PXObject& object) {
    const std::string n = std::to_string(fake_.rows.size() + 1);
    fake_.rows.push_back({n + "\t\"Label " + n + "\"\t\"Name \"\"" + n + "\"\"\"", object});
  }
  static PXObject Object(uint8_t code) {
    PXObject o{};
    o.u.bytes[0] = code;
    return o;
  }
  static PXObject PointObject(uint8_t code, double x, double y) {
    PXObject o = Object(code);
    Put(o, PX_OBJECT_X, x);
    Put(o, PX_OBJECT_Y, y);
    return o;
  }
  static PXObject LineObject(double x1, double y1, double x2, double y2) {
    PXObject o = PointObject(PX_OBJECT_LINE, x1, y1);
    Put(o, PX_OBJECT_X2, x2);
    Put(o, PX_OBJECT_Y2, y2);
    return o;
  }
  PXObject Polyline(std::vector<PXPoint> points) {
    PXObject o = Object(PX_OBJECT_POLYLINE);
    fake_.points.push_back(std::move(points));
    Put(o, PX_OBJECT_COUNT, int32_t(fake_.points.back().size()));
    Put(o, PX_OBJECT_POLYLINE_POINTS, fake_.points.back().data());
    return o;
  }
  PXObject Sectioned(uint8_t code, const std::vector<std::vector<PXPoint>>& parts) {
    PXObject o = Object(code);
    std::vector<PXSection> entries;
    for (const auto& part : parts) {
      fake_.points.push_back(part);
      entries.push_back({int32_t(part.size()), 0, fake_.points.back().data()});
    }
    fake_.sections.push_back(std::move(entries));
    Put(o, PX_OBJECT_COUNT, int32_t(parts.size()));
    Put(o, code == PX_OBJECT_REGION ? PX_OBJECT_REGION_POLYGONS : PX_OBJECT_MULTI_POLYLINE_SECTIONS,
        fake_.sections.back().data());
    return o;
  }

  FakeLibrary fake_;
};

// Every type code: the kinds boundary files hold become objects, the others
// are skipped, and record numbers stay the row numbers.
TEST_F(TabReadTest, EveryTypeCode) {
  fake_.fieldNames = {"Id", "LABEL", "Name"};
  AddRow(PointObject(PX_OBJECT_POINT, -78.5, 35.25));                    // 1
  AddRow(LineObject(-78, 35, -77.5, 35.5));                              // 2
  AddRow(Object(PX_OBJECT_ARC));                                         // 3
  AddRow(Polyline({{-79, 36}, {-79.5, 36.5}, {-80, 36}}));               // 4
  AddRow(Sectioned(PX_OBJECT_REGION, {{{0, 1}, {2, 1}, {2, 3}, {0, 1}},  // 5
                                      {{10, 10}, {11, 10}, {11, 11}}}));
  for (int code : std::initializer_list<int>{
           PX_OBJECT_TEXT, PX_OBJECT_RECTANGLE, PX_OBJECT_ROUNDED_RECTANGLE, PX_OBJECT_ELLIPSE,
           PX_OBJECT_MULTIPOINT, PX_OBJECT_COLLECTION, PX_OBJECT_NONE, 0})
    AddRow(Object(uint8_t(code)));  // 6..13
  AddRow(Sectioned(PX_OBJECT_MULTI_POLYLINE, {{{1, 1}, {2, 2}}, {{3, 3}, {4, 4}, {5, 5}}}));  // 14
  AddRow(PointObject(PX_OBJECT_FONT_POINT, 4.35, -4.35));                                     // 15
  AddRow(PointObject(PX_OBJECT_CUSTOM_POINT, 7, 8));                                          // 16

  Init();
  ASSERT_EQ(pipImportOpenTAB(import_, "/maps/roads.TAB", "name", "label"), 1) << Detail();
  EXPECT_EQ(Code(), -1);  // no warning
  EXPECT_EQ(fake_.interfaceNumber, 6510u);
  EXPECT_EQ(fake_.openedPath, "/maps/roads.TAB");
  EXPECT_EQ(fake_.openMode, 1u);
  std::vector<Step> steps;
  std::vector<int32_t> statuses = ReadAll(&steps);
  EXPECT_EQ(statuses, (std::vector<int32_t>{1, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 0}));
  // A skipped row names it too; a text value comes without its quotes, and
  // a doubled quote inside it is one quote of the name.
  EXPECT_EQ(steps[2].name, "Name \"3\"");
  EXPECT_EQ(steps[7].count, 8u);
  EXPECT_EQ(steps[7].percent, 50u);
  EXPECT_EQ(steps.back().percent, 100u);
  EXPECT_EQ(pipImportClose(import_), 1);
  EXPECT_EQ(fake_.closed, 1);
  EXPECT_EQ(fake_.shutdowns, 1);

  std::vector<Record> records = Finish().Records();
  ASSERT_EQ(records.size(), 7u);
  const uint32_t rows[] = {1, 2, 4, 5, 14, 15, 16};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(records[i].recordNumber, rows[i]);
    EXPECT_EQ(records[i].name, "Name \"" + std::to_string(rows[i]) + "\"");
    EXPECT_EQ(records[i].name2, "Label " + std::to_string(rows[i]));
  }
  EXPECT_EQ(Point(records[0].x, records[0].y), Point(-78500000, 35250000));
  EXPECT_EQ(records[1].xy, (std::vector<Point>{{-78000000, 35000000}, {-77500000, 35500000}}));
  EXPECT_EQ(records[2].kind, 1);
  EXPECT_EQ(records[2].ringCounts, (std::vector<uint32_t>{3}));
  EXPECT_EQ(records[3].kind, 0);
  EXPECT_EQ(records[3].ringCounts, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(records[3].xy[3], Point(10000000, 10000000));
  EXPECT_EQ(records[4].kind, 1);
  EXPECT_EQ(records[4].ringCounts, (std::vector<uint32_t>{5}));  // sections joined
  EXPECT_EQ(Point(records[5].x, records[5].y), Point(4350000, -4350000));
  EXPECT_EQ(Point(records[6].x, records[6].y), Point(7000000, 8000000));
}

// The library hands out degrees, so every object is read in degrees:
// shapes on the equator too (a point there was once taken for millionths,
// and a line of two points there failed).
TEST_F(TabReadTest, ObjectsAreAlwaysInDegrees) {
  fake_.fieldNames = {"Id", "Label", "Name"};
  AddRow(PointObject(PX_OBJECT_POINT, 10, 0));
  AddRow(PointObject(PX_OBJECT_POINT, 10.001, 0));
  AddRow(LineObject(1, 0, 2, 0));
  AddRow(Sectioned(PX_OBJECT_REGION, {{{10, 0}, {11, 1}, {12, 0}}}));
  AddRow(Polyline({{5, 0}, {6, 0}, {7, 0.5}}));
  Init();
  ASSERT_EQ(pipImportOpenTAB(import_, "t.tab", "Name", nullptr), 1);
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, 1, 1, 1, 1, 0})) << Detail();
  std::vector<Record> records = Finish().Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(Point(records[0].x, records[0].y), Point(10000000, 0));
  EXPECT_EQ(Point(records[1].x, records[1].y), Point(10001000, 0));
  EXPECT_EQ(records[2].xy, (std::vector<Point>{{1000000, 0}, {2000000, 0}}));
  EXPECT_EQ(records[3].xy, (std::vector<Point>{{10000000, 0}, {11000000, 1000000}, {12000000, 0}}));
  EXPECT_EQ(records[4].xy[0], Point(5000000, 0));
}

TEST_F(TabReadTest, BadRowsFailTheRead) {
  struct Case {
    const char* label;
    std::string text;  // empty: the default
    PXObject object;
    bool fetchFails;
    int32_t code;
    std::string detail;
  };
  PXObject negative = Object(PX_OBJECT_REGION);
  Put(negative, PX_OBJECT_COUNT, int32_t(-1));
  PXObject nullPoints = Object(PX_OBJECT_POLYLINE);
  Put(nullPoints, PX_OBJECT_COUNT, int32_t(2));
  const Case cases[] = {
      {"more values than fields", "a\tb\tc", PointObject(PX_OBJECT_POINT, 1, 1), false, 106,
       kTabInvalidRecordText},
      {"longitude beyond 180", "", PointObject(PX_OBJECT_POINT, 185, 10), false, 100,
       "Error: Longitude 185 lies beyond 180 degrees, where no point asked of a boundary file "
       "reaches: bring the longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a shift "
       "of 360).\nFile: t.tab\nRecord: 1"},
      {"coordinate too large", "", PointObject(PX_OBJECT_POINT, 1e300, 2e7), false, 100,
       "Error: Coordinate out of range.\nFile: t.tab\nRecord: 1"},
      {"negative count", "", negative, false, 100,
       "Error: Invalid object record.\nFile: t.tab\nRecord: 1"},
      {"points missing", "", nullPoints, false, 100,
       "Error: Invalid object record.\nFile: t.tab\nRecord: 1"},
      {"fetch fails", "", PointObject(PX_OBJECT_POINT, 1, 1), true, 100,
       "\nUPDATE:\tcan not fetch row #1 of t.tab.\n\tError #777.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake_ = FakeLibrary();
    fake_.fieldNames = {"Name", "Other"};
    fake_.rows.push_back({c.text.empty() ? "x\ty" : c.text, c.object});
    fake_.fetchFailsAt = c.fetchFails ? 1 : 0;
    Init();
    ASSERT_EQ(pipImportOpenTAB(import_, "t.tab", "Name", nullptr), 1);
    EXPECT_EQ(ReadAll(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(Detail(), c.detail);
    EXPECT_EQ(Read().status, -1);
  }
}

TEST_F(TabReadTest, OpenFailuresAndWarnings) {
  fake_.fieldNames = {"A", "B", "D"};
  AddRow(PointObject(PX_OBJECT_POINT, 1, 1));
  struct Case {
    const char* label;
    bool rowsFail, fieldsFail;
    const char* id;
    int32_t result, code;
    const char* detail;
  };
  const Case cases[] = {
      {"rows", true, false, "A", -1, 100,
       "\nUPDATE:\tcan not get number of rows.\n\tError #777.\n"},
      {"fields", false, true, "A", -1, 100,
       "\nUPDATE:\tcan not get number of fields.\n\tError #777.\n"},
      {"null id", false, false, nullptr, 1, 106, kTabIdNullText},
      {"unknown id", false, false, "C", 1, 106, kTabIdNotFoundText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.rowCountFails = c.rowsFail;
    fake_.fieldCountFails = c.fieldsFail;
    fake_.closed = fake_.shutdowns = fake_.initialised = 0;
    Init();
    EXPECT_EQ(pipImportOpenTAB(import_, "t.tab", c.id, "B"), c.result);
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(Detail(), c.detail);
    if (c.result == 1) {
      Step s = Read();
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(s.name, "1");  // the first field
    }
    pipImportClose(import_);
    EXPECT_EQ(fake_.initialised, 1);
    EXPECT_EQ(fake_.closed, 1);
    EXPECT_EQ(fake_.shutdowns, 1);
  }
}

// The debugger output of an open is whole lines, one a count or a field.
TEST_F(TabReadTest, DebuggerOutputIsWholeLines) {
  fake_.fieldNames = {"A", "B"};
  AddRow(PointObject(PX_OBJECT_POINT, 1, 1));
  struct Debugger : platform::EnvWrapper {
    std::string text;
    Debugger() : EnvWrapper(platform::Env::Current()) {}
    void DebugOutput(std::string_view t) override { text += t; }
  } debugger;
  platform::ScopedEnv scope(debugger);
  Init();
  ASSERT_EQ(pipImportOpenTAB(import_, "t.tab", "A", nullptr), 1);
  pipImportClose(import_);
  EXPECT_NE(debugger.text.find("number of fields   = 2\n"), std::string::npos) << debugger.text;
  EXPECT_NE(debugger.text.find("\nfield 0 name : A\nfield 1 name : B\n"), std::string::npos)
      << debugger.text;
}

// A table that does not open says so with the library's reason and the
// table's name, not with the failure of a count of no table (nor as an
// update, which a read is not), and with the library's words: a definition
// that is not there, a data file cut short, with what its header counts.
// A name longer than a boundary file keeps is cut at a character's edge of
// the table's charset: a double-byte character is never halved (the
// library hands the texts out in that charset). A single-byte table's name
// keeps its 127 bytes.
TEST_F(TabReadTest, LongNamesAreCutAtACharactersEdgeOfTheTablesCharset) {
  // 64 times HIRAGANA LETTER A (82 A0 in code page 932): 128 bytes, whose
  // 127th is the first byte of the last character.
  std::string japanese;
  for (int i = 0; i < 64; ++i) japanese += "\x82\xA0";
  const std::string latin(130, 'e');
  // The charsets are the library's, which must be running to take one.
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  const int32_t before = PXGetCharsetName(-1, nullptr);
  const struct {
    const char* charset;
    std::string name, kept;
  } cases[] = {
      {"WindowsJapanese", japanese, japanese.substr(0, 126)},
      {"WindowsLatin1", latin, latin.substr(0, 127)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string path =
        dir_.Write("t.TAB", std::string("!table\n!version 300\n!charset ") + c.charset + "\n");
    fake_ = FakeLibrary{};
    fake_.fieldNames = {"Id", "Name"};
    fake_.rows.push_back({"1\t\"" + c.name + "\"", PointObject(PX_OBJECT_POINT, 1, 2)});
    out_ = dir_.File(std::string(c.charset) + ".gsb");
    Init();
    ASSERT_EQ(pipImportOpenTAB(import_, path.c_str(), "Name", nullptr), 1) << Detail();
    ReadAll(nullptr);
    EXPECT_EQ(pipImportClose(import_), 1);
    const std::vector<Record> records = Finish().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, c.kept);
  }
  PXSetCharset(before);
  PXShutdown();
}

TEST_F(TabReadTest, TableThatDoesNotOpenIsNamed) {
  TabReadEntries() = LayerioLibraryEntries();
  Init();
  const std::string path = dir_.File("t.tab");
  EXPECT_EQ(pipImportOpenTAB(import_, path.c_str(), "Name", nullptr), -1);
  EXPECT_EQ(Code(), 100);
  EXPECT_EQ(Detail(), "\nCan not open " + path + ".\n\tError #370.\n\t" + path +
                          " cannot be read: it is not there, or its folder is not.\n");
  EXPECT_EQ(Read().status, -1);
  pipImportClose(import_);
  // The reader's initialisation was matched by its shutdown.
  EXPECT_EQ(PXGetLastError(), PX_ERROR_NOT_INITIALISED);

  // Three rows, the data file then cut inside the third.
  const std::string cut = dir_.File("c.TAB");
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = 1;
  field.width = 10;
  const PXTableHandle h = PXCreateTable(cut.c_str(), &field, 1, nullptr, 5);
  ASSERT_NE(h, 0) << PXGetLastError();
  for (const char* row : {"\"a\"", "\"b\"", "\"c\""}) {
    uint32_t number = 0;
    ASSERT_EQ(PXInsertRow(h, row, nullptr, &number), 1) << PXGetLastError();
  }
  ASSERT_EQ(PXCloseTable(h), 1);
  PXShutdown();
  const std::string dat = dir_.File("c.DAT");
  std::filesystem::resize_file(dat, std::filesystem::file_size(dat) - 8);
  Init();
  EXPECT_EQ(pipImportOpenTAB(import_, cut.c_str(), "Name", nullptr), -1);
  EXPECT_EQ(Detail().rfind("\nCan not open " + cut + ".\n\tError #386.\n\tits data file " + dat +
                               " is cut short: its header counts 3 records of 11 bytes",
                           0),
            0u)
      << Detail();
  pipImportClose(import_);
}

// Through the real library: a projected table's objects are read in
// longitude and latitude, converted by the library, and a non-earth table
// is refused, since it cannot be placed on the earth at all.
TEST_F(TabReadTest, ObjectsAreReadInLongitudeAndLatitude) {
  TabReadEntries() = LayerioLibraryEntries();
  struct Case {
    const char* label;
    const char* clause;
    bool opens;
  } cases[] = {
      {"longitude/latitude", "CoordSys Earth Projection 1, 104", true},
      {"Lambert conformal conic in metres",
       "CoordSys Earth Projection 3, 74, \"m\", -79, 33.75, 34.3333333333, 36.1666666667, "
       "609601.22, 0",
       true},
      {"non-earth", "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000000, 1000000)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.File(std::string("t") + std::to_string(&c - cases) + ".TAB");
    ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
    PXCoordSys table{}, lonLat{};
    ASSERT_EQ(PXParseCoordSys(c.clause, &table), 1) << PXGetLastError();
    ASSERT_EQ(PXParseCoordSys("CoordSys Earth Projection 1, 104", &lonLat), 1);
    PXFieldInfo field{};
    std::strcpy(field.name, "Name");
    field.type = 1;
    field.width = 10;
    PXTableHandle h = PXCreateTable(path.c_str(), &field, 1, &table, 5);
    ASSERT_NE(h, 0) << PXGetLastError();
    // Raleigh, handed over in degrees where the table is on the earth and in
    // the table's units where it is not.
    PXObject point = PointObject(PX_OBJECT_POINT, -78.6382, 35.7796);
    if (c.opens) {
      ASSERT_EQ(PXSetApiCoordSys(h, &lonLat), 1) << PXGetLastError();
    } else {
      point = PointObject(PX_OBJECT_POINT, 250000, 750000);
    }
    uint32_t row = 0;
    ASSERT_EQ(PXInsertRow(h, "\"Raleigh\"", &point, &row), 1) << PXGetLastError();
    ASSERT_EQ(PXCloseTable(h), 1);
    ASSERT_EQ(PXShutdown(), 1);

    Init();
    if (!c.opens) {
      EXPECT_EQ(pipImportOpenTAB(import_, path.c_str(), "Name", nullptr), -1);
      EXPECT_EQ(Code(), 106);
      EXPECT_EQ(Detail(), "Error: " + path +
                              " is in a non-earth coordinate system. The input must be in degrees "
                              "of longitude and latitude.\n");
      pipImportClose(import_);
      continue;
    }
    ASSERT_EQ(pipImportOpenTAB(import_, path.c_str(), "Name", nullptr), 1) << Detail();
    EXPECT_EQ(ReadAll(), (std::vector<int32_t>{1, 0}));
    std::vector<Record> records = Finish().Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NEAR(records[0].x, -78638200, 2);
    EXPECT_NEAR(records[0].y, 35779600, 2);
  }
  EXPECT_EQ(PXGetLastError(), PX_ERROR_NOT_INITIALISED);
}


// The stand-ins below read a real table with the conversion done by the
// caller, whatever the table's objects are.
int g_conversions = 0;
uint16_t CountedConvert(const PXObject* in, const PXCoordSys* inCoordSys, PXObject* out,
                        const PXCoordSys* outCoordSys) {
  ++g_conversions;
  return PXConvertObject(in, inCoordSys, out, outCoordSys);
}
uint16_t FetchConverted(PXTableHandle t, uint32_t row, char* text, PXObject* object) {
  PXObject fetched{};
  if (!PXFetchRow(t, row, text, &fetched)) return 0;
  const uint8_t code = fetched.u.bytes[0];
  if (code == 0 || code == PX_OBJECT_NONE) {
    *object = fetched;
    return 1;
  }
  PXCoordSys lonLat{};
  if (!PXParseCoordSys(kTabLonLatClause, &lonLat)) return 0;
  return PXConvertObject(&fetched, &lonLat, object, &lonLat);
}

std::string Describe(const Record& r) {
  std::string text = std::to_string(r.kind) + "/" + std::to_string(r.code) + " #" +
                     std::to_string(r.recordNumber) + " " + r.name + " at " + std::to_string(r.x) +
                     "," + std::to_string(r.y) + " rings";
  for (uint32_t n : r.ringCounts) text += " " + std::to_string(n);
  for (const Point& p : r.xy)
    text += " (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  return text;
}

// A table already in longitude and latitude gives the objects the
// conversion would give: those it would change (clamped, parts reordered,
// a closing point dropped, a one-section multi-line made a line) still go
// through it, the others pass it by.
TEST_F(TabReadTest, LonLatTableReadsAsConverted) {
  const std::string path = dir_.File("lonlat.TAB");
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  PXCoordSys lonLat{};
  ASSERT_EQ(PXParseCoordSys(kTabLonLatClause, &lonLat), 1);
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = 1;
  field.width = 10;
  PXTableHandle h = PXCreateTable(path.c_str(), &field, 1, &lonLat, 5);
  ASSERT_NE(h, 0) << PXGetLastError();
  const std::vector<PXPoint> square = {{-80, 35}, {-79, 35}, {-79, 36}, {-80, 36}};
  const std::vector<PXPoint> small = {{-79.7, 35.2}, {-79.6, 35.2}, {-79.6, 35.3}};
  const std::vector<PXPoint> big = {{-82.123457, 33.5}, {-78.000001, 33.5}, {-78, 37.654321}};
  std::vector<PXPoint> twiceClosed = square;
  twiceClosed.push_back(square[0]);
  twiceClosed.push_back(square[0]);
  const struct {
    const char* name;
    PXObject object;
    bool converted;
  } cases[] = {
      {"point", PointObject(PX_OBJECT_POINT, -78.638213, 35.779611), false},
      {"line", LineObject(-80.5, 35.25, -79.125, 36.5), false},
      {"pline", Polyline(square), false},
      {"ring", Sectioned(PX_OBJECT_REGION, {square}), false},
      {"rings", Sectioned(PX_OBJECT_REGION, {small, big}), true},
      {"closed", Sectioned(PX_OBJECT_REGION, {twiceClosed}), true},
      {"multi", Sectioned(PX_OBJECT_MULTI_POLYLINE, {square, small}), true},
      {"none", Object(0), false},
  };
  int expectedConversions = 0;
  for (const auto& c : cases) {
    const std::string text = std::string("\"") + c.name + "\"";
    uint32_t row = 0;
    ASSERT_EQ(PXInsertRow(h, text.c_str(), &c.object, &row), 1) << c.name << PXGetLastError();
    expectedConversions += c.converted;
  }
  ASSERT_EQ(PXCloseTable(h), 1);
  ASSERT_EQ(PXShutdown(), 1);

  auto read = [&](const LayerioEntries& entries) {
    TabReadEntries() = entries;
    Init();
    EXPECT_EQ(pipImportOpenTAB(import_, path.c_str(), "Name", nullptr), 1) << Detail();
    EXPECT_EQ(ReadAll().back(), 0) << Detail();
    std::vector<std::string> described;
    for (const Record& r : Finish().Records()) described.push_back(Describe(r));
    return described;
  };
  LayerioEntries library = LayerioLibraryEntries();
  library.convertObject = CountedConvert;
  g_conversions = 0;
  const std::vector<std::string> direct = read(library);
  EXPECT_EQ(g_conversions, expectedConversions);

  // The conversion done for every object, with no map part left for the
  // reader to convert from.
  LayerioEntries converting = LayerioLibraryEntries();
  converting.fetchRow = FetchConverted;
  converting.getTableCoordSys = FakeNoMapPart;
  const std::vector<std::string> converted = read(converting);
  EXPECT_EQ(direct.size(), std::size(cases) - 1);
  EXPECT_EQ(direct, converted);

  // A point the system holds beyond 180 degrees (the library keeps it
  // within 360) is refused: no point asked would reach it.
  const std::string far = dir_.File("far.TAB");
  ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1);
  h = PXCreateTable(far.c_str(), &field, 1, &lonLat, 5);
  ASSERT_NE(h, 0) << PXGetLastError();
  const PXObject point = PointObject(PX_OBJECT_POINT, 500.25, 10);
  uint32_t row = 0;
  ASSERT_EQ(PXInsertRow(h, "\"far\"", &point, &row), 1) << PXGetLastError();
  ASSERT_EQ(PXCloseTable(h), 1);
  ASSERT_EQ(PXShutdown(), 1);
  TabReadEntries() = LayerioLibraryEntries();
  Init();
  ASSERT_EQ(pipImportOpenTAB(import_, far.c_str(), "Name", nullptr), 1) << Detail();
  EXPECT_EQ(ReadAll(), (std::vector<int32_t>{-1}));
  EXPECT_EQ(Detail(),
            "Error: Longitude 360 lies beyond 180 degrees, where no point asked of a boundary file "
            "reaches: bring the longitudes into -180 to 180 first (ogr2ogr -wrapdateline, or a "
            "shift of 360).\nFile: " +
                far + "\nRecord: 1");
}

}  // namespace

}  // namespace GSB_UNITY_ID
