#include "tools/lio_texts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/codepage.h"
#include "formats/inputfiles.h"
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
// Characters one at a time, as the converters give them.
constexpr const char* kCharacters = "UTF-32LE";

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

// An ASCII text as characters in kCharacters.
std::string AsCharacters(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out.append(3, '\0');
  }
  return out;
}

char32_t CharacterAt(std::string_view characters, size_t at) {
  uint32_t c = 0;
  for (size_t i = 0; i < 4 && at + i < characters.size(); ++i)
    c |= uint32_t(uint8_t(characters[at + i])) << (8 * i);
  return char32_t(c);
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
  s_->asciiSame = s_->decode.Convert(ascii, &characters) == ConvertStop::kDone &&
                  characters == AsCharacters(ascii);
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
    characters += AsCharacters(ByteMark(byte));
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
    const char32_t c = CharacterAt(characters, pos + at);
    Say(&toldNoForm, where + " has a character that the locale's character set " + locale +
                         " has no form for (U+" + Hex(unsigned(c), 4) +
                         "): such characters are shown as <U+HHHH>");
    out += CharacterMark(c);
    pos += at + 4;
  }
  return out;
}

std::string TableTexts::Show(std::string_view text, const std::string& where) {
  State& s = *s_;
  if (s.mode == State::Mode::kStored || (s.asciiSame && IsAscii(text))) return std::string(text);
  if (s.mode == State::Mode::kNeutral) {
    s.Say(&s.toldStored,
          "its charset is Neutral, which names no character set: its texts are "
          "printed as stored (the first beyond ASCII in " +
              where + ")");
    return std::string(text);
  }
  if (s.mode == State::Mode::kBytes) {
    s.Say(&s.toldStored,
          "its charset " + s.charset + " cannot be converted into the locale's " + s.locale +
              ": each byte beyond ASCII is shown as <0xHH> (the first in " + where + ")");
    std::string out;
    for (char c : text) out += uint8_t(c) < 0x80 ? std::string(1, c) : ByteMark(uint8_t(c));
    return out;
  }
  return s.Encoded(s.Decoded(text, where), where);
}

}  // namespace liotexts
