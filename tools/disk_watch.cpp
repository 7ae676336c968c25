#include "tools/disk_watch.h"

#include <cerrno>
#include <cstdio>

namespace tableoutput {

int DiskWatch::Noted(int result) {
  if (result < 0 && (errno == ENOSPC || errno == EDQUOT)) full_ = true;
  return result;
}

int64_t DiskWatch::Wrote(int64_t done, size_t) {
  if (done < 0) Noted(-1);
  return done;
}

int DiskWatch::Open(std::string_view path, unsigned flags, int permission) {
  const int fd = EnvWrapper::Open(path, flags, permission);
  return (flags & platform::kCreate) ? Noted(fd) : fd;
}
int64_t DiskWatch::Write(int fd, const void* bytes, size_t count) {
  return Wrote(EnvWrapper::Write(fd, bytes, count), count);
}
int64_t DiskWatch::WriteAt(int fd, const void* bytes, size_t count, int64_t offset) {
  return Wrote(EnvWrapper::WriteAt(fd, bytes, count, offset), count);
}
int64_t DiskWatch::WriteAtGather(int fd, const WritePiece* pieces, int count, int64_t offset) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].size;
  const int64_t done = target_.WriteAtGather(fd, pieces, count, offset);
  // A short gathered write stopped at a call that failed, its errno kept.
  if (done < 0 || size_t(done) != total) Noted(-1);
  return done;
}
int DiskWatch::Truncate(int fd, int64_t length) { return Noted(EnvWrapper::Truncate(fd, length)); }
int DiskWatch::Sync(int fd) { return Noted(EnvWrapper::Sync(fd)); }
int DiskWatch::CloseStream(std::FILE* stream) {
  // A stream's writes fail out of the Env's sight (a flush): its error
  // stays marked on it, the errno of the failure with it until it closes.
  if (std::ferror(stream)) Noted(-1);
  return EnvWrapper::CloseStream(stream) == 0 ? 0 : Noted(-1);
}
int DiskWatch::Rename(std::string_view from, std::string_view to) {
  return Noted(EnvWrapper::Rename(from, to));
}
int DiskWatch::MakeDirectory(std::string_view path) {
  return Noted(EnvWrapper::MakeDirectory(path));
}
int DiskWatch::Link(std::string_view from, std::string_view to) {
  return Noted(EnvWrapper::Link(from, to));
}

}  // namespace tableoutput
