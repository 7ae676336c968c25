// A dBASE column description of Zonelib's writer (DbfField), and a
// shapefile with its table, as the tests that write them through it make
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
  if (std::snprintf(f.format, sizeof f.format, "%%%u.%uf", unsigned(width), unsigned(decimals)) >=
      int(sizeof f.format))
    ADD_FAILURE() << "no room for the format of " << name;
  return f;
}

// Writes base.shp, .shx and .dbf of the given columns, count records: for
// record i, record(i, &shape) sets the columns' values and writes the shape.
template <class Record>
void WriteShapefileRecords(const std::string& base, std::vector<DbfField>& fields, size_t count,
                           Record record) {
  DbfHandle table{};
  table.fieldCount = uint32_t(fields.size());
  table.fields = fields.data();
  ASSERT_EQ(dbCreate(&table, base.c_str()), 0);
  ShapeHandle shape{};
  ASSERT_EQ(ShapeCreate(&shape, base.c_str()), 0);
  for (size_t i = 0; i < count; ++i) {
    record(i, &shape);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(dbWrite(&table), 0);
  }
  ASSERT_EQ(ShapeClose(&shape), 0);
  ASSERT_EQ(dbClose(&table), 0);
}

}  // namespace testsupport
