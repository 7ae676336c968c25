// The mesh table of the datum shift, read from a table of the library
// (datum_mesh.h).
#include "mapfile/tables/datum_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/path.h"
#include "mapfile/foundation/value.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/table.h"

namespace layerio {

namespace {

// ReadRows needs at least this many columns and reads only the first three; any further column is
// ignored.
constexpr uint32_t kMeshColumns = 3;  // code, latitude shift, longitude shift

struct MeshRow {
  uint32_t code;
  double latSeconds, lonSeconds;
};

bool ByCode(const MeshRow& a, const MeshRow& b) { return a.code < b.code; }

}  // namespace

// Owns the opened table and its rows sorted by code, so Cell can binary-search them; `mesh`
// carries this object as its context, so it lives as long as the object.
struct MeshTableFile {
  MeshTable mesh;
  TableObject* table = nullptr;
  std::vector<MeshRow> rows;  // by code
};

namespace {

// Finds the row with this code by lower_bound on the sorted rows: with codes 3, 5, 9, code 5 gives
// its shifts and true, code 6 lands on 9 and gives false with the outputs untouched.
bool Cell(const void* context, uint32_t code, double* latSeconds, double* lonSeconds) {
  const auto& rows = static_cast<const MeshTableFile*>(context)->rows;
  const MeshRow key = {code, 0, 0};
  auto it = std::lower_bound(rows.begin(), rows.end(), key, ByCode);
  if (it == rows.end() || it->code != code) return false;
  *latSeconds = it->latSeconds;
  *lonSeconds = it->lonSeconds;
  return true;
}

// A Char value that holds nothing but blanks reads as 0; it is no code.
bool Blank(const FieldDef& field) {
  if (field.value.kind != kFieldChar) return false;
  char text[256];
  ValueCopyText(text, &field.value, sizeof text);
  for (const char* p = text; *p; ++p)
    if (*p != ' ') return false;
  return true;
}

// Fails on a blank Char, on a value that does not convert, and on an infinite or NaN result.
bool Number(const FieldDef& field, double* out) {
  return !Blank(field) && ValueToDouble(&field.value, out, 0) && std::isfinite(*out);
}

void PushRowFault(const char* path, uint32_t row, const char* fault) {
  char text[96];
  std::snprintf(text, sizeof text, "row %u: %s", row, fault);
  ErrorPush(kErrorSeverity, kErrGridDamaged, path, text);
}

// Every row of the open table into `rows`, by code; false with the fault
// pushed.
bool ReadRows(const char* path, TableObject* table, std::vector<MeshRow>* rows) {
  if (table->fieldCount < kMeshColumns) {
    ErrorPush(kErrorSeverity, kErrGridDamaged, path, "fewer than three columns");
    return false;
  }
  const uint32_t count = TableRowCount(table);
  try {
    rows->reserve(count);
  } catch (const std::bad_alloc&) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return false;
  }
  // Rows are 1-based; deleted rows are skipped and add nothing.
  for (uint32_t row = 1; row <= count; ++row) {
    uint8_t deleted = 0;
    if (!DataSourceRead(&table->source, table->fields, row, &deleted)) return false;
    if (deleted) continue;
    double code, lat, lon;
    if (!Number(table->fields[0], &code) || !MeshCodeValid(code)) {
      PushRowFault(path, row, "not a mesh code");
      return false;
    }
    if (!Number(table->fields[1], &lat) || !Number(table->fields[2], &lon)) {
      PushRowFault(path, row, "shift not a number");
      return false;
    }
    rows->push_back({uint32_t(code), lat, lon});
  }
  // Sorting brings equal codes side by side, so one pass over neighbours finds repeats: codes 5,
  // 3, 5 sort to 3, 5, 5 and the read fails with "mesh code 00000005 twice".
  std::stable_sort(rows->begin(), rows->end(), ByCode);
  for (size_t i = 1; i < rows->size(); ++i) {
    if ((*rows)[i].code == (*rows)[i - 1].code) {
      char text[64];
      std::snprintf(text, sizeof text, "mesh code %08u twice", (*rows)[i].code);
      ErrorPush(kErrorSeverity, kErrGridDamaged, path, text);
      return false;
    }
  }
  return true;
}

}  // namespace

// Every row is read once here and kept in memory; the data source is released as soon as reading
// ends, and the table stays open until MeshTableClose.
MeshTableFile* MeshTableOpen(const char* path) {
  if (!path || !path[0]) {
    ErrorPush(kErrorSeverity, kErrFileNotFound, "", nullptr);
    return nullptr;
  }
  FileHandle definition = FileTableAddName(path, kFileKindTable);
  if (!definition) return nullptr;
  TableObject* table = TableDefinitionOpen(definition);
  // Once the definition has opened, TableClose is the only cleanup on the later failure paths;
  // FileRelease is called only here.
  if (!table) {
    FileRelease(definition);
    return nullptr;
  }
  MeshTableFile* file = new (std::nothrow) MeshTableFile;
  if (!file) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    TableClose(table);
    return nullptr;
  }
  bool read = false;
  // If the source fails to open, `read` stays false and the open fails.
  if (DataSourceOpen(&table->source, kFileModeRead)) {
    read = ReadRows(path, table, &file->rows);
    DataSourceRelease(&table->source);
  }
  if (!read) {
    TableClose(table);
    delete file;
    return nullptr;
  }
  // Named, hidden and made read-only before it joins list 0; MeshTableClose removes it from that
  // same list.
  std::snprintf(table->name, sizeof table->name, "%s", kMeshTableName);
  table->hidden = 1;
  table->readOnly = 1;
  TableListAdd(0, table);
  file->table = table;
  file->mesh = {file, Cell};
  return file;
}

const MeshTable* MeshTableOf(const MeshTableFile* file) { return &file->mesh; }

// Null is accepted and does nothing.
void MeshTableClose(MeshTableFile* file) {
  if (!file) return;
  TableListRemove(0, file->table);
  TableClose(file->table);
  delete file;
}

}  // namespace layerio
