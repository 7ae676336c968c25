// What the lookup harness and its GEOS peer share, so that both sides read
// the same query points the same way and time them alike: the points file
// (little-endian x, y pairs of 32-bit integers, as the harness writes it)
// and the processor time of the calling thread.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <vector>

#include "formats/endian.h"

namespace harness {

inline bool ReadPoints(const char* path, std::vector<int32_t>* xy) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char b[8];
  while (std::fread(b, 1, 8, f) == 8) {
    xy->push_back(QLoadI32LE(b));
    xy->push_back(QLoadI32LE(b + 4));
  }
  std::fclose(f);
  return !xy->empty();
}

// The processor time of the calling thread so far, in seconds.
inline double ThreadSeconds() {
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace harness
