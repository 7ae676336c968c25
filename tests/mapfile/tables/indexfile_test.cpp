// The .IND file of field indexes: the header of a new file, key bytes per
// field type, page splits and merges, the 29-entry limit, cursors, random
// inserts and deletes against a sorted model with a checker of the tree's
// invariants read from the file's bytes, damaged files and the collation
// check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/norm.h"
#include "mapfile/tables/fieldindex.h"
#include "tests/mapfile/foundation/file_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;

// ----- values -----

struct Val {
  // Starts zeroed because the destructor calls ValueFree whether or not a setter ever ran; copying
  // is deleted so each wrapped Value is freed by exactly one owner.
  Value v{};
  Val() = default;
  Val(const Val&) = delete;
  Val& operator=(const Val&) = delete;
  ~Val() { ValueFree(&v); }
};

void SetInt(Val& x, int32_t n) { ValueSet(&x.v, kValueInteger, n); }
void SetText(Val& x, const char* s) {
  // Frees whatever the Value held before, so a Val can be given text more than once without
  // keeping the old value.
  ValueFree(&x.v);
  ValueSet(&x.v, kValueText, s);
}
void SetDouble(Val& x, double d) { ValueSet(&x.v, kValueFloat, d); }

// Formats bytes as uppercase two-digit hex joined by single spaces, with no leading space: bytes
// 7F and FF give "7F FF", the form the expected key strings below use.
std::string Hex(const uint8_t* b, int n) {
  std::string s;
  char t[4];
  for (int i = 0; i < n; ++i) {
    // The buffer of 4 holds a space, two digits and the terminator; only the first byte goes
    // without the space.
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
    s += t;
  }
  return s;
}

// ----- the file's bytes -----

uint32_t U32(const std::string& s, size_t at) {
  // Reads little-endian: bytes 00 02 00 00 give 512. Each char is cast through uint8_t first, so
  // bytes above 0x7F do not sign-extend into the higher bits.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
         uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) {
  // Same little-endian read for two bytes; the string must hold at least at + 2 bytes.
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
// Writes low byte first, the inverse of U32; the string must already reach at + 4, since it is
// indexed, not appended.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}

// The fields of one 16-byte index entry of the header as read here: root page offset at +0,
// maximum entries per page at +4, tree depth at +6 and key length in bytes at +7.
struct TreeEntry {
  uint32_t root;
  uint16_t maxKeys;
  uint8_t depth;
  uint8_t keyLength;
};
TreeEntry EntryOf(const std::string& s, int number) {
  // Entries start at byte 48 and are numbered from 1, so entry 1 is at 48 and entry 2 at 64; the
  // damage tests patch these same offsets.
  size_t at = 48 + size_t(number - 1) * 16;
  return {U32(s, at), U16(s, at + 4), uint8_t(s[at + 6]), uint8_t(s[at + 7])};
}

// Checks one tree of a file image: pages inside the file and used once,
// counts within the maximum and above half of it outside the root, every
// level a doubly linked list in key order, each separator the first key of
// its child's subtree. Gives "" or the first fault; the leaf entries in
// order go to *leaves.
class TreeChecker {
 public:
  // An entry on a page is the key followed by a 4-byte value: the row on a leaf, the child page
  // offset on an inner page. For Char(20) that is 24 bytes, matching the offsets the split test
  // reads.
  TreeChecker(const std::string& image, int number, std::set<uint32_t>* used)
      : s_(image), used_(used) {
    e_ = EntryOf(s_, number);
    K_ = e_.keyLength;
    E_ = K_ + 4;
  }

  // Visit walks the tree depth-first, appending each page to its level's list from left to right
  // and each leaf entry to *leaves; the sibling links and the leaf order are checked only once the
  // whole tree has been visited.
  std::string Run(std::vector<std::pair<std::string, uint32_t>>* leaves) {
    leaves_ = leaves;
    levels_.assign(e_.depth, {});
    std::string first;
    std::string fault = Visit(e_.root, 0, true, &first);
    if (!fault.empty()) return fault;
    // A page starts with the entry count at +0, the previous page at +4 and the next at +8. As
    // Visit lists pages left to right, pages[i - 1] and pages[i + 1] must be the links, and the
    // ends of each level must hold 0.
    for (int level = 0; level < e_.depth; ++level) {
      const std::vector<uint32_t>& pages = levels_[size_t(level)];
      for (size_t i = 0; i < pages.size(); ++i) {
        uint32_t prev = U32(s_, pages[i] + 4), next = U32(s_, pages[i] + 8);
        if (prev != (i ? pages[i - 1] : 0) || next != (i + 1 < pages.size() ? pages[i + 1] : 0)) {
          return "level " + std::to_string(level) + " links at page " + std::to_string(pages[i]);
        }
      }
    }
    // std::string compares chars as unsigned bytes, which is the order the keys are built for;
    // equal neighbours pass, so duplicate keys are allowed here.
    for (size_t i = 1; i < leaves->size(); ++i) {
      if ((*leaves)[i - 1].first > (*leaves)[i].first) return "leaf keys out of order";
    }
    return "";
  }

 private:
  // Entries start after the 12-byte page header, entry i at page + 12 + i * E_.
  std::string Key(uint32_t page, uint32_t i) const {
    return s_.substr(page + 12 + size_t(i) * E_, size_t(K_));
  }
  uint32_t Value(uint32_t page, uint32_t i) const {
    return U32(s_, page + 12 + size_t(i) * E_ + K_);
  }

  // Page offsets are multiples of 512 from 512 on, since page 0 is the file header, and the whole
  // page must lie inside the image. used_ is shared by all trees of the file and the free list, so
  // a page claimed twice anywhere is caught.
  std::string Visit(uint32_t page, int level, bool leftmost, std::string* firstKey) {
    if (page < 512 || page % 512 || page + 512 > s_.size()) return "page outside the file";
    if (!used_->insert(page).second) return "page used twice: " + std::to_string(page);
    levels_[size_t(level)].push_back(page);
    uint32_t n = U32(s_, page);
    if (n > e_.maxKeys) return "count above the maximum";
    // Pages below the root must hold more than half the maximum: with maxKeys 19, 19 / 2u is 9, so
    // at least 10 entries, which is what the two halves of a split hold.
    if (level > 0 && n <= e_.maxKeys / 2u) {
      return "underfull page at level " + std::to_string(level);
    }
    // A root with levels below it must lead to at least two children.
    if (level == 0 && e_.depth > 1 && n < 2) return "root above the leaves with one entry";
    // Level depth - 1 holds the leaves. Only a root leaf can be empty, since any other page must
    // pass the half-full check above; an empty root gives an empty first key.
    if (level + 1 == e_.depth) {
      for (uint32_t i = 0; i < n; ++i) leaves_->push_back({Key(page, i), Value(page, i)});
      *firstKey = n ? Key(page, 0) : std::string();
      return "";
    }
    // On an inner page each entry's value is a child page, visited in entry order so the level
    // lists come out left to right.
    for (uint32_t i = 0; i < n; ++i) {
      std::string childFirst;
      std::string fault = Visit(Value(page, i), level + 1, leftmost && i == 0, &childFirst);
      if (!fault.empty()) return fault;
      if (i == 0) *firstKey = childFirst;
      // Only the separators on the chain of first children down from the root are exempt, because
      // leftmost && i == 0 is what passes down; the split test shows such a first separator
      // holding zero bytes, while every other separator must equal its subtree's first key.
      if ((i > 0 || !leftmost) && Key(page, i) != childFirst) {
        return "separator " + std::to_string(i) + " of page " + std::to_string(page) +
               " differs from its child's first key";
      }
    }
    return "";
  }

  // Holds a reference to the image, so a checker must not outlive the string it was given;
  // CheckFile builds each one as a temporary.
  const std::string& s_;
  std::set<uint32_t>* used_;
  TreeEntry e_;
  int K_, E_;
  // One list of page offsets per level, sized by the depth read from the header.
  std::vector<std::vector<uint32_t>> levels_;
  std::vector<std::pair<std::string, uint32_t>>* leaves_ = nullptr;
};

// Every page of the file is the header, a page of one tree or on the free
// list, exactly once.
using Leaves = std::vector<std::pair<std::string, uint32_t>>;

// Returns "" or the first fault. Header: entry count at 12, free-list head at 8. After the trees,
// the free list is walked and the page total is compared with the file length. Example: after the
// first split of a Char(20) tree there are a root and two leaves, 3 used pages plus the header, 4
// pages or 2048 bytes.
std::string CheckFile(const std::string& s, std::vector<Leaves>* trees) {
  if (s.size() < 512 || s.size() % 512) return "file length " + std::to_string(s.size());
  std::set<uint32_t> used;
  uint16_t count = U16(s, 12);
  trees->assign(count, {});
  for (int n = 1; n <= count; ++n) {
    // An entry whose root is 0 owns no pages; its Leaves stays empty.
    if (EntryOf(s, n).root == 0) continue;
    std::string fault = TreeChecker(s, n, &used).Run(&(*trees)[size_t(n - 1)]);
    if (!fault.empty()) return "index " + std::to_string(n) + ": " + fault;
  }
  // Each free page holds the next free page at +8, and 0 ends the list. A cycle stops the loop,
  // because its repeated page fails the insert into used.
  for (uint32_t page = U32(s, 8); page != 0; page = U32(s, page + 8)) {
    if (page < 512 || page % 512 || page + 512 > s.size()) return "free page outside the file";
    if (!used.insert(page).second) return "free page used twice";
  }
  // The + 1 counts the header page, which no tree or free list claims.
  if ((used.size() + 1) * 512 != s.size()) {
    return "file of " + std::to_string(s.size() / 512) + " pages, " +
           std::to_string(used.size() + 1) + " accounted for";
  }
  return "";
}

// ----- fixture -----

class IndexFileTest : public mapfiletest::FileLayerTest {
 protected:
  void SetUp() override {
    // The norm tables must be ready, since the char keys and the header's collation stamps below
    // are made from them.
    FileLayerTest::SetUp();
    ASSERT_EQ(NormTablesInit(), 1);
  }
  void TearDown() override {
    // The FieldIndex objects come from Bind; each one's key is freed before the object itself.
    for (FieldIndex* x : indexes_) {
      IndexKeyFree(&x->key);
      delete x;
    }
    // Restores the page limit, system charset and norm tables that single tests change, such as
    // the 16-page cache test, so no setting carries into the next test.
    IndexCacheSetPageLimit(65536);
    Charsets().systemCharset = kDefaultSystemCharset;
    NormTablesInit();
    FileLayerTest::TearDown();
  }

  // With the last argument 0 the file is named name.IND in the test directory; the temporary-file
  // test passes a null name and 1 instead.
  IndexFile* Create(const char* name = "T") {
    IndexFile* f = IndexFileCreate(name, dir_.path().c_str(), kFileKindIndex, 0);
    EXPECT_NE(f, nullptr);
    return f;
  }
  std::string IndPath(const char* name = "T") { return PathOf(std::string(name) + ".IND"); }
  // Reuses the file-table handle if the path is already registered, else adds it, and opens for
  // writing unless told otherwise.
  IndexFile* Open(const std::string& path, int mode = kFileModeWrite) {
    FileHandle h = FileTableFind(path.c_str(), kFileKindIndex);
    if (!h) h = FileTableAddName(path.c_str(), kFileKindIndex);
    EXPECT_NE(h, 0);
    return IndexFileOpen(h, mode);
  }
  // Makes a handle on tree number without touching the file, to reach an existing tree after a
  // reopen or to use the same tree with another unique flag. The fixture owns it and frees it in
  // TearDown.
  FieldIndex* Bind(int number, uint8_t type, int width, int unique = 0, int decimals = 0) {
    auto* x = new FieldIndex{};
    x->number = uint16_t(number);
    x->unique = uint8_t(unique);
    EXPECT_EQ(IndexKeyInitForField(&x->key, type, width), 1);
    x->key.decimals = uint8_t(decimals);
    indexes_.push_back(x);
    return x;
  }
  // IndexAdd returns the new entry's number, or 0 when the file refuses another index.
  FieldIndex* Add(IndexFile* f, uint8_t type, int width, int unique = 0) {
    int n = IndexAdd(f, type, width, unique);
    EXPECT_GT(n, 0);
    return Bind(n, type, width, unique);
  }
  static int16_t InsertInt(IndexFile* f, FieldIndex* x, int32_t n, uint32_t row) {
    Val v;
    SetInt(v, n);
    return IndexInsert(f, x, &v.v, row);
  }
  static int16_t DeleteInt(IndexFile* f, FieldIndex* x, int32_t n, uint32_t row) {
    Val v;
    SetInt(v, n);
    return IndexDelete(f, x, &v.v, row);
  }
  static int16_t InsertText(IndexFile* f, FieldIndex* x, const char* s, uint32_t row) {
    Val v;
    SetText(v, s);
    return IndexInsert(f, x, &v.v, row);
  }
  // The sought key is built into the cursor's own key, with the file's collation stamp, so the
  // move that follows seeks from it.
  static int16_t SeekInt(IndexFile* f, FieldIndex* x, int32_t n, int move = kIndexSeek,
                         int* equal = nullptr) {
    Val v;
    SetInt(v, n);
    EXPECT_EQ(IndexKeyMake(&v.v, &x->key, 0, f->stamp), 1);
    return IndexMoveCursor(f, x, move, equal);
  }
  // Rows of a walk from the first entry on.
  static std::vector<uint32_t> Walk(IndexFile* f, FieldIndex* x, int first = kIndexFirst,
                                    int step = kIndexNext) {
    // Stops at the first result other than 1; the cap of 1,000,000 rows ends a walk that loops on
    // a damaged file.
    std::vector<uint32_t> rows;
    for (int16_t r = IndexMoveCursor(f, x, first, nullptr); r == 1;
         r = IndexMoveCursor(f, x, step, nullptr)) {
      rows.push_back(x->key.row);
      if (rows.size() > 1000000) break;
    }
    return rows;
  }
  // Both the index layer and the file cache are flushed first, so the bytes read from disk are the
  // tree as it stands in memory.
  std::string Image(IndexFile* f, const char* name = "T") {
    EXPECT_EQ(IndexFileFlush(f), 1);
    EXPECT_EQ(FileCacheFlush(f->file), 1);
    return testsupport::ReadAll(IndPath(name));
  }

  std::vector<FieldIndex*> indexes_;
};

TEST_F(IndexFileTest, NewFileIsOneHeaderPage) {
  // The new file is created and closed with no index in it.
  IndexFile* f = Create();
  ASSERT_NE(f, nullptr);
  IndexFileClose(f);
  std::string s = testsupport::ReadAll(IndPath());
  ASSERT_EQ(s.size(), 512u);
  // Header fields: magic at 0, version 100 at 4, page size 512 at 6, free-list head 8, entry count
  // 12, collation stamp 14, charset 16 and sub-CRC 18; the collation test overwrites the last
  // three.
  EXPECT_EQ(U32(s, 0), 24242424u);
  EXPECT_EQ(U16(s, 4), 100);
  EXPECT_EQ(U16(s, 6), 512);
  EXPECT_EQ(U32(s, 8), 0u);
  EXPECT_EQ(U16(s, 12), 0);
  EXPECT_EQ(U16(s, 14), NormStamp(1));
  EXPECT_EQ(U16(s, 16), 10);
  EXPECT_EQ(U16(s, 18), NormStamp(2));
  // Everything after the fixed fields is zero, including the 16-byte index entries from byte 48
  // on.
  EXPECT_EQ(s.substr(20), std::string(492, '\0'));
}

TEST_F(IndexFileTest, TemporaryFileGoesAtClose) {
  // A null name and last argument 1 make a temporary file; its path is read back from the file
  // layer.
  IndexFile* f = IndexFileCreate(nullptr, dir_.path().c_str(), kFileKindIndex, 1);
  ASSERT_NE(f, nullptr);
  char path[kPathCapacity];
  FilePath(f->file, path);
  FieldIndex* x = Add(f, kFieldInteger, 4);
  EXPECT_EQ(InsertInt(f, x, 5, 1), 1);
  // The file exists and holds data while open.
  EXPECT_GT(testsupport::ReadAll(path).size(), 0u);
  IndexFileClose(f);
  FileStatRec st;
  // A nonzero FileStat result is taken as the file no longer being there after the close.
  EXPECT_NE(FileStat(path, &st), 0);
}

// ----- keys -----

struct KeyCase {
  const char* name;
  uint8_t type;
  int width;
  int decimals;
  uint8_t valueKind;
  double number;
  const char* text;
  // Bytes expected as Hex prints them; null where the case is checked separately after the loop.
  const char* bytes;
};

TEST_F(IndexFileTest, KeyBytesPerType) {
  const uint8_t* norm = NormTable(1);
  ASSERT_NE(norm, nullptr);
  char ab[64];
  // Char keys hold the collated bytes from norm table 1, padded with zero bytes, so "ab   " in a
  // 5-byte key is a, b and three zeros: trailing blanks add nothing.
  std::snprintf(ab, sizeof ab, "%02X %02X 00 00 00", norm['a'], norm['b']);
  // Integers flip the sign bit, big-endian: -5 is FFFFFFFB, so 7F FF FF FB; smallint 258 is 0102,
  // so 81 02. Positive floats set the sign bit (2 is 4000..., so C0 00...), negative ones invert
  // all bits (-2 gives 3F FF...), and -0 keys as 0. A date packs year 07E8, month and day.
  const KeyCase cases[] = {
      {"integer -5", kFieldInteger, 4, 0, kValueInteger, -5, nullptr, "7F FF FF FB"},
      {"integer 0", kFieldInteger, 4, 0, kValueInteger, 0, nullptr, "80 00 00 00"},
      {"integer 7", kFieldInteger, 4, 0, kValueInteger, 7, nullptr, "80 00 00 07"},
      {"integer from text", kFieldInteger, 4, 0, kValueText, 0, "7", "80 00 00 07"},
      {"smallint -1", kFieldSmallint, 2, 0, kValueInteger, -1, nullptr, "7F FF"},
      {"smallint 258", kFieldSmallint, 2, 0, kValueInteger, 258, nullptr, "81 02"},
      {"float 2", kFieldFloat, 8, 0, kValueFloat, 2, nullptr, "C0 00 00 00 00 00 00 00"},
      {"float 0", kFieldFloat, 8, 0, kValueFloat, 0, nullptr, "80 00 00 00 00 00 00 00"},
      {"float -0 keys as 0", kFieldFloat, 8, 0, kValueFloat, -0.0, nullptr,
       "80 00 00 00 00 00 00 00"},
      {"float -2 inverted", kFieldFloat, 8, 0, kValueFloat, -2, nullptr, "3F FF FF FF FF FF FF FF"},
      {"decimal 1.234 to 2 places", kFieldDecimal, 8, 2, kValueFloat, 1.234, nullptr, nullptr},
      {"date 2024-03-05", kFieldDate, 4, 0, kValueText, 0, "20240305", "07 E8 03 05"},
      {"logical true", kFieldLogical, 2, 0, kValueText, 0, "T", "80 01"},
      {"logical false", kFieldLogical, 2, 0, kValueText, 0, "F", "80 00"},
      {"char trailing blanks", kFieldChar, 5, 0, kValueText, 0, "ab   ", ab},
      {"char cut to width", kFieldChar, 2, 0, kValueText, 0, "abcdef", nullptr},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    IndexKey key;
    ASSERT_EQ(IndexKeyInitForField(&key, c.type, c.width), 1);
    Val v;
    if (c.text) {
      SetText(v, c.text);
    } else if (c.valueKind == kValueInteger) {
      SetInt(v, int32_t(c.number));
    } else {
      SetDouble(v, c.number);
    }
    // The decimals count goes to IndexKeyMake, not to the key's init, so the same key type serves
    // any number of places.
    ASSERT_EQ(IndexKeyMake(&v.v, &key, c.decimals, uint16_t(NormStamp(1))), 1);
    std::string got = Hex(key.bytes, key.length);
    if (c.bytes) {
      EXPECT_EQ(got, c.bytes);
    }
    // Rounding to 2 places makes 1.234 key exactly as 1.23, and the key's stored value is the
    // rounded one.
    if (std::string(c.name) == "decimal 1.234 to 2 places") {
      IndexKey other;
      ASSERT_EQ(IndexKeyInitForField(&other, kFieldDecimal, 8), 1);
      Val w;
      SetDouble(w, 1.23);
      ASSERT_EQ(IndexKeyMake(&w.v, &other, 2, 0), 1);
      EXPECT_EQ(got, Hex(other.bytes, 8));
      EXPECT_EQ(key.value.u.d, 1.23);
    }
    // A char key is cut to the field width, both in its bytes' length and in the value it keeps.
    if (std::string(c.name) == "char cut to width") {
      EXPECT_EQ(key.length, 2);
      char* p = nullptr;
      ValueData(&key.value, &p);
      EXPECT_STREQ(p, "ab");
    }
    IndexKeyFree(&key);
  }
  IndexKey memo;
  ErrorClear();
  // Memo fields cannot be keyed: the init returns 0 and pushes kErrIndexKeyType.
  EXPECT_EQ(IndexKeyInitForField(&memo, kFieldMemo, 10), 0);
  EXPECT_TRUE(Pushed(kErrIndexKeyType));
  // A char key is capped at 128 bytes whatever the width; kFieldChar25 is 25 bytes with no width
  // given.
  EXPECT_EQ(IndexKeyLength(kFieldChar, 200, 0), 128);
  EXPECT_EQ(IndexKeyLength(kFieldChar25, 0, 0), 25);
}

// Byte order of the keys is the order of the values, and a decoded key gives
// the value back.
TEST_F(IndexFileTest, KeyOrderFollowsValueOrderAndDecodes) {
  const double doubles[] = {-1e300, -2.5, -1, -0.25, 0, 1e-300, 0.25, 1, 2.5, 1e300};
  const int32_t ints[] = {INT32_MIN, -70000, -5, -1, 0, 1, 7, 70000, INT32_MAX};
  IndexFile* f = Create();
  FieldIndex* fx = Add(f, kFieldFloat, 8);
  FieldIndex* ix = Add(f, kFieldInteger, 4);
  // Doubles go in from largest to smallest, so the ascending walk shows the order comes from the
  // key bytes, not from insertion.
  for (size_t i = 0; i < std::size(doubles); ++i) {
    Val v;
    SetDouble(v, doubles[std::size(doubles) - 1 - i]);
    ASSERT_EQ(IndexInsert(f, fx, &v.v, uint32_t(i + 1)), 1);
  }
  for (size_t i = 0; i < std::size(ints); ++i) {
    // As 4 and 9 share no factor, (i * 4) % 9 visits every index once: 0, 4, 8, 3, 7, 2, 6, 1, 5.
    ASSERT_EQ(InsertInt(f, ix, ints[(i * 4) % std::size(ints)], uint32_t(i + 1)), 1);
  }
  std::vector<double> got;
  for (int16_t r = IndexMoveCursor(f, fx, kIndexFirst, nullptr); r == 1;
       r = IndexMoveCursor(f, fx, kIndexNext, nullptr)) {
    // The value is decoded back from the key bytes the cursor stands on.
    got.push_back(fx->key.value.u.d);
  }
  EXPECT_EQ(got, std::vector<double>(std::begin(doubles), std::end(doubles)));
  std::vector<int32_t> gotInts;
  for (int16_t r = IndexMoveCursor(f, ix, kIndexFirst, nullptr); r == 1;
       r = IndexMoveCursor(f, ix, kIndexNext, nullptr)) {
    gotInts.push_back(ix->key.value.u.i);
  }
  EXPECT_EQ(gotInts, std::vector<int32_t>(std::begin(ints), std::end(ints)));
  IndexFileClose(f);
}

TEST_F(IndexFileTest, CharKeysCompareThroughTheCollation) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldChar, 10);
  ASSERT_EQ(InsertText(f, x, "Zebra", 1), 1);
  ASSERT_EQ(InsertText(f, x, "apple", 2), 1);
  ASSERT_EQ(InsertText(f, x, "APPLE  ", 3), 1);
  ASSERT_EQ(InsertText(f, x, "banana", 4), 1);
  // apple, APPLE and banana sort before Zebra, so case does not count; the two equal apples keep
  // their insertion order, rows 2 then 3.
  EXPECT_EQ(Walk(f, x), (std::vector<uint32_t>{2, 3, 4, 1}));
  Val v;
  SetText(v, "Apple");
  ASSERT_EQ(IndexKeyMake(&v.v, &x->key, 0, f->stamp), 1);
  int equal = 0;
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexSeek, &equal), 1);
  EXPECT_EQ(x->key.row, 2u);
  EXPECT_EQ(equal, 1);
  // NextEqual moves to the next entry and reports whether its key equals the one the cursor stood
  // on.
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexNextEqual, &equal), 1);
  EXPECT_EQ(x->key.row, 3u);
  EXPECT_EQ(equal, 1);
  // It still moves onto banana, but reports 0 there.
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexNextEqual, &equal), 1);
  EXPECT_EQ(x->key.row, 4u);
  EXPECT_EQ(equal, 0);
  IndexFileClose(f);
}

// ----- pages -----

TEST_F(IndexFileTest, Char20SplitsAtTheTwentiethKey) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldChar, 20);
  // Even with no key the file holds two pages: the header and the new tree's empty root leaf.
  std::string s = Image(f);
  EXPECT_EQ(s.size(), 1024u);
  TreeEntry e = EntryOf(s, 1);
  EXPECT_EQ(e.keyLength, 20);
  // A page has 500 bytes after its 12-byte header, room for 20 entries of 24 bytes; the expected
  // 19 is the odd count just below, as 83 is for 6-byte entries.
  EXPECT_EQ(e.maxKeys, 19);
  EXPECT_EQ(e.depth, 1);
  char text[16];
  for (int i = 0; i < 19; ++i) {
    std::snprintf(text, sizeof text, "k%03d", i);
    ASSERT_EQ(InsertText(f, x, text, uint32_t(i + 1)), 1);
  }
  s = Image(f);
  EXPECT_EQ(EntryOf(s, 1).depth, 1);
  // The 19 keys fill the root leaf, the page at 512, whose count is its first field.
  EXPECT_EQ(U32(s, 512), 19u);
  // The 20th key overflows the leaf: it splits into two leaves of 10 under a new root, four pages
  // in all.
  ASSERT_EQ(InsertText(f, x, "k019", 20), 1);
  s = Image(f);
  e = EntryOf(s, 1);
  ASSERT_EQ(e.depth, 2);
  ASSERT_EQ(s.size(), 4 * 512u);
  EXPECT_EQ(U32(s, e.root), 2u);
  // The root's two entries are 24 bytes apart; each value follows its 20-byte key.
  const uint32_t left = U32(s, e.root + 12 + 20), right = U32(s, e.root + 12 + 24 + 20);
  EXPECT_EQ(U32(s, left), 10u);
  EXPECT_EQ(U32(s, right), 10u);
  EXPECT_EQ(U32(s, left + 8), right);
  EXPECT_EQ(U32(s, right + 4), left);
  EXPECT_EQ(s.substr(e.root + 12, 20), std::string(20, '\0'));  // the new root's first key
  EXPECT_EQ(s.substr(e.root + 12 + 24, 20), s.substr(right + 12, 20));
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  EXPECT_EQ(CheckFile(s, &trees), "");
  IndexFileClose(f);
}

// The header's entry table ends at 29 indexes; a 30th IndexAdd gives 0.
TEST_F(IndexFileTest, TwentyNineIndexesAtMost) {
  IndexFile* f = Create();
  for (int i = 1; i <= 29; ++i) ASSERT_EQ(IndexAdd(f, kFieldInteger, 4, 0), i);
  EXPECT_EQ(IndexAdd(f, kFieldInteger, 4, 0), 0);
  ASSERT_EQ(IndexDrop(f, 7), 1);
  EXPECT_EQ(IndexAdd(f, kFieldSmallint, 2, 0), 7);  // the free entry is taken again
  std::string s = Image(f);
  // The entry count stays 29 because entry 7 was taken again rather than a new one added.
  EXPECT_EQ(U16(s, 12), 29);
  EXPECT_EQ(EntryOf(s, 7).keyLength, 2);
  // A Smallint key is 2 bytes plus the 4-byte value, 6 bytes an entry.
  EXPECT_EQ(EntryOf(s, 7).maxKeys, 83);  // 500 / 6, odd
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  EXPECT_EQ(CheckFile(s, &trees), "");
  IndexFileClose(f);
}

TEST_F(IndexFileTest, DroppingTheOnlyIndexCutsTheFileBack) {
  IndexFile* f = Create();
  FieldIndex* a = Add(f, kFieldInteger, 4);
  FieldIndex* b = Add(f, kFieldInteger, 4);
  // Both trees grow to several levels; b's keys run downward, so its inserts land at the left end.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(InsertInt(f, a, i, uint32_t(i + 1)), 1);
    ASSERT_EQ(InsertInt(f, b, -i, uint32_t(i + 1)), 1);
  }
  ASSERT_EQ(IndexDrop(f, 1), 1);
  std::string s = Image(f);
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  // CheckFile accounting for every page shows all pages of the dropped tree went to the free list.
  EXPECT_EQ(CheckFile(s, &trees), "");
  EXPECT_EQ(trees[1].size(), 2000u);
  EXPECT_NE(U32(s, 8), 0u);  // the dropped tree's pages wait on the free list
  // A new tree takes freed pages before it grows the file.
  FieldIndex* c = Add(f, kFieldInteger, 4);
  // 500 equal keys on row 1 fit into the freed pages, so the length stays the same.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(InsertInt(f, c, i, 1), 1);
  EXPECT_EQ(Image(f).size(), s.size());
  ASSERT_EQ(IndexDrop(f, 1), 1);
  ASSERT_EQ(IndexDrop(f, 2), 1);
  s = Image(f);
  // With no tree left, the file shrinks back to its header page, and the free list is emptied as
  // well.
  EXPECT_EQ(s.size(), 512u);
  EXPECT_EQ(U32(s, 8), 0u);
  IndexFileClose(f);
}

// A version-200 file is read and searched, and its trees change, but it gets
// no new index.
TEST_F(IndexFileTest, Version200IsUsedButGetsNoNewIndex) {
  IndexFile* f = Create("OLD");
  FieldIndex* x = Add(f, kFieldInteger, 4);
  // Key i is stored on row i + 1, which the seek below relies on.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(InsertInt(f, x, i, uint32_t(i + 1)), 1);
  IndexFileClose(f);
  std::string s = testsupport::ReadAll(IndPath("OLD"));
  // The copy differs only in the version field.
  Put16(s, 4, 200);
  std::string path = PathOf("V200.IND");
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
  IndexFile* g = Open(path);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(SeekInt(g, x, 42), 1);
  // Key 42 was stored on row 43.
  EXPECT_EQ(x->key.row, 43u);
  EXPECT_EQ(InsertInt(g, x, 1000, 101), 1);
  // A new index is refused with 0, while inserts into the existing tree go through.
  EXPECT_EQ(IndexAdd(g, kFieldInteger, 4, 0), 0);
  IndexFileClose(g);
  // Writing to the file does not change its version.
  EXPECT_EQ(U16(testsupport::ReadAll(path), 4), 200);
}

// ----- cursors -----

TEST_F(IndexFileTest, EmptyAndOneKeyTrees) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldInteger, 4);
  const int moves[] = {kIndexFirst,       kIndexLast, kIndexNext,      kIndexPrevious,
                       kIndexBeforeFirst, kIndexNext, kIndexAfterLast, kIndexPrevious};
  // On an empty tree every move fails and leaves the cursor on row 0.
  for (int m : moves) {
    EXPECT_EQ(IndexMoveCursor(f, x, m, nullptr), 0) << m;
    EXPECT_EQ(x->key.row, 0u);
  }
  // A seek on an empty tree returns 0 without pushing an error.
  EXPECT_EQ(SeekInt(f, x, 3), 0);
  EXPECT_EQ(ErrorCount(), 0);

  ASSERT_EQ(InsertInt(f, x, 3, 42), 1);
  EXPECT_EQ(SeekInt(f, x, 3), 1);
  EXPECT_EQ(x->key.row, 42u);
  // A seek lands on the first key at or above the one sought, so -10 finds key 3.
  EXPECT_EQ(SeekInt(f, x, -10), 1);
  // Nothing is at or above 4: the cursor stays after the last entry, which the next move starts
  // from.
  EXPECT_EQ(SeekInt(f, x, 4), 0);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexPrevious, nullptr), 1);  // from after the last
  EXPECT_EQ(x->key.row, 42u);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexPrevious, nullptr), 0);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexNext, nullptr), 1);  // from before the first
  EXPECT_EQ(x->key.row, 42u);
  EXPECT_EQ(Walk(f, x, kIndexLast, kIndexPrevious), std::vector<uint32_t>{42});
  ASSERT_EQ(DeleteInt(f, x, 3, 42), 1);
  // Deleting the same entry again finds nothing and returns 0.
  EXPECT_EQ(DeleteInt(f, x, 3, 42), 0);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexFirst, nullptr), 0);
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  EXPECT_EQ(CheckFile(Image(f), &trees), "");
  IndexFileClose(f);
}

// Keys 10 x3 (rows 1-3), 20 x200 (rows 100-299, across pages), 30 (row 7).
TEST_F(IndexFileTest, CursorMovesOverDuplicates) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldInteger, 4);
  ASSERT_EQ(InsertInt(f, x, 30, 7), 1);
  // 200 equal keys, 8 bytes an entry, take several leaves, so the equal run crosses page
  // boundaries.
  for (uint32_t r = 100; r < 300; ++r) ASSERT_EQ(InsertInt(f, x, 20, r), 1);
  for (uint32_t r = 1; r <= 3; ++r) ASSERT_EQ(InsertInt(f, x, 10, r), 1);
  std::vector<uint32_t> all = Walk(f, x);
  ASSERT_EQ(all.size(), 204u);
  EXPECT_EQ(all[0], 1u);
  EXPECT_EQ(all[3], 100u);
  EXPECT_EQ(all[202], 299u);  // equal keys keep their insertion order
  EXPECT_EQ(all[203], 7u);
  std::vector<uint32_t> back = Walk(f, x, kIndexLast, kIndexPrevious);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, all);
  // NextDifferent skips to the first row of the next distinct key.
  EXPECT_EQ(Walk(f, x, kIndexFirst, kIndexNextDifferent), (std::vector<uint32_t>{1, 100, 7}));
  // PreviousDifferent going back stops on the last row of each earlier key: 7, then 299 for 20,
  // then 3 for 10.
  EXPECT_EQ(Walk(f, x, kIndexLast, kIndexPreviousDifferent), (std::vector<uint32_t>{7, 299, 3}));

  struct Step {
    int move;
    int32_t seek;  // for the seeks
    int16_t result;
    uint32_t row;
    int equal;
  };
  // Traced: Seek 20 lands on row 100, equal; SeekAfterEqual 20 skips all 200 twenties to row 7;
  // PreviousEqual from there reaches 299 with equal 0, as 20 differs from 30, then 298 with equal
  // 1. Seek 15 lands on the first 20, not equal. Moves past either end give 0 and row 0, and
  // NextEqual from before the first reaches row 1 with equal 0.
  const Step steps[] = {
      {kIndexSeek, 20, 1, 100, 1},
      {kIndexNextEqual, 0, 1, 101, 1},
      {kIndexSeekAfterEqual, 20, 1, 7, 0},
      {kIndexPreviousEqual, 0, 1, 299, 0},
      {kIndexPreviousEqual, 0, 1, 298, 1},
      {kIndexSeekAfterEqual, 10, 1, 100, 0},
      {kIndexPrevious, 0, 1, 3, 0},
      {kIndexSeek, 15, 1, 100, 0},
      {kIndexPreviousDifferent, 0, 1, 3, 0},
      {kIndexSeekAfterEqual, 30, 0, 0, 0},
      {kIndexPrevious, 0, 1, 7, 0},
      {kIndexNext, 0, 0, 0, 0},
      {kIndexNext, 0, 0, 0, 0},
      {kIndexBeforeFirst, 0, 0, 0, 0},
      {kIndexNextEqual, 0, 1, 1, 0},
      {kIndexFirst, 0, 1, 1, 1},
      {kIndexPrevious, 0, 0, 0, 0},
      {kIndexAfterLast, 0, 0, 0, 0},
      {kIndexPreviousEqual, 0, 1, 7, 0},
      {kIndexLast, 0, 1, 7, 1},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    // Starting at -1 makes every move prove it set equal, including those that return 0.
    int equal = -1;
    int16_t r = s.move == kIndexSeek || s.move == kIndexSeekAfterEqual
                    ? SeekInt(f, x, s.seek, s.move, &equal)
                    : IndexMoveCursor(f, x, s.move, &equal);
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(x->key.row, s.row);
    EXPECT_EQ(equal, s.equal);
  }

  // The cursor is found again after inserts moved its entry, and reset by the
  // delete of its row.
  ASSERT_EQ(SeekInt(f, x, 20), 1);
  // 100 keys of 15 go in before the cursor's entry and move it across pages; Next still continues
  // from row 100 to 101.
  for (uint32_t r = 300; r < 400; ++r) ASSERT_EQ(InsertInt(f, x, 15, r), 1);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexNext, nullptr), 1);
  EXPECT_EQ(x->key.row, 101u);
  ASSERT_EQ(DeleteInt(f, x, 20, 101), 1);
  EXPECT_EQ(x->key.row, 0u);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexNext, nullptr), 0);
  EXPECT_EQ(IndexMoveCursor(f, x, kIndexLast, nullptr), 1);
  EXPECT_EQ(ErrorCount(), 0);
  IndexFileClose(f);
}

TEST_F(IndexFileTest, UniqueIndexRefusesAnEqualKey) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldInteger, 4, 1);
  // Even keys 0 to 598 on rows 1 to 300.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(InsertInt(f, x, i * 2, uint32_t(i + 1)), 1);
  // i runs 0, 7, ..., 294, 43 values: each even key is refused with 0 and no error pushed, and the
  // odd key beside it is accepted.
  for (int i = 0; i < 300; i += 7) {
    EXPECT_EQ(InsertInt(f, x, i * 2, 999), 0) << i;
    EXPECT_EQ(InsertInt(f, x, i * 2 + 1, uint32_t(1000 + i)), 1);
  }
  EXPECT_EQ(ErrorCount(), 0);
  // A non-unique handle on the same tree accepts the equal key, so uniqueness is enforced through
  // the handle's flag.
  FieldIndex* y = Bind(1, kFieldInteger, 4, 0);  // the same tree, not unique
  EXPECT_EQ(InsertInt(f, y, 0, 999), 1);
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  EXPECT_EQ(CheckFile(Image(f), &trees), "");
  // 300 even keys, 43 odd ones and the one duplicate.
  EXPECT_EQ(trees[0].size(), 300u + 43u + 1u);
  IndexFileClose(f);
}

TEST_F(IndexFileTest, ReopenedFileKeepsItsTreesAndRefusesWritesWhenRead) {
  {
    IndexFile* f = Create();
    FieldIndex* x = Add(f, kFieldInteger, 4);
    // 7919 shares no factor with 5000, so the keys are 0 to 4999, each once, in scattered order;
    // rows start at 0.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(InsertInt(f, x, (i * 7919) % 5000, uint32_t(i)), 1);
    IndexFileClose(f);
  }
  // Opened read-only; the tree is reached by its number alone.
  IndexFile* f = Open(IndPath(), kFileModeRead);
  ASSERT_NE(f, nullptr);
  FieldIndex* x = Bind(1, kFieldInteger, 4);
  EXPECT_EQ(Walk(f, x).size(), 5000u);
  EXPECT_EQ(SeekInt(f, x, 4321), 1);
  EXPECT_EQ(x->key.value.u.i, 4321);
  // A write on a read-only file returns 0 and pushes kErrFileAccessDenied.
  EXPECT_EQ(InsertInt(f, x, 1, 1), 0);
  EXPECT_TRUE(Pushed(kErrFileAccessDenied));
  ErrorClear();
  ASSERT_EQ(IndexFileReopen(f, kFileModeWrite), 1);
  EXPECT_EQ(InsertInt(f, x, 1, 1), 1);
  IndexFileRelease(f);
  // While released, the file cannot be searched; Acquire makes it usable again.
  EXPECT_EQ(SeekInt(f, x, 1), 0);  // released: no use
  ASSERT_EQ(IndexFileAcquire(f, kFileModeWrite), 1);
  EXPECT_EQ(SeekInt(f, x, 1), 1);
  IndexFileClose(f);
}

// ----- random inserts and deletes -----

TEST_F(IndexFileTest, RandomInsertsAndDeletesKeepTheTree) {
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldChar, 8);
  // A fixed seed makes every run the same.
  std::mt19937 rng(20240611);
  struct {
    // Key bytes to rows in insertion order, the order the tree keeps for equal keys.
    std::map<std::string, std::vector<uint32_t>> keys;
  } model;
  std::vector<uint32_t> source;  // row -> key number
  // Slot 0 is filler, so rows start at 1 and each row indexes the number its key was made from.
  source.push_back(0);
  // Builds text of 1 + n % 6 letters, each from three bits of n above the lowest three: n = 9
  // gives length 4 and "Baaa". It returns the collated 8-byte key, so the model sorts exactly as
  // the tree does.
  auto keyOf = [&](uint32_t n, Val* v) {
    char text[16];
    static const char* const kLetters = "aBcDeFgH";
    int len = 1 + int(n % 6);
    for (int i = 0; i < len; ++i) text[i] = kLetters[(n >> (3 * i + 3)) & 7];
    text[len] = 0;
    SetText(*v, text);
    IndexKey k;
    EXPECT_EQ(IndexKeyInitForField(&k, kFieldChar, 8), 1);
    EXPECT_EQ(IndexKeyMake(&v->v, &k, 0, f->stamp), 1);
    std::string bytes(reinterpret_cast<char*>(k.bytes), 8);
    IndexKeyFree(&k);
    return bytes;
  };
  // Key and row of every live entry, removed by swapping with the last so a random pick costs
  // constant time.
  std::vector<std::pair<std::string, uint32_t>> live;  // for picking a random entry
  int maxDepth = 0;
  // Compares the leaves read from the file's bytes with the model flattened in key then row order,
  // after CheckFile has checked the tree's invariants.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::string s = Image(f);
    std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
    std::string fault = CheckFile(s, &trees);
    EXPECT_EQ(fault, "");
    maxDepth = std::max(maxDepth, int(EntryOf(s, 1).depth));
    std::vector<std::pair<std::string, uint32_t>> expected;
    for (const auto& [k, rows] : model.keys)
      for (uint32_t r : rows) expected.push_back({k, r});
    EXPECT_TRUE(trees[0] == expected) << "tree and model differ";
    // Seeks answer as a sorted scan does.
    for (int i = 0; i < 50; ++i) {
      Val v;
      std::string k = keyOf(uint32_t(rng() % 40000), &v);
      ASSERT_EQ(IndexKeyMake(&v.v, &x->key, 0, f->stamp), 1);
      for (int move : {kIndexSeek, kIndexSeekAfterEqual}) {
        auto it = move == kIndexSeek ? model.keys.lower_bound(k) : model.keys.upper_bound(k);
        // Rebuilt before each move, since a move replaces the cursor's key with the entry it lands
        // on.
        ASSERT_EQ(IndexKeyMake(&v.v, &x->key, 0, f->stamp), 1);
        int16_t r = IndexMoveCursor(f, x, move, nullptr);
        ASSERT_EQ(r, it == model.keys.end() ? 0 : 1);
        if (r) {
          ASSERT_EQ(x->key.row, it->second.front());
        }
      }
    }
  };
  auto insert = [&]() {
    uint32_t n = uint32_t(rng() % 40000);
    Val v;
    std::string k = keyOf(n, &v);
    // Rows are handed out in rising order, so each (key, row) pair is unique.
    uint32_t row = uint32_t(source.size());
    source.push_back(n);
    ASSERT_EQ(IndexInsert(f, x, &v.v, row), 1);
    model.keys[k].push_back(row);
    live.push_back({k, row});
  };
  auto erase = [&]() {
    size_t at = rng() % live.size();
    auto [k, row] = live[at];
    live[at] = live.back();
    live.pop_back();
    Val v;
    // The Val is rebuilt from the number kept for the row, since live holds only key bytes.
    keyOf(source[row], &v);
    ASSERT_EQ(IndexDelete(f, x, &v.v, row), 1);
    std::vector<uint32_t>& rows = model.keys[k];
    rows.erase(std::find(rows.begin(), rows.end(), row));
    // A key with no rows left leaves the map, so lower_bound and upper_bound skip it.
    if (rows.empty()) model.keys.erase(k);
  };
  std::uniform_real_distribution<double> coin(0, 1);
  const int kOps = 100000;
  for (int op = 0; op < kOps; ++op) {
    // Mostly inserts in the first 60%, mostly deletes afterwards.
    double share = op < kOps * 6 / 10 ? 0.75 : 0.2;
    if (live.empty() || coin(rng) < share) {
      insert();
    } else {
      erase();
    }
    // An ASSERT inside a lambda returns only from the lambda, so the loop checks and stops itself.
    if (HasFatalFailure()) break;
    if (op % 10000 == 9999) check("periodic");
    if (HasFatalFailure()) break;
  }
  while (!live.empty() && !HasFatalFailure()) erase();
  check("emptied");
  // The tree must have reached at least three levels, so merges across inner pages were exercised.
  EXPECT_GE(maxDepth, 3);
  std::string s = Image(f);
  EXPECT_EQ(EntryOf(s, 1).depth, 1);
  // Emptied, the tree shrinks back to a single empty root leaf.
  EXPECT_EQ(U32(s, EntryOf(s, 1).root), 0u);
  IndexFileClose(f);
}

// The same with a cache of 16 pages: pages leave and come back through the
// file layer all the time.
TEST_F(IndexFileTest, SmallCacheWritesAndRereadsPages) {
  // Two trees of about 13,000 entries each far exceed 16 pages, so pages leave the cache and are
  // read back throughout.
  IndexCacheSetPageLimit(16);
  IndexFile* f = Create();
  FieldIndex* x = Add(f, kFieldInteger, 4);
  FieldIndex* y = Add(f, kFieldInteger, 4);
  std::mt19937 rng(7);
  std::multimap<int32_t, uint32_t> model;
  std::vector<std::pair<int32_t, uint32_t>> live;
  for (uint32_t row = 1; row <= 20000; ++row) {
    // Keys from -1500 to 1499 repeat many times; y holds them negated, so its tree orders the rows
    // differently.
    int32_t n = int32_t(rng() % 3000) - 1500;
    ASSERT_EQ(InsertInt(f, x, n, row), 1);
    ASSERT_EQ(InsertInt(f, y, -n, row), 1);
    model.insert({n, row});
    live.push_back({n, row});
    // Every third row removes one random live entry from both trees.
    if (row % 3 == 0) {
      size_t at = rng() % live.size();
      auto [m, r] = live[at];
      live[at] = live.back();
      live.pop_back();
      ASSERT_EQ(DeleteInt(f, x, m, r), 1);
      ASSERT_EQ(DeleteInt(f, y, -m, r), 1);
      // The entry is looked for from the first one with key m on, matching its row.
      for (auto it = model.lower_bound(m); it != model.end(); ++it) {
        if (it->second == r) {
          model.erase(it);
          break;
        }
      }
    }
  }
  std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
  EXPECT_EQ(CheckFile(Image(f), &trees), "");
  std::vector<uint32_t> expected;
  // The multimap keeps equal keys in insertion order, as the tree does, so its rows are the
  // expected walk.
  for (const auto& [n, r] : model) expected.push_back(r);
  EXPECT_EQ(Walk(f, x), expected);
  IndexFileClose(f);
  // Reopened read-only, the file alone must give the same walk.
  IndexFile* g = Open(IndPath(), kFileModeRead);
  ASSERT_NE(g, nullptr);
  FieldIndex* z = Bind(1, kFieldInteger, 4);
  EXPECT_EQ(Walk(g, z), expected);
  IndexFileClose(g);
}

// ----- bulk building -----

// A bulk build holds the same entries in the same order as inserting row by
// row, with pages filled evenly; on an empty tree, a non-empty one, for no
// key and one key, for keys that fit the sort records and longer ones, for
// rows given in any order, and with free pages to reuse.
TEST_F(IndexFileTest, BulkBuildMatchesRowByRowInserts) {
  IndexFile* f = Create();
  std::mt19937 rng(99);
  struct Case {
    const char* name;
    uint8_t type;
    int width;
    int count;
    int before;      // keys inserted row by row first
    bool shuffled;   // rows not given in ascending order
    bool freePages;  // the file has free pages when the build starts
  };
  const Case cases[] = {
      {"integers with duplicates", kFieldInteger, 4, 30000, 0, false, false},
      {"long char keys", kFieldChar, 40, 5000, 0, false, false},
      {"char keys of 20 bytes", kFieldChar, 20, 5000, 0, false, false},
      {"char keys of 21 bytes", kFieldChar, 21, 5000, 0, false, false},
      {"rows out of order", kFieldInteger, 4, 20000, 0, true, false},
      {"long keys, rows out of order", kFieldChar, 40, 5000, 0, true, false},
      {"reusing free pages", kFieldChar, 20, 8000, 0, true, true},
      {"into a tree that has keys", kFieldInteger, 4, 3000, 500, false, false},
      {"no key", kFieldInteger, 4, 0, 0, false, false},
      {"one key", kFieldChar, 10, 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // bulk receives the keys through the bulk build, rows the same keys by IndexInsert; their
    // trees are compared afterwards.
    FieldIndex* bulk = Add(f, c.type, c.width);
    FieldIndex* rows = Add(f, c.type, c.width);
    if (c.freePages) {
      // Filling and dropping a third tree leaves freed pages at the head of the free list for the
      // build to take.
      FieldIndex* gone = Add(f, kFieldInteger, 4);
      for (int i = 0; i < 5000; ++i) ASSERT_EQ(InsertInt(f, gone, i, uint32_t(i + 1)), 1);
      ASSERT_EQ(IndexDrop(f, gone->number), 1);
      ASSERT_NE(f->freeHead, 0u);
    }
    std::vector<uint32_t> order(size_t(c.before + c.count));
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i + 1);
    // Only the rows given to the bulk build are shuffled; the first `before` rows go in ascending
    // order.
    if (c.shuffled) std::shuffle(order.begin() + c.before, order.end(), rng);
    IndexBulk* b = nullptr;
    for (int i = 0; i < c.before + c.count; ++i) {
      if (i == c.before) {
        // The build starts once the row-by-row prefix is in.
        b = IndexBulkBegin(f, bulk, uint32_t(c.count / 2));
        ASSERT_NE(b, nullptr);
      }
      Val v;
      uint32_t n = uint32_t(rng() % 2000);
      if (c.type == kFieldChar) {
        char text[48];
        // The key is n * 7919 zero-padded to width - 2 digits, then "-" and n % 3: width 20 and n
        // = 5 give "000000000000039595-2", exactly 20 characters. n repeats, so keys repeat.
        std::snprintf(text, sizeof text, "%0*u-%u", c.width - 2, n * 7919u, n % 3);
        SetText(v, text);
      } else {
        // Integer keys run from -1000 to 999, with about 15 rows each for 30,000 keys.
        SetInt(v, int32_t(n) - 1000);
      }
      const uint32_t row = order[size_t(i)];
      if (i < c.before) {
        ASSERT_EQ(IndexInsert(f, bulk, &v.v, row), 1);
      } else {
        ASSERT_EQ(IndexBulkAdd(b, &v.v, row), 1);
      }
      ASSERT_EQ(IndexInsert(f, rows, &v.v, row), 1);
    }
    // With no keys at all the loop never starts a build, so an empty one is begun and finished
    // here.
    if (!b) b = IndexBulkBegin(f, bulk, 0);
    ASSERT_EQ(IndexBulkFinish(b), 1);
    std::vector<std::vector<std::pair<std::string, uint32_t>>> trees;
    ASSERT_EQ(CheckFile(Image(f), &trees), "");
    EXPECT_EQ(trees[size_t(bulk->number - 1)].size(), size_t(c.before + c.count));
    // Same key bytes with the same rows in the same order: the bulk build keeps equal keys in the
    // order their rows were given.
    EXPECT_TRUE(trees[size_t(bulk->number - 1)] == trees[size_t(rows->number - 1)]);
    EXPECT_EQ(Walk(f, bulk), Walk(f, rows));
    // Both are dropped so every case starts from the same file.
    ASSERT_EQ(IndexDrop(f, bulk->number), 1);
    ASSERT_EQ(IndexDrop(f, rows->number), 1);
  }
  IndexFileClose(f);
}

// Keys that differ only past the bytes a sort record holds are different.
TEST_F(IndexFileTest, BulkBuildOfAUniqueIndexFailsOnAnEqualKey) {
  IndexFile* f = Create();
  for (uint8_t type : {kFieldInteger, kFieldChar}) {
    for (int duplicate : {0, 1}) {
      SCOPED_TRACE(std::to_string(type) + (duplicate ? " duplicate" : ""));
      FieldIndex* x = Add(f, type, type == kFieldChar ? 30 : 4, 1);
      IndexBulk* b = IndexBulkBegin(f, x, 0);
      auto add = [&](int n, uint32_t row) {
        Val v;
        if (type == kFieldChar) {
          char text[32];
          // 22 'k' and six digits make 28 characters in a 30-byte key, so the keys differ only
          // near the end.
          std::snprintf(text, sizeof text, "%s%06d", std::string(22, 'k').c_str(), n);
          SetText(v, text);
        } else {
          SetInt(v, n);
        }
        return IndexBulkAdd(b, &v.v, row);
      };
      // 7 shares no factor with 1000, so keys 0 to 999 are each added once.
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(add((i * 7) % 1000, uint32_t(i + 1)), 1);
      // Adding the duplicate still succeeds; the failure shows only at the finish.
      ASSERT_EQ(add(duplicate ? 500 : 5000, 1001), 1);
      EXPECT_EQ(IndexBulkFinish(b), duplicate ? 0 : 1);
      // A failed build leaves the tree empty.
      EXPECT_EQ(Walk(f, x).size(), duplicate ? 0u : 1001u);
      ASSERT_EQ(IndexDrop(f, x->number), 1);
    }
  }
  IndexFileClose(f);
}

// ----- damaged files -----

class DamagedIndexTest : public IndexFileTest {
 protected:
  // Two trees: 1 Integer of depth 3, 2 Char(100) of depth 2 or more.
  std::string Build() {
    IndexFile* f = Create("GOOD");
    FieldIndex* a = Add(f, kFieldInteger, 4);
    FieldIndex* b = Add(f, kFieldChar, 100);
    char text[32];
    for (int i = 0; i < 3000; ++i) {
      // 37 shares no factor with 3000, so keys 0 to 2999 each occur once; with 8-byte entries that
      // takes three levels.
      EXPECT_EQ(InsertInt(f, a, (i * 37) % 3000, uint32_t(i + 1)), 1);
      if (i < 200) {
        // Char(100) entries are 104 bytes, so a few fit a page and the 200 keys need more than one
        // level.
        std::snprintf(text, sizeof text, "name %05d", (i * 13) % 200);
        EXPECT_EQ(InsertText(f, b, text, uint32_t(i + 1)), 1);
      }
    }
    IndexFileClose(f);
    return testsupport::ReadAll(IndPath("GOOD"));
  }
  // Opens a damaged copy and drives both trees; the open (surely when
  // `openFails`) or a tree operation must fail with 972, and nothing may
  // crash or hang.
  void Drive(const std::string& name, const std::string& bytes, bool openFails) {
    SCOPED_TRACE(name);
    std::string path = PathOf(name + ".IND");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    ErrorClear();
    // Errors are cleared first, so the check at the end sees only those from this copy.
    IndexFile* f = Open(path);
    if (openFails) {
      EXPECT_EQ(f, nullptr);
    }
    // A refused open must push kErrIndexNotFile.
    if (!f) {
      EXPECT_TRUE(Pushed(kErrIndexNotFile));
      return;
    }
    FieldIndex* a = Bind(1, kFieldInteger, 4);
    FieldIndex* b = Bind(2, kFieldChar, 100);
    // Results are ignored: each walk, seek, delete and insert only has to end, and Walk's cap
    // stops any loop.
    for (FieldIndex* x : {a, b}) {
      Walk(f, x, kIndexFirst, kIndexNext);
      Walk(f, x, kIndexLast, kIndexPrevious);
      Walk(f, x, kIndexFirst, kIndexNextDifferent);
      Walk(f, x, kIndexLast, kIndexPreviousDifferent);
    }
    for (int i = 0; i < 3000; i += 97) {
      SeekInt(f, a, i);
      DeleteInt(f, a, i, uint32_t(i / 37 + 1));
      InsertInt(f, a, i, 5000);
    }
    IndexDrop(f, 2);
    IndexFileClose(f);
    // Some step on the damaged copy must have pushed kErrIndexNotFile.
    EXPECT_TRUE(Pushed(kErrIndexNotFile));
  }
};

TEST_F(DamagedIndexTest, HeaderDamageFailsTheOpen) {
  const std::string good = Build();
  // Twenty pages or more, so the offsets the cases patch lie inside the file.
  ASSERT_GE(good.size(), 512u * 20);
  const TreeEntry a = EntryOf(good, 1);
  ASSERT_EQ(a.depth, 3);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change) {
    std::string s = good;
    change(s);
    cases.push_back({name, s});
  };
  with("short", [](std::string& s) { s.resize(40); });
  with("empty", [](std::string& s) { s.clear(); });
  with("magic", [](std::string& s) { Put32(s, 0, 24242425); });
  with("version", [](std::string& s) { Put16(s, 4, 300); });
  with("page size", [](std::string& s) { Put16(s, 6, 1024); });
  with("30 entries", [](std::string& s) { Put16(s, 12, 30); });
  with("65535 entries", [](std::string& s) { Put16(s, 12, 65535); });
  // Entry 2's key length, above the 128-byte cap on char keys.
  with("key length 200", [](std::string& s) { s[48 + 16 + 7] = char(200); });
  with("key length 0", [](std::string& s) { s[48 + 7] = 0; });
  // Entry 1's maximum count, more 12-byte entries than a page holds.
  with("max keys beyond a page", [](std::string& s) { Put16(s, 48 + 4, 200); });
  with("max keys 1", [](std::string& s) { Put16(s, 48 + 4, 1); });
  with("depth 0", [](std::string& s) { s[48 + 6] = 0; });
  with("depth 200", [](std::string& s) { s[48 + 6] = char(200); });
  // A root offset equal to the file length points just past the last page.
  with("root beyond the file", [&](std::string& s) { Put32(s, 48, uint32_t(s.size())); });
  // Four bytes into the root page, not a multiple of 512.
  with("root inside a page", [&](std::string& s) { Put32(s, 48, a.root + 4); });
  // The root page's own count, far above entry 1's maximum.
  with("root count too big", [&](std::string& s) { Put32(s, a.root, 5000); });
  with("free list beyond the file", [&](std::string& s) { Put32(s, 8, 0x7FFFFE00); });
  // Cut so the root page is gone while the header still names it.
  with("truncated to the root's page", [&](std::string& s) { s.resize(a.root); });
  for (const Case& c : cases) Drive(c.name, c.bytes, true);
}

TEST_F(DamagedIndexTest, PageDamageFailsTheOperations) {
  const std::string good = Build();
  const TreeEntry a = EntryOf(good, 1);
  const TreeEntry b = EntryOf(good, 2);
  ASSERT_EQ(a.depth, 3);
  // Pages of tree 1: the root's first child, that child's first leaf and the
  // leaf after it.
  const uint32_t inner = U32(good, a.root + 12 + 4);
  const uint32_t leaf = U32(good, inner + 12 + 4);
  const uint32_t leaf2 = U32(good, leaf + 8);
  // The char tree's first child lies after the root's first 100-byte key.
  const uint32_t bLeaf = U32(good, b.root + 12 + 100);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, auto change) {
    std::string s = good;
    change(s);
    cases.push_back({name, s});
  };
  // 62 is above the maximum entries for 8-byte entries.
  with("leaf count too big", [&](std::string& s) { Put32(s, leaf, 62); });
  with("leaf count huge", [&](std::string& s) { Put32(s, leaf2, 0xFFFFFFF0u); });
  // An inner page with no children.
  with("internal count zero", [&](std::string& s) { Put32(s, inner, 0); });
  with("child beyond the file", [&](std::string& s) { Put32(s, inner + 12 + 4, 0x00FFFE00); });
  with("child inside a page", [&](std::string& s) { Put32(s, inner + 12 + 4, leaf + 100); });
  // Offset 0 is the file header, never a tree page.
  with("child is the header", [&](std::string& s) { Put32(s, inner + 12 + 4, 0); });
  // Link cycles that a walk could follow forever; the ring also matches its back links.
  with("leaf links to itself", [&](std::string& s) { Put32(s, leaf + 8, leaf); });
  with("leaf links back to the first", [&](std::string& s) { Put32(s, leaf2 + 8, leaf); });
  with("leaf ring with back links", [&](std::string& s) {
    Put32(s, leaf2 + 8, leaf);
    Put32(s, leaf + 4, leaf2);
  });
  with("previous link beyond the file", [&](std::string& s) { Put32(s, leaf2 + 4, 0x00FFFE00); });
  // 4 is above the maximum for 104-byte entries.
  with("char tree's leaf count too big", [&](std::string& s) { Put32(s, bLeaf, 4); });
  with("last page cut off", [&](std::string& s) { s.resize(s.size() - 512); });
  // The length is left off the 512-byte page grid.
  with("last page cut short", [&](std::string& s) { s.resize(s.size() - 300); });
  for (const Case& c : cases) Drive(c.name, c.bytes, false);
}

// ----- collation -----

class CollationTest : public IndexFileTest {
 protected:
  // Writes a small file with the key "abc" on row 1, then puts the given stamp, charset and
  // sub-CRC in its header and saves it as COPY.IND.
  std::string Write(uint16_t stamp, uint16_t charset, uint16_t subCrc) {
    IndexFile* f = Create("C");
    FieldIndex* x = Add(f, kFieldChar, 10);
    EXPECT_EQ(InsertText(f, x, "abc", 1), 1);
    IndexFileClose(f);
    std::string s = testsupport::ReadAll(IndPath("C"));
    Put16(s, 14, stamp);
    Put16(s, 16, charset);
    Put16(s, 18, subCrc);
    std::string path = PathOf("COPY.IND");
    std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
    return path;
  }
};

TEST_F(CollationTest, ForeignCollationIsRefusedUnlessItsCharsetDiffersAndSubCrcMatches) {
  const uint16_t own = uint16_t(NormStamp(1));
  const uint16_t sub = uint16_t(NormStamp(2));
  // Any nonzero mask gives a stamp different from the file's own.
  const uint16_t other = uint16_t(own ^ 0x5A5A);
  struct Case {
    const char* name;
    uint16_t stamp, charset, subCrc;
    bool opens;
  };
  // The own stamp always opens. Another stamp opens only when the charset differs from 10 and the
  // sub-CRC equals table 2's stamp. The stamps of norm tables 2 and 3 open too.
  const Case cases[] = {
      {"own stamp", own, 10, sub, true},
      {"own stamp, other charset and sub-CRC", own, 3, 1234, true},
      {"other stamp, same charset", other, 10, sub, false},
      {"other stamp, other charset, same sub-CRC", other, 3, sub, true},
      {"other stamp, other charset, other sub-CRC", other, 3, uint16_t(sub ^ 1), false},
      {"table 2's stamp", uint16_t(NormStamp(3)), 10, 0, true},
      {"table 3's stamp", uint16_t(NormStamp(4)), 10, 0, true},
      // Old files: no charset and sub-CRC recorded; read as charset 10 with
      // sub-CRC 24861.
      {"old file, other stamp", other, 0, 0, false},
      {"old double-byte file", 65496, 0, 0, sub == 24861},
      {"stamp 0", 0, 10, sub, sub == 24861},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorClear();
    std::string path = Write(c.stamp, c.charset, c.subCrc);
    IndexFile* f = Open(path);
    EXPECT_EQ(f != nullptr, c.opens);
    // Files stamped for table 2 or 3 are opened but not searched; only the other open files are.
    if (f && c.stamp != NormStamp(3) && c.stamp != NormStamp(4)) {
      // Keys sought through table 1, as the file's were made.
      FieldIndex* x = Bind(1, kFieldChar, 10);
      Val v;
      SetText(v, "ABC");
      // The sought key is made with the stamp the open file carries.
      ASSERT_EQ(IndexKeyMake(&v.v, &x->key, 0, f->stamp), 1);
      // "ABC" collates equal to the stored "abc", so the seek finds it.
      EXPECT_EQ(IndexMoveCursor(f, x, kIndexSeek, nullptr), 1);
      EXPECT_EQ(x->key.row, 1u);
    }
    if (f) {
      IndexFileClose(f);
    } else {
      EXPECT_TRUE(Pushed(kErrIndexCollation));
      // A refused open must not leave the file counted as open.
      EXPECT_EQ(FileOpenCount(FileTableFind(path.c_str(), kFileKindIndex)), 0);
    }
    // Releasing both table entries and removing C.IND lets the next case's Create start fresh.
    FileRelease(FileTableFind(path.c_str(), kFileKindIndex));
    FileRelease(FileTableFind(IndPath("C").c_str(), kFileKindIndex));
    FileRemove(IndPath("C").c_str());
  }
}

TEST_F(CollationTest, RefusalGoesThroughTheFatalRoutine) {
  std::string path = Write(uint16_t(NormStamp(1) ^ 0x5A5A), 10, uint16_t(NormStamp(2)));
  // The trap is toggled on for the guarded open and toggled back afterwards.
  TrapToggle(1);
  // RunGuarded gives nullptr if the open does not return normally.
  IndexFile* f = RunGuarded<IndexFile*>(nullptr, [&] { return Open(path); });
  TrapToggle(1);
  EXPECT_EQ(f, nullptr);
  // The refusal reaches the fatal routine, which pushes kErrInternal and names the file in its
  // text.
  EXPECT_TRUE(Pushed(kErrInternal));
  EXPECT_NE(std::string(FatalText()).find("COPY.IND was build using a different language."),
            std::string::npos);
  // Even through the fatal routine, the file is left with no open count.
  EXPECT_EQ(FileOpenCount(FileTableFind(path.c_str(), kFileKindIndex)), 0);
}

}  // namespace

}  // namespace GSB_UNITY_ID
