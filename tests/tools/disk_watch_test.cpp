// What gsbtool and lio share of writing an output: the watch for a full
// disk, through which the programs say the disk is full whatever code the
// map-table library gave for what it could not do.
#include "tools/disk_watch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "layerio.h"
#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

// A disk with `room` bytes left: a write past them fails with ENOSPC,
// writing nothing. Or, with refuse, a disk that refuses every file made
// (EACCES), as a folder the user may not write.
struct Disk : platform::EnvWrapper {
  Disk(int64_t room, bool refuse)
      : EnvWrapper(platform::Env::Current()), room(room), refuse(refuse) {}
  int Open(std::string_view path, unsigned flags, int permission) override {
    if (refuse && (flags & platform::kCreate)) {
      errno = EACCES;
      return -1;
    }
    return EnvWrapper::Open(path, flags, permission);
  }
  int64_t Write(int fd, const void* bytes, size_t count) override {
    return Spend(count) ? EnvWrapper::Write(fd, bytes, count) : -1;
  }
  int64_t WriteAt(int fd, const void* bytes, size_t count, int64_t offset) override {
    return Spend(count) ? EnvWrapper::WriteAt(fd, bytes, count, offset) : -1;
  }
  bool Spend(size_t count) {
    if (int64_t(count) > room) {
      errno = ENOSPC;
      return false;
    }
    room -= int64_t(count);
    return true;
  }
  int64_t room;
  bool refuse;
};

// A table made and loaded with rows through the library, on a disk of
// `room` bytes (or one that refuses files): whether it all succeeded, and
// whether the watch saw a full disk.
struct Loaded {
  bool done, full;
};
Loaded Load(const std::string& path, int64_t room, bool refuse) {
  Disk disk(room, refuse);
  platform::ScopedEnv onDisk(disk);
  tableoutput::DiskWatch watch;
  platform::ScopedEnv watching(watch);
  bool done = PXInitialize(PX_INTERFACE_NUMBER) == 1;
  PXFieldInfo field{};
  std::strcpy(field.name, "Name");
  field.type = 1;
  field.width = 40;
  const PXTableHandle h = done ? PXCreateTable(path.c_str(), &field, 1, nullptr, 5) : 0;
  done = h != 0;
  for (int i = 0; done && i < 200; ++i) {
    uint32_t row = 0;
    done = PXInsertRow(h, ("\"row " + std::to_string(i) + "\"").c_str(), nullptr, &row) == 1;
  }
  if (h) done = PXCloseTable(h) == 1 && done;
  PXShutdown();
  return {done, watch.Full()};
}

// Wherever the disk fills as a table is made and loaded, the watch sees
// it; a load that succeeds, or one refused for another cause, it does not
// take for a full disk.
TEST(DiskWatchTest, AFullDiskIsSeenWhereverItFillsAndNothingElseIsTakenForOne) {
  testsupport::TempDir dir;
  bool failed = false;
  for (const int64_t room : {0, 100, 600, 2000, 6000, 12000, 1 << 20}) {
    SCOPED_TRACE(room);
    const Loaded load = Load(dir.File("t" + std::to_string(room) + ".TAB"), room, false);
    EXPECT_EQ(load.full, !load.done);
    failed = failed || !load.done;
  }
  EXPECT_TRUE(failed);
  const Loaded refused = Load(dir.File("r.TAB"), 1 << 20, true);
  EXPECT_FALSE(refused.done);
  EXPECT_FALSE(refused.full);
}

}  // namespace

}  // namespace GSB_UNITY_ID
