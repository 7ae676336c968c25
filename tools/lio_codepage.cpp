#include "tools/lio_codepage.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "formats/codepage.h"
#include "formats/dbfrecords.h"
#include "formats/shown.h"
#include "formats/tablecharset.h"
#include "mapfile/foundation/charset.h"
#include "platform/env.h"

namespace liocodepage {

namespace {

constexpr const char* kUtf8 = "UTF-8";
// Text as the conversions give it character by character: each its code
// point, in four bytes.
constexpr const char* kCharacters = "UTF-32LE";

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

// The library's code of a charset named as formats/tablecharset.h names
// them; -1 when it has none such.
int CharsetCode(const std::string& name) { return layerio::CharsetFromName(name.c_str()); }

}  // namespace

bool ReadCodePage(const std::string& base, CodePage* out) {
  const formats::DbaseCodePageSource said = formats::ReadDbaseTexts(base);
  if (!said.refusal.empty()) {
    std::fprintf(stderr, "lio: %s\n", said.refusal.c_str());
    return false;
  }
  out->page = said.codePage;
  out->name = formats::CodePageSourceName(said);
  return true;
}

int TableCharset(const std::string& base, const CodePage& from) {
  const std::string own = formats::TableCharsetAsTheyAre(from.page);
  if (from.page.empty()) return CharsetCode(own);
  if (!own.empty())
    if (const int code = CharsetCode(own); code >= 0) return code;
  // Every character beyond ASCII of the texts, with the first value that
  // holds it; ReadCodePage has found each to be text of the code page.
  formats::TableCharsetChooser chooser;
  platform::CodePageConverter toUtf8;
  const std::string dbf = platform::Env::Current().ResolveExisting(base + ".dbf");
  if (chooser.Open(from.page) && toUtf8.Open(formats::ConverterName(from.page), kUtf8))
    formats::EachDbfTextBeyondAscii(dbf, [&](const formats::DbfText& text) {
      return chooser.Take(text.bytes, [&] {
        std::string shown;
        toUtf8.Convert(text.bytes, &shown, U'?');
        return "\"" + formats::Shown(shown) + "\" (field " + formats::Shown(text.field->name) +
               ", record " + std::to_string(text.record) + ")";
      });
    });
  const formats::TableCharsetChoice choice = chooser.Choose();
  if (!choice.charset.empty()) return CharsetCode(choice.charset);
  std::fprintf(stderr, "lio: the texts of %s are in %s (%s), and %s\n", dbf.c_str(),
               from.page.c_str(), from.name.c_str(), formats::NoTableCharsetText(choice).c_str());
  return -1;
}

bool TextConverter::Open(const CodePage& from, int charset) {
  charset_ = layerio::CharsetName(charset);
  from_ = from.page;
  asItIs_ = from.page.empty() || formats::TableCharsetAsTheyAre(from.page) == charset_;
  if (asItIs_) return true;
  const std::string target = formats::ConverterName(formats::CharsetCodePage(charset_));
  const std::string source = formats::ConverterName(from.page);
  if (convert_.Open(source, target) && decode_.Open(source, kCharacters)) return true;
  std::fprintf(stderr,
               "lio: %s names the code page %s, whose texts cannot be converted into the "
               "charset %s\n",
               from.name.c_str(), from.page.c_str(), charset_.c_str());
  return false;
}

bool TextConverter::Convert(std::string* text, std::string* why) {
  if (asItIs_) return true;
  std::string out;
  size_t at = 0;
  switch (convert_.Convert(*text, &out, 0, &at)) {
    case platform::ConvertStop::kDone:
      *text = std::move(out);
      return true;
    case platform::ConvertStop::kNotInSource:
      *why = "is not text of the code page " + from_;
      return false;
    case platform::ConvertStop::kNoFormInTarget:
      break;
  }
  // The character at its place, as the user reads it.
  std::string point;
  decode_.Convert(std::string_view(*text).substr(at), &point, U'?');
  char32_t c = 0;
  for (size_t k = 0; k < 4 && k < point.size(); ++k) c |= char32_t(uint8_t(point[k])) << (8 * k);
  *why = "has a character that the table's charset " + charset_ + " cannot hold (" +
         ShownCharacter(int32_t(c)) + ")";
  return false;
}

}  // namespace liocodepage
