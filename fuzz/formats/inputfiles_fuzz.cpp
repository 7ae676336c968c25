// A map table's definition as the programs read it for the files an input
// brings (formats::InputFiles scans its File and Type lines) and the code
// page it declares, and whether an output beside it would replace one of
// them.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/codepage.h"
#include "formats/inputfiles.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Write("in.TAB", fuzzsupport::Bytes(data, size));
  const std::vector<std::string> files = formats::InputFiles(path);
  formats::WouldReplace(fuzzsupport::PathOf("in.dat"), files);
  formats::DeclaredCodePage(path, "WindowsLatin1");
  return 0;
}
