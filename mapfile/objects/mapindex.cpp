// The spatial index of map-object files: node format, insertion with leaf
// and node splits, the removal mark, and walks over the tree.
#include "mapfile/foundation/error.h"
#include "mapfile/objects/mapindex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "mapfile/objects/maprecord.h"
#include "mapfile/objects/maptypes.h"

namespace layerio {

namespace {

// Decides ties of the side test; flips on every tie so that successive ties
// alternate between the sides. Never reset.
int gTieToggle = 0;

// Trees deeper than this are taken for damaged (25 entries a node reach far
// beyond any row count long before).
constexpr uint32_t kMaxDepth = 32;

// What of a map is damaged, in the words of its refusal.
constexpr const char* kIndexTree = "index tree";
// Names the object-block part of a map in a refusal, as kIndexTree names the tree of nodes above
// the leaves.
constexpr const char* kObjectBlock = "object block";

// Pushes the damage report for the named part and returns 0, so that a check can end with `return
// Damaged(...)` and yield the failure result in one step.
int16_t Damaged(const MapFile* map, const char* what) {
  MapPushDamaged(map, what);
  return 0;
}

// Answers 1 while the map's highest record code is within kMapHighestCode, else pushes
// kErrMapForeignCodes and answers 0; insertion and both removals call it before touching any
// block.
int16_t RefuseForeignCodes(const MapFile* map) {
  if (map->highestCode <= kMapHighestCode) return 1;
  ErrorPush(kErrorSeverity, kErrMapForeignCodes, nullptr, nullptr);
  return 0;
}

// Takes a by value and widens that copy, so neither argument changes.
IRect Union(IRect a, const IRect& b) {
  IRectUnion(&a, &b);
  return a;
}

// Matches child block and all four corners; Propagate uses it to stop climbing once the entry
// handed up equals the one its parent already holds.
bool SameEntry(const MapIndexEntry& a, const IRect& rect, uint32_t block) {
  return a.child == block && a.rect.x1 == rect.x1 && a.rect.y1 == rect.y1 && a.rect.x2 == rect.x2 &&
         a.rect.y2 == rect.y2;
}

// Adds in 64 bits so two int32 extremes cannot overflow, and the division truncates toward zero:
// Mid(3, 4) is 3, Mid(-3, 0) is -1.
int64_t Mid(int32_t a, int32_t b) { return (static_cast<int64_t>(a) + b) / 2; }

// The key by which MapIndexNodeInsert orders the entries of a node.
int64_t CentreX(const IRect& r) { return Mid(r.x1, r.x2); }

// The split of a rectangle: on y when it is not wider than high, else on x,
// at the middle of that side.
struct Split {
  // True when the rectangle is cut across y, so that sides are told apart by their y centres.
  bool onY;
  // The midpoint of the cut side, in 64 bits as Mid returns it.
  int64_t value;
};

// Sides are measured in 64 bits. Example: x 0..10, y 0..4 is wider than high, so the cut is on x
// at 5; a square is cut on y.
Split SplitOf(const IRect& r) {
  int64_t width = static_cast<int64_t>(r.x2) - r.x1;
  int64_t height = static_cast<int64_t>(r.y2) - r.y1;
  if (width <= height) return {true, Mid(r.y1, r.y2)};
  return {false, Mid(r.x1, r.x2)};
}

// 0 the lower side, 1 the upper.
int SideOf(const Split& split, const IRect& r) {
  // The rectangle's centre on the split's axis decides its side. Example: split on x at 5; x 6..8
  // has centre 7 and goes up, x 2..4 has centre 3 and goes down, x 4..6 has centre 5 and is a tie.
  int64_t centre = split.onY ? Mid(r.y1, r.y2) : Mid(r.x1, r.x2);
  if (centre < split.value) return 0;
  if (centre > split.value) return 1;
  // A tie takes the current toggle and then flips it, so with the toggle at 0 two successive ties
  // go low and then high; the toggle is shared by every split of every map.
  int side = gTieToggle;
  gTieToggle ^= 1;
  return side;
}

// Computed in double because the product of two sides near the full int32 range would overflow
// 64-bit integers; a point or a line has area 0.
double Area(const IRect& r) {
  return (static_cast<double>(r.x2) - r.x1) * (static_cast<double>(r.y2) - r.y1);
}

// The length of the record at the start of rec, 0 when its code is unknown.
int RecordLength(const MapFile* map, int code) {
  // Codes 1..kMapCodeMax have fixed lengths; any other code, 0 included, takes its length from the
  // map's type table masked by kMapCodeLengthMask.
  if (code >= 1 && code <= kMapCodeMax) return MapCodeLength(code);
  return MapTypeEntry(map, code) & kMapCodeLengthMask;
}

// A record counts as live only with a fixed code and a clear removed bit in its row word; records
// with higher codes are skipped by walks and counted as removed by the check.
bool IsLive(int code, uint32_t word) { return code <= kMapCodeMax && !(word & kMapRowRemoved); }

// Checks an object block's head; the end of its records in end.
int16_t LeafHead(const MapFile* map, const uint8_t* block, MapObjectBlockHead* head,
                 uint32_t* end) {
  // The records in use run from kMapObjectBlockHead to kMapObjectBlockHead + used, and that end
  // must not pass the block size.
  MapObjectBlockHeadRead(block, head);
  if (head->kind != kMapBlockObject) return Damaged(map, kObjectBlock);
  *end = kMapObjectBlockHead + static_cast<uint32_t>(head->used);
  if (*end > static_cast<uint32_t>(map->blockSize)) return Damaged(map, kObjectBlock);
  return 1;
}

// Calls visit(offset, code, length, word, head) for every record of an
// object block, checking that each lies inside the records in use. A visit
// answer of 0 (failure) or below (stop) ends the loop with that answer.
template <typename Visit>
int16_t ForEachRecord(const MapFile* map, const uint8_t* block, Visit visit) {
  // Records lie back to back after the head: byte 0 is the code and bytes 1..4 hold the
  // little-endian row word.
  MapObjectBlockHead head;
  uint32_t end;
  if (!LeafHead(map, block, &head, &end)) return 0;
  uint32_t off = kMapObjectBlockHead;
  while (off < end) {
    int code = block[off];
    int length = RecordLength(map, code);
    // Five bytes are the least that hold code and row word; rejecting shorter lengths also keeps a
    // zero length, from an unknown code, from leaving off unchanged forever.
    if (length < 5 || off + static_cast<uint32_t>(length) > end) return Damaged(map, kObjectBlock);
    uint32_t word = QLoadU32LE(block + off + 1);
    int16_t r = visit(off, code, length, word, head);
    // Passes a failure (0) or a stop (-1) from the visit straight to the caller, without looking
    // at the remaining records.
    if (r <= 0) return r;
    off += static_cast<uint32_t>(length);
  }
  return 1;
}

// Appends an object to the object block held in slot (unwritten: the caller
// writes the block). fits is 0, with nothing changed, when the record does
// not fit. flags are the encoder's: style use counts are raised for a new
// object, not for one that only moves.
int16_t Append(MapFile* map, MapIndexCursor* cursor, MapBlockSlot* slot, uint32_t blockPosition,
               GeomObject* object, int flags, uint32_t* position, int* fits) {
  // The code is chosen against the block's base point, and its fixed length must fit the cursor's
  // record buffer, which GrowRecord keeps at 128 bytes or more.
  MapObjectBlockHead head;
  uint32_t end;
  if (!LeafHead(map, slot->bytes, &head, &end)) return 0;
  int code = MapObjCodeFor(object, 1, &head.base, map->extension == 0);
  int length = MapCodeLength(code);
  if (length <= 0 || static_cast<size_t>(length) > cursor->recordSize)
    return Damaged(map, kObjectBlock);
  *fits = end + static_cast<uint32_t>(length) <= static_cast<uint32_t>(map->blockSize);
  if (!*fits) return 1;
  // Codes with coordinate data first write them to the chain and get in start where they begin;
  // the encoded record then refers to them.
  uint32_t start = 0;
  if (MapCodeHasData(code) &&
      !MapObjectDataWrite(map, object, code, cursor->coord2, slot, &start)) {
    return 0;
  }
  if (!MapObjectEncode(map, object, code, cursor->record, &head.base, start, flags)) return 0;
  std::memcpy(slot->bytes + end, cursor->record, static_cast<size_t>(length));
  MapObjectBlockHeadRead(slot->bytes, &head);  // the data write moved its chain fields
  // The record takes the bytes just past the old end. Example: block at 4096 with records ending
  // at offset 300 gives the record position 4396.
  head.used = static_cast<uint16_t>(head.used + length);
  MapObjectBlockHeadWrite(slot->bytes, &head);
  *position = blockPosition + end;
  return 1;
}

// The two entries a split hands up; second.child is 0 when there is one.
struct Change {
  MapIndexEntry first;
  MapIndexEntry second;
};

// Each half of the split rectangle gets the centre of that half as the base of its new block.
// Example: x 0..10, y 0..100 splits on y at 50; side 0 gets base (5, 25), side 1 gets (5, 75).
IPoint SideBase(const IRect& r, const Split& split, int side) {
  int32_t xmid = static_cast<int32_t>(Mid(r.x1, r.x2));
  int32_t ymid = static_cast<int32_t>(Mid(r.y1, r.y2));
  if (split.onY) return {xmid, static_cast<int32_t>(Mid(ymid, side ? r.y2 : r.y1))};
  return {static_cast<int32_t>(Mid(xmid, side ? r.x2 : r.x1)), ymid};
}

// Frees a coordinate chain block by block.
int16_t FreeChain(MapFile* map, MapBlockSlot* slot, uint32_t first) {
  // Each coordinate block must carry the kMapBlockCoord kind and holds the link to the next block
  // at byte 4; a link of 0 ends the chain.
  uint32_t position = first;
  uint32_t guard = 0;
  while (position) {
    if (!MapBlockRead(map, slot, position)) return 0;
    if (QLoadU16LE(slot->bytes) != kMapBlockCoord) return Damaged(map, kObjectBlock);
    uint32_t next = QLoadU32LE(slot->bytes + 4);
    if (!MapBlockFree(map, position)) return 0;
    position = next;
    if (++guard > (1u << 26)) return Damaged(map, kObjectBlock);  // a chain that loops
  }
  return 1;
}

// Splits the full leaf at the end of the path: the new object goes to a new
// block on its side of the split, the live records of the old leaf follow
// their sides (the old position is reused for the other side), removed ones
// are dropped.
int16_t SplitLeaf(MapIndexCursor* cursor, MapFile* map, GeomObject* object, int32_t row,
                  RowPositionWriteFn writer, IdFileAccess* handle, Change* change) {
  // The leaf that did not fit the new record, as reached by MapIndexInsert's descent.
  const MapIndexPathEntry& leaf = cursor->path[cursor->level];
  const uint32_t oldPosition = leaf.block;
  // The old records are read from this copy, because cursor->object is now reused for the new
  // block and cursor->object2 for the block that takes the old position.
  std::memcpy(cursor->leafCopy, cursor->object->bytes, static_cast<size_t>(map->blockSize));
  MapObjectBlockHead oldHead;
  uint32_t oldEnd;
  if (!LeafHead(map, cursor->leafCopy, &oldHead, &oldEnd)) return 0;

  // The split covers the new object too, so its side is defined even when it lies outside the old
  // leaf.
  IRect whole = Union(leaf.rect, object->bounds);
  Split split = SplitOf(whole);
  // Chosen before any old record is tested, so a tie here takes the toggle first.
  int newSide = SideOf(split, object->bounds);
  IPoint bases[2] = {SideBase(whole, split, 0), SideBase(whole, split, 1)};

  uint32_t newPosition = 0;
  if (!MapBlockAlloc(map, &newPosition)) return 0;
  MapObjectBlockInit(map, cursor->object, &bases[newSide]);
  uint32_t position = 0;
  int fits = 0;
  // kMapEncodeCountUse raises the style use counts for this new object only; the records moved
  // below are appended with flags 0.
  if (!Append(map, cursor, cursor->object, newPosition, object, kMapEncodeCountUse, &position,
              &fits)) {
    return 0;
  }
  // A fresh block that cannot hold a single record means the map's sizes do not agree.
  if (!fits) return Damaged(map, kObjectBlock);
  // The row's new position is stored as soon as its record exists in the new block.
  if (!writer(row, position, handle)) return 0;
  IRect rects[2];
  int counts[2] = {0, 0};
  rects[newSide] = object->bounds;
  counts[newSide] = 1;

  // slots[side]: the block of each side; the other side is built after the
  // new one, at the old position, once every record has been looked at.
  MapBlockSlot* slots[2];
  uint32_t positions[2];
  slots[newSide] = cursor->object;
  positions[newSide] = newPosition;
  slots[1 - newSide] = cursor->object2;
  // The other side reuses the old leaf's position; its block is built in cursor->object2 and
  // written only after the pass, since the old records are read from leafCopy.
  positions[1 - newSide] = oldPosition;
  // Ready before the first record: one that overflows the new block goes
  // there at once.
  MapObjectBlockInit(map, cursor->object2, &bases[1 - newSide]);

  // One scratch object receives each decoded record in turn.
  GeomObject* moving = cursor->moving;
  // The record alone gives the bounds that choose a side; its coordinates
  // are read only when it is placed (a region of a country holds some
  // hundred thousand points, and half of the records wait for the other
  // side).
  auto decode = [&](uint32_t off) -> int16_t {
    uint32_t dataStart = 0;
    return MapObjectDecode(map, cursor->leafCopy + off, moving, &dataStart, &oldHead.base, 0);
  };
  auto readData = [&](uint32_t off, int code) -> int16_t {
    // Codes without coordinate data succeed with no read.
    return !MapCodeHasData(code) ||
           MapObjectDataRead(map, cursor->coord, moving, code, cursor->leafCopy + off);
  };
  // Each moved record first tries its own side and overflows to the other; the row's position is
  // rewritten through writer and the side's rectangle and count grow only when the record is
  // placed.
  auto place = [&](int side, uint32_t word) -> int16_t {
    // Its own side first, then the other; neither fails the split.
    for (int attempt = 0; attempt < 2; ++attempt) {
      int s = attempt ? 1 - side : side;
      uint32_t at = 0;
      int ok = 0;
      if (!Append(map, cursor, slots[s], positions[s], moving, 0, &at, &ok)) return 0;
      if (!ok) continue;
      if (!writer(static_cast<int32_t>(word & kMapRowMask), at, handle)) return 0;
      rects[s] = counts[s] ? Union(rects[s], moving->bounds) : moving->bounds;
      ++counts[s];
      return 1;
    }
    // A record that fits neither block ends the split as damage.
    return Damaged(map, kObjectBlock);
  };

  // Offsets of records for the other side, placed in a second pass so that only one record's
  // coordinates are held at a time.
  std::vector<uint32_t> remembered;
  int16_t ok = ForEachRecord(
      map, cursor->leafCopy,
      [&](uint32_t off, int code, int, uint32_t word, const MapObjectBlockHead&) -> int16_t {
        // Removed records are dropped here, which is how a split frees the room they held.
        if (!IsLive(code, word)) return 1;
        if (!decode(off)) return 0;
        if (SideOf(split, moving->bounds) != newSide) {
          remembered.push_back(off);
          return 1;
        }
        return readData(off, code) ? place(newSide, word) : int16_t(0);
      });
  if (!ok) return 0;

  // Each remembered record is decoded again from the copy, since the scratch object now holds the
  // last record of the first pass.
  for (uint32_t off : remembered) {
    int code = cursor->leafCopy[off];
    uint32_t word = QLoadU32LE(cursor->leafCopy + off + 1);
    if (!decode(off) || !readData(off, code) || !place(1 - newSide, word)) return 0;
  }

  if (!MapBlockWrite(map, cursor->object, newPosition)) return 0;
  // The old leaf's coordinate chain is freed only after every kept record has read its coordinates
  // from it.
  if (!FreeChain(map, cursor->coord, oldHead.firstCoord)) return 0;
  const int other = 1 - newSide;
  // The other side is empty when every live record went to the new side; the old block is then
  // freed and a single entry goes up, which Propagate treats as a changed entry.
  if (counts[other]) {
    if (!MapBlockWrite(map, cursor->object2, oldPosition)) return 0;
    change->first = {rects[other], oldPosition};
    change->second = {rects[newSide], newPosition};
  } else {
    if (!MapBlockFree(map, oldPosition)) return 0;
    change->first = {rects[newSide], newPosition};
    change->second = {{0, 0, 0, 0}, 0};
  }
  return 1;
}

// Deals the entries of a full node and a new one to two nodes by the side
// test on the split of the node's rectangle; each side keeps at least two.
void SplitNode(const MapIndexNode* full, const MapIndexEntry& added, const IRect& nodeRect,
               MapIndexNode* low, MapIndexNode* high) {
  // The cut covers the added entry as well as the node's rectangle.
  IRect whole = Union(nodeRect, added.rect);
  Split split = SplitOf(whole);
  low->count = high->count = 0;
  MapIndexNode* sides[2] = {low, high};
  // The added entry is dealt first, by the side test alone.
  MapIndexNodeInsert(sides[SideOf(split, added.rect)], &added);
  const int n = full->count;
  for (int i = 0; i < n; ++i) {
    const int left = n - i;
    const int needLow = std::max(0, 2 - static_cast<int>(low->count));
    const int needHigh = std::max(0, 2 - static_cast<int>(high->count));
    int side;
    // Once the entries left just cover what the sides still need, they are forced there, low
    // first. Example: with 24 entries all testing high and the added one high, at i 22 two are
    // left and low needs two, so the last two go low.
    if (needLow && left <= needLow + needHigh) {
      side = 0;
    } else if (needHigh && left <= needLow + needHigh) {
      side = 1;
    } else {
      side = SideOf(split, full->entries[i].rect);
    }
    MapIndexNodeInsert(sides[side], &full->entries[i]);
  }
}

// Requires at least one entry; the split halves it is used on hold two or more.
IRect NodeRect(const MapIndexNode* node) {
  IRect r = node->entries[0].rect;
  for (int i = 1; i < node->count; ++i) IRectUnion(&r, &node->entries[i].rect);
  return r;
}

int16_t WriteNode(MapFile* map, MapIndexCursor* cursor, const MapIndexNode* node,
                  uint32_t position) {
  // Serialises into nodeSlot's buffer, so any node bytes read there earlier are overwritten,
  // though the decoded node is kept apart.
  MapIndexNodeWrite(map, node, cursor->nodeSlot->bytes);
  return MapBlockWrite(map, cursor->nodeSlot, position);
}

// Carries a changed entry (and the second of a split) from the level above
// the leaf to the root; a split root makes the tree one level deeper.
int16_t Propagate(MapIndexCursor* cursor, MapFile* map, Change change) {
  const int cap = MapIndexNodeCapacity(map);
  // Climbs from the parent of the leaf to the root along the path MapIndexInsert recorded.
  for (int lvl = cursor->level - 1; lvl >= 0; --lvl) {
    const MapIndexPathEntry& child = cursor->path[lvl + 1];
    // A single entry equal to the child's current entry changes nothing above, so the climb stops.
    if (!change.second.child && SameEntry(change.first, child.rect, child.block)) return 1;
    MapIndexPathEntry& here = cursor->path[lvl];
    if (!MapBlockRead(map, cursor->nodeSlot, here.block)) return 0;
    MapIndexNode* node = cursor->node;
    if (!MapIndexNodeRead(map, cursor->nodeSlot->bytes, node)) return 0;
    // The recorded entry index must still name the child block, or the path and the tree disagree.
    if (here.entry >= node->count || node->entries[here.entry].child != child.block) {
      return Damaged(map, kIndexTree);
    }
    // The old entry is taken out and the changed one inserted again, keeping the node ordered by x
    // centre.
    std::memmove(&node->entries[here.entry], &node->entries[here.entry + 1],
                 (node->count - here.entry - 1) * sizeof(MapIndexEntry));
    --node->count;
    MapIndexNodeInsert(node, &change.first);
    if (!change.second.child) {
      if (!WriteNode(map, cursor, node, here.block)) return 0;
      // The parent's entry for the level above only grows: its old rectangle joined with the
      // changed one.
      change.first = {Union(here.rect, change.first.rect), here.block};
      continue;
    }
    // With room, both halves from the split below stay in this node and only one entry goes up.
    if (node->count < cap) {
      MapIndexNodeInsert(node, &change.second);
      if (!WriteNode(map, cursor, node, here.block)) return 0;
      IRect r = Union(Union(here.rect, change.first.rect), change.second.rect);
      change.first = {r, here.block};
      change.second = {{0, 0, 0, 0}, 0};
      continue;
    }
    MapIndexNode* high = cursor->node2;
    MapIndexNode* low = &cursor->node[1];  // the node pair holds room for both halves
    // A full node is split: low overwrites the node at its own block and high goes to a newly
    // allocated block.
    SplitNode(node, change.second, Union(here.rect, change.first.rect), low, high);
    uint32_t newBlock = 0;
    if (!MapBlockAlloc(map, &newBlock)) return 0;
    if (!WriteNode(map, cursor, low, here.block) || !WriteNode(map, cursor, high, newBlock)) {
      return 0;
    }
    change.first = {NodeRect(low), here.block};
    change.second = {NodeRect(high), newBlock};
  }
  // The climb ended with one entry, which becomes the root's rectangle and block.
  if (!change.second.child) {
    map->root = change.first.rect;
    map->rootBlock = change.first.child;
    return 1;
  }
  // The tree's depth is capped at 255 levels.
  if (map->indexDepth >= 255) return Damaged(map, kIndexTree);
  uint32_t rootBlock = 0;
  if (!MapBlockAlloc(map, &rootBlock)) return 0;
  MapIndexNode* root = cursor->node;
  root->count = 0;
  // Two entries handed up past the root form a new root, making the tree one level deeper.
  MapIndexNodeInsert(root, &change.first);
  MapIndexNodeInsert(root, &change.second);
  if (!WriteNode(map, cursor, root, rootBlock)) return 0;
  map->rootBlock = rootBlock;
  map->root = Union(change.first.rect, change.second.rect);
  ++map->indexDepth;
  return 1;
}

int16_t GrowPath(MapIndexCursor* cursor, int32_t levels) {
  // Only grows; a path that already holds the levels is kept.
  if (levels <= cursor->capacity) return 1;
  void* p = cursor->path;
  if (!MemReallocChecked(static_cast<size_t>(levels) * sizeof(MapIndexPathEntry), nullptr, &p)) {
    return 0;
  }
  cursor->path = static_cast<MapIndexPathEntry*>(p);
  cursor->capacity = levels;
  return 1;
}

int16_t GrowRecord(MapIndexCursor* cursor, size_t size) {
  // Room for the longest fixed record whatever the caller asks.
  size = std::max<size_t>(size, 128);
  // A smaller or equal request leaves the buffer as it is.
  if (size <= cursor->recordSize) return 1;
  // Requests above kMapIndexRecordLimit push kErrResizeFailed.
  if (size > kMapIndexRecordLimit) {
    ErrorPush(kErrorSeverity, kErrResizeFailed, nullptr, nullptr);
    return 0;
  }
  void* p = cursor->record;
  if (!MemReallocChecked(size, nullptr, &p)) return 0;
  cursor->record = static_cast<uint8_t*>(p);
  cursor->recordSize = size;
  return 1;
}

}  // namespace

// Exposes the current tie toggle.
int MapIndexTieToggle() { return gTieToggle; }

int MapIndexNodeCapacity(const MapFile* map) {
  // Integer division: leftover bytes that cannot hold a whole entry are unused.
  return (map->blockSize - kMapIndexNodeHead) / kMapIndexEntrySize;
}

int16_t MapIndexNodeRead(const MapFile* map, const uint8_t* block, MapIndexNode* node) {
  // A node holds its kind at byte 0, its count at byte 2 and then count entries of
  // kMapIndexEntrySize bytes: x1, y1, x2, y2 and the child block, all little-endian.
  if (QLoadU16LE(block) != kMapBlockIndex) return Damaged(map, kIndexTree);
  int count = QLoadU16LE(block + 2);
  if (count < 1 || count > MapIndexNodeCapacity(map)) return Damaged(map, kIndexTree);
  node->count = static_cast<uint16_t>(count);
  const uint8_t* p = block + kMapIndexNodeHead;
  for (int i = 0; i < count; ++i, p += kMapIndexEntrySize) {
    MapIndexEntry& e = node->entries[i];
    e.rect = {QLoadI32LE(p), QLoadI32LE(p + 4), QLoadI32LE(p + 8), QLoadI32LE(p + 12)};
    e.child = QLoadU32LE(p + 16);
    // A child of 0 or an inverted rectangle makes the node damaged, as does a count of 0 or one
    // beyond capacity.
    if (!e.child || e.rect.x1 > e.rect.x2 || e.rect.y1 > e.rect.y2) return Damaged(map, kIndexTree);
  }
  return 1;
}

void MapIndexNodeWrite(const MapFile* map, const MapIndexNode* node, uint8_t* block) {
  // Zeroed first, so the bytes past the last entry are written as zeros.
  std::memset(block, 0, static_cast<size_t>(map->blockSize));
  QStoreU16LE(block, kMapBlockIndex);
  QStoreU16LE(block + 2, node->count);
  uint8_t* p = block + kMapIndexNodeHead;
  for (int i = 0; i < node->count; ++i, p += kMapIndexEntrySize) {
    const MapIndexEntry& e = node->entries[i];
    QStoreI32LE(p, e.rect.x1);
    QStoreI32LE(p + 4, e.rect.y1);
    QStoreI32LE(p + 8, e.rect.x2);
    QStoreI32LE(p + 12, e.rect.y2);
    QStoreU32LE(p + 16, e.child);
  }
}

// Keeps entries in descending order of x centre. Example: centres 9, 5, 2 with a new 5 stop at
// index 1, giving 9, 5 (new), 5, 2; the caller makes sure the node has room.
void MapIndexNodeInsert(MapIndexNode* node, const MapIndexEntry* entry) {
  int64_t cx = CentreX(entry->rect);
  int at = 0;
  while (at < node->count && CentreX(node->entries[at].rect) > cx) ++at;
  std::memmove(&node->entries[at + 1], &node->entries[at],
               (node->count - at) * sizeof(MapIndexEntry));
  node->entries[at] = *entry;
  ++node->count;
}

int16_t MapIndexCursorOpen(MapIndexCursor* cursor, MapFile* map, size_t recordSize) {
  // Zeroed first, so that on any failure Close sees only what was allocated.
  std::memset(cursor, 0, sizeof *cursor);
  const size_t block = static_cast<size_t>(map->blockSize);
  void* leaf = nullptr;
  void* nodes = nullptr;
  void* node2 = nullptr;
  bool ok = MapBlockSlotAlloc(map, &cursor->object) && MapBlockSlotAlloc(map, &cursor->object2) &&
            MapBlockSlotAlloc(map, &cursor->coord) && MapBlockSlotAlloc(map, &cursor->coord2) &&
            MapBlockSlotAlloc(map, &cursor->nodeSlot) &&
            GrowPath(cursor, std::max<int32_t>(map->indexDepth, 1)) &&
            GrowRecord(cursor, recordSize) && MemAllocZero(block, nullptr, &leaf) &&
            MemAllocZero(2 * sizeof(MapIndexNode), nullptr, &nodes) &&
            MemAllocZero(sizeof(MapIndexNode), nullptr, &node2) &&
            GeomObjectAlloc(&cursor->movingHandle, &cursor->moving, kGeomPoint, 0);
  // Stored even when a later step failed, so Close can release these buffers too.
  cursor->leafCopy = static_cast<uint8_t*>(leaf);
  cursor->node = static_cast<MapIndexNode*>(nodes);
  cursor->node2 = static_cast<MapIndexNode*>(node2);
  if (!ok) {
    MapIndexCursorClose(cursor, map);
    return 0;
  }
  return 1;
}

void MapIndexCursorClose(MapIndexCursor* cursor, MapFile* map) {
  MapBlockSlotFree(map, &cursor->object);
  MapBlockSlotFree(map, &cursor->object2);
  MapBlockSlotFree(map, &cursor->coord);
  MapBlockSlotFree(map, &cursor->coord2);
  MapBlockSlotFree(map, &cursor->nodeSlot);
  MemFreePtr(&cursor->path);
  MemFreePtr(&cursor->record);
  MemFreePtr(&cursor->leafCopy);
  MemFreePtr(&cursor->node);
  MemFreePtr(&cursor->node2);
  if (cursor->movingHandle) GeomObjectDestroy(cursor->movingHandle);
  // The cursor ends zeroed, as after a fresh memset in Open.
  std::memset(cursor, 0, sizeof *cursor);
}

int16_t MapIndexInsert(MapIndexCursor* cursor, MapFile* map, GeomObject* object, int32_t row,
                       size_t recordSize, RowPositionWriteFn writer, IdFileAccess* handle) {
  if (!RefuseForeignCodes(map)) return 0;
  // Rows run from 1 to kMapRowMask, because the row shares its word with the flag bits above that
  // mask.
  if (row < 1 || static_cast<uint32_t>(row) > kMapRowMask) return Damaged(map, kIndexTree);
  if (map->indexDepth > kMaxDepth) return Damaged(map, kIndexTree);
  // The path must hold every level before the descent writes into it.
  if (!GrowRecord(cursor, recordSize) || !GrowPath(cursor, std::max<int32_t>(map->indexDepth, 1))) {
    return 0;
  }
  object->row = static_cast<uint32_t>(row);
  const IRect& bounds = object->bounds;

  cursor->level = 0;
  // An empty tree gets one object block as both root and leaf, based at the centre of the first
  // object; it is written below after the append.
  if (map->indexDepth == 0) {
    if (map->rootBlock) return Damaged(map, kIndexTree);
    uint32_t position = 0;
    if (!MapBlockAlloc(map, &position)) return 0;
    IPoint base;
    IRectCenter(&bounds, &base);
    MapObjectBlockInit(map, cursor->object, &base);
    map->rootBlock = position;
    map->root = bounds;
    map->indexDepth = 1;
    cursor->path[0] = {bounds, position, 0};
  } else {
    if (!map->rootBlock) return Damaged(map, kIndexTree);
    cursor->path[0] = {map->root, map->rootBlock, 0};
    // Down the entries of least growth, the larger area among equal ones.
    for (int lvl = 0; lvl + 1 < map->indexDepth; ++lvl) {
      if (!MapBlockRead(map, cursor->nodeSlot, cursor->path[lvl].block)) return 0;
      MapIndexNode* node = cursor->node;
      if (!MapIndexNodeRead(map, cursor->nodeSlot->bytes, node)) return 0;
      int best = 0;
      double bestGrowth = 0;
      double bestArea = 0;
      for (int i = 0; i < node->count; ++i) {
        double area = Area(node->entries[i].rect);
        // Growth is the area added by taking in the object. Example: an entry 0..10 by 0..10 (area
        // 100) taking an object at x 12..14 grows to 0..14 by 0..10, area 140, growth 40.
        double growth = Area(Union(node->entries[i].rect, bounds)) - area;
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area > bestArea)) {
          best = i;
          bestGrowth = growth;
          bestArea = area;
        }
      }
      // The chosen index lets Propagate find and replace this entry on the way up.
      cursor->path[lvl].entry = static_cast<uint32_t>(best);
      cursor->path[lvl + 1] = {node->entries[best].rect, node->entries[best].child, 0};
      cursor->level = lvl + 1;
    }
    // Only the leaf is read into cursor->object; nodes above were read into nodeSlot.
    if (!MapBlockRead(map, cursor->object, cursor->path[cursor->level].block)) return 0;
  }

  const MapIndexPathEntry& leaf = cursor->path[cursor->level];
  uint32_t position = 0;
  int fits = 0;
  if (!Append(map, cursor, cursor->object, leaf.block, object, kMapEncodeCountUse, &position,
              &fits)) {
    return 0;
  }
  Change change;
  // On a fit the block is written before the row's position is stored, and the leaf's entry is
  // handed up grown by the new bounds.
  if (fits) {
    if (!MapBlockWrite(map, cursor->object, leaf.block)) return 0;
    if (!writer(row, position, handle)) return 0;
    change.first = {Union(leaf.rect, bounds), leaf.block};
    change.second = {{0, 0, 0, 0}, 0};
  } else if (!SplitLeaf(cursor, map, object, row, writer, handle, &change)) {
    return 0;
  }
  return Propagate(cursor, map, change);
}

void MapObjectCountsAdd(MapObjectCounts* counts, const GeomObject* object) {
  switch (object->kind) {
    case kGeomPoint:
    case kGeomMultipoint:
      ++counts->points;
      break;
    case kGeomLine:
    case kGeomArc:
    case kGeomPolyline:
      ++counts->lines;
      break;
    case kGeomRegion:
    case kGeomRect:
    case kGeomRoundRect:
    case kGeomEllipse:
      ++counts->regions;
      break;
    case kGeomCollection:
      // A collection can add to up to three counts at once, one for each part it holds.
      if (GeomCollectionHasRegion(object)) ++counts->regions;
      if (GeomCollectionHasPolyline(object)) ++counts->lines;
      if (GeomCollectionHasMultipoint(object)) ++counts->points;
      break;
    default:
      ++counts->others;
      break;
  }
}

namespace {

// The block and offset of a record position, with the record checked to lie
// inside the block's records in use.
int16_t LocateRecord(MapFile* map, MapBlockSlot* slot, uint32_t position, uint32_t* offset,
                     int* code) {
  // The block is the position rounded down to a block boundary. Example: with 512-byte blocks,
  // position 1300 lies in the block at 1024 at offset 276.
  const uint32_t size = static_cast<uint32_t>(map->blockSize);
  const uint32_t block = position - position % size;
  *offset = position - block;
  // A position inside the first block is damage; a failed read returns 0 without a damage report.
  if (!block || !MapBlockRead(map, slot, block)) return block ? 0 : Damaged(map, kObjectBlock);
  MapObjectBlockHead head;
  uint32_t end;
  if (!LeafHead(map, slot->bytes, &head, &end)) return 0;
  // The offset must leave room for the code byte and the row word.
  if (*offset < kMapObjectBlockHead || *offset + 5 > end) return Damaged(map, kObjectBlock);
  *code = slot->bytes[*offset];
  int length = RecordLength(map, *code);
  if (length < 5 || *offset + static_cast<uint32_t>(length) > end)
    return Damaged(map, kObjectBlock);
  return 1;
}

}  // namespace

int16_t MapRecordRemove(MapFile* map, MapBlockSlot* slot, uint32_t position, int32_t row, int* kind,
                        MapObjectCounts* counts) {
  if (!RefuseForeignCodes(map)) return 0;
  uint32_t offset = 0;
  int code = 0;
  if (!LocateRecord(map, slot, position, &offset, &code)) return 0;
  uint8_t* rec = slot->bytes + offset;
  // The row word must equal the row exactly, so a record whose removed bit is already set is
  // reported as damaged.
  if (code > kMapCodeMax || QLoadU32LE(rec + 1) != static_cast<uint32_t>(row))
    return Damaged(map, kObjectBlock);
  // Marked before the styles are released: should the write fail, no style
  // has lost a use that its record still holds.
  uint8_t record[128];
  // The copy keeps the record's unmarked bytes for decoding after the mark has been stored in the
  // block.
  std::memcpy(record, rec, static_cast<size_t>(MapCodeLength(code)));
  MapObjectBlockHead head;
  MapObjectBlockHeadRead(slot->bytes, &head);
  QStoreU32LE(rec + 1, static_cast<uint32_t>(row) | kMapRowRemoved);
  // The whole block is written at its own position, the record position less its offset.
  if (!MapBlockWrite(map, slot, position - offset)) return 0;

  MemHandle handle = nullptr;
  GeomObject* object = nullptr;
  if (!GeomObjectAlloc(&handle, &object, kGeomPoint, 0)) return 0;
  uint32_t dataStart = 0;
  int16_t ok =
      static_cast<int16_t>(MapObjectDecode(map, record, object, &dataStart, &head.base, 1));
  // Only a collection needs its coordinates read, to learn which parts it holds for the counts.
  if (ok && MapObjCodeKind(code) == kGeomCollection) {
    MapBlockSlot* coord = nullptr;
    ok = static_cast<int16_t>(MapBlockSlotAlloc(map, &coord) &&
                              MapObjectDataRead(map, coord, object, code, record));
    MapBlockSlotFree(map, &coord);
  }
  if (kind) *kind = object->kind;
  if (counts) MapObjectCountsAdd(counts, object);
  GeomObjectDestroy(handle);
  return ok;
}

int16_t MapRecordRemoveByRow(MapIndexCursor* cursor, MapFile* map, int32_t row,
                             RowPositionReadFn reader, IdFileAccess* handle, int* found, int* kind,
                             MapObjectCounts* counts) {
  *found = 0;
  if (!RefuseForeignCodes(map)) return 0;
  uint32_t position = 0;
  // A failed lookup or a position of 0 counts as not found and still answers 1.
  if (!reader(row, &position, handle) || !position) return 1;
  *found = 1;
  return MapRecordRemove(map, cursor->object, position, row, kind, counts);
}

int16_t MapIndexReplace(MapIndexCursor* cursor, MapFile* map, GeomObject* object, int32_t row,
                        size_t recordSize, RowPositionWriteFn writer, RowPositionReadFn reader,
                        IdFileAccess* handle) {
  // A row that has no record is simply inserted.
  int found = 0;
  if (!MapRecordRemoveByRow(cursor, map, row, reader, handle, &found, nullptr, nullptr)) {
    return 0;
  }
  return MapIndexInsert(cursor, map, object, row, recordSize, writer, handle);
}

int16_t MapRecordMark(MapFile* map, uint32_t position, uint32_t mark) {
  MapBlockSlot* slot = nullptr;
  if (!MapBlockSlotAlloc(map, &slot)) return 0;
  uint32_t offset = 0;
  int code = 0;
  int16_t ok = LocateRecord(map, slot, position, &offset, &code);
  if (ok) {
    uint8_t* rec = slot->bytes + offset;
    // The row bits are kept and everything above kMapRowMask comes from mark, so a mark of
    // kMapRowRemoved sets the removed bit and a mark of 0 clears it.
    uint32_t word = (QLoadU32LE(rec + 1) & kMapRowMask) | (mark & ~kMapRowMask);
    QStoreU32LE(rec + 1, word);
    ok = MapBlockWrite(map, slot, position - offset);
  }
  MapBlockSlotFree(map, &slot);
  return ok;
}

// ===== Walking the tree =====================================================

namespace {

// Depth-first walk over the tree; leaf(level rects, block position, bytes)
// sees each object block. Nodes are decoded per level so that one slot
// serves the whole walk.
struct Walker {
  // Walks the tree depth-first, handing each object block to a leaf callback.
  explicit Walker(MapFile* m) : map(m) {}
  MapFile* map;
  // One slot serves the whole walk: a node is decoded into nodes[level] before its children
  // overwrite the slot.
  MapBlockSlot* slot = nullptr;
  std::vector<MapIndexNode> nodes;
  std::vector<IRect> rects;           // the rectangles above the current block
  std::unordered_set<uint32_t> seen;  // blocks met so far (checks only)
  bool checkSeen = false;
  // With a message buffer set, Fail writes only the first text there instead of pushing damage.
  char* message = nullptr;
  uint32_t nodeCount = 0;
  uint32_t leafCount = 0;

  int16_t Fail(const char* text, uint32_t position) {
    if (!message) return Damaged(map, text);
    if (!message[0]) {
      // Assumes message holds MapIndexCheckResult::message bytes.
      std::snprintf(message, sizeof(MapIndexCheckResult::message), "%s (block %u)", text, position);
    }
    return 0;
  }

  template <typename Enter, typename Leaf>
  int16_t Walk(uint32_t level, uint32_t position, Enter enter, Leaf leaf) {
    if (checkSeen) {
      if (!seen.insert(position).second) return Fail("a block is reached twice", position);
    }
    if (!MapBlockRead(map, slot, position)) return Fail("a block cannot be read", position);
    const uint16_t kind = QLoadU16LE(slot->bytes);
    // The last level of the tree holds the object blocks.
    if (level + 1 == map->indexDepth) {
      if (kind != kMapBlockObject) return Fail("a leaf is not an object block", position);
      ++leafCount;
      return leaf(position, slot->bytes);
    }
    if (kind != kMapBlockIndex) return Fail("a block above the leaves is not a node", position);
    MapIndexNode& node = nodes[level];
    if (!MapIndexNodeRead(map, slot->bytes, &node)) return Fail("a node is damaged", position);
    ++nodeCount;
    for (int i = 0; i < node.count; ++i) {
      // Entries the enter test refuses are skipped along with their subtrees.
      if (!enter(node.entries[i].rect)) continue;
      rects.push_back(node.entries[i].rect);
      int16_t ok = Walk(level + 1, node.entries[i].child, enter, leaf);
      rects.pop_back();
      // A failure or a stop below ends the walk and passes its value up.
      if (ok <= 0) return ok;
    }
    return 1;
  }
};

}  // namespace

int16_t MapIndexSearch(MapFile* map, const IRect* rect, MapIndexVisitFn visit, void* context) {
  // An empty tree is a successful search with no visits.
  if (map->indexDepth == 0) return 1;
  if (map->indexDepth > kMaxDepth || !map->rootBlock) return Damaged(map, kIndexTree);
  Walker walker(map);
  MemHandle handle = nullptr;
  GeomObject* object = nullptr;
  if (!MapBlockSlotAlloc(map, &walker.slot)) return 0;
  if (!GeomObjectAlloc(&handle, &object, kGeomPoint, 0)) {
    MapBlockSlotFree(map, &walker.slot);
    return 0;
  }
  walker.nodes.resize(map->indexDepth);
  bool stopped = false;
  auto enter = [&](const IRect& r) { return IRectsOverlap(&r, rect) != 0; };
  auto leaf = [&](uint32_t position, const uint8_t* bytes) -> int16_t {
    return ForEachRecord(
        map, bytes,
        [&](uint32_t off, int code, int, uint32_t word, const MapObjectBlockHead& head) -> int16_t {
          if (!IsLive(code, word)) return 1;
          uint32_t dataStart = 0;
          if (!MapObjectDecode(map, bytes + off, object, &dataStart, &head.base, 0)) {
            return 0;
          }
          // An entry's rectangle may overlap the query while the record inside does not, so each
          // record's own bounds are tested too.
          if (!IRectsOverlap(&object->bounds, rect)) return 1;
          if (!visit(context, static_cast<int32_t>(word & kMapRowMask), position + off,
                     &object->bounds)) {
            stopped = true;
            return -1;  // stops the walk without failing it
          }
          return 1;
        });
  };
  int16_t ok = 1;
  // When the root does not overlap the query, nothing is read.
  if (IRectsOverlap(&map->root, rect)) ok = walker.Walk(0, map->rootBlock, enter, leaf);
  GeomObjectDestroy(handle);
  MapBlockSlotFree(map, &walker.slot);
  // A stop asked for by visit ends the walk with -1 and is reported as success.
  return stopped ? 1 : ok;
}

int16_t MapIndexCheck(MapFile* map, RowPositionReadFn reader, IdFileAccess* handle, int32_t lastRow,
                      MapIndexCheckResult* result) {
  std::memset(result, 0, sizeof *result);
  result->depth = map->indexDepth;
  auto fail = [&](const char* text) {
    // Only the first message is kept.
    if (!result->message[0]) std::snprintf(result->message, sizeof result->message, "%s", text);
    return static_cast<int16_t>(0);
  };
  std::vector<int32_t> rows;
  if (map->indexDepth == 0) {
    if (map->rootBlock) return fail("an empty index has a root block");
  } else {
    if (map->indexDepth > kMaxDepth) return fail("the index is deeper than any tree can grow");
    if (!map->rootBlock) return fail("the index has no root block");
    Walker walker(map);
    walker.checkSeen = true;
    walker.message = result->message;
    MemHandle objectHandle = nullptr;
    GeomObject* object = nullptr;
    if (!MapBlockSlotAlloc(map, &walker.slot)) return fail("out of memory");
    if (!GeomObjectAlloc(&objectHandle, &object, kGeomPoint, 0)) {
      MapBlockSlotFree(map, &walker.slot);
      return fail("out of memory");
    }
    walker.nodes.resize(map->indexDepth);
    // The map's root rectangle heads the chain, so every record is tested against it as well as
    // against the entries above it.
    walker.rects.push_back(map->root);
    auto enter = [](const IRect&) { return true; };
    auto leaf = [&](uint32_t block, const uint8_t* bytes) -> int16_t {
      int16_t ok = ForEachRecord(
          map, bytes,
          [&](uint32_t off, int code, int, uint32_t word,
              const MapObjectBlockHead& head) -> int16_t {
            const uint32_t position = block + off;
            if (!IsLive(code, word)) {
              ++result->removed;
              return 1;
            }
            ++result->live;
            uint32_t dataStart = 0;
            if (!MapObjectDecode(map, bytes + off, object, &dataStart, &head.base, 0)) {
              return walker.Fail("a record cannot be decoded", block);
            }
            for (const IRect& r : walker.rects) {
              if (!IRectInside(&object->bounds, &r)) {
                return walker.Fail("a record lies outside a rectangle above it", block);
              }
            }
            const int32_t row = static_cast<int32_t>(word & kMapRowMask);
            uint32_t idPosition = 0;
            // The row's .ID entry must name this very record's position.
            if (row < 1 || !reader(row, &idPosition, handle) || idPosition != position) {
              return walker.Fail("a live record is not the one its row's .ID entry names", block);
            }
            rows.push_back(row);
            return 1;
          });
      // Damage found by the record loop itself gets a general message when none was written.
      if (!ok && !result->message[0]) walker.Fail("an object block is damaged", block);
      return ok;
    };
    int16_t ok = walker.Walk(0, map->rootBlock, enter, leaf);
    result->nodes = walker.nodeCount;
    result->leaves = walker.leafCount;
    GeomObjectDestroy(objectHandle);
    MapBlockSlotFree(map, &walker.slot);
    if (!ok) return fail("the index is damaged");
  }
  std::sort(rows.begin(), rows.end());
  // Rows are sorted so that duplicates sit side by side.
  if (std::adjacent_find(rows.begin(), rows.end()) != rows.end()) {
    return fail("a row has two live records");
  }
  // Every row up to lastRow with a position in .ID must have a live record; binary_search relies
  // on the sort above.
  for (int32_t row = 1; row <= lastRow; ++row) {
    uint32_t position = 0;
    if (reader(row, &position, handle) && position &&
        !std::binary_search(rows.begin(), rows.end(), row)) {
      std::snprintf(result->message, sizeof result->message,
                    "row %d has an .ID entry but no live record in the tree", row);
      return 0;
    }
  }
  return 1;
}

}  // namespace layerio
