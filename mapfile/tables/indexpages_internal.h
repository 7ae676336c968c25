// The .IND file's pages, its header and the object of an open file, shared
// by the field-index modules: the tree (indextree), the bulk build
// (indexbulk) and the file's entries (indexfile). The layout of the file is
// given at the top of indexfile.cpp. Internal to the table code.
#pragma once

#include <cstdint>
#include <vector>

#include "mapfile/foundation/file.h"
#include "mapfile/tables/fieldindex.h"

namespace layerio {

struct IndexPageCache {
  struct Slot {
    uint32_t page;   // page index (offset / 512), kNoPage when free
    uint32_t epoch;  // the operation that used it last
    uint8_t dirty;
    uint8_t referenced;
    uint8_t* bytes;
  };
  std::vector<Slot> slots;
  std::vector<uint8_t*> chunks;
  std::vector<int32_t> slotOf;  // by page index, -1 none
  std::vector<int32_t> spare;   // free slots
  uint32_t hand = 0;
  uint32_t epoch = 1;

  ~IndexPageCache() {
    for (uint8_t* c : chunks) MemFree(c);
  }
};

namespace indexfile {

constexpr int kEntrySize = 16;
constexpr int kPageHead = 12;
constexpr uint16_t kVersion = 100;
// Deeper than any tree of 2^32 pages with at least two entries a page.
constexpr int kDepthLimit = 40;
constexpr uint32_t kNoPage = 0xFFFFFFFFu;

// Pushes 972 naming the file (its page or header does not hold together).
void PushDamaged(const IndexFile* f);
// Pushes a code naming the file of a handle.
void PushNamed(int16_t code, FileHandle handle);

bool WriteSlot(IndexFile* f, IndexPageCache::Slot& slot);
bool PageOffsetValid(const IndexFile* f, uint32_t offset);
// The bytes of the page at a byte offset, read on a miss; null (972 pushed
// for an offset that names no page of the file) on failure.
uint8_t* PageGet(IndexFile* f, uint32_t offset);
void PageDirty(IndexFile* f, uint32_t offset);
// Takes the head of the free list, else a new page at the end of the file;
// its first 12 bytes are zeroed. 0 on failure.
uint32_t PageAlloc(IndexFile* f, uint8_t** bytesOut);
// The last page of the file is cut off; any other goes on the free list.
int16_t PageFree(IndexFile* f, uint32_t offset);
void CacheDrop(IndexFile* f);
// Starts an operation: pages used from here on stay in the cache until the
// next one starts.
void OpBegin(IndexFile* f);

bool HeaderWrite(IndexFile* f);
// The largest key count a page of keys of this length holds; odd for the
// trees this library makes.
uint16_t MaxKeysFor(int keyLength);
// Reads and checks the header page into the object; 0 with 972 pushed when
// it does not hold together, -1 when its collation is not the library's.
int16_t HeaderLoad(IndexFile* f, bool checkCollation);

IndexFile* ObjectNew(FileHandle handle);
void ObjectFree(IndexFile* f);
// The companion entry of a new index file, or a claimed temporary name.
FileHandle CreateEntry(const char* tableName, const char* directory, int fileKind, bool temporary);

}  // namespace indexfile
}  // namespace layerio
