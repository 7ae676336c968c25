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
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
inline constexpr std::array<uint32_t, 256> kTable = MakeTable();
}  // namespace crc32_detail

inline uint32_t Crc32(const void* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) crc = crc32_detail::kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace formats
