// fuzz_maptable_seeds TABLE.TAB FIELD...: gives fields of a map table (by
// number, from 1) a field index, so that the map-table targets' seed
// corpora hold .IND files made by the library itself.
#include <cstdio>
#include <cstdlib>

#include "layerio.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: fuzz_maptable_seeds TABLE.TAB FIELD...\n", stderr);
    return 2;
  }
  if (!PXInitialize(PX_INTERFACE_NUMBER)) return 1;
  PXTableHandle table = PXOpenTable(argv[1], PX_OPEN_READ_WRITE);
  int status = table ? 0 : 1;
  for (int i = 2; table && i < argc; ++i)
    if (!PXCreateIndex(table, uint32_t(std::atoi(argv[i])))) status = 1;
  if (table && !PXCloseTable(table)) status = 1;
  PXShutdown();
  if (status)
    std::fprintf(stderr, "fuzz_maptable_seeds: %s: error %d\n", argv[1], int(PXGetLastError()));
  return status;
}
