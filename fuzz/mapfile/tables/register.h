// A data file registered as a map table (PXRegisterTable writes its
// definition beside it), read whole, then opened again from the definition
// and read again: the path a received worksheet, dBASE or text table takes.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/mapfile/tables/session.h"
#include "fuzz/support/fuzz_files.h"

namespace fuzzmapfile {

inline void Register(const uint8_t* data, size_t size, const char* name, uint32_t kind) {
  Initialise();
  const std::string path = fuzzsupport::Write(name, fuzzsupport::Bytes(data, size));
  fuzzsupport::Remove("in.TAB");
  if (PXTableHandle table = PXRegisterTable(nullptr, path.c_str(), kind)) ReadAndClose(table);
  if (PXTableHandle table = PXOpenTable(fuzzsupport::PathOf("in.TAB").c_str(), PX_OPEN_READ))
    ReadAndClose(table);
}

}  // namespace fuzzmapfile
