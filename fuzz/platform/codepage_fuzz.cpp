// Texts converted between code pages as gsbtool converts the names of a
// boundary file and the patterns of its user: the first two bytes choose
// the source and the target among code pages of one, two and more bytes a
// character (and one with shift states), the rest is the text. With a
// substitute every text converts whole; without one a conversion that stops
// says where, within the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace {

constexpr const char* kCodePages[] = {"UTF-8", "CP1252", "ISO-8859-1",  "CP437",  "CP932",
                                      "CP936", "CP950",  "ISO-2022-JP", "UTF-16", "MACINTOSH"};
constexpr size_t kCount = sizeof kCodePages / sizeof kCodePages[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static platform::CodePageConverter converters[kCount][kCount];
  platform::CodePageConverter& converter = converters[data[0] % kCount][data[1] % kCount];
  if (!converter.IsOpen() &&
      !converter.Open(kCodePages[data[0] % kCount], kCodePages[data[1] % kCount]))
    return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string out;
  if (converter.Convert(text, &out, U'?') != platform::ConvertStop::kDone) std::abort();
  size_t at = 0;
  if (converter.Convert(text, &out, 0, &at) != platform::ConvertStop::kDone && at >= text.size())
    std::abort();
  return 0;
}
