// The key index a data-source driver keeps of its rows: one field index in
// a temporary field-index file, with a key buffer of its own for the keys it
// is asked to make.
#include <new>

#include "mapfile/tables/fieldindex.h"

namespace layerio {

struct KeyIndex {
  IndexFile* file = nullptr;
  FieldIndex field{};  // the tree, its cursor and its key buffer
  IndexKey made{};     // the key of the last KeyIndexKeyOf
  bool madeReady = false;
};

int KeyIndexKeyLength(uint8_t type, int width) { return IndexKeyLength(type, width, 1); }

KeyIndex* KeyIndexCreate(uint8_t type, int width, int decimals) {
  auto* index = new (std::nothrow) KeyIndex();
  if (!index) return nullptr;
  index->file = IndexFileCreate(nullptr, nullptr, 0, 1);
  const int number = index->file ? IndexAdd(index->file, type, width, 0) : 0;
  if (!number || !IndexKeyInitForField(&index->field.key, type, width)) {
    KeyIndexFree(index);
    return nullptr;
  }
  index->field.number = uint16_t(number);
  index->field.key.decimals = uint8_t(decimals);
  return index;
}

void KeyIndexFree(KeyIndex* index) {
  if (!index) return;
  IndexKeyFree(&index->field.key);
  if (index->madeReady) IndexKeyFree(&index->made);
  if (index->file) IndexFileClose(index->file);
  delete index;
}

const Value* KeyIndexKeyOf(KeyIndex* index, const Value* value) {
  if (!index) return nullptr;
  if (index->madeReady) IndexKeyFree(&index->made);
  index->madeReady =
      IndexKeyInitForField(&index->made, index->field.key.type, index->field.key.width) != 0;
  if (!index->madeReady ||
      !IndexKeyMake(value, &index->made, index->field.key.decimals, index->file->stamp))
    return nullptr;
  return &index->made.value;
}

int16_t KeyIndexInsert(KeyIndex* index, const Value* value, uint32_t row) {
  return index && IndexInsert(index->file, &index->field, value, row) ? 1 : 0;
}

int16_t KeyIndexDelete(KeyIndex* index, const Value* value, uint32_t row) {
  return index && IndexDelete(index->file, &index->field, value, row) ? 1 : 0;
}

uint32_t KeyIndexFind(KeyIndex* index, const Value* value) {
  int equal = 0;
  if (!index ||
      !IndexKeyMake(value, &index->field.key, index->field.key.decimals, index->file->stamp))
    return 0;
  if (!IndexMoveCursor(index->file, &index->field, kIndexSeek, &equal) || !equal) return 0;
  return index->field.key.row;
}

}  // namespace layerio
