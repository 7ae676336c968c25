// The B+-trees of the .IND file and their cursors, shared by the bulk
// build (indexbulk) and the file's entries (indexfile). Internal to the
// table code.
#pragma once

#include <cstdint>

#include "mapfile/tables/fieldindex.h"
#include "mapfile/tables/indexpages_internal.h"

namespace layerio::indexfile {

// One tree of the file during an operation.
struct Tree {
  IndexFile* f;
  IndexEntry* e;
  int number;     // from 1
  int K;          // key length
  int E;          // entry size
  uint32_t M;     // maximum keys
  uint32_t hops;  // level links followed in this operation
};

inline uint8_t* Ent(uint8_t* p, uint32_t i, int E) { return p + kPageHead + size_t(i) * E; }
inline const uint8_t* Ent(const uint8_t* p, uint32_t i, int E) {
  return p + kPageHead + size_t(i) * E;
}

int16_t TreeOf(IndexFile* f, int number, Tree* t);
// The file is open (for writing, with `write`); else an error is pushed.
bool Ready(IndexFile* f, bool write);
// A page of the tree with its count checked against the tree's maximum (one
// more while a split is under way is the caller's business).
uint8_t* TreePage(Tree& t, uint32_t offset, uint32_t* count);
bool GrowPath(IndexFile* f, int depth);
// Descends to the leaf for a key. An inner page's first key is not
// compared: its entry leads to everything below the second's. On the leaf
// the position is the first key at or above the key (upper: above it).
int16_t Descend(Tree& t, const uint8_t* key, bool upper);
// Descends along the first (last: the last) entries.
int16_t DescendEdge(Tree& t, bool last);
// Moves the path to the first entry of the next leaf through the parents;
// 0 at the last leaf (*end set) or on failure.
int16_t PathNextLeaf(Tree& t, bool* end);
// Removes the entry at a position of the page on path level `level`, then
// mends separators, underfull pages and the root.
int16_t RemoveAt(Tree& t, int level, uint32_t position);
// Frees every page of a tree, level by level along the level links.
int16_t FreeTree(Tree& t);
int16_t InsertKey(Tree& t, const uint8_t* key, uint32_t row, bool unique);

bool CursorOnEntry(const IndexEntry& e);
void CursorSet(IndexEntry& e, uint32_t page, uint32_t position);
// Stands the field index's key buffer on the entry at (page, position).
void StandOn(Tree& t, FieldIndex* index, const uint8_t* p, uint32_t page, uint32_t position);
// Finds the cursor's entry: where the cursor words say when that entry still
// holds the key buffer's key and row, else by searching for them.
int16_t CursorLocate(Tree& t, FieldIndex* index, uint32_t* page, uint32_t* position);
// One step along the leaf level: 1 with the new place, 0 at the end (or on
// failure, with an error pushed).
int16_t StepNext(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes);
int16_t StepPrevious(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes);
// The first entry at or after the leaf position the path ends at.
int16_t PathEntry(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes);

}  // namespace layerio::indexfile
