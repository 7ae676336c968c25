// The one seam between this system and the operating system.
//
// The system was first written for a platform whose file names ignore letter
// case and accept '\' as a separator, whose files are reached through named
// mappings and whose libraries show message boxes. Everything that differs on
// Linux is decided here, once:
//   - every path argument accepts both '/' and '\' as separators: SplitPath
//     splits at either, and NormalizeSeparators makes a '\' a '/' before a
//     path reaches the host. Where that platform turned '/' into '\' (the
//     folder of a table's name, and the paths joined from it), '/' is kept
//     and '\' becomes '/', the host's only separator; where it counted only
//     '\' (gsbbuild's output folder), both count;
//   - opening an existing file finds it by its name as given and, when that
//     does not exist, by the one entry of its folder whose name matches
//     ignoring ASCII case (ResolveExisting);
//   - temporary files are created with O_EXCL; stop signals remove the
//     files registered with RemoveOnStop before they end the process
//     (InstallStopHandlers);
//   - only regular files open: a FIFO, a device or a folder in a file's
//     place is refused at once, never waited on or read without end;
//   - message boxes become text on stderr, debugger output goes to stderr only
//     when GSB_DEBUG_OUTPUT is set;
//   - nothing here or anywhere else calls setlocale; system texts come in
//     English whatever the host's locale.
//
// Code outside platform/ reaches files, mappings, the clock and the process
// environment only through Env. Tests may install their own Env (usually an
// EnvWrapper that overrides a few calls) with ScopedEnv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Flags of Env::Open. Files are always untranslated (binary).
enum OpenFlag : unsigned {
  kRead = 1u << 0,
  kWrite = 1u << 1,
  kReadWrite = kRead | kWrite,
  kAppend = 1u << 2,
  kCreate = 1u << 3,
  kTruncate = 1u << 4,
  kExclusive = 1u << 5,     // with kCreate: fail when the file exists
  kRandomAccess = 1u << 6,  // a hint only
  kNoFollow = 1u << 7       // a symbolic link at the name is not followed: the open fails
};

// Origins of Env::Seek, as the C library numbers them.
enum SeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct FileInfo {
  int64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;       // seconds since 1970
  int64_t modifiedNanos = 0;  // the same time in nanoseconds since 1970
  bool directory = false;
  bool regular = true;   // a regular file (not a folder, FIFO, device or socket)
  bool writable = true;  // some write permission bit is set (the opposite of a read-only attribute)
  bool link = false;     // a symbolic link (LinkStat only; the other calls follow links)
  // When the file was made, in nanoseconds since 1970 (LinkStat only; 0 when
  // the file system keeps no such time). With the device and inode it tells
  // a file from a later one that was given a freed inode number.
  int64_t bornNanos = 0;
  // Who owns it, and its permission bits (the mode without the file type).
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t permissions = 0;
  // The names the file has in its file system (hard links): a file of more
  // than one is reached by another path too.
  uint64_t links = 1;
  // Immutable or append-only (LinkStat only, where the file system tells):
  // its name can be neither replaced nor removed, whatever its permissions.
  bool fixed = false;
};

// Who a process is, as a claim records it: its id, when it started (clock
// ticks since the boot), the boot (the kernel's boot id) and the machine
// (its host name). An id alone is reused; with its start and boot it names
// one process of one machine.
struct RunIdentity {
  int64_t process = 0;
  uint64_t started = 0;
  std::string boot;
  std::string host;
};

// A read-only view of a whole file; its guard (platform/viewguard.h) when
// it has one, else -1.
struct MappedView {
  const unsigned char* data = nullptr;
  size_t size = 0;
  int guard = -1;
};

class Env {
 public:
  virtual ~Env() = default;

  // The Env in use; never null.
  static Env& Current();

  // --- files by descriptor; failures return -1 and leave errno set ---
  // Open resolves existing files through ResolveExisting unless the call
  // creates exclusively. Only regular files open: a folder fails with
  // EISDIR, a FIFO, device or socket with EINVAL, without waiting for a
  // FIFO's writer.
  virtual int Open(std::string_view path, unsigned flags, int permission = 0600) = 0;
  virtual int64_t Read(int fd, void* buffer, size_t count) = 0;
  virtual int64_t Write(int fd, const void* buffer, size_t count) = 0;
  virtual int64_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) = 0;
  virtual int64_t WriteAt(int fd, const void* buffer, size_t count, int64_t offset) = 0;
  // Writes the pieces one after another from offset, in one call where the
  // host has one; the bytes written (short on failure), -1 when none. The
  // default goes through WriteAt piece by piece, so that an Env which
  // overrides WriteAt (a test's failing disk) sees every byte.
  struct WritePiece {
    const void* data;
    size_t size;
  };
  virtual int64_t WriteAtGather(int fd, const WritePiece* pieces, int count, int64_t offset);
  virtual int64_t Seek(int fd, int64_t offset, int origin) = 0;
  virtual int Close(int fd) = 0;
  virtual int Truncate(int fd, int64_t length) = 0;
  virtual int Sync(int fd) = 0;
  virtual int FileStat(int fd, FileInfo* info) = 0;
  // Exclusive advisory lock of the whole file, not waiting; 0 or -1.
  virtual int LockExclusive(int fd) = 0;
  // Shared advisory lock of the whole file, not waiting: readers share it,
  // an exclusive holder keeps them out; 0 or -1.
  virtual int LockShared(int fd) = 0;
  virtual int Unlock(int fd) = 0;
  // Share locks of the whole file on the open file description (not the
  // process): two descriptors opened apart conflict even in one process, and
  // the lock goes with the last descriptor of its description. Shared for
  // readers, exclusive for a writer; not waiting. 0, or -1 with errno EAGAIN
  // (or EACCES) when another holder conflicts. A shared lock needs a
  // descriptor open for reading, an exclusive one a descriptor open for
  // writing. Only programs that take these locks are kept out.
  virtual int ShareLock(int fd, bool exclusive) = 0;
  virtual int ShareUnlock(int fd) = 0;
  // A C stream over a descriptor (fdopen); closing the stream closes the
  // descriptor. Null (errno set) on failure.
  virtual std::FILE* OpenStream(int fd, const char* mode) = 0;
  virtual int CloseStream(std::FILE* stream) = 0;

  // --- paths ---
  // 0 and the facts of the file named exactly so, or -1 (errno set).
  virtual int RawStat(std::string_view exact_path, FileInfo* info) = 0;
  // As RawStat, of the entry itself: a symbolic link is not followed
  // (info->link says it is one); info->bornNanos is filled in too.
  virtual int LinkStat(std::string_view exact_path, FileInfo* info) = 0;
  // As RawStat, after resolving letter case like Open.
  int PathStat(std::string_view path, FileInfo* info);
  // Whether a file is the running user's alone: owned by the effective user
  // and writable by no one else (no write bit for its group or others). A
  // record on disk (a claim, a journal, a lock) and the folders beside it
  // are obeyed only then: in a folder others may write to (mode 1777, a
  // team's drop folder), anyone may have made it.
  bool OwnsAlone(const FileInfo& info);
  // True when both paths reach one existing file (each resolved like Open):
  // the same device and inode.
  bool SameFile(std::string_view a, std::string_view b);
  // True when the path, exactly as given, still names the file open as fd
  // (the same device and inode): a holder of a lock on a file that was
  // removed or replaced meanwhile holds nothing anyone else looks at.
  bool NamesOpenFile(std::string_view exact_path, int fd);
  // Whether this process may write the file now (resolved like Open): the
  // permissions of its effective user, a read-only mount and an immutable
  // file each say no. Nothing is opened.
  virtual bool MayWrite(std::string_view path) = 0;
  virtual int Remove(std::string_view path) = 0;
  virtual int Rename(std::string_view from, std::string_view to) = 0;
  // Sets the modification time of an existing file (resolved like Open) to
  // `nanos` since 1970, as far as its file system keeps it; 0 or -1 (errno
  // set).
  virtual int SetModified(std::string_view path, int64_t nanos) = 0;
  // As SetModified, of the file open as fd: no name is looked up again.
  virtual int SetModifiedOpen(int fd, int64_t nanos) = 0;
  // Makes a folder of the running user's alone (0755, less the process's
  // umask).
  virtual int MakeDirectory(std::string_view path) = 0;
  // A second name for an existing file (a hard link), neither name followed
  // when a link; 0 or -1 (errno set: EEXIST when `to` exists, EPERM or
  // EXDEV where the file system has no such names or the file is another's).
  virtual int Link(std::string_view from, std::string_view to) = 0;
  // A new file that has no name yet, in directory ("." when empty), read and
  // write, permission 0600: a process ended before NameUnnamed names it
  // leaves nothing behind. -1 (errno set: EOPNOTSUPP, EISDIR or EINVAL where
  // the file system makes no such files).
  virtual int OpenUnnamed(std::string_view directory) = 0;
  // Gives the file of OpenUnnamed, open as fd, the name path (in its
  // directory), made exclusively; 0 or -1 (errno set: EEXIST when the name
  // holds anything).
  virtual int NameUnnamed(int fd, std::string_view path) = 0;
  // The permission bits of the file named exactly so (not a link), and its
  // owner and group; 0 or -1 (errno set). Setting the owner needs the
  // privilege to (a user may give a file of its own to a group of its own).
  virtual int SetPermissions(std::string_view exact_path, uint32_t permissions) = 0;
  virtual int SetOwner(std::string_view exact_path, uint32_t owner, uint32_t group) = 0;
  // Whether the running user may write into the folder (make, rename and
  // remove names there), as the system would decide: false (errno set) for
  // a read-only file system or missing permission. Nothing is made.
  virtual bool FolderWritable(std::string_view folder) = 0;
  // Removes an empty folder; 0 or -1 (errno set).
  virtual int RemoveDirectory(std::string_view path) = 0;
  // Makes the entries of a folder durable (the names made, renamed and
  // removed in it), as Sync makes a file's bytes; 0 also where the file
  // system keeps no such sync of a folder, or -1 (errno set).
  virtual int SyncFolder(std::string_view folder) = 0;
  // Names of the entries of a folder, without "." and "..", sorted bytewise;
  // false when the folder cannot be read (errno set).
  virtual bool ListDirectory(std::string_view directory, std::vector<std::string>* names) = 0;
  // The absolute form of a path (existing or not) with '/' separators and no
  // "." or ".." parts; symbolic links of existing parts are followed.
  virtual bool FullPath(std::string_view path, std::string* full) = 0;
  // As FullPath for the folder of a path, with its last part as given: a
  // name to write, whose link (when it is one) a writer replaces, never
  // follows.
  bool FullPathOfName(std::string_view path, std::string* full);
  virtual std::string CurrentDirectory() = 0;
  // Makes a folder the process's current one; 0 or -1 (errno set).
  virtual int ChangeDirectory(std::string_view path) = 0;
  // The full path of the running program's file ("" when unknown).
  virtual std::string ExecutablePath() = 0;

  // The path as given when it exists; otherwise the one entry of its folder
  // whose name equals the last part ignoring ASCII case (the first in
  // bytewise order when several do); otherwise the path as given. Separators
  // are normalised to '/'.
  std::string ResolveExisting(std::string_view path);

  // --- read-only mappings ---
  virtual bool MapFile(int fd, MappedView* view) = 0;
  virtual void Unmap(const MappedView& view) = 0;

  // --- temporary files ---
  // The folder named by TMPDIR, TEMP or TMP (the first set), else ".".
  std::string TempDirectory();
  // Creates a new file directory/prefix<unique>suffix with O_EXCL, read and
  // write, permission 0600. The directory defaults to TempDirectory(). The
  // descriptor, or -1 (errno set); the name goes to *path.
  int CreateTemp(std::string_view directory, std::string_view prefix, std::string_view suffix,
                 std::string* path);
  // As CreateTemp, for the file of OpenUnnamed open as fd: names it
  // directory/prefix<unique>suffix; 0, or -1 (errno set).
  int NameTemp(int fd, std::string_view directory, std::string_view prefix, std::string_view suffix,
               std::string* path);

  // --- process ---
  virtual const char* GetEnv(const char* name) = 0;
  virtual int64_t NowSeconds() = 0;  // seconds since 1970, UTC
  virtual int64_t NowMicros() = 0;   // for durations
  // Seconds east of UTC of the local time zone at the given UTC time.
  virtual int64_t LocalOffset(int64_t utc_seconds) = 0;
  virtual uint64_t AvailableMemory() = 0;               // bytes, 0 when unknown
  virtual int64_t DiskFree(std::string_view path) = 0;  // bytes, -1 when unknown
  virtual uint32_t Random() = 0;                        // a pseudo-random number
  // The identity of the running process with that id (0: this process);
  // false when no process of that id runs on this machine now.
  virtual bool RunOf(int64_t process, RunIdentity* run) = 0;
  // The effective user id of the process.
  virtual uint32_t EffectiveUser() = 0;
  // The id of the running process (a forked child has its own).
  virtual int64_t ProcessId() = 0;

  // The stand-in for a modal message box: the text on stderr, never waiting.
  virtual void ShowMessage(std::string_view title, std::string_view text) = 0;
  // The stand-in for debugger output: stderr when GSB_DEBUG_OUTPUT is set.
  virtual void DebugOutput(std::string_view text) = 0;
  // Whether standard output is a terminal, not a file or a pipe: progress
  // is redrawn in place only there.
  virtual bool StandardOutputIsTerminal() = 0;
};

// An Env that forwards every call; tests derive from it and override a few.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  int Open(std::string_view p, unsigned f, int m) override { return target_.Open(p, f, m); }
  int64_t Read(int fd, void* b, size_t n) override { return target_.Read(fd, b, n); }
  int64_t Write(int fd, const void* b, size_t n) override { return target_.Write(fd, b, n); }
  int64_t ReadAt(int fd, void* b, size_t n, int64_t o) override {
    return target_.ReadAt(fd, b, n, o);
  }
  int64_t WriteAt(int fd, const void* b, size_t n, int64_t o) override {
    return target_.WriteAt(fd, b, n, o);
  }
  int64_t Seek(int fd, int64_t o, int w) override { return target_.Seek(fd, o, w); }
  int Close(int fd) override { return target_.Close(fd); }
  int Truncate(int fd, int64_t n) override { return target_.Truncate(fd, n); }
  int Sync(int fd) override { return target_.Sync(fd); }
  int FileStat(int fd, FileInfo* i) override { return target_.FileStat(fd, i); }
  int LockExclusive(int fd) override { return target_.LockExclusive(fd); }
  int LockShared(int fd) override { return target_.LockShared(fd); }
  int Unlock(int fd) override { return target_.Unlock(fd); }
  int ShareLock(int fd, bool x) override { return target_.ShareLock(fd, x); }
  int ShareUnlock(int fd) override { return target_.ShareUnlock(fd); }
  std::FILE* OpenStream(int fd, const char* m) override { return target_.OpenStream(fd, m); }
  int CloseStream(std::FILE* f) override { return target_.CloseStream(f); }
  int RawStat(std::string_view p, FileInfo* i) override { return target_.RawStat(p, i); }
  int LinkStat(std::string_view p, FileInfo* i) override { return target_.LinkStat(p, i); }
  bool MayWrite(std::string_view p) override { return target_.MayWrite(p); }
  int Remove(std::string_view p) override { return target_.Remove(p); }
  int Rename(std::string_view a, std::string_view b) override { return target_.Rename(a, b); }
  int SetModified(std::string_view p, int64_t n) override { return target_.SetModified(p, n); }
  int SetModifiedOpen(int fd, int64_t n) override { return target_.SetModifiedOpen(fd, n); }
  int MakeDirectory(std::string_view p) override { return target_.MakeDirectory(p); }
  int Link(std::string_view a, std::string_view b) override { return target_.Link(a, b); }
  int OpenUnnamed(std::string_view d) override { return target_.OpenUnnamed(d); }
  int NameUnnamed(int fd, std::string_view p) override { return target_.NameUnnamed(fd, p); }
  int SetPermissions(std::string_view p, uint32_t m) override {
    return target_.SetPermissions(p, m);
  }
  int SetOwner(std::string_view p, uint32_t u, uint32_t g) override {
    return target_.SetOwner(p, u, g);
  }
  bool FolderWritable(std::string_view d) override { return target_.FolderWritable(d); }
  int RemoveDirectory(std::string_view p) override { return target_.RemoveDirectory(p); }
  int SyncFolder(std::string_view d) override { return target_.SyncFolder(d); }
  bool ListDirectory(std::string_view d, std::vector<std::string>* n) override {
    return target_.ListDirectory(d, n);
  }
  bool FullPath(std::string_view p, std::string* f) override { return target_.FullPath(p, f); }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  int ChangeDirectory(std::string_view p) override { return target_.ChangeDirectory(p); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  bool MapFile(int fd, MappedView* v) override { return target_.MapFile(fd, v); }
  void Unmap(const MappedView& v) override { target_.Unmap(v); }
  const char* GetEnv(const char* n) override { return target_.GetEnv(n); }
  int64_t NowSeconds() override { return target_.NowSeconds(); }
  int64_t NowMicros() override { return target_.NowMicros(); }
  int64_t LocalOffset(int64_t s) override { return target_.LocalOffset(s); }
  uint64_t AvailableMemory() override { return target_.AvailableMemory(); }
  int64_t DiskFree(std::string_view p) override { return target_.DiskFree(p); }
  uint32_t Random() override { return target_.Random(); }
  bool RunOf(int64_t p, RunIdentity* r) override { return target_.RunOf(p, r); }
  uint32_t EffectiveUser() override { return target_.EffectiveUser(); }
  int64_t ProcessId() override { return target_.ProcessId(); }
  void ShowMessage(std::string_view t, std::string_view x) override { target_.ShowMessage(t, x); }
  void DebugOutput(std::string_view t) override { target_.DebugOutput(t); }
  bool StandardOutputIsTerminal() override { return target_.StandardOutputIsTerminal(); }

 protected:
  Env& target_;
};

// Installs an Env for the life of the object (tests only; not thread-safe).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// --- what the process makes and removes ---
//
// An observer of the entries the process makes and removes through the
// host's Env (and every Env that forwards to it): told before an entry may
// be made (Open with kCreate, a folder made, a link, a rename onto a name, an
// unnamed file named) and then whether it was, and after a file or folder
// is removed or renamed away. One observer is installed at a time; each call
// asks it first whether it watches (Watching), and does no more when it does
// not, so that a process that watches nothing pays one atomic load a call. A
// run's claim installs one to record what the run makes in its folder before
// it is made (outputs/tempclaim.h).
class EntryObserver {
 public:
  virtual bool Watching() = 0;
  // Before an entry may be made at path: `coming` is what is to take the
  // name (a rename's or a link's source, an unnamed file), null for a file
  // or folder made new (or a file opened with kCreate that exists already).
  // Made or NotMade follows.
  virtual void Making(std::string_view path, const FileInfo* coming) = 0;
  // After the entry at path was made (or opened with kCreate).
  virtual void Made(std::string_view path) = 0;
  // After the entry announced by Making was not made at path.
  virtual void NotMade(std::string_view path) = 0;
  // After the entry at path was removed; `before` is what it was
  // (LinkStat).
  virtual void Gone(std::string_view path, const FileInfo& before) = 0;
  // After the entry at `from` was renamed to `to` (announced by Making);
  // `before` is what it was.
  virtual void Moved(std::string_view from, std::string_view to, const FileInfo& before) = 0;

 protected:
  ~EntryObserver() = default;
};
// Installs the observer (null: none); it must live as long as the process
// may call the Env, as a call under way may still reach the one replaced.
void ObserveEntries(EntryObserver* observer);

// Serialises the processes that write one path: an exclusive lock on the
// path's lock file (LockFileOf), made when missing and removed again by its
// holder, also when a stop signal ends the holder (InstallStopHandlers).
// Acquire waits while another process holds it, at most waitMicros (by
// Env::NowMicros), calling `waiting` once first (so that a program can say
// what it waits for). A lock file found removed after the wait (its holder
// finished meanwhile) is made anew, so two waiters never hold locks on
// different files of one name. The lock file of a holder that was killed
// stays, unlocked, until the next holder takes it over and removes it. A
// file of bytes found at the lock file's name is not one (lock files are
// empty): it is locked all the same, and left. A lock file is made and
// taken only as the running user's alone (Env::OwnsAlone), never through a
// link: one that someone else could have made or written is left alone.
// The longest wait for a lock of a path that another process holds.
inline constexpr int64_t kLockWaitMicros = 60 * 1000 * 1000;

class PathLock {
 public:
  PathLock() = default;
  ~PathLock() { Release(); }
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  // False (errno set) when the lock file cannot be made or locked: ETIMEDOUT
  // when another holder kept it for the whole wait, EPERM when the file at
  // its name is a link or not the running user's alone (it stays as it is).
  bool Acquire(std::string_view path, const std::function<void()>& waiting = {},
               int64_t waitMicros = kLockWaitMicros);
  // Removes the lock file and lets the next waiter in; nothing when not held.
  void Release();
  bool Held() const { return fd_ >= 0; }
  // The lock file of a path: the path + ".lock", its file name fitted
  // (FitName) so that it stays a name the host takes.
  static std::string LockFileOf(std::string_view path);

 private:
  std::string lockPath_;
  int fd_ = -1;
  int stop_ = -1;    // its entry among the names a stop signal removes
  bool own_ = true;  // the lock file is one (empty), to be removed
};

// Points the process's TMPDIR at a folder for the object's life, then puts
// back what was there. Every copy of this layer in the process (those inside
// the shared libraries included) reads it through Env::TempDirectory, so the
// temporary files of every library go there. Make and drop it while one
// thread runs.
class ScopedTempDirectory {
 public:
  explicit ScopedTempDirectory(std::string_view folder);
  ~ScopedTempDirectory();
  ScopedTempDirectory(const ScopedTempDirectory&) = delete;
  ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

// --- stop signals ---
//
// Interrupt (SIGINT), terminate (SIGTERM) and hang-up (SIGHUP) end a program
// that installed the handlers (InstallStopHandlers, once, from its main)
// only after it has removed what is registered here; the signal then ends
// the process as it would have without the handler (its exit status shows
// the signal). A signal the process ignored when the handlers were installed
// (an interrupt of a background job) stays ignored. The removal runs inside
// the handler: it only removes files and empties and removes folders, from
// storage made in advance.

// What a stop removes: one file, or a file with the folder named after it
// ("<file>.d", a run's claim and its folder).
enum class StopRemoval { kFile, kFileAndFolder };
// Registers a path (kPathMax bytes at most); the handle for KeepOnStop, or
// -1 when it cannot be registered (32 paths are registered at most).
int RemoveOnStop(std::string_view path, StopRemoval what);
// The folder "<file>.d" of a file registered with its folder, by its
// identity: a stop removes it, with what is in it (three levels down),
// while its name holds that folder; none is removed before this is given.
void StopRemovesFolder(int handle, uint64_t device, uint64_t inode);
// Drops a registration; -1 is ignored.
void KeepOnStop(int handle);
void InstallStopHandlers();

// Signals a test raises at its own process (kKill: as kill -9, which no
// handler sees).
enum class Signal { kHangUp, kInterrupt, kKill, kTerminate };
void RaiseSignal(Signal signal);

// --- the terminal ---

// Whether standard input is a terminal: a program that reads it line by
// line says what it waits for there.
bool StandardInputIsTerminal();

// --- child processes (tests and tools) ---

// Runs body in a forked copy of the process, which ends with body's result
// as its exit value (125 when an exception leaves body) and runs no exit
// handlers. The child starts with nothing
// registered for removal on a stop signal (what the parent registered is
// the parent's). The child's id, or -1.
int64_t StartChild(const std::function<int()>& body);
// Waits for a child of StartChild: its exit value, or -1 when it did not
// end normally.
int WaitChild(int64_t child);
// Waits for a child of StartChild; true when the signal ended it.
bool WaitChildSignalled(int64_t child, Signal signal);

// --- contained children ---
//
// Work that may loop, grow or crash on what it is given (a foreign library
// reading a damaged file) runs in a forked copy of the process, bounded, and
// sends its results back through a pipe. Whatever the work does, the caller
// gets its results or learns that it failed, within the limits.

struct ContainLimits {
  int64_t cpuSeconds = 10;            // processor time (the kernel ends the child)
  int64_t wallSeconds = 60;           // time on the clock, for a child that waits
  uint64_t memoryBytes = 256u << 20;  // memory the child may add to what it starts with
  uint64_t outputBytes = 64u << 20;   // the results it may send
  size_t noiseBytes = 4096;           // what it writes on stdout and stderr: the first bytes kept
};

enum class ContainEnd {
  kDone,        // the child ended by itself (see exitCode)
  kDied,        // a signal ended it (a crash)
  kOverran,     // it passed a limit and was ended
  kStopped,     // the receiver asked for no more and it was ended
  kNotStarted,  // no child could be made (errno set)
};

struct ContainResult {
  ContainEnd end = ContainEnd::kNotStarted;
  int exitCode = -1;          // kDone: what body returned
  std::string noise;          // the first noiseBytes of its stdout and stderr
  uint64_t noiseDropped = 0;  // the bytes of them past those
};

// Runs body in a forked child and passes what it writes to its descriptor
// to receive, piece by piece, as it comes; receive returns false to end the
// child. The child's stdout and stderr come back as noise (never the
// caller's streams), its faults end it without running the process's own
// fault handlers or writing a core, and it ends with the caller's process.
// Memory is counted as the child's resident size above the caller's when
// the child starts (the pages they share count once), and the child may
// also reserve no more than that much address space above its own. Fork
// copies only the calling thread: call it while the process runs one thread,
// or while no other holds a lock that body needs.
ContainResult RunContained(const std::function<int(int out)>& body, const ContainLimits& limits,
                           const std::function<bool(std::string_view piece)>& receive);

// --- the host's limits of names ---

// The longest path the host accepts, without its ending NUL, and the longest
// name of one folder entry.
inline constexpr size_t kPathMax = 4095;
inline constexpr size_t kNameMax = 255;

// --- pure helpers (no system calls) ---

// '\' becomes '/'.
std::string NormalizeSeparators(std::string_view path);
// The 32-bit FNV-1a hash of size bytes, taken one byte at a time (offset
// basis 2166136261, prime 16777619). Names made by FitName and the sums of
// the run claims' records lie on disk with it, so it never changes.
uint32_t Fnv1a(const void* bytes, size_t size);
// name itself when it has at most limit bytes (limit at least 16);
// otherwise its first bytes, cut before a character of UTF-8, then "~" and
// eight hexadecimal digits of a hash of the whole name, limit bytes at most
// in all. One name always gives the same result, so a shortened name is
// found again; two names that differ almost never give the same one.
std::string FitName(std::string_view name, size_t limit);
// Where a path's parts begin, the one scan of a path for its folder, stem
// and extension: name, the position after the last separator (0 when there
// is none); dot, the position of the last '.' at or after name (npos when
// there is none: a dot at name itself counts). The dot is the inherited
// libraries' rule (StemBeforeLastDot below); StemOf and ExtensionOf read it
// by the rule of everything else.
struct PathParts {
  size_t name = 0;
  size_t dot = std::string_view::npos;
};
// separators are the characters that end a folder's name ("/\\", and ':'
// too where a drive letter may stand). With isLeadByte, a byte for which it
// is true begins a two-byte character whose second byte is neither a
// separator nor a dot (the map tables' double-byte code pages).
PathParts SplitPath(std::string_view path, std::string_view separators = "/\\",
                    bool (*isLeadByte)(const char* at) = nullptr);
// The folder part of a path, up to and without its last separator ("." when
// there is none, "/" for a file in the root).
std::string DirectoryOf(std::string_view path);
// The part after the last separator.
std::string_view BaseNameOf(std::string_view path);

// The stem and extension of a path's file name (the part after its last
// '/' or '\'), the one rule of the programs and of every file name they
// make or look for beside another: the extension is what follows the last
// '.' of the file name, unless that '.' is the name's first character. A
// name whose only dot begins it (".gsb", ".profile") is all stem and has
// no extension, as the host's hidden files have none; a dot in a folder's
// name starts nothing; a name that ends in a dot has an empty extension
// after it. StemOf(path) + ExtensionWithDot(path) is always the path.
//
//   path           StemOf        ExtensionOf   ExtensionWithDot
//   "d/a.b.shp"    "d/a.b"       "shp"         ".shp"
//   "d.d/file"     "d.d/file"    ""            ""
//   ".gsb"         ".gsb"        ""            ""
//   "d/..gsb"      "d/."         "gsb"         ".gsb"
//   "out."         "out"         ""            "."
//   "a\\b.c/d.e"   "a\\b.c/d"    "e"           ".e"
std::string_view StemOf(std::string_view path);
// The extension without its dot.
std::string_view ExtensionOf(std::string_view path);
std::string_view ExtensionWithDot(std::string_view path);
// Whether the path's extension (as ExtensionOf) is extension, given without
// its dot, in any ASCII letter case: HasExtension("A.SHP", "shp").
bool HasExtension(std::string_view path, std::string_view extension);

// The inherited libraries' rule, which their interfaces keep (the base
// library's FileExtension, the table library's GetPathParts and companion
// files, the map-table library's paths and journal, the xBase engine's
// names): the extension begins at the last '.' of the file name even when
// that '.' begins it, so ".dbf" is an empty stem with the extension ".dbf",
// and its index ".cdx". Where a table of such a library is named, the names
// beside it follow this rule, as the library makes them.
// StemBeforeLastDot(path) + ExtensionFromLastDot(path) is the path.
std::string_view StemBeforeLastDot(std::string_view path);
// The extension with its dot; empty when the file name has no '.'.
std::string_view ExtensionFromLastDot(std::string_view path);
// '/' joined between the two unless dir is empty or already ends in one.
std::string JoinPath(std::string_view dir, std::string_view name);

// ASCII-only case folding and comparison; never locale-dependent.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline bool AsciiIsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool AsciiIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool AsciiIsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool AsciiIsLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool AsciiIsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp after folding A-Z to a-z.
int AsciiCompareIgnoreCase(std::string_view a, std::string_view b);

// Wildcard match of the system's file searches: '*' any run, '?' one
// character, letters compared ignoring ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The English text of an errno value (independent of the host's locale),
// one line.
std::string ErrnoText(int error);
// Why no new file could be made in folder, the errno of the failure given:
// its ErrnoText, except that ENOENT from a folder that is there (as /proc's
// and /sys's file systems answer) reads "the folder takes no new files".
std::string NewFileErrorText(std::string_view folder, int error);

}  // namespace platform
