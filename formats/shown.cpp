#include "formats/shown.h"

#include <cstddef>
#include <cstdint>

namespace formats {

namespace {

// The length of the well-formed UTF-8 character at text[at] (2 to 4), or 0
// when the bytes there are none.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // The C1 controls are escaped as the bytes they are.
  if (code <= 0x9F) return 0;
  return length;
}

void AppendEscape(std::string* out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

// The text with its escapes; bytes beyond ASCII kept when keepBeyondAscii,
// else as Shown says.
std::string Escaped(std::string_view text, bool keepBeyondAscii) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const uint8_t u = static_cast<uint8_t>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      AppendEscape(&out, u);
    } else if (u < 0x80 || keepBeyondAscii) {
      out += c;
    } else if (const size_t length = Utf8Length(text, at)) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    } else {
      AppendEscape(&out, u);
    }
    ++at;
  }
  return out;
}

}  // namespace

std::string Shown(std::string_view text) { return Escaped(text, false); }

std::string ShownAsciiControls(std::string_view text) { return Escaped(text, true); }

}  // namespace formats
