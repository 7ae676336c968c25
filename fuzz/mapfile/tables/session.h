// The map-table library initialised once for the process, and what the
// targets read of an open table: its fields, rows and objects, object
// counts, system, indexes and metadata.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "layerio.h"

namespace fuzzmapfile {

inline void Initialise() {
  static const bool done = PXInitialize(PX_INTERFACE_NUMBER) == 1;
  if (!done) std::abort();
}

// Reads the whole open table (at most a few thousand rows) and closes it.
inline void ReadAndClose(PXTableHandle table) {
  uint32_t fieldCount = 0, rows = 0;
  PXGetFieldCount(table, &fieldCount);
  std::vector<PXFieldInfo> fields(std::min<uint32_t>(fieldCount, 4096));
  if (fieldCount && fieldCount <= fields.size()) PXGetFieldInfo(table, fields.data());
  PXGetObjectCounts(table, nullptr, nullptr, nullptr);
  PXCoordSys system;
  char text[PX_ROW_TEXT_SIZE + 1];
  if (PXGetTableCoordSys(table, &system)) PXCoordSysToString(&system, text);
  PXGetIndexList(table, text);
  PXHasMemoFields(table);
  PXEnumMetadata(table, "\\", [](const char*, const char*) {});
  auto object = std::make_unique<PXObject>();
  PXGetRowCount(table, &rows);
  for (uint32_t row = 1; row <= rows && row <= 3000; ++row)
    PXFetchRow(table, row, text, object.get());
  for (uint32_t field = 1; field <= fields.size() && field <= 8; ++field) {
    if (!PXGetFieldIndexId(table, field)) continue;
    uint32_t row = 0;
    for (const char* key : {"A", "1", ""}) {
      uint16_t found = PXFindIndexed(table, field, key, 1, &row);
      for (int n = 0; found == 1 && n < 50; ++n) found = PXFindIndexed(table, field, key, 2, &row);
    }
  }
  PXCloseTable(table);
}

}  // namespace fuzzmapfile
