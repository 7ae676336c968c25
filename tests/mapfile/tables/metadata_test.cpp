// Table metadata: the key tree and its pieces, the text form written and
// read back, the flag keys, and the five interface entries over a table
// registered in a slot.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "layerio.h"
#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/token.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/metadata.h"
#include "mapfile/tables/table.h"
#include "tests/mapfile/foundation/file_fixture.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// A tree freed at the end of the test.
struct Tree {
  Tree() : root(MetadataCreate()) {}
  ~Tree() { MetadataFree(root); }
  // Copying is deleted so that two Tree objects can never free the same root twice; each root from
  // MetadataCreate is freed once by the destructor.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  MetadataNode* root;
};

std::string Get(const MetadataNode* root, const char* key) {
  char out[2048];
  int32_t n = MetadataGet(root, key, out, sizeof out);
  if (n < 0) return "<none>";
  EXPECT_EQ(size_t(n), std::strlen(out));
  return out;
}

// The stored pieces of a key's value.
std::vector<std::string> Pieces(const MetadataNode* root, const char* key) {
  // A missing node or null value gives no pieces. An empty value gives one empty piece. Because
  // set refuses LF in values, any LF in the raw value can only separate pieces.
  const MetadataNode* node = MetadataFind(root, key);
  std::vector<std::string> out;
  if (!node || !node->value) return out;
  std::string v(node->value, node->valueLength);
  size_t at = 0;
  for (;;) {
    size_t lf = v.find('\n', at);
    // When no LF remains, the substring runs to the end. For example, "ab\ncd" yields "ab" and
    // then "cd".
    out.push_back(v.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
    if (lf == std::string::npos) return out;
    at = lf + 1;
  }
}

// Appends whole units until the string is at least count long, then trims it. For example, a
// 10-character unit with count 238 builds 240 characters and keeps 238; a count of 0 gives an
// empty string.
std::string Repeat(const std::string& unit, size_t count) {
  std::string s;
  while (s.size() < count) s += unit;
  return s.substr(0, count);
}

class MetadataTest : public FileLayerTest {
 protected:
  // The text form of a tree, with line ends as LF.
  std::string Written(const MetadataNode* root, const char* indent = "") {
    // The file is created in text mode with the system charset, written with the given indent,
    // then closed and released before Contents reads its bytes back.
    FileHandle file = Add("meta.txt");
    EXPECT_NE(file, 0);
    EXPECT_TRUE(FileOpenText(file, kFileModeCreate, nullptr));
    FileSetCharset(file, CharsetSystem());
    EXPECT_EQ(MetadataWrite(root, file, indent), 1);
    FileClose(file);
    FileRelease(file);
    std::string text = Contents("meta.txt");
    // Dropping CR lets the expected texts use LF alone, whatever line end the text file writes.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  // Parses a section from a text; the parse's result.
  static int16_t Parse(MetadataNode* root, const std::string& text, int skip = 1) {
    // A failed token start returns -1, which differs from the parse's own 0 and 1. TokEnd runs
    // after every parse so the token source is closed. With skip 0 the tests feed key lines
    // without begin_metadata and the parse still succeeds; with the default 1 a missing
    // begin_metadata is a syntax error.
    if (!TokBeginText(text.c_str())) return -1;
    int16_t ok = MetadataParse(root, skip);
    TokEnd();
    return ok;
  }
};

// ----- pieces -----

TEST_F(MetadataTest, ValuesAreStoredInPiecesOf237AndReadBackWhole) {
  // Each case gives a value length and the stored piece lengths. For example, 500 characters split
  // as 237 + 237 + 26.
  const struct {
    const char* name;
    size_t length;
    std::vector<size_t> pieces;
  } cases[] = {
      {"empty", 0, {0}},
      {"one short piece", 10, {10}},
      {"exactly one piece", 237, {237}},
      {"one over", 238, {237, 1}},
      {"500 characters", 500, {237, 237, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    std::string value = Repeat("abcdefghij", c.length);
    ASSERT_EQ(MetadataSet(t.root, "\\Group\\Value", value.c_str()), 1);
    std::vector<size_t> lengths;
    // Collects only the piece sizes, so the cases can compare lengths rather than text.
    for (const std::string& p : Pieces(t.root, "\\Group\\Value")) lengths.push_back(p.size());
    EXPECT_EQ(lengths, c.pieces);
    EXPECT_EQ(Get(t.root, "\\group\\VALUE"), value);  // names ignore case
    // A second set replaces the value, pieces and all.
    ASSERT_EQ(MetadataSet(t.root, "\\Group\\Value", "x"), 1);
    EXPECT_EQ(Get(t.root, "\\Group\\Value"), "x");
  }
}

TEST_F(MetadataTest, PieceNeverSplitsADoubleByteCharacter) {
  Charsets().systemCharset = 19;  // Shift-JIS; the fixture restores it
  // 236 single bytes, then a two-byte character across the 237 boundary.
  std::string value = std::string(236, 'a') + "\x82\xa0" + "tail";
  Tree t;
  ASSERT_EQ(MetadataSet(t.root, "\\K", value.c_str()), 1);
  std::vector<std::string> pieces = Pieces(t.root, "\\K");
  ASSERT_EQ(pieces.size(), 2u);
  // A 237-byte cut would land inside the two-byte character, so the first piece takes 236 + 2 =
  // 238 bytes and "tail" becomes the second piece.
  EXPECT_EQ(pieces[0].size(), 238u);
  EXPECT_EQ(pieces[1], "tail");
  EXPECT_EQ(Get(t.root, "\\K"), value);
}

TEST_F(MetadataTest, SetRefusesBadKeysAndValuesAndTheReadOnlyKey) {
  const struct {
    const char* name;
    const char* key;
    const char* value;
    int16_t code;  // 0: refused without an error
  } cases[] = {
      {"quote in key", "\\A\"B", "v", kErrMetadataBadChar},
      {"CR in key", "\\A\rB", "v", kErrMetadataBadChar},
      {"LF in key", "\\A\nB", "v", kErrMetadataBadChar},
      {"CR in value", "\\A", "v\rw", kErrMetadataBadChar},
      {"LF in value", "\\A", "v\nw", kErrMetadataBadChar},
      {"key of 240 characters", nullptr, "v", kErrMetadataBadChar},
      {"read-only flag", "\\IsReadOnly", "FALSE", 0},
      {"read-only flag in other case", "\\isreadonly", "TRUE", 0},
  };
  // A backslash plus 239 characters makes the 240-character key that the case with a null key
  // uses.
  const std::string longKey = "\\" + std::string(239, 'k');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    ErrorClear();
    EXPECT_EQ(MetadataSet(t.root, c.key ? c.key : longKey.c_str(), c.value), 0);
    EXPECT_EQ(ErrorLastCode(), c.code);
    // A refused set leaves no partial nodes behind.
    EXPECT_TRUE(MetadataIsEmpty(t.root));
  }
  // A key of 239 characters is taken; the library itself may set the flag.
  Tree t;
  // The first 239 characters (a backslash and 238 'k') are accepted. MetadataStore writes the
  // read-only flag that MetadataSet refuses.
  EXPECT_EQ(MetadataSet(t.root, longKey.substr(0, 239).c_str(), "v"), 1);
  EXPECT_EQ(MetadataStore(t.root, "\\IsReadOnly", "FALSE"), 1);
  EXPECT_EQ(Get(t.root, "\\IsReadOnly"), "FALSE");
}

// Setting \A\B\C creates \A implicitly, and C gets a null value.
TEST_F(MetadataTest, GetCutsAndDeleteRemovesASubtree) {
  Tree t;
  ASSERT_EQ(MetadataSet(t.root, "\\A\\B", "hello"), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\A\\B\\C", nullptr), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\D", "d"), 1);
  char out[4];
  // Four bytes hold three characters and the terminator. The return is still the full length 5, so
  // a caller can tell the value was cut.
  EXPECT_EQ(MetadataGet(t.root, "\\A\\B", out, sizeof out), 5);
  EXPECT_STREQ(out, "hel");
  // With no buffer the call returns 0, not the value's length.
  EXPECT_EQ(MetadataGet(t.root, "\\A\\B", nullptr, 0), 0);
  EXPECT_EQ(MetadataGet(t.root, "\\Nope", out, sizeof out), -1);
  // A key set with a null value reads as an empty string, not as missing.
  EXPECT_EQ(Get(t.root, "\\A\\B\\C"), "");

  EXPECT_EQ(MetadataDelete(t.root, "A\\B"), 0);  // must begin with "\"
  EXPECT_EQ(MetadataDelete(t.root, "\\A\\X"), 0);
  // The root itself cannot be deleted.
  EXPECT_EQ(MetadataDelete(t.root, "\\"), 0);
  // Deletion ignores case and removes B together with its child C. A stays as an implicit node
  // that reads as empty.
  EXPECT_EQ(MetadataDelete(t.root, "\\a\\b"), 1);
  EXPECT_EQ(Get(t.root, "\\A\\B\\C"), "<none>");
  EXPECT_EQ(Get(t.root, "\\A"), "");
  EXPECT_EQ(MetadataDelete(t.root, "\\A"), 1);
  EXPECT_EQ(MetadataDelete(t.root, "\\D"), 1);
  EXPECT_TRUE(MetadataIsEmpty(t.root));
}

// ----- flags -----

TEST_F(MetadataTest, FlagKeys) {
  // Expected flags are listed as readOnly, seamless, drilldown. Only IsReadOnly equal to FALSE, in
  // any case, clears readOnly on a tree that has keys; SUSPEND_FALSE still counts as read-only.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    MetadataFlags flags;
  } cases[] = {
      {"empty metadata", {}, {0, 0, 0}},
      {"keys without the read-only flag", {{"\\Other", "x"}}, {1, 0, 0}},
      {"read-only FALSE", {{"\\IsReadOnly", "FALSE"}}, {0, 0, 0}},
      {"read-only false, any case", {{"\\IsReadOnly", "false"}}, {0, 0, 0}},
      {"read-only anything else", {{"\\IsReadOnly", "no"}}, {1, 0, 0}},
      {"suspended FALSE", {{"\\IsReadOnly", "SUSPEND_FALSE"}}, {1, 0, 0}},
      {"seamless and drill-down",
       {{"\\IsReadOnly", "FALSE"}, {"\\IsSeamless", "TRUE"}, {"\\IsDrilldown", ""}},
       {0, 1, 1}},
      {"seamless FALSE", {{"\\IsSeamless", "FALSE"}}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    // MetadataStore is used because MetadataSet refuses the IsReadOnly key.
    for (const auto& [key, value] : c.keys) ASSERT_EQ(MetadataStore(t.root, key, value), 1);
    // Every field starts at 9, so each one must be written by MetadataReadFlags, zeros included.
    MetadataFlags f{9, 9, 9};
    MetadataReadFlags(t.root, &f);
    EXPECT_EQ(f.readOnly, c.flags.readOnly);
    EXPECT_EQ(f.seamless, c.flags.seamless);
    EXPECT_EQ(f.drilldown, c.flags.drilldown);
  }
}

TEST_F(MetadataTest, SuspendedFalseIsWrittenAsFalse) {
  Tree t;
  ASSERT_EQ(MetadataStore(t.root, "\\IsReadOnly", "SUSPEND_FALSE"), 1);
  // The text form writes FALSE, while the tree keeps SUSPEND_FALSE until MetadataResolveSuspended
  // runs.
  EXPECT_EQ(Written(t.root), "begin_metadata\n\"\\IsReadOnly\" = \"FALSE\"\nend_metadata\n");
  // Still read-only while open; resolving it makes it FALSE in the tree.
  EXPECT_EQ(Get(t.root, "\\IsReadOnly"), "SUSPEND_FALSE");
  MetadataResolveSuspended(t.root);
  EXPECT_EQ(Get(t.root, "\\IsReadOnly"), "FALSE");
}

// ----- text form -----

TEST_F(MetadataTest, TextFormOfKeysPiecesAndPaths) {
  Tree t;
  // Each of these is exactly one 237-character piece, so "end" becomes a third piece, written
  // under the continuation keys \Desc\+1 and \Desc\+2.
  const std::string p0 = Repeat("0123456789", 237), p1 = Repeat("abcdefghij", 237);
  ASSERT_EQ(MetadataStore(t.root, "\\IsReadOnly", "FALSE"), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Desc", (p0 + p1 + "end").c_str()), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Group\\Quote", "say \"hi\""), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Group\\Empty", nullptr), 1);
  // The implicit \Group is written with "" before its children. A quote inside a value is doubled,
  // and the null-valued key is written as "".
  EXPECT_EQ(Written(t.root, "  "),
            "begin_metadata\n"
            "  \"\\IsReadOnly\" = \"FALSE\"\n"
            "  \"\\Desc\" = \"" +
                p0 +
                "\"\n"
                "  \"\\Desc\\+1\" = \"" +
                p1 +
                "\"\n"
                "  \"\\Desc\\+2\" = \"end\"\n"
                "  \"\\Group\" = \"\"\n"
                "  \"\\Group\\Quote\" = \"say \"\"hi\"\"\"\n"
                "  \"\\Group\\Empty\" = \"\"\n"
                "end_metadata\n");
}

TEST_F(MetadataTest, LongKeyAndPieceBreakTheLineBeforeThePiece) {
  // key + piece + 8 reaching 256 puts the piece on a line of its own.
  const struct {
    size_t keyLength;
    bool broken;
  } cases[] = {{10, false}, {11, true}, {20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyLength);
    Tree t;
    // keyLength counts the leading backslash. With 10, the sum 10 + 237 + 8 = 255 stays on one
    // line; with 11 it reaches 256 and the piece moves to the next line.
    std::string key = "\\" + std::string(c.keyLength - 1, 'k');
    std::string value(237, 'v');
    ASSERT_EQ(MetadataSet(t.root, key.c_str(), value.c_str()), 1);
    // On a break, the line ends after "=" and the quoted piece starts the next line with the same
    // indent.
    std::string line = "\t\"" + key + "\" =" + (c.broken ? "\n\t" : " ") + "\"" + value + "\"\n";
    EXPECT_EQ(Written(t.root, "\t"), "begin_metadata\n" + line + "end_metadata\n");
  }
}

TEST_F(MetadataTest, WrittenTreeParsesBackToTheSameText) {
  Tree t;
  // The 25-character unit repeated to 700 characters spans three pieces and holds quotes, so the
  // round trip checks both piece joining and quote doubling.
  const std::string big = Repeat("Fields of \"quoted\" text, ", 700);
  ASSERT_EQ(MetadataStore(t.root, "\\IsReadOnly", "FALSE"), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Layer\\Source\\Agency", "Survey"), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Layer\\Source\\Notes", big.c_str()), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Layer\\Title", "\"Quoted\" at the start"), 1);
  // A 201-character key with a 100-character value stays below the 256 line limit.
  const std::string longKey = "\\" + std::string(200, 'L');
  ASSERT_EQ(MetadataSet(t.root, longKey.c_str(), std::string(100, 'v').c_str()), 1);
  ASSERT_EQ(MetadataSet(t.root, "\\Empty", ""), 1);
  const std::string first = Written(t.root, "  ");

  Tree back;
  // A leading "Definition Table" line is given because this parse uses the default skip of 1.
  ASSERT_EQ(Parse(back.root, "Definition Table\n" + first), 1);
  EXPECT_EQ(Get(back.root, "\\Layer\\Source\\Notes"), big);
  EXPECT_EQ(Get(back.root, "\\Layer\\Title"), "\"Quoted\" at the start");
  // Writing the parsed tree must give the very same text, so pieces rejoin and split again at the
  // same places.
  EXPECT_EQ(Written(back.root, "  "), first);
}

// A \+n key joins the key before it, matched in any case, with up to four digits. Five digits, or
// another key's continuation, make an ordinary key with that literal name.
TEST_F(MetadataTest, ContinuationKeysAppendPieces) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, const char*>> expect;
  } cases[] = {
      {"pieces joined",
       "\"\\A\" = \"one \" \"\\A\\+1\" = \"two \" \"\\a\\+2\" = \"three\"",
       {{"\\A", "one two three"}}},
      {"four digits", "\"\\A\" = \"x\" \"\\A\\+0001\" = \"y\"", {{"\\A", "xy"}}},
      {"five digits make a key",
       "\"\\A\" = \"x\" \"\\A\\+00001\" = \"y\"",
       {{"\\A", "x"}, {"\\A\\+00001", "y"}}},
      {"other key's continuation",
       "\"\\A\" = \"x\" \"\\B\\+1\" = \"y\"",
       {{"\\A", "x"}, {"\\B\\+1", "y"}}},
      {"without begin", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    // Appending end_metadata ends each parse, and skip 0 lets the text start straight at a key.
    // The empty case gives an empty tree.
    ASSERT_EQ(Parse(t.root, std::string(c.text) + " end_metadata", 0), 1);
    for (const auto& [key, value] : c.expect) EXPECT_EQ(Get(t.root, key), value);
  }
}

TEST_F(MetadataTest, SyntaxErrorsGive615WithWhatWasExpected) {
  const struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"key not a string", "begin_metadata 12 = \"v\" end_metadata", "A string constant"},
      {"no equals sign", "begin_metadata \"\\A\" \"v\" end_metadata", "="},
      {"value not a string", "begin_metadata \"\\A\" = 5 end_metadata", "A string constant"},
      {"continuation without value", "begin_metadata \"\\A\" = \"v\" \"\\A\\+1\" = end_metadata",
       "A string constant"},
      {"no end", "begin_metadata \"\\A\" = \"v\"", "A string constant"},
      {"no begin", "Definition Table", "begin_metadata"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    ErrorClear();
    EXPECT_EQ(Parse(t.root, c.text), 0);
    EXPECT_EQ(ErrorLastCode(), kErrMetadataSyntax);
    const ErrorStack* errors = Errors().errors;
    ASSERT_NE(errors, nullptr);
    // The first argument is what was found, the second what was expected.
    const ErrorRecord& r = errors->records[0];
    // arg1 is an offset and a length into the error stack's shared text, and the test reads it
    // there as a C string.
    ASSERT_GT(r.arg1.length, 0);
    EXPECT_STREQ(errors->text + r.arg1.offset, c.expected);
  }
}

// ----- the interface entries -----

// A table registered in a slot the way the open worker does it, with only
// what the metadata entries read.
int16_t FreeTable(TableObject* table, uint16_t) {
  // This is the slot's free callback: it frees the metadata tree first and then the table block
  // itself.
  MetadataFree(table->metadata);
  MemFree(table);
  return 1;
}

class MetadataEntryTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh initialize and ends with a shutdown.
  void SetUp() override { ASSERT_EQ(PXInitialize(PX_INTERFACE_NUMBER), 1); }
  void TearDown() override { PXShutdown(); }

  PXTableHandle Register(std::vector<std::pair<const char*, const char*>> keys,
                         uint32_t mode = kModeReadWrite, bool withMetadata = true) {
    // The block is zeroed, so any field not set here is zero or null. Without metadata the tree
    // stays null, and keys must then be empty.
    auto* table = static_cast<TableObject*>(MemAlloc(sizeof(TableObject)));
    std::memset(static_cast<void*>(table), 0, sizeof *table);
    table->version = table->readEntireVersion = table->editVersion = 300;
    if (withMetadata) table->metadata = MetadataCreate();
    for (const auto& [key, value] : keys) MetadataStore(table->metadata, key, value);
    // Each registration takes a new file handle (5001, 5002, …), so tables registered in one test
    // never share a handle.
    return SlotRegister(FileHandle(5000 + ++next_), table, mode, kSlotKindNative, 0, FreeTable);
  }
  // SlotFind's result is not checked, so h must be a registered handle.
  static TableObject* TableOf(PXTableHandle h) { return SlotFind(h)->table; }
  static std::string Value(PXTableHandle h, const char* key) {
    char out[600];
    // Prefilling with 'x' shows that the entry writes a terminated string even when it fails, as
    // the "0:" results show. The result is formatted as "code:text".
    std::memset(out, 'x', sizeof out);
    uint16_t r = PXGetMetadataValue(h, key, out, sizeof out);
    return std::to_string(r) + ":" + out;
  }

  int next_ = 0;
};

TEST_F(MetadataEntryTest, SetOnEmptyMetadataMarksTheTableEditable) {
  // Empty metadata is not read-only, so the first set succeeds and adds IsReadOnly FALSE.
  PXTableHandle h = Register({});
  EXPECT_EQ(PXSetMetadataValue(h, "\\Title", "Roads"), 1);
  EXPECT_EQ(Value(h, "\\Title"), "1:Roads");
  EXPECT_EQ(Value(h, "\\IsReadOnly"), "1:FALSE");
  EXPECT_EQ(Value(h, "\\Missing"), "0:");
  // After a null value, the get entry reports the key as not found: 0 with empty text.
  EXPECT_EQ(PXSetMetadataValue(h, "\\Title", nullptr), 1);
  EXPECT_EQ(Value(h, "\\Title"), "0:");

  char cut[4];
  ASSERT_EQ(PXSetMetadataValue(h, "\\Long", "abcdef"), 1);
  // Unlike MetadataGet, the entry returns 1 for a cut value rather than its length.
  EXPECT_EQ(PXGetMetadataValue(h, "\\Long", cut, sizeof cut), 1);
  EXPECT_STREQ(cut, "abc");

  EXPECT_EQ(PXSetMetadataValue(h, "\\Bad\"Key", "v"), 0);
  // The bad-character code from the metadata layer comes through as the last error.
  EXPECT_EQ(PXGetLastError(), kErrMetadataBadChar);
}

TEST_F(MetadataEntryTest, SetIsRefusedSilentlyWhenTheMetadataSaysReadOnly) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    bool withMetadata;
  } cases[] = {
      {"keys without the flag", {{"\\Other", "x"}}, true},
      {"flag TRUE", {{"\\IsReadOnly", "TRUE"}}, true},
      {"suspended FALSE", {{"\\IsReadOnly", "SUSPEND_FALSE"}}, true},
      {"no metadata", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PXTableHandle h = Register(c.keys, kModeReadWrite, c.withMetadata);
    // Whenever the flags read read-only, or there is no metadata at all, the set returns 0 and
    // leaves the last error at 0.
    EXPECT_EQ(PXSetMetadataValue(h, "\\Title", "x"), 0);
    EXPECT_EQ(PXGetLastError(), 0);
    EXPECT_EQ(Value(h, "\\Title"), "0:");
  }
  // The read-only flag cannot be set through the entry either.
  PXTableHandle h = Register({{"\\IsReadOnly", "FALSE"}});
  EXPECT_EQ(PXSetMetadataValue(h, "\\IsReadOnly", "TRUE"), 0);
  EXPECT_EQ(Value(h, "\\IsReadOnly"), "1:FALSE");
}

TEST_F(MetadataEntryTest, HandleChecks) {
  PXTableHandle readOnly = Register({}, kModeReadOnly);
  const struct {
    const char* name;
    uint16_t result;
    int32_t code;
  } cases[] = {
      {"set on a read-only handle", PXSetMetadataValue(readOnly, "\\A", "b"), kErrNotReadWrite},
      {"delete on a read-only handle", PXDeleteMetadataKey(readOnly, "\\A"), kErrNotReadWrite},
      {"save on a read-only handle", PXSaveMetadata(readOnly), kErrNotReadWrite},
      {"get on a bad handle", PXGetMetadataValue(99, "\\A", nullptr, 0), kErrBadHandle},
      {"enum on a bad handle", PXEnumMetadata(0, "\\", nullptr), kErrBadHandle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, 0);
  }
  // Each code as the entry left it.
  EXPECT_EQ(PXSetMetadataValue(readOnly, "\\A", "b"), 0);
  EXPECT_EQ(PXGetLastError(), kErrNotReadWrite);
  EXPECT_EQ(PXEnumMetadata(0, "\\", nullptr), 0);
  EXPECT_EQ(PXGetLastError(), kErrBadHandle);
}

// The callback is a plain function pointer with no context, so results gather in this global,
// which is cleared before each enum.
std::vector<std::pair<std::string, std::string>> gSeen;
void Collect(const char* name, const char* value) { gSeen.emplace_back(name, value); }

TEST_F(MetadataEntryTest, EnumListsDirectChildren) {
  const std::string longValue(300, 'v');
  PXTableHandle h = Register({{"\\IsReadOnly", "FALSE"},
                              {"\\Group\\B", "two"},
                              {"\\Group\\A", longValue.c_str()},
                              {"\\Group\\A\\Deep", "x"},
                              {"\\Leaf", "l"}});
  gSeen.clear();
  // Only the direct children of \Group are listed, in the order they were stored, so Deep is left
  // out. The 300-character value arrives cut to 239 characters.
  EXPECT_EQ(PXEnumMetadata(h, "\\Group", Collect), 1);
  EXPECT_EQ(gSeen, (std::vector<std::pair<std::string, std::string>>{
                       {"B", "two"}, {"A", std::string(239, 'v')}}));
  gSeen.clear();
  EXPECT_EQ(PXEnumMetadata(h, "\\", Collect), 1);
  ASSERT_EQ(gSeen.size(), 3u);
  // The root has three children; the implicit Group node comes second with an empty value.
  EXPECT_EQ(gSeen[1].first, "Group");
  EXPECT_EQ(gSeen[1].second, "");

  const struct {
    const char* name;
    const char* prefix;
  } missing[] = {{"key without children", "\\Leaf"}, {"no such key", "\\Nope"}};
  for (const auto& c : missing) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PXEnumMetadata(h, c.prefix, Collect), 0);
    // A key without children and a missing key both give kErrMetadataNoKey.
    EXPECT_EQ(PXGetLastError(), kErrMetadataNoKey);
  }
  PXTableHandle none = Register({}, kModeReadWrite, false);
  EXPECT_EQ(PXEnumMetadata(none, "\\", Collect), 0);
  // A table with no metadata gives kErrMetadataNone rather than kErrMetadataNoKey.
  EXPECT_EQ(PXGetLastError(), kErrMetadataNone);
}

TEST_F(MetadataEntryTest, DeleteKeysAndDropTheVersionWithTheLastOne) {
  PXTableHandle h = Register({{"\\IsReadOnly", "FALSE"}, {"\\A\\B", "x"}});
  // All three versions are set to 290 so the drop to 100 can be seen.
  TableOf(h)->version = TableOf(h)->readEntireVersion = TableOf(h)->editVersion = 290;
  EXPECT_EQ(PXDeleteMetadataKey(h, "\\A\\Nope"), 0);
  EXPECT_EQ(PXGetLastError(), kErrMetadataNoKey);
  // Deleting \A removes \A\B with it, but a key remains, so the version stays at 290.
  EXPECT_EQ(PXDeleteMetadataKey(h, "\\A"), 1);
  EXPECT_EQ(Value(h, "\\A\\B"), "0:");
  EXPECT_EQ(TableOf(h)->version, 290);
  // Deleting the last key sets all three versions to 100.
  EXPECT_EQ(PXDeleteMetadataKey(h, "\\IsReadOnly"), 1);
  EXPECT_EQ(TableOf(h)->version, 100);
  EXPECT_EQ(TableOf(h)->readEntireVersion, 100);
  EXPECT_EQ(TableOf(h)->editVersion, 100);

  // Only an edit version of 290 drops.
  PXTableHandle other = Register({{"\\A", "x"}});
  EXPECT_EQ(PXDeleteMetadataKey(other, "\\A"), 1);
  // Registered at 300, the version is unchanged after its last key is deleted.
  EXPECT_EQ(TableOf(other)->version, 300);

  PXTableHandle none = Register({}, kModeReadWrite, false);
  EXPECT_EQ(PXDeleteMetadataKey(none, "\\A"), 0);
  EXPECT_EQ(PXGetLastError(), kErrMetadataNone);
  // Saving without metadata fails with the same kErrMetadataNone code as deleting.
  EXPECT_EQ(PXSaveMetadata(none), 0);
  EXPECT_EQ(PXGetLastError(), kErrMetadataNone);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
