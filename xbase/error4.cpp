/*
 * Reports engine errors. error4describe keeps a one-line text of the report in the context, then
 * appends an entry to the context's error log when its handle is open. It then hands the report to
 * the context's callback or, without one, to a message box, and finally stores the code and
 * location in the context. Code texts come from a linear search of error4table. A location code is
 * split into a group (location / 10000) and an index into one of four row tables.
 */
#include "xbase/error4.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env.h"
#include "xbase/conv4.h"
#include "xbase/date4.h"
#include "xbase/file4.h"

namespace {

constexpr const char* kUnknownError = "Invalid or Unknown Error Code";
constexpr const char* kBoxTitle = "FOLIORACK ERROR";
constexpr int kBoxSize = 256;

// The string's length is set to width before c4ltoa45 writes into it, so the result keeps exactly
// width characters.
std::string RightAligned(long value, int width) {
  std::string text(size_t(width), ' ');
  c4ltoa45(value, text.data(), width);
  return text;
}

// Appends one entry to the context's error log at the file's end.
void WriteLogEntry(CODE4* c4, int code, long location, const char* t1, const char* t2,
                   const char* t3) {
  FILE4* log = c4->errorLog;
  // A failure while the entry is written must not log again, and the error
  // being reported must not stop the write.
  c4->errorLog = nullptr;
  int standing = c4->errorCode;
  c4->errorCode = 0;
  // Only the first 10 characters of date and the first 8 of time go into the entry; both arrays
  // are filled by their initializers first.
  char date[12] = "CCYY/MM/DD ";
  char today[8];
  date4today(today);
  char picture[] = "CCYY/MM/DD";
  date4format(today, date, picture);
  char time[9] = {0};
  date4timeNow(time);
  std::string entry = std::string(date, 10) + "  " + std::string(time, 8) + "\r\n";
  entry += RightAligned(code, 10) + "\r\n";
  entry += std::string(error4text(code)) + "\r\n";
  entry += RightAligned(error4locationNumber(location), 10) + "\r\n";
  if (const char* where = error4locationText(location)) entry += std::string(where) + "\r\n";
  for (const char* extra : {t1, t2, t3}) {
    if (extra) entry += std::string(extra) + "\r\n";
  }
  entry += "\r\n\r\n";
  // The entry is written at the file's current length, so it is appended; an all-ones length is
  // taken as failure and the entry is dropped.
  uint64_t end = file4len(log);
  if (end != ~uint64_t(0)) file4write(log, end, entry.data(), unsigned(entry.size()));
  c4->errorLog = log;
  c4->errorCode = standing;
}

void ShowBox(CODE4* c4, int code, long location, const char* t1, const char* t2, const char* t3) {
  // Without a context the box is always shown; with offError set the code is still stored but
  // nothing is shown.
  if (c4 != nullptr) {
    c4->errorCode = code;
    if (c4->offError) return;
  }
  char text[kBoxSize + 1];
  int length = error4messageText(text, sizeof text, code, location, t1, t2, t3);
  c4oemToAnsi(text, size_t(length));
  platform::Env::Current().ShowMessage(kBoxTitle, std::string_view(text, size_t(length)));
}

void KeepText(CODE4* c4, int code, long location, const char* t1, const char* t2, const char* t3) {
  std::string text = error4text(code);
  if (const char* where = error4locationText(location)) text += std::string(" (") + where + ")";
  const char* separator = ": ";
  for (const char* extra : {t1, t2, t3}) {
    if (extra == nullptr || *extra == '\0') continue;
    text += separator;
    text += extra;
    separator = ", ";
  }
  // Text longer than errorText is cut to its size minus one so the terminator always fits.
  const size_t n = std::min(text.size(), sizeof c4->errorText - 1);
  std::memcpy(c4->errorText, text.data(), n);
  c4->errorText[n] = '\0';
}

}  // namespace

int error4messageText(char* out, int size, int code, long location, const char* t1, const char* t2,
                      const char* t3) {
  std::string text;
  auto add = [&text](const char* piece) {
    // A text that would pass the box's size is left out, and so are those after it.
    if (text.size() + std::strlen(piece) + 2 > size_t(kBoxSize)) return false;
    text += piece;
    text += "\r\n";
    return true;
  };
  if (code != 0) {
    // The two header lines bypass add and its size check; with code 0 only the extra texts appear.
    text = "Error #: " + RightAligned(code, 5) + "\r\n";
    text += "Error #: " + RightAligned(error4locationNumber(location), 6) + "\r\n";
    add(error4text(code));
    if (const char* where = error4locationText(location)) add(where);
  }
  for (const char* extra : {t1, t2, t3}) {
    // The first null extra ends the list, so t3 is left out when t2 is null, unlike in KeepText
    // and the log entry.
    if (extra == nullptr || !add(extra)) break;
  }
  // With size 0, length becomes -1 and nothing is written; with size 1 only the terminator is
  // written.
  int length = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
  if (length < 0) return 0;
  std::memcpy(out, text.data(), size_t(length));
  out[length] = 0;
  return length;
}

int error4describe(CODE4* c4, int code, long location, const char* t1, const char* t2,
                   const char* t3) {
  // The one-line text is kept before the callback runs, so error4lastText already holds this
  // report inside it.
  if (c4 != nullptr) KeepText(c4, code, location, t1, t2, t3);
  if (c4 != nullptr && c4->errorLog != nullptr && c4->errorLog->handle >= 0) {
    WriteLogEntry(c4, code, location, t1, t2, t3);
  }
  if (c4 != nullptr && c4->errorCallback != nullptr) {
    c4->errorCallback(c4, code, location, t1, t2, t3);
  } else {
    ShowBox(c4, code, location, t1, t2, t3);
  }
  // The code is stored after the callback or box, overwriting anything either set in errorCode;
  // the location is narrowed to int.
  if (c4 != nullptr) {
    c4->errorCode = code;
    c4->errorLocation = int(location);
  }
  // Out of memory, corrupt structures and unexpected results are reported and
  // returned like every other error: a library never ends its process.
  return code;
}

int error4(CODE4* c4, int code, long location) {
  return error4describe(c4, code, location, nullptr, nullptr, nullptr);
}

int error4set(CODE4* c4, int code) {
  if (c4 == nullptr) return 0;
  int previous = c4->errorCode;
  c4->errorCode = code;
  return previous;
}

// A null context answers e4parmNull rather than 0, so it is not mistaken for success.
int error4code(CODE4* c4) { return c4 ? c4->errorCode : e4parmNull; }

const char* error4lastText(const CODE4* c4) { return c4 ? c4->errorText : ""; }

const char* error4text(int code) {
  // The table ends at the first row with null text; with duplicate numbers, the first row wins.
  for (const ERROR4DATA* row = error4table; row->errorData != nullptr; row++) {
    if (row->errorNum == code) return row->errorData;
  }
  return kUnknownError;
}

const ERROR4LOCATION* error4location(long location) {
  // For example 80139 gives group 8 and n 139, which selects row 140 of error4locations8; row 0 of
  // a table is never returned.
  if (location < 10000) return nullptr;
  long group = location / 10000, n = location % 10000;
  const ERROR4LOCATION* table = nullptr;
  int count = 0;
  switch (group) {
    case 4:
      table = error4locations4;
      count = error4locations4Count;
      break;
    case 6:
      table = error4locations6;
      count = error4locations6Count;
      break;
    case 8:
      table = error4locations8;
      count = error4locations8Count;
      break;
    case 9:
      table = error4locations9;
      count = error4locations9Count;
      break;
    default:
      return nullptr;
  }
  // A row is found only when n + 1 is below the table's count; anything else gives no text and
  // shown number 0.
  if (n + 1 >= count) return nullptr;
  return &table[n + 1];
}

const char* error4locationText(long location) {
  const ERROR4LOCATION* row = error4location(location);
  return row ? row->text : nullptr;
}

long error4locationNumber(long location) {
  const ERROR4LOCATION* row = error4location(location);
  return row ? row->shown : 0;
}
