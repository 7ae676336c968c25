#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t SmallPage() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Whole small pages: the length a block is mapped and unmapped with.
size_t PageRounded(size_t bytes) {
  const size_t page = SmallPage();
  return (bytes + page - 1) / page * page;
}

// Unmaps what one of the allocations below mapped for bytes.
void Unmap(void* block, size_t bytes) {
  if (block && bytes) ::munmap(block, PageRounded(bytes));
}

}  // namespace

namespace platform {

void* LargePagesAllocate(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
  const size_t size = PageRounded(bytes);
  // Mapped a large page longer and trimmed to start on a large-page
  // boundary: a block that does not start on one gets none for its head.
  // Its end is trimmed too: a mapping that ends inside a large page can
  // have none there, whatever the system's setting.
  const size_t span = size + kLargePage;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) ::munmap(p, aligned - start);
  const size_t tail = span - (aligned - start) - size;
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without large pages the block works the same.
  const size_t whole = bytes / kLargePage * kLargePage;
  if (whole) ::madvise(block, whole, MADV_HUGEPAGE);
  return block;
}

void LargePagesFree(void* block, size_t bytes) { Unmap(block, bytes); }

void* SmallPagesAllocate(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - kLargePage) return nullptr;
  const size_t size = PageRounded(bytes);
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Only advice, for a system that gives large pages unasked.
  ::madvise(p, size, MADV_NOHUGEPAGE);
  return p;
}

void SmallPagesFree(void* block, size_t bytes) { Unmap(block, bytes); }

void ReleaseViewPages(const void* start, size_t length) {
  const size_t page = SmallPage();
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + length) / page * page;
  // Only advice: pages that are not let go stay as they were.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace platform
