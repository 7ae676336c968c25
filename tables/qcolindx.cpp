/*
 * Keeps an ordered array of collectable pointers that grows and shrinks in steps of m_lGrowBy,
 * with insert, remove, search and swap by position, and hands out CQmsIndexedEnum cursors over it.
 * InsertBefore and InsertAfter call Grow when the array is full; RemoveItemAt shifts the tail down
 * and then calls Shrink. Searches compare items by IsEqualValue, not by address. Only
 * RemoveAndDestroyAllItems deletes items; the other removals just drop pointers. Most public
 * methods run under QmsGuarded, so a code raised by CheckPosition, Grow or Shrink is reported
 * under the calling method's name and thrown on.
 */
#include "tables/qcolindx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "tables/qenum.h"

namespace {

constexpr const char* kClass = "CQmsIndexedCollection";

}  // namespace

CQmsIndexedCollection::CQmsIndexedCollection(const CQmsIndexedCollection& other)
    : CQmsCollection() {
  *this = other;
}

CQmsIndexedCollection& CQmsIndexedCollection::operator=(const CQmsIndexedCollection& other) {
  // The new array is built before the old one is freed, so an allocation failure leaves this
  // collection unchanged.
  if (&other == this) return *this;
  CQmsCollectable** items = nullptr;
  if (other.m_lCapacity > 0) {
    // The array gets the other's capacity, but only its m_lCount pointers are copied; both
    // collections then point at the same items.
    items = static_cast<CQmsCollectable**>(
        std::malloc(sizeof(CQmsCollectable*) * size_t(other.m_lCapacity)));
    if (items == nullptr) {
      QmsReport(QMS_SEVERE_OUT_OF_MEMORY, QMS_SITE(kClass, "operator=", "operator= failed"));
      QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    }
    std::memcpy(items, other.m_ppItems, sizeof(CQmsCollectable*) * size_t(other.m_lCount));
  }
  std::free(m_ppItems);
  m_ppItems = items;
  m_lCount = other.m_lCount;
  m_lCapacity = other.m_lCapacity;
  m_lGrowBy = other.m_lGrowBy;
  return *this;
}

CQmsIndexedCollection::~CQmsIndexedCollection() {
  // Frees only the pointer array; the items themselves are not deleted.
  if (m_ppItems != nullptr) RemoveAllItems();
}

bool CQmsIndexedCollection::IsValid() const {
  // Valid needs a non-negative capacity, a growth step of at least 1, and an array whenever items
  // are counted.
  return CQmsObject::IsValid() && m_lCapacity >= 0 && m_lGrowBy >= 1 &&
         (m_lCount <= 0 || m_ppItems != nullptr);
}

void CQmsIndexedCollection::CheckPosition(long i) const {
  if (i < 0 || i >= m_lCount) QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
}

void CQmsIndexedCollection::Grow() {
  // Refuses growth past INT32_MAX: with capacity INT32_MAX - 3 and step 4, 4 > 3 and 22000013 is
  // raised.
  if (m_lGrowBy > INT32_MAX - m_lCapacity) QmsRaise(QMS_SEVERE_TOO_LARGE);
  size_t slots = size_t(m_lCapacity) + size_t(m_lGrowBy);
  // realloc keeps the old block when it fails, so on 22000012 the array and capacity are
  // unchanged.
  auto* items =
      static_cast<CQmsCollectable**>(std::realloc(m_ppItems, sizeof(CQmsCollectable*) * slots));
  if (items == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  m_ppItems = items;
  m_lCapacity += m_lGrowBy;
}

void CQmsIndexedCollection::Shrink() {
  // Shrinks only when a whole step is unused: with capacity 20 and step 10, 11 items keep 20 slots
  // and 10 items drop it to 10.
  if (m_lCount > m_lCapacity - m_lGrowBy) return;
  int32_t capacity = m_lCapacity - m_lGrowBy;
  // A capacity that falls to zero frees the array instead of reallocating to zero bytes; a
  // negative result is stored as 0.
  if (capacity <= 0) {
    std::free(m_ppItems);
    m_ppItems = nullptr;
    m_lCapacity = capacity < 0 ? 0 : capacity;
    return;
  }
  auto* items = static_cast<CQmsCollectable**>(
      std::realloc(m_ppItems, sizeof(CQmsCollectable*) * size_t(capacity)));
  if (items == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  m_ppItems = items;
  m_lCapacity = capacity;
}

CQmsEnum* CQmsIndexedCollection::NewEnum() {
  return QmsGuarded(QMS_SITE(kClass, "NewEnum", "NewEnum failed"), [&]() -> CQmsEnum* {
    // The cursor is built over this collection and returned as a heap object.
    auto* cursor = new (std::nothrow) CQmsIndexedEnum(*this);
    if (cursor == nullptr) QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
    return cursor;
  });
}

CQmsCollectable* CQmsIndexedCollection::RemoveItem(CQmsCollectable* item) {
  return QmsGuarded(QMS_SITE(kClass, "RemoveItem", "RemoveItem failed"), [&] {
    if (item == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    // Removes the first item equal in value to the key, which may be a different object than the
    // one passed.
    long i = GetIndexOf(item);
    if (i == -1) QmsRaise(QMS_SEVERE_NOT_FOUND);
    return RemoveItemAt(i);
  });
}

long CQmsIndexedCollection::OccurencesOf(CQmsCollectable* key) {
  return QmsGuarded(QMS_SITE(kClass, "OccurencesOf", "OccurencesOf failed"), [&] {
    if (key == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    long found = 0;
    for (int32_t i = 0; i < m_lCount; i++) {
      if (key->IsEqualValue(*m_ppItems[i])) found++;
    }
    return found;
  });
}

CQmsCollectable* CQmsIndexedCollection::Find(CQmsCollectable* key) const {
  return QmsGuarded(QMS_SITE(kClass, "Find", "Find failed"), [&]() -> CQmsCollectable* {
    if (key == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    for (int32_t i = 0; i < m_lCount; i++) {
      if (key->IsEqualValue(*m_ppItems[i])) return m_ppItems[i];
    }
    return nullptr;
  });
}

void CQmsIndexedCollection::RemoveAndDestroyAllItems() {
  QmsGuarded(QMS_SITE(kClass, "RemoveAndDestroyAllItems", "RemoveAndDestroyAllItems failed"), [&] {
    // Items are taken from the end, so no removal has to move the remaining pointers.
    while (m_lCount >= 1) {
      CQmsCollectable* item = RemoveItemAt(m_lCount - 1);
      if (item == nullptr) continue;
      // An item held several times is deleted once.
      for (int32_t i = 0; i < m_lCount; i++) {
        // Blanking later copies sends their own turn to the nullptr check instead of deleting the
        // same object twice.
        if (m_ppItems[i] == item) m_ppItems[i] = nullptr;
      }
      delete item;
    }
  });
}

void CQmsIndexedCollection::RemoveAllItems() {
  // Drops every pointer without deleting any item and resets the growth step to kGrowthStep.
  std::free(m_ppItems);
  m_ppItems = nullptr;
  m_lCount = 0;
  m_lCapacity = 0;
  m_lGrowBy = kGrowthStep;
}

long CQmsIndexedCollection::Add(CQmsCollectable* item) {
  return QmsGuarded(QMS_SITE(kClass, "Add", "Add failed"), [&] {
    if (item == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    // Appends by inserting before position m_lCount; the result is always 1.
    InsertBefore(item, m_lCount);
    return 1L;
  });
}

CQmsCollectable* CQmsIndexedCollection::First() {
  // An empty collection gives nullptr rather than raising.
  return QmsGuarded(QMS_SITE(kClass, "rFirst", "rFirst failed"),
                    [&] { return m_lCount > 0 ? m_ppItems[0] : nullptr; });
}

CQmsCollectable* CQmsIndexedCollection::GetAtIndex(long i) const {
  return QmsGuarded(QMS_SITE(kClass, "GetAtIndex", "GetAtIndex failed"), [&] {
    CheckPosition(i);
    return m_ppItems[i];
  });
}

long CQmsIndexedCollection::GetIndexOf(CQmsCollectable* key) {
  return QmsGuarded(QMS_SITE(kClass, "GetIndexOf", "GetIndexOf failed"), [&] {
    if (key == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    for (int32_t i = 0; i < m_lCount; i++) {
      if (key->IsEqualValue(*m_ppItems[i])) return long(i);
    }
    return -1L;
  });
}

void CQmsIndexedCollection::InsertAfter(CQmsCollectable* item, long pos) {
  QmsGuarded(QMS_SITE(kClass, "InsertAfter", "InsertAfter failed"), [&] {
    // pos -1 inserts at the front and m_lCount - 1 appends; with 3 items, InsertAfter(x, 1) puts x
    // at index 2 and moves the old index 2 to 3.
    if (pos < -1 || pos > long(m_lCount) - 1) QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
    if (item == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    // Grow runs before the shift so the memmove has a free slot past the last item.
    if (m_lCount >= m_lCapacity) Grow();
    long at = pos + 1;
    std::memmove(m_ppItems + at + 1, m_ppItems + at,
                 sizeof(CQmsCollectable*) * size_t(m_lCount - at));
    m_ppItems[at] = item;
    m_lCount++;
  });
}

void CQmsIndexedCollection::InsertBefore(CQmsCollectable* item, long pos) {
  QmsGuarded(QMS_SITE(kClass, "InsertBefore", "InsertBefore failed"), [&] {
    // pos may equal m_lCount, which appends; Add depends on this.
    if (pos < 0 || pos > long(m_lCount)) QmsRaise(QMS_SEVERE_OUT_OF_BOUNDS);
    if (item == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    if (m_lCount >= m_lCapacity) Grow();
    std::memmove(m_ppItems + pos + 1, m_ppItems + pos,
                 sizeof(CQmsCollectable*) * size_t(m_lCount - pos));
    m_ppItems[pos] = item;
    m_lCount++;
  });
}

CQmsCollectable* CQmsIndexedCollection::Last() {
  return QmsGuarded(QMS_SITE(kClass, "Last", "Last failed"),
                    [&] { return m_lCount > 0 ? m_ppItems[m_lCount - 1] : nullptr; });
}

void CQmsIndexedCollection::Prepend(CQmsCollectable* item) {
  QmsGuarded(QMS_SITE(kClass, "Prepend", "Prepend failed"), [&] {
    if (item == nullptr) QmsRaise(QMS_FATAL_BAD_POINTER);
    InsertBefore(item, 0);
  });
}

CQmsCollectable* CQmsIndexedCollection::RemoveItemAt(long i) {
  return QmsGuarded(QMS_SITE(kClass, "RemoveItemAt", "Unable to remove item"), [&] {
    CheckPosition(i);
    CQmsCollectable* item = m_ppItems[i];
    // Moves the m_lCount - i - 1 pointers after i down one place: removing index 1 of 4 moves 2
    // pointers.
    std::memmove(m_ppItems + i, m_ppItems + i + 1,
                 sizeof(CQmsCollectable*) * size_t(m_lCount - i - 1));
    m_lCount--;
    // Shrink runs after the count drops, so the freed slot already counts as unused.
    Shrink();
    return item;
  });
}

void CQmsIndexedCollection::Swap(long i, long j) {
  QmsGuarded(QMS_SITE(kClass, "Swap", "Swap failed"), [&] {
    CheckPosition(i);
    CheckPosition(j);
    std::swap(m_ppItems[i], m_ppItems[j]);
  });
}

bool CQmsIndexedCollection::IsEqualValue(CQmsCollectable& other) const {
  // Equal means the same count, capacity and growth step, with each pair of items equal by value
  // and null slots matching only null slots. Two collections with the same items but different
  // capacities compare unequal.
  return QmsAnswer([&] {
    const auto* collection = dynamic_cast<const CQmsIndexedCollection*>(&other);
    if (collection == nullptr) QmsRaise(QMS_INFO_NO);
    if (collection == this) QmsRaise(QMS_INFO_YES);
    if (collection->m_lCount != m_lCount || collection->m_lCapacity != m_lCapacity ||
        collection->m_lGrowBy != m_lGrowBy) {
      QmsRaise(QMS_INFO_NO);
    }
    for (int32_t i = 0; i < m_lCount; i++) {
      CQmsCollectable* mine = m_ppItems[i];
      CQmsCollectable* theirs = collection->m_ppItems[i];
      if (mine == nullptr || theirs == nullptr) {
        if (mine != theirs) QmsRaise(QMS_INFO_NO);
      } else if (!mine->IsEqualValue(*theirs)) {
        QmsRaise(QMS_INFO_NO);
      }
    }
    QmsRaise(QMS_INFO_YES);
  });
}
