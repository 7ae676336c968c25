// The locale's character set and conversions between code pages, through
// glibc's newlocale/nl_langinfo_l and iconv (codepage.h).
#include "platform/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>

#include "platform/crt.h"
#include "platform/env.h"

namespace platform {

namespace {

// The C library's names of ASCII, as nl_langinfo gives it for "C" and as
// users write it.
bool IsAsciiName(std::string_view set) {
  for (std::string_view ascii : {"ANSI_X3.4-1968", "ANSI_X3.4-1986", "ASCII", "US-ASCII", "646"})
    if (AsciiEqualsIgnoreCase(set, ascii)) return true;
  return false;
}

// The set a locale's name gives: after its '.', up to its '@' ("de_DE.utf8@euro").
std::string SetInName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view set = name.substr(dot + 1);
  set = set.substr(0, set.find('@'));
  if (AsciiEqualsIgnoreCase(set, "utf8")) return "UTF-8";
  return std::string(set);
}

const iconv_t kNoConverter = iconv_t(-1);  // what iconv_open gives on failure

// The code points of the conversions between a code page and characters.
constexpr const char* kCharacters = "UTF-32LE";

// One character's code point as its UTF-32LE bytes.
void PutCodePoint(char32_t c, char bytes[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = char((uint32_t(c) >> (8 * i)) & 0xFF);
}

// Runs iconv over the whole input into *out, growing it; false (errno set)
// when the converter stops before the end. Flush ends the target's shift
// state instead.
enum class Input { kText, kFlush };
bool ConvertAll(iconv_t cd, std::string_view in, std::string* out, Input what = Input::kText) {
  char* from = const_cast<char*>(in.data());
  size_t left = in.size();
  const bool flush = what == Input::kFlush;
  for (;;) {
    char buffer[256];
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t r =
        flush ? iconv(cd, nullptr, nullptr, &to, &room) : iconv(cd, &from, &left, &to, &room);
    out->append(buffer, size_t(to - buffer));
    if (r != size_t(-1)) return true;
    if (errno != E2BIG) return false;
  }
}

}  // namespace

std::string LocaleCodeset() {
  const std::string name = UserLocaleName(LocaleCategory::kCharacters);
  if (name == "C" || name == "POSIX") return {};
  std::string set;
  if (const locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), locale_t(0))) {
    set = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  } else {
    set = SetInName(name);
  }
  return IsAsciiName(set) ? std::string() : set;
}

struct CodePageConverter::State {
  iconv_t direct = kNoConverter;  // the source into the target, for a text in one go
  iconv_t decode = kNoConverter;  // the source into code points, a character at a time
  iconv_t encode = kNoConverter;  // code points into the target
  bool asciiSame = false;         // ASCII comes out as it went in

  void Close() {
    for (iconv_t* cd : {&direct, &decode, &encode}) {
      if (*cd != kNoConverter) iconv_close(*cd);
      *cd = kNoConverter;
    }
    asciiSame = false;
  }
  void Reset() {
    for (iconv_t cd : {direct, decode, encode}) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // The substitute in the target's form, after the text so far; false when
  // the target has none.
  bool PutSubstitute(char32_t substitute, std::string* out) {
    char bytes[4];
    PutCodePoint(substitute, bytes);
    return ConvertAll(encode, std::string_view(bytes, 4), out);
  }
};

CodePageConverter::CodePageConverter() : s_(new State) {}

CodePageConverter::~CodePageConverter() {
  s_->Close();
  delete s_;
}

bool CodePageConverter::Open(std::string_view from, std::string_view to) {
  s_->Close();
  const std::string source(from), target(to);
  s_->direct = iconv_open(target.c_str(), source.c_str());
  s_->decode = iconv_open(kCharacters, source.c_str());
  s_->encode = iconv_open(target.c_str(), kCharacters);
  if (s_->direct == kNoConverter || s_->decode == kNoConverter || s_->encode == kNoConverter) {
    s_->Close();
    return false;
  }
  std::string ascii, converted;
  for (int c = 0; c < 0x80; ++c) ascii += char(c);
  s_->asciiSame = ConvertAll(s_->direct, ascii, &converted) &&
                  ConvertAll(s_->direct, {}, &converted, Input::kFlush) && converted == ascii;
  s_->Reset();
  return true;
}

bool CodePageConverter::IsOpen() const { return s_->direct != kNoConverter; }

ConvertStop CodePageConverter::Convert(std::string_view text, std::string* out, char32_t substitute,
                                       size_t* at) {
  out->clear();
  if (!IsOpen()) {
    if (at) *at = 0;
    return ConvertStop::kNotInSource;
  }
  bool ascii = s_->asciiSame;
  for (size_t i = 0; ascii && i < text.size(); ++i) ascii = uint8_t(text[i]) < 0x80;
  if (ascii) {
    out->assign(text);
    return ConvertStop::kDone;
  }
  // Most texts convert whole in one call.
  s_->Reset();
  if (ConvertAll(s_->direct, text, out) && ConvertAll(s_->direct, {}, out, Input::kFlush))
    return ConvertStop::kDone;

  // Else a character at a time, to find where it stopped and why.
  out->clear();
  s_->Reset();
  constexpr size_t kLongestCharacter = 8;  // bytes of one character, shift sequences included
  size_t pos = 0;
  while (pos < text.size()) {
    char points[4 * kLongestCharacter];
    char* to = points;
    size_t room = sizeof points;
    size_t used = 0;
    bool read = false;
    for (size_t len = 1; len <= kLongestCharacter && pos + len <= text.size(); ++len) {
      char* from = const_cast<char*>(text.data() + pos);
      size_t left = len;
      if (iconv(s_->decode, &from, &left, &to, &room) != size_t(-1)) {
        used = len;
        read = true;
        break;
      }
      if (errno != EINVAL) break;  // EILSEQ: no character of the source
      // An incomplete character: take one byte more.
    }
    if (!read) {
      if (substitute == 0 || !s_->PutSubstitute(substitute, out)) {
        if (at) *at = pos;
        return ConvertStop::kNotInSource;
      }
      iconv(s_->decode, nullptr, nullptr, nullptr, nullptr);
      ++pos;
      continue;
    }
    for (const char* p = points; p < to; p += 4) {
      if (ConvertAll(s_->encode, std::string_view(p, 4), out)) continue;
      if (substitute == 0 || errno != EILSEQ || !s_->PutSubstitute(substitute, out)) {
        if (at) *at = pos;
        return ConvertStop::kNoFormInTarget;
      }
    }
    pos += used;
  }
  ConvertAll(s_->encode, {}, out, Input::kFlush);
  return ConvertStop::kDone;
}

}  // namespace platform
