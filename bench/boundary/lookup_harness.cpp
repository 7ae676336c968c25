// The lookups of a user's program, measured from outside the library: a
// process that reaches the boundary engine only through its public C
// interface (zonelib.h, the shared library), opens a boundary file on each
// of its threads (each thread its own context and handle, as the interface
// asks) and runs a list of point lookups, beside the GEOS program
// geos_lookup_peer.cpp given the same points. bench/boundary/compare-harness
// runs both and measures their time and peak memory.
//
//   boundary_lookup_harness tiling BASE COUNT
//       writes BASE.shp, .shx and .dbf: the tiling of about COUNT regions of
//       the lookup benchmarks (tiling_set.h), as an input of gsbbuild.
//   boundary_lookup_harness points OUT COUNT WEST SOUTH EAST NORTH [SEED]
//       writes COUNT random points of the box (degrees) to OUT, in
//       millionths: little-endian i32 x, i32 y each.
//   boundary_lookup_harness rings GSB OUT
//       writes every region of GSB for the peer: per region u32 name length,
//       the name, u32 ring count, u32 points of each ring, then i32 x, y of
//       every point (rings without their closing points), all little-endian.
//   boundary_lookup_harness run GSB POINTS MODE THREADS [ANSWERS]
//       opens GSB on THREADS threads in MODE, each looking up its share of
//       the points (point i goes to thread i % THREADS) once untimed, then
//       again timed; prints one line of figures. With ANSWERS, writes there
//       the name each point found (an empty line for none), in the points'
//       order.
//
// The figures: "lookups", "threads", "seconds" (wall time of the timed
// pass), "ns" (wall nanoseconds a lookup), "cpu_ns" (the threads' processor
// time of the timed pass, a lookup: on a busy machine, without the time
// other programs had of the core), "inside" (lookups that found a region),
// "peak_kb" (the process's peak resident memory, getrusage).
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/boundary/harness_points.h"
#include "bench/boundary/tiling_set.h"
#include "zonelib.h"

namespace {

using harness::ReadPoints;
using harness::ThreadSeconds;

void PutU32(std::FILE* f, uint32_t v) {
  const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

int Fail(const char* what) {
  std::fprintf(stderr, "boundary_lookup_harness: %s\n", what);
  return 2;
}

int WriteTiling(int argc, char** argv) {
  if (argc < 4) return Fail("tiling BASE COUNT");
  return tiling::WriteTiling(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)))
             ? 0
             : Fail("cannot write the tiling");
}

int WritePoints(int argc, char** argv) {
  if (argc < 8) return Fail("points OUT COUNT WEST SOUTH EAST NORTH [SEED]");
  const size_t count = std::strtoull(argv[3], nullptr, 10);
  const double box[4] = {std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]),
                         std::atof(argv[7])};
  std::mt19937_64 rng(argc > 8 ? std::strtoull(argv[8], nullptr, 10) : 20240611);
  std::uniform_int_distribution<int32_t> ux(int32_t(box[0] * 1e6), int32_t(box[2] * 1e6));
  std::uniform_int_distribution<int32_t> uy(int32_t(box[1] * 1e6), int32_t(box[3] * 1e6));
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f) return Fail("cannot write the points");
  for (size_t i = 0; i < count; ++i) {
    PutU32(f, uint32_t(ux(rng)));
    PutU32(f, uint32_t(uy(rng)));
  }
  return std::fclose(f) == 0 ? 0 : Fail("cannot write the points");
}

int WriteRings(int argc, char** argv) {
  if (argc < 4) return Fail("rings GSB OUT");
  const uint32_t context = uint32_t(pipInit(0, nullptr));
  uint32_t file = 0;
  pipObjectFileInfoStruct info;
  if (!context || pipObjectFileOpen(context, argv[2], 0, &file) != 1 ||
      pipObjectHandleFileQuery(file, &info) != 1)
    return Fail("cannot open the boundary file");
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return Fail("cannot write the rings");
  std::vector<int32_t> xy(2 * size_t(info.maxPoints));
  std::vector<uint32_t> counts(info.maxParts);
  char name[128];
  for (int32_t r = pipObjectFindFirstRect(file, INT32_MIN + 1, INT32_MIN + 1, INT32_MAX - 1,
                                          INT32_MAX - 1, name, sizeof name);
       r > 0; r = pipObjectFindNext(file, name, sizeof name)) {
    pipObjectInfoStruct object;
    uint32_t parts = 0;
    if (pipObjectGetInfo(file, &object) != 1 || object.kind != 0 ||
        pipObjectGetCoords(file, xy.data(), info.maxPoints, counts.data(), int32_t(info.maxParts),
                           &parts) != 1)
      continue;
    const size_t length = std::strlen(name);
    PutU32(out, uint32_t(length));
    std::fwrite(name, 1, length, out);
    PutU32(out, parts);
    size_t points = 0;
    for (uint32_t p = 0; p < parts; ++p) {
      PutU32(out, counts[p]);
      points += counts[p];
    }
    for (size_t i = 0; i < 2 * points; ++i) PutU32(out, uint32_t(xy[i]));
  }
  pipObjectFileClose(file);
  pipTerm(context);
  return std::fclose(out) == 0 ? 0 : Fail("cannot write the rings");
}

int Run(int argc, char** argv) {
  if (argc < 6) return Fail("run GSB POINTS MODE THREADS [ANSWERS]");
  const char* path = argv[2];
  std::vector<int32_t> xy;
  if (!ReadPoints(argv[3], &xy)) return Fail("cannot read the points");
  const uint32_t mode = uint32_t(std::atoi(argv[4]));
  const size_t threads = size_t(std::max(1, std::atoi(argv[5])));
  const char* answersPath = argc > 6 ? argv[6] : nullptr;
  const size_t n = xy.size() / 2;
  std::vector<std::string> answers(answersPath ? n : 0);

  std::atomic<size_t> ready{0};
  std::atomic<double> cpu{0};
  std::atomic<bool> go{false}, failed{false};
  std::atomic<size_t> inside{0};
  std::chrono::steady_clock::time_point start, end;
  std::atomic<size_t> done{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      const uint32_t context = uint32_t(pipInit(0, nullptr));
      uint32_t file = 0;
      if (!context || pipObjectFileOpen(context, path, mode, &file) != 1) failed = true;
      char name[128];
      // Untimed: the first pass fills what the file keeps, as a server's
      // lookups find it after its first requests.
      for (size_t i = t; file && i < n; i += threads)
        pipObjectFindFirstContaining(file, xy[2 * i], xy[2 * i + 1], 0, name, sizeof name);
      // Waits without spinning: on one core a spinning thread would take
      // the others' time.
      if (++ready == threads) ready.notify_one();
      go.wait(false);
      size_t found = 0;
      const double cpuStart = ThreadSeconds();
      for (size_t i = t; file && i < n; i += threads) {
        const bool in =
            pipObjectFindFirstContaining(file, xy[2 * i], xy[2 * i + 1], 0, name, sizeof name) == 1;
        found += in;
        if (answersPath && in) answers[i] = name;
      }
      inside += found;
      cpu.fetch_add(ThreadSeconds() - cpuStart);
      if (++done == threads) end = std::chrono::steady_clock::now();
      if (file) pipObjectFileClose(file);
      if (context) pipTerm(context);
    });
  for (size_t seen = ready.load(); seen < threads; seen = ready.load()) ready.wait(seen);
  start = std::chrono::steady_clock::now();
  go = true;
  go.notify_all();
  for (std::thread& th : pool) th.join();
  if (failed) return Fail("the boundary file did not open");

  const double seconds = std::chrono::duration<double>(end - start).count();
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("lookups %zu threads %zu seconds %.6f ns %.1f cpu_ns %.1f inside %zu peak_kb %ld\n",
              n, threads, seconds, seconds * 1e9 / double(n), cpu.load() * 1e9 / double(n),
              inside.load(), usage.ru_maxrss);
  if (answersPath) {
    std::FILE* f = std::fopen(answersPath, "w");
    if (!f) return Fail("cannot write the answers");
    for (const std::string& a : answers) std::fprintf(f, "%s\n", a.c_str());
    if (std::fclose(f) != 0) return Fail("cannot write the answers");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "tiling") return WriteTiling(argc, argv);
  if (what == "points") return WritePoints(argc, argv);
  if (what == "rings") return WriteRings(argc, argv);
  if (what == "run") return Run(argc, argv);
  return Fail("tiling | points | rings | run");
}
