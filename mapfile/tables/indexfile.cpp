// The .IND file of a table's field indexes: its header, its pages, the
// B+-trees in it, their cursors and the keys made from column values.
//
// Layout (little-endian; pages of 512 bytes addressed by their byte offset;
// page 0 is the header page):
//   header  0 magic 24242424 (u32), 4 version 100 or 200 (u16), 6 page size
//           512 (u16), 8 head of the free-page list (u32, 0 none), 12 entry
//           count (u16), 14 collation stamp (u16), 16 charset (u16), 18 CRC-16
//           of bytes 32..126 of normalization table 1 (u16), 20..47 zero
//   entry   48 + 16 (n - 1) for index n: root page (u32, 0 a free entry),
//           maximum keys per page (u16), depth (u8, 1 a single leaf), key
//           length (u8), 8 bytes zero
//   page    count (u32), previous page on the level (u32), next page on the
//           level (u32), then `count` entries of key-length bytes of key and
//           a u32 value: a row number on the leaf level, a child page above.
//           Entry 1 of an internal page covers the keys below entry 2; every
//           other entry's key is the first key of its child's subtree.
//   free    a free page holds the next free page in its third word.
//
// Keys compare byte by byte, unsigned, over the key length; equal keys keep
// the order they were inserted in.
//
// The file's page cache and header are indexpages, the trees and their
// cursors indextree, the keys indexkeys and the bulk build indexbulk; this
// module opens, flushes and closes the file and adds, drops and walks its
// entries.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/norm.h"
#include "mapfile/foundation/path.h"
#include "formats/endian.h"
#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/indexkeys_internal.h"
#include "mapfile/tables/indexpages_internal.h"
#include "mapfile/tables/indextree_internal.h"

namespace layerio {

using namespace indexfile;

namespace {

// Cursor words of an entry that stands on no entry.
constexpr uint32_t kCursorNone = 0;
constexpr uint32_t kCursorBeforeFirst = 1;
constexpr uint32_t kCursorAfterLast = 2;

}  // namespace

IndexFile* IndexFileCreate(const char* tableName, const char* directory, int fileKind,
                           int temporary) {
  const bool temp = temporary || !tableName || !*tableName;
  FileHandle handle = CreateEntry(tableName, directory, fileKind, temp);
  if (!handle) return nullptr;
  IndexFile* f = ObjectNew(handle);
  if (!f) {
    if (temp) {
      FileCloseAndRemove(handle);
      FileRelease(handle);
    }
    return nullptr;
  }
  if (FileOpen(handle, kFileModeCreate, nullptr) < 0) {
    if (temp) {
      FileCloseAndRemove(handle);
      FileRelease(handle);
    }
    ObjectFree(f);
    return nullptr;
  }
  f->mode = kFileModeWrite;
  f->useCount = 1;
  f->deleteOnClose = temp ? 1 : 0;
  f->version = kVersion;
  f->pageSize = kIndexPageSize;
  f->stamp = uint16_t(NormStamp(1));
  f->charset = uint16_t(CurrentTableCharset());
  f->subCrc = uint16_t(NormStamp(2));
  f->pageCount = 1;
  if (!HeaderWrite(f) || FileSetSize(handle, kIndexPageSize) != 0) {
    FileClose(handle);
    FileCloseAndRemove(handle);
    if (temp) FileRelease(handle);
    ObjectFree(f);
    return nullptr;
  }
  return f;
}

IndexFile* IndexFileOpen(FileHandle handle, int mode) {
  if (FileHandleCheck(handle) < 0) return nullptr;
  IndexFile* f = ObjectNew(handle);
  if (!f) return nullptr;
  if (FileOpen(handle, mode, nullptr) < 0) {
    ObjectFree(f);
    return nullptr;
  }
  f->mode = mode >= kFileModeWrite ? kFileModeWrite : kFileModeRead;
  f->useCount = 1;
  int16_t r = HeaderLoad(f, true);
  if (r == 1) {
    // Every root page must be a page of its tree.
    OpBegin(f);
    for (int i = 0; i < f->entryCount && r == 1; ++i) {
      if (f->entries[i].root == 0) continue;
      Tree t;
      uint32_t n = 0;
      if (!TreeOf(f, i + 1, &t) || !TreePage(t, t.e->root, &n)) {
        r = 0;
      } else if (t.e->depth > 1 && n == 0) {
        PushDamaged(f);
        r = 0;
      }
    }
  }
  if (r == 1) return f;
  FileClose(handle);
  ObjectFree(f);
  if (r < 0) {
    char name[kPathCapacity];
    FileBaseName(handle, name);
    ErrorPush(kErrorSeverity, kErrIndexCollation, name, nullptr);
    char text[kPathCapacity + 256];
    std::snprintf(text, sizeof text, "The index file %s was build using a different language.",
                  name);
    ErrorFatal("%s", text);
  }
  return nullptr;
}

int16_t IndexFileFlush(IndexFile* f) {
  if (!f || f->useCount == 0 || f->mode < kFileModeWrite) return 1;
  IndexPageCache& c = *f->cache;
  const int64_t size = int64_t(f->pageCount) * kIndexPageSize;
  if (FileSize(f->file) != size && FileSetSize(f->file, size) != 0) return 0;
  // In file order, so that the file layer writes runs of neighbouring pages.
  for (size_t index = 0; index < c.slotOf.size() && index < f->pageCount; ++index) {
    int32_t s = c.slotOf[index];
    if (s < 0) continue;
    IndexPageCache::Slot& slot = c.slots[size_t(s)];
    if (slot.dirty && !WriteSlot(f, slot)) return 0;
  }
  if (f->headerDirty && !HeaderWrite(f)) return 0;
  return 1;
}

int16_t IndexFileDiscard(IndexFile* f) {
  if (!f || f->useCount == 0) return 1;
  CacheDrop(f);
  f->pageNumber = kNoPage;
  f->otherNumber = kNoPage;
  return HeaderLoad(f, false) == 1 ? 1 : 0;
}

void IndexFileClose(IndexFile* f) {
  if (!f) return;
  if (f->useCount > 0) {
    IndexFileFlush(f);
    FileClose(f->file);
  }
  if (f->deleteOnClose) {
    FileCloseAndRemove(f->file);
    FileRelease(f->file);
  }
  ObjectFree(f);
}

int16_t IndexFileReopen(IndexFile* f, int mode) {
  if (!f) return 0;
  if (f->useCount == 0) {
    f->mode = mode >= kFileModeWrite ? kFileModeWrite : kFileModeRead;  // for the next acquire
    return 1;
  }
  if (!IndexFileFlush(f)) return 0;
  FileClose(f->file);
  uint32_t changed = 0;
  if (FileOpen(f->file, mode, &changed) < 0) {
    // Back to the open it had, so that the use count stays true.
    if (FileOpen(f->file, f->mode, nullptr) < 0) f->useCount = 0;
    return 0;
  }
  f->mode = mode >= kFileModeWrite ? kFileModeWrite : kFileModeRead;
  if (changed) {
    CacheDrop(f);
    if (HeaderLoad(f, false) != 1) return 0;
  }
  return 1;
}

int16_t IndexFileAcquire(IndexFile* f, int mode) {
  if (!f) return 0;
  if (f->useCount > 0) {
    if (mode >= kFileModeWrite && f->mode < kFileModeWrite && !IndexFileReopen(f, mode)) return 0;
    ++f->useCount;
    return 1;
  }
  uint32_t changed = 0;
  if (FileOpen(f->file, mode, &changed) < 0) return 0;
  f->mode = mode >= kFileModeWrite ? kFileModeWrite : kFileModeRead;
  if (changed) {
    CacheDrop(f);
    if (HeaderLoad(f, false) != 1) {
      FileClose(f->file);
      return 0;
    }
  }
  f->useCount = 1;
  return 1;
}

void IndexFileRelease(IndexFile* f) {
  if (!f || f->useCount == 0) return;
  if (f->useCount == 1) {
    IndexFileFlush(f);
    FileClose(f->file);
  }
  --f->useCount;
}

// ===== Entries ===============================================================

int IndexAdd(IndexFile* f, uint8_t fieldType, int keyLength, int unique) {
  (void)unique;  // recorded by the table's definition, not in the file
  if (!Ready(f, true)) return 0;
  if (f->version != kVersion) return 0;
  const int length = IndexKeyLength(fieldType, keyLength, 1);
  if (length == 0) return 0;
  int slot = -1;
  for (int i = 0; i < f->entryCount; ++i) {
    if (f->entries[i].root == 0) {
      slot = i;
      break;
    }
  }
  if (slot < 0) {
    if ((f->entryCount + 4) * kEntrySize > kIndexPageSize) return 0;
    slot = f->entryCount;
  }
  OpBegin(f);
  uint8_t* p;
  const uint32_t root = PageAlloc(f, &p);
  if (!root) return 0;
  if (slot == f->entryCount) ++f->entryCount;
  f->entries[slot] = IndexEntry{root, MaxKeysFor(length), 1, uint8_t(length), 0, 0};
  f->headerDirty = 1;
  return slot + 1;
}

int16_t IndexDrop(IndexFile* f, int number) {
  if (!Ready(f, true)) return 0;
  Tree t;
  if (!TreeOf(f, number, &t)) return 0;
  OpBegin(f);
  bool others = false;
  for (int i = 0; i < f->entryCount; ++i) {
    if (i != number - 1 && f->entries[i].root != 0) others = true;
  }
  if (!others) {
    CacheDrop(f);
    f->pageCount = 1;
    f->freeHead = 0;
  } else if (!FreeTree(t)) {
    return 0;
  }
  f->entries[number - 1] = IndexEntry{};
  f->headerDirty = 1;
  return 1;
}

int16_t IndexInsert(IndexFile* f, FieldIndex* index, const Value* value, uint32_t row) {
  if (!Ready(f, true) || !index) return 0;
  Tree t;
  if (!TreeOf(f, index->number, &t)) return 0;
  OpBegin(f);
  const IndexKey& k = index->key;
  if (!EncodeKey(value, k.type, k.width, t.K, k.decimals, f->stamp, f->keyA, nullptr)) return 0;
  return InsertKey(t, f->keyA, row, index->unique != 0);
}

int16_t IndexDelete(IndexFile* f, FieldIndex* index, const Value* value, uint32_t row) {
  if (!Ready(f, true) || !index) return 0;
  Tree t;
  if (!TreeOf(f, index->number, &t)) return 0;
  OpBegin(f);
  const IndexKey& k = index->key;
  uint8_t* key = f->keyA;
  if (!EncodeKey(value, k.type, k.width, t.K, k.decimals, f->stamp, key, nullptr)) return 0;
  if (!Descend(t, key, false)) return 0;
  const int leaf = t.e->depth - 1;
  // The equal keys are in insertion order: walk them for the row.
  for (;;) {
    IndexPathStep& s = f->path[leaf];
    uint32_t n;
    uint8_t* p = TreePage(t, s.page, &n);
    if (!p) return 0;
    for (; s.position < n; ++s.position) {
      const uint8_t* at = Ent(p, s.position, t.E);
      if (std::memcmp(at, key, size_t(t.K)) != 0) return 0;
      if (QLoadU32LE(at + t.K) == row) {
        const uint32_t page = s.page;
        const uint32_t position = s.position;
        IndexEntry& e = *t.e;
        if (e.cursorPage == page && e.cursorPosition == position) {
          CursorSet(e, 0, kCursorNone);
          if (index->key.row == row) index->key.row = 0;
        }
        // RemoveAt may overwrite keyA with a new separator; the key is no
        // longer needed.
        return RemoveAt(t, leaf, position);
      }
    }
    bool end = false;
    if (!PathNextLeaf(t, &end)) return 0;
  }
}

int16_t IndexMoveCursor(IndexFile* f, FieldIndex* index, int move, int* equal) {
  if (equal) *equal = 0;
  if (!index) return 0;
  IndexKey& key = index->key;
  const uint32_t oldRow = key.row;
  key.row = 0;
  if (!Ready(f, false)) return 0;
  Tree t;
  if (!TreeOf(f, index->number, &t)) return 0;
  OpBegin(f);
  IndexEntry& e = *t.e;
  uint8_t* before = f->keyB;
  std::memcpy(before, key.bytes, size_t(t.K));
  const bool seek = move == kIndexSeek || move == kIndexSeekAfterEqual;
  const bool hadEntry = oldRow != 0 || seek;

  uint32_t page = 0, position = 0;
  uint8_t* p = nullptr;
  int16_t found = 0;
  auto atEnd = [&](uint32_t where) {
    CursorSet(e, 0, where);
    return int16_t(0);
  };
  switch (move) {
    case kIndexSeek:
    case kIndexSeekAfterEqual:
      if (!Descend(t, key.bytes, move == kIndexSeekAfterEqual)) return 0;
      found = PathEntry(t, &page, &position, &p);
      if (!found) return atEnd(kCursorAfterLast);
      break;
    case kIndexFirst:
    case kIndexLast:
      if (!DescendEdge(t, move == kIndexLast)) return 0;
      {
        const IndexPathStep& s = f->path[e.depth - 1];
        uint32_t n;
        p = TreePage(t, s.page, &n);
        if (!p) return 0;
        if (n == 0) return atEnd(kCursorAfterLast);
        page = s.page;
        position = s.position;
      }
      break;
    case kIndexBeforeFirst:
      return atEnd(kCursorBeforeFirst);
    case kIndexAfterLast:
      return atEnd(kCursorAfterLast);
    case kIndexNext:
    case kIndexNextDifferent:
    case kIndexNextEqual:
    case kIndexPrevious:
    case kIndexPreviousDifferent:
    case kIndexPreviousEqual: {
      const bool forward = move <= kIndexNextEqual;
      const bool different = move == kIndexNextDifferent || move == kIndexPreviousDifferent;
      if (!CursorOnEntry(e)) {
        if (e.cursorPosition == (forward ? kCursorBeforeFirst : kCursorAfterLast)) {
          return IndexMoveCursor(f, index, forward ? kIndexFirst : kIndexLast, equal);
        }
        if (e.cursorPosition == kCursorNone) CursorSet(e, 0, kCursorNone);
        return 0;
      }
      key.row = oldRow;
      if (!CursorLocate(t, index, &page, &position)) {
        key.row = 0;
        if (ErrorCount() == 0) CursorSet(e, 0, kCursorNone);
        return 0;
      }
      key.row = 0;
      for (;;) {
        found = forward ? StepNext(t, &page, &position, &p) : StepPrevious(t, &page, &position, &p);
        if (!found) {
          if (ErrorCount() != 0) return 0;
          return atEnd(forward ? kCursorAfterLast : kCursorBeforeFirst);
        }
        if (!different || std::memcmp(Ent(p, position, t.E), before, size_t(t.K)) != 0) break;
      }
      break;
    }
    default:
      return 0;
  }
  StandOn(t, index, p, page, position);
  if (equal) *equal = hadEntry && std::memcmp(key.bytes, before, size_t(t.K)) == 0 ? 1 : 0;
  return 1;
}

}  // namespace layerio
