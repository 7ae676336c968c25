#include "tools/lio_codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/codepage.h"
#include "mapfile/foundation/charset.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace liocodepage {

namespace {

using layerio::CharsetByteOf;
using layerio::CharsetFromAnsiCodePage;
using layerio::CharsetFromOemCodePage;
using layerio::CharsetIsDoubleByte;
using layerio::CharsetName;
using layerio::CharsetUnicodeOf;
using layerio::kDefaultOemCharset;

// The library's charset of a code page number: a Windows one, else an OEM
// one (0 when neither).
int CharsetOfCodePage(int number) {
  if (int charset = CharsetFromAnsiCodePage(number)) return charset;
  const int oem = CharsetFromOemCodePage(number);
  return oem != kDefaultOemCharset || number == 437 ? oem : 0;
}

// The library's charset of a code page in the form formats/codepage.h
// gives: UTF-8 (*utf8), a code page by its number, an ISO 8859 part or Mac
// Roman; 0 when it names none lio knows.
int CharsetOfPage(const std::string& page, bool* utf8) {
  *utf8 = page == "UTF-8";
  if (*utf8 || page.empty()) return 0;
  if (page == "MACINTOSH") return std::max(layerio::CharsetFromName("MacRoman"), 0);
  constexpr std::string_view kIso = "ISO-8859-";
  if (page.size() == kIso.size() + 1 && page.compare(0, kIso.size(), kIso) == 0 &&
      page.back() >= '1' && page.back() <= '9')
    return page.back() - '0';  // ISO8859_1 .. ISO8859_9
  if (page.find_first_not_of("0123456789") != std::string::npos) return 0;
  return CharsetOfCodePage(std::atoi(page.c_str()));
}

// The next character of a UTF-8 text at *p (advanced past it); -1 for a
// byte sequence that is not UTF-8.
int32_t NextUtf8(const std::string& text, size_t* p) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(*p);
  int more = b < 0x80             ? 0
             : (b & 0xE0) == 0xC0 ? 1
             : (b & 0xF0) == 0xE0 ? 2
             : (b & 0xF8) == 0xF0 ? 3
                                  : -1;
  if (more < 0 || *p + size_t(more) >= text.size()) return -1;
  int32_t c = more == 0 ? b : b & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    if ((byte(*p + size_t(k)) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (byte(*p + size_t(k)) & 0x3F);
  }
  static constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *p += size_t(more) + 1;
  return c;
}

// A character as the user reads it: its code (U+0141), and before it the
// character itself, quoted, in the locale's character set when that has a
// form for it (never the source's bytes, which the terminal would take for
// other text).
std::string ShownCharacter(int32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  std::string utf8;
  const uint32_t u = uint32_t(c);
  if (u < 0x80) {
    utf8 += char(u);
  } else if (u < 0x800) {
    utf8 += char(0xC0 | (u >> 6));
    utf8 += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    utf8 += char(0xE0 | (u >> 12));
    utf8 += char(0x80 | ((u >> 6) & 0x3F));
    utf8 += char(0x80 | (u & 0x3F));
  } else {
    utf8 += char(0xF0 | (u >> 18));
    utf8 += char(0x80 | ((u >> 12) & 0x3F));
    utf8 += char(0x80 | ((u >> 6) & 0x3F));
    utf8 += char(0x80 | (u & 0x3F));
  }
  const std::string locale = platform::LocaleCodeset();
  std::string shown;
  platform::CodePageConverter toLocale;
  if (u < 0x20 || locale.empty() || !toLocale.Open("UTF-8", locale) ||
      toLocale.Convert(utf8, &shown) != platform::ConvertStop::kDone)
    return code;
  return "\"" + shown + "\", " + code;
}

}  // namespace

// What the shapefile's table says of its code page, read as gsbbuild and
// gsbtool read it; false, with a line on standard error, when the reading
// refuses it or lio cannot convert from it.
bool ReadCodePage(const std::string& base, CodePage* out) {
  const formats::DbaseCodePageSource said = formats::ReadDbaseCodePage(base);
  if (!said.refusal.empty()) {
    std::fprintf(stderr, "lio: %s\n", said.refusal.c_str());
    return false;
  }
  if (said.file.empty()) return true;  // the table's charset
  out->name = formats::CodePageSourceName(said);
  out->charset = CharsetOfPage(said.codePage, &out->utf8);
  if (!out->utf8 && (out->charset <= 0 || CharsetIsDoubleByte(out->charset))) {
    std::fprintf(stderr, "lio: %s names a code page whose texts the load cannot convert\n",
                 out->name.c_str());
    return false;
  }
  return true;
}

// The text converted from the code page into the table's charset; false,
// with the reason, when a character has no form there.
bool ConvertText(std::string* text, const CodePage& from, int to, std::string* why) {
  if (!from.utf8 && (from.charset < 0 || from.charset == to)) return true;
  std::string out;
  for (size_t p = 0; p < text->size();) {
    int32_t c;
    if (from.utf8) {
      c = NextUtf8(*text, &p);
      if (c < 0) {
        *why = "is not UTF-8, as " + from.name + " says";
        return false;
      }
    } else {
      c = CharsetUnicodeOf(from.charset, static_cast<uint8_t>((*text)[p++]));
      if (c < 0) {
        *why = "has a byte that " + from.name + " names no character for";
        return false;
      }
    }
    const int b = CharsetByteOf(to, uint32_t(c));
    if (b < 0) {
      *why = "has a character that the table's charset " + std::string(CharsetName(to)) +
             " cannot hold (" + ShownCharacter(c) + ")";
      return false;
    }
    out += char(b);
  }
  *text = std::move(out);
  return true;
}

}  // namespace liocodepage
