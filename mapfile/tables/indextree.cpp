// The B+-trees of the .IND file (the layout is given at the top of
// indexfile.cpp): the descent to a key, the level links, the insert with its
// splits, the removal with its joins and borrows, and the cursors on the
// leaf level.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mapfile/foundation/error.h"
#include "formats/endian.h"
#include "mapfile/tables/indexkeys_internal.h"
#include "mapfile/tables/indexpages_internal.h"
#include "mapfile/tables/indextree_internal.h"

namespace layerio::indexfile {

// ===== Trees =================================================================

namespace {

// The number of entries a page holds.
uint32_t Count(const uint8_t* p) { return QLoadU32LE(p); }

}  // namespace

int16_t TreeOf(IndexFile* f, int number, Tree* t) {
  if (!f || number < 1 || number > f->entryCount || f->entries[number - 1].root == 0) {
    PushDamaged(f);
    return 0;
  }
  IndexEntry& e = f->entries[number - 1];
  *t = Tree{f, &e, number, e.keyLength, e.keyLength + 4, e.maxKeys, 0};
  return 1;
}

bool Ready(IndexFile* f, bool write) {
  if (!f) return false;
  if (f->useCount == 0) {
    char text[16];
    std::snprintf(text, sizeof text, "#%d", f->file);
    ErrorPush(kErrorSeverity, kErrFileNoOpenCount, text, nullptr);
    return false;
  }
  if (write && f->mode < kFileModeWrite) {
    PushNamed(kErrFileAccessDenied, f->file);
    return false;
  }
  return true;
}

uint8_t* TreePage(Tree& t, uint32_t offset, uint32_t* count) {
  uint8_t* p = PageGet(t.f, offset);
  if (!p) return nullptr;
  uint32_t n = Count(p);
  if (n > t.M) {
    PushDamaged(t.f);
    return nullptr;
  }
  *count = n;
  return p;
}

namespace {

// The page a level link of page `from` (bytes p) leads to. The page must
// link back, and with `ordered` its keys must follow p's; each followed link
// counts, and more links than the file has pages means they go in a circle.
uint8_t* FollowLink(Tree& t, uint32_t from, const uint8_t* p, uint32_t to, bool forward,
                    bool ordered, uint32_t* count) {
  if (++t.hops > t.f->pageCount) {
    PushDamaged(t.f);
    return nullptr;
  }
  uint8_t* q = TreePage(t, to, count);
  if (!q) return nullptr;
  bool holds = QLoadU32LE(q + (forward ? 4 : 8)) == from;
  const uint32_t pn = Count(p);
  if (holds && ordered && pn > 0 && *count > 0) {
    const uint8_t* low = forward ? Ent(p, pn - 1, t.E) : Ent(q, *count - 1, t.E);
    const uint8_t* high = forward ? Ent(q, 0, t.E) : Ent(p, 0, t.E);
    holds = std::memcmp(low, high, size_t(t.K)) <= 0;
  }
  if (!holds) {
    PushDamaged(t.f);
    return nullptr;
  }
  return q;
}

// Positions [lo, hi) of a page: the first whose key is at or above the key
// (upper: above it).
uint32_t Bound(const uint8_t* p, uint32_t lo, uint32_t hi, const uint8_t* key, int K, int E,
               bool upper) {
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = std::memcmp(Ent(p, mid, E), key, size_t(K));
    if (c < 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

bool GrowPath(IndexFile* f, int depth) {
  if (f->pathSize > depth) return true;
  int32_t want = depth + 1;
  auto* path = static_cast<IndexPathStep*>(MemAlloc(sizeof(IndexPathStep) * size_t(want)));
  if (!path) {
    ErrorPush(kErrorSeverity, kErrNoMemory, nullptr, nullptr);
    return false;
  }
  std::memcpy(path, f->path, sizeof(IndexPathStep) * size_t(f->pathSize));
  MemFree(f->path);
  f->path = path;
  f->pathSize = want;
  return true;
}

namespace {

// Descends from the root to a leaf: path[0] the root ... path[depth - 1]
// the leaf, each with the position taken and the page's count.
// `pick(p, n, leaf)` chooses the position on each page: on an inner page
// (never empty) the entry whose child comes next, on the leaf where the
// path stands, possibly the page's count.
template <typename Pick>
int16_t DescendBy(Tree& t, Pick pick) {
  IndexFile* f = t.f;
  const int depth = t.e->depth;
  if (!GrowPath(f, depth)) return 0;
  uint32_t offset = t.e->root;
  for (int level = 0; level < depth; ++level) {
    uint32_t n;
    uint8_t* p = TreePage(t, offset, &n);
    if (!p) return 0;
    IndexPathStep& s = f->path[level];
    s.page = offset;
    s.count = n;
    const bool leaf = level + 1 == depth;
    if (!leaf && n == 0) {
      PushDamaged(f);
      return 0;
    }
    s.position = pick(p, n, leaf);
    if (!leaf) offset = QLoadU32LE(Ent(p, s.position, t.E) + t.K);
  }
  return 1;
}

}  // namespace

int16_t Descend(Tree& t, const uint8_t* key, bool upper) {
  return DescendBy(t, [&](const uint8_t* p, uint32_t n, bool leaf) {
    return leaf ? Bound(p, 0, n, key, t.K, t.E, upper) : Bound(p, 1, n, key, t.K, t.E, upper) - 1;
  });
}

int16_t DescendEdge(Tree& t, bool last) {
  return DescendBy(t,
                   [last](const uint8_t*, uint32_t n, bool) { return last && n > 0 ? n - 1 : 0; });
}

int16_t PathNextLeaf(Tree& t, bool* end) {
  IndexFile* f = t.f;
  const int depth = t.e->depth;
  *end = false;
  int level = depth - 2;
  while (level >= 0) {
    uint32_t n;
    if (!TreePage(t, f->path[level].page, &n)) return 0;
    if (f->path[level].position + 1 < n) break;
    --level;
  }
  if (level < 0) {
    *end = true;
    return 0;
  }
  ++f->path[level].position;
  for (; level + 1 < depth; ++level) {
    uint32_t n;
    uint8_t* p = TreePage(t, f->path[level].page, &n);
    if (!p) return 0;
    f->path[level].count = n;
    uint32_t child = QLoadU32LE(Ent(p, f->path[level].position, t.E) + t.K);
    uint8_t* c = TreePage(t, child, &n);
    if (!c) return 0;
    if (level + 2 < depth && n == 0) {
      PushDamaged(f);
      return 0;
    }
    f->path[level + 1] = IndexPathStep{child, 0, n};
  }
  if (++t.hops > f->pageCount) {
    PushDamaged(f);
    return 0;
  }
  return 1;
}

namespace {

// Replaces the separators above a page whose first key changed, up the path
// as long as the changed entry is the first of its page.
int16_t SeparatorUpdate(Tree& t, int level, const uint8_t* key) {
  IndexFile* f = t.f;
  for (int l = level - 1; l >= 0; --l) {
    uint32_t n;
    uint8_t* p = TreePage(t, f->path[l].page, &n);
    if (!p) return 0;
    if (f->path[l].position >= n) {
      PushDamaged(f);
      return 0;
    }
    std::memmove(Ent(p, f->path[l].position, t.E), key, size_t(t.K));
    PageDirty(f, f->path[l].page);
    if (f->path[l].position != 0) break;
  }
  return 1;
}

// Inserts an entry at a position of the page on path level `level` and
// splits up the path as needed.
int16_t InsertAt(Tree& t, int level, uint32_t position, const uint8_t* key, uint32_t value) {
  IndexFile* f = t.f;
  uint8_t* sep = f->keyB;
  std::memcpy(sep, key, size_t(t.K));
  for (;;) {
    const uint32_t offset = f->path[level].page;
    uint32_t n;
    uint8_t* p = TreePage(t, offset, &n);
    if (!p) return 0;
    if (position > n) {
      PushDamaged(f);
      return 0;
    }
    uint8_t* at = Ent(p, position, t.E);
    std::memmove(at + t.E, at, size_t(n - position) * t.E);
    std::memcpy(at, sep, size_t(t.K));
    QStoreU32LE(at + t.K, value);
    ++n;
    QStoreU32LE(p, n);
    PageDirty(f, offset);
    if (n <= t.M) return 1;

    // Split: the first (max + 1) / 2 entries stay, the rest go to a new page
    // linked after this one.
    const uint32_t keep = (t.M + 1) / 2;
    uint8_t* q;
    const uint32_t added = PageAlloc(f, &q);
    if (!added) {
      // Leave the page whole within its maximum: drop the entry again.
      std::memmove(at, at + t.E, size_t(n - 1 - position) * t.E);
      QStoreU32LE(p, n - 1);
      return 0;
    }
    const uint32_t moved = n - keep;
    std::memcpy(Ent(q, 0, t.E), Ent(p, keep, t.E), size_t(moved) * t.E);
    QStoreU32LE(q, moved);
    QStoreU32LE(p, keep);
    const uint32_t next = QLoadU32LE(p + 8);
    QStoreU32LE(q + 4, offset);
    QStoreU32LE(q + 8, next);
    QStoreU32LE(p + 8, added);
    if (next != 0) {
      uint32_t m;
      uint8_t* r = TreePage(t, next, &m);
      if (!r) return 0;
      QStoreU32LE(r + 4, added);
      PageDirty(f, next);
    }
    PageDirty(f, added);
    PageDirty(f, offset);
    std::memcpy(sep, Ent(q, 0, t.E), size_t(t.K));
    value = added;
    if (level == 0) {
      // A new root over the two halves.
      if (t.e->depth >= kDepthLimit || !GrowPath(f, t.e->depth + 1)) {
        if (t.e->depth >= kDepthLimit) PushDamaged(f);
        return 0;
      }
      uint8_t* r;
      const uint32_t root = PageAlloc(f, &r);
      if (!root) return 0;
      std::memset(Ent(r, 0, t.E), 0, size_t(t.K));
      QStoreU32LE(Ent(r, 0, t.E) + t.K, offset);
      std::memcpy(Ent(r, 1, t.E), sep, size_t(t.K));
      QStoreU32LE(Ent(r, 1, t.E) + t.K, added);
      QStoreU32LE(r, 2);
      t.e->root = root;
      ++t.e->depth;
      f->headerDirty = 1;
      return 1;
    }
    --level;
    position = f->path[level].position + 1;
  }
}

}  // namespace

int16_t RemoveAt(Tree& t, int level, uint32_t position) {
  IndexFile* f = t.f;
  const uint32_t offset = f->path[level].page;
  uint32_t n;
  uint8_t* p = TreePage(t, offset, &n);
  if (!p) return 0;
  if (position >= n) {
    PushDamaged(f);
    return 0;
  }
  uint8_t* at = Ent(p, position, t.E);
  std::memmove(at, at + t.E, size_t(n - 1 - position) * t.E);
  --n;
  QStoreU32LE(p, n);
  PageDirty(f, offset);

  if (level == 0) {
    // A root above the leaves left with one child gives way to it.
    while (t.e->depth >= 2) {
      uint32_t m;
      uint8_t* r = TreePage(t, t.e->root, &m);
      if (!r) return 0;
      if (m != 1) break;
      const uint32_t child = QLoadU32LE(Ent(r, 0, t.E) + t.K);
      if (!PageOffsetValid(f, child)) {
        PushDamaged(f);
        return 0;
      }
      const uint32_t old = t.e->root;
      t.e->root = child;
      --t.e->depth;
      f->headerDirty = 1;
      if (!PageFree(f, old)) return 0;
    }
    return 1;
  }
  if (position == 0 && n > 0) {
    std::memcpy(f->keyA, Ent(p, 0, t.E), size_t(t.K));
    if (!SeparatorUpdate(t, level, f->keyA)) return 0;
  }
  if (n > t.M / 2) return 1;

  // Underfull: pair the page with its left neighbour under the same parent,
  // or its right one when it is the parent's first child.
  const IndexPathStep up = f->path[level - 1];
  uint32_t pn;
  uint8_t* parent = TreePage(t, up.page, &pn);
  if (!parent) return 0;
  if (up.position >= pn) {
    PushDamaged(f);
    return 0;
  }
  if (pn < 2) return 1;                                  // no neighbour to pair with
  const uint32_t j = up.position > 0 ? up.position : 1;  // the right page's entry
  const uint32_t leftPage = QLoadU32LE(Ent(parent, j - 1, t.E) + t.K);
  const uint32_t rightPage = QLoadU32LE(Ent(parent, j, t.E) + t.K);
  uint32_t ln, rn;
  uint8_t* l = TreePage(t, leftPage, &ln);
  if (!l) return 0;
  uint8_t* r = TreePage(t, rightPage, &rn);
  if (!r || l == r || QLoadU32LE(l + 8) != rightPage) {
    if (r) PushDamaged(f);
    return 0;
  }
  const bool leftWasEmpty = ln == 0;
  const uint32_t total = ln + rn;
  if (total <= t.M) {
    // Join into the left page; the right one is freed and leaves the parent.
    std::memcpy(Ent(l, ln, t.E), Ent(r, 0, t.E), size_t(rn) * t.E);
    QStoreU32LE(l, total);
    const uint32_t next = QLoadU32LE(r + 8);
    QStoreU32LE(l + 8, next);
    PageDirty(f, leftPage);
    if (next != 0) {
      uint32_t m;
      uint8_t* x = TreePage(t, next, &m);
      if (!x) return 0;
      QStoreU32LE(x + 4, leftPage);
      PageDirty(f, next);
    }
    if (leftWasEmpty && total > 0 && up.position == 0) {
      std::memcpy(f->keyA, Ent(l, 0, t.E), size_t(t.K));
      if (!SeparatorUpdate(t, level, f->keyA)) return 0;
    }
    if (!PageFree(f, rightPage)) return 0;
    return RemoveAt(t, level - 1, j);
  }
  // Borrow: the underfull page ends with half of the pair's entries.
  const uint32_t half = total / 2;
  if (up.position > 0) {
    // The underfull page is the right one: take the left one's last entries.
    if (half <= rn) return 1;
    const uint32_t k = half - rn;
    std::memmove(Ent(r, k, t.E), Ent(r, 0, t.E), size_t(rn) * t.E);
    std::memcpy(Ent(r, 0, t.E), Ent(l, ln - k, t.E), size_t(k) * t.E);
    QStoreU32LE(r, rn + k);
    QStoreU32LE(l, ln - k);
  } else {
    // The underfull page is the left one: take the right one's first entries.
    if (half <= ln) return 1;
    const uint32_t k = half - ln;
    std::memcpy(Ent(l, ln, t.E), Ent(r, 0, t.E), size_t(k) * t.E);
    std::memmove(Ent(r, 0, t.E), Ent(r, k, t.E), size_t(rn - k) * t.E);
    QStoreU32LE(l, ln + k);
    QStoreU32LE(r, rn - k);
    if (leftWasEmpty) {
      std::memcpy(f->keyA, Ent(l, 0, t.E), size_t(t.K));
      if (!SeparatorUpdate(t, level, f->keyA)) return 0;
    }
  }
  PageDirty(f, leftPage);
  PageDirty(f, rightPage);
  std::memcpy(Ent(parent, j, t.E), Ent(r, 0, t.E), size_t(t.K));
  PageDirty(f, up.page);
  return 1;
}

int16_t FreeTree(Tree& t) {
  IndexFile* f = t.f;
  uint32_t first = t.e->root;
  for (int level = 0; level < t.e->depth && first != 0; ++level) {
    uint32_t n;
    uint8_t* p = TreePage(t, first, &n);
    if (!p) return 0;
    uint32_t below = 0;
    if (level + 1 < t.e->depth) {
      if (n == 0) {
        PushDamaged(f);
        return 0;
      }
      below = QLoadU32LE(Ent(p, 0, t.E) + t.K);
    }
    if (QLoadU32LE(p + 4) != 0) {
      PushDamaged(f);
      return 0;
    }
    uint32_t page = first;
    uint8_t* q = p;
    for (;;) {
      const uint32_t next = QLoadU32LE(q + 8);
      uint8_t* r = nullptr;
      if (next != 0 && !(r = FollowLink(t, page, q, next, true, false, &n))) return 0;
      if (!PageFree(f, page)) return 0;
      if (next == 0) break;
      page = next;
      q = r;
    }
    first = below;
  }
  return 1;
}

// ===== Cursors ===============================================================

bool CursorOnEntry(const IndexEntry& e) { return e.cursorPage != 0; }

void CursorSet(IndexEntry& e, uint32_t page, uint32_t position) {
  e.cursorPage = page;
  e.cursorPosition = position;
}

void StandOn(Tree& t, FieldIndex* index, const uint8_t* p, uint32_t page, uint32_t position) {
  const uint8_t* at = Ent(p, position, t.E);
  IndexKey& key = index->key;
  std::memcpy(key.bytes, at, size_t(t.K));
  if (t.K < kIndexMaxKey) std::memset(key.bytes + t.K, 0, size_t(kIndexMaxKey - t.K));
  key.row = QLoadU32LE(at + t.K);
  key.length = uint8_t(t.K);
  DecodeKey(&key);
  CursorSet(*t.e, page, position);
}

int16_t CursorLocate(Tree& t, FieldIndex* index, uint32_t* page, uint32_t* position) {
  IndexEntry& e = *t.e;
  const IndexKey& key = index->key;
  if (PageOffsetValid(t.f, e.cursorPage)) {
    uint8_t* p = PageGet(t.f, e.cursorPage);
    if (!p) return 0;
    const uint32_t n = Count(p);
    if (n <= t.M && e.cursorPosition < n) {
      const uint8_t* at = Ent(p, e.cursorPosition, t.E);
      if (QLoadU32LE(at + t.K) == key.row && std::memcmp(at, key.bytes, size_t(t.K)) == 0) {
        *page = e.cursorPage;
        *position = e.cursorPosition;
        return 1;
      }
    }
  }
  if (!Descend(t, key.bytes, false)) return 0;
  IndexPathStep& s = t.f->path[t.e->depth - 1];
  uint32_t at = s.page;
  uint32_t pos = s.position;
  uint32_t n;
  uint8_t* p = TreePage(t, at, &n);
  while (p) {
    for (; pos < n; ++pos) {
      const uint8_t* x = Ent(p, pos, t.E);
      if (std::memcmp(x, key.bytes, size_t(t.K)) != 0) return 0;
      if (QLoadU32LE(x + t.K) == key.row) {
        *page = at;
        *position = pos;
        return 1;
      }
    }
    const uint32_t next = QLoadU32LE(p + 8);
    if (next == 0) return 0;
    p = FollowLink(t, at, p, next, true, true, &n);
    at = next;
    pos = 0;
  }
  return 0;
}

int16_t StepNext(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes) {
  uint32_t n;
  uint8_t* p = TreePage(t, *page, &n);
  if (!p) return 0;
  uint32_t pos = *position + 1;
  while (pos >= n) {
    uint32_t next = QLoadU32LE(p + 8);
    if (next == 0) return 0;
    p = FollowLink(t, *page, p, next, true, true, &n);
    if (!p) return 0;
    *page = next;
    pos = 0;
  }
  *position = pos;
  *bytes = p;
  return 1;
}

int16_t StepPrevious(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes) {
  uint32_t n;
  uint8_t* p = TreePage(t, *page, &n);
  if (!p) return 0;
  int64_t pos = int64_t(*position) - 1;
  while (pos < 0) {
    uint32_t previous = QLoadU32LE(p + 4);
    if (previous == 0) return 0;
    p = FollowLink(t, *page, p, previous, false, true, &n);
    if (!p) return 0;
    *page = previous;
    pos = int64_t(n) - 1;
  }
  *position = uint32_t(pos);
  *bytes = p;
  return 1;
}

int16_t PathEntry(Tree& t, uint32_t* page, uint32_t* position, uint8_t** bytes) {
  const IndexPathStep& s = t.f->path[t.e->depth - 1];
  uint32_t n;
  uint8_t* p = TreePage(t, s.page, &n);
  if (!p) return 0;
  if (s.position < n) {
    *page = s.page;
    *position = s.position;
    *bytes = p;
    return 1;
  }
  *page = s.page;
  *position = n == 0 ? 0 : n - 1;
  if (n == 0) {
    // Only an empty root leaf has no entries; a later leaf holds the next.
    uint32_t from = s.page;
    uint32_t next = QLoadU32LE(p + 8);
    while (next != 0) {
      uint8_t* q = FollowLink(t, from, p, next, true, true, &n);
      if (!q) return 0;
      if (n > 0) {
        *page = next;
        *position = 0;
        *bytes = q;
        return 1;
      }
      from = next;
      p = q;
      next = QLoadU32LE(q + 8);
    }
    return 0;
  }
  return StepNext(t, page, position, bytes);
}

int16_t InsertKey(Tree& t, const uint8_t* key, uint32_t row, bool unique) {
  IndexFile* f = t.f;
  if (!Descend(t, key, true)) return 0;
  const int leaf = t.e->depth - 1;
  const IndexPathStep& s = f->path[leaf];
  if (unique && s.position > 0) {
    uint8_t* p = PageGet(f, s.page);
    if (!p) return 0;
    if (std::memcmp(Ent(p, s.position - 1, t.E), key, size_t(t.K)) == 0) return 0;
  }
  return InsertAt(t, leaf, s.position, key, row);
}

}  // namespace layerio::indexfile
