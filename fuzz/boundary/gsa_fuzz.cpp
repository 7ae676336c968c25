// An attribute file (.gsa) through the Dl interface: opened, its
// attributes and fields, searches by text and number key, and every field's
// value and descriptions at each record found.
#include <algorithm>
#include <cstdint>

#include "fuzz/support/fuzz_files.h"
#include "zonelib.h"

namespace {

void Values(DlFile* file) {
  char buffer[300];
  // Only the first 64 fields are read, however many the file claims; a negative count reads none.
  const int32_t fields = std::min(DlFileNumFields(file), 64);
  for (int32_t n = 0; n < fields; ++n) {
    DlField* field = DlFieldGetN(file, n);
    if (!field) continue;
    // Each attribute number from 0 through 10 is read into the same buffer.
    for (int32_t attribute = 0; attribute <= 10; ++attribute)
      DlFieldGetAttribute(field, attribute, buffer, sizeof buffer - 1);
    DlFieldGetString(field, nullptr, buffer, sizeof buffer - 1);
    DlFieldGetString(field, "SDES", buffer, sizeof buffer - 1);
    DlFieldGetString(field, "LDES", buffer, sizeof buffer - 1);
    DlFieldGetNum(field);
    for (int32_t index = 0; index < 3; ++index)
      for (int32_t which = 0; which < 3; ++which)
        DlFieldGetValueAttribute(field, index, which, buffer, sizeof buffer - 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Because it is static, DlInit runs once per process, and every input shares that context.
  static DlContext* context = DlInit("fuzz");
  const std::string path = fuzzsupport::Write("in.gsa", fuzzsupport::Bytes(data, size));
  DlFile* file = DlFileOpen(context, path.c_str());
  // A file that does not open ends the run here, with nothing to close.
  if (!file) return 0;
  char buffer[300];
  for (int32_t attribute = 0; attribute <= 5; ++attribute)
    DlFileGetAttribute(file, attribute, buffer, sizeof buffer - 1);
  DlFieldGet(file, "NAME");
  for (int32_t key : {1, 2, 3, 50, 100}) {
    // Each number key follows at most 20 hits and stops at the first result other than 1.
    for (int32_t found = DlFileSearchInt(file, key), n = 0; found == 1 && n < 20; ++n) {
      Values(file);
      found = DlFileSearchNextInt(file, key);
    }
  }
  for (const char* key : {"1", "A", "37001"}) {
    // Each text key reads the values at the first hit only and then asks for one more hit.
    if (DlFileSearch(file, key) == 1) {
      Values(file);
      DlFileSearchNext(file, key);
    }
  }
  // The file is closed for every input, while the shared context stays open.
  DlFileClose(file);
  return 0;
}
