// The exported field-index entries: creating and dropping a column's index,
// listing the indexed columns and searching an index by a key text.
//
// PXFindIndexed keeps its place in the field's index cursor: after a mode-1
// search the cursor stands on the first match, or after the last entry when
// nothing matched, and each mode-2 call moves on while the key stays equal.
// So a mode-2 call needs no copy of the sought key, and one after the last
// match keeps answering "not found". The handle's bits record which fields
// a search was started on (cleared by inserts and updates, which move rows
// under the cursors).
#include <cstdio>
#include <cstring>
#include <string>

#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/pxindex.h"
#include "mapfile/tables/rowchange.h"
#include "mapfile/tables/tabdef.h"

namespace layerio {

using Slot = HandleSlot;

namespace {

constexpr uint16_t kFail = 0;
constexpr uint16_t kFound = 1;
constexpr uint16_t kNotFound = 2;
constexpr uint16_t kNotStarted = 3;
constexpr uint32_t kFindFirst = 1;
constexpr uint32_t kFindNext = 2;
constexpr uint32_t kSearchBits = kIndexSearchBytes * 8;

void Push(int16_t code) { ErrorPush(kErrorSeverity, code, nullptr, nullptr); }

// The field of a 1-based field number, null (644 pushed) when out of range.
FieldDef* FieldOf(Slot& slot, uint32_t field) {
  TableObject* table = slot.table;
  if (!table || field < 1 || field > table->fieldCount) {
    Push(kErrBadHandle);
    return nullptr;
  }
  return &table->fields[field - 1];
}

// Fields past the handle's bits have no mark: a search on them counts as
// started.
bool SearchStarted(const Slot& slot, uint32_t field) {
  uint32_t bit = field - 1;
  if (bit >= kSearchBits) return true;
  return (slot.indexSearch[bit / 8] >> (bit % 8)) & 1;
}

void MarkSearchStarted(Slot& slot, uint32_t field) {
  uint32_t bit = field - 1;
  if (bit < kSearchBits) slot.indexSearch[bit / 8] |= uint8_t(1u << (bit % 8));
}

// Makes the key of a key text in the field's index key buffer.
bool MakeKey(IndexFile* file, const FieldDef& f, const char* text) {
  FieldIndex* index = f.index;
  size_t size = std::strlen(text) + 1;
  auto* unquoted = static_cast<char*>(MemAlloc(size));
  if (!unquoted) {
    Push(kErrNoMemory);
    return false;
  }
  StrUnquote(unquoted, text, nullptr, size);
  Value value{};
  bool ok = ValueParseField(unquoted, f.value.kind, int(std::strlen(unquoted)), f.decimals, 1,
                            &value, 0) != 0;
  ok = ok && IndexKeyMake(&value, &index->key, f.decimals, file->stamp);
  ValueFree(&value);
  MemFree(unquoted);
  return ok;
}

uint16_t FindFirst(IndexFile* file, FieldIndex* index, uint32_t* row) {
  uint8_t sought[kIndexMaxKey];
  const size_t length = index->key.length;
  std::memcpy(sought, index->key.bytes, length);
  if (IndexMoveCursor(file, index, kIndexSeek, nullptr) && index->key.row &&
      std::memcmp(sought, index->key.bytes, length) == 0) {
    *row = index->key.row;
    return kFound;
  }
  IndexMoveCursor(file, index, kIndexAfterLast, nullptr);
  index->key.row = 0;
  return kNotFound;
}

uint16_t FindNext(IndexFile* file, FieldIndex* index, uint32_t* row) {
  if (index->key.row == 0) return kNotFound;
  uint8_t current[kIndexMaxKey];
  const size_t length = index->key.length;
  std::memcpy(current, index->key.bytes, length);
  if (IndexMoveCursor(file, index, kIndexNext, nullptr) && index->key.row &&
      std::memcmp(current, index->key.bytes, length) == 0) {
    *row = index->key.row;
    return kFound;
  }
  IndexMoveCursor(file, index, kIndexAfterLast, nullptr);
  index->key.row = 0;
  return kNotFound;
}

// Rewrites the definition of a table that has one.
bool DefinitionRewrite(TableObject* table) {
  return table->defFile <= 0 || table->source.kind == kDataRemote || TableDefWrite(table);
}

// Forgets a field's index in memory: the definition no longer names it.
void ForgetIndex(FieldDef& f) {
  if (!f.index) return;
  IndexKeyFree(&f.index->key);
  MemFree(f.index);
  f.index = nullptr;
}

// Whether any field but `field` (0-based) is indexed.
bool OtherIndexes(const TableObject* t, uint32_t field) {
  for (uint32_t i = 0; i < t->fieldCount; ++i)
    if (i != field && t->fields[i].index) return true;
  return false;
}

}  // namespace

// 104: 1 when the field has an index afterwards.
uint16_t PXCreateIndexIntern(Slot& slot, uint32_t field) {
  FieldDef* f = FieldOf(slot, field);
  if (!f) return kFail;
  TableObject* t = slot.table;
  // A loading table's rows are committed before an index is built over
  // them; the build is a change of the table's files of its own.
  if (t->loading && !TableChangesEnd(t, true)) return kFail;
  RowChange change;
  if (!RowChangeBegin(t, &change)) return kFail;
  const bool hadFile = t->indexes != nullptr;
  const bool made = FieldIndexCreate(t, field - 1, 0, nullptr, nullptr) != 0;
  // A new file stays open in the handle's mode, as one opened with the
  // table would.
  if (made && !hadFile && t->indexes) {
    int mode = slot.mode == kModeReadWrite ? kFileModeWrite : kFileModeRead;
    IndexFileReopen(t->indexes, mode);
  }
  if (!RowChangeEnd(t, &change)) return kFail;
  return made && f->index ? 1 : kFail;
}

// 108. The definition says which indexes a table has: once it names the
// index no more, the index is dropped, and the call says so. So it is
// rewritten first (a new file renamed over it, whole or not at all), and
// its result is the call's: a failure leaves the index named and whole.
// What follows only frees the index's room: the last index's file goes
// (a removal, which needs no room), or the pages of one of several are
// freed in its file, a change of the table's files whose failure (a full
// disk) leaves them whole and named by nothing.
uint16_t PXDropIndexIntern(Slot& slot, uint32_t field) {
  std::memset(slot.indexSearch, 0, sizeof slot.indexSearch);
  FieldDef* f = FieldOf(slot, field);
  if (!f) return kFail;
  if (!f->index) return 1;
  TableObject* t = slot.table;
  const bool last = !OtherIndexes(t, field - 1);
  // The last index's file leaves the table's files: what they hold is
  // committed and their group ended first, so that no journal names a
  // file about to go.
  if ((t->loading || last) && !TableChangesEnd(t, true)) return kFail;
  RowChange change;
  if (!last && !RowChangeBegin(t, &change)) return kFail;
  FieldIndex* index = f->index;
  f->index = nullptr;
  const bool unnamed = DefinitionRewrite(t);
  f->index = index;
  if (!unnamed) {
    if (!last) RowChangeEnd(t, &change);
    return kFail;
  }
  if (last) {
    ForgetIndex(*f);
    if (IndexFile* file = t->indexes) {
      file->deleteOnClose = 1;
      IndexFileClose(file);
      t->indexes = nullptr;
      t->indexFile = 0;
    }
    ErrorClear();
    return 1;
  }
  const bool freed = FieldIndexDrop(t, field - 1) != 0;
  const bool ended = RowChangeEnd(t, &change) != 0;
  ForgetIndex(*f);
  if (!freed || !ended) ErrorClear();  // the index is dropped all the same
  return 1;
}

// 122: "name<TAB>number" per indexed field, joined by TABs.
uint16_t PXGetIndexListIntern(Slot& slot, char* text) {
  if (!text) {
    Push(kErrBadHandle);
    return kFail;
  }
  text[0] = '\0';
  char* end = text;
  TableObject* t = slot.table;
  for (uint32_t i = 0; i < t->fieldCount; ++i) {
    const FieldDef& f = t->fields[i];
    if (!f.index) continue;
    if (end != text) *end++ = '\t';
    end += std::sprintf(end, "%s%c%d", f.name, '\t', int(f.index->number));
  }
  return 1;
}

// 131
uint32_t PXGetFieldIndexIdIntern(Slot& slot, uint32_t field) {
  TableObject* t = slot.table;
  if (!t || field < 1 || field > t->fieldCount) return 0;
  const FieldIndex* index = t->fields[field - 1].index;
  return index ? index->number : 0;
}

// 132: 1 found, 2 not found, 3 mode 2 before a mode-1 search of the field.
uint16_t PXFindIndexedIntern(Slot& slot, uint32_t field, const char* key, uint32_t how,
                             uint32_t* row) {
  if (row) *row = 0;
  FieldDef* f = FieldOf(slot, field);
  if (!f) return kFail;
  IndexFile* file = slot.table->indexes;
  if (!f->index || !file) {
    if (f->namedIndex) {
      // Not a field without an index: one the definition names that its
      // file cannot give.
      char path[kPathCapacity] = "";
      FilePath(slot.table->defFile, path);
      PathSetKindExtension(path, kFileKindIndex);
      const std::string why = "the definition names index " + std::to_string(f->namedIndex) +
                              " for it, but " + path +
                              " cannot be read (it is missing, damaged or cut short), so the "
                              "index is not used; create the index again to use it";
      ErrorPush(kErrorSeverity, kErrIndexNone, f->name, why.c_str());
      return kFail;
    }
    Push(kErrIndexNone);
    return kFail;
  }
  if ((how != kFindFirst && how != kFindNext) || !row || (how == kFindFirst && !key)) {
    Push(kErrBadHandle);
    return kFail;
  }
  if (how == kFindNext && !SearchStarted(slot, field)) return kNotStarted;
  if (!IndexFileAcquire(file, kFileModeRead)) return kFail;
  uint16_t result = kFail;
  if (how == kFindFirst) {
    MarkSearchStarted(slot, field);
    if (MakeKey(file, *f, key)) result = FindFirst(file, f->index, row);
  } else {
    result = FindNext(file, f->index, row);
  }
  IndexFileRelease(file);
  return result;
}

}  // namespace layerio
