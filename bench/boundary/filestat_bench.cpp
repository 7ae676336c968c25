// What one check of a boundary file costs on the machine that runs it: the
// fstat that QFile::Still makes through the platform's seam, on a file open
// for reading (docs/benchmarks.md, "What a check of a file costs"). Its time
// on the wall and its processor time are both what a call that checks its
// file adds.
#include <benchmark/benchmark.h>

#include "platform/env.h"

namespace {

void BM_FileStat(benchmark::State& state) {
  platform::Env& env = platform::Env::Current();
  // The program's own file: a regular file of a local file system, as a
  // boundary file is.
  const int fd = env.Open("/proc/self/exe", platform::kRead, 0);
  if (fd < 0) {
    state.SkipWithError("the program's own file did not open");
    return;
  }
  platform::FileInfo info;
  for (auto _ : state) {
    benchmark::DoNotOptimize(env.FileStat(fd, &info));
    benchmark::DoNotOptimize(info.size);
  }
  env.Close(fd);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_FileStat);

}  // namespace
