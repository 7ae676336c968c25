/*
 * Creates, packs and removes tables. d4create checks its arguments and refuses a file that some
 * handle still uses, then CreateLow has BuildImage turn the field definitions into the header
 * image, WriteFiles write the data file and any memo file, logs the create, reopens the table
 * through d4open and builds its tags. A failure after files exist deletes them again. Packing
 * copies the records with a blank deletion flag toward the front of the same file and cuts it
 * after them. Removal is a close with the context's removeOnClose set for its duration.
 */
#include "xbase/d4create.h"

#include <cstring>

#include "formats/dbfheader.h"
#include "formats/endian.h"
#include "platform/env.h"
#include "xbase/code4.h"
#include "xbase/data4.h"
#include "xbase/error4.h"
#include "xbase/file4.h"
#include "xbase/index4.h"
#include "xbase/list4.h"
#include "xbase/mem4.h"
#include "xbase/memo4.h"
#include "xbase/tran4.h"
#include "xbase/util4.h"

namespace {

// The FIELD4INFO nulls values that make a field nullable or auto-incrementing; any other value
// sets neither.
constexpr uint16_t kNullable = 190;
constexpr uint16_t kAutoIncrement = 195;
constexpr unsigned kHeaderSize = dbfheader::kHeaderSize;
constexpr unsigned kDescriptorSize = dbfheader::kDescriptorSize;
constexpr unsigned kFoxReserve = 263;  // zero bytes after a FoxPro header's terminator
constexpr unsigned char kTerminator = dbfheader::kEndMark;
constexpr char kEndOfFile = 0x1A;
constexpr int kNameNotFound = -1420;
constexpr unsigned char kFlagNullable = 0x02, kFlagRaw = 0x04, kFlagAutoIncrement = 0x08;

// One field descriptor as written.
struct Descriptor {
  // Up to 10 upper-cased characters, zero-filled, so the last byte stays zero.
  char name[11];
  char letter;
  unsigned width;  // the bytes it takes in the record
  unsigned char flags;
  bool memo;
};

// The descriptor of a field definition: 0, or the error code with *location.
int Describe(const FIELD4INFO& def, bool fox, Descriptor* d, unsigned* decimals, long* location) {
  *location = E4_ILLEGAL_FIELD_DATA;
  int n = 0;
  std::memset(d->name, 0, sizeof d->name);
  // A longer name is cut to its first 10 characters.
  while (n < 10 && def.name[n]) {
    d->name[n] = platform::AsciiUpper(def.name[n]);
    n++;
  }
  char type = platform::AsciiUpper(char(def.type));
  d->letter = type;
  d->flags = 0;
  d->memo = false;
  *decimals = 0;
  const unsigned len = def.len;
  switch (type) {
    case 'C':
      d->width = len;
      break;
    case 'N':
    case 'F':
      // Width and decimals have a byte each.
      if (len > 255 || def.dec > 255) return e4data;
      d->width = len;
      *decimals = def.dec;
      break;
    case 'D':
      d->width = 8;
      break;
    case 'L':
      d->width = 1;
      break;
    case 'M':
    case 'G':
      // The memo reference takes 4 bytes in a FoxPro table and 10 in any other.
      d->width = fox ? 4 : 10;
      d->memo = true;
      break;
    case 'B':
      if (!fox || def.dec > 255) return e4data;
      d->width = 8;
      *decimals = def.dec;
      d->flags = kFlagRaw;
      break;
    case 'T':
    case '1':
    case '5':
    case '6':
      if (type == 'T' && !fox) return e4data;
      d->width = 8;
      d->flags = kFlagRaw;
      break;
    case '2':
    case '3':
      d->width = 6;
      d->flags = kFlagRaw;
      break;
    case '4':
    case 'V':
      d->width = 16;
      d->flags = kFlagRaw;
      break;
    case 'I':
    case 'P':
      if (type == 'I' && !fox) return e4data;
      d->width = 4;
      d->flags = kFlagRaw;
      break;
    case 'Q':
    case 'R':
      d->width = 2;
      d->flags = kFlagRaw;
      break;
    case 'Y':
      if (!fox) return e4data;
      d->width = 8;
      *decimals = 4;
      d->flags = kFlagRaw;
      break;
    case 'O':
      // Two more than the length, rounded up to even: length 5 gives 8, length 4 gives 6.
      d->width = (len + 2) + ((len + 2) & 1);
      d->flags = kFlagRaw;
      break;
    case 'W':
      // Rounded up to even: length 5 gives 6.
      d->width = len + (len & 1);
      d->flags = kFlagRaw;
      break;
    case 'X':
      if (!fox) return e4data;
      // Stored with the memo letter, but raw.
      d->letter = 'M';
      d->width = 4;
      d->flags = kFlagRaw;
      d->memo = true;
      break;
    case 'Z':
      if (!fox) return e4fieldType;
      // Stored with the character letter, but raw, so no code-page translation applies.
      d->letter = 'C';
      d->width = len;
      d->flags = kFlagRaw;
      break;
    default:
      return e4data;
  }
  // Only one of the two can match, since nulls holds a single value.
  if (def.nulls == kNullable) d->flags |= kFlagNullable;
  if (def.nulls == kAutoIncrement) d->flags |= kFlagAutoIncrement;
  return 0;
}

bool IsWide(char letter) { return letter == 'C' || letter == 'O' || letter == 'W'; }

void PutDescriptor(unsigned char* at, const Descriptor& d, unsigned decimals, uint32_t offset) {
  dbfheader::Descriptor out{};
  std::memcpy(out.name, d.name, 10);
  out.type = d.letter;
  out.offset = offset;
  // A wide text field keeps the high byte of its width where a number keeps
  // its decimals.
  const bool wide = IsWide(d.letter) || d.letter == '0';
  out.width = static_cast<uint8_t>(d.width & 0xFF);
  out.decimals = static_cast<uint8_t>(wide ? d.width >> 8 : decimals);
  out.flags = d.flags;
  dbfheader::EncodeDescriptor(out, at);
}

// The table's file image before its records: header, descriptors,
// terminator, the FoxPro reserve, and the end-of-file mark.
struct Image {
  unsigned char* bytes = nullptr;
  unsigned length = 0;
  bool memo = false;
};

// Reports each error through error4 and returns its code. The image's bytes are allocated only
// when every check passes, and the caller frees them.
int BuildImage(CODE4* c4, const FIELD4INFO* fields, Image* image) {
  const bool fox = c4->compatibility == k4dialectFox;
  int count = 0;
  while (fields[count].name != nullptr) count++;
  auto* descriptors =
      static_cast<Descriptor*>(u4allocEr(c4, long(sizeof(Descriptor)) * (count + 1)));
  auto* decimals = static_cast<unsigned*>(u4allocEr(c4, long(sizeof(unsigned)) * (count + 1)));
  int rc = descriptors && decimals ? 0 : int(e4memory);
  uint64_t recordLength = 1;
  int nullable = 0, autoIncrement = 0;
  for (int i = 0; i < count && rc == 0; i++) {
    const FIELD4INFO& def = fields[i];
    // A table may have at most one auto-increment field, and that field must be of type 'B'.
    if (def.nulls == kAutoIncrement) {
      if (++autoIncrement > 1) {
        rc = error4(c4, e4data, E4_AUTOINCREMENT_TWICE);
        break;
      }
      if (platform::AsciiUpper(char(def.type)) != 'B') {
        rc = error4(c4, e4data, E4_AUTOINCREMENT_TYPE);
        break;
      }
    }
    long location;
    if (int error = Describe(def, fox, &descriptors[i], &decimals[i], &location)) {
      rc = error4(c4, error, location);
      break;
    }
    if (def.nulls == kNullable) nullable++;
    image->memo = image->memo || descriptors[i].memo;
    // Counted in 64 bits, so a large sum of widths cannot wrap before the 65,535 check below.
    recordLength += descriptors[i].width;
  }
  const bool nullFlags = fox && nullable > 0;
  // Rounds up to whole bytes: 9 nullable fields need 2. The null-flags field exists only in FoxPro
  // tables, although Describe also sets the nullable flag in other dialects.
  const unsigned nullBytes = unsigned(nullable + 7) / 8;
  if (nullFlags) recordLength += nullBytes;
  const bool large = c4->largeFileLimit != 0;
  // The record length must fit the header's 16-bit field.
  if (rc == 0 && recordLength >= 65535) {
    rc = error4(c4, e4recordLen, large ? E4_RECORD_TOO_LONG_LARGE : E4_RECORD_TOO_LONG);
  }
  const unsigned fieldCount = unsigned(count) + (nullFlags ? 1 : 0);
  // One descriptor for each field and for the null-flags field, plus the header, the terminator
  // byte and, in FoxPro, the reserve.
  const unsigned headerLength =
      kHeaderSize * fieldCount + kHeaderSize + 1 + (fox ? kFoxReserve : 0);
  if (rc == 0 && headerLength > 0xFFFF) rc = error4(c4, e4recordLen, E4_TOO_MANY_FIELDS);
  if (rc == 0) {
    // One byte more for the end-of-file mark that follows the header.
    image->length = headerLength + 1;
    image->bytes = static_cast<unsigned char*>(u4allocEr(c4, long(image->length)));
    if (image->bytes == nullptr) rc = e4memory;
  }
  if (rc == 0) {
    unsigned char* h = image->bytes;
    dbfheader::Header header{};
    if (fox) {
      // The version byte tells FoxPro tables with and without an auto-increment field apart; other
      // tables are told apart by whether they have a memo.
      header.version = autoIncrement ? '1' : '0';
    } else {
      header.version = image->memo ? 0xF5 : 0x03;
    }
    u4yymmdd(header.updated);
    header.headerLength = uint16_t(headerLength);
    header.recordLength = uint16_t(recordLength);
    if (fox && image->memo) header.tableFlags = 0x02;
    dbfheader::EncodeHeader(header, h);
    if (autoIncrement) {
      // The mark that lets the table be read back, and the first value.
      h[dbfheader::kAutoIncrementMarkAt] = 1;
      QStoreF64LE(h + dbfheader::kAutoIncrementNextAt, 1.0);
    }
    // Offset 0 is the deletion flag, so fields start at 1, and the null-flags field comes after
    // all of them.
    uint32_t offset = 1;
    unsigned char* at = h + kHeaderSize;
    for (int i = 0; i < count; i++, at += kDescriptorSize) {
      PutDescriptor(at, descriptors[i], decimals[i], offset);
      offset += descriptors[i].width;
    }
    if (nullFlags) {
      Descriptor flags{};
      std::memcpy(flags.name, "_NullFlags", 10);
      flags.letter = '0';
      flags.width = nullBytes;
      flags.flags = 0x05;
      PutDescriptor(at, flags, 0, offset);
      at += kDescriptorSize;
    }
    *at = kTerminator;
    // A table without records ends at this mark.
    h[headerLength] = kEndOfFile;
  }
  u4free(descriptors);
  u4free(decimals);
  return rc;
}

// Deletes a half-made table's files.
void Discard(CODE4* c4, const char* path, bool memo) {
  u4remove(path);
  if (memo) {
    char memoName[1024];
    u4ncpy(memoName, path, sizeof memoName - 4);
    if (u4nameExt(memoName, sizeof memoName, code4memoExtension(c4), 1) == 0) u4remove(memoName);
  }
}

// Closes and deletes a table whose creation failed after it was opened.
void DiscardOpen(DATA4* data) {
  CODE4* c4 = data->c4;
  int trans = c4->transStatus;
  c4->transStatus = r4off;
  c4->removeOnClose = 1;
  d4close(data);
  c4->removeOnClose = 0;
  c4->transStatus = trans;
}

// Sets each tag's unique mode from its definition.
void SetUniqueModes(DATA4* data, const TAG4INFO* tags) {
  CODE4* c4 = data->c4;
  TAG4* previous = nullptr;
  for (const TAG4INFO* def = tags; def->name != nullptr; def++) {
    TAG4* tag = nullptr;
    if (def->name[0] == 0) {
      tag = d4tagNext(data, previous);
    } else {
      int tagNameError = c4->tagNameError;
      c4->tagNameError = 0;
      tag = d4tag(data, def->name);
      c4->tagNameError = tagNameError;
    }
    if (tag == nullptr) {
      error4describe(c4, kNameNotFound, E4_CREATE_TAG_MISSING, data->alias, def->name, nullptr);
      continue;
    }
    tag->errUnique = def->unique;
    previous = tag;
  }
}

// Writes the table's files, closed; 0 or an error. The path in `path`. A
// table without a name is made in the temporary folder or the current one.
int WriteFiles(CODE4* c4, const char* full, const Image& image, int inTempFolder, char* path,
               unsigned size) {
  FILE4 file{};
  int rc =
      full ? file4create(&file, c4, full, 1) : file4tempLow(&file, c4, 0, inTempFolder, nullptr);
  if (rc != 0) return rc;
  u4ncpy(path, file.name, size);
  rc = file4write(&file, 0, image.bytes, image.length);
  int closeRc = file4close(&file);
  if (rc == 0) rc = closeRc;
  if (rc == 0 && image.memo) {
    MEMO4FILE memo{};
    rc = memo4fileCreate(&memo, c4, nullptr, path);
    if (memo.file.handle >= 0) memo4fileClose(&memo);
    // A memo file that cannot be made leaves no table behind: it could not
    // be opened without it.
    if (rc == r4noCreate) u4remove(path);
  }
  return rc;
}

DATA4* CreateLow(CODE4* c4, const char* full, const FIELD4INFO* fields, const TAG4INFO* tags) {
  Image image;
  if (BuildImage(c4, fields, &image) != 0) return nullptr;
  // The files of a table that goes with its close stay until it is opened.
  const int tempAutoRemove = c4->tempAutoRemove;
  c4->tempAutoRemove = 0;
  char path[1024] = {0};
  int rc = WriteFiles(c4, full, image, tempAutoRemove, path, sizeof path);
  c4->tempAutoRemove = tempAutoRemove;
  u4free(image.bytes);
  // An r4noCreate result, or an empty path, means no file of this table exists any more, so there
  // is nothing to delete.
  if (rc == r4noCreate || (rc != 0 && path[0] == 0)) return nullptr;
  // Only tables with a name are logged.
  if (rc == 0 && full && tran4logging(c4)) rc = tran4logCreate(c4, full, fields, tags);
  if (rc != 0) {
    Discard(c4, path, image.memo);
    return nullptr;
  }
  // The create's own open is not logged.
  int autoOpen = c4->autoOpen, trans = c4->transStatus;
  c4->autoOpen = 0;
  c4->transStatus = r4off;
  DATA4* data = d4open(c4, path);
  c4->autoOpen = autoOpen;
  c4->transStatus = trans;
  if (data == nullptr) {
    // The open's error is set aside so that Discard runs, then put back for the caller.
    int saved = error4set(c4, 0);
    Discard(c4, path, image.memo);
    error4set(c4, saved);
    return nullptr;
  }
  // The table is removed on close only when tempAutoRemove was set at entry; the files were kept
  // until this open succeeded.
  if (tempAutoRemove) data->dataFile->file.removeOnClose = 1;
  if (tags != nullptr && tags[0].name != nullptr) {
    // If the tags cannot be built, the table is closed and its files deleted.
    if (i4create(data, nullptr, tags) == nullptr) {
      DiscardOpen(data);
      return nullptr;
    }
    SetUniqueModes(data, tags);
  }
  return data;
}

}  // namespace

// The name may be null only when createTemp is 1. Nothing is done while an error is pending.
DATA4* d4create(CODE4* c4, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (code4verify(c4, 1, E4_D4CREATE)) return nullptr;
  if (fields == nullptr || (name == nullptr && c4->createTemp != 1)) {
    error4(c4, e4parmNull, E4_D4CREATE);
    return nullptr;
  }
  if (c4->errorCode < 0) return nullptr;
  if (c4->logOpen) {
    code4logOpenDefault(c4);
    // The error code is cleared after the log is opened, so a log that fails to open does not stop
    // the create.
    c4->errorCode = 0;
  }
  char full[1024];
  if (name != nullptr) {
    if (dfile4fullName(full, sizeof full, name) != 0) {
      error4describe(c4, e4create, E4_D4CREATE, name, nullptr, nullptr);
      return nullptr;
    }
    DATA4FILE* open = dfile4findOpen(c4, full);
    // A file still used by a handle is refused: the refusal is reported, or only r4noCreate is
    // set, depending on reportCreateFailure.
    if (open != nullptr && open->userCount > 0) {
      if (c4->reportCreateFailure) {
        error4describe(c4, e4create, E4_CREATE_OPEN_FILE, full, nullptr, nullptr);
      } else {
        c4->errorCode = r4noCreate;
      }
      return nullptr;
    }
  }
  int readOnly = c4->readOnly;
  // Cleared so the new files can be written; restored for the caller.
  c4->readOnly = 0;
  DATA4* data = CreateLow(c4, name ? full : nullptr, fields, tags);
  c4->readOnly = readOnly;
  return data;
}

// ---- pack ----

int dfile4packData(DATA4FILE* file) {
  CODE4* c4 = file->c4;
  const unsigned width = file->recWidth;
  file->fileChanged = 1;
  long count = dfile4recCount(file);
  if (count < 0) return -1;
  // Read and write buffers of one size, as large as memory allows; none
  // when not even a record's worth can be had.
  char *in = nullptr, *out = nullptr;
  unsigned size = 0;
  // Tries the configured buffer size, then 2,048 bytes less each time, as long as it is larger
  // than one record. If no pair can be had, size stays 0 and both buffers are null.
  for (long wanted = c4->memSizeBuffer; wanted > long(width); wanted -= 2048) {
    in = static_cast<char*>(u4alloc(wanted));
    out = static_cast<char*>(u4alloc(wanted));
    if (in && out) {
      size = unsigned(wanted);
      break;
    }
    u4free(in);
    u4free(out);
    in = out = nullptr;
  }
  auto* record = static_cast<char*>(u4allocEr(c4, long(width)));
  if (record == nullptr) {
    u4free(in);
    u4free(out);
    return e4memory;
  }
  FILE4SEQ_READ reader;
  FILE4SEQ_WRITE writer;
  file4seqReadInit(&reader, &file->file, file->headerLen, in, size);
  file4seqWriteInit(&writer, &file->file, file->headerLen, out, size);
  long kept = 0;
  int rc = 0;
  for (long n = 0; n < count && rc == 0; n++) {
    rc = file4seqReadAll(&reader, record, width);
    if (rc == 0 && record[0] == ' ') {
      rc = file4seqWrite(&writer, record, width);
      kept++;
    }
  }
  if (rc == 0) rc = file4seqWrite(&writer, &kEndOfFile, 1);
  int closeRc = file4seqWriteClose(&writer);
  if (rc == 0) rc = closeRc;
  u4free(record);
  u4free(in);
  u4free(out);
  if (rc < 0) return rc;
  // With deferredCount set, the stored count is left as it was and follows the live count only at
  // the header update.
  file->minCount = kept;
  if (!c4->deferredCount) file->numRecs = kept;
  // Cuts the file just past the end-of-file mark: with 10 records kept, at the start of record 11
  // plus one byte.
  return file4lenSet(&file->file, dfile4recordPosition(file, kept + 1) + 1);
}

int d4packData(DATA4* data) {
  if (code4verify(data, 2, E4_D4PACK_DATA)) return -1;
  CODE4* c4 = data->c4;
  if (c4->errorCode < 0) return -1;
  if (data->readOnly) {
    return error4describe(c4, e4write, E4_READ_ONLY_WRITE, data->alias, nullptr, nullptr);
  }
  // The pending change of the current record is written before the records move.
  if (int rc = d4updateRecord(data, 0)) return rc;
  if (tran4logging(c4) && data->logged) {
    if (tran4logEntry(data, t4logPack, nullptr, 0) < 0) return e4transAppend;
  }
  // Record numbers change with the pack, so the handle is left on no record with a blank buffer.
  data->recNum = data->recNumOld = -1;
  std::memset(data->record, ' ', data->dataFile->recWidth);
  return dfile4packData(data->dataFile);
}

int d4pack(DATA4* data) {
  if (code4verify(data, 2, E4_D4PACK)) return -1;
  CODE4* c4 = data->c4;
  if (c4->errorCode < 0) return -1;
  if (data->readOnly) {
    return error4describe(c4, e4write, E4_READ_ONLY_WRITE, data->alias, nullptr, nullptr);
  }
  // Refused inside a transaction, since packing rewrites the file and rebuilds every index.
  if (tran4active(data)) return error4(c4, e4transViolation, E4_PACK_TRANSACTION);
  if (int rc = d4packData(data)) return rc;
  for (auto* index = static_cast<INDEX4*>(l4first(&data->indexes)); index;
       index = static_cast<INDEX4*>(l4next(&data->indexes, index))) {
    // Every index of the handle is rebuilt after the records move; the first failure returns at
    // once.
    if (int rc = i4reindex(index)) return rc;
  }
  long count = dfile4recCount(data->dataFile);
  // Both flags are set when no record is left.
  data->bofFlag = data->eofFlag = count == 0 ? 1 : 0;
  return dfile4updateHeader(data->dataFile, 1, 1, 1);
}

// ---- remove ----

int d4remove(DATA4* data) {
  if (data == nullptr) return error4(nullptr, e4parmNull, E4_D4REMOVE);
  if (code4verify(data, 2, E4_D4REMOVE)) return -1;
  CODE4* c4 = data->c4;
  if (tran4active(data)) return error4(c4, e4transViolation, E4_REMOVE_TRANSACTION);
  // The handle's index files close before the data file: mark them now.
  if (data->dataFile->userCount == 1) {
    for (auto* index = static_cast<INDEX4*>(l4first(&data->indexes)); index;
         index = static_cast<INDEX4*>(l4next(&data->indexes, index))) {
      if (index->indexFile) index->indexFile->file.removeOnClose = 1;
    }
  }
  c4->removeOnClose = 1;
  int rc = d4close(data);
  c4->removeOnClose = 0;
  return rc;
}
