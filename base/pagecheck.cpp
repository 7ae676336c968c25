#include "base/pagecheck.h"

#include <algorithm>

#include "formats/endian.h"

uint16_t QPageCheckValue(const uint8_t* page, size_t size) {
  const size_t n = size >= 2 ? size - 2 : 0;
  // Byte i counts shifted by i mod 8, so the bytes of each of the eight
  // places are summed apart and each sum shifted once (the same value modulo
  // 2^32). Eight bytes at a time: the even and the odd places go to the
  // 16-bit lanes of two words, which hold the sums of 256 words.
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr size_t kWordsPerFlush = 256;
  uint32_t lanes[8] = {};
  size_t i = 0;
  const size_t whole = n - n % 8;
  while (i < whole) {
    const size_t end = std::min(whole, i + 8 * kWordsPerFlush);
    uint64_t even = 0, odd = 0;
    for (; i < end; i += 8) {
      const uint64_t word = QLoadU64LE(page + i);
      even += word & kEvenBytes;
      odd += (word >> 8) & kEvenBytes;
    }
    for (uint32_t k = 0; k < 4; ++k) {
      lanes[2 * k] += uint32_t(even >> (16 * k)) & 0xFFFF;
      lanes[2 * k + 1] += uint32_t(odd >> (16 * k)) & 0xFFFF;
    }
  }
  for (; i < n; ++i) lanes[i & 7] += page[i];
  uint32_t sum = 0;
  for (uint32_t k = 0; k < 8; ++k) sum += lanes[k] << k;
  return uint16_t(sum);
}

bool QPageCheckValueValid(const uint8_t* page, size_t size) {
  return size >= 2 && QLoadU16LE(page + size - 2) == QPageCheckValue(page, size);
}

void QPageSetCheckValue(uint8_t* page, size_t size) {
  if (size >= 2) QStoreU16LE(page + size - 2, QPageCheckValue(page, size));
}
