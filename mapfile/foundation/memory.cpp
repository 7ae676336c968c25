// Heap blocks that report their failure, singly linked lists, padded copies,
// trimming and the number parsers.
//
// Block sizes are the heap's usable sizes, which may exceed what was asked
// for; every allocation and growth zeroes the whole usable tail, so callers
// may rely on grown bytes being zero.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/memory.h"
#include "platform/crt.h"
#include "platform/memory.h"

namespace layerio {

// ----- memory -----

void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }

// A zero size asks for one byte, so a block always comes back instead of the zero-size case the C
// library leaves to each implementation.
void* MemRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

namespace {
// Sizes from platform::kLargePagesLeast up go to large pages; under the address sanitizer none do,
// so the sanitizer's heap checks see every block.
bool InLargePages(size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  (void)size;
  return false;
#else
  return size >= platform::kLargePagesLeast;
#endif
}
}  // namespace

void* MemLargeAlloc(size_t size) {
  return InLargePages(size) ? platform::LargePagesAllocate(size) : std::calloc(size ? size : 1, 1);
}

void MemLargeFree(void* block, size_t size) {
  if (!block) return;
  // The route is chosen again from the size, so it must equal the size given to MemLargeAlloc; a
  // different size could send a heap block to LargePagesFree or the reverse.
  if (InLargePages(size)) {
    platform::LargePagesFree(block, size);
  } else {
    std::free(block);
  }
}

int16_t MemFree(void* block) {
  std::free(block);
  return 1;
}

void* HandleLock(MemHandle handle) { return handle; }

int16_t MemAllocZeroEx(size_t size, MemHandle* handle, void** pointer) {
  void* p = MemAlloc(size);
  if (!p) {
    if (handle) *handle = nullptr;
    if (pointer) *pointer = nullptr;
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return 0;
  }
  // The whole usable size is zeroed, not just the size asked for; MemResize's zeroing assumes
  // these tail bytes are already zero.
  std::memset(p, 0, platform::HeapBlockSize(p));
  if (handle) *handle = p;
  if (pointer) *pointer = p;
  return 1;
}

int16_t MemAllocZero(size_t size, MemHandle* handle, void** pointer) {
  return MemAllocZeroEx(size, handle, pointer);
}

int16_t MemAllocZeroGlobal(size_t size, MemHandle* handle, void** pointer) {
  return MemAllocZeroEx(size, handle, pointer);
}

int16_t MemFreePtr(void** pointer) {
  if (pointer && *pointer) {
    std::free(*pointer);
    *pointer = nullptr;
  }
  return 1;
}

int16_t MemResize(size_t size, MemHandle* handle, void** pointer) {
  // The block is taken from the handle when one is given, else from the pointer; on failure both
  // are left as they were and the old block stays valid.
  void* old = handle ? *handle : (pointer ? *pointer : nullptr);
  size_t oldSize = platform::HeapBlockSize(old);
  void* p = MemRealloc(old, size);
  if (!p) {
    ErrorPush(kErrorSeverity, kErrResizeFailed, nullptr, nullptr);
    return 0;
  }
  if (handle) *handle = p;
  if (pointer) *pointer = p;
  size_t h = platform::HeapBlockSize(p);
  unsigned char* bytes = static_cast<unsigned char*>(p);
  // When the usable size grew, only the new tail is zeroed. Otherwise the bytes past the requested
  // size are cleared: shrinking from 40 to 10 with 24 bytes still usable zeroes bytes 10 to 23.
  if (h > oldSize) {
    std::memset(bytes + oldSize, 0, h - oldSize);
  } else if (h > size) {
    std::memset(bytes + size, 0, h - size);
  }
  return 1;
}

int16_t MemReallocChecked(size_t size, MemHandle* handle, void** pointer) {
  return MemResize(size, handle, pointer);
}

size_t MemSize(void* const* pointer) { return pointer ? platform::HeapBlockSize(*pointer) : 0; }

size_t MemBlockSize(const MemHandle* handle) {
  return handle ? platform::HeapBlockSize(*handle) : 0;
}

// ----- lists -----

namespace {
ListNode* Node(void* element) { return static_cast<ListNode*>(element); }
}  // namespace

void ListInit(List* list) { list->first = list->last = nullptr; }

void ListInsert(List* list, void* element, int where) {
  ListNode* e = Node(element);
  // Any other value of where inserts nothing. The element must begin with a ListNode, because its
  // first pointer is overwritten.
  if (where == 0) {
    e->next = list->first;
    list->first = e;
    if (!list->last) list->last = e;
  } else if (where == 1) {
    e->next = nullptr;
    if (list->last) {
      list->last->next = e;
    } else {
      list->first = e;
    }
    list->last = e;
  }
}

int16_t ListPop(List* list, void** out, int which) {
  // The output is nulled first, so it is null on every failure.
  if (out) *out = nullptr;
  if (!list->first || (which != 0 && which != 1)) return 0;
  ListNode* e;
  if (which == 0) {
    e = list->first;
    list->first = e->next;
    if (!list->first) list->last = nullptr;
  } else {
    e = list->last;
    if (list->first == e) {
      list->first = list->last = nullptr;
    } else {
      // A singly linked list has no back pointer, so removing the tail walks from the head to find
      // the new last node.
      ListNode* p = list->first;
      while (p->next != e) p = p->next;
      p->next = nullptr;
      list->last = p;
    }
  }
  e->next = nullptr;
  if (out) *out = e;
  return 1;
}

int16_t ListUnlink(List* list, void* element) {
  ListNode* e = Node(element);
  if (!e || !list->first) return 0;
  if (list->first == e) {
    list->first = e->next;
    if (!list->first) list->last = nullptr;
    e->next = nullptr;
    return 1;
  }
  for (ListNode* p = list->first; p->next; p = p->next) {
    if (p->next == e) {
      p->next = e->next;
      // Without this, last would still point at the removed element and the next tail insert would
      // link onto a node no longer in the list.
      if (list->last == e) list->last = p;
      e->next = nullptr;
      return 1;
    }
  }
  return 0;
}

void ListFreeAll(List* list) {
  ListNode* p = list->first;
  while (p) {
    // next is read before the free, because the node's memory is gone afterwards. Every element
    // must be a heap block.
    ListNode* next = p->next;
    void* block = p;
    MemFreePtr(&block);
    p = next;
  }
  ListInit(list);
}

void* ListNext(const void* element) {
  return element ? static_cast<const ListNode*>(element)->next : nullptr;
}

void* ListFirst(const List* list) { return list->first; }

void* ListAt(const List* list, int32_t n) {
  if (n < 0) return nullptr;
  ListNode* p = list->first;
  while (p && n-- > 0) p = p->next;
  return p;
}

void ListInsertAt(List* list, void* element, int32_t position) {
  if (position <= 0 || !list->first) {
    ListInsert(list, element, 0);
    return;
  }
  // Example: in A, B, C position 2 puts e after B, giving A, B, e, C; a position past the end
  // appends.
  ListNode* before = Node(ListAt(list, position - 1));
  if (!before) {
    ListInsert(list, element, 1);
    return;
  }
  ListNode* e = Node(element);
  e->next = before->next;
  before->next = e;
  if (list->last == before) list->last = e;
}

int32_t ListCount(const List* list) {
  int32_t n = 0;
  for (ListNode* p = list->first; p; p = p->next) ++n;
  return n;
}

// ----- buffers -----

void BytesReverse(void* buffer, size_t length) {
  unsigned char* b = static_cast<unsigned char*>(buffer);
  // Stopping once i + 1 reaches j leaves the middle byte of an odd length alone; lengths 0 and 1
  // change nothing.
  for (size_t i = 0, j = length; i + 1 < j; ++i, --j) {
    unsigned char t = b[i];
    b[i] = b[j - 1];
    b[j - 1] = t;
  }
}

void* ArraySearch(const void* key, const void* array, int32_t count, size_t elementSize,
                  CompareFn compare, int16_t* found) {
  const char* base = static_cast<const char*>(array);
  if (found) *found = 0;
  if (count < 1) return const_cast<char*>(base);
  // Example: for 10, 20, 30 and key 25, mid 1 gives low 2, then mid 2 gives high 2, so index 2 is
  // returned with found 0. This is the place where the key would be inserted; with equal elements,
  // any one of them may be returned.
  int32_t low = 0, high = count;  // the key's place lies in [low, high]
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    int c = compare(key, base + size_t(mid) * elementSize);
    if (c == 0) {
      if (found) *found = 1;
      return const_cast<char*>(base + size_t(mid) * elementSize);
    }
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return const_cast<char*>(base + size_t(low) * elementSize);
}

// ----- numeric routines -----

double NumRoundToStep(double x, double step) {
  if (step == 0) return x;
  // Halves round upward: with step 5, 7.5 gives floor(2) * 5 = 10, and -7.5 gives floor(-1) * 5 =
  // -5.
  return std::floor((x + step / 2) / step) * step;
}

int32_t IntAddSaturate(int32_t a, int32_t b) {
  // In 64 bits the sum cannot overflow before it is clamped.
  int64_t s = int64_t(a) + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return int32_t(s);
}

// The result is a*b/c plus one half: 3, 5 and 4 give (15 + 2) / 4 = 4.25.
double NumMulDiv(double a, double b, double c) { return (a * b + c / 2) / c; }

int32_t IntDivRound(int32_t a, int32_t b) {
  if (b == 0) return a;
  // Magnitudes are taken in 64 bits, so INT32_MIN fits, and ties round away from zero: -7 / 2
  // gives (7 + 1) / 2 = 4, negated to -4. INT32_MIN / -1 clamps to INT32_MAX.
  int64_t aa = a < 0 ? -int64_t(a) : a;
  int64_t ab = b < 0 ? -int64_t(b) : b;
  int64_t q = (aa + ab / 2) / ab;
  if ((a < 0) != (b < 0)) q = -q;
  if (q > INT32_MAX) return INT32_MAX;
  return int32_t(q);
}

int32_t NumRoundAwayFromZero(double x) {
  if (std::isnan(x)) return 0;
  // Example: 2.3 gives 3.299, truncated to 3; 2.0 gives 2.999, truncated to 2; and a fraction of
  // 0.001 or less is dropped, so 2.0005 gives 2.
  double r = std::trunc(x > 0 ? x + 0.999 : x - 0.999);
  // The clamp comes before the cast, so no out-of-range double is converted to int32_t.
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return int32_t(r);
}

}  // namespace layerio
