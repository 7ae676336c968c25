#include "tools/lio_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/codepage.h"
#include "formats/inputfiles.h"
#include "formats/shown.h"
#include "layerio.h"
#include "platform/codepage.h"
#include "platform/env.h"

namespace liotexts {

namespace {

using platform::AsciiEqualsIgnoreCase;
using platform::CodePageConverter;
using platform::ConvertStop;

// The room of a charset's name (PXGetCharsetName).
constexpr size_t kCharsetNameSize = 40;
// More than the library has charsets: past its last the name is empty.
constexpr int32_t kCharsetCodesMost = 256;
// The charset of texts in no declared charset.
constexpr const char* kNeutral = "Neutral";
// The characters between the table's charset and the locale's: escaped
// there as gsbtool escapes a name it converts (formats::Shown).
constexpr const char* kCharacters = "UTF-8";

// The short names a definition may give for a charset, as the library's
// reader takes them. "ANSI" is the library's own.
constexpr struct {
  const char* shortName;
  const char* name;
} kShortNames[] = {{"MAC", "MacRoman"}, {"XASCII", "CodePage437"}};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string ByteMark(uint8_t byte) { return "<0x" + Hex(byte, 2) + ">"; }
std::string CharacterMark(char32_t c) { return "<U+" + Hex(unsigned(c), 4) + ">"; }

// The character at characters[at] (UTF-8 as a converter gives it, so well
// formed), and its length in *length.
char32_t CharacterAt(std::string_view characters, size_t at, size_t* length) {
  const uint8_t lead = uint8_t(characters[at]);
  const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n && at + i < characters.size(); ++i)
    c = c << 6 | (uint8_t(characters[at + i]) & 0x3F);
  *length = std::min(n, characters.size() - at);
  return char32_t(c);
}

// The row text with each of its values escaped by `escape`: the values are
// parted at the TABs outside their double quotes, and those TABs kept, so
// that a value's TAB or line end never looks like the row's.
template <typename Escape>
std::string EachValue(std::string_view row, Escape escape) {
  std::string out;
  bool quoted = false;
  size_t begin = 0;
  for (size_t at = 0; at <= row.size(); ++at) {
    if (at < row.size() && row[at] == '"') quoted = !quoted;
    if (at < row.size() && (quoted || row[at] != '\t')) continue;
    out += escape(row.substr(begin, at - begin));
    if (at < row.size()) out += '\t';
    begin = at + 1;
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (uint8_t(c) >= 0x80) return false;
  return true;
}

}  // namespace

void TakeTableCharset(const std::string& path) {
  std::string wanted = formats::TableCharset(platform::Env::Current().ResolveExisting(path));
  if (wanted.empty() || AsciiEqualsIgnoreCase(wanted, "ANSI")) return;
  for (const auto& n : kShortNames)
    if (AsciiEqualsIgnoreCase(wanted, n.shortName)) wanted = n.name;
  const int32_t current = PXGetCharsetName(-1, nullptr);
  char name[kCharsetNameSize];
  for (int32_t code = 0; code < kCharsetCodesMost; ++code) {
    std::memset(name, 0, sizeof name);
    PXGetCharsetName(code, name);
    if (name[0] == '\0') return;
    if (!AsciiEqualsIgnoreCase(name, wanted)) continue;
    // Refused only while a table is open, which the dump's is not yet.
    if (code != current) PXSetCharset(code);
    return;
  }
}

struct TableTexts::State {
  enum class Mode {
    kStored,    // printed as stored: an ASCII locale
    kNeutral,   // printed as stored, said: texts in no declared charset
    kBytes,     // bytes beyond ASCII as marks: a charset that cannot be converted
    kConverted  // converted into the locale's set
  };
  std::string path, charset, locale;
  Mode mode = Mode::kStored;
  bool asciiSame = true;             // the ASCII bytes are those characters in the charset
  CodePageConverter decode, encode;  // the charset into kCharacters, and those into the locale's
  bool toldStored = false, toldNotCharacter = false, toldNoForm = false;

  void Say(bool* told, const std::string& sentence) {
    if (*told) return;
    *told = true;
    std::fprintf(stderr, "lio: %s: %s\n", path.c_str(), sentence.c_str());
  }
  std::string Decoded(std::string_view text, const std::string& where);
  std::string Encoded(std::string_view characters, const std::string& where);
  // The text as printed, its values (or the whole text, when not a row)
  // escaped as gsbtool escapes what it prints.
  std::string Shown(std::string_view text, const std::string& where, bool row);
};

TableTexts::TableTexts(const std::string& path, const std::string& charset) : s_(new State) {
  s_->path = path;
  s_->charset = charset;
  s_->locale = platform::LocaleCodeset();
  if (s_->locale.empty()) return;  // an ASCII locale: as stored
  if (AsciiEqualsIgnoreCase(charset, kNeutral)) {
    s_->mode = State::Mode::kNeutral;
    return;
  }
  const std::string codePage = formats::CharsetCodePage(charset);
  if (codePage.empty() || !s_->decode.Open(formats::ConverterName(codePage), kCharacters) ||
      !s_->encode.Open(kCharacters, s_->locale)) {
    s_->mode = State::Mode::kBytes;
    return;
  }
  s_->mode = State::Mode::kConverted;
  std::string ascii, characters;
  for (int c = 1; c < 0x80; ++c) ascii += char(c);
  s_->asciiSame =
      s_->decode.Convert(ascii, &characters) == ConvertStop::kDone && characters == ascii;
}

TableTexts::~TableTexts() = default;

std::string TableTexts::State::Decoded(std::string_view text, const std::string& where) {
  std::string characters;
  for (size_t pos = 0; pos < text.size();) {
    std::string part;
    size_t at = 0;
    const ConvertStop stop = decode.Convert(text.substr(pos), &part, 0, &at);
    characters += part;
    if (stop == ConvertStop::kDone) break;
    // Every character has a form in kCharacters: the stop is a byte that
    // begins none of the charset.
    const uint8_t byte = uint8_t(text[pos + at]);
    Say(&toldNotCharacter, where + " has the byte 0x" + Hex(byte, 2) +
                               ", which is no character of its charset " + charset +
                               ": such bytes are shown as <0xHH>");
    characters += ByteMark(byte);
    pos += at + 1;
  }
  return characters;
}

std::string TableTexts::State::Encoded(std::string_view characters, const std::string& where) {
  std::string out;
  for (size_t pos = 0; pos < characters.size();) {
    std::string part;
    size_t at = 0;
    const ConvertStop stop = encode.Convert(characters.substr(pos), &part, 0, &at);
    out += part;
    if (stop == ConvertStop::kDone) break;
    size_t length = 0;
    const char32_t c = CharacterAt(characters, pos + at, &length);
    Say(&toldNoForm, where + " has a character that the locale's character set " + locale +
                         " has no form for (U+" + Hex(unsigned(c), 4) +
                         "): such characters are shown as <U+HHHH>");
    out += CharacterMark(c);
    pos += at + length;
  }
  return out;
}

std::string TableTexts::State::Shown(std::string_view text, const std::string& where, bool row) {
  // Texts not converted keep their bytes beyond ASCII as they are; the
  // characters of a conversion are escaped as characters, C1 controls too.
  const auto escaped = [&](std::string_view t, bool characters) {
    const auto one = [&](std::string_view value) {
      return characters ? formats::Shown(value) : formats::ShownAsciiControls(value);
    };
    return row ? EachValue(t, one) : one(t);
  };
  if (mode == Mode::kStored || (asciiSame && IsAscii(text))) return escaped(text, false);
  if (mode == Mode::kNeutral) {
    Say(&toldStored,
        "its charset is Neutral, which names no character set: its texts are "
        "printed as stored (the first beyond ASCII in " +
            where + ")");
    return escaped(text, false);
  }
  if (mode == Mode::kBytes) {
    Say(&toldStored, "its charset " + charset + " cannot be converted into the locale's " + locale +
                         ": each byte beyond ASCII is shown as <0xHH> (the first in " + where +
                         ")");
    std::string out;
    for (char c : escaped(text, false))
      out += uint8_t(c) < 0x80 ? std::string(1, c) : ByteMark(uint8_t(c));
    return out;
  }
  return Encoded(escaped(Decoded(text, where), true), where);
}

std::string TableTexts::Show(std::string_view text, const std::string& where) {
  return s_->Shown(text, where, false);
}

std::string TableTexts::ShowRow(std::string_view row, const std::string& where) {
  return s_->Shown(row, where, true);
}

}  // namespace liotexts
