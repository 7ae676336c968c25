// The error stack, message lookups and the fatal-error trap.
#include <cstring>
#include <string>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/messages.h"
#include "tests/mapfile/foundation/foundation_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using mapfiletest::FoundationTest;

class ErrorStackTest : public FoundationTest {};

// Prefills the buffer with 0x7f so bytes that ErrorReport leaves unwritten stay visible. The
// prefix is "+" when ErrorReport returns nonzero and "-" otherwise. The text is cut at the first
// NUL.
std::string Report(uint16_t restart, int16_t size = 1024) {
  std::string buffer(size_t(size), '\x7f');
  int16_t met = ErrorReport(restart, buffer.data(), size);
  return (met ? "+" : "-") + std::string(buffer.c_str());
}

TEST_F(ErrorStackTest, DuplicateCodesKeepOneRecordOutsideSyntaxCheck) {
  struct Case {
    uint8_t mode;
    uint16_t records;
  };
  // In modes 0 and 2, a second push of code 524 merges into the first record and keeps the higher
  // severity 5. Mode 1 stores both, and the first keeps severity 3.
  for (Case c : {Case{0, 1}, Case{2, 1}, Case{1, 2}}) {
    ErrorClear();
    SetParseMode(c.mode);
    ErrorPush(3, 524, "a.tab", nullptr);
    ErrorPush(5, 524, "b.tab", nullptr);
    EXPECT_EQ(Stack().count, c.records) << "mode " << int(c.mode);
    EXPECT_EQ(ErrorCount(), c.records) << "mode " << int(c.mode);
    EXPECT_EQ(Stack().records[0].severity, c.records == 1 ? 5 : 3) << "mode " << int(c.mode);
  }
  // A lower severity leaves the stored one.
  SetParseMode(0);
  ErrorClear();
  // Merging keeps the larger severity, so pushing 2 after 5 leaves 5.
  ErrorPush(5, 524, nullptr, nullptr);
  ErrorPush(2, 524, nullptr, nullptr);
  EXPECT_EQ(Stack().records[0].severity, 5);
}

TEST_F(ErrorStackTest, ThirtyFirstPushOverflowsAndStoresNothingUntilCleared) {
  // Thirty pushes fill the stack exactly, and overflow is still 0.
  for (int i = 0; i < 30; ++i) ErrorPush(4, int16_t(1000 + i), "x", nullptr);
  EXPECT_EQ(Stack().overflow, 0);
  ErrorPush(4, 2000, "y", nullptr);
  ErrorPush(4, 2001, nullptr, nullptr);
  // count goes on counting pushes, 32, while ErrorCount reports the 30 stored records. So 2000 is
  // absent but 1029, the thirtieth (1000 + 29), is present.
  EXPECT_EQ(Stack().overflow, 1);
  EXPECT_EQ(Stack().count, 32);
  EXPECT_EQ(ErrorCount(), 30);
  EXPECT_FALSE(ErrorHasCode(2000));
  EXPECT_TRUE(ErrorHasCode(1029));
  ErrorClear();
  // Clearing resets overflow, so the next push is stored again.
  EXPECT_EQ(Stack().overflow, 0);
  ErrorPush(4, 2000, nullptr, nullptr);
  EXPECT_EQ(ErrorLastCode(), 2000);
}

TEST_F(ErrorStackTest, TextAreaFillsExactlyThenCutsWithItsNulInTheLastByte) {
  // 8999 characters plus their NUL fill all 9000 bytes of the text area; the stored length counts
  // the NUL.
  std::string exact(8999, 'a');
  ErrorPush(4, 1, exact.c_str(), nullptr);
  EXPECT_EQ(Stack().overflow, 0);
  EXPECT_EQ(Stack().records[0].arg0.length, 9000);
  ErrorPush(4, 2, "more", nullptr);  // no room: stored without text, overflow
  EXPECT_EQ(Stack().overflow, 1);
  EXPECT_EQ(Stack().records[1].arg0.length, 0);

  ErrorClear();
  // 9000 characters do not fit. The text is cut to 8999 bytes plus a NUL in the last byte, the
  // second text gets no room, and overflow is set.
  std::string over(9000, 'b');
  ErrorPush(4, 1, over.c_str(), "second");
  EXPECT_EQ(Stack().overflow, 1);
  EXPECT_EQ(Stack().records[0].arg0.length, 9000);
  EXPECT_EQ(Stack().text[8998], 'b');
  EXPECT_EQ(Stack().text[8999], 0);
  EXPECT_EQ(Stack().records[0].arg1.length, 0);
  EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(ErrorStackTest, RecordWithoutTextsDoesNotRestartTheTextArea) {
  // "alpha" and its NUL take 6 bytes and "beta" and its NUL take 5. The textless record moves
  // nothing, so "gamma" starts at 11.
  ErrorPush(4, 1, "alpha", "beta");
  ErrorPush(4, 2, nullptr, nullptr);
  ErrorPush(4, 3, "gamma", nullptr);
  const ErrorStack& st = Stack();
  EXPECT_EQ(st.records[2].arg0.offset, 11);
  EXPECT_STREQ(st.text + st.records[0].arg0.offset, "alpha");
  EXPECT_STREQ(st.text + st.records[0].arg1.offset, "beta");
  EXPECT_STREQ(st.text + st.records[2].arg0.offset, "gamma");
}

TEST_F(ErrorStackTest, ReportHandsOutOneBatchPerCall) {
  // Mode 1 keeps both codes. ErrorSeparate ends a batch, so count is 4: three records and one
  // separator.
  SetParseMode(1);
  ErrorPush(4, 524, "a.tab", nullptr);
  ErrorPush(4, 525, "b.tab", nullptr);
  ErrorSeparate();
  ErrorSeparate();  // nothing pending: no second separator
  ErrorPush(4, 3707, "f", "t");
  EXPECT_EQ(Stack().count, 4);
  // Restart 1 begins at the first batch and 0 continues from the last one. "-" means no batch is
  // left. Message texts come back with %s unfilled.
  EXPECT_EQ(Report(1), "+Cannot access file %s for reading. Cannot access file %s for writing. ");
  EXPECT_EQ(Report(0), "+Unable to access index for field %s of table %s. ");
  EXPECT_EQ(Report(0), "-");
  EXPECT_EQ(Report(1), "+Cannot access file %s for reading. Cannot access file %s for writing. ");
}

TEST_F(ErrorStackTest, CodesWithoutTextReportEmptyEvenWhenTrapping) {
  // A nonzero argument inverts trapping, so this turns it on.
  TrapToggle(1);
  std::string text;
  // Code 632 has no text, yet the report still succeeds with only its trailing space, and no trap
  // fires.
  int16_t result = RunGuarded(int16_t(0), [&]() -> int16_t {
    ErrorPush(4, 632, nullptr, nullptr);
    text = Report(1);
    return 1;
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(text, "+ ");
}

TEST_F(ErrorStackTest, ReportTooSmallEndsWithTheLostInformationNotice) {
  const std::string notice = "Too many errors.  Error information has been lost.";
  ErrorPush(4, 524, nullptr, nullptr);
  ErrorPush(4, 525, nullptr, nullptr);
  // The second record does not fit; the notice is written over the end.
  std::string text = Report(1, 60);
  EXPECT_EQ(text.size(), 1u + 59u);
  EXPECT_EQ(text.substr(text.size() - notice.size()), notice);
  EXPECT_EQ(text.substr(0, 10), "+Cannot ac");
  EXPECT_EQ(Stack().overflow, 1);
  // Room for the batch and the notice: appended.
  EXPECT_EQ(Report(1, 200),
            "+Cannot access file %s for reading. Cannot access file %s for writing. " + notice);
  // A buffer shorter than the notice gets as much of it as fits, nothing
  // before its start.
  char small[12];
  std::memset(small, 0x7f, sizeof small);
  // With 10 bytes, 9 notice characters and a NUL are written, and the bytes on either side stay
  // 0x7f.
  EXPECT_EQ(ErrorReport(1, small + 1, 10), 1);
  EXPECT_EQ(small[0], 0x7f);
  EXPECT_STREQ(small + 1, notice.substr(0, 9).c_str());
  EXPECT_EQ(small[11], 0x7f);
}

TEST_F(ErrorStackTest, LastCodeIsTheFirstErrorOrTheNumberItCarries) {
  struct Case {
    int16_t code;
    const char* text;
    int32_t expected;
  };
  // Code 848 carries a number in its first text, and ErrorLastCode returns that number, or 0 if
  // the text is not numeric or is null. Any other first code, such as 525, is returned itself,
  // never the later 999.
  for (Case c : {Case{848, "1234", 1234}, Case{848, "x", 0}, Case{848, nullptr, 0},
                 Case{525, "1234", 525}}) {
    ErrorClear();
    EXPECT_EQ(ErrorLastCode(), 0);
    ErrorPush(4, c.code, c.text, nullptr);
    ErrorPush(4, 999, nullptr, nullptr);
    EXPECT_EQ(ErrorLastCode(), c.expected) << c.code << " " << (c.text ? c.text : "null");
  }
}

// The words of a refusal name what it refused and its file; the same code
// pushed without a file (a CoordSys clause's 888) has its code's
// description and what its record names. A refusal whose own message names
// what it refused by its arguments (a row journal, a field's value) has
// that message, whole, when its record carries them. The file layer's say
// which file and why (the system's words for 371's number). A record that
// names no file of the running entry's table names it, the table alone
// where the record names nothing. A code the library does not push has
// none.
TEST_F(ErrorStackTest, RefusalWordsNameTheNumberAndTheFile) {
  struct Case {
    int16_t code;
    const char* text0;
    const char* text1;
    const char* words;  // null: none
    const char* subject = nullptr;
  } cases[] = {
      {888, "33", "/d/t.MAP",
       "its map file /d/t.MAP is in projection 33, which the map-table library does not know, "
       "and is not read as if in another"},
      {1283, "Klingon", "/d/t.TAB",
       "its charset Klingon, named in /d/t.TAB, is not one the map-table library knows, and its "
       "texts are not read as if in another"},
      {1340, "/d/t.MAP", "quadrant code 9", "/d/t.MAP is damaged: quadrant code 9"},
      {1340, "", "header", "the map file is damaged: header"},
      {888, "33", nullptr, "an unknown projection: 33"},
      {1283, nullptr, nullptr, "an unknown charset"},
      {1960, "A", "12ab", "Field A cannot hold the value 12ab."},
      {1940, "/d/t.TAB", "/d/t.tab.replace",
       "Another program is replacing the table /d/t.TAB (it holds /d/t.tab.replace); no file was "
       "changed: try again when it has finished, or end it if it is stopped."},
      {1942, "row journal /d/t.journal", "cannot be made: why",
       "The row journal /d/t.journal cannot be made: why."},
      {1942, "table /d/v.TAB", "cannot be deleted: why",
       "The table /d/v.TAB cannot be deleted: why."},
      {1942, "row journal /d/t.journal", nullptr,
       "a row journal beside the table, of a change that did not finish, was not played or made, "
       "and no file was changed: row journal /d/t.journal"},
      {524, "/d/t.TAB", nullptr, "/d/t.TAB cannot be read"},
      {370, "/d/t.DAT", "cannot be read: it is not there, or its folder is not",
       "/d/t.DAT cannot be read: it is not there, or its folder is not"},
      {370, "/d/t.DAT", nullptr,
       "/d/t.DAT cannot be opened: it is not there, a folder on its path is not, or the disk is "
       "full"},
      {371, "13", "/d/t.DAT", "/d/t.DAT cannot be opened: Permission denied"},
      {825, "/d/t.DAT", "cannot be written: it is read only; make it writable first",
       "/d/t.DAT cannot be written: it is read only; make it writable first", "/d/t.TAB"},
      {881, nullptr, nullptr, "the row cannot be written: /d/t.TAB", "/d/t.TAB"},
      {615, "Opne", "Open", "unexpected text, or a keyword is missing: Opne, Open (table /d/t.TAB)",
       "/d/t.TAB"},
      {362, "/d/t.TAB", nullptr, "the table is already open: /d/t.TAB", "/d/t.TAB"},
      {999, "/d/t.TAB", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ErrorClear();
    // The subject names the running entry's table; it is reset after the loop so later tests see
    // none.
    ErrorSubjectSet(c.subject);
    ErrorPush(4, c.code, c.text0, c.text1);
    // ErrorWords gives null for a code with no words, such as 999.
    const char* words = ErrorWords(Stack().records[0]);
    if (c.words)
      EXPECT_STREQ(words, c.words);
    else
      EXPECT_EQ(words, nullptr) << c.code;
  }
  ErrorSubjectSet(nullptr);
}

TEST_F(ErrorStackTest, MessageLookup) {
  struct Case {
    int32_t id;
    const char* text;
  };
  for (Case c :
       {Case{479, "Internal Error: %u"},
        Case{973,
             "Program cannot run because required resource was not found.  "
             "Executable file may be damaged."},
        Case{3707, "Unable to access index for field %s of table %s."}, Case{6413, "degree"},
        Case{6427, "sq degree"}, Case{7120, " "}, Case{6272, "CoordSys NonEarth Units \"%s\""}}) {
    // Each id is looked up through MsgGetText.
    EXPECT_STREQ(MsgGetText(c.id), c.text) << c.id;
  }
  // 3707 stands twice: the first row answers, and the rows stay in order.
  int rows3707 = 0;
  // kMessageTable ends at a row whose id is 0.
  for (const MsgRow* r = kMessageTable; r->id; ++r) rows3707 += r->id == 3707;
  EXPECT_EQ(rows3707, 2);
  EXPECT_TRUE(MsgExists(3707));
  // MsgExists does not mirror MsgGetText: 479 has text yet reports false.
  EXPECT_FALSE(MsgExists(479));
  EXPECT_FALSE(MsgExists(7050));
  // A missing id without trapping: the empty text, nothing pushed.
  EXPECT_STREQ(MsgGetText(12345), "");
  EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(ErrorStackTest, MessageBuffersRotateThroughTen) {
  // MsgGetText cycles through ten buffers. The eleventh call reuses the first, so a pointer held
  // across ten more lookups sees its text replaced.
  const char* first = MsgGetText(6020);
  for (int i = 0; i < 9; ++i) EXPECT_NE(MsgGetText(6021 + i), first);
  EXPECT_STREQ(first, "Point");
  const char* eleventh = MsgGetText(6000);
  EXPECT_EQ(eleventh, first);
  EXPECT_STREQ(first, "RAZEDODU");
}

TEST_F(ErrorStackTest, TrapToggleInvertsAndReads) {
  // An argument of 0 only reads the setting. A nonzero argument inverts it and returns the new
  // value.
  EXPECT_EQ(TrapToggle(0), 0);
  EXPECT_EQ(TrapToggle(1), 1);
  EXPECT_EQ(TrapToggle(0), 1);
  EXPECT_EQ(TrapToggle(1), 0);
  EXPECT_EQ(TrapToggle(7), 1);
  EXPECT_EQ(TrapToggle(7), 0);
}

TEST_F(ErrorStackTest, FatalWithoutTrappingReturnsAndChangesNothing) {
  ErrorPush(4, 524, nullptr, nullptr);
  // Without trapping, ErrorFatal returns 0 and the entry goes on, so the lambda returns 5.
  int16_t result = RunGuarded(int16_t(0), [] { return int16_t(ErrorFatal("boom %d", 1) + 5); });
  EXPECT_EQ(result, 5);
  EXPECT_EQ(ErrorCount(), 0);  // the guard cleared the stack, nothing more
  // Trapping on but no guard armed: there is nowhere to unwind to.
  TrapToggle(1);
  // With trapping on but no guard entered, ErrorFatal returns 0.
  EXPECT_EQ(ErrorFatal("boom"), 0);
}

TEST_F(ErrorStackTest, TrappedFatalErrorEndsTheEntryWith479) {
  TrapToggle(1);
  bool after = false;
  // A trapped fatal error unwinds to the guard, which returns the given -7 and skips the rest of
  // the lambda. Code 479 is pushed after 524, so the last code stays 524, and guardDepth is back
  // to 0.
  int32_t result = RunGuarded(int32_t(-7), [&]() -> int32_t {
    ErrorPush(4, 524, "a.tab", nullptr);
    MsgGetText(12345);
    after = true;
    return 1;
  });
  EXPECT_EQ(result, -7);
  EXPECT_FALSE(after);
  EXPECT_STREQ(FatalText(), "Unable to access string resource (12345)");
  EXPECT_EQ(ErrorLastCode(), 524);
  EXPECT_TRUE(ErrorHasCode(479));
  EXPECT_EQ(Errors().guardDepth, 0);
}

TEST_F(ErrorStackTest, ReportFatalUnwindsWithTheReportTakenLiterally) {
  TrapToggle(1);
  // The report text becomes the fatal text as it stands, %s unfilled. The stack then holds 524 and
  // 479.
  int16_t result = RunGuarded(int16_t(0), []() -> int16_t {
    ErrorPush(4, 524, "a.tab", nullptr);
    ErrorReportFatal();
    return 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(FatalText(), "Cannot access file %s for reading. ");
  EXPECT_EQ(ErrorLastCode(), 524);
  EXPECT_EQ(ErrorCount(), 2);

  // Trapping off: the caller goes on, and the records stay for it to read.
  TrapToggle(1);
  ErrorClear();
  ErrorPush(4, 524, "a.tab", nullptr);
  EXPECT_EQ(ErrorReportFatal(), 0);
  EXPECT_EQ(ErrorCount(), 1);
  EXPECT_EQ(ErrorLastCode(), 524);
}

TEST_F(ErrorStackTest, UnknownUnitNameDoesNotTrap) {
  TrapToggle(1);
  int code = -1;
  int16_t found = RunGuarded(int16_t(9), [&]() -> int16_t {
    // Unknown and empty unit names both return 0, leave code unchanged and do not trap.
    return int16_t(UnitFromName("furlong", &code) + UnitFromName("", &code));
  });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(ErrorHasCode(479));
}

TEST_F(ErrorStackTest, VersionFormat) {
  struct Case {
    int16_t version;
    const char* text;
  };
  // The version prints as hundreds, a dot, then the remainder with no padding: 605 gives "6.5",
  // 650 gives "6.50" and 1205 gives "12.5".
  for (Case c : {Case{605, "6.5"}, Case{650, "6.50"}, Case{1205, "12.5"}, Case{0, "0.0"}}) {
    char buffer[16];
    VersionFormat(buffer, c.version);
    EXPECT_STREQ(buffer, c.text) << c.version;
  }
}

TEST_F(ErrorStackTest, NoStackMeansNoRecords) {
  // After the stack is destroyed, pushes and clears do nothing, and reads and reports return 0.
  ErrorStackDestroy();
  ErrorPush(4, 524, "a", "b");
  ErrorClear();
  EXPECT_EQ(ErrorLastCode(), 0);
  EXPECT_EQ(ErrorCount(), 0);
  char buffer[8] = "x";
  EXPECT_EQ(ErrorReport(1, buffer, sizeof buffer), 0);
  // ErrorStackCreate builds a new stack and returns true when it succeeds.
  ASSERT_TRUE(ErrorStackCreate());
}

}  // namespace

}  // namespace GSB_UNITY_ID
