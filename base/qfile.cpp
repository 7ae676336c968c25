/*
 * Gives QFile two ways to read a file: a descriptor read and written at an offset the object keeps
 * itself, or a read-only memory view shared through a process-wide, lock-guarded list with a user
 * count per view. Open, Create and OpenTemp bind a name and either a descriptor or a view. Close
 * undoes whichever was set, removing a delete-on-close file or dropping the view's user. Reads,
 * writes and seeks branch on access_. Identity and Still compare the device, inode, size and time
 * that stat reports, so a reader can tell whether the file is still the one it opened.
 */
#include "base/qfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "base/qio.h"
#include "base/qstring.h"
#include "platform/env.h"
#include "platform/viewguard.h"

namespace {

constexpr const char* kSource = "..\\src\\qfile";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLineViewPath = 201;
constexpr int kLineViewOpen = 219;
constexpr int kLineViewMap = 231;
constexpr int kLineNameTooLong = 98;
constexpr int kLineOpenNoName = 87;
constexpr int kLineOpen = 127;
constexpr int kLineCreateNoName = 141;
constexpr int kLineCreate = 149;
constexpr int kLineOpenTemp = 171;
constexpr int kLineRemoveOnClose = 196;
constexpr int kLineReadShort = 233;
constexpr int kLineRead = 237;
constexpr int kLineWriteNotOpen = 244;
constexpr int kLineWriteShort = 248;

platform::Env& env() { return platform::Env::Current(); }

// kAppend adds append to read-write, while kRead, kShared and every unknown mode get read only; a
// shared open whose view fails therefore still opens the file for reading.
unsigned FlagsOfMode(int mode) {
  switch (mode) {
    case QFile::kReadWrite:
      return platform::kReadWrite;
    case QFile::kWrite:
      return platform::kWrite;
    case QFile::kAppend:
      return platform::kReadWrite | platform::kAppend;
    default:
      return platform::kRead;
  }
}

// Acquire, Identity and Still all compare values built here from one stat result, so a rewrite
// that changes size or modification time no longer matches.
QFileIdentity IdentityOf(const platform::FileInfo& info) {
  return QFileIdentity{info.device, info.inode, info.size, info.modifiedNanos};
}

// The process-wide list of shared views, newest first. An entry keeps its
// file open, so that its inode (and with it its identity) cannot be taken by
// another file while the view lives.
struct SharedView {
  // The address of shown is the handle callers hold and that Retain and Release look up.
  QSharedView shown;
  platform::MappedView view;
  // Number of users; at zero the entry is unlinked, unmapped and its descriptor closed.
  int32_t count = 0;
  SharedView* next = nullptr;
};

struct SharedViews {
  CqmsSynchronization lock;
  SharedView* head = nullptr;
};

SharedViews& Views() {
  static SharedViews* views = new SharedViews;  // lives until the process ends
  return *views;
}

// The entry of a view handed out, with the link that leads to it; null when
// view is none of them. Under the lock.
SharedView** LinkOf(SharedViews& views, const QSharedView* view) {
  // Walking links rather than entries lets Release unlink the found entry by writing through the
  // link, with no pointer to its predecessor.
  for (SharedView** link = &views.head; *link; link = &(*link)->next)
    if (&(*link)->shown == view) return link;
  return nullptr;
}

}  // namespace

const QSharedView* QSharedViewAcquire(const char* name, QError& error) {
  SharedViews& views = Views();
  // The lock is held through lookup and mapping, so two acquires of one file cannot both map it
  // and add two entries.
  QLockHold hold(views.lock);
  std::string full;
  std::string resolved = env().ResolveExisting(name);
  // Full paths of 512 characters or more are refused; when FullPath itself fails, errno is
  // whatever it left.
  if (!env().FullPath(resolved, &full) || full.size() >= 512) {
    if (full.size() >= 512) errno = ENAMETOOLONG;
    error.Record(Q_ERROR_EMPTY, platform::ErrnoText(errno).c_str(), kSource, kLineViewPath);
    return nullptr;
  }
  // The file is told by what is open, never by its path: a path replaced by
  // rename names another file, whose view is not the old one.
  int fd = env().Open(full, platform::kRead | platform::kRandomAccess, 0);
  platform::FileInfo info;
  // A descriptor whose stat fails is closed, keeping the stat's errno for the record below.
  if (fd >= 0 && env().FileStat(fd, &info) != 0) {
    int saved = errno;
    env().Close(fd);
    errno = saved;
    fd = -1;
  }
  if (fd < 0) {
    error.Record(Q_ERROR_EMPTY, platform::ErrnoText(errno).c_str(), kSource, kLineViewOpen);
    return nullptr;
  }
  const QFileIdentity identity = IdentityOf(info);
  // Newest first, the first matching entry that still has all its pages is shared; one whose pages
  // were lost stays for its users but is passed over, so a new view is mapped beside it.
  for (SharedView* v = views.head; v; v = v->next) {
    // A view with zeroes in place of pages its file lost is not the file's.
    if (v->shown.identity == identity && !platform::ViewLostPages(v->view.guard)) {
      // The new descriptor is not needed: the entry keeps its own open.
      env().Close(fd);
      ++v->count;
      return &v->shown;
    }
  }
  auto* entry = new SharedView;
  if (!env().MapFile(fd, &entry->view)) {
    int saved = errno;
    env().Close(fd);
    delete entry;
    error.Record(Q_ERROR_EMPTY, platform::ErrnoText(saved).c_str(), kSource, kLineViewMap);
    return nullptr;
  }
  // The descriptor stays open in shown.fd until the last Release, and Still stats it to check the
  // view's file.
  entry->shown = QSharedView{entry->view.data, entry->view.size, identity, fd, entry->view.guard};
  entry->count = 1;
  entry->next = views.head;
  views.head = entry;
  return &entry->shown;
}

bool QSharedViewRetain(const QSharedView* view) {
  SharedViews& views = Views();
  QLockHold hold(views.lock);
  // Only a view still in the list gains a user; a pointer already released or never handed out
  // gives false and changes nothing.
  SharedView** link = LinkOf(views, view);
  if (link) ++(*link)->count;
  return link != nullptr;
}

void QSharedViewRelease(const QSharedView* view) {
  SharedViews& views = Views();
  QLockHold hold(views.lock);
  SharedView** link = LinkOf(views, view);
  if (!link) return;
  SharedView* v = *link;
  // Only the last release unlinks, unmaps and closes, unlinking first so no lookup finds an
  // unmapped view.
  if (--v->count > 0) return;
  *link = v->next;
  env().Unmap(v->view);
  env().Close(v->shown.fd);
  delete v;
}

size_t QSharedViewCount() {
  SharedViews& views = Views();
  QLockHold hold(views.lock);
  size_t n = 0;
  for (SharedView* v = views.head; v; v = v->next) ++n;
  return n;
}

QFile::QFile(QError& error) { Construct(error); }

// A failed Open shows only in the error record and IsOpen; the object stays closed.
QFile::QFile(QError& error, const char* name, int mode) {
  Construct(error);
  Open(name, mode);
}

QFile::~QFile() {
  if (open_) Close();
}

void QFile::Construct(QError& error) {
  error_ = &error;
  Reset();
}

// Clears every field but error_, so the object stays bound to its error record after Close.
void QFile::Reset() {
  name_[0] = '\0';
  fd_ = -1;
  position_ = 0;
  cursor_ = 0;
  shared_ = nullptr;
  view_ = nullptr;
  viewSize_ = 0;
  access_ = 0;
  open_ = mapped_ = deleteOnClose_ = append_ = false;
}

bool QFile::SetName(const char* name) {
  size_t length = std::strlen(name);
  // A name of exactly kQFileNameMax characters fits in name_ with its terminator.
  if (length > kQFileNameMax) {
    // A cut name could name another file; refuse it as the system would an
    // over-long path.
    StrCopySized(name_, name, sizeof name_);
    errno = ENAMETOOLONG;
    error_->Record(ENAMETOOLONG, name_, kSource, kLineNameTooLong);
    return false;
  }
  std::memcpy(name_, name, length + 1);
  return true;
}

bool QFile::Open(const char* name, int mode) {
  // An open object keeps its file and reports success whatever name and mode are given; Close
  // first to open another.
  if (open_) return true;
  if (!name || !*name) {
    error_->Record(Q_ERROR_EMPTY, "NULL file name on Qfile Open", kSource, kLineOpenNoName);
    return false;
  }
  if (!SetName(name)) return false;
  // When no view can be made, Acquire has already recorded why, and Open falls through to a
  // read-only descriptor.
  if (mode == kShared) {
    if (const QSharedView* view = QSharedViewAcquire(name_, *error_)) {
      ShowView(view);
      return true;
    }
  }
  fd_ = QTracedOpen(name_, FlagsOfMode(mode), 0);
  if (fd_ < 0) {
    error_->Record(errno, name_, kSource, kLineOpen);
    return false;
  }
  access_ = 0;
  append_ = mode == kAppend;
  position_ = 0;
  open_ = true;
  return true;
}

// The mapped mode keeps no descriptor of its own: fd_ stays -1 and reads copy from the view.
void QFile::ShowView(const QSharedView* view) {
  shared_ = view;
  view_ = view->data;
  viewSize_ = view->size;
  access_ = 1;
  mapped_ = open_ = true;
  position_ = 0;
}

bool QFile::OpenSame(const QFile& other) {
  if (open_) return true;
  if (!other.open_) return false;
  // A mapped other lends its very view with one more user, with no new open or path lookup, so a
  // rename of its path does not matter.
  if (other.mapped_) {
    if (!QSharedViewRetain(other.shared_)) return false;
    std::memcpy(name_, other.name_, sizeof name_);
    ShowView(other.shared_);
    return true;
  }
  // A descriptor other is reopened by name and kept only when what opens matches what other has
  // open now.
  QFileIdentity was;
  return other.Identity(&was) && OpenAsWas(other.name_, was);
}

bool QFile::OpenAsWas(const char* name, const QFileIdentity& was) {
  if (!Open(name, kRead)) return false;
  if (Still(was)) return true;
  Close();
  errno = ESTALE;
  error_->Record(errno, name, kSource, kLineOpen);
  return false;
}

bool QFile::Create(const char* name, int permission, bool deleteOnClose) {
  // Unlike Open, an open object is closed first, so Create always starts a new file.
  if (open_) Close();
  if (!name || !*name) {
    error_->Record(Q_ERROR_EMPTY, "NULL file name on Qfile Open", kSource, kLineCreateNoName);
    return false;
  }
  if (!SetName(name)) return false;
  // A permission of 0 means 0600, owner read and write.
  fd_ = QTracedOpen(name_, platform::kReadWrite | platform::kCreate | platform::kTruncate,
                    permission ? permission : 0600);
  if (fd_ < 0) {
    error_->Record(errno, name_, kSource, kLineCreate);
    return false;
  }
  access_ = 0;
  position_ = 0;
  open_ = true;
  deleteOnClose_ = deleteOnClose;
  return true;
}

bool QFile::OpenTemp(const char* directory) {
  if (open_) Close();
  // The platform's temporary folder (TMPDIR, TEMP or TMP, else the current
  // folder) when none is given, as for every other temporary file.
  const std::string dir = directory && *directory ? std::string(directory) : env().TempDirectory();
  char prefix[32];
  // A draw of 1234567 gives the prefix "qf.tmp.r234567.s"; the modulus keeps it to six digits.
  std::snprintf(prefix, sizeof prefix, "qf.tmp.r%06u.s", env().Random() % 1000000u);
  std::string path;
  fd_ = env().CreateTemp(dir, prefix, "", &path);
  // The path is copied even on failure so the error record names the path tried.
  StrCopySized(name_, path.c_str(), sizeof name_);
  if (fd_ < 0) {
    error_->Record(errno, name_, kSource, kLineOpenTemp);
    return false;
  }
  // The open happens inside CreateTemp, so the trace line is written here with the flags of an
  // exclusive create.
  if (QTraceStream())
    std::fprintf(QTraceStream(), "Open( %s, %u ) = %d\n", name_,
                 unsigned(platform::kReadWrite | platform::kCreate | platform::kExclusive), fd_);
  access_ = 0;
  position_ = 0;
  open_ = true;
  deleteOnClose_ = true;
  return true;
}

bool QFile::Close() {
  if (!open_) return false;
  // A mapped file only drops its use of the view; the descriptor belongs to the shared entry.
  if (mapped_) {
    QSharedViewRelease(shared_);
    Reset();
    return true;
  }
  QTracedClose(fd_);
  // A failed removal is recorded, yet Close still resets the object and returns true.
  if (deleteOnClose_ && env().Remove(name_) != 0)
    error_->Record(errno, name_, kSource, kLineRemoveOnClose);
  Reset();
  return true;
}

bool QFile::ReadAt(int64_t offset, void* buffer, uint32_t count) {
  // An empty read succeeds even on a closed file.
  if (count == 0) return true;
  if (!open_ || offset < 0) return false;
  if (access_ == 1) {
    // The test never forms offset + count, so it cannot overflow: a 100-byte view with offset 90
    // and count 20 gives 20 > 10 and fails, copying nothing.
    if (uint64_t(offset) > viewSize_ || count > viewSize_ - size_t(offset)) return false;
    std::memcpy(buffer, view_ + offset, count);
    // The mapped position stays at the start of the read, while a descriptor read moves cursor_
    // past what it read.
    position_ = offset;
    return true;
  }
  QTrace("Seek( %d, %" PRId64 ", %d ) = %" PRId64 "\n", fd_, offset, 0, offset);
  int64_t n = env().ReadAt(fd_, buffer, count, offset);
  QTraceCount("Read", fd_, count, n);
  position_ = offset;
  // cursor_ moves by what was read even on a short read; a failed read (n < 0) leaves it at
  // offset.
  cursor_ = offset + (n > 0 ? n : 0);
  return n == int64_t(count);
}

int64_t QFile::Read(void* buffer, uint32_t count, bool shortIsError) {
  if (!open_) return -1;
  int64_t n;
  if (access_ == 1) {
    // The position does not move in the mapped mode; callers seek.
    size_t available = uint64_t(position_) >= viewSize_ ? 0 : viewSize_ - size_t(position_);
    n = count <= available ? count : int64_t(available);
    if (n > 0) std::memcpy(buffer, view_ + position_, size_t(n));
  } else {
    n = env().ReadAt(fd_, buffer, count, cursor_);
    QTraceCount("Read", fd_, count, n);
    if (n > 0) cursor_ += n;
  }
  // A count of 0 returns 0 here with nothing recorded.
  if (n == int64_t(count)) return n;
  if (shortIsError) {
    error_->Record(28, name_, kSource, kLineReadShort);
    return -1;
  }
  error_->Record(errno, name_, kSource, kLineRead);
  // Without shortIsError the short count is still returned after the record, so the bytes read can
  // be used.
  return n;
}

bool QFile::Write(const void* buffer, uint32_t count) {
  // A mapped view is read-only, so a write fails as on a closed file, with EBADF.
  if (!open_ || access_ == 1) {
    errno = EBADF;
    error_->Record(errno, name_, kSource, kLineWriteNotOpen);
    return false;
  }
  int64_t n;
  if (append_) {
    // Appended data lands at the end whatever cursor_ says, so cursor_ is then taken from the
    // descriptor's offset.
    n = env().Write(fd_, buffer, count);
    int64_t end = env().Seek(fd_, 0, platform::kSeekCur);
    if (end >= 0) cursor_ = end;
  } else {
    // A positioned write leaves the descriptor's own offset alone; only cursor_ tracks where the
    // next write goes.
    n = env().WriteAt(fd_, buffer, count, cursor_);
    if (n > 0) cursor_ += n;
  }
  QTraceCount("Write", fd_, count, n);
  if (n != int64_t(count)) {
    error_->Record(errno, name_, kSource, kLineWriteShort);
    return false;
  }
  return true;
}

bool QFile::Seek(int64_t offset, int origin) {
  if (!open_) return false;
  int64_t base;
  switch (origin) {
    case kFromStart:
      base = 0;
      break;
    case kFromEnd:
      // In the mapped mode Size is the view's size, otherwise a stat; a 100-byte file and
      // Seek(-10, kFromEnd) give 90.
      base = Size();
      if (base < 0) return false;
      break;
    case kFromCurrent:
      base = access_ == 1 ? position_ : cursor_;
      break;
    default:
      return false;
  }
  // Only a negative target fails. A target past the end is kept, and no system call is made.
  int64_t target = base + offset;
  if (target < 0) {
    QTrace("Seek( %d, %" PRId64 ", %d ) = FAILED(%" PRId64 ")\n", fd_, offset, origin, target);
    return false;
  }
  QTrace("Seek( %d, %" PRId64 ", %d ) = %" PRId64 "\n", fd_, offset, origin, target);
  // Both positions are set, so the seek holds for whichever mode reads next.
  position_ = target;
  cursor_ = target;
  return true;
}

int64_t QFile::Size() const {
  if (!open_) return -1;
  // The size as mapped, unchanged by the file growing or shrinking since.
  if (access_ == 1) return int64_t(viewSize_);
  platform::FileInfo info;
  if (env().FileStat(fd_, &info) != 0) return -1;
  return info.size;
}

bool QFile::Identity(QFileIdentity* out) const {
  if (!open_) return false;
  if (access_ == 1) {
    *out = shared_->identity;
    return true;
  }
  platform::FileInfo info;
  if (env().FileStat(fd_, &info) != 0) return false;
  *out = IdentityOf(info);
  return true;
}

bool QFile::Still(const QFileIdentity& was) const {
  if (!open_) return false;
  // A view that found lost pages is no longer the file as it was, even when stat still agrees.
  if (access_ == 1 && platform::ViewLostPages(shared_->guard)) return false;
  platform::FileInfo info;
  if (env().FileStat(access_ == 1 ? shared_->fd : fd_, &info) != 0) return false;
  return IdentityOf(info) == was;
}

int64_t FileSize64(const char* name) {
  if (!name) return -1;
  platform::FileInfo info;
  // Stats the path, so it reports whatever file the name names now.
  if (env().PathStat(name, &info) != 0) return -1;
  return info.size;
}

const char* FindFileOnPath(const char* pathList, const char* fileName, char* result,
                           size_t resultSize) {
  // result is emptied first, so every null return below leaves it empty.
  if (result && resultSize) result[0] = '\0';
  if (!fileName || !result || resultSize == 0) return nullptr;
  std::string name = fileName;
  std::vector<std::string> directories;
  if (!pathList) {
    // The folder comes from the name itself; a version mark ";n" at its end
    // is not part of the name.
    size_t semicolon = name.rfind(';');
    // Only a semicolon with exactly one character after it is cut: "a.txt;1" becomes "a.txt",
    // while "a;12" stays as it is.
    if (semicolon != std::string::npos && semicolon + 2 == name.size()) name.resize(semicolon);
    const size_t start = platform::SplitPath(name).name;
    // A name with no folder part is looked for in "."; otherwise its folder part is searched and
    // only the rest is matched.
    if (start == 0) {
      directories.emplace_back(".");
    } else {
      directories.emplace_back(name.substr(0, start));
      name = name.substr(start);
    }
  } else {
    std::string list = pathList;
    size_t start = 0;
    // Splits on ';' and skips empty elements: "a;;b;" gives "a" and "b".
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) directories.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  // An empty name, as from a fileName ending in a separator, finds nothing.
  if (name.empty()) return nullptr;
  for (std::string dir : directories) {
    if (dir.size() > 246) continue;
    // Every folder here is non-empty, so back() is valid; a separator is added only when missing.
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    std::vector<std::string> entries;
    if (!env().ListDirectory(dir, &entries)) continue;
    for (const auto& entry : entries) {
      if (!platform::WildcardMatch(name, entry)) continue;
      std::string found = dir + entry;
      // A match too long for result ends the search at once with result empty, trying no other
      // folder.
      if (found.size() >= resultSize) return nullptr;
      StrCopySized(result, found.c_str(), resultSize);
      return result;
    }
  }
  return nullptr;
}
