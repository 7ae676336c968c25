// The five metadata entries of the interface. Changes stay in the open
// table's tree until PXSaveMetadata writes the definition again.
#include <algorithm>
#include <cstring>
#include <string>

#include "mapfile/tables/interface.h"
#include "mapfile/tables/pxmetadata.h"
#include "mapfile/tables/metadata.h"
#include "mapfile/tables/tabdef.h"
#include "mapfile/tables/table.h"

namespace layerio {


namespace {

constexpr uint16_t kFail = 0;
constexpr int16_t kVersionDroppedFrom = 290;
constexpr int16_t kVersionWithoutMetadata = 100;
constexpr char kReadOnlyKey[] = "\\IsReadOnly";
constexpr char kFalse[] = "FALSE";

void Push(int16_t code) { ErrorPush(kErrorSeverity, code, nullptr, nullptr); }

// The table's tree, or null with 1927 pushed.
MetadataNode* MetadataOrPush(HandleSlot& slot) {
  MetadataNode* root = slot.table ? slot.table->metadata : nullptr;
  if (!root) Push(kErrMetadataNone);
  return root;
}

// Copies at most kMetadataKeyMax bytes of a text without splitting a
// double-byte character.
void CopyCut(char* out, const char* text) {
  size_t n = 0;
  const size_t limit = size_t(kMetadataKeyMax);
  while (text[n]) {
    size_t step = MbsIsLeadByte(text + n) && text[n + 1] ? 2 : 1;
    if (n + step > limit) break;
    n += step;
  }
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// 107: the key and everything below it. A table whose metadata goes and
// whose versions were raised only for it drops back to the oldest version.
uint16_t PXDeleteMetadataKeyIntern(HandleSlot& slot, const char* key) {
  MetadataNode* root = MetadataOrPush(slot);
  if (!root) return kFail;
  if (!MetadataDelete(root, key)) {
    Push(kErrMetadataNoKey);
    return kFail;
  }
  TableObject* t = slot.table;
  if (MetadataIsEmpty(root) && t->editVersion == kVersionDroppedFrom) {
    t->version = t->readEntireVersion = t->editVersion = kVersionWithoutMetadata;
  }
  return 1;
}

// 112: the direct children of the prefix's node, in order.
uint16_t PXEnumMetadataIntern(HandleSlot& slot, const char* prefix, PXMetadataCallback callback) {
  MetadataNode* root = MetadataOrPush(slot);
  if (!root) return kFail;
  const MetadataNode* node = MetadataFind(root, prefix ? prefix : "\\");
  if (!node || !node->child) {
    Push(kErrMetadataNoKey);
    return kFail;
  }
  if (!callback) {
    Push(kErrBadHandle);
    return kFail;
  }
  char name[kMetadataKeyMax + 1];
  char value[kMetadataKeyMax + 1];
  for (const MetadataNode* child = node->child; child; child = child->next) {
    CopyCut(name, child->name);
    std::string joined;
    if (child->value) {
      joined.assign(child->value, child->valueLength);
      joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    }
    CopyCut(value, joined.c_str());
    callback(name, value);
  }
  return 1;
}

// 123: an absent key and a key without a value both give an empty text and
// 0, with nothing pushed.
uint16_t PXGetMetadataValueIntern(HandleSlot& slot, const char* key, char* value, uint32_t size) {
  const MetadataNode* root = slot.table ? slot.table->metadata : nullptr;
  if (!root || !key || !value || size == 0) return kFail;
  int32_t length = MetadataGet(root, key, value, size);
  return length > 0 ? 1 : kFail;
}

// 141: refused without a word when the table is read-only by its metadata.
// The first key of empty metadata makes the table's editability explicit.
uint16_t PXSetMetadataValueIntern(HandleSlot& slot, const char* key, const char* value) {
  MetadataNode* root = slot.table ? slot.table->metadata : nullptr;
  if (!root) return kFail;
  MetadataFlags flags;
  MetadataReadFlags(root, &flags);
  if (flags.readOnly) return kFail;
  const bool wasEmpty = MetadataIsEmpty(root);
  if (!MetadataSet(root, key, value)) return kFail;
  if (wasEmpty && !MetadataStore(root, kReadOnlyKey, kFalse)) return kFail;
  return 1;
}

// 146
uint16_t PXSaveMetadataIntern(HandleSlot& slot) {
  if (!MetadataOrPush(slot)) return kFail;
  return TableDefWriteFull(slot.table, 1, 0) ? 1 : kFail;
}

}  // namespace layerio
