// The .IND file's page cache, its header page and the object of an open
// file (the layout is given at the top of indexfile.cpp).
//
// Pages are kept in the file object's cache of page slots (each with room
// for the one extra entry a page holds during a split) and written through
// the file layer when they leave the cache and when the file is flushed, so
// an operation reads each page it needs once and writes nothing until then.
// A page that an operation has used stays in the cache until the operation
// ends, so pointers into it hold for the whole operation.
#include <algorithm>
#include <cstring>
#include <new>

#include "mapfile/foundation/error.h"
#include "mapfile/foundation/norm.h"
#include "mapfile/foundation/path.h"
#include "formats/endian.h"
#include "mapfile/tables/indexpages_internal.h"

namespace layerio {
namespace indexfile {

namespace {

constexpr int kHeaderSize = 48;
constexpr int kEntryBase = 48;
constexpr int kPageRoom = kIndexPageSize - kPageHead;  // 500 bytes of entries
// A header with this version loads, but IndexAdd accepts only kVersion.
constexpr uint16_t kVersionReadOnly = 200;
// Files written before the charset and sub-CRC fields were recorded.
constexpr uint16_t kOldSubCrc = 24861;
constexpr uint16_t kOldDoubleByteStamp = 65496;
constexpr uint16_t kOldDoubleByteCharset = 19;
constexpr uint16_t kOldCharset = 10;
// Fewest path steps allocated, whatever the depth of the trees.
constexpr int kPathMinimum = 10;
constexpr int kSlotBytes = kIndexPageSize + 136;  // a page and one entry more
// Slot memory comes in chunks of 256 slots that never move, so page pointers survive growth of the
// slot vector.
constexpr uint32_t kSlotsPerChunk = 256;

// Slot count from which SlotTake evicts instead of growing; changed by IndexCacheSetPageLimit.
uint32_t gPageLimit = 65536;

}  // namespace

// Pushes the not-an-index error with the file's path, or with an empty name when the handle fails
// its check.
void PushDamaged(const IndexFile* f) {
  char name[kPathCapacity];
  name[0] = '\0';
  if (f && FileHandleCheck(f->file) >= 0) FilePathFound(f->file, name);
  ErrorPush(kErrorSeverity, kErrIndexNotFile, name, nullptr);
}

void PushNamed(int16_t code, FileHandle handle) {
  char name[kPathCapacity];
  name[0] = '\0';
  if (FileHandleCheck(handle) >= 0) FilePathFound(handle, name);
  ErrorPush(kErrorSeverity, code, name, nullptr);
}

// ===== Page cache ============================================================

uint8_t* SlotBytes(IndexPageCache& c, int32_t s) { return c.slots[size_t(s)].bytes; }

// A page's byte offset is its number times 512. Dirty is cleared only after a whole page is
// written.
bool WriteSlot(IndexFile* f, IndexPageCache::Slot& slot) {
  int64_t at = int64_t(slot.page) * kIndexPageSize;
  if (FileSeek(f->file, at, 0) != at ||
      FileWrite(f->file, slot.bytes, kIndexPageSize) != kIndexPageSize) {
    return false;
  }
  slot.dirty = 0;
  return true;
}

void Unbind(IndexPageCache& c, int32_t s) {
  IndexPageCache::Slot& slot = c.slots[size_t(s)];
  // Only a bound slot inside the map clears its map entry; the slot's bytes are left as they are.
  if (slot.page != kNoPage && slot.page < c.slotOf.size()) c.slotOf[slot.page] = -1;
  slot.page = kNoPage;
  slot.dirty = 0;
  slot.referenced = 0;
}

// A slot for a page about to be bound: a spare one, a new one while the
// cache is below its limit (or every slot is in use by the running
// operation), else the clock's victim, written back first when changed.
int32_t SlotTake(IndexFile* f) {
  IndexPageCache& c = *f->cache;
  if (!c.spare.empty()) {
    int32_t s = c.spare.back();
    c.spare.pop_back();
    return s;
  }
  const size_t n = c.slots.size();
  // Eviction starts only once the slot count reaches the limit.
  if (n >= gPageLimit && n > 0) {
    // 2n + 1 steps let the hand pass every slot once to clear referenced bits and again to pick
    // one. When every slot carries the current epoch, none is taken and a new slot is added past
    // the limit.
    for (size_t tries = 0; tries < 2 * n + 1; ++tries) {
      if (c.hand >= n) c.hand = 0;
      int32_t s = int32_t(c.hand++);
      IndexPageCache::Slot& slot = c.slots[size_t(s)];
      // Pages used by the running operation are never evicted, so pointers into them stay valid.
      if (slot.epoch == c.epoch) continue;
      if (slot.referenced) {
        slot.referenced = 0;
        continue;
      }
      // A failed write returns -1 and leaves the victim bound and dirty.
      if (slot.dirty && !WriteSlot(f, slot)) return -1;
      Unbind(c, s);
      return s;
    }
  }
  // E.g. n = 256 starts a second chunk, and the new slot takes its first 648 bytes.
  if (n % kSlotsPerChunk == 0) {
    auto* chunk = static_cast<uint8_t*>(MemAlloc(size_t(kSlotsPerChunk) * kSlotBytes));
    if (!chunk) {
      ErrorPush(kErrorSeverity, kErrNoMemory, nullptr, nullptr);
      return -1;
    }
    c.chunks.push_back(chunk);
  }
  uint8_t* bytes = c.chunks.back() + (n % kSlotsPerChunk) * kSlotBytes;
  c.slots.push_back({kNoPage, 0, 0, 0, bytes});
  return int32_t(n);
}

// The map grows to index + 1 or to double its size, whichever is larger: size 4 and index 10 give
// 11. Setting the epoch pins the page for the running operation.
void Bind(IndexPageCache& c, int32_t s, uint32_t index) {
  if (c.slotOf.size() <= index) {
    c.slotOf.resize(std::max<size_t>(index + 1, c.slotOf.size() * 2), -1);
  }
  c.slotOf[index] = s;
  IndexPageCache::Slot& slot = c.slots[size_t(s)];
  slot.page = index;
  slot.epoch = c.epoch;
  slot.referenced = 1;
  slot.dirty = 0;
}

int32_t SlotOfPage(const IndexPageCache& c, uint32_t index) {
  return index < c.slotOf.size() ? c.slotOf[index] : -1;
}

// Page 0 is the header and never a tree page. With pageCount 3, offsets 512 and 1024 pass, while
// 1536 and 700 fail.
bool PageOffsetValid(const IndexFile* f, uint32_t offset) {
  return offset >= uint32_t(kIndexPageSize) && offset % kIndexPageSize == 0 &&
         offset / kIndexPageSize < f->pageCount;
}

// Keeps the last two distinct pages used in pageNumber and otherNumber.
void NotePage(IndexFile* f, uint32_t offset) {
  if (f->pageNumber != offset) {
    f->otherNumber = f->pageNumber;
    f->pageNumber = offset;
  }
}

uint8_t* PageGet(IndexFile* f, uint32_t offset) {
  if (!PageOffsetValid(f, offset)) {
    PushDamaged(f);
    return nullptr;
  }
  IndexPageCache& c = *f->cache;
  const uint32_t index = offset / kIndexPageSize;
  int32_t s = SlotOfPage(c, index);
  // A hit refreshes the epoch and the clock bit.
  if (s >= 0) {
    IndexPageCache::Slot& slot = c.slots[size_t(s)];
    slot.epoch = c.epoch;
    slot.referenced = 1;
    NotePage(f, offset);
    return slot.bytes;
  }
  s = SlotTake(f);
  if (s < 0) return nullptr;
  uint8_t* bytes = SlotBytes(c, s);
  int32_t n = -1;
  // A failed seek leaves n at -1, so the slot goes back to the spares and no page is bound.
  if (FileSeek(f->file, offset, 0) == int64_t(offset)) n = FileRead(f->file, bytes, kIndexPageSize);
  if (n < 0) {
    c.spare.push_back(s);
    return nullptr;
  }
  // The last page of a file that ends inside it reads as zeros beyond.
  std::memset(bytes + n, 0, size_t(kSlotBytes - n));
  Bind(c, s, index);
  NotePage(f, offset);
  return bytes;
}

// Only a cached page is marked; an offset not in the cache is ignored.
void PageDirty(IndexFile* f, uint32_t offset) {
  int32_t s = SlotOfPage(*f->cache, offset / kIndexPageSize);
  if (s >= 0) f->cache->slots[size_t(s)].dirty = 1;
}

uint32_t PageAlloc(IndexFile* f, uint8_t** bytesOut) {
  IndexPageCache& c = *f->cache;
  uint32_t offset;
  uint8_t* bytes;
  // A free page is reused first, and its third word names the next free page.
  if (f->freeHead != 0) {
    offset = f->freeHead;
    bytes = PageGet(f, offset);
    if (!bytes) return 0;
    uint32_t next = QLoadU32LE(bytes + 8);
    // A next page out of range or pointing at itself stops the allocation as damage and leaves the
    // list head unchanged.
    if (next != 0 && (!PageOffsetValid(f, next) || next == offset)) {
      PushDamaged(f);
      return 0;
    }
    f->freeHead = next;
  } else {
    // Growth stops before the count reaches 8388607 pages. At 8388607 × 512 = 4294966784 bytes,
    // the file stays within the size HeaderLoad accepts.
    if (f->pageCount >= 0x7FFFFFu) {  // offsets stay below 2^32
      PushDamaged(f);
      return 0;
    }
    int32_t s = SlotTake(f);
    if (s < 0) return 0;
    // The new page goes at the end of the file; its bytes reach the disk only when written back.
    offset = f->pageCount * uint32_t(kIndexPageSize);
    ++f->pageCount;
    bytes = SlotBytes(c, s);
    std::memset(bytes, 0, kSlotBytes);
    Bind(c, s, offset / kIndexPageSize);
    NotePage(f, offset);
  }
  // The count, previous and next words start at zero whichever way the page was found.
  std::memset(bytes, 0, kPageHead);
  PageDirty(f, offset);
  // Either the free-list head or the page count has changed.
  f->headerDirty = 1;
  *bytesOut = bytes;
  return offset;
}

int16_t PageFree(IndexFile* f, uint32_t offset) {
  IndexPageCache& c = *f->cache;
  const uint32_t index = offset / kIndexPageSize;
  // Freeing the last page lowers the page count, and its slot is unbound and spared without being
  // written. The next flush then cuts the file to the new length.
  if (index + 1 == f->pageCount) {
    int32_t s = SlotOfPage(c, index);
    if (s >= 0) {
      Unbind(c, s);
      c.spare.push_back(s);
    }
    --f->pageCount;
  } else {
    uint8_t* bytes = PageGet(f, offset);
    if (!bytes) return 0;
    // Any other page becomes the new free-list head, linking to the old head through its third
    // word.
    QStoreU32LE(bytes + 8, f->freeHead);
    PageDirty(f, offset);
    f->freeHead = offset;
  }
  f->headerDirty = 1;
  return 1;
}

// Every slot becomes spare and unbound, so changed pages are discarded without being written.
void CacheDrop(IndexFile* f) {
  IndexPageCache& c = *f->cache;
  c.spare.clear();
  for (size_t s = 0; s < c.slots.size(); ++s) {
    Unbind(c, int32_t(s));
    c.spare.push_back(int32_t(s));
  }
  std::fill(c.slotOf.begin(), c.slotOf.end(), -1);
}

// Pages touched after this call carry the new epoch and cannot be evicted until the next call,
// while pages of earlier operations become evictable.
void OpBegin(IndexFile* f) { ++f->cache->epoch; }

// ===== Header ================================================================

void HeaderEncode(const IndexFile* f, uint8_t* b) {
  // Zeroing covers the reserved bytes 20..47 and the last eight bytes of each entry.
  std::memset(b, 0, kIndexPageSize);
  QStoreU32LE(b, kIndexMagic);
  QStoreU16LE(b + 4, f->version);
  QStoreU16LE(b + 6, f->pageSize);
  QStoreU32LE(b + 8, f->freeHead);
  QStoreU16LE(b + 12, f->entryCount);
  QStoreU16LE(b + 14, f->stamp);
  QStoreU16LE(b + 16, f->charset);
  QStoreU16LE(b + 18, f->subCrc);
  for (int i = 0; i < f->entryCount; ++i) {
    uint8_t* e = b + kEntryBase + i * kEntrySize;
    QStoreU32LE(e, f->entries[i].root);
    QStoreU16LE(e + 4, f->entries[i].maxKeys);
    e[6] = f->entries[i].depth;
    e[7] = f->entries[i].keyLength;
  }
}

bool HeaderWrite(IndexFile* f) {
  uint8_t b[kIndexPageSize];
  HeaderEncode(f, b);
  // Only the header and the used entries are written: three entries give 48 + 3 × 16 = 96 bytes,
  // and the rest of page 0 is left as it is.
  const int32_t n = kHeaderSize + f->entryCount * kEntrySize;
  if (FileSeek(f->file, 0, 0) != 0 || FileWrite(f->file, b, n) != n) return false;
  f->headerDirty = 0;
  return true;
}

uint16_t MaxKeysFor(int keyLength) {
  // The result is rounded down to an odd count: key length 4 gives 500 / 8 = 62, stored as 61, and
  // key length 8 gives 41.
  int m = kPageRoom / (keyLength + 4);
  if (m % 2 == 0) --m;
  return uint16_t(m);
}

bool EntryHolds(const IndexFile* f, const IndexEntry& e) {
  if (e.root == 0) return true;
  if (e.keyLength < 1 || e.keyLength > kIndexMaxKey) return false;
  // An entry needs at least three keys per page and no more than a page's room allows.
  if (e.maxKeys < 3 || e.maxKeys > kPageRoom / (e.keyLength + 4)) return false;
  if (e.depth < 1 || e.depth > kDepthLimit) return false;
  return PageOffsetValid(f, e.root);
}

// The file's collation passes when its keys were made with a table the
// library has now (the fields as read, old files already mapped).
bool CollationMatches(uint16_t stamp, uint16_t charset, uint16_t subCrc) {
  const uint32_t sub = NormStamp(2);
  const int library = CurrentTableCharset();
  // Stamp 0 passes only when the library's second stamp equals kOldSubCrc.
  if (stamp == 0 && sub == kOldSubCrc) return true;
  if (stamp == NormStamp(1)) return true;
  // A file of another charset passes when its sub-CRC equals the library's.
  if (charset != library && subCrc == sub) return true;
  // Only library charsets 1 and 10 accept the stamps of the extra tables, the same stamps
  // CollationTable maps to them.
  if (library == 1 || library == 10) {
    if ((NormStamp(3) != 0 && stamp == NormStamp(3)) ||
        (NormStamp(4) != 0 && stamp == NormStamp(4))) {
      return true;
    }
  }
  return false;
}

// Returns 1 when the header is taken. It returns 0 on a read failure, damage (which also pushes an
// error) or no memory, and -1 only when checkCollation is set and the collation fails. On any
// result but 1 the object keeps its previous header.
int16_t HeaderLoad(IndexFile* f, bool checkCollation) {
  int64_t size = FileSize(f->file);
  uint8_t b[kIndexPageSize];
  std::memset(b, 0, sizeof b);
  int32_t n = -1;
  if (size >= 0 && FileSeek(f->file, 0, 0) == 0) n = FileRead(f->file, b, kIndexPageSize);
  if (n < 0) return 0;
  if (n < kHeaderSize || QLoadU32LE(b) != kIndexMagic) {
    PushDamaged(f);
    return 0;
  }
  const uint16_t version = QLoadU16LE(b + 4);
  const uint16_t pageSize = QLoadU16LE(b + 6);
  const uint16_t entryCount = QLoadU16LE(b + 12);
  // Sizes above 4 GiB, or not a whole number of pages, count as damage, since offsets are 32-bit
  // and pages are 512 bytes.
  if ((version != kVersion && version != kVersionReadOnly) || pageSize != kIndexPageSize ||
      entryCount > kIndexMaxEntries || size > int64_t(0xFFFFFFFFu) || size % kIndexPageSize) {
    PushDamaged(f);
    return 0;
  }
  uint16_t stamp = QLoadU16LE(b + 14);
  uint16_t charset = QLoadU16LE(b + 16);
  uint16_t subCrc = QLoadU16LE(b + 18);
  // Old files recorded only a stamp. Their charset and sub-CRC are filled in here and kept in the
  // object, so the next header write records them.
  if (stamp != 0 && charset == 0 && subCrc == 0) {
    charset = stamp == kOldDoubleByteStamp ? kOldDoubleByteCharset : kOldCharset;
    subCrc = kOldSubCrc;
  }
  if (checkCollation && !CollationMatches(stamp, charset, subCrc)) {
    return -1;
  }
  // Checked against the file's length as read now; the object takes the
  // header only when all of it holds.
  IndexFile probe{};
  // E.g. a 1536-byte file gives 3 pages, with offsets 512 and 1024 as tree pages.
  probe.pageCount = uint32_t((size + kIndexPageSize - 1) / kIndexPageSize);
  const uint32_t freeHead = QLoadU32LE(b + 8);
  if ((freeHead != 0 && !PageOffsetValid(&probe, freeHead)) ||
      n < kHeaderSize + entryCount * kEntrySize) {
    PushDamaged(f);
    return 0;
  }
  // Parsed into a local array so that a damaged entry leaves the object's entries untouched.
  IndexEntry entries[kIndexMaxEntries] = {};
  int deepest = 0;
  for (int i = 0; i < entryCount; ++i) {
    const uint8_t* e = b + kEntryBase + i * kEntrySize;
    IndexEntry& x = entries[i];
    x.root = QLoadU32LE(e);
    x.maxKeys = QLoadU16LE(e + 4);
    x.depth = e[6];
    x.keyLength = e[7];
    if (x.root == 0) {
      // A free entry is cleared completely, whatever its other fields held.
      x = IndexEntry{};
      continue;
    }
    if (!EntryHolds(&probe, x)) {
      PushDamaged(f);
      return 0;
    }
    deepest = std::max<int>(deepest, x.depth);
  }
  // The path needs one step per level plus one, and at least 10. The array only grows, and its old
  // contents are not kept.
  const int32_t want = std::max(kPathMinimum, deepest + 1);
  if (f->pathSize < want) {
    auto* path = static_cast<IndexPathStep*>(MemAlloc(sizeof(IndexPathStep) * size_t(want)));
    if (!path) {
      ErrorPush(kErrorSeverity, kErrNoMemory, nullptr, nullptr);
      return 0;
    }
    MemFree(f->path);
    f->path = path;
    f->pathSize = want;
  }
  f->version = version;
  f->pageSize = pageSize;
  f->entryCount = entryCount;
  f->stamp = stamp;
  f->charset = charset;
  f->subCrc = subCrc;
  f->pageCount = probe.pageCount;
  f->freeHead = freeHead;
  // Copies every slot, so entries past entryCount are zeroed.
  std::memcpy(f->entries, entries, sizeof entries);
  f->headerDirty = 0;
  return 1;
}

void ObjectFree(IndexFile* f) {
  if (!f) return;
  // The file handle is neither closed nor released here.
  MemFree(f->page);
  MemFree(f->other);
  MemFree(f->path);
  delete f->cache;
  delete f;
}

IndexFile* ObjectNew(FileHandle handle) {
  auto* f = new (std::nothrow) IndexFile{};
  if (f) {
    f->file = handle;
    // The page buffer has 128 bytes beyond a page; the other buffer is exactly one page.
    f->page = static_cast<uint8_t*>(MemAlloc(kIndexPageSize + 128));
    f->other = static_cast<uint8_t*>(MemAlloc(kIndexPageSize));
    f->cache = new (std::nothrow) IndexPageCache();
    f->path = static_cast<IndexPathStep*>(MemAlloc(sizeof(IndexPathStep) * kPathMinimum));
    f->pathSize = kPathMinimum;
  }
  // Any failed allocation frees whatever was made and pushes a no-memory error.
  if (!f || !f->page || !f->other || !f->cache || !f->path) {
    ObjectFree(f);
    ErrorPush(kErrorSeverity, kErrNoMemory, nullptr, nullptr);
    return nullptr;
  }
  f->pageNumber = kNoPage;
  f->otherNumber = kNoPage;
  return f;
}

FileHandle CreateEntry(const char* tableName, const char* directory, int fileKind, bool temporary) {
  char path[kPathCapacity];
  // Temporary entries get a generated name in the given directory, or in the default one when it
  // is empty, and are registered with kind 0.
  if (temporary || !tableName || !*tableName) {
    if (!TempFileName(path, directory && *directory ? directory : nullptr)) return 0;
    return FileTableAddName(path, 0);
  }
  size_t n = 0;
  // A table name starting with '/' is used as given. Otherwise the directory is put in front, with
  // a separator added unless it already ends in '/' or '\'.
  if (directory && *directory && tableName[0] != '/') {
    n = std::strlen(directory);
    if (n + 1 >= sizeof path) return 0;
    std::memcpy(path, directory, n);
    if (path[n - 1] != '/' && path[n - 1] != '\\') path[n++] = '/';
  }
  size_t m = std::strlen(tableName);
  if (n + m + 1 > sizeof path) return 0;
  std::memcpy(path + n, tableName, m + 1);
  int kind = fileKind > 0 ? fileKind : kFileKindIndex;
  char withExtension[kPathCapacity];
  if (!PathForKind(withExtension, path, kind)) return 0;
  // An entry already registered for the path and kind is returned instead of a new one.
  if (FileHandle existing = FileTableFind(withExtension, kind)) return existing;
  return FileTableAddName(withExtension, kind);
}

}  // namespace indexfile

// Returns the previous limit. The new limit is at least 16 slots and affects only later slot
// takes; a cache already larger is not shrunk.
uint32_t IndexCacheSetPageLimit(uint32_t pages) {
  uint32_t old = indexfile::gPageLimit;
  indexfile::gPageLimit = std::max<uint32_t>(pages, 16);
  return old;
}

}  // namespace layerio
