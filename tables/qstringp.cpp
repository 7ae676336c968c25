/*
 * Implements the heap text on three fields: the pointer, the size of an adopted buffer and the
 * size of a buffer the string allocated itself. Owns and Capacity read that pair to decide what
 * may be freed and how much fits. Every growth goes through ReallocString, which reallocates to
 * exactly n + 1 bytes through SizeFor and refuses to grow an adopted buffer; assignment and Join
 * call it before copying. Storage and transfer methods run inside QmsGuarded, so a raised code is
 * reported with its site, while the in-place edits skip a null text. The C functions at the end
 * work on plain arrays and the clock.
 */
#include "tables/qstringp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace {

constexpr const char* kClass = "CQmsStringPtr";

bool IsBlank(char c) { return (c >= 9 && c <= 13) || c == ' '; }
bool IsPunct(char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Sizes are 32-bit: a request that does not fit is out of memory.
uint32_t SizeFor(unsigned long characters) {
  // The test keeps characters + 1 from wrapping in 32 bits; SizeFor(10) answers 11.
  if (characters >= UINT32_MAX) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  return uint32_t(characters + 1);
}

}  // namespace

// A zero or negative size reaches Alloc as 0 and fails there.
CQmsStringPtr::CQmsStringPtr(long size) { Alloc(size > 0 ? static_cast<unsigned long>(size) : 0); }

CQmsStringPtr::CQmsStringPtr(const char* text) { *this = text; }

// Copies through operator=(const char*), so the copy allocates its own buffer even when the
// source's buffer is adopted, and a null source stays null.
CQmsStringPtr::CQmsStringPtr(const CQmsStringPtr& other) : CQmsCollectable(), CQmsTest() {
  *this = other.m_pszText;
}

CQmsStringPtr::~CQmsStringPtr() {
  // Owns is false for an adopted buffer and for one lent with size 0 that never grew, so neither
  // is freed here.
  if (Owns()) std::free(m_pszText);
}

CQmsStringPtr& CQmsStringPtr::operator=(const char* text) {
  if (text == nullptr) {
    FreeString();
    return *this;
  }
  if (text == m_pszText) return *this;
  size_t length = std::strlen(text);
  // A text inside our own buffer may move when the buffer grows; it cannot
  // grow for it, since it is shorter than what the buffer already holds.
  ReallocString(length);
  std::memmove(m_pszText, text, length + 1);
  return *this;
}

CQmsStringPtr& CQmsStringPtr::operator=(char c) {
  if (c == 0) return *this = static_cast<const char*>(nullptr);
  ReallocString(1);
  m_pszText[0] = c;
  m_pszText[1] = 0;
  return *this;
}

CQmsStringPtr& CQmsStringPtr::operator=(const CQmsStringPtr& other) {
  if (&other != this) *this = other.m_pszText;
  return *this;
}

unsigned long CQmsStringPtr::Capacity() const {
  // An adopted size counts the terminator: TakeFrom(buffer, 16) gives a capacity of 15.
  if (m_uAdopted > 0) return m_uAdopted - 1;
  if (m_uAllocated > 0) return m_uAllocated - 1;
  return 0;
}

void CQmsStringPtr::Alloc(unsigned long n) {
  QmsGuarded(QMS_SITE(kClass, "Alloc", "Alloc failed"), [&] {
    if (m_pszText != nullptr || n == 0) QmsRaise(QMS_SEVERE);
    uint32_t size = SizeFor(n);
    char* buffer = static_cast<char*>(std::malloc(size));
    if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    buffer[0] = 0;
    m_pszText = buffer;
    m_uAllocated = size;
  });
}

void CQmsStringPtr::ReallocString(unsigned long n) {
  QmsGuarded(QMS_SITE(kClass, "ReallocString", "ReallocString failed"), [&] {
    // Enough room returns early, so an adopted buffer that is large enough is filled in place;
    // only one that is too small reaches the raise below.
    if (m_pszText != nullptr && Capacity() >= n) return;
    if (m_uAdopted > 0) QmsRaise(QMS_SEVERE);
    uint32_t size = SizeFor(n);
    bool fresh = m_pszText == nullptr;
    // A buffer lent with TakeFrom(buffer, 0) is reallocated itself and owned from here on.
    char* buffer = static_cast<char*>(std::realloc(m_pszText, size));
    if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    // A first buffer holds no text yet, so it starts as the empty text; a grown buffer keeps its
    // contents through realloc.
    if (fresh) buffer[0] = 0;
    m_pszText = buffer;
    m_uAllocated = size;
  });
}

void CQmsStringPtr::FreeString() {
  if (Owns()) std::free(m_pszText);
  // An adopted buffer is neither freed nor dropped: the text keeps pointing at it after a null
  // assignment.
  if (m_uAdopted == 0) {
    m_pszText = nullptr;
    m_uAllocated = 0;
  }
}

unsigned long CQmsStringPtr::GetStringSize() const { return m_pszText ? Capacity() : 0; }

unsigned long CQmsStringPtr::Length() const { return m_pszText ? std::strlen(m_pszText) : 0; }

char& CQmsStringPtr::operator*() {
  if (m_pszText == nullptr) QmsRaise(QMS_SEVERE);
  return m_pszText[0];
}

char& CQmsStringPtr::operator[](int i) {
  if (m_pszText == nullptr) QmsRaise(QMS_SEVERE);
  return m_pszText[i];
}

QBOOL CQmsStringPtr::operator==(const CQmsStringPtr& other) const {
  // Two null texts are equal; a null text and the empty text are not.
  if (m_pszText == nullptr || other.m_pszText == nullptr) return m_pszText == other.m_pszText;
  return std::strcmp(m_pszText, other.m_pszText) == 0;
}

bool CQmsStringPtr::IsEqualValue(CQmsCollectable& other) const {
  // Each answer leaves the body as a raised QMS_INFO_YES or QMS_INFO_NO code; one shared pointer,
  // two nulls included, answers yes before any null test.
  return QmsAnswer([&] {
    const auto* text = dynamic_cast<const CQmsStringPtr*>(&other);
    if (text == nullptr) QmsRaise(QMS_INFO_NO);
    if (text == this || text->m_pszText == m_pszText) QmsRaise(QMS_INFO_YES);
    if (text->m_pszText == nullptr || m_pszText == nullptr) QmsRaise(QMS_INFO_NO);
    QmsRaise(std::strcmp(text->m_pszText, m_pszText) == 0 ? QMS_INFO_YES : QMS_INFO_NO);
  });
}

void CQmsStringPtr::CopyTo(char** dest, unsigned long size) {
  QmsGuarded(QMS_SITE(kClass, "CopyTo", "CopyTo failed"), [&] {
    if (dest == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    const char* text = m_pszText ? m_pszText : "";
    size_t length = std::strlen(text);
    if (size == 0) {
      // With size 0, *dest is resized to exactly length + 1 bytes, so it must be null or come from
      // the C heap.
      char* buffer = static_cast<char*>(std::realloc(*dest, length + 1));
      if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
      std::memcpy(buffer, text, length + 1);
      *dest = buffer;
      return;
    }
    // The size given must hold the text; the new buffer gets size + 1 bytes and the text with its
    // terminator is copied in.
    if (size < length) QmsRaise(QMS_SEVERE);
    if (*dest != nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    char* buffer = static_cast<char*>(std::malloc(SizeFor(size)));
    if (buffer == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    std::memcpy(buffer, text, length + 1);
    *dest = buffer;
  });
}

void CQmsStringPtr::GiveTo(char** dest) {
  QmsGuarded(QMS_SITE(kClass, "GiveTo", "GiveTo failed"), [&] {
    if (dest == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    *dest = m_pszText;
    if (m_uAdopted > 0) {
      m_pszText = nullptr;
      m_uAdopted = 0;
      m_uAllocated = 0;
    }
  });
}

void CQmsStringPtr::TakeFrom(char* buffer, unsigned long size) {
  QmsGuarded(QMS_SITE(kClass, "TakeFrom", "TakeFrom failed"), [&] {
    if (m_uAdopted > 0) {
      m_pszText = nullptr;
      m_uAdopted = 0;
      m_uAllocated = 0;
    }
    if (buffer != nullptr) {
      if (size >= UINT32_MAX) QmsRaise(QMS_SEVERE_TOO_LARGE);
      // Taking the string's own buffer does not free it, but from here on it is no longer owned.
      if (Owns() && buffer != m_pszText) std::free(m_pszText);
      m_pszText = buffer;
      m_uAllocated = 0;
      m_uAdopted = uint32_t(size);
    } else if (size != 0) {
      ReallocString(size);
    }
  });
}

void CQmsStringPtr::Join(const char* s, bool atFront) {
  if (s == nullptr || *s == 0) return;
  // The text joined may be our own: keep it apart from the growth.
  CQmsStringPtr copy;
  // Our text, terminator included, is copied first because ReallocString may move the buffer and
  // leave s pointing at freed memory.
  if (m_pszText != nullptr && s >= m_pszText && s <= m_pszText + std::strlen(m_pszText)) {
    copy = s;
    s = copy;
  }
  size_t own = Length();
  size_t add = std::strlen(s);
  ReallocString(own + add);
  if (atFront) {
    // The regions overlap, so memmove shifts the text and terminator right by add bytes and s
    // fills the gap: "cd" with "ab" in front moves "cd" to offset 2, then writes "ab" at 0.
    std::memmove(m_pszText + add, m_pszText, own + 1);
    std::memcpy(m_pszText, s, add);
  } else {
    std::memcpy(m_pszText + own, s, add + 1);
  }
}

void CQmsStringPtr::Append(const char* s) {
  QmsGuarded(QMS_SITE(kClass, "Append", "Append failed"), [&] { Join(s, false); });
}

void CQmsStringPtr::AppendFormattedData(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Append(text);
}

void CQmsStringPtr::Prepend(const char* s) {
  QmsGuarded(QMS_SITE(kClass, "Prepend", "Prepend failed"), [&] { Join(s, true); });
}

void CQmsStringPtr::Reverse() {
  if (m_pszText == nullptr) return;
  size_t n = std::strlen(m_pszText);
  // Swaps pairs toward the middle; the middle character of an odd length stays in place.
  for (size_t i = 0; i < n / 2; i++) std::swap(m_pszText[i], m_pszText[n - 1 - i]);
}

void CQmsStringPtr::ToUpper() {
  if (m_pszText == nullptr) return;
  for (char* p = m_pszText; *p; p++) *p = platform::AsciiUpper(*p);
}

void CQmsStringPtr::ToLower() {
  if (m_pszText == nullptr) return;
  for (char* p = m_pszText; *p; p++) *p = platform::AsciiLower(*p);
}

void CQmsStringPtr::TrimLeft() {
  if (m_pszText == nullptr) return;
  size_t skip = 0;
  while (IsBlank(m_pszText[skip])) skip++;
  if (skip > 0) std::memmove(m_pszText, m_pszText + skip, std::strlen(m_pszText + skip) + 1);
}

void CQmsStringPtr::TrimRight() {
  if (m_pszText == nullptr) return;
  size_t n = std::strlen(m_pszText);
  while (n > 0 && IsBlank(m_pszText[n - 1])) n--;
  m_pszText[n] = 0;
}

void CQmsStringPtr::Trim() {
  // The order does not change the result; trimming the right first leaves less for TrimLeft to
  // move.
  TrimRight();
  TrimLeft();
}

template <class Keep>
void CQmsStringPtr::KeepOnly(Keep keep) {
  if (m_pszText == nullptr) return;
  char* write = m_pszText;
  // The write pointer never passes the read pointer, so the text is compacted in place.
  for (const char* read = m_pszText; *read; read++) {
    if (keep(*read)) *write++ = *read;
  }
  *write = 0;
}

void CQmsStringPtr::RemoveBlanks() {
  KeepOnly([](char c) { return !IsBlank(c); });
}
void CQmsStringPtr::RemovePunct() {
  KeepOnly([](char c) { return !IsPunct(c); });
}
void CQmsStringPtr::RemoveBlanksAndPunct() {
  KeepOnly([](char c) { return !IsBlank(c) && !IsPunct(c); });
}
void CQmsStringPtr::RemoveNumeric() {
  KeepOnly([](char c) { return !IsDigit(c); });
}
void CQmsStringPtr::RemoveAlpha() {
  KeepOnly([](char c) { return !IsLetter(c); });
}

void CQmsStringPtr::ReplaceChar(const char* from, const char* to) {
  if (m_pszText == nullptr || from == nullptr || to == nullptr || *from == 0) return;
  for (char* p = m_pszText; *p; p++) {
    // Only first characters count; an empty to writes the terminator at the first match and cuts
    // the text there.
    if (*p == *from) *p = *to;
  }
}

QBOOL CQmsStringPtr::ContainsOnlyBlanks() const {
  if (m_pszText == nullptr) return 1;
  for (const char* p = m_pszText; *p; p++) {
    if (!IsBlank(*p)) return 0;
  }
  return 1;
}

QBOOL CQmsStringPtr::CompareNoSpace(CQmsStringPtr& other) const {
  const char* a = m_pszText ? m_pszText : "";
  const char* b = other.m_pszText ? other.m_pszText : "";
  // Blanks are skipped on both sides before each comparison, so "a b" equals "ab"; the texts match
  // only when both reach their terminators together.
  for (;;) {
    while (IsBlank(*a)) a++;
    while (IsBlank(*b)) b++;
    if (*a != *b) return 0;
    if (*a == 0) return 1;
    a++;
    b++;
  }
}

void CQmsStringPtr::SubString(int start, int count) {
  if (m_pszText == nullptr || start < 0) return;
  int length = int(std::strlen(m_pszText));
  // count is clamped to the whole length, and end is clamped again below: with "abcdef", start 2
  // and count 3 give "cde", count 10 gives "cdef", and count 0 gives the empty text.
  int n = count < length ? count : length;
  if (n < 0) n = 0;
  if (start == 0 && n == 0) return;
  if (start == 0) {
    m_pszText[n] = 0;
    return;
  }
  if (start > length) return;
  int end = start + n < length ? start + n : length;
  std::memmove(m_pszText, m_pszText + start, size_t(end - start));
  m_pszText[end - start] = 0;
}

// ---- C functions ----

void TrimRight(char* s) {
  if (s == nullptr) return;
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) n--;
  s[n] = 0;
}

int FindNonBlank(const char* s) {
  if (s == nullptr) return -1;
  for (int i = 0; s[i]; i++) {
    if (s[i] != ' ' && s[i] != '\t') return i;
  }
  return -1;
}

int FindNonZero(const char* s) {
  if (s == nullptr) return -1;
  for (int i = 0; s[i]; i++) {
    if (s[i] != '0') return i;
  }
  return -1;
}

namespace {

// The table library's generator, linear congruential: seeded, then one value
// of 15 bits per draw (a seed gives the same sequence in every release).
int FirstDraw(uint32_t seed) { return int(((seed * 214013u + 2531011u) >> 16) & 0x7FFF); }

}  // namespace

int GenerateRandomNumber(int limit) {
  if (limit < 1) return -1;
  uint32_t seed = uint32_t(platform::Env::Current().NowSeconds());
  // A limit up to 32767 uses one 15-bit draw modulo limit: limit 6 yields 0 to 5.
  if (limit <= 32767) return FirstDraw(seed) % limit;
  // A larger limit places one draw at bits 16-30 and a second at bits 0-14, each seeded from the
  // clock in seconds, and takes that modulo limit.
  unsigned high = unsigned(FirstDraw(seed)) << 16;
  seed = uint32_t(platform::Env::Current().NowSeconds());
  unsigned low = unsigned(FirstDraw(seed));
  return int((high | low) % unsigned(limit));
}

unsigned char ValidateDiskSpaceStructure(const int32_t* record) {
  if (record == nullptr) return 0;
  for (int field = 1; field <= 21; field++) {
    // Field n is read at record[n - 1], so index 11 is the one left unchecked.
    if (field != 12 && record[field - 1] < 0) return 0;
  }
  return 1;
}
