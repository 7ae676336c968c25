// A dBASE column description of Zonelib's writer (DbfField), as the tests
// that write shapefile tables through it make them.
#pragma once

#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>

#include "zonelib.h"

namespace testsupport {

// A column of the given type, width and decimals; its number format is
// "%<width>.<decimals>f", which the field's room holds up to width 999.
inline DbfField DbfColumn(const char* name, char type, uint8_t width, uint8_t decimals = 0) {
  DbfField f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.type = type;
  f.width = width;
  f.decimals = decimals;
  if (std::snprintf(f.format, sizeof f.format, "%%%u.%uf", unsigned(width),
                    unsigned(decimals)) >= int(sizeof f.format))
    ADD_FAILURE() << "no room for the format of " << name;
  return f;
}

}  // namespace testsupport
