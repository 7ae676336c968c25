#include "tools/lio_codepage.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mapfile/foundation/charset.h"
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

// Names of code pages that other readers of shapefiles take from a .cpg
// (the character-set names of the C library's iconv), by the library's
// charset they read as; written as CharsetOfCpg compares them, letters and
// digits only, in capitals.
struct NamedCodePage {
  const char* word;
  const char* charset;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"LATIN1", "ISO8859_1"},       {"L1", "ISO8859_1"},         {"LATIN2", "ISO8859_2"},
    {"L2", "ISO8859_2"},           {"LATIN3", "ISO8859_3"},     {"L3", "ISO8859_3"},
    {"LATIN4", "ISO8859_4"},       {"L4", "ISO8859_4"},         {"LATIN5", "ISO8859_9"},
    {"L5", "ISO8859_9"},           {"MSANSI", "WindowsLatin1"}, {"MSEE", "WindowsLatin2"},
    {"MSCYRL", "WindowsCyrillic"}, {"MSGREEK", "WindowsGreek"}, {"MSTURK", "WindowsTurkish"},
    {"MSHEBR", "WindowsHebrew"},   {"MSARAB", "WindowsArabic"}, {"WINBALTRIM", "WindowsBalticRim"},
    {"MAC", "MacRoman"},           {"MACINTOSH", "MacRoman"},
};

// The code page number that stands for UTF-8.
constexpr int kUtf8CodePage = 65001;

// A .cpg's text: "UTF-8" (or its code page, 65001), a code page number with
// or without a prefix ("1252", "CP1252", "ANSI 1252", "windows-1252", "OEM
// 437"), an ISO 8859 part ("ISO-8859-1", "88591") or a name of
// kNamedCodePages ("LATIN1", "MS-ANSI"); 0 when it names none lio knows.
int CharsetOfCpg(std::string text, bool* utf8) {
  std::string word;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)))
      word += char(std::toupper(static_cast<unsigned char>(c)));
  *utf8 = word == "UTF8";
  if (*utf8) return 0;
  for (const NamedCodePage& page : kNamedCodePages)
    if (word == page.word) return std::max(layerio::CharsetFromName(page.charset), 0);
  for (const char* prefix : {"ISO8859", "8859"}) {
    if (word.rfind(prefix, 0) == 0 && word.size() == std::strlen(prefix) + 1 &&
        word.back() >= '1' && word.back() <= '9')
      return word.back() - '0';  // ISO8859_1 .. ISO8859_9
  }
  size_t digits = word.find_first_of("0123456789");
  if (digits == std::string::npos) return 0;
  const std::string prefix = word.substr(0, digits), number = word.substr(digits);
  if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return 0;
  if (!prefix.empty() && prefix != "CP" && prefix != "ANSI" && prefix != "OEM" &&
      prefix != "WINDOWS" && prefix != "IBM" && prefix != "MS")
    return 0;
  const int codePage = std::atoi(number.c_str());
  *utf8 = codePage == kUtf8CodePage;
  return *utf8 ? 0 : CharsetOfCodePage(codePage);
}

// The code page of a dBASE language mark (byte 29), as dBASE and its
// successors number them; 0 when the mark names none.
int CodePageOfMark(uint8_t mark) {
  switch (mark) {
    case 0x01:
      return 437;
    case 0x02:
      return 850;
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
      return 1252;
    case 0x08:
    case 0x66:
      return 865;
    case 0x0A:
    case 0x0B:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x25:
    case 0x37:
    case 0x40:
      return 850;
    case 0x09:
    case 0x1F:
    case 0x22:
      return 437;
    case 0x64:
      return 852;
    case 0x67:
      return 861;
    case 0x6B:
      return 857;
    case 0x78:
      return 950;
    case 0x79:
      return 949;
    case 0x7A:
      return 936;
    case 0x7B:
      return 932;
    case 0x7C:
      return 874;
    case 0x7D:
      return 1255;
    case 0x7E:
      return 1256;
    case 0xC8:
      return 1250;
    case 0xC9:
      return 1251;
    case 0xCA:
      return 1254;
    case 0xCB:
      return 1253;
    case 0xCC:
      return 1257;
    default:
      return 0;
  }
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

}  // namespace

// What the shapefile's table says of its code page; false, with a line on
// standard error, when it names one the load cannot convert from.
bool ReadCodePage(const std::string& base, CodePage* out) {
  platform::Env& env = platform::Env::Current();
  const std::string cpg = env.ResolveExisting(base + ".cpg");
  platform::FileInfo info;
  if (env.RawStat(cpg, &info) == 0) {
    const int fd = env.Open(cpg, platform::kRead);
    std::string text(256, '\0');
    const int64_t got = fd < 0 ? -1 : env.Read(fd, text.data(), text.size());
    if (fd >= 0) env.Close(fd);
    if (got < 0) {
      std::fprintf(stderr, "lio: %s cannot be read\n", cpg.c_str());
      return false;
    }
    text.resize(size_t(got));
    out->charset = CharsetOfCpg(text, &out->utf8);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    out->name = cpg + " (\"" + text + "\")";
    if (!out->utf8 && (out->charset <= 0 || CharsetIsDoubleByte(out->charset))) {
      std::fprintf(stderr, "lio: %s names a code page whose texts the load cannot convert\n",
                   out->name.c_str());
      return false;
    }
    return true;
  }
  const std::string dbf = env.ResolveExisting(base + ".dbf");
  const int fd = env.Open(dbf, platform::kRead);
  uint8_t header[32] = {};
  const int64_t got = fd < 0 ? -1 : env.Read(fd, header, sizeof header);
  if (fd >= 0) env.Close(fd);
  if (got != int64_t(sizeof header) || header[29] == 0) return true;  // the table's charset
  const int page = CodePageOfMark(header[29]);
  char mark[64];
  std::snprintf(mark, sizeof mark, "the code page mark 0x%02X of %s", header[29], dbf.c_str());
  out->name = mark;
  out->charset = page ? CharsetOfCodePage(page) : 0;
  if (out->charset <= 0 || CharsetIsDoubleByte(out->charset)) {
    std::fprintf(stderr, "lio: %s names a code page whose texts the load cannot convert\n", mark);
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
    const size_t at = p;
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
             " cannot hold (\"" + text->substr(at, p - at) + "\")";
      return false;
    }
    out += char(b);
  }
  *text = std::move(out);
  return true;
}

}  // namespace liocodepage
