// The Access reader over libmdb: databases whose damaged catalog made libmdb
// loop (warning without end, and on the fuzzer's unminimised copies growing
// past gigabytes) give a clear error in bounded time, and libmdb's warnings
// about them stay off stderr.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/mdbread.h"

namespace GSB_UNITY_ID {

namespace {

// A child that opens the database and ends with 0 when that fails with the
// reader's error and prints nothing. An alarm ends it, so that a regression
// fails the test rather than hanging it.
int64_t StartOpen(const std::string& path) {
  return platform::StartChild([path]() {
    ::alarm(60);
    testing::internal::CaptureStderr();
    std::string error;
    const bool opened = mdbread::File::Open(path, &error) != nullptr;
    const std::string printed = testing::internal::GetCapturedStderr();
    if (opened) return 1;
    if (error != "the Access database '" + path + "' is damaged or cannot be read") {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 2;
    }
    if (!printed.empty()) {
      std::fprintf(stderr, "%s printed %zu bytes: %.200s\n", path.c_str(), printed.size(),
                   printed.c_str());
      return 3;
    }
    return 0;
  });
}

TEST(MdbReadTest, DamagedCatalogsGiveAClearError) {
  if (!mdbread::Available()) GTEST_SKIP() << "built without libmdb";
  const char* names[] = {"damaged-catalog-1.mdb", "damaged-catalog-2.mdb", "damaged-catalog-3.mdb"};
  std::vector<int64_t> children;
  for (const char* name : names)
    children.push_back(StartOpen(std::string(GSB_TEST_DATA_DIR) + "/access/" + name));
  for (size_t i = 0; i < children.size(); ++i)
    EXPECT_EQ(platform::WaitChild(children[i]), 0) << names[i];
}

}  // namespace

}  // namespace GSB_UNITY_ID
