// The file table's record and the helpers the file layer (file.cpp) and the
// path and table code (path.cpp) share. Internal to the foundation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mapfile/foundation/file.h"

namespace layerio {

// What a close saw of the file's path: a later open that sees anything else
// knows the file was rewritten or replaced meanwhile.
struct FileStamp {
  int64_t size;
  uint64_t device;
  uint64_t inode;
  int64_t modified;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// The stamp's state: none recorded yet, recorded, or stat failed at close.
enum FileStampState : int8_t { kStampNone = 0, kStampKept = 1, kStampFailed = -1 };

struct FileEntry {
  FileNameRec* name;   // owned
  std::FILE* stream;   // a text handle's stream, else null
  int32_t descriptor;  // a binary handle's descriptor; -1 none (text handles too)
  int32_t idleAge;
  int8_t charset;
  int8_t stampState;
  uint32_t flags;  // see the kEntry constants
  int64_t position;
  int64_t size;
  FileStamp stamp;
  // The pager's group the file belongs to (FileGroupMake), 0 none: its
  // dirty pages are written when the pager lets them (FilePager below).
  int32_t group;
  // The size of the file on disk (of a binary handle): what the host holds
  // past `size` is no byte of the file.
  int64_t diskSize;
};

inline constexpr uint32_t kEntryCountMask = 0x3FF;
inline constexpr int kEntryModeShift = 10;
inline constexpr uint32_t kEntryModeMask = 3u << kEntryModeShift;
inline constexpr uint32_t kEntryInUse = 1u << 12;
inline constexpr uint32_t kEntryText = 1u << 13;
// Something was written to the file since its stamp was last taken or
// checked: the close takes it again.
inline constexpr uint32_t kEntryWritten = 1u << 14;

inline int EntryCount(const FileEntry& e) { return int(e.flags & kEntryCountMask); }
inline void EntrySetCount(FileEntry& e, int n) {
  e.flags = (e.flags & ~kEntryCountMask) | (uint32_t(n) & kEntryCountMask);
}
inline int EntryMode(const FileEntry& e) {
  return int((e.flags & kEntryModeMask) >> kEntryModeShift);
}
inline bool EntryHolds(const FileEntry& e) { return e.descriptor >= 0 || e.stream != nullptr; }

// The entry of a handle without reporting anything; null when invalid.
FileEntry* FileEntryOf(FileHandle handle);
// The entry's full path as written ('/' separators), "" when invalid.
std::string FileEntryPath(FileHandle handle);
// Closes the entry's descriptor or stream; dirty pages are written first
// when writeDirty is set, else dropped. The open count stays.
void FileEntryCloseOS(FileHandle handle, bool writeDirty);
// Removes the handle's pages from the cache without writing them.
void FileCacheDiscard(FileHandle handle);
// The file leaves its group, whose change forgets it (before its entry is
// released or its file removed).
void FileGroupDetach(FileHandle handle);
// Pushes error code with the entry's name (or the given text).
void FilePushNamed(int16_t code, const char* name);
// Pushes the error an open of the file at path in mode met (the system's
// error number, or kFileFailHeld, kFileFailReadOnly): 370 (not there, or no
// room), 825 (refused: read only, not the user's, held by another), 369
// (there already), else 371 with the number; each with the path and why
// (FileFailureText), but 371, whose arguments are the number and the path.
// A refusal in create mode is left to the caller (nothing pushed), as the
// file layer's creates are silent but for a missing folder or a full disk.
void FilePushOpenFailure(const std::string& path, int mode, int error);
// Pushes 371 with the errno and the text (ENAMETOOLONG for the path limits).
void FilePushErrno(int error, const char* name);

// ===== The pager's seam ======================================================
//
// The pager (pager.h) stands above the file layer and owns the write path
// of a group's files: which of their dirty pages may reach the disk when,
// the journal, the commit and the playback. The cache only holds their
// pages. What the pager asks of the cache is below; what the cache asks of
// the pager, before it spills a page of a group's file or before that
// file's bytes change or reach its descriptor, is FilePager, which the
// pager installs with its first group (as a database's page cache calls
// its pager back before it writes a dirty page).

// When a dirty page may be written, as the pager classes it. Every page of
// a file outside a group is of the first class; a group's file's pages are
// new (past its committed size: they may go whenever the cache needs
// room), old (changed bytes it had at its commit) or its header (both
// written only by a commit, which the cache keeps aside until then).
enum PageClass : unsigned { kClassNew = 1, kClassOld = 2, kClassHead = 4, kClassAll = 7 };

// Writes one handle's dirty pages of the classes asked for, class by class
// and each in file order; false at the first failure. True without a cache.
bool CacheFlushClasses(FileHandle handle, unsigned classes);
// Whether the handle has pages not yet written, cached or aside.
bool CacheHasDirty(FileHandle handle);
// The page's bytes wherever they are now: in the cache, aside, or only on
// disk (read into `buffer`, kFilePageSize bytes); null when they cannot be
// read. *valid is the count of the page's bytes the file holds.
const unsigned char* CachePageBytes(FileHandle handle, FileEntry& e, int64_t page,
                                    unsigned char* buffer, int32_t* valid);
// The bytes the page's next write puts on disk when it is dirty (cached or
// aside), the cache's order untouched; null when it is not dirty.
const unsigned char* CacheDirtyPage(FileHandle handle, int64_t page, int32_t* valid);

// A page about to be written: its bytes, `valid` of them from its start.
struct PageWrite {
  const unsigned char* bytes;
  int32_t valid;
};

class FilePager {
 public:
  // The class of a dirty page of a group's file (PageClass): the cache
  // spills only new pages, and keeps the others aside for the commit.
  virtual unsigned ClassOf(FileHandle handle, const FileEntry& e, int64_t page) = 0;
  // Before bytes of a guarded file reach its descriptor (its pages from
  // `first`, `count` of them, each as `pages` gives it, or null for bytes
  // that reach no page the file held at its commit), the file then holding
  // at most `reach` bytes on disk: false when the pager cannot let them.
  virtual bool BeforeWrite(FileHandle handle, FileEntry& e, int64_t first, int64_t count,
                           const PageWrite* pages, int64_t reach) = 0;
  // Whether a change of the page must keep its committed bytes first (the
  // cache then reads the page whole before a whole-page write).
  virtual bool WantsImage(FileHandle handle, const FileEntry& e, int64_t page) = 0;
  // The page's bytes (as cached, `valid` of them) are about to change.
  virtual void KeepImage(FileHandle handle, const FileEntry& e, int64_t page,
                         const unsigned char* bytes, int32_t valid) = 0;
  // The file's size changes from oldSize to size; inCache: only in the
  // cache (the host holds none of the bytes cut). False when the pager
  // cannot let it.
  virtual bool BeforeResize(FileHandle handle, FileEntry& e, int64_t oldSize, int64_t size,
                            bool inCache) = 0;
  // The file leaves its group (FileGroupDetach).
  virtual void Detach(FileHandle handle) = 0;
  // Every group ends, a change under way left to its journal (the layer
  // shuts down).
  virtual void EndAll() = 0;

 protected:
  ~FilePager() = default;
};

// The file layer's process-wide state (file.cpp): the file table and the
// cache.
struct FileLayerState {
  FileEntry* fileTable = nullptr;
  int32_t fileTableSize = 0;  // entries allocated
  FileCache* fileCache = nullptr;
  int32_t fileDescriptors = 0;
  int32_t fileDescriptorLimit = kFileDefaultDescriptorLimit;
  uint32_t writeFailures = 0;  // FileWriteFailures
  int lastWriteError = 0;      // FileLastWriteError
  FilePager* pager = nullptr;  // installed by the pager's first group
};
extern FileLayerState gFileLayerState __attribute__((visibility("hidden")));
inline FileLayerState& FileLayer() { return gFileLayerState; }

}  // namespace layerio
