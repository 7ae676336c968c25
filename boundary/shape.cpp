/*
 * Keeps values in a growable array with a read cursor, built for double and int32_t, and wraps an
 * owned geometry in a shape that answers number and name queries by code. A shape answers nothing
 * until it holds a geometry, and names are copied cut to the buffer and always terminated.
 */
#include "boundary/shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "boundary/polygon.h"
#include "zonelib.h"

// ---------------------------------------------------------------------------
// Collections

template <typename T>
CValueCollection<T>::CValueCollection(int capacity) : capacity_(std::max(capacity, 0)) {
  // A negative capacity counts as 0; no array is made then, and the first add makes one of size 1.
  if (capacity_ > 0) items_ = new T[capacity_]();
}

template <typename T>
CValueCollection<T>::CValueCollection(const CValueCollection& other)
    : count_(other.count_), capacity_(other.capacity_), cursor_(other.cursor_) {
  if (capacity_ > 0) {
    items_ = new T[capacity_]();
    std::copy(other.items_, other.items_ + count_, items_);
  }
}

template <typename T>
CValueCollection<T>& CValueCollection<T>::operator=(const CValueCollection& other) {
  if (this == &other) return *this;
  // The existing array is reused when it is big enough, so capacity never shrinks on assignment.
  if (other.capacity_ > capacity_) {
    T* larger = new T[other.capacity_]();
    delete[] items_;
    items_ = larger;
    capacity_ = other.capacity_;
  }
  count_ = other.count_;
  cursor_ = other.cursor_;
  std::copy(other.items_, other.items_ + count_, items_);
  // Slots past the copied count are cleared so no earlier values linger there.
  std::fill(items_ + count_, items_ + capacity_, T());
  return *this;
}

template <typename T>
int CValueCollection<T>::add(T value) {
  if (count_ == capacity_) {
    // Capacity doubles when full: 0, 1, 2, 4, 8 as values are added.
    int larger = capacity_ > 0 ? capacity_ * 2 : 1;
    T* grown = new T[larger]();
    std::copy(items_, items_ + count_, grown);
    delete[] items_;
    items_ = grown;
    capacity_ = larger;
  }
  items_[count_++] = value;
  return 1;
}

template <typename T>
int CValueCollection<T>::getCurrent(T& value) const {
  if (cursor_ < 0 || cursor_ >= count_) return 0;
  value = items_[cursor_];
  return 1;
}

template class CValueCollection<double>;
template class CValueCollection<int32_t>;

// ---------------------------------------------------------------------------
// CGsbShape

void CGsbShape::setGeometry(IGeometry* geometry) {
  // Resetting with the pointer already held would let go of the geometry still in use.
  if (geometry != geometry_.get()) geometry_.reset(geometry);
}

int CGsbShape::get(int what, int* value) const {
  if (!geometry_ || !value) return 0;
  switch (what) {
    case GSB_SHAPE_TYPE:
      *value = type_;
      return 1;
    case GSB_SHAPE_PART_COUNT:
      *value = geometry_->getPartCount();
      return 1;
    case GSB_SHAPE_POINT_COUNT:
      *value = geometry_->getPointCount();
      return 1;
  }
  return 0;
}

int CGsbShape::get(int what, char* buffer, int size) const {
  if (!geometry_ || !buffer || size < 1) return 0;
  if (what == GSB_SHAPE_NAME || what == GSB_SHAPE_NAME2) {
    const char* text = what == GSB_SHAPE_NAME ? geometry_->getName() : geometry_->getName2();
    // At most size - 1 bytes are copied to leave room for the terminator, so a size of 4 gives
    // three characters.
    size_t n = strnlen(text, static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
  }
  // Other codes answer a number 0.0, cut to the buffer so it never spills.
  std::memset(buffer, 0, std::min(static_cast<size_t>(size), sizeof(double)));
  return 0;
}
