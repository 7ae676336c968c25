// The error stack, message lookups and the fatal-error trap.
//
// Records are stored in push order with their argument texts packed into
// one 9000-byte area. Each record's lead slot marks where its texts start,
// so the next record starts behind the furthest text of the one before, even
// when that record had no texts. A record or text that does not fit sets the
// overflow flag, which ErrorReport turns into message 588.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/memory.h"
#include "mapfile/foundation/messages.h"
#include "mapfile/foundation/settings.h"
#include "mapfile/foundation/strings.h"
#include "platform/env.h"

namespace layerio {

ErrorState gErrorState;

namespace {

constexpr int kMessageBufferCount = 10;
constexpr int kMessageBufferSize = 256;
constexpr int kFatalReportSize = 2048;

ErrorStack* Stack() { return Errors().errors; }

uint16_t EndOf(const ErrorRecord& r) {
  uint32_t end = r.lead.offset;
  for (const ErrorRecord::Slot& s : {r.arg0, r.arg1}) {
    if (s.length && uint32_t(s.offset) + s.length > end) end = uint32_t(s.offset) + s.length;
  }
  return uint16_t(end);
}

const char* SlotText(const ErrorStack& st, const ErrorRecord::Slot& s) {
  return s.length ? st.text + s.offset : nullptr;
}

// The text of a code for a report: codes without a row read as an empty
// message rather than a missing resource, since most codes have none.
const char* ReportText(int32_t code) {
  if (code == kErrInternal || code == kErrResourceMissing || MsgExists(code)) {
    return MsgGetText(code);
  }
  return "";
}

}  // namespace

int16_t ErrorStackCreate() {
  ErrorState& s = Errors();
  if (s.errors) return 1;
  void* p = nullptr;
  if (!MemAllocZero(sizeof(ErrorStack), &s.errorsHandle, &p)) return 0;
  s.errors = static_cast<ErrorStack*>(p);
  return 1;
}

void ErrorStackDestroy() {
  ErrorState& s = Errors();
  void* p = s.errors;
  MemFreePtr(&p);
  s.errors = nullptr;
  s.errorsHandle = nullptr;
}

// Every entry clears the stack, so a clear touches only what pushes since
// the last one can have written: the counts, the stored records and the
// text behind them. Records and text past those are still zero, so the
// stack reads as one cleared whole.
void ErrorClear() {
  ErrorStack* st = Stack();
  if (!st) return;
  const int stored = st->count < kErrorRecordCount ? st->count : kErrorRecordCount;
  uint32_t textUsed = 0;
  for (int i = 0; i < stored; ++i) textUsed = std::max<uint32_t>(textUsed, EndOf(st->records[i]));
  if (textUsed > uint32_t(kErrorTextArea)) textUsed = kErrorTextArea;
  std::memset(st->records, 0, sizeof(ErrorRecord) * size_t(stored));
  std::memset(st->text, 0, textUsed);
  st->count = st->cursor = st->reported = st->pending = st->overflow = 0;
  st->format[0] = 0;
}

void ErrorPush(int16_t severity, int16_t code, const char* text0, const char* text1) {
  ErrorStack* st = Stack();
  if (!st) return;
  int stored = st->count < kErrorRecordCount ? st->count : kErrorRecordCount;
  uint8_t mode = ParseMode();
  if ((mode == 0 || mode == 2) && code != kErrorSeparatorCode) {
    for (int i = 0; i < stored; ++i) {
      ErrorRecord& r = st->records[i];
      if (r.code == code) {
        if (severity > r.severity) r.severity = severity;
        return;
      }
    }
  }
  int i = st->count;
  if (st->count < 0xFFFF) ++st->count;
  if (i >= kErrorRecordCount) {
    st->overflow = 1;
    return;
  }
  if (st->overflow) return;  // nothing more until the stack is cleared

  ErrorRecord& r = st->records[i];
  r = ErrorRecord{};
  r.severity = severity;
  r.code = code;
  uint16_t used = i == 0 ? 0 : EndOf(st->records[i - 1]);
  r.lead.offset = used;
  ErrorRecord::Slot* slots[2] = {&r.arg0, &r.arg1};
  const char* texts[2] = {text0, text1};
  for (int k = 0; k < 2; ++k) {
    if (!texts[k]) continue;
    size_t length = std::strlen(texts[k]) + 1;
    size_t room = size_t(kErrorTextArea) - used;
    if (length > room) {
      st->overflow = 1;
      length = room;
    }
    if (length > 0) {
      StrCopyPadded(st->text + used, texts[k], length);
      slots[k]->offset = used;
      slots[k]->length = uint16_t(length);
      used = uint16_t(used + length);
    }
  }
  ++st->reported;
  ++st->pending;
}

void ErrorSeparate() {
  ErrorStack* st = Stack();
  if (!st || st->pending == 0) return;
  ErrorPush(0, kErrorSeparatorCode, nullptr, nullptr);
  st->pending = 0;
}

namespace {

// The lead text and then message, its ^0 and ^1 filled from arg0 and arg1
// (nothing for a null one), into the stack's format buffer.
const char* FormatInto(ErrorStack* st, const char* lead, const char* message, const char* arg0,
                       const char* arg1) {
  char* out = st->format;
  const size_t limit = kErrorFormatBuffer - 1;  // characters, NUL behind them
  size_t n = 0;
  out[0] = 0;
  if (lead) {
    StrCopyPadded(out, lead, kErrorFormatBuffer);
    n = std::strlen(out);
  }
  const char* p = message;
  while (*p && n < limit) {
    if (p[0] == '^' && (p[1] == '0' || p[1] == '1' || p[1] == '^')) {
      if (p[1] == '^') {
        out[n++] = '^';
      } else {
        const char* arg = p[1] == '0' ? arg0 : arg1;
        if (arg) {
          size_t len = std::strlen(arg);
          if (len > limit - n) len = limit - n;
          std::memcpy(out + n, arg, len);
          n += len;
        }
      }
      p += 2;
      continue;
    }
    if (MbsIsLeadByte(p)) {
      if (p[1] == 0 || n + 2 > limit) break;
      out[n++] = p[0];
      out[n++] = p[1];
      p += 2;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = 0;
  return out;
}

bool Named(const char* text) { return text && *text; }

// Whether each hole of text (^0, ^1) has an argument that names something.
bool Fills(const char* text, const char* arg0, const char* arg1) {
  for (const char* p = std::strchr(text, '^'); p && p[1]; p = std::strchr(p + 2, '^')) {
    if ((p[1] == '0' && !Named(arg0)) || (p[1] == '1' && !Named(arg1))) return false;
  }
  return true;
}

// The words of the refusal a record names by its arguments: the first row
// of its code's refusal words that they fill, else its own message when
// that names what it refused by them; null when neither.
const MsgRow* OwnWordsOf(int16_t code, const char* arg0, const char* arg1) {
  for (const MsgRow* row = MsgFindRefusalWords(code); row; row = MsgFindRefusalWords(code, row)) {
    if (Fills(row->text, arg0, arg1)) return row;
  }
  const MsgRow* row = MsgFind(code);
  if (!row || !std::strstr(row->text, "^0") || !Named(arg0) ||
      (std::strstr(row->text, "^1") && !arg1))
    return nullptr;
  return row;
}

}  // namespace

const char* ErrorFormat(const ErrorRecord& record) {
  ErrorStack* st = Stack();
  if (!st) return "";
  return FormatInto(st, SlotText(*st, record.lead), ReportText(record.code),
                    SlotText(*st, record.arg0), SlotText(*st, record.arg1));
}

bool ErrorNamesItsRefusal(const ErrorRecord& record) {
  ErrorStack* st = Stack();
  return st && record.code != 0 && record.code != kErrorSeparatorCode &&
         OwnWordsOf(record.code, SlotText(*st, record.arg0), SlotText(*st, record.arg1));
}

void ErrorSubjectSet(const char* path) { Errors().subject = path ? path : ""; }

const char* ErrorWords(const ErrorRecord& record) {
  ErrorStack* st = Stack();
  if (!st || record.code == 0 || record.code == kErrorSeparatorCode) return nullptr;
  const char* arg0 = SlotText(*st, record.arg0);
  const char* arg1 = SlotText(*st, record.arg1);
  if (const MsgRow* own = OwnWordsOf(record.code, arg0, arg1)) {
    // A record of a call the system refused (the file layer's 371) carries
    // the system's error number, which the words give as the system says it.
    std::string reason;
    if (own->systemError) {
      reason = platform::ErrnoText(std::atoi(arg0));
      arg0 = reason.c_str();
    }
    return FormatInto(st, nullptr, own->text, arg0, arg1);
  }
  const char* description = MsgCodeDescription(record.code);
  if (!description) return nullptr;
  // The description, then what the record names; the entry's table where
  // the record names no file of it.
  std::string words = description;
  std::string named;
  for (const char* arg : {arg0, arg1}) {
    if (Named(arg)) named += (named.empty() ? "" : ", ") + std::string(arg);
  }
  const std::string& subject = Errors().subject;
  if (!named.empty()) words += ": " + named;
  if (!subject.empty() && named.empty())
    words += ": " + subject;
  else if (!subject.empty() && named.find(subject) == std::string::npos)
    words += " (table " + subject + ")";
  StrCopyPadded(st->format, words.c_str(), kErrorFormatBuffer);
  return st->format;
}

ErrorKept ErrorKeepFirst() {
  ErrorKept kept;
  ErrorStack* st = Stack();
  kept.code = int16_t(ErrorLastCode());
  if (!st || kept.code == 0 || st->records[0].code != kept.code) return kept;
  const ErrorRecord& first = st->records[0];
  kept.worded = ErrorNamesItsRefusal(first);
  if (!kept.worded) return kept;
  if (const char* text = SlotText(*st, first.arg0)) {
    kept.has0 = true;
    kept.arg0 = text;
  }
  if (const char* text = SlotText(*st, first.arg1)) {
    kept.has1 = true;
    kept.arg1 = text;
  }
  return kept;
}

void ErrorPushKept(const ErrorKept& kept, const char* path) {
  if (kept.code == 0) return;
  if (kept.worded)
    ErrorPush(kErrorSeverity, kept.code, kept.has0 ? kept.arg0.c_str() : nullptr,
              kept.has1 ? kept.arg1.c_str() : nullptr);
  else
    ErrorPush(kErrorSeverity, kept.code, path, nullptr);
}

int16_t ErrorReport(uint16_t restart, char* buffer, int16_t size) {
  ErrorStack* st = Stack();
  if (!st || !buffer || size <= 0) return 0;
  if (restart) st->cursor = 0;
  buffer[0] = 0;
  int i = st->cursor;
  ++st->cursor;
  bool met = false;
  size_t length = 0;
  while (i < kErrorRecordCount && st->records[i].code != 0 &&
         st->records[i].code != kErrorSeparatorCode) {
    met = true;
    char* formatted = const_cast<char*>(ErrorFormat(st->records[i]));
    size_t flen = std::strlen(formatted);
    if (length + flen + 1 >= size_t(size)) {
      st->overflow = 1;
      break;
    }
    if (flen && formatted[flen - 1] == '\n') formatted[--flen] = 0;
    std::memcpy(buffer + length, formatted, flen);
    length += flen;
    buffer[length++] = ' ';
    buffer[length] = 0;
    ++i;
    ++st->cursor;
  }
  if (st->overflow) {
    StrCopyPadded(st->format, MsgGetText(kErrTooManyErrors), kErrorFormatBuffer);
    size_t mlen = std::strlen(st->format);
    if (size_t(size) >= length + mlen + 2) {
      std::memcpy(buffer + length, st->format, mlen + 1);
    } else if (mlen + 1 <= size_t(size)) {
      // Over the end of what is there, so that the notice stays visible.
      std::memcpy(buffer + (size - 1 - mlen), st->format, mlen + 1);
    } else {
      StrCopyPadded(buffer, st->format, size_t(size));
    }
  }
  return met ? 1 : 0;
}

int16_t ErrorReportFatal() {
  char report[kFatalReportSize];
  ErrorReport(1, report, kFatalReportSize);
  if (report[0]) ErrorFatal("%s", report);
  // Not unwound (trapping off, or no guard armed): the records stay, so that
  // the caller still sees the failure rather than a stack emptied as though
  // all had gone well.
  return 0;
}

int32_t ErrorLastCode() {
  ErrorStack* st = Stack();
  if (!st || st->records[0].code == 0) return 0;
  const ErrorRecord& r = st->records[0];
  if (r.code == kErrCarriesNumber) {
    int16_t number = 0;
    const char* text = SlotText(*st, r.arg0);
    if (!text || !NumParseShort(text, &number)) return 0;
    return number;
  }
  return r.code;
}

int16_t ErrorHasCode(uint16_t code) {
  ErrorStack* st = Stack();
  if (!st) return 0;
  for (const ErrorRecord& r : st->records) {
    if (uint16_t(r.code) == code) return 1;
  }
  return 0;
}

uint16_t ErrorCount() {
  ErrorStack* st = Stack();
  return st ? st->reported : 0;
}

int16_t MsgExists(int32_t id) { return MsgFind(id) ? 1 : 0; }

const char* MsgGetText(int32_t id) {
  ErrorState& s = Errors();
  if (!s.messageBuffers) {
    s.messageBuffers =
        static_cast<char*>(MemAlloc(size_t(kMessageBufferCount) * kMessageBufferSize));
    if (!s.messageBuffers) {
      ErrorFatal("%s", kMsgNoBufferText);
      return "";
    }
  }
  char* buffer = s.messageBuffers + (s.messageNext % kMessageBufferCount) * kMessageBufferSize;
  s.messageNext = (s.messageNext + 1) % kMessageBufferCount;
  if (const MsgRow* row = MsgFind(id)) {
    StrCopyPadded(buffer, row->text, kMessageBufferSize - 1);
  } else if (id == kErrInternal) {
    StrCopyPadded(buffer, kMsgInternalErrorText, kMessageBufferSize - 1);
  } else if (id == kErrResourceMissing) {
    StrCopyPadded(buffer, kMsgResourceMissingText, kMessageBufferSize - 1);
  } else {
    buffer[0] = 0;
    ErrorFatal(kMsgNoResourceFormat, int(id));
  }
  return buffer;
}

int ErrorFatal(const char* format, ...) {
  ErrorState& s = Errors();
  if (!TrapToggle(0) || s.guardDepth <= 0) return 0;
  va_list args;
  va_start(args, format);
  std::vsnprintf(s.fatalText, sizeof s.fatalText, format, args);
  va_end(args);
  throw FatalTrap();
}

const char* FatalText() { return Errors().fatalText; }

uint16_t TrapToggle(uint16_t flag) {
  ErrorState& s = Errors();
  if (flag != 0) s.trapping = s.trapping ? 0 : 1;
  return s.trapping;
}

void VersionFormat(char* buffer, int16_t version) {
  std::snprintf(buffer, 16, "%d.%d", version / 100, version % 100);
}

GuardArm::GuardArm() { ++Errors().guardDepth; }
GuardArm::~GuardArm() { --Errors().guardDepth; }

}  // namespace layerio
