// The text line reader of the BNA and interchange readers and of gsbbuild's
// format files: every line, in a buffer of the longest line and in a short
// one.
#include <cstdint>

#include "base/iofile.h"
#include "base/qerror.h"
#include "fuzz/support/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzsupport::Write("in.txt", fuzzsupport::Bytes(data, size));
  for (size_t buffer : {size_t(QInputFile::kMaxLine + 1), size_t(16)}) {
    QError error;
    QInputFile file(path.c_str(), error);
    char line[QInputFile::kMaxLine + 1];
    for (int n = 0; n < 100000 && !file.InError() && file.ReadLine(line, buffer) >= 0; ++n) {
    }
  }
  return 0;
}
