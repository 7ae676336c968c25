/*
 * Tests the C interface for library contexts. pipInit hands out numbered handles from the
 * process-wide HandleTable and pipTerm ends them. pipErrorGet and pipErrorShow read and set each
 * context's last error and how it is shown, and pipGetVersion fills a caller's buffer. Every
 * fixture test must end each context it opens, because the fixture requires the global table to be
 * empty before and after. The last test loads the built shared library with dlopen and checks
 * which symbols it exports.
 */
#include "zonelib.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boundary/capi/cframe.h"
#include "boundary/context/mainintn.h"
// The clipper's records: their layout checks run as this file compiles.
#include "gpc.h"

namespace GSB_UNITY_ID {

namespace {

// The texts pipErrorGet writes, together with code 109, for any handle that names no live context.
constexpr const char* kNotRecognized = "Handle is not recognized";
constexpr const char* kNotRecognizedDetail =
    "attempted call to pipErrorGet with invalid handle as first parameter";

class PipMainTest : public testing::Test {
 protected:
  // ASSERT in SetUp stops the test before its body runs if an earlier test leaked a handle.
  void SetUp() override { ASSERT_EQ(HandleTable::Global().InUseCount(), 0); }
  void TearDown() override {
    EXPECT_EQ(HandleTable::Global().InUseCount(), 0) << "a test left handles behind";
  }
};

TEST_F(PipMainTest, ContextLifecycle) {
  int32_t h = pipInit(0, nullptr);
  EXPECT_EQ(h, 1);  // the first handle of an empty table
  char message[256] = "x", detail[256] = "x";
  // -1 means the context has no error recorded yet, and both buffers are blanked, overwriting
  // their "x".
  EXPECT_EQ(pipErrorGet(uint32_t(h), message, detail), -1);
  EXPECT_STREQ(message, "");
  EXPECT_STREQ(detail, "");
  EXPECT_EQ(pipTerm(uint32_t(h)), 1);
  // The second pipTerm finds the slot already freed and gives -1.
  EXPECT_EQ(pipTerm(uint32_t(h)), -1);
  EXPECT_EQ(pipErrorGet(uint32_t(h), message, detail), 109);
}

TEST_F(PipMainTest, CallsOnHandlesThatAreNoContext) {
  int32_t context = pipInit(7, "ignored");
  uint32_t ended = uint32_t(pipInit(0, nullptr));
  pipTerm(ended);
  // 0 is never issued, ended was issued and then freed, and the last two lie past any capacity the
  // table reaches.
  const uint32_t handles[] = {0, ended, 5000, 0xFFFFFFFFu};
  for (uint32_t h : handles) {
    char message[300], detail[300];
    // Filling with 'X' shows that a terminator was really written, so old bytes cannot pass the
    // string checks.
    std::memset(message, 'X', sizeof message);
    std::memset(detail, 'X', sizeof detail);
    EXPECT_EQ(pipErrorGet(h, message, detail), 109) << h;
    EXPECT_STREQ(message, kNotRecognized) << h;
    EXPECT_STREQ(detail, kNotRecognizedDetail) << h;
    EXPECT_EQ(pipErrorShow(h, 1), 0) << h;
    EXPECT_EQ(pipTerm(h), -1) << h;
  }
  EXPECT_EQ(pipTerm(uint32_t(context)), 1);
}

TEST_F(PipMainTest, ErrorGetCopiesAtMost255Characters) {
  uint32_t h = uint32_t(pipInit(0, nullptr));
  std::string longDetail(300, 'd');
  // WithHandle runs the lambda on the context found for h, and Report records code 105 with the
  // 300-character detail.
  WithHandle<pipContext>(
      h, [&](pipContext& c) { return c.Report(105, longDetail.c_str(), "pipmain", 1); });
  char message[300], detail[300];
  std::memset(detail, 'X', sizeof detail);
  EXPECT_EQ(pipErrorGet(h, message, detail), 105);
  EXPECT_STREQ(message, "File not found.");
  // 255 characters plus the terminator fill detail[0..255], so detail[256] still holds its 'X'.
  EXPECT_EQ(std::strlen(detail), 255u);
  EXPECT_EQ(detail[256], 'X');
  EXPECT_EQ(pipTerm(h), 1);
}

TEST_F(PipMainTest, ErrorShowReturnsThePreviousModeAsA16BitValue) {
  uint32_t h = uint32_t(pipInit(0, nullptr));
  struct Case {
    int32_t mode;
    int32_t previous;
  };
  // The mode is kept as a signed 16-bit value: 0x10001 is stored as 1, so the next call returns 1.
  // 0x8000 comes back as -32768 and -1 comes back as -1.
  const Case cases[] = {
      {2, 0}, {2, 2}, {0x10001, 2}, {0, 1}, {0x8000, 0}, {-1, -32768}, {1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(pipErrorShow(h, c.mode), c.previous) << c.mode;

  // Mode 1 (set last) prints each report.
  testing::internal::CaptureStdout();
  WithHandle<pipContext>(h, [](pipContext& c) { return c.Report(101, "", "pipmain", 3); });
  // An empty detail leaves an empty line, and the printed text has no final newline.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: 101\nUnknown error.\n\nError recorded in: pipmain, (3).");
  EXPECT_EQ(pipTerm(h), 1);
}

TEST_F(PipMainTest, GetVersion) {
  char buffer[32];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(pipGetVersion(buffer), 1);
  EXPECT_STREQ(buffer, "Arealis+ v34.04");
  // The 15-character text and its terminator fill indices 0 to 15, so index 16 keeps its 'X'.
  EXPECT_EQ(buffer[16], 'X');
  EXPECT_EQ(pipGetVersion(nullptr), -1);
}

TEST_F(PipMainTest, InitGivesZeroWhenNoHandleIsFree) {
  std::vector<uint32_t> contexts;
  // Slot 0 is never issued, so 1599 live contexts fill all 1600 slots and the next pipInit gives
  // 0.
  for (int i = 0; i < 1599; ++i) contexts.push_back(uint32_t(pipInit(0, nullptr)));
  EXPECT_EQ(contexts.front(), 1u);
  EXPECT_EQ(contexts.back(), 1599u);
  EXPECT_EQ(HandleTable::Global().Capacity(), 1600);
  EXPECT_EQ(pipInit(0, nullptr), 0);
  EXPECT_EQ(pipTerm(57), 1);
  // The freed slot 57 is the only free one, so it is reissued.
  EXPECT_EQ(pipInit(0, nullptr), 57);
  for (uint32_t h : contexts) EXPECT_EQ(pipTerm(h), 1);
}

// The shared library exports the C interface and hides everything else.
TEST(ZonelibExportsTest, CInterfaceOnly) {
  // GSB_ZONELIB_PATH comes from the build, and RTLD_LOCAL keeps the library's symbols out of the
  // global lookup.
  void* library = dlopen(GSB_ZONELIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"pipInit", "pipTerm", "pipErrorGet", "pipErrorShow", "pipGetVersion", "pipImportInit",
        "pipImportInitEx", "pipImportTXBInit", "pipImportInsert", "pipImportQueryEx",
        "pipImportTerm", "pipImportOpenBNA", "pipImportOpenPXF", "pipImportOpenPXF2",
        "pipImportOpenTAB", "pipImportOpenShape", "pipImportOpenSHP", "pipImportRead",
        "pipImportClose"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // Itanium-mangled C++ names of internal functions, which dlsym must not find.
  for (const char* name : {"_ZN11HandleTable6GlobalEv", "_ZN11HandleTable3AddEPvj",
                           "_Z17pipErrorGetInternP10pipContextPcS1_", "_Z12QErrorGlobalv"})
    EXPECT_EQ(dlsym(library, name), nullptr) << name;

  // The library's own table works through its exports.
  auto init = reinterpret_cast<int32_t (*)(uint32_t, const char*)>(dlsym(library, "pipInit"));
  auto term = reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(library, "pipTerm"));
  auto version = reinterpret_cast<int32_t (*)(char*)>(dlsym(library, "pipGetVersion"));
  ASSERT_TRUE(init && term && version);
  int32_t h = init(0, nullptr);
  // The library keeps its own table apart from the test binary's, so only a positive handle is
  // required.
  EXPECT_GT(h, 0);
  EXPECT_EQ(term(uint32_t(h)), 1);
  char buffer[32];
  EXPECT_EQ(version(buffer), 1);
  EXPECT_STREQ(buffer, "Arealis+ v34.04");
  dlclose(library);
}

}  // namespace

}  // namespace GSB_UNITY_ID
