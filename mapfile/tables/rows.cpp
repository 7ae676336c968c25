// Rows, fields and the row text of an open native table: the counts, the
// public field records, and reading, appending and rewriting one row with
// its map object.
//
// The row text is the values of one row in field order joined by TABs, with
// no TAB after the last; numbers stand bare, every other value in double
// quotes with inner quotes doubled (bare under the raw-text switch). A row
// whose text would not fit the 4,000-character output reads as 0 without an
// error: the caller learns only that the row cannot cross as text.
//
// Numbers cross with every digit their field keeps: Decimal with its
// decimals, Float as the shortest text that reads back to the same double,
// Integer and Smallint whole; a Decimal or Float without a number as the
// empty text, both ways. A
// row whose number does not fit its field (here, or in the data file's
// field) is refused whole: nothing is written and the field and value are
// on the error stack. So is a row whose date cannot be read (no such day,
// or a form the date parser does not know), under the foundation's "not
// convertible" code, rather than being stored as the empty date.
//
// The field indexes follow the rows, never lead them: an appended row gets
// its keys once the data source holds it, and a rewritten row whose
// write-back fails gets its old keys back. So an index never names a row
// the data does not have, nor values the row does not hold.
#include <charconv>
#include <cstring>
#include <vector>

#include "mapfile/objects/objstore.h"
#include "mapfile/objects/statement.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/interface.h"
#include "mapfile/tables/rows.h"
#include "mapfile/tables/pxobject.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/rowchange.h"
#include "mapfile/tables/table.h"

namespace layerio {

using Slot = HandleSlot;

namespace {

constexpr uint16_t kFail = 0;
constexpr int16_t kErrObjectRecord = 644;  // the record cannot be converted
constexpr int16_t kErrObjectStore = 428;   // the object or definition cannot be written
constexpr int16_t kErrNoMapFile = 1920;
constexpr int16_t kErrRowUnreadable = 1925;
constexpr int16_t kErrNotConvertible = PX_ERROR_NOT_CONVERTIBLE;  // also invalid dates
constexpr uint8_t kTypeNoObject = 0;
// A row whose text, with a TAB or the terminator after it, would reach this
// length does not cross as text.
constexpr size_t kRowTextLimit = kRowTextSize - 1;
constexpr char kQuote[] = "\"";
static_assert(kErrValueRefused == PX_ERROR_VALUE_REFUSED);

void Push(int16_t code) { ErrorPush(kErrorSeverity, code, nullptr, nullptr); }

// Pushes `code` only when the failure below pushed nothing of its own.
void PushIfClean(int16_t code, uint16_t before) {
  if (ErrorCount() == before) Push(code);
}

bool IsNumericType(uint8_t type) {
  return type == kFieldDecimal || type == kFieldInteger || type == kFieldSmallint ||
         type == kFieldFloat;
}

// The row's values into the fields; 1925 when the row cannot be read.
bool ReadRow(TableObject* table, uint32_t row) {
  const uint16_t before = ErrorCount();
  if (row >= 1 && row <= TableRowCount(table) &&
      DataSourceRead(&table->source, table->fields, row, nullptr)) {
    return true;
  }
  PushIfClean(kErrRowUnreadable, before);
  return false;
}

// A field's text as ValueFormatDecimals gives it, made without
// its costs where the result is plain: a text value is read where it lies
// (it needs no copy unless it is too long for the buffer, where the copy
// cuts it) and a whole number is written as "%ld" would write it.
const char* FieldText(const FieldDef& f, char* buffer, size_t* length) {
  const Value& v = f.value;
  switch (v.kind) {
    case kValueText:
    case kValueBorrowedText:
    case kValueFixedText:
    case kValueIdentifier:
    case kValueBorrowedIdentifier: {
      char* p = nullptr;
      ValueData(&v, &p);
      const char* text = p ? p : "";
      *length = strnlen(text, kRowTextSize);
      if (*length < kRowTextSize) return text;
      break;
    }
    case kValueInteger:
    case kValueSmallInt: {
      const long n = v.kind == kValueInteger ? long(v.u.i) : long(v.u.s);
      char* end = std::to_chars(buffer, buffer + 32, n).ptr;
      *end = '\0';
      *length = size_t(end - buffer);
      return buffer;
    }
    case kFieldDecimal:
      if (const char* digits = DecimalDigits(f)) {
        *length = std::strlen(digits);
        return digits;
      }
      break;
    default:
      break;
  }
  ValueFormatDecimals(&v, buffer, kRowTextSize, f.decimals, 0);
  *length = std::strlen(buffer);
  return buffer;
}

// The fields' current values as row text. false (text emptied, nothing
// pushed) when the text would not fit.
bool FormatRow(const TableObject* table, char* out) {
  char* value = RowTextBuffer();
  // Each inner quote doubles, and the quotes enclose the value.
  char quoted[2 * kRowTextSize + 3];
  size_t used = 0;
  out[0] = '\0';
  for (uint32_t i = 0; i < table->fieldCount; ++i) {
    const FieldDef& f = table->fields[i];
    size_t length = 0;
    const char* text = FieldText(f, value, &length);
    if (length + used + 1 >= kRowTextLimit) {
      out[0] = '\0';
      return false;
    }
    if (!IsNumericType(f.value.kind) && !RawTextFlag()) {
      StrQuote(quoted, text, kQuote, sizeof quoted);
      text = quoted;
      length = std::strlen(quoted);
      // The limit holds for the value as it stands, quotes included: the
      // text is never cut short inside a value.
      if (length + used + 1 >= kRowTextLimit) {
        out[0] = '\0';
        return false;
      }
    }
    std::memcpy(out + used, text, length);
    used += length;
    if (i + 1 < table->fieldCount) out[used++] = '\t';
    out[used] = '\0';
  }
  return true;
}

// Refuses a piece its field cannot take: a number as kErrValueRefused, a
// date as not convertible, each with the field's name and the piece.
void RefusePiece(const FieldDef& f, const char* piece) {
  if (f.value.kind != kValueDate) {
    ColumnValueRefused(f, piece);
    return;
  }
  char name[sizeof f.name + 1];
  StrCopyPadded(name, f.name, sizeof name);
  ErrorPush(kErrorSeverity, kErrNotConvertible, name, piece);
}

// The row text's pieces into the fields: unquoted, then parsed by type,
// width and decimals. Fields past the last piece, or all without a text,
// are blanked; pieces past the last field are ignored. An empty piece
// leaves a Decimal or Float without a number. A number piece that
// its field's type cannot hold (not a number, not whole or beyond the range
// of an integer field) or a date piece that is no date refuses the row:
// false, with the field and the piece pushed, since the parser would store
// 0 or the empty date in its place. So does a piece the parser fails on
// for any other reason (a field without its text block).
bool ParseRow(TableObject* table, const char* rowText, bool update = false) {
  std::vector<char> current(update ? kRowTextSize : 0);
  std::vector<char> copy;
  char* next = nullptr;
  if (rowText) {
    copy.assign(rowText, rowText + std::strlen(rowText) + 1);
    next = copy.data();
  }
  for (uint32_t i = 0; i < table->fieldCount; ++i) {
    FieldDef& f = table->fields[i];
    if (!next) {
      ColumnValuesBlank(&f, 1);
      continue;
    }
    char* piece = next;
    char* tab = std::strchr(piece, '\t');
    if (tab) *tab = '\0';
    next = tab ? tab + 1 : nullptr;
    if (piece[0] == kQuote[0]) StrUnquote(piece, piece, kQuote, std::strlen(piece) + 1);
    if (update) {
      size_t length = 0;
      const char* text = FieldText(f, current.data(), &length);
      f.unchanged = std::strlen(piece) == length && std::memcmp(piece, text, length) == 0;
      if (f.unchanged) continue;
    }
    if (!ValueFieldTextFits(piece, f.value.kind, 0)) {
      RefusePiece(f, piece);
      return false;
    }
    const uint16_t before = ErrorCount();
    if (!ValueParseField(piece, f.value.kind, f.width, f.decimals, 0, &f.value, 0)) {
      PushIfClean(kErrNotConvertible, before);
      return false;
    }
    // An empty piece is no number, which a Decimal or Float keeps as such:
    // the parser's 0 would be a value the row never held.
    if ((f.value.kind == kFieldDecimal || f.value.kind == kFieldFloat) &&
        piece[std::strspn(piece, " ")] == '\0')
      f.value.u.d = kValueNoNumber;
    DecimalDigitsSet(&f, piece);
  }
  return true;
}

// Copies of a row's values, made before they are overwritten so that their
// index keys can be removed or put back later.
class SavedRow {
 public:
  explicit SavedRow(const TableObject* table) {
    fields_.assign(table->fields, table->fields + table->fieldCount);
    for (FieldDef& f : fields_) {
      const Value original = f.value;
      std::memset(&f.value, 0, sizeof f.value);
      if (!ValueCopy(&f.value, &original)) ok_ = false;
    }
  }
  ~SavedRow() {
    for (FieldDef& f : fields_) ValueFree(&f.value);
  }
  SavedRow(const SavedRow&) = delete;
  SavedRow& operator=(const SavedRow&) = delete;

  bool ok() const { return ok_; }
  const FieldDef* fields() const { return fields_.data(); }
  // Gives the table's fields their saved values again.
  void Restore(TableObject* table) const {
    for (uint32_t i = 0; i < table->fieldCount; ++i) {
      ValueAssign(&table->fields[i].value, &fields_[i].value, 0);
      std::memcpy(table->fields[i].digits, fields_[i].digits, sizeof fields_[i].digits);
      table->fields[i].digitsOf = fields_[i].digitsOf;
    }
  }

 private:
  std::vector<FieldDef> fields_;
  bool ok_ = true;
};

// The object store of a table whose map part is a map file, or null with
// 1920 pushed.
ObjStore* MapFileStore(TableObject* table) {
  ObjStore* store = table->store;
  if (store && store->kind == kObjStoreMapFile) return store;
  Push(kErrNoMapFile);
  return nullptr;
}

const CoordSys* CallerSystem(const Slot& slot) {
  return slot.callerCoordSysDiffers ? &slot.callerCoordSys : nullptr;
}

// The slot's kept read cursor for a map-file store, made on first use, or
// null (the caller opens one of its own). A table read row by row then
// keeps its block buffers, its last blocks and its coordinate buffer from
// row to row. A cursor of another store, or of a map opened again since,
// is let go first: its blocks are not this map's.
ObjStoreCursor* KeptCursor(Slot& slot, ObjStore* store) {
  if (store->kind != kObjStoreMapFile) return nullptr;
  if (slot.persistentCursor && slot.cursor && slot.cursorStore == store &&
      slot.cursorSerial == store->map.serial)
    return static_cast<ObjStoreCursor*>(slot.cursor);
  SlotCursorFree(slot);
  auto* cursor = static_cast<ObjStoreCursor*>(MemAlloc(sizeof(ObjStoreCursor)));
  if (!cursor) return nullptr;
  if (!ObjStoreCursorOpen(cursor, store)) {
    MemFree(cursor);
    return nullptr;
  }
  slot.cursor = cursor;
  slot.cursorStore = store;
  slot.cursorSerial = store->map.serial;
  slot.persistentCursor = 1;
  return cursor;
}

// The row's object into a public record (all zero when the row has none).
// false when no cursor can be had, the read fails or the object cannot be
// carried by the record.
bool FetchObject(Slot& slot, uint32_t row, PXObject* out) {
  std::memset(out, 0, sizeof *out);
  TableObject* table = slot.table;
  ObjStore* store = table->store;
  if (!store) return true;
  ObjStoreCursor own;
  ObjStoreCursor* cursor = KeptCursor(slot, store);
  if (!cursor) {
    if (!ObjStoreCursorOpen(&own, store)) return false;
    cursor = &own;
  }
  GeomObject object;
  GeomObjectInit(&object, kGeomNone);
  const uint16_t before = ErrorCount();
  bool ok = true;
  if (ObjStoreReadObject(cursor, store, int32_t(row), 1, &object, nullptr)) {
    if (object.kind != kGeomNone) {
      const CoordSys* tableCs = ObjStoreCoordSys(store);
      ok = ObjectToPublic(&object, out, tableCs, CallerSystem(slot)) != 0;
      if (!ok) std::memset(out, 0, sizeof *out);
      if (ok && slot.echoFile) {
        const ObjWriteTransform transform{tableCs, 0, 0};
        ObjWriteByKind(slot.echoFile, &object, &transform, nullptr, 0);
      }
    }
  } else {
    // No object for the row, or a read that failed.
    ok = ErrorCount() == before;
  }
  GeomObjectFree(&object);
  if (cursor == &own) ObjStoreCursorClose(&own, store);
  return ok;
}

// Raises the table's versions to what the object needs and writes the
// definition again when they rose.
bool VersionsFor(TableObject* table, const GeomObject* object) {
  const TableVersions in{table->version, table->readEntireVersion, table->editVersion};
  TableVersions out{};
  if (!TableVersionsForObject(&in, &out, object, table)) return true;
  table->version = out.table;
  table->readEntireVersion = out.readEntire;
  table->editVersion = out.edit;
  if (TableDefWrite(table)) return true;
  Push(kErrObjectStore);
  return false;
}

// A record of type 0 or "none" (200) stands for no object.
bool RecordIsNone(const PXObject* record) {
  const uint8_t type = record->u.bytes[PX_OBJECT_TYPE];
  return type == kTypeNoObject || type == PX_OBJECT_NONE;
}

// The caller's record as the store's object; 644 when it cannot be
// converted.
bool ConvertRecord(const Slot& slot, const ObjStore* store, const PXObject* record,
                   GeomObject* object) {
  if (ObjectFromPublic(record, object, CallerSystem(slot), ObjStoreCoordSys(store))) return true;
  Push(kErrObjectRecord);
  return false;
}

enum class ObjectStep { kInsert, kReplace, kDelete };

// Stores a converted object as the row's (or removes the row's object); 428
// after whatever the store reported.
bool StoreObject(TableObject* table, ObjStore* store, uint32_t row, GeomObject* object,
                 ObjectStep step) {
  if (step != ObjectStep::kDelete && !VersionsFor(table, object)) return false;
  ObjStoreIndexCursor cursor{};
  bool ok = ObjStoreIndexCursorOpen(&cursor, store) != 0;
  if (ok) {
    switch (step) {
      case ObjectStep::kInsert:
        ok = ObjStoreInsertObject(&cursor, store, object, int32_t(row), 0) != 0;
        break;
      case ObjectStep::kReplace:
        ok = ObjStoreUpdateObject(&cursor, store, object, int32_t(row), 0) != 0;
        break;
      case ObjectStep::kDelete:
        ok = ObjStoreDeleteObject(&cursor, store, int32_t(row)) != 0;
        break;
    }
  }
  ObjStoreIndexCursorClose(&cursor, store);
  if (!ok) Push(kErrObjectStore);
  return ok;
}

// A map object that frees itself.
struct ScopedObject {
  ScopedObject() { GeomObjectInit(&object, kGeomNone); }
  ~ScopedObject() { GeomObjectFree(&object); }
  ScopedObject(const ScopedObject&) = delete;
  ScopedObject& operator=(const ScopedObject&) = delete;
  GeomObject object;
};

// The table's row count after an append reaches the object store, whose
// .ID file must cover every row when the backing is closed.
void NoteAppend(TableObject* table) {
  table->rowCount = table->source.rowCount;
  if (ObjStore* store = table->store) {
    const int32_t last = int32_t(table->source.rowCount);
    if (store->table) store->table->lastRow = last;
    store->ids.lastRow = last;
  }
}

// Sets a read row's values from a row text and writes it back, with its
// keys moved from the old values to the new ones. Whatever fails, the row,
// its keys and the fields keep the old values.
bool RewriteValues(TableObject* table, uint32_t row, const char* rowText) {
  const bool indexed = TableHasIndexes(table) != 0;
  SavedRow old(table);
  if (!old.ok()) return false;
  struct Unmark {
    TableObject* table;
    ~Unmark() {
      for (uint32_t i = 0; i < table->fieldCount; ++i) table->fields[i].unchanged = 0;
    }
  } unmark{table};
  if (!ParseRow(table, rowText, true) || !TableDefReadyForWrite(table, 1)) {
    old.Restore(table);
    return false;
  }
  TableNoteChange(table);
  if (indexed) {
    // The old keys go before the new ones come in, so that a unique index
    // compares the new values with the other rows only. A key already
    // missing is no reason to stop.
    TableIndexesDeleteRow(table, old.fields(), row);
    if (!TableIndexesInsertRow(table, table->fields, row)) {
      TableIndexesInsertRow(table, old.fields(), row);
      old.Restore(table);
      return false;
    }
  }
  if (DataSourceUpdate(&table->source, table->fields, row)) return true;
  if (indexed) {
    TableIndexesDeleteRow(table, table->fields, row);
    TableIndexesInsertRow(table, old.fields(), row);
  }
  old.Restore(table);
  return false;
}

void ClearSearchMarks(Slot& slot) { std::memset(slot.indexSearch, 0, sizeof slot.indexSearch); }

bool NullOutput(const void* out) {
  if (out) return false;
  Push(kErrBadHandle);
  return true;
}

}  // namespace

// 113: either output may be null.
uint16_t PXFetchRowIntern(HandleSlot& slot, uint32_t row, char* rowText, PXObject* object) {
  if (rowText) rowText[0] = '\0';
  if (object) std::memset(object, 0, sizeof *object);
  TableObject* t = slot.table;
  if (!ReadRow(t, row)) return kFail;
  if (rowText && !FormatRow(t, rowText)) return kFail;
  if (object && !FetchObject(slot, row, object)) return kFail;
  return 1;
}

// 115: one record per field; the spare byte is the caller's.
uint16_t PXGetFieldInfoIntern(HandleSlot& slot, PXFieldInfo* fields) {
  const TableObject* t = slot.table;
  if (t->fieldCount == 0) return 1;
  if (NullOutput(fields)) return kFail;
  for (uint32_t i = 0; i < t->fieldCount; ++i) {
    const FieldDef& f = t->fields[i];
    PXFieldInfo& out = fields[i];
    std::memset(out.name, 0, sizeof out.name);
    std::memcpy(out.name, f.name, strnlen(f.name, sizeof out.name - 1));
    out.type = f.value.kind;
    out.width = f.width;
    out.decimals = f.decimals;
    out.indexed = f.index ? 1 : 0;
  }
  return 1;
}

// 125
uint16_t PXGetFieldCountIntern(HandleSlot& slot, uint32_t* fields) {
  if (NullOutput(fields)) return kFail;
  *fields = slot.table->fieldCount;
  return 1;
}

// 127
uint16_t PXGetRowCountIntern(HandleSlot& slot, uint32_t* rows) {
  if (NullOutput(rows)) return kFail;
  *rows = TableRowCount(slot.table);
  return 1;
}

// 134: the new row's number, also when only its keys or its object could
// not be stored (the row stays); 0 when no row was added, as when a write
// failed (881): the row is then not kept at all. A record of type 200 gives
// the row no object, as type 0 does.
uint16_t PXInsertRowIntern(HandleSlot& slot, const char* rowText, const PXObject* object,
                           uint32_t* row) {
  if (row) *row = 0;
  ClearSearchMarks(slot);
  TableObject* t = slot.table;
  // The record is checked and converted before the row is added, so that a
  // record that cannot be stored adds no row.
  const bool withObject = object && !RecordIsNone(object);
  ObjStore* store = nullptr;
  ScopedObject converted;
  if (withObject) {
    if (!(store = MapFileStore(t))) return kFail;
    if (!ConvertRecord(slot, store, object, &converted.object)) return kFail;
  }
  if (!ParseRow(t, rowText) || !TableDefReadyForWrite(t, 0)) return kFail;
  RowChange change;
  if (!RowChangeBegin(t, &change)) return kFail;
  uint32_t added = 0;
  if (!DataSourceInsert(&t->source, t->fields, &added)) {
    RowChangeEnd(t, &change);
    return kFail;
  }
  TableNoteChange(t);
  NoteAppend(t);
  bool ok = TableIndexesInsertRow(t, t->fields, added) != 0;
  if (withObject && !StoreObject(t, store, added, &converted.object, ObjectStep::kInsert))
    ok = false;
  // A row whose writes did not all reach the disk is not added.
  if (!RowChangeEnd(t, &change)) return kFail;
  if (row) *row = added;
  return ok ? 1 : kFail;
}

// 143: without a row text the values stay; without a record the object
// stays. A record of type 0 or 200 removes the row's object.
uint16_t PXUpdateRowIntern(HandleSlot& slot, uint32_t row, const char* rowText,
                           const PXObject* object) {
  ClearSearchMarks(slot);
  TableObject* t = slot.table;
  ObjStore* store = nullptr;
  ScopedObject converted;
  const bool removeObject = object && RecordIsNone(object);
  if (object) {
    if (!(store = MapFileStore(t))) return kFail;
    if (!removeObject && !ConvertRecord(slot, store, object, &converted.object)) return kFail;
  }
  RowChange change;
  if (!RowChangeBegin(t, &change)) return kFail;
  bool ok = ReadRow(t, row) && (!rowText || RewriteValues(t, row, rowText));
  if (ok && object) {
    TableNoteChange(t);
    const ObjectStep step = removeObject ? ObjectStep::kDelete : ObjectStep::kReplace;
    ok = StoreObject(t, store, row, &converted.object, step);
  }
  // A change whose writes did not all reach the disk is undone.
  if (!RowChangeEnd(t, &change)) return kFail;
  return ok ? 1 : kFail;
}

}  // namespace layerio
