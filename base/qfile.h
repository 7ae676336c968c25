// QFile: a named file bound to an owner's error record, with sequential and
// positioned reads, temporary files that delete themselves, and a shared
// read-only mapped mode.
//
// Modes of Open: 0 read only, 1 read and write, 2 write only, 3 read and
// write appending, 4 a read-only view shared by every QFile of the process
// that maps the same file (falling back to mode 0 when no view can be made);
// any other mode reads only. Every open of an existing file finds it ignoring
// letter case when the exact name does not exist.
//
// Reads in the mapped mode are cut at the end of the view: nothing is ever
// read past it.
//
// "The same file" is QFileIdentity: the same device and inode with the size
// and modification time it had. A file replaced by rename is another file, so
// an open after the replacement maps the new one, while the views taken
// before keep the old file whole until their last user closes them. A file
// changed in place under its view shows its new bytes there, and a read of
// a page it no longer has (cut short, or copied over by a shorter file)
// finds zeroes (platform/viewguard.h), never ends the process: Still tells
// a reader whether the file is still the one it opened, as it was.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/qerror.h"

// Longest name a QFile keeps; a longer name is refused by Open.
inline constexpr size_t kQFileNameMax = 255;

// What makes two opens one file, for every cache of the process that shares
// what it read of a file among its opens.
struct QFileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNanos = 0;  // nanoseconds since 1970
  friend auto operator<=>(const QFileIdentity&, const QFileIdentity&) = default;
};

// A view handed out by QSharedViewAcquire: the whole file read-only, as it
// was when it was mapped.
struct QSharedView {
  const unsigned char* data = nullptr;
  size_t size = 0;
  QFileIdentity identity;
  int fd = -1;     // the file mapped, open while the view lives
  int guard = -1;  // its guard against a file cut short (platform/viewguard.h)
};

class QFile {
 public:
  enum Mode { kRead = 0, kReadWrite = 1, kWrite = 2, kAppend = 3, kShared = 4 };
  enum Origin { kFromStart = 0, kFromEnd = 1, kFromCurrent = 2 };

  // A closed file bound to error (Construct) ...
  explicit QFile(QError& error);
  // ... or one opened at once.
  QFile(QError& error, const char* name, int mode);
  ~QFile();
  QFile(const QFile&) = delete;
  QFile& operator=(const QFile&) = delete;

  // Clears the object and binds error without opening.
  void Construct(QError& error);
  bool Open(const char* name, int mode);
  // Opens one more reader of the file other has open, even when its name
  // shows another file now: in the mapped mode other's very view; else other's
  // name read-only, which fails (ESTALE recorded) when it is no longer the
  // same file. False when other is not open.
  bool OpenSame(const QFile& other);
  // Makes and opens a new file in directory (else TMPDIR, TEMP, TMP, ".")
  // that is deleted when closed.
  bool OpenTemp(const char* directory);
  // Creates or truncates name for reading and writing.
  bool Create(const char* name, int permission, bool deleteOnClose);
  bool Close();

  // Reads count bytes at offset; false when they cannot all be read.
  bool ReadAt(int64_t offset, void* buffer, uint32_t count);
  // count when all were read; a short read gives -1 with code 28 when
  // shortIsError, else the short count with errno recorded.
  int64_t Read(void* buffer, uint32_t count, bool shortIsError);
  bool Write(const void* buffer, uint32_t count);
  bool Seek(int64_t offset, int origin = kFromStart);

  bool IsOpen() const { return open_; }
  bool IsMapped() const { return mapped_; }
  const char* Name() const { return name_; }
  int Descriptor() const { return fd_; }
  int64_t Position() const { return access_ == 1 ? position_ : cursor_; }
  // The mapped view and its size (mapped mode only).
  const unsigned char* View() const { return view_; }
  size_t ViewSize() const { return viewSize_; }
  // Current size of the file, or -1.
  int64_t Size() const;
  // The identity of the file open: in the mapped mode the file as mapped,
  // else as it is now. False when not open or it cannot be read.
  bool Identity(QFileIdentity* out) const;
  // Whether the file open is still the one was tells, as it was: its
  // identity now is was, and, in the mapped mode, no read of the view has
  // found a page the file no longer has. False when not open or it cannot be
  // told. One call to the system: a reader that read the file and then finds
  // it still so read the file as was tells it (a write changes the time of
  // change before the bytes).
  bool Still(const QFileIdentity& was) const;
  // Opens name for reading when it is still the file was tells, as it was
  // (Still); one its name shows by now that is another, or the file
  // changed, is closed again with ESTALE recorded, and false.
  bool OpenAsWas(const char* name, const QFileIdentity& was);
  QError& Error() const { return *error_; }

 private:
  void Reset();
  bool SetName(const char* name);
  void ShowView(const QSharedView* view);

  QError* error_;
  char name_[kQFileNameMax + 1];
  int fd_;
  int64_t position_;  // set by seeks; where mapped reads copy from
  int64_t cursor_;    // where the next descriptor read or write goes
  const QSharedView* shared_;
  const unsigned char* view_;
  size_t viewSize_;
  int access_;  // 0 descriptor, 1 mapped view
  bool open_;
  bool mapped_;
  bool deleteOnClose_;
  bool append_;
};

// What a reader that keeps a file open across its calls read of it, told
// against the file as the reader took it (QFile::Still): a reader notes its
// reads of the file's bytes, and asks at the end of a call whether they were
// the file as taken, so that it answers from the file as it was or not at
// all. A check that follows no read costs nothing; one that follows reads,
// one call to the system, whatever the number of reads it covers. What the
// reader decoded from bytes a check has passed (Clean) may be kept and
// shared as the file's; what it decoded since waits for the next check.
// Once a check fails, every check fails until the reader has said so
// (Reported), so that a failure seen within a call is seen at its end.
class QFileReads {
 public:
  // Takes the file open now as it is (in the mapped mode, as mapped); false
  // when that cannot be told, and every later check then fails.
  bool Take(const QFile& file) {
    taken_ = file.Identity(&identity_);
    read_ = changed_ = false;
    return taken_;
  }
  void Note() { read_ = true; }
  // Whether nothing was read since the last check, which passed: all that
  // was read so far was the file as taken.
  bool Clean() const { return !read_ && !changed_ && taken_; }
  // Whether every read noted since the last check was of the file as taken.
  bool AsTaken(const QFile& file) {
    if (changed_) return false;
    if (!read_) return true;
    read_ = false;
    changed_ = !taken_ || !file.Still(identity_);
    return !changed_;
  }
  // The reader has said that the file changed, and let go of what it read
  // meanwhile; its next reads are checked anew.
  void Reported() { changed_ = read_ = false; }
  const QFileIdentity& Taken() const { return identity_; }

 private:
  QFileIdentity identity_;
  bool taken_ = false;
  bool read_ = false;
  bool changed_ = false;
};

// Shared read-only views, one per file of the process (QFileIdentity), under
// one lock. Acquire opens name and shares the view of the file it finds there
// when one is held, else maps it; it records 100 with the system's text when
// no view can be made, and returns null. Retain adds a user to a view held
// (false when it is not held). Release drops a user; the last one unmaps the
// view. A view that is not held changes nothing.
const QSharedView* QSharedViewAcquire(const char* name, QError& error);
bool QSharedViewRetain(const QSharedView* view);
void QSharedViewRelease(const QSharedView* view);
// How many views the process holds now (for tests).
size_t QSharedViewCount();

// A path text; grows on the heap as needed.
class QPathString {
 public:
  QPathString() = default;
  QPathString(const char* text) : text_(text ? text : "") {}
  QPathString(std::string text) : text_(std::move(text)) {}
  QPathString& operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
  }
  QPathString& operator+=(const char* text) {
    text_ += text ? text : "";
    return *this;
  }
  QPathString operator+(const char* text) const { return QPathString(text_ + (text ? text : "")); }
  const char* c_str() const { return text_.c_str(); }
  size_t Length() const { return text_.size(); }

 private:
  std::string text_;
};

// Size of the named file, or -1.
int64_t FileSize64(const char* name);

// Looks for fileName (wildcards '*' and '?') in each folder of the
// ';'-separated pathList (empty elements skipped, folders longer than 246
// characters skipped); with a null list, in the folder named by fileName
// itself. result = folder + found name; returns result, or null with result
// empty.
const char* FindFileOnPath(const char* pathList, const char* fileName, char* result,
                           size_t resultSize);
