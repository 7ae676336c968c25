// Memory blocks, singly linked lists, buffers and the rounding of numbers of
// the foundation.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace layerio {

using MemHandle = void*;

void* MemAlloc(size_t size);
void* MemRealloc(void* block, size_t size);
int16_t MemFree(void* block);
void* HandleLock(MemHandle handle);
int16_t MemAllocZeroEx(size_t size, MemHandle* handle, void** pointer);
int16_t MemAllocZero(size_t size, MemHandle* handle, void** pointer);
int16_t MemAllocZeroGlobal(size_t size, MemHandle* handle, void** pointer);
// Frees the block the variable holds and nulls it; 1.
int16_t MemFreePtr(void** pointer);
template <class T>
int16_t MemFreePtr(T** pointer) {
  void* p = *pointer;
  int16_t r = MemFreePtr(&p);
  *pointer = nullptr;
  return r;
}
int16_t MemResize(size_t size, MemHandle* handle, void** pointer);
int16_t MemReallocChecked(size_t size, MemHandle* handle, void** pointer);
size_t MemSize(void* const* pointer);
size_t MemBlockSize(const MemHandle* handle);
// Zeroed room for a large array used all over at random (the blocks a map
// keeps and its table of them): from a mebibyte up in the system's large
// pages where it grants them, so that reaching anywhere in it seldom misses
// the processor's table of pages; smaller ones, and every one under the
// address sanitizer, from the heap. Null without memory. MemLargeFree takes
// back exactly what one MemLargeAlloc gave (the same size).
void* MemLargeAlloc(size_t size);
void MemLargeFree(void* block, size_t size);

// Singly linked lists: every element begins with its next pointer.
struct ListNode {
  ListNode* next;
};
struct List {
  ListNode* first;
  ListNode* last;
};

void ListInit(List* list);
void ListInsert(List* list, void* element, int where);  // 0 head, 1 tail
int16_t ListPop(List* list, void** out, int which);     // 0 first, 1 last
int16_t ListUnlink(List* list, void* element);
void ListFreeAll(List* list);
void* ListNext(const void* element);
void* ListFirst(const List* list);
void* ListAt(const List* list, int32_t n);
void ListInsertAt(List* list, void* element, int32_t position);
int32_t ListCount(const List* list);

void BytesReverse(void* buffer, size_t length);
using CompareFn = int (*)(const void* key, const void* element);
void* ArraySearch(const void* key, const void* array, int32_t count, size_t elementSize,
                  CompareFn compare, int16_t* found);

double NumRoundToStep(double x, double step);
int32_t IntAddSaturate(int32_t a, int32_t b);
double NumMulDiv(double a, double b, double c);
int32_t IntDivRound(int32_t a, int32_t b);
// x rounded half away from zero, NaN as 0, clamped to the 64-bit range.
// Inline: every coordinate rounded onto a grid passes here.
inline int64_t NumRound(double x) {
  if (std::isnan(x)) return 0;
  double r = x > 0 ? x + 0.5 : x - 0.5;
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(r);
}
// x + 0.999 above 0, x - 0.999 otherwise, truncated towards zero (a
// decimals count from a logarithm); NaN gives 0, the result is clamped to
// the 32-bit range.
int32_t NumRoundAwayFromZero(double x);

}  // namespace layerio
