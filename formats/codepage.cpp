// The code page an input declares, and the .cpg that records it
// (codepage.h).
#include "formats/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/dbfheader.h"
#include "formats/dbfrecords.h"
#include "formats/inputfiles.h"
#include "formats/shown.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace formats {

using platform::AsciiEqualsIgnoreCase;
using platform::Env;

namespace {

// Names of code pages that other readers of shapefiles take from a .cpg
// (the character-set names of the C library's converters), written as
// CpgCodePage compares them: letters and digits only, in capitals.
struct NamedCodePage {
  const char* word;
  const char* codePage;
};
// clang-format off
constexpr NamedCodePage kNamedCodePages[] = {
    {"LATIN1", "ISO-8859-1"}, {"L1", "ISO-8859-1"}, {"LATIN2", "ISO-8859-2"}, {"L2", "ISO-8859-2"},
    {"LATIN3", "ISO-8859-3"}, {"L3", "ISO-8859-3"}, {"LATIN4", "ISO-8859-4"}, {"L4", "ISO-8859-4"},
    {"LATIN5", "ISO-8859-9"}, {"L5", "ISO-8859-9"},
    {"MSANSI", "1252"},  {"MSEE", "1250"},   {"MSCYRL", "1251"}, {"MSGREEK", "1253"},
    {"MSTURK", "1254"},  {"MSHEBR", "1255"}, {"MSARAB", "1256"}, {"WINBALTRIM", "1257"},
    {"MAC", "MACINTOSH"}, {"MACINTOSH", "MACINTOSH"},
};

// The code pages of the map-table library's charsets that have one.
constexpr NamedCodePage kCharsetCodePages[] = {
    {"WindowsLatin1", "1252"},     {"WindowsLatin2", "1250"},      {"WindowsArabic", "1256"},
    {"WindowsCyrillic", "1251"},   {"WindowsGreek", "1253"},       {"WindowsHebrew", "1255"},
    {"WindowsTurkish", "1254"},    {"WindowsTradChinese", "950"},  {"WindowsSimpChinese", "936"},
    {"WindowsJapanese", "932"},    {"WindowsKorean", "949"},       {"WindowsThai", "874"},
    {"WindowsBalticRim", "1257"},  {"WindowsVietnamese", "1258"},  {"MacRoman", "MACINTOSH"},
    {"CodePage437", "437"},        {"CodePage850", "850"},         {"CodePage852", "852"},
    {"CodePage857", "857"},        {"CodePage860", "860"},         {"CodePage861", "861"},
    {"CodePage863", "863"},        {"CodePage865", "865"},         {"CodePage855", "855"},
    {"CodePage864", "864"},        {"CodePage869", "869"},
};
// clang-format on

// The prefixes a code page number may have in a .cpg.
constexpr const char* kNumberPrefixes[] = {"", "CP", "ANSI", "OEM", "WINDOWS", "IBM", "MS"};

constexpr const char* kUtf8 = "UTF-8";

// Code page numbers of Windows whose code pages the C library's converters
// know by name only: UTF-8, and the code pages that do not keep texts as
// bytes (KeptAsBytes), so that a .cpg of "CP50220" is read as what it is.
// clang-format off
constexpr NamedCodePage kNumberedCodePages[] = {
    {"65001", kUtf8},
    {"1200", "UTF-16LE"},     {"1201", "UTF-16BE"},     {"12000", "UTF-32LE"},
    {"12001", "UTF-32BE"},    {"65000", "UTF-7"},
    {"50220", "ISO-2022-JP"}, {"50221", "ISO-2022-JP"}, {"50222", "ISO-2022-JP"},
    {"50225", "ISO-2022-KR"}, {"50227", "ISO-2022-CN"}, {"50229", "ISO-2022-CN"},
};
// clang-format on

// Texts in which a code page that keeps no texts as bytes reads the bytes
// otherwise than one character each, as they stand: the ISO 2022 family's
// double-byte sets called in by an escape sequence (ESC $ B, JIS X 0208),
// or shifted in (SO) after one (ESC $ ) C, KS X 1001) or without.
constexpr std::string_view kShiftedTexts[] = {"\x1B$B!!\x1B(B", "\x1B$)C\x0E!!\x0F", "\x0E!!\x0F"};

// The map-table charset of texts taken as they stand.
constexpr const char* kNeutralCharset = "Neutral";

std::string Trimmed(std::string_view text) {
  while (!text.empty() && platform::AsciiIsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && platform::AsciiIsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The first bytes of a .cpg into *text, one more than kCpgMost at most so
// that a longer one shows; false (errno set, text empty) when it cannot be
// opened or read.
bool ReadCpgText(std::string_view path, std::string* text) {
  Env& env = Env::Current();
  text->clear();
  const int fd = env.Open(path, platform::kRead);
  if (fd < 0) return false;
  char bytes[kCpgMost + 1];
  const int64_t got = env.Read(fd, bytes, sizeof bytes);
  const int error = errno;
  env.Close(fd);
  if (got < 0) {
    errno = error;
    return false;
  }
  text->assign(bytes, size_t(got));
  return true;
}

// A .cpg's text without the blanks around it and the byte order mark some
// editors put before a UTF-8 text.
std::string CpgName(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Trimmed(text);
}

// Whether a .cpg's text, blanks around it dropped, can be a code page's
// name: printable ASCII and blanks, kCpgNameMost characters at most.
bool NameLike(std::string_view name) {
  if (name.size() > kCpgNameMost) return false;
  for (char c : name)
    if (!(c == ' ' || c == '\t' || (c > ' ' && c < 0x7F))) return false;
  return true;
}

// Whether the C library's converters take texts in the code page.
bool Convertible(std::string_view codePage) {
  platform::CodePageConverter converter;
  return converter.Open(ConverterName(codePage), kUtf8);
}

// Whether the code page reads text as the characters of its bytes, one
// each. Read into code points, so that no text is passed on as it stands.
bool ReadsByteByByte(std::string_view codePage, std::string_view text) {
  platform::CodePageConverter converter;
  std::string points;
  if (!converter.Open(ConverterName(codePage), "UTF-32LE") ||
      converter.Convert(text, &points) != platform::ConvertStop::kDone ||
      points.size() != 4 * text.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (points.compare(4 * i, 4, std::string{text[i], 0, 0, 0}) != 0) return false;
  return true;
}

// What a table's texts are, in a refusal.
const char* TextsOf(bool table) { return table ? "dBASE table" : "shapefile"; }

// A refusal's words: what stops the reading, then the way out.
std::string RefusalText(const std::string& head, const std::string& cpg, bool fromCpg, bool table) {
  return head + ", so what code page the " + TextsOf(table) +
         "'s texts are in is not known. Write their code page's name into " + cpg +
         " (such as UTF-8 or 1252)" + (fromCpg ? ", or remove it" : "");
}

}  // namespace

std::string CpgCodePage(std::string_view text) {
  std::string word;
  for (char c : text)
    if (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c)) word += platform::AsciiUpper(c);
  if (word.empty()) return {};
  if (word == "UTF8") return kUtf8;
  for (const NamedCodePage& page : kNamedCodePages)
    if (word == page.word) return page.codePage;
  for (const char* prefix : {"ISO8859", "8859"}) {
    const size_t n = std::strlen(prefix);
    if (word.size() > n && word.size() <= n + 2 && word.compare(0, n, prefix) == 0 &&
        word.find_first_not_of("0123456789", n) == std::string::npos && word[n] != '0')
      return "ISO-8859-" + word.substr(n);
  }
  const size_t digits = word.find_first_of("0123456789");
  if (digits != std::string::npos && word.size() - digits <= 5 &&
      word.find_first_not_of("0123456789", digits) == std::string::npos) {
    const std::string prefix = word.substr(0, digits);
    std::string number = word.substr(digits);
    number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
    for (const char* known : kNumberPrefixes) {
      if (prefix != known) continue;
      for (const NamedCodePage& page : kNumberedCodePages)
        if (number == page.word) return page.codePage;
      return number;
    }
  }
  return Trimmed(text);
}

int DbfMarkCodePage(uint8_t mark) {
  switch (mark) {
    case 0x01:
    case 0x09:
    case 0x1F:
    case 0x22:
      return 437;
    case 0x02:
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
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
      return 1252;
    case 0x08:
    case 0x66:
      return 865;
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

std::string WorkbookCodePage(int number) {
  switch (number) {
    case 32769:
      return "1252";
    case 10000:
    case 32768:
      return "MACINTOSH";
    case 1200:
      return {};
    default:
      return std::to_string(number);
  }
}

std::string CharsetCodePage(std::string_view charset) {
  for (const NamedCodePage& page : kCharsetCodePages)
    if (AsciiEqualsIgnoreCase(charset, page.word)) return page.codePage;
  constexpr std::string_view kIso = "ISO8859_";
  if (charset.size() == kIso.size() + 1 && AsciiEqualsIgnoreCase(charset.substr(0, 8), kIso) &&
      charset.back() >= '1' && charset.back() <= '9')
    return "ISO-8859-" + std::string(1, charset.back());
  return {};
}

DbaseCodePageSource ReadDbaseCodePage(std::string_view stem, bool table) {
  Env& env = Env::Current();
  DbaseCodePageSource source;
  platform::FileInfo info;
  const std::string cpg = env.ResolveExisting(std::string(stem) + ".cpg");
  if (env.RawStat(cpg, &info) == 0) {
    source.file = cpg;
    source.fromCpg = true;
    if (!ReadCpgText(cpg, &source.cpgText)) {
      source.refusal = RefusalText(cpg + " cannot be read (" + platform::ErrnoText(errno) + ")",
                                   cpg, true, table);
      return source;
    }
    const std::string name = CpgName(source.cpgText);
    const std::string codePage = CpgCodePage(name);
    if (name.empty())
      source.refusal = RefusalText(cpg + " is empty", cpg, true, table);
    else if (source.cpgText.size() > kCpgMost || !NameLike(name))
      source.refusal =
          RefusalText(cpg + " holds no code page's name (\"" + Shown(name.substr(0, kCpgNameMost)) +
                          (name.size() > kCpgNameMost ? "..." : "") + "\")",
                      cpg, true, table);
    else if (!Convertible(codePage))
      source.refusal =
          RefusalText(cpg + " names the code page \"" + name + "\", which no converter here knows",
                      cpg, true, table);
    else if (!KeptAsBytes(codePage))
      source.refusal = RefusalText(cpg + " names the code page \"" + name + "\", which " +
                                       NotKeptAsBytesText("a dBASE file's texts"),
                                   cpg, true, table);
    else
      source.codePage = codePage;
    return source;
  }
  const std::string dbf = env.ResolveExisting(std::string(stem) + ".dbf");
  const int fd = env.Open(dbf, platform::kRead);
  if (fd < 0) return source;
  uint8_t header[dbfheader::kHeaderSize] = {};
  const int64_t got = env.Read(fd, header, sizeof header);
  env.Close(fd);
  if (got != int64_t(sizeof header) || header[dbfheader::kCodePageAt] == 0) return source;
  source.file = dbf;
  source.mark = header[dbfheader::kCodePageAt];
  if (const int number = DbfMarkCodePage(source.mark))
    source.codePage = std::to_string(number);
  else
    source.refusal = RefusalText(CodePageSourceName(source) + " names no code page known here",
                                 env.ResolveExisting(std::string(stem) + ".cpg"), false, table);
  return source;
}

std::string DbaseTextsRefusal(const std::string& dbf, const DbaseCodePageSource& source,
                              bool table) {
  if (source.codePage.empty() || !source.refusal.empty()) return {};
  platform::CodePageConverter decode;
  if (!decode.Open(ConverterName(source.codePage), kUtf8)) return {};
  std::string refusal;
  EachDbfTextBeyondAscii(dbf, [&](const DbfText& text) {
    std::string before;
    size_t at = 0;
    if (decode.Convert(text.bytes, &before, 0, &at) == platform::ConvertStop::kDone) return true;
    const std::string cpg =
        source.fromCpg
            ? source.file
            : Env::Current().ResolveExisting(std::string(platform::StemOf(dbf)) + ".cpg");
    refusal = "the value of field " + Shown(text.field->name) + " of record " +
              std::to_string(text.record) + " of " + dbf + " (\"" + Shown(before) +
              Shown(text.bytes.substr(at)) + "\") is not text of the code page " + source.codePage +
              " that " + CodePageSourceName(source) + " names, so the " + TextsOf(table) +
              "'s texts are in another code page or damaged. Write the code page they are in "
              "into " +
              cpg + " (such as UTF-8 or 1252)";
    return false;
  });
  return refusal;
}

DbaseCodePageSource ReadDbaseTexts(std::string_view stem, bool table) {
  DbaseCodePageSource source = ReadDbaseCodePage(stem, table);
  const std::string dbf = Env::Current().ResolveExisting(std::string(stem) + ".dbf");
  source.refusal = source.refusal.empty() ? DbaseTextsRefusal(dbf, source, table) : source.refusal;
  if (!source.refusal.empty()) source.codePage.clear();
  return source;
}

std::string CodePageSourceName(const DbaseCodePageSource& source) {
  if (source.file.empty()) return {};
  if (source.fromCpg) return source.file + " (\"" + Shown(CpgName(source.cpgText)) + "\")";
  char mark[8];
  std::snprintf(mark, sizeof mark, "0x%02X", source.mark);
  return "the code page mark " + std::string(mark) + " of " + source.file;
}

std::string CodePageCharset(std::string_view codePage) {
  for (const NamedCodePage& page : kCharsetCodePages)
    if (codePage == page.codePage) return page.word;
  constexpr std::string_view kIso = "ISO-8859-";
  if (codePage.size() == kIso.size() + 1 && codePage.substr(0, kIso.size()) == kIso &&
      codePage.back() >= '1' && codePage.back() <= '9')
    return "ISO8859_" + std::string(1, codePage.back());
  return {};
}

std::string DeclaredCodePage(std::string_view input, std::string_view libraryCharset) {
  if (platform::HasExtension(input, "shp") || platform::HasExtension(input, "dbf"))
    return ReadDbaseCodePage(platform::StemOf(input), platform::HasExtension(input, "dbf"))
        .codePage;
  if (platform::HasExtension(input, "tab")) {
    const std::string charset = TableCharset(input);
    if (charset.empty() || AsciiEqualsIgnoreCase(charset, kNeutralCharset)) return {};
    return CharsetCodePage(libraryCharset);
  }
  return {};
}

bool KeptAsBytes(std::string_view codePage) {
  std::string ascii;
  for (char c = ' '; c < 0x7F; ++c) ascii += c;
  if (!ReadsByteByByte(codePage, ascii)) return false;
  for (std::string_view shifted : kShiftedTexts)
    if (!ReadsByteByByte(codePage, shifted)) return false;
  return true;
}

std::string NotKeptAsBytesText(std::string_view texts) {
  return std::string(texts) + " cannot be in (it does not write ASCII as one byte a character)";
}

std::string ConverterName(std::string_view codePage) {
  if (!codePage.empty() && codePage.find_first_not_of("0123456789") == std::string_view::npos)
    return "CP" + std::string(codePage);
  return std::string(codePage);
}

std::string CodePageRecordOf(std::string_view boundary) { return std::string(boundary) + ".cpg"; }

std::string ReadCpg(std::string_view path) {
  std::string text;
  ReadCpgText(path, &text);
  return CpgCodePage(text);
}

bool WriteCpg(std::string_view path, std::string_view codePage) {
  Env& env = Env::Current();
  const int fd = env.Open(path, platform::kWrite | platform::kCreate | platform::kTruncate, 0666);
  if (fd < 0) return false;
  const bool written = env.Write(fd, codePage.data(), codePage.size()) == int64_t(codePage.size());
  const int error = errno;
  const bool closed = env.Close(fd) == 0;
  if (!written) errno = error;
  return written && closed;
}

}  // namespace formats
