// The expression compiler: byte code of the grammar's forms, precedence, the
// evaluator of constant code, and the errors of malformed text.
#include <cstring>
#include <string>
#include <vector>

#include "foundation_fixture.h"
#include "mapfile/foundation/expr.h"
#include "mapfile/foundation/session.h"
#include "mapfile/foundation/token.h"

namespace mapfiletest {
namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// ExprTest gives each test Listing, which turns compiled code into a line of text so that a whole
// compile can be checked with one string comparison.
class ExprTest : public FoundationTest {
 protected:
  // TokEnd runs before the base TearDown, so that the text a test handed to TokBeginText is not
  // still being read when the next test starts.
  void TearDown() override {
    TokEnd();
    FoundationTest::TearDown();
  }

  // The code of a text as a listing: opcodes, constants in brackets, the
  // list tails as "27/2/20".
  static std::string Listing(const char* text, uint8_t* level = nullptr) {
    // ExprParse takes no text argument; it reads whatever the tokenizer was last given, so
    // TokBeginText must come first.
    TokBeginText(text);
    uint8_t* code = nullptr;
    uint8_t lv = 0;
    // A failed parse returns the literal "error", which the failure tests compare against; level
    // is written only on success.
    if (!ExprParse(&code, &lv)) return "error";
    if (level) *level = lv;
    std::string out;
    // ExprNextOp advances p past one op and fills cls and offset for a constant; at keeps the op's
    // first byte so that the two bytes after a list opcode can be read.
    for (const uint8_t* p = code;;) {
      const uint8_t* at = p;
      uint8_t cls = 0;
      uint16_t offset = 0;
      int op = ExprNextOp(&p, &cls, &offset);
      if (!out.empty()) out += ' ';
      // An op 241 carries its value out of line, at offset bytes from the start of code. Class 2
      // is copied out with memcpy as an 8-byte double, since the offset need not be aligned, and
      // %g prints 1.0 as "1". Any other class is text, printed as "class:text", as in "24:a" or
      // "10:x".
      if (op == 241) {
        if (cls == 2) {
          double d;
          std::memcpy(&d, code + offset, 8);
          char b[32];
          std::snprintf(b, sizeof b, "%g", d);
          out += b;
        } else {
          out += std::to_string(cls) + ":" + reinterpret_cast<const char*>(code + offset);
        }
      } else if (op == 27 || op == 28) {
        // For "x in (1, 2)" this prints "27/2/20": the first byte after the opcode is 2, the
        // number of list items, and the second follows it unchanged.
        out += std::to_string(op) + "/" + std::to_string(at[1]) + "/" + std::to_string(at[2]);
      } else {
        out += std::to_string(op);
      }
      // The closing op 0 is printed before the loop stops, so every listing ends in " 0".
      if (op == 0) break;
    }
    // The code block that ExprParse allocated is released here.
    MemFreePtr(&code);
    return out;
  }
};

// Operands come before the opcodes that use them, and the first two cases show binding:
// parentheses move 12 ahead of the 3. Comparing "2 ^ -1" (2 1 16 30) with "-2 ^ 2" (2 2 30 16)
// shows that a leading minus applies after the power. A unary plus emits nothing. A like without
// escape still gets an empty text constant ("10:"). "contains part" and "partly within" give the
// same opcode 33, and t.col(2) becomes the single name t.COL2.
TEST_F(ExprTest, ByteCodeOfTheGrammar) {
  const struct {
    const char* text;
    const char* code;
  } cases[] = {
      {"1 + 2 * 3", "1 2 3 14 12 0"},
      {"(1 + 2) * 3", "1 2 12 3 14 0"},
      {"1 - 2 - 3", "1 2 13 3 13 0"},
      {"-2 ^ 2", "2 2 30 16 0"},
      {"2 ^ -1", "2 1 16 30 0"},
      {"a or b and not c", "24:a 24:b 24:c 19 18 17 0"},
      {"not not a", "24:a 19 19 0"},
      {"a = 1 and b <> \"x\"", "24:a 1 20 24:b 10:x 21 18 0"},
      {"a & b mod 2 \\ 3", "24:a 24:b 2 11 3 10 37 0"},
      {"x in (1, 2)", "24:x 1 2 27/2/20 0"},
      {"x not in (1, 2, 3)", "24:x 1 2 3 28/3/21 0"},
      {"x >= any (1)", "24:x 1 27/1/23 0"},
      {"x < all (1, 2)", "24:x 1 2 28/2/24 0"},
      {"x between 1 and 2", "24:x 1 2 26 0"},
      {"n like \"a%\"", "24:n 10:a% 10: 36 0"},
      {"n not like \"a%\" escape \"\\\"", "24:n 10:a% 10:\\ 36 19 0"},
      {"g contains entire h", "24:g 24:h 34 0"},
      {"g contains part h", "24:g 24:h 33 0"},
      {"g entirely within h", "24:g 24:h 35 0"},
      {"g partly within h", "24:g 24:h 33 0"},
      {"t.c + t.col(2)", "24:t.c 24:t.COL2 12 0"},
      {"+5", "5 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Listing(c.text), c.code) << c.text;
  // None of the well-formed cases may push an error as a side effect.
  EXPECT_EQ(ErrorCount(), 0);
  // The level reported differs by the kind of operand: 2 for a constant, 5 for a name.
  uint8_t level = 0;
  Listing("1", &level);
  EXPECT_EQ(level, 2);
  Listing("a", &level);
  EXPECT_EQ(level, 5);
}

// Each case must both fail and push its code. Syntax faults push 615, t.col with a name pushes
// 676, and t.col with text or with a computed value pushes 677.
TEST_F(ExprTest, MalformedText) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"1 +", 615},           {"(1", 615},       {"x in 1", 615},
      {"x between 1 2", 615}, {"t.col(a)", 676}, {"t.col(\"x\")", 677},
      {"t.col(1 + 1)", 677},  {"x not 3", 615},  {")", 615},
  };
  for (const auto& c : cases) {
    // Errors are cleared per case, so ErrorHasCode sees only what this text pushed.
    ErrorClear();
    EXPECT_EQ(Listing(c.text), "error") << c.text;
    EXPECT_TRUE(ErrorHasCode(uint16_t(c.code))) << c.text;
  }
}

TEST_F(ExprTest, LimitsOfCodeAndLists) {
  std::string list = "x in (1";
  // i runs from 1 to 254, so the list holds 255 items in all, one more than it may; it fails with
  // 575.
  for (int i = 1; i < 255; ++i) list += ",1";
  list += ")";
  EXPECT_EQ(Listing(list.c_str()), "error");
  EXPECT_TRUE(ErrorHasCode(575));
  ErrorClear();
  std::string ok = "x in (1";
  // 100 items compile, so the list limit lies between 100 and 255.
  for (int i = 1; i < 100; ++i) ok += ",1";
  ok += ")";
  EXPECT_NE(Listing(ok.c_str()), "error");
  std::string sum = "1";
  for (int i = 0; i < 130; ++i) sum += " + 1";  // 5 code bytes each
  // A sum of 131 constants and 130 operators outgrows the code buffer and pushes 965, the same
  // code that deep nesting pushes below.
  EXPECT_EQ(Listing(sum.c_str()), "error");
  EXPECT_TRUE(ErrorHasCode(965));
}

// Nesting is bounded before it can exhaust the stack; moderate nesting is fine.
TEST_F(ExprTest, DeepNestingIsRefused) {
  // The texts are 100000 open parentheses, 400 minus signs, 150 open parentheses and 400 nots.
  // Each must be refused with 965, the first one without running out of stack. Together with the
  // 60 accepted below, this puts the nesting limit between 60 and 150.
  const std::string deep[] = {std::string(100000, '(') + "1", std::string(400, '-') + "1",
                              std::string(150, '(') + "1", [] {
                                std::string t;
                                for (int i = 0; i < 400; ++i) t += "not ";
                                return t + "a";
                              }()};
  for (const std::string& text : deep) {
    ErrorClear();
    EXPECT_EQ(Listing(text.c_str()), "error") << text.substr(0, 20);
    EXPECT_TRUE(ErrorHasCode(965)) << text.substr(0, 20);
  }
  ErrorClear();
  std::string fine = std::string(60, '(') + "1" + std::string(60, ')');
  // Balanced parentheses emit no code, so 60 levels of them compile to the bare constant.
  EXPECT_EQ(Listing(fine.c_str()), "1 0");
  std::string list = "x in ((((1))), -(-(2)))";
  // List items may be nested expressions: -(-(2)) leaves two 16s after the 2, and the list tail
  // still counts 2 items.
  EXPECT_EQ(Listing(list.c_str()), "24:x 1 2 16 16 27/2/20 0");
}

// A fatal error trapped inside the compile of name.col(n) unwinds through the
// nested compile state; the next parse starts from a clean one.
TEST_F(ExprTest, TrapInsideANestedCompile) {
  // The two TrapToggle(1) calls bracket RunGuarded, so that the fatal error raised inside it is
  // trapped rather than ending the test.
  TrapToggle(1);
  int16_t result = RunGuarded(int16_t(0), []() -> int16_t {
    // The string left open inside t.col's argument raises the error while the nested compile of
    // that argument is in progress.
    TokBeginText("t.col(1 + \"open");
    uint8_t* code = nullptr;
    uint8_t level = 0;
    return ExprParse(&code, &level);
  });
  TrapToggle(1);
  // The guarded call yields 0, and both 385 (the last code) and 479 were pushed on the way out.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ErrorLastCode(), 385);
  EXPECT_TRUE(ErrorHasCode(479));
  ErrorClear();
  // A later t.col compile succeeds without errors, which shows that no nested compile state
  // survived the unwinding.
  EXPECT_EQ(Listing("t.col(2) + 1"), "24:t.COL2 1 12 0");
  EXPECT_EQ(ErrorCount(), 0);
}

// Code handed to the evaluator may push more constants than its stack holds.
TEST_F(ExprTest, EvaluatorStackIsBounded) {
  // The code is built by hand: count four-byte ops of 241, class 2 and a little-endian 16-bit
  // offset, all pointing at one double. That double sits after the closing zero, at count*4+1; for
  // 100 ops the zero is at 400 and the double at 401. 100 pushes fit on the evaluator stack, while
  // 200 fail with 966.
  for (int count : {100, 200}) {
    ErrorClear();
    std::string code;
    const uint16_t constant = uint16_t(count * 4 + 1);
    for (int i = 0; i < count; ++i) {
      code += char(241);
      code += char(2);
      code += char(constant & 0xFF);
      code += char(constant >> 8);
    }
    // The zero byte ends the code; the double appended after it is only reached through the
    // offsets.
    code += '\0';
    double one = 1.0;
    code.append(reinterpret_cast<const char*>(&one), sizeof one);
    Value v{};
    int16_t ok = ExprEvaluate(reinterpret_cast<const uint8_t*>(code.data()), &v);
    EXPECT_EQ(ok != 0, count == 100) << count;
    EXPECT_EQ(ErrorHasCode(966), count == 200) << count;
    // v is freed after both rounds, the failing one included.
    ValueFree(&v);
  }
}

// ExprParseEvaluate succeeds only on code it can evaluate alone. A negated number comes out
// decimal -5, and a text comes out as its bytes. A negated text fails with 306 and leaves v
// logical false, and any operator expression fails.
TEST_F(ExprTest, EvaluateConstants) {
  Value v{};
  TokBeginText("-5");
  ASSERT_TRUE(ExprParseEvaluate(&v, 0));
  EXPECT_EQ(v.kind, kValueDecimal);
  EXPECT_EQ(v.u.d, -5.0);
  TokBeginText("\"abc\"");
  ASSERT_TRUE(ExprParseEvaluate(&v, 0));
  EXPECT_EQ(v.kind, kValueText);
  EXPECT_STREQ(static_cast<const char*>(v.u.p), "abc");
  // v is freed before the next parse writes into it.
  ValueFree(&v);
  TokBeginText("-\"abc\"");
  EXPECT_FALSE(ExprParseEvaluate(&v, 0));
  EXPECT_TRUE(ErrorHasCode(306));
  EXPECT_EQ(v.kind, kValueLogical);
  EXPECT_EQ(v.u.b, 0);
  TokBeginText("1 + 2");  // operators are evaluated by the statement code
  EXPECT_FALSE(ExprParseEvaluate(&v, 0));
  // code without operands is true
  uint8_t empty[10] = {};
  // The first byte is already the closing op 0, so evaluation finishes at once with logical 1.
  ASSERT_TRUE(ExprEvaluate(empty, &v));
  EXPECT_EQ(v.kind, kValueLogical);
  EXPECT_EQ(v.u.b, 1);
}

TEST_F(ExprTest, ColumnReferencesAndEquality) {
  TokBeginText("abcd");
  uint8_t *a = nullptr, *b = nullptr, *c = nullptr;
  uint8_t level = 0;
  ASSERT_TRUE(ExprParse(&a, &level));
  uint32_t column = 0;
  uint8_t extra = 9;
  // A lone name is a column reference: its first four bytes come back packed in column, and extra
  // is set to 0 over its starting 9.
  EXPECT_TRUE(ExprIsColumnRef(a, &column, &extra));
  EXPECT_EQ(std::memcmp(&column, "abcd", 4), 0);
  EXPECT_EQ(extra, 0);
  TokBeginText("abcd + 0");
  ASSERT_TRUE(ExprParse(&b, &level));
  // Code with an operator is not a column reference, even though it starts with the same name.
  EXPECT_FALSE(ExprIsColumnRef(b, &column, &extra));
  TokBeginText("abcd");
  ASSERT_TRUE(ExprParse(&c, &level));
  // Two parses of the same text give equal code, different code is unequal, and a null second
  // argument counts as equal.
  EXPECT_TRUE(ExprEqual(a, c));
  EXPECT_FALSE(ExprEqual(a, b));
  EXPECT_TRUE(ExprEqual(a, nullptr));
  EXPECT_FALSE(ExprUsesColumn(a, column));  // a name, not a resolved column
  MemFreePtr(&a);
  MemFreePtr(&b);
  MemFreePtr(&c);
}

// Names of the session's variables compile to references into its table,
// matched ignoring case; other names stay identifiers.
TEST_F(ExprTest, SessionVariables) {
  // the table sized to its entries, so that reading past the last one shows
  std::vector<char> table(3 * kSessionVariableSize, 0);
  // Entries are kSessionVariableSize bytes each. The first two hold names that end with a zero
  // byte, and the third is filled to full width with no terminator.
  std::strcpy(&table[0], "Total");
  std::strcpy(&table[kSessionVariableSize], "Count");
  std::memset(&table[2 * kSessionVariableSize], 'z', kSessionVariableSize);  // no terminator
  // ExprFindVariable reads the session set as current here, and the test ends by setting it back
  // to nullptr.
  Session session{0, -1, 0};
  session.variables = table.data();
  session.variableCount = 3;
  SetCurrentSession(&session);

  // This name is exactly as long as an entry.
  const std::string unended(kSessionVariableSize, 'Z');
  const struct {
    const char* name;
    int found;
    int16_t index;
  } cases[] = {
      {"total", 240, 0}, {"COUNT", 240, 1}, {"Count", 240, 1},       {"Tota", 0, 0},
      {"Totals", 0, 0},  {"", 0, 0},        {unended.c_str(), 0, 0},
  };
  // A match returns 240 and the entry's index, ignoring case. A miss returns 0 and sets index to
  // 0, not leaving the -1 it started at. Prefixes, longer names and the empty name all miss. The
  // unended name equals the third entry ignoring case yet misses, so an entry with no terminator
  // within its width matches nothing.
  for (const auto& c : cases) {
    int16_t index = -1;
    EXPECT_EQ(ExprFindVariable(c.name, &index), c.found) << c.name;
    EXPECT_EQ(index, c.index) << c.name;
  }

  uint8_t level = 0;
  // Variable names compile to op 240 instead of a name constant, and the level reported is then 3.
  EXPECT_EQ(Listing("count * 2 + total", &level), "240 2 14 240 12 0");
  EXPECT_EQ(level, 3);
  EXPECT_EQ(Listing("amount"), "24:amount 0");
  TokBeginText("count");
  uint8_t* code = nullptr;
  ASSERT_TRUE(ExprParse(&code, &level));
  int16_t index = -1;
  // The entry's index is read as an int16 at 6 + sizeof(void*) bytes into the code of a single
  // variable.
  std::memcpy(&index, code + 6 + sizeof(void*), 2);
  EXPECT_EQ(index, 1);
  MemFreePtr(&code);

  int16_t ignored = 0;
  // In parse mode 1 no variable is found. With variableCount 1 only the first entry is searched,
  // so "count" in the second misses, and with no session nothing is found.
  SetParseMode(1);
  EXPECT_EQ(ExprFindVariable("total", &ignored), 0);
  SetParseMode(0);
  session.variableCount = 1;
  EXPECT_EQ(ExprFindVariable("count", &ignored), 0);
  SetCurrentSession(nullptr);
  EXPECT_EQ(ExprFindVariable("total", &ignored), 0);
}

TEST_F(ExprTest, ParseModes) {
  // In mode 1 even the incomplete "1 +" reports success, but no code is built and code stays null.
  SetParseMode(1);
  TokBeginText("1 +");
  uint8_t* code = nullptr;
  uint8_t level = 0;
  EXPECT_TRUE(ExprParse(&code, &level));
  EXPECT_EQ(code, nullptr);
  SetParseMode(2);
  // In mode 2 the parse succeeds with code whose first byte is already the closing 0.
  ASSERT_TRUE(ExprParse(&code, &level));
  EXPECT_EQ(code[0], 0);
  MemFreePtr(&code);
}

}  // namespace

}  // namespace GSB_UNITY_ID
}  // namespace mapfiletest
