// The parts of Env that are built from its own primitives, and the pure path
// and text helpers.
#include "platform/env.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace platform {

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

uint32_t Fnv1a(const void* bytes, size_t size) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ at[i]) * 16777619u;
  return hash;
}

std::string FitName(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x", unsigned(Fnv1a(name.data(), name.size())));
  size_t cut = limit > 9 ? limit - 9 : 0;
  // Not inside a character: its continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + tail;
}

PathParts SplitPath(std::string_view path, std::string_view separators,
                    bool (*isLeadByte)(const char* at)) {
  PathParts parts;
  for (size_t i = 0; i < path.size(); ++i) {
    if (isLeadByte && i + 1 < path.size() && isLeadByte(path.data() + i)) {
      ++i;
    } else if (separators.find(path[i]) != std::string_view::npos) {
      parts.name = i + 1;
      parts.dot = std::string_view::npos;
    } else if (path[i] == '.') {
      parts.dot = i;
    }
  }
  return parts;
}

std::string DirectoryOf(std::string_view path) {
  const std::string p = NormalizeSeparators(path);
  const size_t name = SplitPath(p).name;
  if (name == 0) return ".";
  if (name == 1) return "/";
  return p.substr(0, name - 1);
}

std::string_view BaseNameOf(std::string_view path) { return path.substr(SplitPath(path).name); }

namespace {

// Where the extension's dot stands by the rule of StemOf (npos when the
// file name has none): a dot that begins the name starts no extension.
size_t ExtensionDot(std::string_view path) {
  const PathParts parts = SplitPath(path);
  return parts.dot == parts.name ? std::string_view::npos : parts.dot;
}

}  // namespace

std::string_view StemOf(std::string_view path) { return path.substr(0, ExtensionDot(path)); }

std::string_view ExtensionOf(std::string_view path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

std::string_view ExtensionWithDot(std::string_view path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
}

bool HasExtension(std::string_view path, std::string_view extension) {
  return ExtensionDot(path) != std::string_view::npos &&
         AsciiEqualsIgnoreCase(ExtensionOf(path), extension);
}

std::string_view StemBeforeLastDot(std::string_view path) {
  return path.substr(0, SplitPath(path).dot);
}

std::string_view ExtensionFromLastDot(std::string_view path) {
  const size_t dot = SplitPath(path).dot;
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot);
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
    if (p < pattern.size() &&
        (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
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

bool Env::OwnsAlone(const FileInfo& info) {
  return info.owner == EffectiveUser() && (info.permissions & 022) == 0;
}

bool Env::FullPathOfName(std::string_view path, std::string* full) {
  const std::string given = NormalizeSeparators(path);
  const std::string_view name = BaseNameOf(given);
  if (name.empty() || name == "." || name == "..") return FullPath(given, full);
  std::string folder;
  if (!FullPath(DirectoryOf(given), &folder)) return false;
  *full = JoinPath(folder, name);
  return true;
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

namespace {

// Tries names directory/prefix<unique>suffix until make takes one (0) or
// fails otherwise than with EEXIST; the name made goes to *path.
int TryTempNames(Env& env, std::string_view directory, std::string_view prefix,
                 std::string_view suffix, const std::function<int(const std::string&)>& make,
                 std::string* path) {
  std::string dir = directory.empty() ? env.TempDirectory() : NormalizeSeparators(directory);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string unique;
    uint32_t r = env.Random();
    for (int i = 0; i < 6; ++i) {
      unique += kLetters[r % 36];
      r = r / 36 + env.Random() % 7;
    }
    std::string name = JoinPath(dir, std::string(prefix) + unique + std::string(suffix));
    const int made = make(name);
    if (made >= 0) {
      *path = name;
      return made;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int Env::CreateTemp(std::string_view directory, std::string_view prefix, std::string_view suffix,
                    std::string* path) {
  return TryTempNames(
      *this, directory, prefix, suffix,
      [&](const std::string& name) { return Open(name, kReadWrite | kCreate | kExclusive, 0600); },
      path);
}

int Env::NameTemp(int fd, std::string_view directory, std::string_view prefix,
                  std::string_view suffix, std::string* path) {
  return TryTempNames(
      *this, directory, prefix, suffix,
      [&](const std::string& name) { return NameUnnamed(fd, name); }, path);
}

std::string PathLock::LockFileOf(std::string_view path) {
  const size_t start = SplitPath(path).name;
  return std::string(path.substr(0, start)) + FitName(path.substr(start), kNameMax - 5) + ".lock";
}

bool PathLock::Acquire(std::string_view path, const std::function<void()>& waiting,
                       int64_t waitMicros) {
  Release();
  Env& env = Env::Current();
  bool said = false;
  const int64_t deadline = env.NowMicros() + std::max<int64_t>(waitMicros, 0);
  for (;;) {
    const std::string name = env.ResolveExisting(LockFileOf(path));
    const int fd = env.Open(name, kReadWrite | kCreate | kNoFollow, 0644);
    if (fd < 0) {
      if (errno == ELOOP) errno = EPERM;
      return false;
    }
    // A lock file someone else made, or could write, guards nothing of ours.
    FileInfo held;
    if (env.FileStat(fd, &held) != 0 || !env.OwnsAlone(held)) {
      env.Close(fd);
      errno = EPERM;
      return false;
    }
    int locked;
    while ((locked = env.LockExclusive(fd)) != 0 &&
           (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)) {
      if (waiting && !said) {
        said = true;
        waiting();
      }
      if (env.NowMicros() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (locked != 0) {
      const int saved = errno == EWOULDBLOCK || errno == EAGAIN ? ETIMEDOUT : errno;
      env.Close(fd);
      errno = saved;
      return false;
    }
    // The holder before us removes the file before it unlocks: a lock on a
    // removed file guards nothing.
    FileInfo named;
    if (env.FileStat(fd, &held) == 0 && env.LinkStat(name, &named) == 0 && !named.link &&
        held.device == named.device && held.inode == named.inode) {
      lockPath_ = name;
      fd_ = fd;
      // A lock file is empty: a file of bytes at its name is a user's, which
      // serves as the lock all the same but is never removed.
      own_ = held.size == 0;
      // Only a held lock file is ours to remove on a stop.
      if (own_) stop_ = RemoveOnStop(name, StopRemoval::kFile);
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
  FileInfo held;
  if (own_ && env.FileStat(fd_, &held) == 0 && held.size == 0) env.Remove(lockPath_);
  env.Close(fd_);
  fd_ = -1;
  lockPath_.clear();
}

}  // namespace platform
