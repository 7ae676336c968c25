// The Linux implementation of Env.
#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/viewguard.h"

namespace platform {

static_assert(kPathMax == PATH_MAX - 1 && kNameMax == NAME_MAX, "the host's limits of names");

namespace {

std::string ToString(std::string_view path) { return NormalizeSeparators(path); }

// Through the system call, not <sys/pidfd.h>: the header of Debian 12's
// earlier point releases declares pidfd_open without C linkage, so a call
// through it names a C++ symbol that no C library defines.
int PidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

void FillInfo(const struct stat& st, FileInfo* info) {
  info->size = st.st_size;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  info->modified = st.st_mtim.tv_sec;
  info->modifiedNanos = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->directory = S_ISDIR(st.st_mode);
  info->regular = S_ISREG(st.st_mode);
  info->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  info->link = S_ISLNK(st.st_mode);
  info->owner = st.st_uid;
  info->group = st.st_gid;
  info->permissions = st.st_mode & 07777;
  info->links = uint64_t(st.st_nlink);
}

// The whole of a small file of /proc (at most size - 1 bytes), NUL-ended;
// its length, or -1.
ssize_t ReadSmallFile(const char* path, char* buffer, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done + 1 < size) {
    const ssize_t got = ::read(fd, buffer + done, size - 1 - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  ::close(fd);
  buffer[done] = '\0';
  return ssize_t(done);
}

// The start of a process, in clock ticks since the boot: the 22nd field of
// /proc/<pid>/stat, counted after the command's name (which may hold blanks
// and parentheses, so the count starts at its last ')').
bool ProcessStart(pid_t pid, uint64_t* started) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  char text[1024];
  if (ReadSmallFile(path, text, sizeof text) <= 0) return false;
  const char* at = std::strrchr(text, ')');
  if (!at) return false;
  ++at;
  // Fields 3 to 21 come before it.
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (!*at) return false;
    if (field == 22) {
      char* end = nullptr;
      errno = 0;
      const unsigned long long value = std::strtoull(at, &end, 10);
      if (errno != 0 || end == at) return false;
      *started = value;
      return true;
    }
    while (*at && *at != ' ') ++at;
  }
  return false;
}

// This boot's id (the same text for every process until the next boot).
const std::string& BootId() {
  static const std::string id = [] {
    char text[128];
    std::string value;
    if (ReadSmallFile("/proc/sys/kernel/random/boot_id", text, sizeof text) > 0) value = text;
    while (!value.empty() && AsciiIsSpace(value.back())) value.pop_back();
    return value;
  }();
  return id;
}

// Pieces of one gathered write (well below any host's IOV_MAX).
constexpr int kGatherMax = 64;

// The observer of what the process makes and removes (ObserveEntries).
std::atomic<EntryObserver*> g_observer{nullptr};

// The observer when it watches now, else null.
EntryObserver* Watcher() {
  EntryObserver* observer = g_observer.load(std::memory_order_acquire);
  return observer && observer->Watching() ? observer : nullptr;
}

// Tells the watcher that an entry it was told of (Making) was not made,
// errno kept for the caller.
void NotMade(EntryObserver* watcher, const std::string& name) {
  const int error = errno;
  watcher->NotMade(name);
  errno = error;
}

// Tells the watcher whether the entry it was told of (Making) was made, by
// the call's result.
void Announced(EntryObserver* watcher, const std::string& name, int result) {
  if (result == 0)
    watcher->Made(name);
  else
    NotMade(watcher, name);
}

// The access time left alone, the modification time set to `nanos` since
// 1970.
void ModifiedTimes(int64_t nanos, struct timespec times[2]) {
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(nanos / 1000000000);
  times[1].tv_nsec = long(nanos % 1000000000);
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    --times[1].tv_sec;
  }
}

class PosixEnv final : public Env {
 public:
  int Open(std::string_view path, unsigned flags, int permission) override {
    int oflags = O_CLOEXEC;
    if ((flags & kReadWrite) == kReadWrite)
      oflags |= O_RDWR;
    else if (flags & kWrite)
      oflags |= O_WRONLY;
    else
      oflags |= O_RDONLY;
    if (flags & kAppend) oflags |= O_APPEND;
    if (flags & kCreate) oflags |= O_CREAT;
    if (flags & kTruncate) oflags |= O_TRUNC;
    if (flags & kExclusive) oflags |= O_EXCL;
    if (flags & kNoFollow) oflags |= O_NOFOLLOW;
    // An exclusive create names a new file exactly as given.
    std::string name =
        ((flags & kCreate) && (flags & kExclusive)) ? ToString(path) : ResolveExisting(path);
    EntryObserver* watcher = (flags & kCreate) ? Watcher() : nullptr;
    if (watcher) watcher->Making(name, nullptr);
    // Without waiting: a FIFO would block the open until a writer came.
    int fd;
    do {
      fd = ::open(name.c_str(), oflags | O_NONBLOCK, permission);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // A FIFO that no one reads refuses a writer that does not wait.
      if (errno == ENXIO) errno = EINVAL;
      if (watcher) NotMade(watcher, name);
      return fd;
    }
    // Only regular files are files here: a FIFO, a device (/dev/zero) or a
    // folder in a file's place would hang a reader or feed it without end.
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
      const int error = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      if (watcher) NotMade(watcher, name);
      errno = error;
      return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flags & kRandomAccess) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    if (watcher) watcher->Made(name);
    return fd;
  }

  int64_t Read(int fd, void* buffer, size_t count) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t n = ::read(fd, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return done ? int64_t(done) : -1;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return int64_t(done);
  }

  int64_t Write(int fd, const void* buffer, size_t count) override {
    size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
      ssize_t n = ::write(fd, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return done ? int64_t(done) : -1;
      }
      done += size_t(n);
    }
    return int64_t(done);
  }

  int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t n = ::pread(fd, p + done, count - done, off_t(offset + int64_t(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done ? int64_t(done) : -1;
      }
      if (n == 0) break;
      done += size_t(n);
    }
    return int64_t(done);
  }

  int64_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) override {
    size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
      ssize_t n = ::pwrite(fd, p + done, count - done, off_t(offset + int64_t(done)));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done ? int64_t(done) : -1;
      }
      done += size_t(n);
    }
    return int64_t(done);
  }

  int64_t WriteAtGather(int fd, const WritePiece* pieces, int count, int64_t offset) override {
    // One pwritev for the common case; a short or interrupted one is
    // finished piece by piece from where it stopped.
    iovec vec[kGatherMax] = {};
    if (count < 1 || count > kGatherMax) return Env::WriteAtGather(fd, pieces, count, offset);
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
      vec[i].iov_base = const_cast<void*>(pieces[i].data);
      vec[i].iov_len = pieces[i].size;
      total += pieces[i].size;
    }
    ssize_t n = ::pwritev(fd, vec, count, off_t(offset));
    if (n >= 0 && size_t(n) == total) return n;
    int64_t done = n > 0 ? n : 0;
    int64_t skipped = 0;
    for (int i = 0; i < count; ++i) {
      const int64_t size = int64_t(pieces[i].size);
      if (skipped + size <= done) {
        skipped += size;
        continue;
      }
      const int64_t from = done - skipped;
      const int64_t m = WriteAt(fd, static_cast<const char*>(pieces[i].data) + from,
                                size_t(size - from), offset + done);
      if (m < 0) return done ? done : -1;
      done += m;
      skipped += size;
      if (m != size - from) break;
    }
    return done;
  }

  int64_t Seek(int fd, int64_t offset, int origin) override {
    int whence = origin == kSeekCur ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : SEEK_SET;
    return ::lseek(fd, off_t(offset), whence);
  }

  int Close(int fd) override { return ::close(fd); }
  int Truncate(int fd, int64_t length) override { return ::ftruncate(fd, off_t(length)); }
  int Sync(int fd) override { return ::fdatasync(fd); }

  int FileStat(int fd, FileInfo* info) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    FillInfo(st, info);
    return 0;
  }

  int LockExclusive(int fd) override { return ::flock(fd, LOCK_EX | LOCK_NB); }
  int LockShared(int fd) override { return ::flock(fd, LOCK_SH | LOCK_NB); }
  int Unlock(int fd) override { return ::flock(fd, LOCK_UN); }

  int ShareLock(int fd, bool exclusive) override {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    int r;
    do {
      r = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (r != 0 && errno == EINTR);
    return r;
  }

  int ShareUnlock(int fd) override {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
  }

  std::FILE* OpenStream(int fd, const char* mode) override { return ::fdopen(fd, mode); }
  int CloseStream(std::FILE* stream) override { return std::fclose(stream); }

  int RawStat(std::string_view path, FileInfo* info) override {
    std::string name = ToString(path);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return -1;
    FillInfo(st, info);
    return 0;
  }

  int LinkStat(std::string_view path, FileInfo* info) override {
    std::string name = ToString(path);
    struct statx sx;
    if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                &sx) != 0)
      return -1;
    struct stat st {};
    st.st_mode = sx.stx_mode;
    st.st_uid = sx.stx_uid;
    st.st_size = off_t(sx.stx_size);
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    st.st_gid = sx.stx_gid;
    st.st_nlink = sx.stx_nlink;
    FillInfo(st, info);
    info->bornNanos = (sx.stx_mask & STATX_BTIME)
                          ? int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec
                          : 0;
    info->fixed = (sx.stx_attributes & sx.stx_attributes_mask &
                   (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    return 0;
  }

  bool MayWrite(std::string_view path) override {
    const std::string name = ResolveExisting(path);
    return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
  }

  int Remove(std::string_view path) override {
    std::string name = ResolveExisting(path);
    FileInfo before;
    EntryObserver* watcher = Watcher();
    const bool noted = watcher && LinkStat(name, &before) == 0;
    const int r = ::unlink(name.c_str());
    if (r == 0 && noted) watcher->Gone(name, before);
    return r;
  }

  int Rename(std::string_view from, std::string_view to) override {
    std::string a = ResolveExisting(from);
    std::string b = ToString(to);
    FileInfo before;
    EntryObserver* watcher = Watcher();
    const bool noted = watcher && LinkStat(a, &before) == 0;
    if (noted) watcher->Making(b, &before);
    const int r = ::rename(a.c_str(), b.c_str());
    if (noted) {
      if (r == 0)
        watcher->Moved(a, b, before);
      else
        NotMade(watcher, b);
    }
    return r;
  }

  int SetModified(std::string_view path, int64_t nanos) override {
    std::string name = ResolveExisting(path);
    struct timespec times[2];
    ModifiedTimes(nanos, times);
    return ::utimensat(AT_FDCWD, name.c_str(), times, 0);
  }
  int SetModifiedOpen(int fd, int64_t nanos) override {
    struct timespec times[2];
    ModifiedTimes(nanos, times);
    return ::futimens(fd, times);
  }

  int MakeDirectory(std::string_view path) override {
    std::string name = ToString(path);
    EntryObserver* watcher = Watcher();
    if (watcher) watcher->Making(name, nullptr);
    const int r = ::mkdir(name.c_str(), 0755);
    if (watcher) Announced(watcher, name, r);
    return r;
  }

  int Link(std::string_view from, std::string_view to) override {
    std::string a = ToString(from);
    std::string b = ToString(to);
    FileInfo coming;
    EntryObserver* watcher = Watcher();
    const bool noted = watcher && LinkStat(a, &coming) == 0;
    if (noted) watcher->Making(b, &coming);
    const int r = ::linkat(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 0);
    if (noted) Announced(watcher, b, r);
    return r;
  }

  int OpenUnnamed(std::string_view directory) override {
    const std::string name = directory.empty() ? std::string(".") : ToString(directory);
    int fd;
    do {
      fd = ::open(name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  int NameUnnamed(int fd, std::string_view path) override {
    const std::string name = ToString(path);
    FileInfo coming;
    EntryObserver* watcher = Watcher();
    const bool noted = watcher && FileStat(fd, &coming) == 0;
    if (noted) watcher->Making(name, &coming);
    // Through the process's own view of the descriptor: naming it by the
    // descriptor itself (AT_EMPTY_PATH) takes a privilege a user lacks.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
      r = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    const int error = errno;
    if (noted) Announced(watcher, name, r);
    errno = error;
    return r;
  }

  int SetPermissions(std::string_view path, uint32_t permissions) override {
    std::string name = ToString(path);
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    return ::fchmodat(AT_FDCWD, name.c_str(), mode_t(permissions & 07777), 0);
  }

  int SetOwner(std::string_view path, uint32_t owner, uint32_t group) override {
    std::string name = ToString(path);
    return ::fchownat(AT_FDCWD, name.c_str(), uid_t(owner), gid_t(group), AT_SYMLINK_NOFOLLOW);
  }

  // Whether a file can be made in the folder, asked of its file system: the
  // permission bits say nothing of a file system that takes no new files
  // (/proc lets root write by its bits). An unnamed file answers and leaves
  // no name behind; a file system without unnamed files is asked by a probe
  // removed at once.
  bool FolderWritable(std::string_view folder) override {
    std::string name = folder.empty() ? std::string(".") : ToString(folder);
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    int fd = ::open(name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::string probe;
    fd = CreateTemp(name, ".gsb-probe-", "", &probe);
    if (fd < 0) return false;
    // A stop before it goes takes it too.
    const int stop = RemoveOnStop(probe, StopRemoval::kFile);
    ::close(fd);
    Remove(probe);
    KeepOnStop(stop);
    return true;
  }

  int SyncFolder(std::string_view folder) override {
    const std::string name = ToString(folder.empty() ? std::string_view(".") : folder);
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int r = ::fsync(fd);
    // A file system that keeps no sync of a folder says EINVAL: its
    // entries are as durable as it makes them.
    if (r != 0 && errno == EINVAL) r = 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return r;
  }

  int RemoveDirectory(std::string_view path) override {
    std::string name = ResolveExisting(path);
    FileInfo before;
    EntryObserver* watcher = Watcher();
    const bool noted = watcher && LinkStat(name, &before) == 0;
    const int r = ::rmdir(name.c_str());
    if (r == 0 && noted) watcher->Gone(name, before);
    return r;
  }

  bool ListDirectory(std::string_view directory, std::vector<std::string>* names) override {
    names->clear();
    std::string dir = directory.empty() ? std::string(".") : ToString(directory);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names->emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names->begin(), names->end());
    return true;
  }

  bool FullPath(std::string_view path, std::string* full) override {
    std::string p = ToString(path);
    if (p.empty()) {
      errno = ENOENT;
      return false;
    }
    if (p[0] != '/') p = JoinPath(CurrentDirectory(), p);
    // Follow links of the longest existing prefix, then normalise the rest.
    std::string existing = p, rest;
    char buffer[PATH_MAX];
    while (true) {
      if (::realpath(existing.c_str(), buffer)) break;
      size_t slash = existing.find_last_of('/');
      if (slash == std::string::npos || slash == 0) {
        std::strcpy(buffer, "/");
        rest = p.substr(1);
        break;
      }
      rest = existing.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
      existing.resize(slash);
    }
    std::vector<std::string> parts;
    auto push = [&parts](std::string_view text) {
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
          parts.emplace_back(part);
        }
        start = end + 1;
      }
    };
    push(buffer);
    push(rest);
    full->clear();
    for (const auto& part : parts) *full += "/" + part;
    if (full->empty()) *full = "/";
    return true;
  }

  std::string CurrentDirectory() override {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return ".";
    return buffer;
  }

  int ChangeDirectory(std::string_view path) override {
    std::string name = ToString(path);
    return ::chdir(name.c_str());
  }

  std::string ExecutablePath() override {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, size_t(n));
  }

  bool MapFile(int fd, MappedView* view) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    view->size = size_t(st.st_size);
    view->guard = -1;
    if (view->size == 0) {
      // mmap refuses empty files; an empty view still stands for the file.
      static const unsigned char kEmpty[1] = {0};
      view->data = kEmpty;
      return true;
    }
    void* p = ::mmap(nullptr, view->size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    // A file cut short under its view must not end the process at a read.
    view->guard = GuardView(p, view->size);
    if (view->guard < 0) {
      ::munmap(p, view->size);
      errno = ENOMEM;
      return false;
    }
    ::madvise(p, view->size, MADV_RANDOM);
    view->data = static_cast<const unsigned char*>(p);
    return true;
  }

  void Unmap(const MappedView& view) override {
    UnguardView(view.guard);
    if (view.size) ::munmap(const_cast<unsigned char*>(view.data), view.size);
  }

  const char* GetEnv(const char* name) override { return std::getenv(name); }

  int64_t NowSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  int64_t NowMicros() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  int64_t LocalOffset(int64_t utc_seconds) override {
    time_t t = time_t(utc_seconds);
    struct tm local;
    if (!::localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
  }

  uint64_t AvailableMemory() override {
    struct sysinfo si;
    if (::sysinfo(&si) != 0) return 0;
    return uint64_t(si.freeram + si.bufferram) * si.mem_unit;
  }

  int64_t DiskFree(std::string_view path) override {
    std::string name = path.empty() ? std::string(".") : ToString(path);
    struct statvfs st;
    if (::statvfs(name.c_str(), &st) != 0) return -1;
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
  }

  uint32_t Random() override {
    std::lock_guard<std::mutex> hold(random_mutex_);
    return uint32_t(random_());
  }

  uint32_t EffectiveUser() override { return uint32_t(::geteuid()); }
  int64_t ProcessId() override { return int64_t(::getpid()); }

  bool RunOf(int64_t process, RunIdentity* run) override {
    if (process < 0 || process > INT32_MAX) return false;
    const pid_t pid = process == 0 ? ::getpid() : pid_t(process);
    uint64_t started = 0;
    if (!ProcessStart(pid, &started)) return false;
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    run->process = pid;
    run->started = started;
    run->boot = BootId();
    run->host = host;
    return true;
  }

  void ShowMessage(std::string_view title, std::string_view text) override {
    std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()),
                 text.data());
    std::fflush(stderr);
  }

  void DebugOutput(std::string_view text) override {
    if (!std::getenv("GSB_DEBUG_OUTPUT")) return;
    std::fprintf(stderr, "%.*s", int(text.size()), text.data());
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }

  bool StandardOutputIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

 private:
  std::mutex random_mutex_;
  std::minstd_rand random_{uint32_t(::getpid()) ^ uint32_t(std::time(nullptr))};
};

PosixEnv& DefaultEnv() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: used by static destructors
  return *env;
}

Env* g_current = nullptr;

}  // namespace

Env& Env::Current() { return g_current ? *g_current : DefaultEnv(); }

ScopedEnv::ScopedEnv(Env& env) : previous_(g_current) { g_current = &env; }
ScopedEnv::~ScopedEnv() { g_current = previous_; }

void ObserveEntries(EntryObserver* observer) {
  g_observer.store(observer, std::memory_order_release);
}

// --- what a stop signal removes ---
//
// Fixed storage, made before any signal can come: the handler allocates
// nothing and calls only what a signal handler may (open, getdents64,
// unlinkat, close, sigaction, raise). A slot is armed (2) only once its path
// is whole; the handler takes an armed slot (3) before it reads the path,
// and a registration waits for the handler rather than drop a slot it
// reads (the handler then ends the process).

namespace {

constexpr int kStopSlots = 32;
enum : int { kSlotFree = 0, kSlotBusy = 1, kSlotArmed = 2, kSlotRemoving = 3 };

struct StopSlot {
  std::atomic<int> state;
  StopRemoval what;
  // A file's folder, "<file>.d", by its identity (0 and 0: none made).
  std::atomic<uint64_t> folderDevice;
  std::atomic<uint64_t> folderInode;
  char path[kPathMax + 1];
};

constinit StopSlot g_stopSlots[kStopSlots] = {};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' state");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler reads a folder's identity");

// Buffers of the handler's folder reads (one for the file's folder, one for
// a folder among its files, one for a folder in that: a replace's own
// folder beside a table the run makes); only the handler uses them, and the
// stop signals are blocked while it runs.
constexpr int kStopDepth = 3;
alignas(8) char g_listing[kStopDepth][8192];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes every entry of the open folder dir, a folder with what is in it
// (one level down); true when one was removed.
bool RemoveEntriesAt(int dir, int depth) {
  bool removed = false;
  char* buffer = g_listing[depth];
  ::lseek(dir, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = ::getdents64(dir, buffer, sizeof g_listing[0]);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (::unlinkat(dir, name, 0) == 0) {
        removed = true;
      } else if (errno == EISDIR && depth + 1 < kStopDepth) {
        const int inner = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
          // Entries may be skipped while the folder changes under a read:
          // read it again until a pass removes nothing.
          for (int pass = 0; pass < 4 && RemoveEntriesAt(inner, depth + 1); ++pass) {
          }
          ::close(inner);
        }
        if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
  return removed;
}

// Removes a file's folder "<file>.d" while its name holds the folder
// recorded, then the file.
void RemoveWithFolderNow(const StopSlot& slot) {
  const char* file = slot.path;
  const char* slash = std::strrchr(file, '/');
  char folder[kPathMax + 1];
  const char* base = file;
  if (slash) {
    const size_t n = slash == file ? 1 : size_t(slash - file);
    std::memcpy(folder, file, n);
    folder[n] = '\0';
    base = slash + 1;
  } else {
    folder[0] = '.';
    folder[1] = '\0';
  }
  char own[kNameMax + 3];
  const size_t n = std::strlen(base);
  if (n == 0 || n + 2 > kNameMax) return;
  std::memcpy(own, base, n);
  std::memcpy(own + n, ".d", 3);
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const uint64_t device = slot.folderDevice.load(), inode = slot.folderInode.load();
  struct stat st;
  // The file goes unless its folder is left: a sweep finds the folder only
  // through it.
  bool folderGone = true;
  if ((device != 0 || inode != 0) && ::fstatat(dir, own, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode) && uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode) {
    folderGone = false;
    const int inner = ::openat(dir, own, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The name may hold another folder since it was looked at.
    struct stat opened;
    if (inner >= 0 && ::fstat(inner, &opened) == 0 && uint64_t(opened.st_dev) == device &&
        uint64_t(opened.st_ino) == inode) {
      for (int pass = 0; pass < 4 && RemoveEntriesAt(inner, 0); ++pass) {
      }
      folderGone = ::unlinkat(dir, own, AT_REMOVEDIR) == 0;
    }
    if (inner >= 0) ::close(inner);
  }
  if (folderGone) ::unlinkat(dir, base, 0);
  ::close(dir);
}

void OnStopSignal(int signal) {
  for (StopSlot& slot : g_stopSlots) {
    int armed = kSlotArmed;
    if (!slot.state.compare_exchange_strong(armed, kSlotRemoving)) continue;
    if (slot.what == StopRemoval::kFile)
      ::unlink(slot.path);
    else
      RemoveWithFolderNow(slot);
  }
  // Now as if no handler had been there.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
  ::raise(signal);
}

void ClearStopSlots() {
  for (StopSlot& slot : g_stopSlots) slot.state.store(kSlotFree);
}

}  // namespace

int RemoveOnStop(std::string_view path, StopRemoval what) {
  const std::string name = NormalizeSeparators(path);
  if (name.empty() || name.size() > kPathMax) return -1;
  for (int i = 0; i < kStopSlots; ++i) {
    StopSlot& slot = g_stopSlots[i];
    int free = kSlotFree;
    if (!slot.state.compare_exchange_strong(free, kSlotBusy)) continue;
    slot.what = what;
    slot.folderDevice.store(0);
    slot.folderInode.store(0);
    std::memcpy(slot.path, name.data(), name.size());
    slot.path[name.size()] = '\0';
    slot.state.store(kSlotArmed);
    return i;
  }
  return -1;
}

void StopRemovesFolder(int handle, uint64_t device, uint64_t inode) {
  if (handle < 0 || handle >= kStopSlots) return;
  g_stopSlots[handle].folderDevice.store(device);
  g_stopSlots[handle].folderInode.store(inode);
}

void KeepOnStop(int handle) {
  if (handle < 0 || handle >= kStopSlots) return;
  StopSlot& slot = g_stopSlots[handle];
  int armed = kSlotArmed;
  // A handler at work on the slot ends the process: wait for it.
  while (!slot.state.compare_exchange_weak(armed, kSlotBusy)) {
    if (armed != kSlotArmed && armed != kSlotRemoving) return;
    armed = kSlotArmed;
  }
  slot.state.store(kSlotFree);
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

namespace {

int SignalNumber(Signal signal) {
  switch (signal) {
    case Signal::kHangUp:
      return SIGHUP;
    case Signal::kInterrupt:
      return SIGINT;
    case Signal::kKill:
      return SIGKILL;
    case Signal::kTerminate:
      return SIGTERM;
  }
  return 0;
}

}  // namespace

void RaiseSignal(Signal signal) { ::raise(SignalNumber(signal)); }

ScopedTempDirectory::ScopedTempDirectory(std::string_view folder) {
  if (const char* value = std::getenv("TMPDIR")) {
    had_ = true;
    previous_ = value;
  }
  ::setenv("TMPDIR", std::string(folder).c_str(), 1);
}

ScopedTempDirectory::~ScopedTempDirectory() {
  if (had_)
    ::setenv("TMPDIR", previous_.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

int64_t StartChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // what the parent buffered is not written twice
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ClearStopSlots();
  // An exception must not unwind into the parent's frames, copied here: the
  // child would go on running the parent's work.
  int code = 125;
  try {
    code = body();
  } catch (...) {
  }
  std::fflush(nullptr);
  ::_exit(code & 0xff);
}

int WaitChild(int64_t child) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_t(child), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool WaitChildSignalled(int64_t child, Signal signal) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_t(child), &status, 0);
  } while (r < 0 && errno == EINTR);
  return r >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SignalNumber(signal);
}

namespace {

// A process's sizes from /proc (0 when unknown): its address space and its
// resident memory, in bytes.
struct ProcessSizes {
  uint64_t virtualBytes = 0;
  uint64_t residentBytes = 0;
};

ProcessSizes SizesOf(pid_t pid) {
  ProcessSizes sizes;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sizes;
  char text[128];
  ssize_t got;
  do {
    got = ::read(fd, text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return sizes;
  text[got] = '\0';
  unsigned long long pages = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &pages, &resident) != 2) return sizes;
  const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
  sizes.virtualBytes = pages * page;
  sizes.residentBytes = resident * page;
  return sizes;
}

// Lowers a limit of the calling process to value (never raises one).
void LowerLimit(int resource, uint64_t value) {
  struct rlimit limit {};
  if (::getrlimit(resource, &limit) != 0) return;
  const rlim_t wanted = value >= uint64_t(RLIM_INFINITY) ? RLIM_INFINITY : rlim_t(value);
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) limit.rlim_max = wanted;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limit.rlim_max)
    limit.rlim_cur = limit.rlim_max;
  ::setrlimit(resource, &limit);
}

// The contained child's side, before its work: it ends with its parent,
// faults end it as they would end a plain program (no handler of the
// process's own, such as a sanitizer's report, runs) and leave no core, and
// the kernel holds it to its processor time and address space.
void ContainSelf(pid_t parent, const ContainLimits& limits) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  for (int signal :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGPIPE}) {
    ::signal(signal, SIG_DFL);
  }
  sigset_t faults;
  sigemptyset(&faults);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU}) sigaddset(&faults, signal);
  ::sigprocmask(SIG_UNBLOCK, &faults, nullptr);
  LowerLimit(RLIMIT_CORE, 0);
  const uint64_t cpu = uint64_t(std::max<int64_t>(limits.cpuSeconds, 1));
  // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
  struct rlimit time {};
  if (::getrlimit(RLIMIT_CPU, &time) == 0) {
    if (time.rlim_max == RLIM_INFINITY || time.rlim_max > cpu + 1) time.rlim_max = cpu + 1;
    if (time.rlim_cur == RLIM_INFINITY || time.rlim_cur > cpu)
      time.rlim_cur = std::min<rlim_t>(cpu, time.rlim_max);
    ::setrlimit(RLIMIT_CPU, &time);
  }
  const uint64_t reserved = SizesOf(::getpid()).virtualBytes;
  if (reserved > 0) LowerLimit(RLIMIT_AS, reserved + limits.memoryBytes);
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

ContainResult RunContained(const std::function<int(int out)>& body, const ContainLimits& limits,
                           const std::function<bool(std::string_view piece)>& receive) {
  ContainResult result;
  int data[2], noise[2];
  if (::pipe2(data, O_CLOEXEC) != 0) return result;
  if (::pipe2(noise, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(data[0]);
    ::close(data[1]);
    errno = error;
    return result;
  }
  const pid_t parent = ::getpid();
  // The child starts with at most the pages the parent holds now.
  const uint64_t memoryCap = SizesOf(parent).residentBytes + limits.memoryBytes;
  const int64_t child = StartChild([&]() -> int {
    ContainSelf(parent, limits);
    ::close(data[0]);
    ::close(noise[0]);
    if (::dup2(noise[1], STDOUT_FILENO) < 0 || ::dup2(noise[1], STDERR_FILENO) < 0) return 126;
    ::close(noise[1]);
    return body(data[1]);
  });
  const int startError = errno;
  ::close(data[1]);
  ::close(noise[1]);
  int fds[2] = {data[0], noise[0]};
  if (child < 0) {
    CloseIfOpen(&fds[0]);
    CloseIfOpen(&fds[1]);
    errno = startError;
    return result;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::seconds(std::max<int64_t>(limits.wallSeconds, 1));
  auto nextLook = Clock::now();
  bool overran = false, stopped = false;
  uint64_t sent = 0;
  // Over the limits, looked at every few milliseconds (the kernel holds the
  // processor time itself).
  auto pastLimits = [&]() {
    const auto now = Clock::now();
    if (now < nextLook) return false;
    nextLook = now + std::chrono::milliseconds(5);
    return now > deadline || SizesOf(pid_t(child)).residentBytes > memoryCap;
  };
  std::vector<char> buffer(size_t(64) << 10);
  while ((fds[0] >= 0 || fds[1] >= 0) && !overran && !stopped) {
    struct pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    const int ready = ::poll(polled, 2, 10);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0 && !overran && !stopped; ++i) {
      if (fds[i] < 0 || polled[i].revents == 0) continue;
      ssize_t got;
      do {
        got = ::read(fds[i], buffer.data(), buffer.size());
      } while (got < 0 && errno == EINTR);
      if (got <= 0) {
        CloseIfOpen(&fds[i]);
        continue;
      }
      const std::string_view piece(buffer.data(), size_t(got));
      if (i == 0) {
        sent += uint64_t(got);
        if (sent > limits.outputBytes)
          overran = true;
        else if (!receive(piece))
          stopped = true;
      } else {
        const size_t room = limits.noiseBytes - std::min(limits.noiseBytes, result.noise.size());
        result.noise.append(piece.substr(0, room));
        result.noiseDropped += piece.size() - std::min(room, piece.size());
      }
    }
    if (!overran && !stopped && pastLimits()) overran = true;
  }
  CloseIfOpen(&fds[0]);
  CloseIfOpen(&fds[1]);

  // Both pipes are closed when the child ends; it is given its limits to
  // finish ending. Its pidfd tells when it has (without one, on an old
  // kernel, it is looked at every millisecond).
  int status = 0;
  bool reaped = false;
  int pidfd = overran || stopped ? -1 : PidfdOpen(pid_t(child));
  while (!overran && !stopped) {
    const pid_t r = ::waitpid(pid_t(child), &status, WNOHANG);
    if (r == pid_t(child)) {
      reaped = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (pastLimits()) {
      overran = true;
      break;
    }
    struct pollfd ended = {pidfd, POLLIN, 0};
    ::poll(&ended, pidfd >= 0 ? 1 : 0, pidfd >= 0 ? 10 : 1);
  }
  CloseIfOpen(&pidfd);
  if (!reaped) {
    ::kill(pid_t(child), SIGKILL);
    pid_t r;
    do {
      r = ::waitpid(pid_t(child), &status, 0);
    } while (r < 0 && errno == EINTR);
  }
  if (overran)
    result.end = ContainEnd::kOverran;
  else if (stopped)
    result.end = ContainEnd::kStopped;
  else if (!reaped)
    result.end = ContainEnd::kDied;
  else if (WIFEXITED(status))
    result.end = ContainEnd::kDone, result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    result.end = ContainEnd::kOverran;
  else
    result.end = ContainEnd::kDied;
  return result;
}

std::string ErrnoText(int error) {
  // strerrordesc_np gives the English text regardless of LC_MESSAGES.
  const char* text = ::strerrordesc_np(error);
  if (!text) return "Unknown error " + std::to_string(error);
  return text;
}

std::string NewFileErrorText(std::string_view folder, int error) {
  FileInfo info;
  if (error == ENOENT && Env::Current().PathStat(folder, &info) == 0 && info.directory)
    return "the folder takes no new files";
  return ErrnoText(error);
}

}  // namespace platform
