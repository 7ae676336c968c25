/*
 * Turns character text into collated key bytes and compares such keys, for the four collation
 * numbers a tag can use. Number 1 is plain machine order and needs no table; 2 and 3 use built-in
 * byte tables that share one expansion list; 4 is loaded on first use from the data files
 * coll4inf, collate4 and compres4. A key holds each unit's primary, then the secondaries that
 * differ from the collation's no-subsort value, then zeros. A unit whose primary is the marker is
 * replaced by the two characters of an expansion entry. Wide text goes through a 65536-unit table
 * built on demand, and collate4forTag and collate4fromName map a tag's expression to a number and
 * its stored 8-byte name, and back.
 */
#include "xbase/collate4.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "formats/endian.h"
#include "xbase/d4data.h"
#include "xbase/data4.h"
#include "xbase/error4.h"
#include "xbase/expr4.h"
#include "xbase/field4.h"
#include "xbase/key4.h"
#include "xbase/mem4.h"

namespace {

// Every UTF-16 unit value; BuildWide stores 3 bytes per unit, 196,608 bytes in all.
constexpr int kWideUnits = 65536;
// Secondaries holds up to 479 values in its inline array and allocates from 480 up.
constexpr int kHeapSecondaries = 480;  // texts this long collect their secondaries on the heap
// Also bounds the loaded list, so its terminator fits in the extra slot of loadedExpansions.
constexpr int kMaxExpansions = 256;    // a secondary (one byte) indexes the list
// collate4compare skips runs of this primary at the end of either side's primaries.
constexpr unsigned char kBlankPrimary = 17;

// Expansions of collations 2 and 3, by the index a table's secondary holds.
COLLATE4EXPAND kBuiltInExpansions[5] = {
    {1, 'O', 'E'}, {1, 'A', 'E'}, {1, 'T', 'H'}, {1, 'S', 'S'}, {3, 0, 0}};

// entries[n - 1] holds collation n; the lock serialises loading collation 4 and building any wide
// table.
struct Collations {
  std::mutex lock;  // loading and wide-table building
  COLLATE4 entries[4];
  COLLATE4EXPAND loadedExpansions[kMaxExpansions + 1];
};

// Kind 6 is the only kind collate4ready accepts. With 255 as both marker and no-subsort value, a
// primary of 255 expands and a secondary of 255 is left out of the key.
void SetBuiltIn(COLLATE4* entry, const unsigned char (*table)[2]) {
  entry->kind = 6;
  std::memcpy(entry->table, table, sizeof entry->table);
  entry->expansions = kBuiltInExpansions;
  entry->expansion = 1;
  entry->marker = 255;
  entry->noSubsort = 255;
  entry->loaded = 1;
}

Collations& State() {
  // Collation 4 starts as kind 16, which collate4ready treats as not yet loaded; it stays 16 after
  // a failed load, so each later call tries again.
  static Collations* state = [] {
    auto* s = new Collations;  // outlives static destructors
    for (COLLATE4& entry : s->entries) entry = COLLATE4{};
    s->entries[0].kind = 0;
    s->entries[0].loaded = 1;
    SetBuiltIn(&s->entries[1], collate4tableA);
    SetBuiltIn(&s->entries[2], collate4tableB);
    s->entries[3].kind = 16;
    s->entries[3].marker = 255;
    s->entries[3].noSubsort = 255;
    return s;
  }();
  return *state;
}

// ---- loading collation 4 ----

void Quiet(CODE4*, int, long, const char*, const char*, const char*) {}

// Reads one logical or numeric field of the current record; missing fields
// leave the context in error, which the loader checks at the end.
bool Logical(DATA4* data, const char* name) {
  FIELD4* field = d4field(data, name);
  return field != nullptr && f4true(field) == 1;
}
long Number(DATA4* data, const char* name) {
  FIELD4* field = d4field(data, name);
  return field != nullptr ? f4long(field) : 0;
}
// A character code held as a number or as a one-character text.
long Character(DATA4* data, const char* name) {
  // Gives -1 for a missing field, which the callers' range checks reject; a 'C' field gives its
  // first byte.
  FIELD4* field = d4field(data, name);
  if (field == nullptr) return -1;
  if (field->type == 'C') return static_cast<unsigned char>(*f4ptr(field));
  return f4long(field);
}

// Fills `entry` from the three collation files; false on any failure.
bool LoadFromFiles(CODE4* c4, COLLATE4* entry, COLLATE4EXPAND* expansions) {
  // Record 4 of the information file describes the collation; a Unicode one is refused.
  DATA4* info = d4open(c4, "coll4inf");
  if (info == nullptr || d4go(info, 4) != 0 || Logical(info, "ISUNICODE")) {
    if (info) d4close(info);
    return false;
  }
  bool expand = Logical(info, "EXPANREQD"), compress = Logical(info, "COMPREQD");
  bool subsort = Logical(info, "SUBREQD");
  int kind = 0;
  // Without TRANSREQD the kind is 0. With it, subsorting gives 6 when expansion or compression is
  // needed and 2 otherwise, and no subsorting gives 4 or 1. Only kind 6 passes collate4ready, so a
  // load of any other kind leaves collation 4 refused for good.
  if (Logical(info, "TRANSREQD"))
    kind = subsort ? (expand || compress ? 6 : 2) : (expand || compress ? 4 : 1);
  COLLATE4 built = COLLATE4{};
  built.kind = kind;
  built.expansion = (subsort || expand) ? 1 : 0;
  built.marker = uint16_t(Number(info, "COMPCHAR"));
  built.noSubsort = uint16_t(Number(info, "NOTAILCHAR"));
  // lossy is set when LOSSINFO is false.
  built.lossy = Logical(info, "LOSSINFO") ? 0 : 1;
  long collStart = Number(info, "COLLSTART"), collEnd = Number(info, "COLLEND");
  long compStart = Number(info, "COMPSTART"), compEnd = Number(info, "COMPEND");
  d4close(info);
  // The spans bound the writes: at most 256 table rows, and at most 256 expansions, so the
  // terminator lands at index 256 at the latest. For example, collStart 1 with collEnd 256 fills
  // rows 0 to 255.
  if (c4->errorCode < 0 || collEnd - collStart >= 256 || compEnd - compStart >= kMaxExpansions)
    return false;

  // Characters the file leaves out keep their own code and no secondary.
  for (int c = 0; c < 256; c++) {
    built.table[c][0] = static_cast<unsigned char>(c);
    built.table[c][1] = static_cast<unsigned char>(built.noSubsort);
  }
  DATA4* table = d4open(c4, "collate4");
  if (table == nullptr) return false;
  bool good = true;
  // Record collStart + c fills the row of character c; an empty span leaves every character mapped
  // to itself.
  for (long rec = collStart; good && rec <= collEnd; rec++) {
    good = d4go(table, rec) == 0;
    long primary = Number(table, "TRANS_CODE");
    // Without expansion every row takes the no-subsort secondary, so keys carry no secondaries.
    long secondary = built.expansion == 1 ? Number(table, "SBSORTCODE") : built.noSubsort;
    good = good && primary >= 0 && primary <= 255 && secondary >= 0 && secondary <= 255;
    if (good) {
      built.table[rec - collStart][0] = static_cast<unsigned char>(primary);
      built.table[rec - collStart][1] = static_cast<unsigned char>(secondary);
    }
  }
  d4close(table);
  if (!good || c4->errorCode < 0) return false;

  int count = 0;
  if (compStart <= compEnd) {
    DATA4* list = d4open(c4, "compres4");
    if (list == nullptr) return false;
    for (long rec = compStart; good && rec <= compEnd; rec++) {
      good = d4go(list, rec) == 0;
      long first = Character(list, "CHAR1"), second = Character(list, "CHAR2");
      good = good && first >= 0 && first <= 255 && second >= 0 && second <= 255;
      // IS_EXPAND gives kind 1; reaching any other kind makes Translate fail, which the key
      // builders return as e4notSupported.
      if (good)
        expansions[count++] = {uint8_t(Logical(list, "IS_EXPAND") ? 1 : 2),
                               static_cast<unsigned char>(first),
                               static_cast<unsigned char>(second)};
    }
    d4close(list);
    if (!good || c4->errorCode < 0) return false;
  }
  expansions[count] = {3, 0, 0};
  built.expansions = expansions;
  // The entry is replaced only after every file read succeeds, so a failure leaves it as it was.
  built.loaded = 1;
  *entry = built;
  return true;
}

// Loads collation 4 with every report of the loader kept quiet: a failure
// is one -1090 for the caller.
bool Load(CODE4* c4, COLLATE4* entry, COLLATE4EXPAND* expansions) {
  // Clearing errorCode lets the loader's errorCode < 0 checks see only its own failures; the
  // caller's callback and error are restored whatever the outcome.
  auto callback = c4->errorCallback;
  int standing = c4->errorCode;
  c4->errorCallback = &Quiet;
  c4->errorCode = 0;
  bool loaded = LoadFromFiles(c4, entry, expansions);
  c4->errorCallback = callback;
  c4->errorCode = standing;
  return loaded;
}

bool BuildWide(COLLATE4* collation) {
  // Built once per collation and kept; the caller holds the state lock.
  if (collation->wide != nullptr) return true;
  auto* wide = static_cast<unsigned char*>(u4alloc(long(kWideUnits) * 3));
  if (wide == nullptr) return false;
  for (int unit = 0; unit < kWideUnits; unit++) {
    // Units below 256 take the byte table, and every other unit keeps its own value as primary.
    // For example, 0x4E2D is stored as bytes 0x4E, 0x2D and the no-subsort secondary.
    unsigned primary = unit < 256 ? collation->table[unit][0] : unsigned(unit);
    unsigned secondary = unit < 256 ? collation->table[unit][1] : collation->noSubsort;
    wide[3 * unit] = static_cast<unsigned char>(primary >> 8);
    wide[3 * unit + 1] = static_cast<unsigned char>(primary);
    wide[3 * unit + 2] = static_cast<unsigned char>(secondary);
  }
  collation->wide = wide;
  return true;
}

// The secondaries of a key: a local area for short texts, the heap beyond.
class Secondaries {
 public:
  // Capacity is the number of text units, but an expanding unit adds two secondaries, and Add
  // drops any beyond the capacity.
  explicit Secondaries(int capacity)
      : data_(capacity < kHeapSecondaries
                  ? local_
                  : static_cast<unsigned char*>(u4alloc(capacity > 0 ? capacity : 1))),
        capacity_(capacity) {}
  ~Secondaries() {
    if (data_ != local_) u4free(data_);
  }
  Secondaries(const Secondaries&) = delete;
  Secondaries& operator=(const Secondaries&) = delete;
  // False only when the heap allocation failed.
  bool ok() const { return data_ != nullptr; }
  void Add(unsigned value, unsigned none) {
    if (value != none && count_ < capacity_) data_[count_++] = static_cast<unsigned char>(value);
  }
  // Appends them after the primaries, as many as fit, and zero-fills the rest.
  void Finish(unsigned char* key, int at, int keyLen) const {
    for (int i = 0; i < count_ && at < keyLen; i++) key[at++] = data_[i];
    if (at < keyLen) std::memset(key + at, 0, size_t(keyLen - at));
  }

 private:
  unsigned char local_[kHeapSecondaries];
  unsigned char* data_;
  int capacity_;
  int count_ = 0;
};

// Writes a primary of `width` bytes when it fits.
void PutPrimary(unsigned char* key, int* at, int keyLen, unsigned primary, int width) {
  // A primary that does not fit whole is dropped, so a two-byte primary is never split and nothing
  // is written at or past keyLen.
  if (*at + width > keyLen) return;
  if (width == 2) key[(*at)++] = static_cast<unsigned char>(primary >> 8);
  key[(*at)++] = static_cast<unsigned char>(primary);
}

// One unit of a text through the collation: its primaries and secondaries.
// `lookup` gives (primary, secondary) of a unit. False for an expanding
// character whose list entry is not an expansion.
template <typename Lookup>
bool Translate(const COLLATE4* collation, unsigned unit, Lookup lookup, unsigned char* key, int* at,
               int keyLen, int width, Secondaries* secondaries) {
  unsigned primary, secondary;
  lookup(unit, &primary, &secondary);
  // Units above 255 never expand, so only the first 256 units of wide text can expand.
  if (primary != collation->marker || unit > 255) {
    PutPrimary(key, at, keyLen, primary, width);
    secondaries->Add(secondary, collation->noSubsort);
    return true;
  }
  const COLLATE4EXPAND* entry = collation->expansions;
  // A marked character's secondary counts entries from the start of the list, so secondary 2
  // selects the third entry. An index past the end stops on the kind 3 terminator and fails.
  for (unsigned i = 0; i < secondary && entry->kind != 3; i++) entry++;
  if (entry->kind != 1) return false;
  // Both characters go through the same lookup without a second expansion, even when one of them
  // is itself marked.
  for (unsigned char c : {entry->first, entry->second}) {
    unsigned p, s;
    lookup(c, &p, &s);
    PutPrimary(key, at, keyLen, p, width);
    secondaries->Add(s, collation->noSubsort);
  }
  return true;
}

}  // namespace

COLLATE4* collate4entry(int number) {
  // Only 1 to 4 name an entry.
  if (number < 1 || number > 4) return nullptr;
  return &State().entries[number - 1];
}

int collate4ready(CODE4* c4, int number) {
  // Number 1 returns 0 without touching the shared state.
  if (number == 1) return 0;  // machine order needs no table
  Collations& state = State();
  COLLATE4* entry = collate4entry(number);
  if (entry != nullptr) {
    std::lock_guard<std::mutex> hold(state.lock);
    // Loading happens under the lock, so one thread loads while the others wait; with a null
    // context, collation 4 is never loaded.
    if (entry->kind == 16 && c4 != nullptr) Load(c4, entry, state.loadedExpansions);
    if (entry->kind == 6) return 0;
  }
  // Numbers outside 1 to 4, and entries whose kind is not 6, are reported as not supported.
  return error4(c4, e4notSupported, E4_COLLATION);
}

int collate4key(const COLLATE4* collation, unsigned char* key, int keyLen, const char* text,
                int length) {
  while (length > 0 && text[length - 1] == ' ') length--;
  // Trailing spaces were cut above, so "AB  " and "AB" give the same key. The result counts only
  // primary bytes, or is negative for an error.
  Secondaries secondaries(length);
  if (!secondaries.ok()) return e4memory;
  auto lookup = [collation](unsigned c, unsigned* p, unsigned* s) {
    *p = collation->table[c][0];
    *s = collation->table[c][1];
  };
  int at = 0;
  for (int i = 0; i < length; i++) {
    if (!Translate(collation, static_cast<unsigned char>(text[i]), lookup, key, &at, keyLen, 1,
                   &secondaries)) {
      return e4notSupported;
    }
  }
  secondaries.Finish(key, at, keyLen);
  return at;
}

int collate4keyWide(COLLATE4* collation, unsigned char* key, int keyLen, const char* text,
                    int length) {
  {
    std::lock_guard<std::mutex> hold(State().lock);
    if (!BuildWide(collation)) return e4memory;
  }
  // length is in bytes, so an odd last byte is ignored; each unit is read little-endian.
  int units = length / 2;
  while (units > 0 && QLoadU16LE(text + 2 * (units - 1)) == ' ') units--;
  Secondaries secondaries(units);
  if (!secondaries.ok()) return e4memory;
  const unsigned char* wide = collation->wide;
  auto lookup = [wide](unsigned u, unsigned* p, unsigned* s) {
    *p = unsigned(wide[3 * u] << 8) | wide[3 * u + 1];
    *s = wide[3 * u + 2];
  };
  int at = 0;
  for (int i = 0; i < units; i++) {
    if (!Translate(collation, QLoadU16LE(text + 2 * i), lookup, key, &at, keyLen, 2,
                   &secondaries)) {
      return e4notSupported;
    }
  }
  secondaries.Finish(key, at, keyLen);
  return at;
}

// Bytes of 10 and above count as primaries, and both sides are compared in step while each has
// one.
int collate4compare(const unsigned char* key, const unsigned char* search, int length) {
  constexpr unsigned char kMark = 10;
  int k = 0, s = 0;
  while (k < length && s < length && key[k] >= kMark && search[s] >= kMark) {
    if (key[k] != search[s]) return key[k] < search[s] ? -1 : 1;
    k++;
    s++;
  }
  // Blanks left at the end of either side's primaries match nothing.
  while (k < length && key[k] == kBlankPrimary) k++;
  while (s < length && search[s] == kBlankPrimary) s++;
  // A side that still has primaries after its trailing run is the greater. For example, key A B 17
  // 0 against search A B 0 skips the 17 and goes on to compare the zeros.
  bool keyMore = k < length && key[k] >= kMark, searchMore = s < length && search[s] >= kMark;
  if (keyMore != searchMore) return keyMore ? 1 : -1;
  // The remaining bytes are compared pairwise from each side's own position, and the two positions
  // may differ.
  for (; k < length && s < length; k++, s++) {
    if (key[k] != search[s]) return key[k] < search[s] ? -1 : 1;
  }
  return 0;
}

// Code page 1 takes collation 3, and any other code page takes 2.
int collate4general(int codePage) { return codePage == 1 ? 3 : 2; }

int collate4fromName(const char* name, int codePage) {
  char text[9];
  // Reads exactly 8 bytes, which need not end in a zero byte.
  std::memcpy(text, name, 8);
  text[8] = 0;
  if (text[0] == 0) return 1;
  if (std::strcmp(text, "GENERAL") == 0) return collate4general(codePage);
  // Only FR followed by five digits and a zero eighth byte is accepted, so FR00004 gives 4;
  // trailing blanks or a number outside 1 to 4 give -1.
  if (text[0] != 'F' || text[1] != 'R' || std::strlen(text) != 7) return -1;
  int number = 0;
  for (int i = 2; i < 7; i++) {
    if (text[i] < '0' || text[i] > '9') return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number >= 1 && number <= 4 ? number : -1;
}

int collate4forTag(CODE4* c4, const EXPR4* expr, char name[8]) {
  std::memset(name, 0, 8);
  // Types W and O select the wide setting and the wide family of items.
  bool wide = expr->type == 'W' || expr->type == 'O';
  int codePage = expr->dataFile->codePage;
  int number = wide ? c4->collatingSequenceWide : c4->collatingSequence;
  if (number < 0 || number > 4) return error4(c4, e4notSupported, E4_COLLATION);
  // 0 means the general collation of the data file's code page when the context sets a code page,
  // and machine order otherwise.
  if (number == 0) number = c4->codePage != 0 ? collate4general(codePage) : 1;
  // Only keys made purely of one family of character items are collated.
  for (int i = 0; i < expr->infoN && number != 1; i++) {
    char type = v4functions[expr->info[i].functionI].type;
    bool pure = wide ? (type == 'W' || type == 'O') : type == 'C';
    if (!pure) number = 1;
  }
  // Machine order leaves the name all zeros, which collate4fromName reads back as 1.
  if (number == 1) return 1;
  if (number == collate4general(codePage)) {
    std::memcpy(name, "GENERAL", 7);
  } else {
    // With numbers 1 to 4, the five digits and the terminator fill the 8-byte buffer exactly.
    std::snprintf(name, 8, "FR%05d", number);
  }
  return number;
}
