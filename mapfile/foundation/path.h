// Paths, directories, temporary files and file kinds.
//
// Paths are written with '/', and '\' is read as a separator too; there are
// no drive letters. Full paths are at most the host's path limit and names
// at most its name limit: a path function whose result would be longer
// fails (error 371 with ENAMETOOLONG) instead of cutting it, since a cut
// path can name another file. Buffers that receive a path hold
// kPathCapacity bytes.
//
// Names are compared exactly (the directory pool, the file table, the
// duplicate check, FileMove); only opening an existing file, FileExists and
// FileStat find it ignoring letter case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapfile/foundation/file.h"

namespace layerio {

inline constexpr int kFileKindCount = 90;
inline constexpr size_t kPathCapacity = 4096;  // the host's path limit and its NUL
inline constexpr size_t kNameCapacity = 256;   // the host's name limit and its NUL

struct FileKindRec {
  const char* extension;  // null: none
  uint16_t forced;        // 1: applied to every path of the kind
};
const FileKindRec& FileKindInfo(int kind);

// The path functions answer 1, or 0 when the result would pass a limit.
int16_t PathFull(char* path);
int16_t PathSplit(char* path, char* name);
int16_t PathTrimName(char* path);
uint32_t PathInternDir(const char* directory);
char* FileNameRecDir(const FileNameRec* record, char* out);
char* FileNameRecPath(const FileNameRec* record, char* out);
int16_t FileNameRecFromPath(const char* path, FileNameRec* out, int kind);
int16_t PathSetExtension(char* path, const char* extension);
// The '.' that begins the extension of the path's file name, as every path
// function here reads it (its last '.', one that begins the name too, never
// the trail byte of a double-byte character), or null when it has none.
const char* PathExtension(const char* path);
char* PathForKind(char* out, const char* path, int kind);
int16_t PathSetKindExtension(char* path, int kind);
char* PathForTableFile(char* out, const char* path);
char* PathToAlias(const char* path, char* out);
int16_t PathRelativeToFile(char* path, FileHandle handle);
FileHandle FileTableAddName(const char* path, int kind);
FileHandle FileTableAddAny(const char* path, int kind);
FileHandle FileTableFind(const char* path, int kind);
FileHandle FileTableAddCompanion(FileHandle handle, const char* path, int kind);
void FileRelease(FileHandle handle);
// Releases every entry (library shutdown and tests).
void FileTableReleaseAll();
char* FilePath(FileHandle handle, char* out);
// The entry's full path with its name as the file there has it: an open
// finds an existing file ignoring letter case, so a message about the file
// names it as the user sees it ("t.dat", where its kind gives "t.DAT");
// the path as entered when nothing is there.
char* FilePathFound(FileHandle handle, char* out);
char* FileDir(FileHandle handle, char* out);
char* FileBaseName(FileHandle handle, char* out);
char* FilePathRelative(FileHandle handle, char* out, FileHandle reference);
// Nanoseconds since 1970; 0 when the file cannot be read.
int64_t FileModTime(FileHandle handle);
int16_t FileExists(const char* path, int kind);
int16_t FileCloseAndRemove(FileHandle handle);
int16_t FileMove(FileHandle* handle, const char* newPath, int kind);
int16_t FileRemoveSet(const FileHandle* handles, int count);
// Claims a new empty file "~MAPnnnn.TMP" in the directory (the temporary
// directory when null: the current one) and gives its full path; null when
// none could be made. The process holds the name (a lock of its own on the
// file) while the name holds the file it made, and its claim in the
// directory (outputs::TempClaim, "~MAP-claim-<unique>") records the file,
// so that a sweep after the process is gone removes it, and never a file
// of that name that no claim records.
char* TempFileName(char* out, const char* directory);
// Claims a name as TempFileName does and moves the file at `path` onto it;
// the claim then holds and records that file (recorded before the rename,
// so that a process ended at it leaves the name recorded with what it
// holds). The claim's path, or null with nothing moved (errno set).
char* TempFileAside(char* out, const char* directory, const char* path);
// Moves an entry's file aside in its folder onto a claimed temporary name
// ("~MAPnnnn" with the kind's extension where the kind forces one, else
// ".TMP"), recorded as TempFileAside records it, and gives the caller's
// variable the entry of the new name: 1, or 0 with the file where it was.
int16_t FileMoveAside(FileHandle* handle);
// Lets go of the temporary names whose name no longer holds the file made
// (renamed into place or removed), and of a folder's claim with its last.
void TempNamesPrune() noexcept;
// Removes from the directory what the claims of processes that are gone
// recorded (outputs::TempClaim::RemoveLeftovers); the claims of live
// processes stay, and so does every name no claim records.
void TempClaimsSweep(const char* directory);
int16_t FileFindInDirs(char* name, int kind);
// The save area holds kPathCapacity bytes.
int16_t DirEnterFileDir(FileHandle handle, char* saveArea);
int16_t DirSetCurrent(const char* saveArea);
int16_t ProgramDirInit();
uint32_t ProgramDir();
uint32_t DefaultDir();

// Attributes of a search: 1 read-only, 2 hidden (a name beginning with '.'),
// 16 folder; a file with none counts as 128 (normal).
inline constexpr uint32_t kFileAttrReadOnly = 1;
inline constexpr uint32_t kFileAttrHidden = 2;
inline constexpr uint32_t kFileAttrDirectory = 16;
inline constexpr uint32_t kFileAttrNormal = 128;
struct FileSearchList;
struct FileSearch {
  uint32_t attributeMask;
  char name[kNameCapacity];  // the name found
  FileSearchList* list;      // the folder's entries; freed when the search ends
};
// 1 and the first match's name, or 0. A search that is left before
// FileFindNext gives 0 is ended with FileFindClose.
int16_t FileFindFirst(const char* pattern, uint32_t attributeMask, FileSearch* search);
int16_t FileFindNext(FileSearch* search);
void FileFindClose(FileSearch* search);

// The paths' process-wide state (path.cpp): the directory texts and the
// temporary names' counter.
struct PathState {
  char* dirPool = nullptr;  // NUL-ended directory texts from offset 1
  uint32_t dirPoolUsed = 0;
  uint32_t dirPoolSize = 0;
  uint32_t programDir = 0;
  uint32_t defaultDir = 0;
  uint32_t tempDir = 0;  // 0: temporary names go to the current directory
  int32_t tempCounter = 0;
};
extern PathState gPathState __attribute__((visibility("hidden")));
inline PathState& Paths() { return gPathState; }

}  // namespace layerio
