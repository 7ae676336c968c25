// What one read of a byte at a random place costs, by where the bytes lie:
// in a read-only shared mapping of a file (as the boundary engine's view of
// a boundary file), in the process's own memory holding a copy of the same
// file (small pages, and large pages where the system grants them), and by
// a positioned read of a record's first 256 bytes. On a virtual machine a
// touch of a file mapping's page that is already mapped, with no fault the
// guest sees, can cost microseconds while the host's mappings turn over,
// many times what the process's own memory costs then. The lookups over a
// file far larger than their store read one record at random a lookup, so
// that this probe says what they pay on the machine at the time.
//
//   boundary_page_probe FILE [TOUCHES] [ROUNDS]
//
// First prints how long the two copies took to make (memory the process
// had not touched before, filled by positioned reads) and the first touch
// of every page of the mapping. Every page of each area is touched once
// before the timing (so that no fault is timed); then TOUCHES reads (a
// million by default) at random offsets, each offset depending on the
// byte read before, so that each read waits for the one before as a
// lookup's read of its candidate does. Prints per round one line: ns a
// touch for each area, and the faults the process took while timing
// (minor/major). Rounds (3 by default) go through the areas in turn.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "boundary_page_probe: %s\n", what);
  return 2;
}

struct Faults {
  long minor = 0;
  long major = 0;
};

Faults Now() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_minflt, usage.ru_majflt};
}

// The offsets, made once so that every area reads the same places.
std::vector<uint64_t> Offsets(uint64_t size, size_t touches) {
  std::mt19937_64 rng(20240611);
  std::vector<uint64_t> offsets(touches);
  for (uint64_t& o : offsets) o = rng() % size;
  return offsets;
}

// ns a touch over bytes; the byte read moves the next offset by at most
// 255 bytes, so that each read waits for the one before.
double Touch(const volatile uint8_t* bytes, uint64_t size, const std::vector<uint64_t>& offsets,
             Faults* faults) {
  const Faults before = Now();
  const auto start = std::chrono::steady_clock::now();
  uint64_t carry = 0;
  for (uint64_t o : offsets) carry = bytes[(o + (carry & 0xFF)) % size];
  const auto end = std::chrono::steady_clock::now();
  const Faults after = Now();
  faults->minor += after.minor - before.minor;
  faults->major += after.major - before.major;
  if (carry == 0x1FF) std::puts("");  // never: keeps the reads
  return std::chrono::duration<double, std::nano>(end - start).count() / double(offsets.size());
}

double Pread(int fd, uint64_t size, const std::vector<uint64_t>& offsets, Faults* faults) {
  const Faults before = Now();
  uint8_t buffer[256];
  const auto start = std::chrono::steady_clock::now();
  uint64_t carry = 0;
  for (uint64_t o : offsets) {
    const uint64_t at = (o + (carry & 0xFF)) % size;
    if (::pread(fd, buffer, sizeof buffer, off_t(at)) < 1) return -1;
    carry = buffer[0];
  }
  const auto end = std::chrono::steady_clock::now();
  const Faults after = Now();
  faults->minor += after.minor - before.minor;
  faults->major += after.major - before.major;
  return std::chrono::duration<double, std::nano>(end - start).count() / double(offsets.size());
}

void TouchAll(const volatile uint8_t* bytes, uint64_t size) {
  uint64_t sum = 0;
  for (uint64_t o = 0; o < size; o += 4096) sum += bytes[o];
  if (sum == 1) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("FILE [TOUCHES] [ROUNDS]");
  const size_t touches = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return Fail("cannot open the file");
  const uint64_t size = uint64_t(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return Fail("cannot map the file");
  ::madvise(mapped, size, MADV_RANDOM);
  const auto* view = static_cast<const uint8_t*>(mapped);
  // The copies: one in small pages, one in large pages where granted.
  auto own = [&](bool large) -> uint8_t* {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, size, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    for (uint64_t at = 0; at < size;) {
      const ssize_t n = ::pread(fd, static_cast<uint8_t*>(p) + at, size - at, off_t(at));
      if (n <= 0) return nullptr;
      at += uint64_t(n);
    }
    return static_cast<uint8_t*>(p);
  };
  auto timed = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  uint8_t* small = nullptr;
  uint8_t* large = nullptr;
  const double smallMs = timed([&] { small = own(false); });
  const double largeMs = timed([&] { large = own(true); });
  if (!small || !large) return Fail("cannot copy the file");
  const double viewMs = timed([&] { TouchAll(view, size); });
  std::printf("first touch ms: copy to own small %.1f, to own large %.1f, mapped view %.1f\n",
              smallMs, largeMs, viewMs);
  TouchAll(small, size);
  TouchAll(large, size);
  const std::vector<uint64_t> offsets = Offsets(size, touches);
  std::printf("file %s bytes %llu touches %zu\n", argv[1], (unsigned long long)size, touches);
  for (int r = 0; r < rounds; ++r) {
    Faults fv, fs, fl, fp;
    const double v = Touch(view, size, offsets, &fv);
    const double s = Touch(small, size, offsets, &fs);
    const double l = Touch(large, size, offsets, &fl);
    const double p = Pread(fd, size, offsets, &fp);
    std::printf(
        "round %d mapped_ns %.1f own_small_ns %.1f own_large_ns %.1f pread_ns %.1f "
        "faults mapped %ld/%ld small %ld/%ld large %ld/%ld pread %ld/%ld\n",
        r, v, s, l, p, fv.minor, fv.major, fs.minor, fs.major, fl.minor, fl.major, fp.minor,
        fp.major);
    std::fflush(stdout);
  }
  return 0;
}
