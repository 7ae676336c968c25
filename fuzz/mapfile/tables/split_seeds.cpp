// fuzz_mapsplit_seeds SRC.TAB DEST.TAB PAYLOAD: copies the rows and objects
// of a map table into a new native table whose coordinate blocks hold
// PAYLOAD bytes each, every value that passes them split across two blocks
// as other programs write their chains (the map writer's test hook), so that
// the map-table targets' seed corpora hold such chains. Over the library's
// objects, which hold the hook.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "layerio.h"
#include "mapfile/objects/maprecord.h"

namespace {

constexpr uint32_t kNativeData = 5;

int Copy(const char* from, const char* to) {
  PXTableHandle source = PXOpenTable(from, PX_OPEN_READ);
  if (!source) return 1;
  uint32_t fieldCount = 0, rows = 0;
  PXCoordSys system;
  int status = PXGetFieldCount(source, &fieldCount) && PXGetRowCount(source, &rows) &&
                       PXGetTableCoordSys(source, &system)
                   ? 0
                   : 1;
  std::vector<PXFieldInfo> fields(fieldCount);
  if (!status && fieldCount && !PXGetFieldInfo(source, fields.data())) status = 1;
  PXTableHandle copy = status ? 0 : PXCreateTable(to, fields.data(), fieldCount, &system, kNativeData);
  if (!copy) status = 1;
  static char text[PX_ROW_TEXT_SIZE];
  auto object = std::make_unique<PXObject>();
  for (uint32_t row = 1; !status && row <= rows; ++row) {
    uint32_t added = 0;
    if (!PXFetchRow(source, row, text, object.get()) ||
        !PXInsertRow(copy, text, object.get(), &added)) {
      status = 1;
    }
  }
  if (copy && !PXCloseTable(copy)) status = 1;
  PXCloseTable(source);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[3]) < 1) {
    std::fputs("usage: fuzz_mapsplit_seeds SRC.TAB DEST.TAB PAYLOAD\n", stderr);
    return 2;
  }
  if (!PXInitialize(PX_INTERFACE_NUMBER)) return 1;
  layerio::MapCoordWriterSplitValues(uint32_t(std::atoi(argv[3])));
  const int status = Copy(argv[1], argv[2]);
  if (status)
    std::fprintf(stderr, "fuzz_mapsplit_seeds: %s: error %d\n", argv[1], int(PXGetLastError()));
  PXShutdown();
  return status;
}
