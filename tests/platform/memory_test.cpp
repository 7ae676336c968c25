#include "platform/memory.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

// Large blocks, in large pages or small, come zeroed and go back whole; a
// container over the allocator holds what is written and grows through
// them like any other (what it makes without a value is left as the block
// gives it).
template <bool kSmallPages>
void BlocksAreZeroedAndHoldTheirBytes() {
  for (size_t bytes : {platform::kLargePagesLeast, 3 * platform::kLargePagesLeast + 12345}) {
    SCOPED_TRACE(bytes);
    auto* raw = static_cast<uint8_t*>(kSmallPages ? platform::SmallPagesAllocate(bytes)
                                                  : platform::LargePagesAllocate(bytes));
    ASSERT_NE(raw, nullptr);
    for (size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(raw[i], 0);
    ASSERT_EQ(raw[bytes - 1], 0);
    raw[bytes - 1] = 1;
    kSmallPages ? platform::SmallPagesFree(raw, bytes) : platform::LargePagesFree(raw, bytes);
  }
  for (size_t bytes :
       {size_t{1}, platform::kLargePagesLeast, 3 * platform::kLargePagesLeast + 12345}) {
    SCOPED_TRACE(bytes);
    std::vector<uint8_t, platform::LargePageAllocator<uint8_t, kSmallPages>> block(bytes);
    for (size_t i = 0; i < bytes; ++i) block[i] = uint8_t(i * 7);
    EXPECT_EQ(block[bytes - 1], uint8_t((bytes - 1) * 7));
    EXPECT_EQ(block[bytes / 2], uint8_t((bytes / 2) * 7));
  }
  std::vector<uint64_t, platform::LargePageAllocator<uint64_t, kSmallPages>> grown;
  for (uint64_t i = 0; i < 600000; ++i) grown.push_back(i);
  EXPECT_EQ(grown[599999], 599999u);
  EXPECT_EQ(grown[131072], 131072u);
}

TEST(MemoryTest, LargeBlocksAreZeroedAndHoldTheirBytes) {
  BlocksAreZeroedAndHoldTheirBytes<false>();
}

TEST(MemoryTest, SmallPageBlocksAreZeroedAndHoldTheirBytes) {
  BlocksAreZeroedAndHoldTheirBytes<true>();
}

// A file view whose pages are let go of reads the same bytes after.
TEST(MemoryTest, ReleasedViewPagesReadTheFileAgain) {
  testsupport::TempDir dir;
  std::string bytes(5 * 4096 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
  const std::string path = dir.Write("view.bin", bytes);
  platform::Env& env = platform::Env::Current();
  const int fd = env.Open(path, platform::kRead);
  ASSERT_GE(fd, 0);
  platform::MappedView view;
  ASSERT_TRUE(env.MapFile(fd, &view));
  ASSERT_EQ(view.size, bytes.size());
  ASSERT_EQ(std::memcmp(view.data, bytes.data(), bytes.size()), 0);
  platform::ReleaseViewPages(view.data + 1, view.size - 1);  // not the first page: not whole
  platform::ReleaseViewPages(view.data, 0);
  EXPECT_EQ(std::memcmp(view.data, bytes.data(), bytes.size()), 0);
  platform::ReleaseViewPages(view.data, view.size);
  EXPECT_EQ(std::memcmp(view.data, bytes.data(), bytes.size()), 0);
  env.Unmap(view);
  env.Close(fd);
}

}  // namespace

}  // namespace GSB_UNITY_ID
