#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace GSB_UNITY_ID {

// The journals beside outputs and tables are checked by this value: it must
// be the common CRC-32, which other tools can compute over a journal's bytes.
TEST(Crc32Test, GivesTheCommonCheckValues) {
  const struct {
    std::string_view bytes;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formats::Crc32(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
}

// Longer runs go eight bytes at a time, then byte by byte: runs of each
// length class and of any alignment give the common values (zlib's).
TEST(Crc32Test, LongAndUnalignedRunsGiveTheCommonValues) {
  std::vector<unsigned char> pattern(1100);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 3);
  const struct {
    size_t from, size;
    uint32_t crc;
  } cases[] = {
      {0, 512, 0x0F498B0Eu},
      {3, 1000, 0xCF563A97u},
      {5, 17, 0xE0B8A32Cu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formats::Crc32(pattern.data() + c.from, c.size), c.crc) << c.from << "+" << c.size;
}

}  // namespace GSB_UNITY_ID
