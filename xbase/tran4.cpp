/*
 * Keeps a transaction log for a CODE4 context. Each entry is appended as a length word, then its
 * data, then a fixed header with transaction id, user, two ids, type, data length and time, so the
 * log can be read backwards from its end. Opening or creating the log sets up the TRAN4 state and
 * registers a user, and the log must begin and end with an empty marker entry. code4tranStart
 * takes an id and logs a start entry; tran4logEntry then records changes and remembers each
 * touched data file. A commit runs phase one (write changed records, log a partial entry) and then
 * phase two (log completion, update touched headers, carry out held tag removals), while a
 * rollback walks the log back to the start entry, undoing changes and appends.
 */
#include "xbase/tran4.h"

#include <cstring>

#include "formats/endian.h"
#include "platform/env.h"
#include "xbase/code4.h"
#include "xbase/data4.h"
#include "xbase/date4.h"
#include "xbase/error4.h"
#include "xbase/field4.h"
#include "xbase/file4.h"
#include "xbase/index4.h"
#include "xbase/list4.h"
#include "xbase/mem4.h"
#include "xbase/memo4.h"
#include "xbase/tfile4.h"
#include "xbase/util4.h"

// The log's state beside the context's own fields (logFile, logFileOpen,
// transStatus, transId, userName).
struct TRAN4 {
  int status;       // 10 idle, 20 while a commit or rollback runs
  uint32_t userId;  // 1 once a user registered
  // The file offset where the next entry goes; WriteEntry advances it by each entry's total size,
  // and opening the log and code4tranStart set it to the file's length.
  uint64_t writePos;
  long nextId;  // 0 until the log was searched for this user's last id
  // The data files the active transaction changed.
  DATA4FILE** touched;
  // touchedN counts the entries in use; touchedMax is the room allocated, which Touch grows eight
  // at a time.
  int touchedN, touchedMax;
  // An entry is put together here: length word, data, header.
  unsigned char* buffer;
  // Bytes allocated for buffer; it only grows, to the largest entry written so far.
  unsigned capacity;
};

namespace {

// Idle lets a transaction start, commit or roll back; busy lasts from commit phase one to phase
// two and through a rollback, and stays after a failed rollback or a failed header update.
constexpr int kStatusIdle = 10;
constexpr int kStatusBusy = 20;
// Returned and reported when a log entry names a handle the context no longer has.
constexpr int kNameNotFound = -1420;
// Ids step by 1000 and start over at the user id instead of passing this value, the largest a
// signed 32-bit id holds.
constexpr long kMaxId = 0x7FFFFFFF;
// The smallest valid log: two entries without data, the marker written at creation and the one
// written at a clean close.
constexpr unsigned kMinLogLength = 2 * k4logEntryOverhead;
// Written after the last record when RemoveAppend shortens a data file.
constexpr char kEndOfFile = 0x1A;

// A context whose transStatus was never set (0) counts as inactive.
int State(const CODE4* c4) { return c4->transStatus == 0 ? int(r4inactive) : c4->transStatus; }

// Creates the context's TRAN4 on first use, zeroed and idle; later calls return the same one, and
// null comes back only when the allocation fails.
TRAN4* TranOf(CODE4* c4) {
  if (c4->tran == nullptr) {
    c4->tran = static_cast<TRAN4*>(u4alloc(sizeof(TRAN4)));
    if (c4->tran == nullptr) return nullptr;
    std::memset(static_cast<void*>(c4->tran), 0, sizeof(TRAN4));
    c4->tran->status = kStatusIdle;
  }
  return c4->tran;
}

// ---- writing entries ----

void FillTimeStamp(unsigned char* at) {
  // Ten bytes: year as u16, two zero bytes, month, day, then seconds since midnight as u32;
  // 13:05:10 gives 13*3600 + 5*60 + 10 = 47110.
  DATE4NOW now;
  date4now(&now);
  QStoreU16LE(at, uint32_t(now.year));
  at[2] = at[3] = 0;
  at[4] = static_cast<unsigned char>(now.month);
  at[5] = static_cast<unsigned char>(now.day);
  QStoreU32LE(at + 6, uint32_t(now.hour * 3600 + now.minute * 60 + now.second));
}

int Flush(CODE4* c4) {
  // Nothing to do unless an entry was written since the last flush; the flag is cleared first,
  // whatever the flush then returns.
  if (!c4->logNeedsFlush) return 0;
  c4->logNeedsFlush = 0;
  return file4flush(&c4->logFile);
}

// Declared ahead because WriteEntry needs an id, and TakeId reads entries back and so comes after
// ReadEntry.
int TakeId(CODE4* c4);

// Writes one entry at the log's end: 0 or the write's error.
int WriteEntry(CODE4* c4, int type, long id1, long id2, const void* data, unsigned length,
               bool flush) {
  TRAN4* t = c4->tran;
  long transId = 0;
  const int state = State(c4);
  // Only entries inside a transaction, and its start and rollback entries, carry the transaction
  // id; the others log 0, which TakeId skips.
  if (state == r4active || state == r4partial || type == t4logStart || type == t4logRollback) {
    // The first such entry takes an id when the context has none yet.
    if (c4->transId == 0 && TakeId(c4) != 0) return -1;
    transId = c4->transId;
  }
  // The length word holds the whole entry's size: 100 data bytes give 100 + k4logEntryOverhead.
  const uint64_t total = uint64_t(length) + k4logEntryOverhead;
  // The size has to fit the 32-bit length word as a positive value.
  if (total > 0x7FFFFFFF) return e4transAppend;
  // The buffer is replaced, not grown in place, since its old contents are not needed.
  if (total > t->capacity) {
    auto* bigger = static_cast<unsigned char*>(u4alloc(long(total)));
    if (bigger == nullptr) return e4memory;
    u4free(t->buffer);
    t->buffer = bigger;
    t->capacity = unsigned(total);
  }
  unsigned char* at = t->buffer;
  QStoreU32LE(at, uint32_t(total));
  if (length > 0) std::memcpy(at + 4, data, length);
  // The header follows the data, so a reader at an entry's end finds the header a fixed distance
  // back, and the entry's start from its length.
  unsigned char* header = at + 4 + length;
  std::memset(header, 0, k4logHeaderLen);
  QStoreU32LE(header, uint32_t(transId));
  QStoreU32LE(header + 4, t->userId);
  QStoreU32LE(header + 8, uint32_t(id1));
  QStoreU32LE(header + 12, uint32_t(id2));
  QStoreU16LE(header + 16, uint32_t(type));
  QStoreU32LE(header + 18, length);
  FillTimeStamp(header + 22);
  // One write per entry, so that an entry is never left half written by
  // one of several writes.
  int rc = file4write(&c4->logFile, t->writePos, at, unsigned(total));
  // On a failed write writePos stays put, so the next entry goes to the same place.
  if (rc < 0) return rc;
  t->writePos += total;
  // The entry is only marked for flushing; the caller's flush flag decides whether it reaches the
  // disk now or with a later Flush.
  c4->logNeedsFlush = 1;
  return flush ? Flush(c4) : 0;
}

// ---- reading the log backwards ----

struct Entry {
  uint64_t start;   // of its length word
  uint64_t header;  // of its header
  uint32_t transId, userId, id1, id2;
  uint16_t type;
  uint32_t length;  // of its data, which lies at start + 4
};

// The entry whose header lies at `header`, checked against the file: the
// header and the data inside [0, end), the length word before the data
// matching the header. 0, or -1210 for a damaged log.
int ReadEntry(CODE4* c4, uint64_t header, uint64_t end, Entry* e) {
  auto corrupt = [&] {
    return error4describe(c4, e4trans, E4_TRAN_INVALID_FILE, file4name(&c4->logFile), nullptr,
                          nullptr);
  };
  // The header must lie wholly before end, the position the walk reads back from.
  if (header + k4logHeaderLen > end) return corrupt();
  unsigned char bytes[k4logHeaderLen];
  if (file4readAll(&c4->logFile, header, bytes, k4logHeaderLen) != 0) return -1;
  e->header = header;
  e->transId = QLoadU32LE(bytes);
  e->userId = QLoadU32LE(bytes + 4);
  e->id1 = QLoadU32LE(bytes + 8);
  e->id2 = QLoadU32LE(bytes + 12);
  e->type = QLoadU16LE(bytes + 16);
  e->length = QLoadU32LE(bytes + 18);
  // The data and its length word must fit before the header, or start would wrap below 0.
  if (header < uint64_t(e->length) + 4) return corrupt();
  e->start = header - e->length - 4;
  unsigned char word[4];
  if (file4readAll(&c4->logFile, e->start, word, 4) != 0) return -1;
  // The length word at the start must agree with the header's length, which catches a header read
  // at the wrong place.
  if (QLoadU32LE(word) != e->length + k4logEntryOverhead) return corrupt();
  return 0;
}

// The header of the entry before e: 0 with *header set, 1 at the start of
// the file, or -1210 when the entry before would begin before the file.
int Previous(CODE4* c4, const Entry& e, uint64_t* header) {
  // A backward walk ends cleanly only at an entry that begins at offset 0.
  if (e.start == 0) return 1;
  // A preceding entry needs at least the overhead bytes, so fewer means damage; otherwise it ends
  // where this one starts, and its header is the last k4logHeaderLen bytes before e.start.
  if (e.start < k4logEntryOverhead) {
    return error4describe(c4, e4trans, E4_TRAN_INVALID_FILE, file4name(&c4->logFile), nullptr,
                          nullptr);
  }
  *header = e.start - k4logHeaderLen;
  return 0;
}

// The next id of the registered user: the last one of the log that belongs
// to the user, plus 1000, or the user id itself.
int TakeId(CODE4* c4) {
  // The log is searched only once per open; after that, ids come from nextId.
  TRAN4* t = c4->tran;
  if (t->nextId == 0) {
    long found = 0;
    uint64_t end = t->writePos;
    // The walk starts at the header of the last entry; a file shorter than one entry is not
    // walked.
    uint64_t header = end >= k4logHeaderLen ? end - k4logHeaderLen : 0;
    int walk = end >= k4logEntryOverhead ? 0 : 1;
    while (walk == 0) {
      Entry e{};
      if (ReadEntry(c4, header, end, &e) != 0) return error4(c4, e4trans, E4_TRAN4);
      // An id belongs to the user when the remainder modulo 1000 is the user id: user 1 owns 1,
      // 1001, 2001 and so on.
      if (e.transId != 0 && e.transId % 1000 == t->userId) {
        found = long(e.transId);
        break;
      }
      walk = Previous(c4, e, &header);
      if (walk < 0) return error4(c4, e4trans, E4_TRAN4);
    }
    // When 2001 is found, nextId becomes 3001; when none is found, or the one found is near
    // kMaxId, it starts over at the user id.
    t->nextId = (found == 0 || found > kMaxId - 1000) ? long(t->userId) : found + 1000;
  }
  // The id handed out is 3001 and nextId moves on to 4001, going back to the user id past kMaxId -
  // 1000.
  c4->transId = t->nextId;
  t->nextId = t->nextId > kMaxId - 1000 ? long(t->userId) : t->nextId + 1000;
  return 0;
}

// ---- the log file ----

int LogName(char* name, int size, const char* given) {
  // Five bytes are kept free for the extension; a null name means C4.log, and u4nameExt then gives
  // it the log extension.
  if (u4ncpy(name, given ? given : "C4.log", unsigned(size) - 5) < 0) return -1;
  return u4nameExt(name, size, "log", 0);
}

// The handle is set to -1 and logFileOpen cleared, so the context no longer counts the log as
// open.
void CloseFile(CODE4* c4) {
  file4close(&c4->logFile);
  c4->logFile.handle = -1;
  c4->logFileOpen = 0;
}

// Opens and verifies an existing log: 0, 70/64 when it cannot be opened
// (quietly), or an error.
int OpenFile(CODE4* c4, const char* given) {
  char name[1024];
  if (LogName(name, sizeof name, given) != 0)
    return error4describe(c4, e4open, E4_CODE4_LOG_OPEN, given, nullptr, nullptr);
  // Read-only mode and open-failure reporting are switched off for this open only and restored
  // right after, whatever the open returns.
  const int readOnly = c4->readOnly, report = c4->reportOpenFailure;
  c4->readOnly = 0;
  c4->reportOpenFailure = 0;
  int rc = file4open(&c4->logFile, c4, name, 1);
  c4->readOnly = readOnly;
  c4->reportOpenFailure = report;
  if (rc != 0) return rc;
  auto refuse = [&](int code, long location) {
    error4describe(c4, code, location, name, nullptr, nullptr);
    CloseFile(c4);
    return -1;
  };
  const uint64_t length = file4len(&c4->logFile);
  // An all-ones length is file4len's failure.
  if (length == ~uint64_t(0)) {
    CloseFile(c4);
    return -1;
  }
  // Both a first and a last empty entry must fit.
  if (length < kMinLogLength) return refuse(e4trans, E4_TRAN_INVALID_FILE);
  unsigned char first[k4logEntryOverhead], last[k4logEntryOverhead];
  if (file4readAll(&c4->logFile, 0, first, sizeof first) != 0 ||
      file4readAll(&c4->logFile, length - k4logEntryOverhead, last, sizeof last) != 0) {
    CloseFile(c4);
    return -1;
  }
  // The first entry must hold no data; its type lies 16 bytes into the header that follows its
  // 4-byte length word.
  if (QLoadU32LE(first) != k4logEntryOverhead) return refuse(e4read, E4_TRAN4);
  if (QLoadU16LE(first + 4 + 16) == t4logBackup) return refuse(e4trans, E4_TRAN_BACKED_UP);
  // The last entry must be the marker CloseLog writes on a clean close; a log closed inside a
  // transaction or after a failed rollback ends otherwise and is refused here.
  if (QLoadU32LE(last) != k4logEntryOverhead || QLoadU16LE(last + 4 + 16) != t4logMarker) {
    return refuse(e4trans, E4_TRAN_INVALID_FILE);
  }
  TRAN4* t = TranOf(c4);
  if (t == nullptr) {
    CloseFile(c4);
    return error4(c4, e4memory, E4_CODE4_LOG_OPEN);
  }
  // Appending resumes at the file's end, and the user's next id will be searched for again.
  t->status = kStatusIdle;
  t->writePos = length;
  c4->logNeedsFlush = 0;
  t->nextId = 0;
  c4->logFileOpen = 1;
  c4->transStatus = r4inactive;
  return 0;
}

int RegisterUser(CODE4* c4, const char* user) {
  if (!c4->logFileOpen) return error4(c4, e4trans, E4_TRAN4);
  TRAN4* t = c4->tran;
  // Every registered user gets id 1, so TakeId looks for ids equal to 1 modulo 1000.
  t->userId = 1;
  // The name is cut to the context's buffer; the entry holds a zero u16, the name's length as u16,
  // then its bytes.
  u4ncpy(c4->userName, user, sizeof c4->userName);
  const unsigned n = unsigned(std::strlen(c4->userName));
  unsigned char data[4 + sizeof c4->userName];
  QStoreU16LE(data, 0);
  QStoreU16LE(data + 2, n);
  std::memcpy(data + 4, c4->userName, n);
  // Not flushed here; it reaches the disk with the next flushed entry or tran4logFlushPending.
  return WriteEntry(c4, t4logUser, 0, 0, data, 4 + n, false) < 0 ? e4transAppend : 0;
}

// ---- the end of a transaction ----

bool Touched(const TRAN4* t, const DATA4FILE* file) {
  // A pointer comparison, so handles on one data file share one entry.
  for (int i = 0; i < t->touchedN; i++) {
    if (t->touched[i] == file) return true;
  }
  return false;
}

void Touch(CODE4* c4, DATA4FILE* file) {
  TRAN4* t = c4->tran;
  if (Touched(t, file)) return;
  // When the list is full, room for eight more is made and the entries kept so far are copied
  // over.
  if (t->touchedN == t->touchedMax) {
    int more = t->touchedMax + 8;
    auto* bigger = static_cast<DATA4FILE**>(u4alloc(long(sizeof(DATA4FILE*)) * more));
    // Without room the file is only left out of the commit's header update;
    // its header is written when it closes.
    if (bigger == nullptr) return;
    if (t->touchedN > 0) std::memcpy(bigger, t->touched, sizeof(DATA4FILE*) * size_t(t->touchedN));
    u4free(t->touched);
    t->touched = bigger;
    t->touchedMax = more;
  }
  t->touched[t->touchedN++] = file;
}

// The removals the transaction's unique tags held back: carried out at the
// commit (0 or the first error), forgotten at a rollback, which has put the
// keys back where they were.
int EndHeldRemovals(CODE4* c4, bool carryOut) {
  // Every tag of every index of every open data file is visited; after an error the remaining tags
  // are still handled, and only the first error is returned.
  int result = 0;
  for (auto* file = static_cast<DATA4FILE*>(l4first(&c4->dataFileList)); file;
       file = static_cast<DATA4FILE*>(l4next(&c4->dataFileList, file))) {
    for (auto* index = static_cast<INDEX4FILE*>(l4first(&file->indexes)); index;
         index = static_cast<INDEX4FILE*>(l4next(&file->indexes, index))) {
      for (auto* tag = static_cast<TFILE4*>(l4first(&index->tags)); tag;
           tag = static_cast<TFILE4*>(l4next(&index->tags, tag))) {
        if (!carryOut) {
          tfile4forgetHeld(tag);
        } else if (int rc = tfile4removeHeld(tag); rc < 0 && result == 0) {
          result = rc;
        }
      }
    }
  }
  return result;
}

// Handles closed during the transaction close now.
void CloseKept(CODE4* c4) {
  // Each kept handle is moved back onto dataList before d4close, one at a time, until the kept
  // list is empty.
  while (auto* data = static_cast<DATA4*>(l4first(&c4->closedDataList))) {
    l4remove(&c4->closedDataList, data);
    l4add(&c4->dataList, data);
    d4close(data);
  }
}

void EndTransaction(CODE4* c4) {
  // The transaction is over before the kept handles close, so tran4logClose logs their close
  // entries as outside it.
  c4->transStatus = r4inactive;
  c4->transId = 0;
  c4->tran->touchedN = 0;
  // After the closes, an earlier error wins; if there was none, a new error from the closes is
  // kept, and with neither the saved value (0 or positive) comes back.
  int saved = error4set(c4, 0);
  CloseKept(c4);
  if (saved < 0 || c4->errorCode == 0) error4set(c4, saved);
}

// ---- rollback ----

// The handle a log entry names.
DATA4* HandleOf(CODE4* c4, const Entry& e) {
  // id1 of a change or append entry is the serverId the handle logged with in tran4logOpen and
  // tran4logEntry.
  DATA4* data = code4dataByServerId(c4, long(e.id1));
  if (data == nullptr) error4(c4, kNameNotFound, E4_TRAN4);
  return data;
}

// Reports the log entry as damaged; the undo steps use it.
int Corrupt(CODE4* c4) { return error4(c4, e4rollback, E4_TRAN_CORRUPT_FILE); }

// Puts the old image of a changed record back, with its memo contents and
// keys. The handle's own record buffer and memo contents stay as they are.
int RestoreChange(CODE4* c4, const Entry& e, const unsigned char* bytes) {
  DATA4* data = HandleOf(c4, e);
  if (data == nullptr) return kNameNotFound;
  DATA4FILE* file = data->dataFile;
  const uint32_t width = file->recWidth;
  // The data holds the record number, the old image and the new image, so at least 4 + 2*width
  // bytes: a width of 100 needs 204.
  if (e.length < 4 + 2 * uint64_t(width)) return Corrupt(c4);
  const long rec = long(QLoadU32LE(bytes));
  const unsigned char* old = bytes + 4;
  // Each memo field: old length and bytes, new length and bytes.
  struct Memo {
    const unsigned char* old;
    uint32_t oldLen, newLen;
  };
  const int memos = data->nFieldsMemo;
  // The spare slot keeps the allocation non-zero when there are no memo fields.
  auto* memo = static_cast<Memo*>(u4allocEr(c4, long(sizeof(Memo)) * (memos + 1)));
  if (memo == nullptr) return e4memory;
  uint64_t at = 4 + 2 * uint64_t(width);
  for (int i = 0; i < memos; i++) {
    uint32_t lengths[2];
    const unsigned char* start[2];
    // Each length is read only after its word is known to fit, and its bytes must fit too; the
    // comma expression stores lengths[k] before the second test.
    for (int k = 0; k < 2; k++) {
      if (at + 4 > e.length ||
          (lengths[k] = QLoadU32LE(bytes + at), at + 4 + lengths[k] > e.length)) {
        u4free(memo);
        return Corrupt(c4);
      }
      start[k] = bytes + at + 4;
      at += 4 + uint64_t(lengths[k]);
    }
    // Only the old bytes are kept; the new ones are skipped over.
    memo[i] = {start[0], lengths[0], lengths[1]};
  }
  long count = dfile4recCount(file);
  // The changed record must lie within the file's current records.
  if (count < 0 || rec < 1 || rec > count) {
    u4free(memo);
    return count < 0 ? -1 : error4(c4, e4rollback, E4_TRAN_DATABASE_CORRUPT);
  }
  // One buffer holds the old image at 0 and the current disk record at width + 1, each followed by
  // a spare byte.
  auto* image = static_cast<char*>(u4allocEr(c4, long(width) * 2 + 2));
  if (image == nullptr) {
    u4free(memo);
    return e4memory;
  }
  char* current = image + width + 1;
  std::memcpy(image, old, width);
  int rc = file4readAll(&file->file, dfile4recordPosition(file, rec), current, width);
  char* const record = data->record;
  char* const recordOld = data->recordOld;
  const long recNumOld = data->recNumOld;
  const int changed = data->recordChanged;
  // The handle's record pointer is borrowed so that field calls act on the old image; every
  // borrowed pointer is put back afterwards, on success or failure.
  data->record = image;
  // A memo that the change rewrote gets its old contents back in the entry
  // the record holds now; the others keep the old image's block.
  for (int i = 0; i < memos && rc == 0; i++) {
    if (memo[i].oldLen == 0 && memo[i].newLen == 0) continue;
    FIELD4* field = data->fieldsMemo[i].field;
    // The block comes from the current disk record, so the old contents go into the entry the
    // record holds now; memo4fileWrite may move it, and the image then takes the resulting block,
    // or a blank when there is none.
    long block = d4memoBlockIn(field, current);
    rc = memo4fileWrite(&file->memoFile, &block, reinterpret_cast<const char*>(memo[i].old),
                        memo[i].oldLen);
    if (rc != 0) break;
    if (block != 0) {
      f4assignLong(field, block);
    } else {
      f4blank(field);
    }
  }
  if (rc == 0) {
    // With the disk record as the old image, d4writeKeys moves each key from the current values to
    // the restored ones; a positive result counts as damage.
    data->recordOld = current;
    data->recNumOld = rec;
    rc = d4writeKeys(data, rec);
    if (rc > 0) rc = Corrupt(c4);
  }
  // The record reaches the file only after its memos and keys were restored.
  if (rc == 0) rc = file4write(&file->file, dfile4recordPosition(file, rec), image, width);
  data->record = record;
  // keyRecord may have been pointed at the borrowed image during the key update and must not
  // outlive the free below.
  if (file->keyRecord == image) file->keyRecord = record;
  data->recordOld = recordOld;
  // The handle's own old image no longer fits the restored record, so it is dropped when it was
  // for rec.
  data->recNumOld = recNumOld == rec ? -1 : recNumOld;
  data->recordChanged = changed;
  if (rc == 0) file->fileChanged = 1;
  u4free(image);
  u4free(memo);
  return rc;
}

// Takes an appended record off the file's end again, with its keys.
int RemoveAppend(CODE4* c4, const Entry& e, const unsigned char* bytes) {
  DATA4* data = HandleOf(c4, e);
  if (data == nullptr) return kNameNotFound;
  DATA4FILE* file = data->dataFile;
  const uint32_t width = file->recWidth;
  // The data holds the record number and the appended image.
  if (e.length < 4 + uint64_t(width)) return Corrupt(c4);
  const long rec = long(QLoadU32LE(bytes));
  const long count = dfile4recCount(file);
  if (count < 0) return -1;
  // The append never reached the file.
  if (count == rec - 1) return 0;
  // With 10 records on file, rec 11 means nothing to undo; apart from that, only the file's last
  // record can be taken off, and Undo reads the log backwards, so later appends are removed first.
  if (count != rec) return error4(c4, e4rollback, E4_TRAN_DATABASE_CORRUPT);
  auto* image = static_cast<char*>(u4allocEr(c4, long(width) + 1));
  if (image == nullptr) return e4memory;
  int rc = file4readAll(&file->file, dfile4recordPosition(file, rec), image, width);
  char* const record = data->record;
  data->record = image;
  unsigned char key[k4keyBufferSize];
  // Keys are computed from the record as it is on disk and removed only from tags whose filter it
  // passes.
  for (TAG4* tag = d4tagNext(data, nullptr); tag && rc == 0; tag = d4tagNext(data, tag)) {
    int passes = 0;
    int length = t4keyCalc(tag, key, &passes);
    if (length < 0) {
      rc = length;
    } else if (passes && t4removeKey(tag, key, rec) < 0) {
      rc = -1;
    }
  }
  data->record = record;
  if (file->keyRecord == image) file->keyRecord = record;
  u4free(image);
  if (rc != 0) return rc;
  // The file is cut at the record's start and the end-of-file byte written there; rec 11 leaves 10
  // records and minCount 10.
  const uint64_t end = dfile4recordPosition(file, rec);
  rc = file4lenSet(&file->file, end);
  if (rc == 0) rc = file4write(&file->file, end, &kEndOfFile, 1);
  if (rc != 0) return rc;
  file->minCount = rec - 1;
  file->fileChanged = 1;
  // No handle may keep an old image of the removed record.
  for (auto* other = static_cast<DATA4*>(l4first(&c4->dataList)); other;
       other = static_cast<DATA4*>(l4next(&c4->dataList, other))) {
    if (other->dataFile == file && other->recNumOld == rec) other->recNumOld = -1;
  }
  return 0;
}

// Walks the log back from its end to the transaction's start entry,
// undoing its changes and appends.
int Undo(CODE4* c4) {
  TRAN4* t = c4->tran;
  const uint64_t end = t->writePos;
  // A log without one whole entry has nothing to undo.
  if (end < k4logEntryOverhead) return 0;
  uint64_t header = end - k4logHeaderLen;
  for (;;) {
    Entry e{};
    if (int rc = ReadEntry(c4, header, end, &e)) return rc;
    // Entries of other transactions in between are skipped.
    if (e.transId == uint32_t(c4->transId)) {
      switch (e.type) {
        // The start entry ends the walk: everything after it has been undone.
        case t4logStart:
          return 0;
        case t4logChange:
        case t4logAppend: {
          // The spare byte keeps the allocation non-zero for an entry without data.
          auto* bytes = static_cast<unsigned char*>(u4allocEr(c4, long(e.length) + 1));
          if (bytes == nullptr) return e4memory;
          int rc = file4readAll(&c4->logFile, e.start + 4, bytes, e.length);
          if (rc == 0)
            rc = e.type == t4logChange ? RestoreChange(c4, e, bytes) : RemoveAppend(c4, e, bytes);
          u4free(bytes);
          if (rc != 0) return rc;
          break;
        }
        // These entries have nothing to restore.
        case t4logOpenData:
        case t4logOpenTemp:
        case t4logCloseData:
        case t4logUndo:
        case t4logCreate:
          break;
        default:
          return Corrupt(c4);
      }
    }
    int walk = Previous(c4, e, &header);
    // Reaching the file's start without the start entry ends with 0.
    if (walk != 0) return walk > 0 ? 0 : walk;
  }
}

// After a rollback the handles read their records again: one whose record
// went with a removed append goes to end of file. Changed records stay.
void Refresh(CODE4* c4) {
  for (auto* data = static_cast<DATA4*>(l4first(&c4->dataList)); data;
       data = static_cast<DATA4*>(l4next(&c4->dataList, data))) {
    // No handle's old image matches the rolled-back files any more.
    data->recNumOld = -1;
    // A handle with unsaved changes keeps its buffer; one not on a record has nothing to reread.
    if (data->recordChanged || data->recNum < 1) continue;
    DATA4FILE* file = data->dataFile;
    long count = dfile4recCount(file);
    // A handle on record 12 after the file went back to 10 records moves to 11, at end of file,
    // with a blank record.
    if (count >= 0 && data->recNum > count) {
      data->recNum = count + 1;
      data->eofFlag = 1;
      std::memcpy(data->record, data->recordBlank, file->recWidth);
    } else if (count >= 0) {
      file4readAll(&file->file, dfile4recordPosition(file, data->recNum), data->record,
                   file->recWidth);
    }
    d4memoReset(data);
  }
}

int Rollback(CODE4* c4) {
  // A rollback cannot start while another is running.
  if (!c4->logFileOpen || c4->tran == nullptr || State(c4) == r4rollback) {
    return error4(c4, e4trans, E4_TRAN_NOT_ENABLED);
  }
  TRAN4* t = c4->tran;
  if (State(c4) != r4active) return error4(c4, e4transStatus, E4_TRAN_NO_ROLLBACK);
  if (t->status != kStatusIdle) return error4(c4, e4trans, E4_TRAN_INVALID_FILE);
  // With transStatus at r4rollback tran4logging is false, so the record and key writes of the undo
  // are not logged themselves.
  t->status = kStatusBusy;
  c4->transStatus = r4rollback;
  // An error already set is put aside during the undo and takes priority again at the end.
  const int saved = error4set(c4, 0);
  int rc = Undo(c4);
  if (rc == 0 && WriteEntry(c4, t4logRollback, 0, 0, nullptr, 0, true) != 0) rc = e4transAppend;
  // A failed rollback leaves the log busy: nothing is logged until the
  // files are recovered.
  if (rc == 0) t->status = kStatusIdle;
  // The undo's error is put aside while held removals are forgotten and handles refreshed, then
  // restored unless an earlier error was saved.
  const int failed = c4->errorCode;
  error4set(c4, 0);
  // Forgotten, not carried out: the old keys they held back are the ones the rollback needs in the
  // tags.
  EndHeldRemovals(c4, false);
  Refresh(c4);
  EndTransaction(c4);
  if (saved != 0) {
    error4set(c4, saved);
  } else if (failed < 0) {
    error4set(c4, failed);
  }
  return rc;
}

// ---- the log's close ----

int CloseLog(CODE4* c4) {
  TRAN4* t = c4->tran;
  int saved = error4set(c4, 0);
  int rc = 0;
  // A release entry is logged only for a registered name and when createTemp is 1.
  if (c4->userName[0] != 0 && c4->createTemp == 1) {
    if (WriteEntry(c4, t4logRelease, 0, 0, nullptr, 0, true) != 0) rc = e4transAppend;
    std::memset(c4->userName, 0, sizeof c4->userName);
  }
  // The closing marker is written only with no transaction open and the log idle; without it
  // OpenFile refuses the log later.
  if (State(c4) == r4inactive && t->status == kStatusIdle) {
    if (WriteEntry(c4, t4logMarker, 0, 3, nullptr, 0, true) != 0 && rc == 0) rc = e4transAppend;
  }
  if (file4close(&c4->logFile) < 0 && rc == 0) rc = e4close;
  c4->logFile.handle = -1;
  c4->logFileOpen = 0;
  // Errors from the close steps are returned, not left set; the earlier error comes back.
  error4set(c4, saved);
  return rc;
}

}  // namespace

// ---- the log ----

int code4logOpen(CODE4* c4, const char* name, const char* user) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_LOG_OPEN);
  // When the log is already open, nothing is done and no user is registered again.
  if (c4->logFileOpen) return 0;
  if (int rc = OpenFile(c4, name)) return rc;
  // Without a user name the log registers as PUBLIC.
  return RegisterUser(c4, user ? user : "PUBLIC");
}

int code4logOpenDefault(CODE4* c4) { return code4logOpen(c4, nullptr, nullptr); }

int code4logCreate(CODE4* c4, const char* name, const char* user) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_LOG_CREATE);
  if (c4->errorCode < 0) return -1;
  if (c4->logFileOpen) return error4(c4, e4trans, E4_TRAN4);
  char full[1024];
  if (LogName(full, sizeof full, name) != 0)
    return error4describe(c4, e4trans, E4_TRAN4, name, nullptr, nullptr);
  const int report = c4->reportCreateFailure, newOnly = c4->createNewOnly;
  c4->reportCreateFailure = 0;
  // createNewOnly makes the create fail on an existing file instead of overwriting a log.
  c4->createNewOnly = 1;
  int rc = file4create(&c4->logFile, c4, full, 1);
  c4->reportCreateFailure = report;
  c4->createNewOnly = newOnly;
  if (rc != 0) {
    c4->logFile.handle = -1;
    // The create's own error is replaced by one naming the log file.
    error4set(c4, 0);
    return error4describe(c4, e4trans, E4_TRAN4, full, nullptr, nullptr);
  }
  TRAN4* t = TranOf(c4);
  if (t == nullptr) {
    file4close(&c4->logFile);
    u4remove(full);
    return error4(c4, e4memory, E4_CODE4_LOG_CREATE);
  }
  t->status = kStatusIdle;
  t->writePos = 0;
  c4->logNeedsFlush = 0;
  t->nextId = 0;
  t->userId = 0;
  c4->logFileOpen = 1;
  c4->transStatus = r4inactive;
  // The creation marker becomes the first entry, the one OpenFile checks.
  if (WriteEntry(c4, t4logMarker, 0, 3, nullptr, 0, true) != 0) {
    CloseFile(c4);
    u4remove(full);
    return e4transAppend;
  }
  // Without a user name none is registered; code4tranStart registers PUBLIC later.
  return user ? RegisterUser(c4, user) : 0;
}

int code4tranStatus(CODE4* c4) { return c4 ? State(c4) : int(r4inactive); }

int tran4logOpen(DATA4* data) {
  data->logged = 0;
  CODE4* c4 = data->c4;
  if (!tran4logging(c4)) return 0;
  DATA4FILE* file = data->dataFile;
  platform::FileInfo info;
  // The file's modification time goes into the entry, so the file must be found.
  if (platform::Env::Current().PathStat(file->fullName, &info) != 0) {
    return error4describe(c4, e4open, E4_D4OPEN, file->fullName, nullptr, nullptr);
  }
  const unsigned nameLen = unsigned(std::strlen(file->fullName));
  // Name length u16, name, width u32, field count u16, record count u32, time u32, three date
  // bytes: a 20-character name makes 2 + 20 + 17 = 39.
  const unsigned length = 2 + nameLen + 4 + 2 + 4 + 4 + 3;
  auto* bytes = static_cast<unsigned char*>(u4allocEr(c4, long(length)));
  if (bytes == nullptr) return e4memory;
  unsigned char* at = bytes;
  QStoreU16LE(at, nameLen);
  std::memcpy(at + 2, file->fullName, nameLen);
  at += 2 + nameLen;
  QStoreU32LE(at, file->recWidth);
  QStoreU16LE(at + 4, uint32_t(d4numFields(data)));
  QStoreU32LE(at + 6, uint32_t(dfile4recCount(file)));
  QStoreU32LE(at + 10, uint32_t(info.modified));
  std::memcpy(at + 14, file->yymmdd, 3);
  // Temporary files get their own entry type.
  const int type =
      (c4->createTemp == 1 || file->file.removeOnClose) ? t4logOpenTemp : t4logOpenData;
  // serverId becomes id1, the key a rollback finds this handle by.
  int rc = WriteEntry(c4, type, data->serverId, 0, bytes, length, true);
  u4free(bytes);
  if (rc != 0) return e4transAppend;
  // Only a logged handle writes a close entry and is written back at commit.
  data->logged = 1;
  return 0;
}

int tran4logClose(DATA4* data) {
  CODE4* c4 = data->c4;
  if (!c4->logFileOpen || !data->logged) return 0;
  const int state = State(c4);
  // No close entry during an active transaction, a rollback, or while logging is off.
  if (state == r4rollback || state == r4off || state == r4active) return 0;
  return WriteEntry(c4, t4logCloseData, data->serverId, 0, nullptr, 0, true) != 0 ? e4transAppend
                                                                                  : 0;
}

// Without a TRAN4 there is no log, and only the status is reset.
int code4tranInitUndo(CODE4* c4) {
  if (c4->tran == nullptr) {
    c4->transStatus = 0;
    return 0;
  }
  if (c4->logFileOpen) {
    // An open transaction is rolled back, and a half-committed one completed, before the log
    // closes.
    if (State(c4) == r4active) Rollback(c4);
    if (State(c4) == r4partial) code4tranCommitPhaseTwo(c4, 0);
  }
  // The close steps run with errors put aside; the earlier error comes back, and only the close's
  // result is returned.
  int saved = error4set(c4, 0);
  CloseKept(c4);
  int rc = c4->logFileOpen ? CloseLog(c4) : 0;
  error4set(c4, saved);
  TRAN4* t = c4->tran;
  u4free(t->touched);
  u4free(t->buffer);
  u4free(t);
  c4->tran = nullptr;
  c4->transStatus = 0;
  c4->transId = 0;
  std::memset(c4->userName, 0, sizeof c4->userName);
  return rc;
}

// ---- transactions ----

int code4tranStart(CODE4* c4) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_TRAN_START);
  if (c4->errorCode < 0) return -1;
  if (!c4->logFileOpen) {
    // With log opening turned off there is no default log to fall back on.
    if (!c4->logOpen) return error4(c4, e4trans, E4_TRAN_LOG_OPEN_OFF);
    code4logOpenDefault(c4);
    // A positive code from the quiet open is cleared; whether the log opened decides what happens
    // next.
    if (c4->errorCode > 0) error4set(c4, 0);
    if (!c4->logFileOpen) return error4(c4, e4trans, E4_TRAN_NOT_ENABLED);
  }
  TRAN4* t = c4->tran;
  if (State(c4) == r4active) return error4(c4, e4trans, E4_TRAN4);
  if (t->status != kStatusIdle) return error4(c4, e4trans, E4_TRAN_INVALID_FILE);
  // A log created without a user registers PUBLIC before its first transaction.
  if (t->userId == 0) {
    if (int rc = RegisterUser(c4, "PUBLIC")) return rc;
  }
  // The write position comes from the file's current length, not the one kept.
  const uint64_t end = file4len(&c4->logFile);
  if (end == ~uint64_t(0)) return -1;
  t->writePos = end;
  // The id is taken first so that the start entry carries it.
  if (TakeId(c4) != 0) return -1;
  // The start entry is not flushed here; it reaches the disk with a later flushed entry.
  if (WriteEntry(c4, t4logStart, 0, 0, nullptr, 0, false) != 0) {
    c4->transId = 0;
    return e4transAppend;
  }
  c4->transStatus = r4active;
  // The touched list starts empty for the new transaction.
  t->touchedN = 0;
  return 0;
}

int code4tranCommitPhaseOne(CODE4* c4, int flag) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_TRAN_COMMIT);
  // A negative error already set is put aside so that the commit can run, and done restores it on
  // every return.
  const int saved = c4->errorCode < 0 ? error4set(c4, 0) : 0;
  auto done = [&](int rc) {
    if (saved < 0) error4set(c4, saved);
    return rc;
  };
  if (!c4->logFileOpen) return done(error4(c4, e4trans, E4_TRAN_NOT_ENABLED));
  // Outside an active transaction there is nothing to commit, and 0 returns.
  if (State(c4) != r4active) return done(0);
  TRAN4* t = c4->tran;
  if (t->status != kStatusIdle) return done(error4(c4, e4trans, E4_TRAN_INVALID_FILE));
  t->status = kStatusBusy;
  for (auto* data = static_cast<DATA4*>(l4first(&c4->dataList)); data;
       data = static_cast<DATA4*>(l4next(&c4->dataList, data))) {
    // Only changed records of logged handles on files the transaction touched are written.
    if (!data->logged || !data->recordChanged || !Touched(t, data->dataFile)) continue;
    if (int rc = d4updateRecord(data, 0)) {
      // On failure the status goes back to idle while the state stays active, so the transaction
      // can still roll back.
      t->status = kStatusIdle;
      return done(rc);
    }
  }
  // flag 0 flushes the partial entry now; code4tranCommit passes 1 because phase two flushes with
  // the complete entry.
  if (WriteEntry(c4, t4logPartial, 0, 0, nullptr, 0, flag == 0) != 0) {
    t->status = kStatusIdle;
    return done(e4transAppend);
  }
  // r4partial is what phase two requires.
  c4->transStatus = r4partial;
  return done(0);
}

int code4tranCommitPhaseTwo(CODE4* c4, int) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_TRAN_COMMIT);
  const int saved = c4->errorCode < 0 ? error4set(c4, 0) : 0;
  auto done = [&](int rc) {
    if (saved < 0) error4set(c4, saved);
    return rc;
  };
  // Phase two runs only after phase one has left the state partial and the log busy.
  if (State(c4) != r4partial) return done(error4(c4, e4commit, E4_TRAN_NOT_PARTIAL));
  TRAN4* t = c4->tran;
  if (!c4->logFileOpen || t->status != kStatusBusy)
    return done(error4(c4, e4trans, E4_TRAN_INVALID_FILE));
  if (WriteEntry(c4, t4logComplete, 0, 0, nullptr, 0, true) != 0) return done(e4transAppend);
  // After the complete entry the transaction counts as committed, even if a header update below
  // fails.
  c4->transStatus = r4inactive;
  c4->transId = 0;
  int rc = 0;
  for (int i = 0; i < t->touchedN; i++) {
    DATA4FILE* file = t->touched[i];
    // Headers of touched files that changed are written now; a failure leaves the log busy.
    if (file->fileChanged && !file->readOnly && dfile4updateHeader(file, 1, 1, 1) != 0) rc = -1;
  }
  if (rc == 0) t->status = kStatusIdle;
  // A tag that fails here is the index's fault, not the log's: the error is
  // returned, and the log stays usable.
  if (EndHeldRemovals(c4, true) < 0) rc = -1;
  EndTransaction(c4);
  return done(rc);
}

int code4tranCommit(CODE4* c4) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_TRAN_COMMIT);
  if (!c4->logFileOpen) return error4(c4, e4trans, E4_TRAN_NOT_ENABLED);
  if (State(c4) != r4active) return error4(c4, e4transStatus, E4_TRAN_NO_COMMIT);
  // A phase-one failure stops the commit here.
  if (code4tranCommitPhaseOne(c4, 1) != 0) return -1;
  return code4tranCommitPhaseTwo(c4, 1);
}

int code4tranRollback(CODE4* c4) {
  if (c4 == nullptr) return error4(nullptr, e4parmNull, E4_CODE4_TRAN_ROLLBACK);
  return Rollback(c4);
}

int tran4active(DATA4* data) {
  // 1 only for a logged handle while a transaction is active, not once it is partial.
  return data->logged && code4tranStatus(data->c4) == r4active ? 1 : 0;
}

int tran4logging(CODE4* c4) {
  // Logging goes on outside transactions; only a running rollback or r4off stops it.
  return c4->logFileOpen && c4->transStatus != r4rollback && c4->transStatus != r4off ? 1 : 0;
}

int tran4logEntry(DATA4* data, int type, const void* bytes, unsigned length) {
  CODE4* c4 = data->c4;
  if (!tran4logging(c4)) return 0;
  const int state = State(c4);
  const bool inTransaction = state == r4active || state == r4partial;
  // Entries of a transaction reach the disk with its commit.
  const bool flush = !inTransaction || type == t4logPack;
  // A pack entry is flushed at once even inside a transaction.
  if (WriteEntry(c4, type, data->serverId, 0, bytes, length, flush) != 0) return e4transAppend;
  // The data file is remembered for the commit's record writes and header updates.
  if (inTransaction) Touch(c4, data->dataFile);
  return 0;
}

int tran4logCreate(CODE4* c4, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (!tran4logging(c4)) return 0;
  // The entry's size first, then its bytes.
  uint64_t length = 2 + 2 + std::strlen(name) + 2 + 2;
  // The size is counted first: compatibility u16, name with its u16 length, field count and tag
  // count.
  int nFields = 0, nTags = 0;
  // Per field: u8 name length, name, then type, len, dec and nulls as u16; a field named AGE adds
  // 1 + 3 + 8 = 12 bytes.
  for (const FIELD4INFO* f = fields; f && f->name; f++, nFields++)
    length += 1 + std::strlen(f->name) + 8;
  // Per tag: u8 name length and name, expression and filter each with a u16 length, then unique
  // and descending as u16.
  for (const TAG4INFO* t = tags; t && t->name; t++, nTags++) {
    length += 1 + std::strlen(t->name) + 2 + (t->expression ? std::strlen(t->expression) : 0) + 2 +
              (t->filter ? std::strlen(t->filter) : 0) + 4;
  }
  // An entry over this size is not logged.
  if (length > 0x7FFFFFF) return e4transAppend;
  auto* bytes = static_cast<unsigned char*>(u4allocEr(c4, long(length)));
  if (bytes == nullptr) return e4memory;
  unsigned char* at = bytes;
  // A text with its length (u8 or u16 by width), cut to what the length holds.
  auto text = [&](const char* s, int width) {
    size_t n = s ? std::strlen(s) : 0;
    // A name longer than 255 bytes is cut, so the entry can come out shorter than length; only at
    // - bytes is written.
    if (width == 1) {
      if (n > 0xFF) n = 0xFF;
      *at++ = static_cast<unsigned char>(n);
    } else {
      if (n > 0xFFFF) n = 0xFFFF;
      QStoreU16LE(at, uint32_t(n));
      at += 2;
    }
    if (n > 0) std::memcpy(at, s, n);
    at += n;
  };
  auto u16 = [&](uint32_t v) {
    QStoreU16LE(at, v);
    at += 2;
  };
  u16(uint32_t(uint16_t(c4->compatibility)));
  text(name, 2);
  u16(uint32_t(nFields));
  u16(uint32_t(nTags));
  for (int i = 0; i < nFields; i++) {
    const FIELD4INFO& f = fields[i];
    text(f.name, 1);
    u16(f.type);
    u16(f.len);
    u16(f.dec);
    u16(f.nulls);
  }
  for (int i = 0; i < nTags; i++) {
    const TAG4INFO& t = tags[i];
    text(t.name, 1);
    text(t.expression, 2);
    text(t.filter, 2);
    u16(uint32_t(uint16_t(t.unique)));
    u16(t.descending);
  }
  // id1 and id2 are -1, since the entry names no open handle.
  int rc = WriteEntry(c4, t4logCreate, -1, -1, bytes, unsigned(at - bytes), true);
  u4free(bytes);
  return rc != 0 ? e4transAppend : 0;
}

int tran4logFlushPending(CODE4* c4) {
  // With nothing pending or no log open, 0 returns without touching the file.
  if (c4 == nullptr || c4->tran == nullptr || !c4->logFileOpen || !c4->logNeedsFlush) return 0;
  return Flush(c4);
}
