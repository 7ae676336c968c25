#include "formats/namecut.h"

#include <charconv>
#include <system_error>

#include "formats/codepage.h"
#include "formats/textformat.h"

namespace formats {

namespace {

constexpr std::string_view kWarningMark = "WARNING: ";
constexpr const char* kUtf8 = "UTF-8";
// The most bytes one character of a code page takes (UTF-8's four; the
// double-byte code pages' two).
constexpr size_t kCharacterMostBytes = 4;

}  // namespace

NameCutter::NameCutter(std::string_view codePage) : utf8_(codePage == kUtf8) {
  if (!utf8_ && !codePage.empty()) converter_.Open(ConverterName(codePage), kUtf8);
}

size_t NameCutter::Edge(std::string_view text, size_t most) {
  if (text.size() <= most) return text.size();
  if (utf8_) {
    // The cut falls inside a character when the byte after it continues
    // one: back to that character's first byte.
    for (size_t n = most; n + kCharacterMostBytes > most && n > 0; --n)
      if ((static_cast<unsigned char>(text[n]) & 0xC0) != 0x80) return n;
    return most;
  }
  if (!converter_.IsOpen()) return most;
  std::string out;
  for (size_t n = most; n + kCharacterMostBytes > most && n > 0; --n)
    if (converter_.Convert(text.substr(0, n), &out) == platform::ConvertStop::kDone) return n;
  return most;
}

std::string NamesCutText(uint64_t count, std::string_view input) {
  const bool one = count == 1;
  std::string text = Counted(count, "name");
  if (!input.empty()) text.append(" of ").append(input);
  return text + (one ? " was" : " were") + " longer than the " + std::to_string(kNameMostBytes) +
         " bytes a boundary file keeps of a name and " +
         (one ? "was cut after its" : "were cut after their") + " last whole character";
}

std::string NamesCutWarning(uint64_t count) {
  return std::string(kWarningMark) + NamesCutText(count);
}

uint64_t NamesCutOf(int32_t code, const char* detail) {
  if (code != kNamesCutCode || !detail) return 0;
  const std::string_view text(detail);
  if (text.substr(0, kWarningMark.size()) != kWarningMark) return 0;
  const std::string_view said = text.substr(kWarningMark.size());
  // The count, then the words of NamesCutText.
  uint64_t count = 0;
  const auto [end, fault] = std::from_chars(said.data(), said.data() + said.size(), count);
  if (fault != std::errc() || end == said.data()) return 0;
  return said == NamesCutText(count) ? count : 0;
}

}  // namespace formats
