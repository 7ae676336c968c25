// The expression parser and compiler: recursive descent over the token
// stream into postfix byte code (ExprCode), and the evaluator of constant
// code.
//
// ExprCode is one heap block: the code bytes ending with opcode 0, then the
// constants; operand offsets count from the block's start. Opcode 241 is
// {241, class, u16 offset}; the references 225, 240, 242 and 243 are
// {opcode, byte, u32, pointer, i16 index}, so their size follows the
// pointer's (16 bytes with 8-byte pointers).
#include <cstring>
#include <memory>
#include <string>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/expr.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/records.h"
#include "mapfile/foundation/session.h"
#include "mapfile/foundation/settings.h"
#include "mapfile/foundation/strings.h"
#include "mapfile/foundation/token.h"
#include "mapfile/foundation/value.h"

namespace layerio {

namespace {

// Holds the level byte at index 0 as well as the code, so the code proper has 499 bytes.
// ExprAppend marks the parse full and pushes 965 when an append would pass this limit, or
// kConstSize for the constants.
constexpr size_t kCodeSize = 500;
constexpr size_t kConstSize = 2200;
constexpr size_t kMinBlock = 10;
constexpr int kMaxListOperands = 254;
constexpr int kEvalStackSize = 128;
// Parentheses, lists, unary operators and "not" nest by recursion (about
// three levels for each pair of parentheses); deeper text is refused (as too
// large for the code) before it can exhaust the machine's stack.
constexpr int kMaxNesting = 300;
// ExprEmitReference writes the pointer at byte 6 and the index right after it. ExprNextOp steps
// over every reference opcode by this size.
constexpr size_t kRefSize = 1 + 1 + 4 + sizeof(void*) + 2;

constexpr uint8_t kOpEnd = 0;
constexpr uint8_t kOpAny = 27;
constexpr uint8_t kOpAll = 28;
constexpr uint8_t kOpNegate = 16;
constexpr uint8_t kOpConstant = 241;
constexpr uint8_t kOpVariable = 240;
// ExprNextOp skips any run of these bytes before it reads an opcode.
constexpr uint8_t kOpPad = 255;

constexpr uint8_t kClassDouble = 2;
constexpr uint8_t kClassText = 10;
constexpr uint8_t kClassName = 24;
constexpr uint8_t kClassNamePlain = 22;
constexpr uint8_t kClassColumn = 26;
constexpr uint8_t kClassFour = 31;

constexpr int16_t kErrNotNumeric = 306;  // pushed by ValueNegate
constexpr int16_t kErrListTooLong = 575;
constexpr int16_t kErrNameInColumnNumber = 676;
constexpr int16_t kErrColumnNumberNotConstant = 677;
constexpr int16_t kErrCodeFull = 965;
constexpr int16_t kErrEvalTooDeep = 966;

constexpr int kKwPlus = 12, kKwMinus = 13, kKwTimes = 14, kKwDivide = 15, kKwIntDivide = 10;
constexpr int kKwConcat = 37, kKwPower = 30, kKwPoint = 1037;
constexpr int kOpContainsEntire = 34, kOpEntirelyWithin = 35;

// Holds the buffers of one ExprParse. Code and constants grow apart and are joined into one block
// only at the end, when each constant offset is shifted by the code's length.
struct Compile {
  uint8_t code[kCodeSize];  // the level byte, then the code from byte 1
  uint8_t constants[kConstSize];
  uint16_t codeLength;
  uint16_t constLength;
  // Once set, every later append is dropped, so one overflow pushes 965 only once per parse.
  bool full;
};

// The state that appends go to. It is null outside ExprParse, so emitting then writes nothing.
Compile* gCompile = nullptr;
// Serves the outermost parse. A parse begun while another runs (the column number in "x.col(...)")
// gets a heap state instead, leaving these buffers intact.
Compile gOutermost;
int gNesting = 0;

// One level of nesting for as long as it lives; false (error 965 pushed)
// when the text nests too deep. Unwinding a trapped error leaves the count
// right.
class Nest {
 public:
  // The count rises even when refused; the destructor takes it back in either case.
  Nest() : ok_(++gNesting <= kMaxNesting) {
    if (!ok_) ErrorPush(kErrorSeverity, kErrCodeFull, nullptr, nullptr);
  }
  ~Nest() { --gNesting; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Raises the level and never lowers it. Any nonzero opcode or constant gives 2, a reference 3, a
// name 5 and class 31 gives 6; "col(...)" refuses level 3 and above.
void RaiseLevel(uint8_t level) {
  if (gCompile && gCompile->code[0] < level) gCompile->code[0] = level;
}

void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t GetU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t GetU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ----- the grammar -----

bool ParseOr();
bool ParseAdditive();

// Left-associative and postfix. "a - b - c" emits a b 13 c 13: each operator byte follows both of
// its operands.
bool Binary(bool (*operand)(), std::initializer_list<int> ops) {
  if (!operand()) return false;
  for (;;) {
    int found = 0;
    for (int op : ops) {
      if (TokIs(op)) found = op;
    }
    if (!found) return true;
    TokNext();
    if (!operand()) return false;
    ExprEmitByte(uint8_t(found));
  }
}

bool ParseUnary();

// A name that is not a session variable becomes a class 24 constant, qualified as "t.f" or, for
// "t.col(7)", "t.COL7".
bool ParsePrimary() {
  const Value* t = TokCurrent();
  if (TokIs(kTokNumber)) {
    double d = 0;
    ValueToDouble(t, &d, 0);
    ExprEmitConstant(kClassDouble, &d);
    TokNext();
    return true;
  }
  if (t && (t->kind == kValueText || t->kind == kValueBorrowedText)) {
    std::string text = static_cast<const char*>(t->u.p);
    ExprEmitConstant(kClassText, text.c_str());
    TokNext();
    return true;
  }
  if (TokIs(kKwOpen)) {
    Nest nest;
    if (!nest.ok()) return false;
    TokNext();
    return ParseOr() && TokExpect(kKwClose);
  }
  if (!TokIs(kTokIdentifier)) {
    TokError(kTokIdentifier);
    return false;
  }
  std::string name = TokCurrentText();
  int16_t index = 0;
  // A session variable is tried before anything else, so it takes precedence over a column or
  // table of the same text.
  if (ExprFindVariable(name.c_str(), &index) == kOpVariable) {
    TokNext();
    // the session's variables are reached through the statement code
    ExprEmitReference(kOpVariable, nullptr, index);
    return true;
  }
  TokNext();
  if (TokIs(kKwPoint)) {
    TokNext();
    if (!TokIs(kTokIdentifier)) {
      TokError(kTokIdentifier);
      return false;
    }
    std::string second = TokCurrentText();
    TokNext();
    if (StrEqualNoCase(second.c_str(), "col") && TokIs(kKwOpen)) {
      TokNext();
      uint8_t* code = nullptr;
      uint8_t level = 0;
      // The column number is compiled by a nested ExprParse into its own block, which is evaluated
      // and freed here.
      if (!ExprParse(&code, &level)) return false;
      // In a syntax check ExprParse returns 1 with no code, so only the closing parenthesis is
      // checked.
      if (ParseMode() == 1) return TokExpect(kKwClose);
      // Level 3 or more means the number holds a reference or a name, which has no value at parse
      // time.
      if (level >= 3) {
        MemFreePtr(&code);
        ErrorPush(kErrorSeverity, kErrNameInColumnNumber, nullptr, nullptr);
        return false;
      }
      Value v{};
      int32_t n = 0;
      // Only constants and unary minus evaluate here (see ExprEvaluate). So col(4) and col(-4)
      // give a number, while col(2+2) fails to evaluate and ends in 677.
      bool ok = code && ExprEvaluate(code, &v) &&
                (v.kind == kValueFloat || v.kind == kValueDecimal || v.kind == kValueInteger ||
                 v.kind == kValueSmallInt) &&
                ValueToLong(&v, &n, 0);
      ValueFree(&v);
      MemFreePtr(&code);
      if (!ok) {
        ErrorPush(kErrorSeverity, kErrColumnNumberNotConstant, nullptr, nullptr);
        return false;
      }
      if (!TokExpect(kKwClose)) return false;
      name += ".COL" + std::to_string(n);
    } else {
      name += "." + second;
    }
  }
  ExprEmitConstant(kClassName, name.c_str());
  return true;
}

// The right operand goes back through ParseUnary, which loops here again. "a^b^c" therefore emits
// a b c 30 30, grouping as a^(b^c), and "2^-1" parses.
bool ParsePower() {
  if (!ParsePrimary()) return false;
  while (TokIs(kKwPower)) {
    TokNext();
    if (!ParseUnary()) return false;
    ExprEmitByte(kKwPower);
  }
  return true;
}

// Unary plus emits nothing. Minus emits 16 after its operand, so "-2^2" gives 2 2 30 16 and
// negates the power.
bool ParseUnary() {
  Nest nest;
  if (!nest.ok()) return false;
  if (TokIs(kKwPlus)) {
    TokNext();
    return ParseUnary();
  }
  if (TokIs(kKwMinus)) {
    TokNext();
    if (!ParseUnary()) return false;
    ExprEmitByte(kOpNegate);
    return true;
  }
  return ParsePower();
}

bool ParseMultiplicative() {
  return Binary(ParseUnary, {kKwTimes, kKwDivide, kKwIntDivide, kKwMod});
}
bool ParseAdditiveImpl() { return Binary(ParseMultiplicative, {kKwPlus, kKwMinus, kKwConcat}); }
bool ParseAdditive() { return ParseAdditiveImpl(); }

// "(" operands ")" then the opcode, the count and the operator.
bool ParseList(uint8_t opcode, uint8_t op) {
  Nest nest;
  if (!nest.ok()) return false;
  if (!TokExpect(kKwOpen)) return false;
  int count = 0;
  for (;;) {
    // The count must fit its byte. The 254th operand is accepted; the 255th pushes 575.
    if (++count > kMaxListOperands) {
      ErrorPush(kErrorSeverity, kErrListTooLong, nullptr, nullptr);
      return false;
    }
    if (!ParseOr()) return false;
    if (!TokIs(kKwComma)) break;
    TokNext();
  }
  if (!TokExpect(kKwClose)) return false;
  // For "x in (1, 2, 3)" the code is x 1 2 3 followed by {27, 3, 20}.
  uint8_t tail[3] = {opcode, uint8_t(count), op};
  ExprAppend(0, tail, sizeof tail);
  RaiseLevel(2);
  return true;
}

// LIKE always has three operands. Without ESCAPE an empty text constant stands in the third place,
// and NOT LIKE adds a not byte after the like byte.
bool ParseLike(bool negated) {
  if (!ParseAdditive()) return false;
  if (TokIs(kKwEscape)) {
    TokNext();
    if (!ParseAdditive()) return false;
  } else {
    ExprEmitConstant(kClassText, "");
  }
  ExprEmitByte(kKwLike);
  if (negated) ExprEmitByte(kKwNot);
  return true;
}

bool ParseComparison() {
  if (!ParseAdditive()) return false;
  // Looked up once and kept for later calls.
  static const int entire = TokKeywordId("entire");
  static const int part = TokKeywordId("part");
  for (;;) {
    int op = 0;
    for (int c : {20, 21, 22, 23, 24, 25, int(kKwWithin), int(kKwIntersects), int(kKwContains)}) {
      if (TokIs(c)) op = c;
    }
    if (op) {
      TokNext();
      // "contains entire" becomes 34 and "contains part" becomes intersects. Below, "entirely
      // within" becomes 35 and "partly within" becomes intersects.
      if (op == kKwContains) {
        if (TokIs(entire)) {
          TokNext();
          op = kOpContainsEntire;
        } else if (TokIs(part)) {
          TokNext();
          op = kKwIntersects;
        }
      }
    } else if (TokIs(kKwEntirely) || TokIs(kKwPartly)) {
      op = TokIs(kKwEntirely) ? kOpEntirelyWithin : kKwIntersects;
      TokNext();
      if (!TokExpect(kKwWithin)) return false;
    }
    // The loop goes on after each operator, so comparisons chain left to right: "a < b < c"
    // compiles as (a < b) < c.
    if (op) {
      if (TokIs(kKwAny) || TokIs(kKwAll)) {
        uint8_t opcode = TokIs(kKwAny) ? kOpAny : kOpAll;
        TokNext();
        if (!ParseList(opcode, uint8_t(op))) return false;
      } else {
        if (!ParseAdditive()) return false;
        ExprEmitByte(uint8_t(op));
      }
      continue;
    }
    if (TokIs(kKwIn)) {
      TokNext();
      if (!ParseList(kOpAny, 20)) return false;
      continue;
    }
    if (TokIs(kKwBetween)) {
      TokNext();
      if (!ParseAdditive() || !TokExpect(kKwAnd) || !ParseAdditive()) return false;
      ExprEmitByte(kKwBetween);
      continue;
    }
    if (TokIs(kKwLike)) {
      TokNext();
      if (!ParseLike(false)) return false;
      continue;
    }
    // Here NOT must be followed by IN or LIKE. Anything else reports that IN was expected.
    if (TokIs(kKwNot)) {
      TokNext();
      if (TokIs(kKwIn)) {
        TokNext();
        if (!ParseList(kOpAll, 21)) return false;
      } else if (TokIs(kKwLike)) {
        TokNext();
        if (!ParseLike(true)) return false;
      } else {
        TokError(kKwIn);
        return false;
      }
      continue;
    }
    return true;
  }
}

// Each NOT recurses, so "not not a" emits a and then two not bytes.
bool ParseNot() {
  Nest nest;
  if (!nest.ok()) return false;
  if (TokIs(kKwNot)) {
    TokNext();
    if (!ParseNot()) return false;
    ExprEmitByte(kKwNot);
    return true;
  }
  return ParseComparison();
}

bool ParseAnd() { return Binary(ParseNot, {kKwAnd}); }
// Precedence from lowest to highest: OR, AND, NOT, comparisons, additive, multiplicative, unary
// sign, power, primary.
bool ParseOr() { return Binary(ParseAnd, {kKwOr}); }

}  // namespace

// ----- emitting -----

void ExprAppend(int toConstants, const void* bytes, size_t count) {
  Compile* c = gCompile;
  // Nothing is written in a syntax check (mode 1), outside a parse, or after an overflow.
  if (!c || ParseMode() == 1 || c->full) return;
  uint16_t& length = toConstants ? c->constLength : c->codeLength;
  size_t limit = toConstants ? kConstSize : kCodeSize;
  // For example, with codeLength 498 a 4-byte constant opcode gives 502, which is over 500, so the
  // parse becomes full.
  if (length + count > limit) {
    c->full = true;
    ErrorPush(kErrorSeverity, kErrCodeFull, nullptr, nullptr);
    return;
  }
  std::memcpy((toConstants ? c->constants : c->code) + length, bytes, count);
  length = uint16_t(length + count);
}

void ExprEmitByte(uint8_t byte) {
  if (ParseMode() == 1) return;
  ExprAppend(0, &byte, 1);
  // Only the end opcode leaves the level as it is.
  if (byte) RaiseLevel(2);
}

void ExprEmitConstant(uint8_t cls, const void* data) {
  if (ParseMode() == 1 || !gCompile) return;
  // Without data the class byte alone is emitted as an opcode.
  if (!data) {
    ExprEmitByte(cls);
    return;
  }
  size_t size = 0;
  switch (cls) {
    case kClassDouble:
      size = 8;
      break;
    case kClassText:
    case kClassNamePlain:
      size = std::strlen(static_cast<const char*>(data)) + 1;
      break;
    case kClassName:
      size = std::strlen(static_cast<const char*>(data)) + 1;
      // A name gets at least 5 bytes, the room ExprIsColumnRef reads as a u32 and one more byte.
      // "ab" takes 3 bytes and is padded to 5 with zeros.
      if (size < 5) size = 5;
      break;
    case kClassColumn:
      size = 5;
      break;
    case kClassFour:
      size = 4;
      break;
    default:
      break;
  }
  uint8_t op[4] = {kOpConstant, cls, 0, 0};
  // This offset counts from the constants' start; ExprParse later adds the code's length to it.
  PutU16(op + 2, gCompile->constLength);
  ExprAppend(0, op, sizeof op);
  if (size) {
    // The zeroed buffer supplies the padding. For a name only the string and its terminator are
    // copied from data.
    uint8_t buffer[kConstSize] = {};
    size_t n = cls == kClassName ? std::strlen(static_cast<const char*>(data)) + 1 : size;
    if (n > sizeof buffer) n = sizeof buffer;
    std::memcpy(buffer, data, n);
    ExprAppend(1, buffer, size < sizeof buffer ? size : sizeof buffer);
  }
  RaiseLevel(2);
  if (cls == kClassName) RaiseLevel(5);
  if (cls == kClassFour) RaiseLevel(6);
}

void ExprEmitReference(uint8_t opcode, Value* array, int16_t index) {
  if (ParseMode() == 1) return;
  // An identifier in the array is compiled as a name constant instead of a reference.
  if (array && array[index].kind == kValueIdentifier) {
    ExprEmitConstant(kClassName, array[index].u.p);
    return;
  }
  uint8_t op[kRefSize] = {};
  op[0] = opcode;
  // Bytes 1 to 5, the class and the u32, stay zero.
  std::memcpy(op + 6, &array, sizeof(void*));
  std::memcpy(op + 6 + sizeof(void*), &index, 2);
  ExprAppend(0, op, sizeof op);
  RaiseLevel(3);
}

// Returns 240 and the entry's position on a match, regardless of letter case; returns 0 otherwise.
int ExprFindVariable(const char* name, int16_t* index) {
  *index = 0;
  // A syntax check compiles nothing, so it has no reference to make.
  const Session* session = CurrentSession();
  if (ParseMode() == 1 || !name || !session || !session->variables) return 0;
  for (int16_t i = 0; i < session->variableCount; ++i) {
    // Entries are of fixed size, one after another.
    const char* entry = session->variables + size_t(i) * kSessionVariableSize;
    // an entry whose name runs past its end names nothing
    if (!std::memchr(entry, 0, kSessionVariableSize)) continue;
    if (StrEqualNoCase(entry, name)) {
      *index = i;
      return kOpVariable;
    }
  }
  return 0;
}

// ----- parsing -----

int16_t ExprParse(uint8_t** code, uint8_t* level) {
  *code = nullptr;
  if (level) *level = 0;
  // A syntax check succeeds at once, with no code and level 0.
  if (ParseMode() == 1) return 1;
  // Any error pushed during the parse fails it, even when the grammar functions returned true.
  uint16_t before = ErrorCount();
  // The compile state in use goes back, and a nested one is freed, also
  // when a trapped fatal error unwinds through here.
  struct Scope {
    Compile* outer = gCompile;
    std::unique_ptr<Compile> nested;
    ~Scope() { gCompile = outer; }
  } scope;
  // A nested parse happens when a parse is already running.
  if (scope.outer) scope.nested = std::make_unique<Compile>();
  Compile* c = scope.nested ? scope.nested.get() : &gOutermost;
  c->code[0] = 0;
  c->codeLength = 1;
  c->constLength = 0;
  c->full = false;
  gCompile = c;
  // In a mode other than 0 or 1 nothing is parsed, and the block holds only the end opcode.
  bool ok = ParseMode() != 0 || ParseOr();
  int16_t result = 0;
  if (ok && ErrorCount() == before) {
    ExprEmitByte(kOpEnd);
    if (!c->full) {
      // The level byte is not part of the block.
      size_t codeBytes = size_t(c->codeLength - 1);
      size_t total = codeBytes + c->constLength;
      void* block = nullptr;
      MemHandle h = nullptr;
      // The block is allocated zeroed and never smaller than 10 bytes.
      if (MemAllocZero(total < kMinBlock ? kMinBlock : total, &h, &block)) {
        auto* out = static_cast<uint8_t*>(block);
        std::memcpy(out, c->code + 1, codeBytes);
        std::memcpy(out + codeBytes, c->constants, c->constLength);
        // offsets counted from the block's start
        for (const uint8_t* p = out;;) {
          const uint8_t* at = p;
          uint8_t cls = 0;
          uint16_t offset = 0;
          int op = ExprNextOp(&p, &cls, &offset);
          if (op == kOpEnd) break;
          // Opcodes 229 and 232 carry their offset at byte 1, the constant at byte 2. With 9 code
          // bytes, a constant at 0 in the buffer is found at 9 in the block.
          if (op == 229 || op == 232)
            PutU16(const_cast<uint8_t*>(at) + 1, uint16_t(offset + codeBytes));
          if (op == kOpConstant) PutU16(const_cast<uint8_t*>(at) + 2, uint16_t(offset + codeBytes));
        }
        *code = out;
        // The caller gets the highest level raised during the parse.
        if (level) *level = c->code[0];
        result = 1;
      }
    }
  }
  return result;
}

// Parses, evaluates and frees the code. The result is zeroed first, so a failed parse leaves it
// empty.
int16_t ExprParseEvaluate(Value* result, int) {
  std::memset(result, 0, sizeof *result);
  uint8_t* code = nullptr;
  uint8_t level = 0;
  if (!ExprParse(&code, &level)) return 0;
  int16_t ok = 1;
  if (ParseMode() != 1 && code) ok = ExprEvaluate(code, result);
  MemFreePtr(&code);
  return ok;
}

// ----- reading code -----

int ExprNextOp(const uint8_t** position, uint8_t* cls, uint16_t* offset) {
  // Returns the opcode and moves past it. At the end opcode the position stays put, so later calls
  // keep returning 0. For 27 and 28 the class out is the operand count.
  const uint8_t* p = *position;
  while (*p == kOpPad) ++p;
  uint8_t op = *p;
  *cls = 0;
  *offset = 0;
  switch (op) {
    case kOpAny:
    case kOpAll:
      *cls = p[1];
      p += 3;
      break;
    case 229:
    case 232:
    case 245:
      *offset = GetU16(p + 1);
      *cls = p[3];
      p += 4;
      break;
    case 225:
    case kOpVariable:
    case 242:
    case 243:
      *cls = p[1];
      p += kRefSize;
      break;
    case kOpConstant:
      *cls = p[1];
      *offset = GetU16(p + 2);
      p += 4;
      break;
    case kOpEnd:
      break;
    default:
      p += 1;
      break;
  }
  *position = p;
  return op;
}

// True only when the code is exactly one name or column constant followed by the end. The column
// is that constant's first 4 bytes and extra its fifth.
int16_t ExprIsColumnRef(const uint8_t* code, uint32_t* column, uint8_t* extra) {
  if (!code) return 0;
  const uint8_t* p = code;
  uint8_t cls = 0, dummy = 0;
  uint16_t offset = 0, dummyOffset = 0;
  if (ExprNextOp(&p, &cls, &offset) != kOpConstant || (cls != kClassName && cls != kClassColumn)) {
    return 0;
  }
  if (ExprNextOp(&p, &dummy, &dummyOffset) != kOpEnd) return 0;
  if (column) *column = GetU32(code + offset);
  if (extra) *extra = code[offset + 4];
  return 1;
}

// Scans to the end for a class 26 constant whose first 4 bytes equal the column.
int16_t ExprUsesColumn(const uint8_t* code, uint32_t column) {
  if (!code) return 0;
  const uint8_t* p = code;
  for (;;) {
    uint8_t cls = 0;
    uint16_t offset = 0;
    int op = ExprNextOp(&p, &cls, &offset);
    if (op == kOpEnd) return 0;
    if (op == kOpConstant && cls == kClassColumn && GetU32(code + offset) == column) return 1;
  }
}

// A null block counts as equal. Otherwise only the bytes both blocks hold are compared, by the
// smaller of their sizes.
int16_t ExprEqual(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return 1;
  void* pa = const_cast<uint8_t*>(a);
  void* pb = const_cast<uint8_t*>(b);
  size_t sa = MemSize(&pa), sb = MemSize(&pb);
  return std::memcmp(a, b, sa < sb ? sa : sb) == 0 ? 1 : 0;
}

// ----- evaluating -----

int16_t ExprEvaluate(const uint8_t* code, Value* result) {
  // Each evaluation has its own stack, so a nested one leaves the outer intact.
  Value stack[kEvalStackSize];
  // The stack is zeroed and its bottom set to logical true, so code holding only the end opcode
  // evaluates to true.
  std::memset(stack, 0, sizeof stack);
  stack[0].kind = kValueLogical;
  stack[0].u.b = 1;
  int sp = 0;
  bool ok = code != nullptr;
  for (const uint8_t* p = code; ok;) {
    uint8_t cls = 0;
    uint16_t offset = 0;
    int op = ExprNextOp(&p, &cls, &offset);
    if (op == kOpEnd) break;
    if (op == kOpConstant) {
      // A constant beyond 128 stack entries pushes 966.
      if (sp >= kEvalStackSize) {
        ErrorPush(kErrorSeverity, kErrEvalTooDeep, nullptr, nullptr);
        ok = false;
        break;
      }
      Value& v = stack[sp];
      std::memset(&v, 0, sizeof v);
      if (cls == kClassDouble) {
        v.kind = kValueFloat;
        std::memcpy(&v.u.d, code + offset, 8);
      } else if (cls == kClassText || cls == kClassName) {
        ValueSet(&v, kValueText, reinterpret_cast<const char*>(code + offset));
        if (cls == kClassName) v.kind = kValueIdentifier;
      }
      ++sp;
    } else if (op == kOpNegate && sp > 0) {
      Value operand = stack[sp - 1];
      ok = ValueNegate(&stack[sp - 1], &operand) != 0;
      ValueFree(&operand);
    } else {
      ok = false;
    }
  }
  // On failure every pushed entry is freed, and the result is a logical false with 0 returned.
  if (!ok) {
    for (int i = 0; i < sp; ++i) ValueFree(&stack[i]);
    std::memset(result, 0, sizeof *result);
    result->kind = kValueLogical;
    return 0;
  }
  // The entries above the bottom are freed. The bottom entry goes to the caller, who must free it.
  for (int i = 1; i < sp; ++i) ValueFree(&stack[i]);
  *result = stack[0];
  return 1;
}

}  // namespace layerio
