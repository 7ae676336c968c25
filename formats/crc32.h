// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial and final
// value 0xFFFFFFFF), the check value of the journals this system writes
// beside its outputs and tables. Its check value of "123456789" is
// 0xCBF43926.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

namespace crc32_detail {
// Eight tables: kTables[0] is the byte-at-a-time table, and kTables[k][i]
// is the CRC of byte i followed by k zero bytes, so that eight bytes are
// folded in at once. The journals check every page a change writes, and
// a byte at a time the checks were a tenth of a one-row change.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  return t;
}
inline constexpr std::array<std::array<uint32_t, 256>, 8> kTables = MakeTables();
}  // namespace crc32_detail

inline uint32_t Crc32(const void* bytes, size_t size) {
  const auto& t = crc32_detail::kTables;
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (; size >= 8; size -= 8, p += 8) {
    // The bytes are taken one by one, so the order is the same on any host.
    const uint32_t low =
        crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; size > 0; --size, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace formats
