// Evaluating compiled expressions: values, logicals, numbers and index keys.
#include "xbase/expr4.h"

#include <cstring>
#include <utility>

#include "xbase/collate4.h"
#include "xbase/conv4.h"
#include "xbase/d4data.h"
#include "xbase/date4.h"
#include "xbase/e4state.h"
#include "xbase/error4.h"
#include "xbase/field4.h"
#include "xbase/key4.h"
#include "xbase/mem4.h"
#include "xbase/memo4.h"

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

// Binds a tag's expression to its own handle when no handle has set the
// record its keys are built from.
void Prepare(EXPR4* expr) {
  // The data file's key record is the record that tag keys are read from. When no handle has set
  // it, the expression is bound to its own handle, so keys read that handle's current record.
  if (expr->tagPtr != nullptr && expr->dataFile->keyRecord == nullptr)
    expr4context(expr, expr->data);
}

// Runs entries first to last (inclusive); the pointer left for the last.
char* Run(EXPR4* expr, int first, int last) {
  // Every run writes the one process-wide state, so callers hold expr4lock for the whole
  // evaluation.
  E4STATE& state = expr4state();
  state.buffer = expr->exprWorkBuf;
  state.constants = expr->constants;
  state.expr = expr;
  state.top = 0;
  for (int i = first; i <= last; i++) {
    state.info = &expr->info[i];
    state.info->function(&state);
  }
  // The result is the top of the state's stack, or null when no entry left one there.
  char* result = state.top > 0 ? state.stack[state.top - 1] : nullptr;
  // The state is cleared after the result is read, so no pointer into this expression's buffers is
  // left for the next run.
  state = E4STATE{};
  return result;
}

// True when any entry reads a field flagged as able to hold null; entries without a field are
// skipped.
bool ReadsNullable(const EXPR4* expr) {
  for (int i = 0; i < expr->infoN; i++) {
    if (expr->info[i].field != nullptr && expr->info[i].field->null) return true;
  }
  return false;
}

// A tag's keys carry the null byte when its header says so (type flag
// 0x02, set at creation for nullable keys of tags that are no candidates);
// keys built without a tag carry it when a field read can hold a null.
bool NullMarker(const EXPR4* expr, const TFILE4* tag) {
  return tag != nullptr ? (tag->typeCode & 0x02) != 0 : ReadsNullable(expr);
}

bool IsText(int type) { return type == 'C' || type == 'W' || type == 'O'; }

// The collation whose table translates a tag's text keys, or null.
COLLATE4* TextCollation(const TFILE4* tag) {
  // A collation counts only when it is found and its kind is nonzero; otherwise the raw bytes are
  // kept.
  COLLATE4* collation = tag != nullptr ? collate4entry(tag->collateName) : nullptr;
  return collation != nullptr && collation->kind != 0 ? collation : nullptr;
}

int KeyLength(EXPR4* expr, const TFILE4* tag) {
  // Fixed-size types take their size from expr4typeLen. Text in a tag has room for collation
  // expansion, so expansion 1 with length 10 gives 20 bytes. Other negative sizes use the
  // expression's length, and one byte is added for the null marker.
  int length = expr4typeLen(expr->type);
  if (IsText(expr->type) && tag != nullptr) {
    COLLATE4* collation = collate4entry(tag->collateName);
    length = ((collation != nullptr ? collation->expansion : 0) + 1) * expr->len;
  } else if (length < 0) {
    length = expr->len;
  }
  return length + (NullMarker(expr, tag) ? 1 : 0);
}

// The buffer only grows and its old contents are not kept. A failed allocation leaves the old
// buffer in place.
bool GrowStoredKey(CODE4* c4, unsigned size) {
  if (c4->storedKeyLen >= size) return true;
  auto* bigger = static_cast<char*>(u4allocEr(c4, long(size)));
  if (bigger == nullptr) return false;
  u4free(c4->storedKey);
  c4->storedKey = bigger;
  c4->storedKeyLen = size;
  return true;
}

// The key of a text value; its length, or -1.
int TextKey(EXPR4* expr, TFILE4* tag, char* value, int length, unsigned char* key) {
  CODE4* c4 = expr->c4;
  bool wide = tag != nullptr && tag->keyWide;
  // With a trim in the expression, trailing zero bytes become blanks, scanning back to the first
  // nonzero byte: "AB\0\0" becomes "AB  ".
  auto trimFill = [expr](char* text, int n) {
    if (!expr->hasTrim) return;
    for (int i = n - 1; i >= 0 && text[i] == 0; i--) text[i] = ' ';
  };
  if (COLLATE4* collation = TextCollation(tag)) {
    trimFill(value, length);
    // Only kind 6 builds collated keys; any other nonzero kind returns -1 with nothing reported.
    if (collation->kind != 6) return -1;
    int keyLen = (collation->expansion + 1) * length;
    int rc = wide ? collate4keyWide(collation, key, keyLen, value, length)
                  : collate4key(collation, key, keyLen, value, length);
    // A memory shortage is reported as such; any other failure is reported as an unsupported
    // collation.
    if (rc < 0) {
      if (rc == e4memory) {
        error4(c4, e4memory, E4_EXPR4KEY);
      } else {
        error4(c4, e4notSupported, E4_COLLATION);
      }
      return -1;
    }
    return keyLen;
  }
  // Without a collation the key is the value's bytes. Wide tags swap each byte pair, and an odd
  // last byte stays in place.
  std::memcpy(key, value, size_t(length));
  if (wide) {
    for (int i = 0; i + 1 < length; i += 2) std::swap(key[i], key[i + 1]);
  }
  trimFill(reinterpret_cast<char*>(key), length);
  return length;
}

}  // namespace

std::recursive_mutex& expr4lock() {
  // Created once and never deleted, so evaluations during static destruction still find a live
  // lock.
  static auto* lock = new std::recursive_mutex;  // outlives static destructors
  return *lock;
}

E4STATE& expr4state() {
  // One state for the whole process, which is why every evaluation takes expr4lock.
  static E4STATE state{};
  return state;
}

int e4entryType(const E4INFO* info) {
  // A calc entry has its own expression's result type; other entries take the type of their table
  // row.
  if (info->functionI == E4ROW_CALC) return static_cast<const EXPR4CALC*>(info->datum)->expr->type;
  return v4functions[info->functionI].type;
}

const char* e4memoText(FIELD4* field, unsigned* length) {
  // A field with no memo, or whose memo text cannot be got, gives an empty string of length 0,
  // never null.
  if (field->memo == nullptr) {
    *length = 0;
    return "";
  }
  // Reads the entry when the handle has not loaded it yet.
  *length = f4memoLen(field);
  const char* text = f4memoPtr(field);
  if (text == nullptr) {
    *length = 0;
    return "";
  }
  return text;
}

int expr4vary(EXPR4* expr, char** result) {
  if (expr == nullptr) {
    error4(nullptr, e4parmNull, E4_EXPR4VARY);
    return -1;
  }
  CODE4* c4 = expr->c4;
  if (result == nullptr) {
    error4(c4, e4parmNull, E4_EXPR4VARY);
    return -1;
  }
  // An error already pending on the context stops evaluation before the lock is taken.
  if (c4->errorCode < 0) return -1;
  Hold hold(expr4lock());
  Prepare(expr);
  *result = Run(expr, 0, expr->infoN - 1);
  // The returned length is the compiled result length, not counted from the result.
  return expr->len;
}

int expr4execute(EXPR4* expr, int lastEntry, void** result) {
  if (expr == nullptr || result == nullptr)
    return error4(expr ? expr->c4 : nullptr, e4parmNull, E4_EXPR4EXECUTE);
  CODE4* c4 = expr->c4;
  if (c4->errorCode < 0) return -1;
  if (lastEntry < 0 || lastEntry >= expr->infoN) return error4(c4, e4parm, E4_EXPR4EXECUTE);
  Hold hold(expr4lock());
  // An entry's arguments come right before it, so starting at lastEntry - numEntries + 1 runs
  // exactly that sub-expression: entry 7 with numEntries 3 runs entries 5 to 7.
  Prepare(expr);
  *result = Run(expr, lastEntry - expr->info[lastEntry].numEntries + 1, lastEntry);
  return c4->errorCode;
}

int expr4true(EXPR4* expr) {
  // The type is checked before evaluating. A null expression goes on to expr4vary, which reports
  // it.
  if (expr != nullptr && expr->type != 'L') {
    return error4describe(expr->c4, e4result, E4_EXPECT_LOGICAL, expr->source, nullptr, nullptr);
  }
  Hold hold(expr4lock());
  char* result = nullptr;
  if (expr4vary(expr, &result) < 0) return -1;
  int32_t value;
  // Copied out with memcpy so the result's alignment does not matter.
  std::memcpy(&value, result, sizeof value);
  return value != 0 ? 1 : 0;
}

double expr4double(EXPR4* expr) {
  Hold hold(expr4lock());
  char* result = nullptr;
  int length = expr4vary(expr, &result);
  // A failed evaluation gives 0.0, the same as a zero result.
  if (length < 0) return 0.0;
  double value = 0.0;
  switch (expr->type) {
    // Text and numeric-field results are parsed from their characters, dates become their day
    // number, 'd' and 'n' already hold a double, and other types give 0.
    case 'C':
    case 'N':
      return c4atod(result, length);
    case 'D':
      return double(date4long(result));
    case 'd':
    case 'n':
      std::memcpy(&value, result, sizeof value);
      return value;
    default:
      return 0.0;
  }
}

int expr4keyLen(EXPR4* expr) { return expr ? KeyLength(expr, expr->tagPtr) : -1; }

int expr4key(EXPR4* expr, char** key, TFILE4* tag) {
  if (expr == nullptr || key == nullptr) {
    error4(nullptr, e4parmNull, E4_EXPR4KEY);
    return -1;
  }
  CODE4* c4 = expr->c4;
  Hold hold(expr4lock());
  char* value = nullptr;
  int length = expr4vary(expr, &value);
  if (length < 0) return -1;
  int keyLen = KeyLength(expr, tag);
  // Room for the larger of key length and value length plus 18 bytes, so the raw copy in the
  // default case, the marker byte and the trailing zero all fit.
  if (!GrowStoredKey(c4, unsigned((keyLen > length ? keyLen : length) + 18))) return -1;
  auto* out = reinterpret_cast<unsigned char*>(c4->storedKey);
  int type = expr->type;
  int n;
  switch (type) {
    case 'C':
    case 'W':
    case 'O':
      n = TextKey(expr, tag, value, length, out);
      if (n < 0) return -1;
      break;
    // Dates, numeric text and doubles all become key4double keys, so they sort as numbers.
    case 'D':
      n = key4double(out, double(date4long(value)));
      break;
    case 'N':
      n = key4double(out, c4atod(value, length));
      break;
    case 'n':
    case 'd': {
      double number;
      std::memcpy(&number, value, sizeof number);
      n = key4double(out, number);
      break;
    }
    case 'L': {
      int32_t logical;
      std::memcpy(&logical, value, sizeof logical);
      // Only the value 1 gives 'T'; anything else gives 'F'.
      out[0] = logical == 1 ? 'T' : 'F';
      n = 1;
      break;
    }
    default:
      // Other types copy the raw value, and key4valueForm may rewrite it in place; when it returns
      // a negative value, the raw bytes and length stay.
      std::memcpy(out, value, size_t(length));
      n = key4valueForm(type, c4->storedKey, length);
      if (n < 0) n = length;
      break;
  }
  if (NullMarker(expr, tag)) {
    // In a null-marked key, a null field makes n + 1 zero bytes. A value is shifted right behind
    // 0x80, so "AB" becomes 0x80 'A' 'B', length 3.
    if (expr4nullLow(expr, 1)) {
      std::memset(out, 0, size_t(n) + 1);
    } else {
      std::memmove(out + 1, out, size_t(n));
      out[0] = 0x80;
    }
    n++;
  }
  // The terminating zero is not counted in the returned length.
  out[n] = 0;
  *key = c4->storedKey;
  return n;
}

int expr4context(EXPR4* expr, DATA4* data) {
  if (expr == nullptr || data == nullptr) return error4(nullptr, e4parmNull, E4_EXPR4CONTEXT);
  // Rebinding happens only when the handle changes, and a handle of another data file is refused.
  if (data != expr->data) {
    if (data->dataFile != expr->dataFile) return error4(expr->c4, e4parm, E4_EXPR_DATA_FILE);
    bool tag = expr->tagPtr != nullptr;
    for (int i = 0; i < expr->infoN; i++) {
      E4INFO& e = expr->info[i];
      int16_t code = v4functions[e.functionI].code;
      // An entry reads the record when it reads a local field or is a DEL or DELETED test; local
      // fields move to the same-numbered field of the new handle.
      bool readsRecord = (e.field != nullptr && e.fieldNo > 0 && e.localData) ||
                         code == E4CODE_DEL || code == E4CODE_DELETED;
      if (e.field != nullptr && e.fieldNo > 0 && e.localData)
        e.field = &data->fields[e.fieldNo - 1];
      // Entries of an expression that is no tag's read the handle's own record.
      if (readsRecord && !tag) e.datum = &data->record;
    }
    expr->data = data;
  }
  // Runs on every call, even with the same handle: the data file's key record becomes this
  // handle's record.
  expr->dataFile->keyRecord = data->record;
  return 0;
}

int expr4nullLow(EXPR4* expr, int16_t mode) {
  if (expr == nullptr) return 0;
  // Mode 0 only asks whether a nullable field is read. Any other mode checks the current record
  // and answers 1 at the first null field.
  if (mode == 0) return ReadsNullable(expr) ? 1 : 0;
  for (int i = 0; i < expr->infoN; i++) {
    FIELD4* field = expr->info[i].field;
    if (field != nullptr && field->null && f4null(field)) return 1;
  }
  return 0;
}

const char* expr4source(EXPR4* expr) { return expr ? expr->source : ""; }

int expr4typeLen(int type) {
  switch (type) {
    case 'D':
    case 'N':
    case 'T':
    case 'Y':
    case 'n':
      return 8;
    case 'I':
    case 'P':
    case 'Q':
    case 'R':
      return 4;
    case 'L':
      return 1;
    default:
      // Every other type gives -2, so callers test for a negative size.
      return -2;
  }
}

void expr4initUndo(CODE4* c4) {
  // Calcs are reset first. The length is zeroed so the next key allocates a fresh buffer.
  expr4calcReset(c4);
  u4free(c4->storedKey);
  c4->storedKey = nullptr;
  c4->storedKeyLen = 0;
}
