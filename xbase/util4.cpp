/*
 * Utility routines for file names, environment lookup, small strings, the current date and bit
 * arrays. The name helpers take C strings and use the platform layer for separator handling and
 * for finding where the file name and its extension start. Output goes into caller buffers: one
 * group rejects text that does not fit with e4parm, and another silently truncates to size - 1.
 * The FLAG4 routines work on caller-owned bytes, with an isFlip marker that means the stored bits
 * are read inverted until and/or folds it in.
 */
#include "xbase/util4.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "xbase/date4.h"
#include "xbase/error4.h"

namespace {

// Copies text into buffer when it fits with its NUL.
int CopyOut(char* buffer, int size, const std::string& text, long location) {
  // On failure the buffer is left untouched, so callers never see a partial name.
  if (size <= 0 || text.size() + 1 > size_t(size)) return error4(nullptr, e4parm, location);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// Index just past the last separator, 0 when there is none.
size_t NameStart(const char* name) { return platform::SplitPath(name).name; }

// Index of the extension's point in the file-name part, or npos.
size_t ExtensionPoint(const char* name) { return platform::SplitPath(name).dot; }

}  // namespace

int u4nameCurrent(char* buffer, int size, const char* name) {
  if (buffer == nullptr || name == nullptr) return error4(nullptr, e4parm, E4_U4NAME_CURRENT);
  std::string path = platform::NormalizeSeparators(name);
  // Only names not starting with a separator are joined to the current directory.
  if (path.empty() || path[0] != '/') {
    path = platform::JoinPath(platform::Env::Current().CurrentDirectory(), path);
  }
  std::vector<char> work(path.begin(), path.end());
  work.push_back(0);
  // The normalized path is never longer than its input, so rewriting work in place cannot overrun.
  if (int rc = u4nameFix(work.data())) return rc;
  return CopyOut(buffer, size, work.data(), E4_U4NAME_CURRENT);
}

int u4nameFix(char* name) {
  std::string path = platform::NormalizeSeparators(name);
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t start = absolute ? 1 : 0;
  // Using <= runs the loop once more for the segment after a trailing separator; the loop stops
  // when start reaches size + 1.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    bool last = end == path.size();
    if (part == "..") {
      // A ".." with nothing left to pop fails with -1420. For example, "a/../.." fails, while
      // "a/./b//../c" becomes "a/c".
      if (parts.empty() || parts.back() == "..") return error4(nullptr, -1420, E4_U4NAME_FIX);
      parts.pop_back();
    } else if (part == "." || (part.empty() && !last)) {
      // "./" and doubled separators go.
    } else if (!part.empty() || last) {
      // An empty last segment, from a trailing separator, is dropped, so "a/" becomes "a".
      if (!part.empty()) parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += '/';
    out += parts[i];
  }
  // The result is never longer than the name.
  std::memcpy(name, out.c_str(), out.size() + 1);
  return 0;
}

int u4nameExt(char* buffer, int size, const char* extension, int replace) {
  size_t n = std::strlen(buffer);
  while (n > 0 && buffer[n - 1] == ' ') buffer[--n] = 0;
  size_t point = ExtensionPoint(buffer);
  if (point != std::string::npos) {
    // With replace at zero, an existing extension is kept and nothing is appended.
    if (!replace) return 0;
    buffer[point] = 0;
  }
  // A leading point on extension is skipped, so "cdx" and ".cdx" both turn "DATA " into
  // "DATA.cdx".
  if (extension[0] == '.') extension++;
  std::string name = std::string(buffer) + "." + extension;
  return CopyOut(buffer, size, name, 90345);
}

void u4namePiece(char* buffer, unsigned size, const char* name, int keepPath, int keepExt) {
  if (size == 0) return;
  size_t start = keepPath ? 0 : NameStart(name);
  size_t end = std::strlen(name);
  if (!keepExt) {
    size_t point = ExtensionPoint(name);
    if (point != std::string::npos) end = point;
  }
  size_t n = end - start;
  // The result is silently truncated. With size 5, the piece "report" is copied as "repo".
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, name + start, n);
  buffer[n] = 0;
}

int u4nameRetExt(char* buffer, int size, const char* name) {
  // A size below 3 is rejected before the name is looked at.
  if (size < 3 || name == nullptr) return error4(nullptr, e4parm, E4_U4NAME_RET_EXT);
  size_t point = ExtensionPoint(name);
  if (point == std::string::npos) {
    buffer[0] = 0;
    return 0;
  }
  const char* ext = name + point + 1;
  size_t n = std::strlen(ext);
  while (n > 0 && ext[n - 1] == ' ') n--;
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(buffer, ext, n);
  buffer[n] = 0;
  // Returns the number of characters copied, after trailing blanks are dropped and the length is
  // capped at size - 1.
  return int(n);
}

int u4namePath(char* buffer, unsigned size, const char* name) {
  if (size == 0) return 0;
  // The path keeps its trailing separator: "dir/file.dbf" gives "dir/" and returns 4.
  size_t n = NameStart(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, name, n);
  buffer[n] = 0;
  return int(n);
}

// Any nonzero result from the platform maps to -1.
int u4remove(const char* name) { return platform::Env::Current().Remove(name) == 0 ? 0 : -1; }

int u4ncpy(char* to, const char* from, unsigned size) {
  if (size == 0) return error4(nullptr, e4parm, E4_U4NCPY);
  size_t n = 0;
  while (n < size - 1 && from[n]) n++;
  std::memcpy(to, from, n);
  to[n] = 0;
  return int(n);
}

const char* u4environ(CODE4* c4, const char* name, int required) {
  const char* value = platform::Env::Current().GetEnv(name);
  // An empty value counts as missing only when required is set; otherwise it is returned as is,
  // and may be null.
  if ((value == nullptr || value[0] == 0) && required) {
    error4describe(c4, e4info, E4_ENV_VARIABLE, name, nullptr, nullptr);
    return nullptr;
  }
  return value;
}

void c4trimTrailing(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void u4yymmdd(unsigned char* out) {
  DATE4NOW now;
  date4now(&now);
  // The year is stored as an offset from 1900, so 2024 becomes 124.
  out[0] = static_cast<unsigned char>(now.year - 1900);
  out[1] = static_cast<unsigned char>(now.month);
  out[2] = static_cast<unsigned char>(now.day);
}

// ---- bit arrays ----

void flag4init(FLAG4* f, CODE4* c4, unsigned char* bytes, unsigned long numFlags) {
  *f = FLAG4{};
  f->c4 = c4;
  f->flags = bytes;
  f->numFlags = numFlags;
}

void flag4set(FLAG4* f, unsigned long n) {
  // Bit n lives in byte n / 8 at position n % 8, so n = 10 sets mask 0x04 in byte 1.
  f->flags[n / 8] |= static_cast<unsigned char>(1u << (n % 8));
}

void flag4reset(FLAG4* f, unsigned long n) {
  f->flags[n / 8] &= static_cast<unsigned char>(~(1u << (n % 8)));
}

// This reads the raw stored bit and does not consult isFlip.
int flag4isSet(const FLAG4* f, unsigned long n) { return f->flags[n / 8] & (1u << (n % 8)); }

// Whole bytes are filled, so 10 flags set 2 bytes, including the 6 spare bits.
void flag4setAll(FLAG4* f) { std::memset(f->flags, 0xFF, (f->numFlags + 7) / 8); }

void flag4flip(FLAG4* f) { f->isFlip = static_cast<unsigned char>(!f->isFlip); }

// The arrays cover (bits + 7) / 8 bytes; no byte past them is touched.
void flag4and(FLAG4* a, const FLAG4* b) {
  // The length comes from a's numFlags, so b must cover at least as many bytes.
  size_t n = (a->numFlags + 7) / 8;
  for (size_t i = 0; i < n; i++) {
    unsigned char x = a->isFlip ? static_cast<unsigned char>(~a->flags[i]) : a->flags[i];
    unsigned char y = b->isFlip ? static_cast<unsigned char>(~b->flags[i]) : b->flags[i];
    a->flags[i] = static_cast<unsigned char>(x & y);
  }
  // Any inversion has now been applied to the bytes, so the marker is cleared.
  a->isFlip = 0;
}

void flag4or(FLAG4* a, const FLAG4* b) {
  size_t n = (a->numFlags + 7) / 8;
  for (size_t i = 0; i < n; i++) {
    unsigned char x = a->isFlip ? static_cast<unsigned char>(~a->flags[i]) : a->flags[i];
    unsigned char y = b->isFlip ? static_cast<unsigned char>(~b->flags[i]) : b->flags[i];
    a->flags[i] = static_cast<unsigned char>(x | y);
  }
  // As in flag4and, the inversion is folded into the bytes and the marker is cleared.
  a->isFlip = 0;
}
