// The parts of Env that are built from its own primitives, and the pure path
// and text helpers.
#include "platform/env.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

namespace platform {

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string FitName(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x", unsigned(hash));
  size_t cut = limit > 9 ? limit - 9 : 0;
  // Not inside a character: its continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + tail;
}

std::string DirectoryOf(std::string_view path) {
  std::string p = NormalizeSeparators(path);
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string_view BaseNameOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out = NormalizeSeparators(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += NormalizeSeparators(name);
  return out;
}

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

int AsciiCompareIgnoreCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
    unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative match with one backtrack point for the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string Env::ResolveExisting(std::string_view path) {
  std::string given = NormalizeSeparators(path);
  if (given.empty()) return given;
  FileInfo info;
  int saved = errno;
  if (RawStat(given, &info) == 0) return given;
  std::string dir = DirectoryOf(given);
  std::string_view base = BaseNameOf(given);
  std::vector<std::string> names;
  if (base.empty() || !ListDirectory(dir, &names)) {
    errno = saved;
    return given;
  }
  const std::string* found = nullptr;
  for (const auto& name : names) {
    if (!found && AsciiEqualsIgnoreCase(name, base)) found = &name;
  }
  errno = saved;
  if (!found) return given;
  return given.find('/') == std::string::npos ? *found : JoinPath(dir, *found);
}

int64_t Env::WriteAtGather(int fd, const WritePiece* pieces, int count, int64_t offset) {
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    int64_t n = WriteAt(fd, pieces[i].data, pieces[i].size, offset + done);
    if (n < 0) return done ? done : -1;
    done += n;
    if (size_t(n) != pieces[i].size) break;
  }
  return done;
}

int Env::PathStat(std::string_view path, FileInfo* info) {
  // A path that exists as given is the common case: its stat is the answer,
  // without resolving first and looking a second time.
  std::string given = NormalizeSeparators(path);
  if (!given.empty() && RawStat(given, info) == 0) return 0;
  return RawStat(ResolveExisting(given), info);
}

bool Env::SameFile(std::string_view a, std::string_view b) {
  FileInfo one, two;
  if (PathStat(a, &one) != 0 || PathStat(b, &two) != 0) return false;
  return one.device == two.device && one.inode == two.inode;
}

bool Env::NamesOpenFile(std::string_view exact_path, int fd) {
  FileInfo held, named;
  return FileStat(fd, &held) == 0 && RawStat(exact_path, &named) == 0 &&
         held.device == named.device && held.inode == named.inode;
}

std::string Env::TempDirectory() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = GetEnv(name);
    if (value && *value) return NormalizeSeparators(value);
  }
  return ".";
}

int Env::CreateTemp(std::string_view directory, std::string_view prefix, std::string_view suffix,
                    std::string* path) {
  std::string dir = directory.empty() ? TempDirectory() : NormalizeSeparators(directory);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string unique;
    uint32_t r = Random();
    for (int i = 0; i < 6; ++i) {
      unique += kLetters[r % 36];
      r = r / 36 + Random() % 7;
    }
    std::string name = JoinPath(dir, std::string(prefix) + unique + std::string(suffix));
    int fd = Open(name, kReadWrite | kCreate | kExclusive, 0600);
    if (fd >= 0) {
      *path = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string PathLock::LockFileOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(0, start)) + FitName(path.substr(start), kNameMax - 5) + ".lock";
}

bool PathLock::Acquire(std::string_view path) {
  Release();
  Env& env = Env::Current();
  for (;;) {
    const std::string name = env.ResolveExisting(LockFileOf(path));
    const int fd = env.Open(name, kReadWrite | kCreate, 0666);
    if (fd < 0) return false;
    if (env.LockExclusiveWaiting(fd) != 0) {
      const int saved = errno;
      env.Close(fd);
      errno = saved;
      return false;
    }
    // The holder before us removes the file before it unlocks: a lock on a
    // removed file guards nothing.
    FileInfo held, named;
    if (env.FileStat(fd, &held) == 0 && env.RawStat(name, &named) == 0 &&
        held.device == named.device && held.inode == named.inode) {
      lockPath_ = name;
      fd_ = fd;
      // Only a held lock file is ours to remove on a stop.
      stop_ = RemoveOnStop(name, StopRemoval::kFile);
      return true;
    }
    env.Close(fd);
  }
}

void PathLock::Release() {
  if (fd_ < 0) return;
  Env& env = Env::Current();
  // Dropped first: once the file is gone a waiter may make and hold a new
  // one of the same name, which a stop of ours must not remove.
  KeepOnStop(stop_);
  stop_ = -1;
  env.Remove(lockPath_);
  env.Close(fd_);
  fd_ = -1;
  lockPath_.clear();
}

// --- TempClaim ---

namespace {

constexpr size_t kUniqueLength = 6;  // as CreateTemp makes them

bool IsUniquePart(std::string_view text) {
  if (text.size() != kUniqueLength) return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || AsciiIsDigit(c))) return false;
  return true;
}

// Removes a file, or a folder with the files in it.
// A folder is emptied two levels deep: a claim's folder, and the folders a
// replace of a table the run makes keeps beside it (platform/replace.h).
void RemoveEntry(Env& env, const std::string& path, int depth = 0) {
  if (env.Remove(path) == 0) return;
  FileInfo info;
  if (depth > 1 || env.RawStat(path, &info) != 0 || !info.directory) return;
  std::vector<std::string> names;
  if (env.ListDirectory(path, &names))
    for (const std::string& name : names) RemoveEntry(env, JoinPath(path, name), depth + 1);
  env.RemoveDirectory(path);
}

// Removes the files of the claim named claim in dir (not the claim).
void RemoveClaimFiles(Env& env, const std::string& dir, const std::string& claim) {
  std::vector<std::string> names;
  if (!env.ListDirectory(dir, &names)) return;
  const std::string prefix = claim + ".";
  for (const std::string& name : names)
    if (name.compare(0, prefix.size(), prefix) == 0) RemoveEntry(env, JoinPath(dir, name));
}

}  // namespace

void TempClaim::RemoveLeftovers(std::string_view directory, std::string_view prefix) {
  Env& env = Env::Current();
  const std::string dir = directory.empty() ? std::string(".") : NormalizeSeparators(directory);
  std::vector<std::string> names;
  if (prefix.empty() || !env.ListDirectory(dir, &names)) return;
  // Each claim's name, and whether the claim itself is there.
  std::map<std::string, bool> claims;
  for (const std::string& name : names) {
    if (name.size() < prefix.size() + kUniqueLength || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string claim = name.substr(0, prefix.size() + kUniqueLength);
    if (!IsUniquePart(std::string_view(claim).substr(prefix.size()))) continue;
    if (name.size() == claim.size())
      claims[claim] = true;
    else if (name[claim.size()] == '.')
      claims.emplace(claim, false);
  }
  for (const auto& [claim, present] : claims) {
    const std::string path = JoinPath(dir, claim);
    if (!present) {
      RemoveClaimFiles(env, dir, claim);
      continue;
    }
    // Taken under the lock its owner would hold: a live owner keeps us out;
    // a claim made anew under the name meanwhile is not the one we hold.
    const int fd = env.Open(path, kReadWrite);
    if (fd < 0) continue;
    if (env.ShareLock(fd, true) == 0 && env.NamesOpenFile(path, fd)) {
      RemoveClaimFiles(env, dir, claim);
      env.Remove(path);
    }
    env.Close(fd);
  }
}

bool TempClaim::Make(std::string_view directory, std::string_view prefix) {
  Remove();
  Env& env = Env::Current();
  const std::string dir = directory.empty() ? std::string(".") : NormalizeSeparators(directory);
  RemoveLeftovers(dir, prefix);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path;
    const int fd = env.CreateTemp(dir, prefix, "", &path);
    if (fd < 0) return false;
    // Another run's sweep may have taken the new claim for a leftover
    // before it was locked: it is ours only while its name reaches the
    // file we hold.
    if (env.ShareLock(fd, true) == 0 && env.NamesOpenFile(path, fd)) {
      fd_ = fd;
      path_ = path;
      stop_ = RemoveOnStop(path_, StopRemoval::kClaim);
      return true;
    }
    env.Close(fd);
  }
  errno = EAGAIN;
  return false;
}

std::string TempClaim::Folder() {
  if (fd_ < 0) {
    errno = EBADF;
    return std::string();
  }
  if (folder_.empty()) {
    const std::string folder = path_ + ".d";
    if (Env::Current().MakeDirectory(folder) != 0) return std::string();
    folder_ = folder;
  }
  return folder_;
}

std::string TempClaim::MakeFolder(std::string_view directory, std::string_view prefix) {
  std::string folder;
  if (Make(directory, prefix)) folder = Folder();
  if (folder.empty()) {
    const int error = errno;
    Remove();
    errno = error;
  }
  return folder;
}

void TempClaim::Remove() {
  if (fd_ < 0) return;
  Env& env = Env::Current();
  RemoveClaimFiles(env, DirectoryOf(path_), std::string(BaseNameOf(path_)));
  KeepOnStop(stop_);
  stop_ = -1;
  env.Remove(path_);
  env.Close(fd_);
  fd_ = -1;
  path_.clear();
  folder_.clear();
}

std::string ClaimPrefixOf(std::string_view output, std::string_view marker) {
  std::string stem(BaseNameOf(output));
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  const size_t used = marker.size() + kUniqueLength + kClaimFileRoom;
  return FitName(stem, kNameMax - used) + std::string(marker);
}

}  // namespace platform
