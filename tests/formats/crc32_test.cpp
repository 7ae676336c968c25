#include "formats/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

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
