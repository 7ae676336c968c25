/*
 * Keeps two parallel int arrays of field handles, where entry i pairs an inner handle with an
 * outer handle, along with copies of the two records those handles refer to. UseRecords installs
 * the records first. MapByNames or repeated calls to MapFromFieldToField then fill the arrays, and
 * FillMappedFields, the lookups and Dump read them. NewArrays allocates both arrays together with
 * every entry set to -1, FreeArrays releases them together, and m_lMapSize counts the entries in
 * use. Clear and operator= release the old arrays before anything is reallocated.
 */
#include "tables/qfldmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kTrace = 2;
constexpr const char* kClass = "CQmsFieldMap";
constexpr const char* kDumpFile = "Reslt.log";

}  // namespace

CQmsFieldMap::CQmsFieldMap() : m_Warning(100L) {}

CQmsFieldMap::~CQmsFieldMap() { FreeArrays(); }

// Both pointers are reset after deletion, so a later FreeArrays or the destructor never deletes
// the same arrays twice; m_lMapSize is left for the caller to reset.
void CQmsFieldMap::FreeArrays() {
  delete[] m_pInnerFields;
  delete[] m_pOuterFields;
  m_pInnerFields = nullptr;
  m_pOuterFields = nullptr;
}

// Both arrays are allocated before either is stored, so on failure both are released and the raise
// leaves the old pointers untouched; callers must free any previous arrays first, since the
// assignments below overwrite them.
void CQmsFieldMap::NewArrays(int32_t size) {
  int* inner = new (std::nothrow) int[size_t(size)];
  int* outer = new (std::nothrow) int[size_t(size)];
  if (inner == nullptr || outer == nullptr) {
    delete[] inner;
    delete[] outer;
    QmsRaise(QMS_SEVERE_OUT_OF_MEMORY);
  }
  // Every entry starts at -1, the marker that MapFromFieldToField treats as a free slot and
  // RemoveNullMappings treats as a missing side.
  std::fill(inner, inner + size, -1);
  std::fill(outer, outer + size, -1);
  m_pInnerFields = inner;
  m_pOuterFields = outer;
}

CQmsFieldMap& CQmsFieldMap::operator=(const CQmsFieldMap& other) {
  if (&other == this) return *this;
  QmsGuarded(QMS_SITE(kClass, "operator=", "operator= failed"), [&] {
    // The map's own records and arrays are dropped before copying, so a failed allocation below
    // leaves this map with no entries and null arrays.
    Clear();
    m_InnerRec = other.m_InnerRec;
    m_OuterRec = other.m_OuterRec;
    // An empty source gets no arrays, so the copy has null pointers with a size of 0, which is the
    // state MapFromFieldToField requires before it allocates.
    if (other.m_lMapSize > 0) {
      NewArrays(other.m_lMapSize);
      std::copy(other.m_pInnerFields, other.m_pInnerFields + other.m_lMapSize, m_pInnerFields);
      std::copy(other.m_pOuterFields, other.m_pOuterFields + other.m_lMapSize, m_pOuterFields);
    }
    m_lMapSize = other.m_lMapSize;
    m_Warning = other.m_Warning;
  });
  return *this;
}

void CQmsFieldMap::UseRecords(const CQmsRecord& inner, const CQmsRecord& outer) {
  QmsGuarded(QMS_SITE(kClass, "UseRecords", "UseRecords failed"), [&] {
    // Both records are checked before either is copied, so a dead or invalid record leaves the
    // map's own records as they were.
    for (const CQmsRecord* record : {&inner, &outer}) {
      if (!record->CQmsObject::IsValid()) QmsRaise(QMS_FATAL_DEAD_OBJECT);
      if (!record->IsValid()) QmsRaise(QMS_SEVERE_INVALID_OBJECT);
    }
    m_InnerRec = inner;
    m_OuterRec = outer;
    m_InnerRec.Unlock();
    m_OuterRec.Unlock();
  });
}

void CQmsFieldMap::MapByNames() {
  QmsGuarded(QMS_SITE(kClass, "MapByNames", "MapByNames failed"), [&] {
    if (m_InnerRec.GetCount() < 1 || m_OuterRec.GetCount() < 1)
      QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    // The old arrays are freed and the size is zeroed before allocating, so a raise from NewArrays
    // leaves an empty map rather than a stale size.
    FreeArrays();
    m_lMapSize = 0;
    NewArrays(m_InnerRec.GetCount());
    m_lMapSize = m_InnerRec.GetCount();
    // Example, if GetFieldHandle answers -1 for a missing name: inner fields A,B,C and outer
    // fields C,A give the entries (0,1), (1,-1) and (2,0); RemoveNullMappings then keeps (0,1) and
    // (2,0) with a size of 2.
    for (int i = 0; i < m_lMapSize; i++) {
      m_pInnerFields[i] = i;
      m_pOuterFields[i] = m_OuterRec.GetFieldHandle(m_InnerRec.GetFieldName(i));
    }
    RemoveNullMappings();
  });
}

int CQmsFieldMap::MapFromFieldToField(const char* innerName, const char* outerName) {
  return QmsGuarded(QMS_SITE(kClass, "MapFromFieldToField", "MapFromFieldToField failed"), [&] {
    if (m_InnerRec.GetCount() < 1 || m_OuterRec.GetCount() < 1)
      QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    // The first call on an empty map sizes both arrays to the larger field count, so each field on
    // either side can take an entry; arrays that exist while the size is 0 mean the map is
    // inconsistent, and the call raises.
    if (m_lMapSize == 0) {
      if (m_pInnerFields != nullptr || m_pOuterFields != nullptr)
        QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
      int32_t size = std::max(m_InnerRec.GetCount(), m_OuterRec.GetCount());
      NewArrays(size);
      m_lMapSize = size;
    }
    // The slot is the first entry whose inner side is still -1; a full map, or a free slot whose
    // outer side is already set, raises.
    int slot = -1;
    for (int i = 0; i < m_lMapSize && slot < 0; i++) {
      if (m_pInnerFields[i] == -1) slot = i;
    }
    if (slot < 0 || m_pOuterFields[slot] != -1) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    int inner = m_InnerRec.GetFieldHandle(innerName);
    if (inner < 0) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    // The inner handle is stored before the outer name is checked, so an unknown outer name raises
    // with this slot holding only its inner side; later calls then skip this slot.
    m_pInnerFields[slot] = inner;
    int outer = m_OuterRec.GetFieldHandle(outerName);
    if (outer < 0) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    m_pOuterFields[slot] = outer;
    // Example: an outer width of 12 and an inner width of 10 give 2, which is noted in the
    // warning; an equal or narrower outer field returns 0 or a negative value without a note.
    int difference =
        m_OuterRec.GetFieldWidthByHandle(outer) - m_InnerRec.GetFieldWidthByHandle(inner);
    if (difference >= 1) {
      m_Warning.AppendFormattedData(
          "      Data Source Input field: %s is %d chars longer than Record Prototype field: %s\n",
          outerName, difference, innerName);
    }
    return difference;
  });
}

void CQmsFieldMap::RemoveNullMappings() {
  // Compacts in place and keeps entry order; entries past the new size keep stale values but are
  // never read, because every reader stops at m_lMapSize.
  int32_t kept = 0;
  for (int32_t i = 0; i < m_lMapSize; i++) {
    if (m_pInnerFields[i] == -1 || m_pOuterFields[i] == -1) continue;
    m_pInnerFields[kept] = m_pInnerFields[i];
    m_pOuterFields[kept] = m_pOuterFields[i];
    kept++;
  }
  m_lMapSize = kept;
}

void CQmsFieldMap::FillMappedFields(CQmsRecord& inner, CQmsRecord& outer) {
  QmsGuarded(QMS_SITE(kClass, "FillMappedFields", "FillMappedFields failed"), [&] {
    if (inner.GetCount() < 1) QmsRaise(QMS_SEVERE_PROTOTYPE_INVALID);
    // The map may not have more entries than the target record has fields; entries with a negative
    // side are passed over, so a map filled by MapFromFieldToField can be applied before
    // compaction.
    if (m_lMapSize > inner.GetCount()) QmsRaise(QMS_SEVERE_INVALID_FIELD_MAP);
    for (int32_t i = 0; i < m_lMapSize; i++) {
      if (m_pInnerFields[i] < 0 || m_pOuterFields[i] < 0) continue;
      inner.SetFieldByHandle(m_pInnerFields[i], *outer.GetFieldByHandle(m_pOuterFields[i]));
    }
  });
}

void CQmsFieldMap::Clear() {
  m_InnerRec.Clear();
  m_OuterRec.Clear();
  m_lMapSize = 0;
  FreeArrays();
}

bool CQmsFieldMap::GetOneMapping(int i, int& inner, int& outer) const {
  if (i < 0 || i >= m_lMapSize) {
    inner = outer = -1;
    return false;
  }
  inner = m_pInnerFields[i];
  outer = m_pOuterFields[i];
  return true;
}

int CQmsFieldMap::GetInnerMapping(int i) const {
  return (i >= 0 && i < m_lMapSize) ? m_pInnerFields[i] : -1;
}

int CQmsFieldMap::GetOuterMapping(int i) const {
  return (i >= 0 && i < m_lMapSize) ? m_pOuterFields[i] : -1;
}

// A linear scan that returns the first match; when several entries name the same outer handle, the
// later partners are reachable only through ConvertOuterToInnerFlds.
int CQmsFieldMap::ConvertOuterToInnerFld(int outer) const {
  for (int32_t i = 0; i < m_lMapSize; i++) {
    if (m_pOuterFields[i] == outer) return m_pInnerFields[i];
  }
  return -1;
}

int CQmsFieldMap::ConvertInnerToOuterFld(int inner) const {
  for (int32_t i = 0; i < m_lMapSize; i++) {
    if (m_pInnerFields[i] == inner) return m_pOuterFields[i];
  }
  return -1;
}

// Writes the n matches followed by -1 at inners[n], so the buffer needs n + 1 slots; with no
// match, only inners[0] is set, to -1.
void CQmsFieldMap::ConvertOuterToInnerFlds(int outer, int* inners) const {
  if (inners == nullptr) return;
  int n = 0;
  for (int32_t i = 0; i < m_lMapSize; i++) {
    if (m_pOuterFields[i] == outer) inners[n++] = m_pInnerFields[i];
  }
  inners[n] = -1;
}

// Each record opens, writes and closes the log in turn, and then the map's entries go to this
// object's own dump; the column header appears only when verbose, but the rows are always written.
void CQmsFieldMap::Dump(QBOOL verbose) {
  QmsGuarded(QMS_SITE(kClass, "Dump", "Dump failed"), [&] {
    m_InnerRec.OpenDump(kDumpFile);
    m_InnerRec.PutDumpMessage("InnerRec:\n\n");
    m_InnerRec.Dump(verbose);
    m_InnerRec.CloseDump();
    m_OuterRec.OpenDump(kDumpFile);
    m_OuterRec.PutDumpMessage("OuterRec:\n\n");
    m_OuterRec.Dump(verbose);
    m_OuterRec.CloseDump();
    PutDumpData("\nMapSize: %d\n", int(m_lMapSize));
    if (verbose) {
      PutDumpData("CQmsFieldMap ID: %d\n", int(GetObjectID()));
      PutDumpMessage("\n   i   InnerMap[i]   OuterMap[i]");
      PutDumpMessage("\n -------------------------------\n");
    }
    for (int32_t i = 0; i < m_lMapSize; i++) {
      PutDumpData("%4d %10d    %10d\n", int(i), m_pInnerFields[i], m_pOuterFields[i]);
    }
  });
}
