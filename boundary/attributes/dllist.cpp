/*
 * Opens an attribute file and answers key searches over its data pages. Quistrel::Open creates the
 * page object and the keyed file, reads the descriptor, locates the key field, counts the text and
 * number columns and configures the page. It then opens the key index, tests the tree nodes in
 * VerifyTree, and builds one FieldId per descriptor field. DLFilePage::Load checks a page and
 * points a DLTextColumn or PackedIntReader at each column's bytes; key lookups here and FieldId
 * reads share these readers. Each search passes the found position, or a clear, to every field.
 */
#include "boundary/attributes/dllist_internal.h"

#include <algorithm>
#include <cstring>

#include "base/qstring.h"
#include "base/qtree.h"
#include "boundary/attributes/cinifile_internal.h"
#include "boundary/attributes/fieldid_internal.h"
#include "platform/env.h"

namespace {

constexpr const char* kSource = "dllist";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLinePageDamaged = 150;
constexpr int kLineKeyLength = 318;
constexpr int kLineKeyColumnMissing = 334;
constexpr int kLineColumnMissing = 346;
constexpr int kLineKeyColumnWrong = 348;
constexpr int kLineTreeDamaged = 380;

// The number at the start of an entry's key text (at most 12 characters):
// blanks, a sign, digits.
int64_t KeyTextNumber(const void* entryKey) {
  // Every read stays within the first kGsaKeyWidth characters, so the text needs no NUL. Scanning
  // stops at the first non-digit, giving -42 for "  -42abc" and 0 for text without digits.
  const char* text = static_cast<const char*>(entryKey);
  size_t i = 0;
  while (i < kGsaKeyWidth && text[i] == ' ') ++i;
  bool negative = false;
  if (i < kGsaKeyWidth && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < kGsaKeyWidth && platform::AsciiIsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t(UINT32_MAX)) break;
  }
  return negative ? -value : value;
}

bool IsColumnType(uint32_t type) { return type == kGsaTypeText || type == kGsaTypeNumber; }

// The key order of the file: a number key (an int32_t) against the number in
// an entry's text, signed or unsigned; a text key ignoring ASCII case over
// at most 12 characters; keys of other types all equal.
int CompareKey(uint32_t type, const void* key, const void* entryKey, bool numbersSigned) {
  if (type == kGsaTypeText) return QTreeKeyCompare(key, entryKey, kGsaKeyWidth);
  if (type != kGsaTypeNumber) return 0;
  const int32_t k = *static_cast<const int32_t*>(key);
  const int64_t e = KeyTextNumber(entryKey);
  // Example: with signed order a key of -1 sorts before an entry reading "5". Unsigned, -1 becomes
  // 0xFFFFFFFF and sorts after it. The entry's number is cut to 32 bits either way.
  if (numbersSigned) {
    const int32_t entry = int32_t(e);
    return k == entry ? 0 : (k > entry ? 1 : -1);
  }
  const uint32_t uk = uint32_t(k), ue = uint32_t(e);
  return uk == ue ? 0 : (uk > ue ? 1 : -1);
}

}  // namespace

// Needs size + 1 writable bytes: with size 3, "abcdef" becomes "abc" plus a NUL, and size 0 writes
// only the NUL. A null buffer or a negative size writes nothing.
void DlCopyText(char* buffer, int32_t size, std::string_view text) {
  if (!buffer || size < 0) return;
  size_t n = std::min(text.size(), size_t(size));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// --- DLTextColumn ---

bool DLTextColumn::Reset(const uint8_t* start, uint32_t length) {
  // The count is the column's first two bytes, little-endian. Setting number_ to 0 makes the next
  // Get call Restart, so group and cursor offsets left from an earlier page are never used.
  start_ = start;
  length_ = length;
  number_ = 0;
  textValid_ = false;
  count_ = length >= 2 ? QLoadU16LE(start) : 0;
  return length >= 2;
}

bool DLTextColumn::Restart() {
  number_ = 0;
  textValid_ = false;
  group_ = kGsaTextFirstGroup;
  groupIndex_ = 0;
  cursor_ = group_ + kGsaTextGroupHeaderSize;
  storedLength_ = 0;
  return cursor_ <= length_;
}

bool DLTextColumn::NextGroup() {
  uint32_t link = QLoadU16LE(start_ + group_);
  // A link must pass the header it starts from; 0 ends the column.
  if (link < kGsaTextGroupHeaderSize) return false;
  uint32_t next = group_ + link;
  if (next + kGsaTextGroupHeaderSize > length_) return false;
  group_ = next;
  ++groupIndex_;
  cursor_ = next + kGsaTextGroupHeaderSize;
  storedLength_ = 0;
  return true;
}

// Decodes string number_ + 1 into stored_, front-coded. The group's code for position j is either
// kGsaTextRepeat, which keeps the previous string, or the count of leading characters kept from
// the previous string. The new characters follow, 7 bits each, with kGsaTextEndBit on the last.
// After "ABCD", code 2 with bytes 'X' and 'Y'|end gives "ABXY". Only the current group or the next
// one can be entered.
bool DLTextColumn::DecodeNext() {
  const uint32_t group = number_ / kGsaTextGroupStrings;
  if (group != groupIndex_ && (group != groupIndex_ + 1 || !NextGroup())) return false;
  const uint32_t j = number_ % kGsaTextGroupStrings;
  const uint8_t code = GsaTextCode(start_ + group_, j);
  if (code == kGsaTextRepeat) {
    if (j == 0) return false;  // nothing before it to repeat
  } else {
    // A group's first string must stand alone (code 0). That is what lets Get start decoding at
    // any group's first string without reading the strings before it.
    if (code > storedLength_ || (j == 0 && code != 0)) return false;
    storedLength_ = code;
    for (;;) {
      if (cursor_ >= length_) return false;
      const uint8_t byte = start_[cursor_++];
      const char c = char(byte & 0x7F);
      const bool last = (byte & kGsaTextEndBit) != 0;
      // A lone end byte 0x80 adds nothing.
      if (!(last && c == 0)) {
        if (storedLength_ >= kGsaTextMaxEncoded) return false;
        stored_[storedLength_++] = c;
      }
      if (last) break;
    }
  }
  ++number_;
  return true;
}

bool DLTextColumn::Fail() {
  number_ = 0;
  textValid_ = false;
  return false;
}

bool DLTextColumn::Get(uint32_t number, std::string_view* text) {
  if (number == 0 || number > count_ || !start_) return false;
  if (number != number_ || !textValid_) {
    textValid_ = false;
    if ((number_ == 0 || number < number_) && !Restart()) return Fail();
    // Jump over whole groups to the one that holds the string.
    const uint32_t group = (number - 1) / kGsaTextGroupStrings;
    // With 16 strings to a group, as the class comment gives, string 40 lies in group (40 - 1) /
    // 16 = 2. Two NextGroup calls leave number_ at 32, and DecodeNext then decodes strings 33
    // through 40 from that group's first string.
    while (groupIndex_ < group) {
      if (!NextGroup()) return Fail();
      number_ = groupIndex_ * kGsaTextGroupStrings;
    }
    while (number_ < number)
      if (!DecodeNext()) return Fail();
    // The view handed out points into text_ and is overwritten by the next decode.
    if (!GsaTextDecode(stored_, storedLength_, text_, sizeof text_, &textLength_)) return Fail();
    textValid_ = true;
  }
  *text = std::string_view(text_, textLength_);
  return true;
}

// --- DLFilePage ---

void DLFilePage::Setup(uint32_t textColumns, uint32_t numberColumns, uint32_t keyColumn,
                       uint32_t keyType) {
  // Extents are indexed text columns first, then number columns; Load walks them in the same
  // order. Setting loaded_ to -1 forces the next Load to read the page again with the new layout.
  text_.assign(textColumns, DLTextColumn());
  numbers_.assign(numberColumns, PackedIntReader());
  extents_.assign(size_t(textColumns) + numberColumns, GsaColumnExtent());
  keyColumn_ = keyColumn;
  keyType_ = keyType;
  loaded_ = -1;
}

// Reports reading_, the page being loaded, because loaded_ is -1 during a load. It always returns
// false, so callers can return its result.
bool DLFilePage::Damaged(const char* what) const {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "Page %lld of %s is damaged: %s", (long long)reading_,
            fileName_.c_str(), what);
  error_.Record(Q_ERROR_CHECKSUM, detail, kSource, kLinePageDamaged);
  return false;
}

bool DLFilePage::Load(QPagedFile& file, uint32_t number) {
  if (loaded_ == int64_t(number) && Buffer()) return true;
  // Cleared before any check, so a page that fails below leaves EntryCount at 0 and is read again
  // on the next Load.
  loaded_ = -1;
  reading_ = number;
  fileName_ = file.File().Name();
  if (!QIndexedFilePage::Load(file, number)) return Damaged("it lies beyond the end of the file");
  const uint8_t* page = Buffer();
  const uint32_t size = BufferSize();
  if (!QPageCheckValueValid(page, size)) return Damaged("its check value does not match");
  if (!GsaPageColumns(page, size, uint32_t(extents_.size()), extents_.data()))
    return Damaged("its column directory points outside the page");
  const uint32_t count = QLoadU32LE(page + kGsaPageCount);
  if (count == 0 || count >= kQPositionEntryMask || count > size)
    return Damaged("its record count is out of range");
  size_t i = 0;
  // Each text column must hold exactly one string per record, so record index i always has string
  // i + 1.
  for (DLTextColumn& column : text_) {
    const GsaColumnExtent& e = extents_[i++];
    if (!column.Reset(page + e.start, e.end - e.start) || column.Count() != count)
      return Damaged("a text column's string count does not match the records");
  }
  for (PackedIntReader& reader : numbers_) {
    const GsaColumnExtent& e = extents_[i++];
    reader.Attach(page + e.start, e.end - e.start);
    if (reader.Failed()) return Damaged("a number column does not hold a stream");
  }
  entries_ = count;
  loaded_ = number;
  return true;
}

bool DLFilePage::KeyNumber(uint32_t index, int32_t* out) const {
  PackedIntReader* reader = Number(keyColumn_);
  if (!reader) return false;
  *out = reader->Get(int32_t(index));
  return !reader->Failed() || Damaged("the key column cannot be decoded");
}

// Writes the record's key as text into KeyLength bytes. The bytes are zero-filled and the text is
// cut to KeyLength - 1 characters, so it always ends with a NUL; a number key -42 becomes "-42". A
// null key buffer or a zero key length only checks the index. The data pointer is not used.
bool DLFilePage::GetEntry(int32_t index, void* key, void*) const {
  if (index < 0 || uint32_t(index) >= EntryCount()) return false;
  const uint32_t length = KeyLength();
  if (!key || length == 0) return true;
  char text[kGsaTextMaxEncoded + 1];
  std::string_view value;
  if (keyType_ == kGsaTypeNumber) {
    int32_t number = 0;
    if (!KeyNumber(uint32_t(index), &number)) return false;
    int n = StrFormat(text, sizeof text, "%ld", long(number));
    value = std::string_view(text, size_t(n));
  } else if (keyType_ == kGsaTypeText) {
    DLTextColumn* column = Text(keyColumn_);
    if (!column || !column->Get(uint32_t(index) + 1, &value))
      return Damaged("the key column cannot be decoded");
  } else {
    return false;
  }
  auto* out = static_cast<uint8_t*>(key);
  std::memset(out, 0, length);
  std::memcpy(out, value.data(), std::min<size_t>(value.size(), length - 1));
  return true;
}

int DLFilePage::Compare(const void* key, const void* entryKey) const {
  return CompareKey(keyType_, key, entryKey, true);
}

int32_t DLFilePage::Find(const void* key) const {
  const uint32_t count = EntryCount();
  if (count == 0 || !key) return -1;
  if (keyType_ == kGsaTypeNumber) {
    // The first record whose key is not below the key, if it equals it.
    const int32_t target = *static_cast<const int32_t*>(key);
    // Lower-bound bisection over the key column in ascending order. With keys 3, 5, 5, 9 and
    // target 5 it ends at index 1 and returns 2. With target 4 it also ends at index 1, whose key
    // 5 differs, so the result is -1.
    uint32_t low = 0, high = count;
    int32_t value = 0;
    while (low < high) {
      uint32_t middle = low + (high - low) / 2;
      if (!KeyNumber(middle, &value)) return -1;
      if (value < target)
        low = middle + 1;
      else
        high = middle;
    }
    if (low == count || !KeyNumber(low, &value) || value != target) return -1;
    return int32_t(low) + 1;
  }
  if (keyType_ != kGsaTypeText) return -1;
  // Text keys: the last group whose first string sorts before the key, then
  // forward string by string.
  DLTextColumn* column = Text(keyColumn_);
  if (!column) return -1;
  // A text key is taken as a NUL-terminated string and compared in full, ignoring ASCII case.
  std::string_view wanted(static_cast<const char*>(key));
  std::string_view text;
  uint32_t low = 0, high = column->Groups();
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (!column->Get(middle * kGsaTextGroupStrings + 1, &text))
      return Damaged("the key column cannot be decoded"), -1;
    if (platform::AsciiCompareIgnoreCase(text, wanted) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  // Bisection leaves low at the first group whose first string is not below the key, but the key
  // may lie inside the group before it. The scan therefore starts at that earlier group's first
  // string, or at string 1 when low is 0. It stops at the first string above the key.
  uint32_t first = low > 0 ? (low - 1) * kGsaTextGroupStrings + 1 : 1;
  for (uint32_t n = first; n <= count; ++n) {
    if (!column->Get(n, &text)) return Damaged("the key column cannot be decoded"), -1;
    int c = platform::AsciiCompareIgnoreCase(text, wanted);
    if (c == 0) return int32_t(n);
    if (c > 0) break;
  }
  return -1;
}

// --- DLFile ---

int DLFile::Compare(const void* key, const void* entryKey) {
  // Number keys compare unsigned here and signed in DLFilePage::Compare, so an entry "-1" sorts
  // after every non-negative number.
  return CompareKey(keyType_, key, entryKey, false);
}

// --- Quistrel ---

Quistrel::Quistrel(const char* name, QError& error, DlContext* context)
    : error_(error), context_(context) {
  open_ = Open(name);
}

// Members are destroyed in reverse order of declaration: fields_, then file_, then page_. The
// FieldId objects that hold the file, and the file that holds the page pointer, therefore go
// before what they point to.
Quistrel::~Quistrel() = default;

bool Quistrel::Open(const char* name) {
  page_ = std::make_unique<DLFilePage>(error_);
  file_ = std::make_unique<DLFile>(name, page_.get(), &error_);
  if (!file_->IsOpen()) return false;
  CIniFile descriptor;
  if (!descriptor.Read(file_->PagedFile(), error_)) return false;
  descriptor_ = descriptor.Header();
  const std::vector<GsaFieldEntry>& entries = descriptor.Fields();
  char detail[kQErrorDetailSize];
  auto damaged = [&](const char* what, int line) {
    StrFormat(detail, sizeof detail, "%s: %s", file_->PagedFile().File().Name(), what);
    error_.Record(Q_ERROR_CHECKSUM, detail, kSource, line);
    return false;
  };
  // Keys of the entries of a page are compared over 12 characters.
  if (page_->KeyLength() < kGsaKeyWidth)
    return damaged("the key length is too short", kLineKeyLength);

  // The key field, its type and its column among the columns of its type.
  const GsaFieldEntry* key = nullptr;
  uint32_t keyColumn = 0;
  for (const GsaFieldEntry& e : entries) {
    if (platform::AsciiEqualsIgnoreCase(e.longName, descriptor_.keyField)) {
      key = &e;
      break;
    }
  }
  if (!key || !IsColumnType(key->type) || key->notColumn != 0)
    return damaged("the key field is not a column of the file", kLineKeyColumnMissing);
  keyType_ = key->type;
  uint32_t textColumns = 0, numberColumns = 0;
  for (const GsaFieldEntry& e : entries) {
    // The key's column is the number of columns of its type before it, so it is taken before the
    // counts include the key. With fields text, number, text(key) it is 1.
    if (&e == key) keyColumn = keyType_ == kGsaTypeText ? textColumns : numberColumns;
    if (e.notColumn != 0) continue;
    if (e.type == kGsaTypeText) ++textColumns;
    if (e.type == kGsaTypeNumber) ++numberColumns;
  }
  // Each column field's index must be below its type's count, so Text and Number find a reader for
  // it on every page.
  for (const GsaFieldEntry& e : entries) {
    if (e.notColumn != 0 || !IsColumnType(e.type)) continue;
    if (e.column >= (e.type == kGsaTypeText ? textColumns : numberColumns))
      return damaged("a field names a column the pages do not have", kLineColumnMissing);
  }
  if (key->column != keyColumn)
    return damaged("the key field's column number is wrong", kLineKeyColumnWrong);
  // Setup and SetKeyType come before OpenIndex, so pages loaded and keys compared from then on use
  // the key field's layout and type.
  page_->Setup(textColumns, numberColumns, keyColumn, keyType_);
  file_->SetKeyType(keyType_);
  if (!file_->OpenIndex(descriptor_.treePosition)) return false;
  if (!VerifyTree()) return false;

  for (const GsaFieldEntry& e : entries) {
    std::vector<GsaValueRecord> values;
    for (const GsaValueRecord& v : descriptor.Values())
      if (values.size() < e.valueCount && platform::AsciiEqualsIgnoreCase(v.field, e.name))
        values.push_back(v);
    fields_.push_back(std::make_unique<FieldId>(e, std::move(values), *file_, error_));
  }
  return true;
}

bool Quistrel::VerifyTree() {
  // The tree reader takes nodes as they are; their check values are tested
  // here, each node once, so that a damaged tree fails the open.
  QTree* tree = file_->Tree();
  QFile& file = file_->PagedFile().File();
  const uint32_t size = tree->PageSize();
  const int64_t fileSize = file.Size();
  std::vector<uint8_t> node(size);
  std::vector<std::pair<uint64_t, uint16_t>> pending{{tree->RootOffset(), tree->RootLevel()}};
  // Caps node reads at the number of node-sized blocks in the file, so a tree whose links repeat
  // or loop runs out of budget and fails. For example, a 40960-byte file with 4096-byte nodes
  // allows 10 reads. An empty file allows none.
  uint64_t budget = fileSize > 0 ? uint64_t(fileSize) / size : 0;
  char detail[kQErrorDetailSize];
  while (!pending.empty()) {
    const auto [offset, level] = pending.back();
    pending.pop_back();
    bool sound = budget-- > 0 && offset <= uint64_t(INT64_MAX) &&
                 file.ReadAt(int64_t(offset), node.data(), size) &&
                 QPageCheckValueValid(node.data(), size);
    const uint32_t count = QLoadU16LE(node.data());
    const uint32_t stride = uint32_t(node[8]) + 8;
    // Leaves (level 0) have no children. An inner node's entries, each node[8] key bytes followed
    // by an 8-byte child offset, must all fit the node before their children are pushed one level
    // down.
    if (sound && level > 0) {
      sound = kQTreeNodeHeaderSize + size_t(count) * stride + 2 <= size;
      for (uint32_t i = 0; sound && i < count; ++i)
        pending.emplace_back(QLoadU64LE(&node[kQTreeNodeHeaderSize + i * stride + node[8]]),
                             uint16_t(level - 1));
    }
    if (!sound) {
      StrFormat(detail, sizeof detail, "%s: the key tree's node at %llu is damaged", file.Name(),
                (unsigned long long)offset);
      error_.Record(Q_ERROR_CHECKSUM, detail, kSource, kLineTreeDamaged);
      return false;
    }
  }
  return true;
}

// On a miss, position_ is cleared, so a following next search also misses.
int32_t Quistrel::Search(const void* key, bool next) {
  uint32_t position = 0;
  bool found = false;
  if (open_ && !next) {
    found = file_->Find(key, &position);
    // The first record of a page may come back as entry 0.
    if (found && QPositionEntry(position) == 0)
      position = QPositionMake(1, QPositionPage(position));
  } else if (open_ && found_) {
    // FindNext counts the entries of a page from 0, position words from 1.
    uint32_t entry = QPositionEntry(position_);
    // Example: a stored entry 5 on page 12 restarts FindNext at entry 4 of page 12, and an entry 5
    // it returns is stored back as 6.
    position = QPositionMake(entry > 0 ? entry - 1 : 0, QPositionPage(position_));
    found = file_->FindNext(key, &position, 0);
    if (found) position = QPositionMake(QPositionEntry(position) + 1, QPositionPage(position));
  }
  found_ = found;
  position_ = found ? position : 0;
  // Cleared fields fail their reads with NoRecord until a search succeeds.
  for (auto& field : fields_) {
    if (found)
      field->SetPosition(position);
    else
      field->ClearCurrent();
  }
  return found ? 1 : 0;
}

int32_t Quistrel::SearchText(const char* key, bool next) {
  if (keyType_ == kGsaTypeNumber) {
    int32_t number = StrToInt(key);
    return Search(&number, next);
  }
  std::string text = key ? key : "";
  // Every character other than an ASCII letter or digit is removed, so "AB-12 x" is searched as
  // "AB12x".
  if (descriptor_.alphanumericKeys) {
    text.erase(std::remove_if(
                   text.begin(), text.end(),
                   [](char c) { return !platform::AsciiIsAlpha(c) && !platform::AsciiIsDigit(c); }),
               text.end());
  }
  return Search(text.c_str(), next);
}

int32_t Quistrel::SearchNumber(int32_t key, bool next) {
  if (keyType_ == kGsaTypeNumber) return Search(&key, next);
  // 16 bytes hold any int32_t in decimal, "-2147483648" being 11 characters. The printed number
  // passes through SearchText, so with alphanumeric keys -7 is searched as "7".
  char text[16];
  StrFormat(text, sizeof text, "%ld", long(key));
  return SearchText(text, next);
}

FieldId* Quistrel::Field(int32_t n) const {
  return n >= 0 && n < FieldCount() ? fields_[size_t(n)].get() : nullptr;
}

FieldId* Quistrel::FieldByName(const char* name) const {
  if (!name) return nullptr;
  for (const auto& field : fields_)
    if (platform::AsciiEqualsIgnoreCase(field->Entry().name, name)) return field.get();
  return nullptr;
}

// Attributes 0, 1, 2 and 5 are numbers, returned whatever the buffer. Attributes 3 and 4 are texts
// copied into buffer with 1 returned, or 0 when buffer is null. A negative size or a number
// outside 0 to 5 gives -1.
int32_t Quistrel::GetAttribute(int32_t number, char* buffer, int32_t size) const {
  if (size < 0 || number < 0 || number > 5) return -1;
  std::string_view text;
  switch (number) {
    case 0:
      return int32_t(descriptor_.attribute0);
    case 1:
      return FieldCount();
    case 2:
      return int32_t(descriptor_.valueCount);
    case 3:
      text = descriptor_.stamp;
      break;
    case 4:
      text = descriptor_.keyField;
      break;
    default:
      return int32_t(descriptor_.alphanumericKeys);
  }
  if (!buffer) return 0;
  DlCopyText(buffer, size, text);
  return 1;
}
