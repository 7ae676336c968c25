// Two helpers for the memory of a process that loads much at once.
//
// Room for large working arrays that are filled once through (the point
// tree's bulk build: its nodes, the points and names staged for it).
// Blocks of a mebibyte or more are mapped apart, starting on a 2 MiB
// boundary, and the whole 2 MiB pages they span are asked for the system's
// large pages where it grants them, so that filling them takes one page
// fault per 2 MiB instead of one per 4 KiB; what lies past the last whole
// large page stays in small pages, so that a block does not take memory for
// the part of its last large page that it does not use. Smaller blocks come
// from the ordinary heap. Under the address sanitizer every block comes
// from the heap, where it is checked.
//
// LargePagesAllocate gives bytes of zeroes, or null when they cannot be had;
// LargePagesFree takes back exactly what one call gave (the same size).
// SmallPagesAllocate and SmallPagesFree do the same in small pages only:
// for a buffer filled as it grows whose end is not known ahead, so that the
// part of it never filled takes no memory, to the small page.
//
// ReleaseViewPages lets the system take back the pages of a read-only file
// view that lie wholly in [start, start + length): they stay readable and
// are read again from the file when next touched. For a reader that passes
// once through much of a file, so that what it has read does not stay in
// the process's resident memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

inline constexpr size_t kLargePagesLeast = size_t{1} << 20;

void* LargePagesAllocate(size_t bytes);
void LargePagesFree(void* block, size_t bytes);
void* SmallPagesAllocate(size_t bytes);
void SmallPagesFree(void* block, size_t bytes);
void ReleaseViewPages(const void* start, size_t length);

// A standard allocator over the above, for containers that may grow large:
// large pages, or small ones only when kSmallPages.
template <class T, bool kSmallPages = false>
struct LargePageAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = LargePageAllocator<U, kSmallPages>;
  };

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U, kSmallPages>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (!Large(n)) return std::allocator<T>().allocate(n);
    void* block =
        kSmallPages ? SmallPagesAllocate(n * sizeof(T)) : LargePagesAllocate(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) noexcept {
    if (!Large(n)) return std::allocator<T>().deallocate(block, n);
    if (kSmallPages)
      SmallPagesFree(block, n * sizeof(T));
    else
      LargePagesFree(block, n * sizeof(T));
  }

  // Elements made without a value are left as they come (zeroes in a fresh
  // large block): a vector resized to be filled does not write every byte
  // first, and the pages it has not filled yet take no memory.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const LargePageAllocator<U, kSmallPages>&) const noexcept {
    return true;
  }

 private:
  static bool Large(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    (void)n;
    return false;
#else
    return n * sizeof(T) >= kLargePagesLeast;
#endif
  }
};

}  // namespace platform
