// A dBASE III file written byte by byte, for fixtures that writers which
// print a double cannot make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A dBASE III file written byte by byte, as writers that keep a number's
// text leave it (Zonelib's writer and shapelib's print a double): each
// record's fields are the texts given, padded with blanks on the left for
// N and F fields and on the right for the others (a text as wide as its
// field stands as it is); `language` is the code page mark of byte 29.
struct RawColumn {
  const char* name;
  char type;
  uint8_t width;
  uint8_t decimals;
};
inline std::string RawDbf(const std::vector<RawColumn>& columns,
                          const std::vector<std::vector<std::string>>& records,
                          uint8_t language = 0) {
  size_t recordLength = 1;
  for (const RawColumn& c : columns) recordLength += c.width;
  const size_t headerLength = 32 + 32 * columns.size() + 1;
  std::string out(32, '\0');
  out[0] = 3;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  for (int k = 0; k < 4; ++k) out[4 + k] = char((records.size() >> (8 * k)) & 0xFF);
  out[8] = char(headerLength & 0xFF);
  out[9] = char(headerLength >> 8);
  out[10] = char(recordLength & 0xFF);
  out[11] = char(recordLength >> 8);
  out[29] = char(language);
  for (const RawColumn& c : columns) {
    std::string d(32, '\0');
    d.replace(0, std::string(c.name).size(), c.name);
    d[11] = c.type;
    d[16] = char(c.width);
    d[17] = char(c.decimals);
    out += d;
  }
  out += '\r';
  for (const std::vector<std::string>& r : records) {
    out += ' ';
    for (size_t k = 0; k < columns.size(); ++k) {
      const std::string text = k < r.size() ? r[k] : std::string();
      const size_t pad = columns[k].width > text.size() ? columns[k].width - text.size() : 0;
      const bool right = columns[k].type == 'N' || columns[k].type == 'F';
      const std::string field = right ? std::string(pad, ' ') + text : text + std::string(pad, ' ');
      out += field.substr(0, columns[k].width);
    }
  }
  out += '\x1a';
  return out;
}

}  // namespace testsupport
