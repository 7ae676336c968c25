// The file layer: counted opens, share locks between processes, idle
// descriptors, the page cache, text lines and the changed flag.
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mapfile/foundation/pager.h"
#include "tests/mapfile/foundation/file_fixture.h"
#include "platform/env.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using mapfiletest::FileLayerTest;

// Runs body in another process and gives its exit value.
int InChild(const std::function<int()>& body) {
  // The exit value of the child is what body returned there, collected by waiting for the child.
  return platform::WaitChild(platform::StartChild(body));
}

// Reads restart at offset 0 and go in 777-byte blocks until FileRead returns 0 or less, leaving
// the position at the end.
std::string ReadAllThrough(FileHandle h) {
  std::string out;
  char block[777];
  FileSeek(h, 0, 0);
  for (int32_t n; (n = FileRead(h, block, sizeof block)) > 0;) out.append(block, size_t(n));
  return out;
}

// Two read opens of one handle count two opens on one descriptor. A write open of the same handle
// raises its mode to write without a second descriptor. A create on the open handle is refused
// with kErrFileModeConflict.
TEST_F(FileLayerTest, OpensAreCountedAndAReadOpenIsUpgradedForWriting) {
  dir_.Write("t.dat", "0123456789");
  FileHandle h = Add("t.dat");
  ASSERT_NE(h, 0);
  EXPECT_EQ(FileOpen(h, kFileModeRead, nullptr), h);
  EXPECT_EQ(FileOpen(h, kFileModeRead, nullptr), h);
  EXPECT_EQ(FileOpenCount(h), 2);
  EXPECT_EQ(FileDescriptorCount(), 1);
  EXPECT_EQ(FileGetAccessMode(h), kFileModeRead);

  EXPECT_EQ(FileOpen(h, kFileModeWrite, nullptr), h);
  EXPECT_EQ(FileOpenCount(h), 3);
  EXPECT_EQ(FileGetAccessMode(h), kFileModeWrite);
  EXPECT_EQ(FileDescriptorCount(), 1);
  // The write lands at offset 0, overwriting the first two bytes once the opens are closed.
  EXPECT_EQ(FileWrite(h, "ab", 2), 2);

  EXPECT_EQ(FileOpen(h, kFileModeCreate, nullptr), -1);
  EXPECT_TRUE(Pushed(kErrFileModeConflict));

  for (int i = 0; i < 3; ++i) EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(Contents("t.dat"), "ab23456789");
  // A fourth close finds no open left to count and pushes kErrFileNoOpenCount.
  EXPECT_EQ(FileClose(h), -1);
  EXPECT_TRUE(Pushed(kErrFileNoOpenCount));

  EXPECT_EQ(FileSize(999), -1);
  EXPECT_TRUE(Pushed(kErrFileBadHandle));
}

TEST_F(FileLayerTest, TheOpenAfterTheMostAnEntryCountsIsRefused) {
  dir_.Write("t.dat", "x");
  FileHandle h = Add("t.dat");
  // Exactly kFileMaxOpenCount opens succeed. The next one fails with kErrFileOpenFailed and leaves
  // both the count and the mode as they were.
  for (int i = 0; i < kFileMaxOpenCount; ++i) ASSERT_EQ(FileOpen(h, kFileModeRead, nullptr), h);
  EXPECT_EQ(FileOpen(h, kFileModeRead, nullptr), -1);
  EXPECT_TRUE(Pushed(kErrFileOpenFailed));
  EXPECT_EQ(FileOpenCount(h), kFileMaxOpenCount);
  EXPECT_EQ(FileGetAccessMode(h), kFileModeRead);  // the mode bits are untouched
}

TEST_F(FileLayerTest, ShareModesHoldBetweenProcessesAndBetweenEntries) {
  struct Case {
    const char* name;
    int held;
    int asked;
    int expected;  // 0 opened, 1 refused with 825, 2 refused without an error
  } cases[] = {
      {"readers share", kFileModeRead, kFileModeRead, 0},
      {"a writer waits for readers", kFileModeRead, kFileModeWrite, 1},
      {"readers wait for a writer", kFileModeWrite, kFileModeRead, 1},
      {"a create is refused quietly", kFileModeWrite, kFileModeCreate, 2},
  };
  dir_.Write("s.dat", "shared");
  const std::string path = PathOf("s.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // FileTableAddAny gives a separate entry even for the same path, so locks are tested between
    // entries of one process as well as between processes.
    FileHandle h = FileTableAddAny(path.c_str(), 0);
    ASSERT_EQ(FileOpen(h, c.held, nullptr), h);
    // attempt returns 0 when opened, 1 when refused with kErrFileAccessDenied, 2 when refused with
    // no error and 3 for any other error. It closes only what it opened and always releases its
    // entry.
    auto attempt = [&path, &c]() {
      ErrorClear();
      FileHandle other = FileTableAddAny(path.c_str(), 0);
      FileHandle r = FileOpen(other, c.asked, nullptr);
      int result = r == other                           ? 0
                   : ErrorHasCode(kErrFileAccessDenied) ? 1
                   : ErrorCount() == 0                  ? 2
                                                        : 3;
      if (r == other) FileClose(other);
      FileRelease(other);
      return result;
    };
    EXPECT_EQ(InChild(attempt), c.expected);
    EXPECT_EQ(attempt(), c.expected);        // a second entry of this process
    // A create would cut the file, so the unchanged bytes show that the refused create touched
    // nothing.
    EXPECT_EQ(Contents("s.dat"), "shared");  // a refused create cuts nothing
    // A closed entry keeps its descriptor but not its lock.
    EXPECT_EQ(FileClose(h), 0);
    // Once h is closed, every asked mode succeeds, even though h is not released until after this
    // check.
    EXPECT_EQ(InChild(attempt), 0);
    FileRelease(h);
  }
}

TEST_F(FileLayerTest, IdleDescriptorsAreReusedAndTheOldestGoesAtTheLimit) {
  for (const char* n : {"a", "b", "c"}) dir_.Write(n, n);
  FileHandle a = Add("a"), b = Add("b"), c = Add("c");
  // At most two descriptors may exist at once. A closed handle keeps its descriptor idle, and
  // reopening that handle reuses it.
  FileSetDescriptorLimit(2);

  ASSERT_EQ(FileOpen(a, kFileModeRead, nullptr), a);
  ASSERT_EQ(FileClose(a), 0);
  ASSERT_EQ(FileOpen(a, kFileModeRead, nullptr), a);  // the idle descriptor again
  ASSERT_EQ(FileClose(a), 0);
  ASSERT_EQ(FileOpen(b, kFileModeRead, nullptr), b);
  ASSERT_EQ(FileClose(b), 0);
  EXPECT_EQ(FileDescriptorCount(), 2);

  // Both descriptors are idle here, so c's open closes a's, the older one, and the count stays at
  // 2.
  ASSERT_EQ(FileOpen(c, kFileModeRead, nullptr), c);  // a, the oldest idle one, is closed
  EXPECT_EQ(FileDescriptorCount(), 2);
  ASSERT_EQ(FileOpen(b, kFileModeRead, nullptr), b);  // still idle: no descriptor needed
  EXPECT_EQ(FileDescriptorCount(), 2);
  char byte = 0;
  // b reopened on its idle descriptor reads from offset 0.
  EXPECT_EQ(FileRead(b, &byte, 1), 1);
  EXPECT_EQ(byte, 'b');

  // b and c hold both descriptors and neither is idle, so a cannot open and kErrFileNoDescriptor
  // is pushed.
  EXPECT_EQ(FileOpen(a, kFileModeRead, nullptr), -1);  // none idle now
  EXPECT_TRUE(Pushed(kErrFileNoDescriptor));
  FileClose(c);
  ErrorClear();
  EXPECT_EQ(FileOpen(a, kFileModeRead, nullptr), a);
  EXPECT_EQ(FileRead(a, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  FileClose(a);
  FileClose(b);
  // The idle descriptors left by closing a and b are closed, bringing the count to 0.
  FileCloseIdle();
  EXPECT_EQ(FileDescriptorCount(), 0);
}

TEST_F(FileLayerTest, WritesPastTheEndExtendWithZerosAndReadBack) {
  dir_.Write("w.dat", std::string(1000, 'x'));
  FileHandle h = Add("w.dat");
  ASSERT_EQ(FileOpen(h, kFileModeWrite, nullptr), h);
  EXPECT_EQ(FileSize(h), 1000);
  // Whence 2 counts from the end: -10 from 1000 gives 990.
  EXPECT_EQ(FileSeek(h, -10, 2), 990);
  EXPECT_EQ(FileSeek(h, 1020, 0), 1020);
  // Writing 10 bytes at 1020 past a 1000-byte end grows the file to 1030, with zeros at 1000 to
  // 1019.
  EXPECT_EQ(FileWrite(h, "0123456789", 10), 10);
  EXPECT_EQ(FileSize(h), 1030);
  std::string expected = std::string(1000, 'x') + std::string(20, '\0') + "0123456789";
  EXPECT_EQ(ReadAllThrough(h), expected);  // from the cache, before anything is written
  char block[64];
  EXPECT_EQ(FileSeek(h, 1030, 0), 1030);
  EXPECT_EQ(FileRead(h, block, sizeof block), 0);
  EXPECT_EQ(FileSeek(h, 1020, 0), 1020);
  // Asking for 64 bytes at 1020 gives only the 10 bytes left before the end.
  EXPECT_EQ(FileRead(h, block, sizeof block), 10);  // stops at the end in the last short page
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_EQ(Contents("w.dat"), expected);

  // A cut followed by a growth shows zeros, not the bytes that were cut.
  ASSERT_EQ(FileOpen(h, kFileModeWrite, nullptr), h);
  // Cutting to 5 and then growing to 1100 must show zeros at 5 to 1099, not the x bytes that were
  // cut.
  ASSERT_EQ(FileSetSize(h, 5), 0);
  ASSERT_EQ(FileSetSize(h, 1100), 0);
  EXPECT_EQ(ReadAllThrough(h), std::string(5, 'x') + std::string(1095, '\0'));
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_EQ(Contents("w.dat"), std::string(5, 'x') + std::string(1095, '\0'));
}

// Random writes, reads and size changes against a model of the file, over
// more pages than the cache holds, with the cache on and off.
TEST_F(FileLayerTest, RandomOperationsMatchAModelOfTheFile) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    // The uncached round begins with FileLayerShutdown.
    if (!cached) FileLayerShutdown();
    std::string name = cached ? "m1.dat" : "m2.dat";
    FileHandle h = Add(name);
    ASSERT_EQ(FileOpen(h, kFileModeCreate, nullptr), h);
    std::string model;
    // A fixed seed makes the sequence repeat, so a step number in a failure message can be
    // reproduced.
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
      // Ops 0 to 4 write, 5 to 8 read and 9 sets the size, at offsets below 300000 with lengths
      // below 5000.
      int op = int(random() % 10);
      int64_t at = int64_t(random() % 300000);
      int32_t n = int32_t(random() % 5000);  // reads of many pages too
      if (op < 5) {
        std::string bytes(size_t(n), char('a' + step % 26));
        ASSERT_EQ(FileSeek(h, at, 0), at);
        ASSERT_EQ(FileWrite(h, bytes.data(), n), n);
        // The model grows, with zeros, only for a non-empty write reaching past its end. The size
        // check that follows confirms that a zero-length write past the end does not grow the
        // file.
        if (n > 0 && model.size() < size_t(at + n)) model.resize(size_t(at + n), '\0');
        if (n > 0) model.replace(size_t(at), size_t(n), bytes);
      } else if (op < 9) {
        // One extra byte keeps data() usable when n is 0.
        std::vector<char> got(size_t(n) + 1);
        ASSERT_EQ(FileSeek(h, at, 0), at);
        int32_t r = FileRead(h, got.data(), n);
        // A read at or past the end gives 0. Otherwise it gives the smaller of n and the bytes
        // left: with a size of 1000, at 990 and n 64 it gives 10.
        int32_t want = at >= int64_t(model.size())
                           ? 0
                           : int32_t(std::min<int64_t>(n, int64_t(model.size()) - at));
        ASSERT_EQ(r, want) << "step " << step;
        if (want > 0) {
          ASSERT_EQ(std::string(got.data(), size_t(r)), model.substr(size_t(at), size_t(want)))
              << "step " << step;
        }
      } else {
        ASSERT_EQ(FileSetSize(h, at), 0);
        model.resize(size_t(at), '\0');
      }
      ASSERT_EQ(FileSize(h), int64_t(model.size()))
          << "step " << step << " op " << op << " at " << at << " n " << n;
      // Every 700 steps the file is closed and reopened for writing, and its contents must
      // survive.
      if (step % 700 == 699) {  // closed and taken up again with its pages
        ASSERT_EQ(FileClose(h), 0);
        ASSERT_EQ(FileOpen(h, kFileModeWrite, nullptr), h);
      }
    }
    ASSERT_EQ(FileClose(h), 0);
    // EXPECT_TRUE over == keeps a mismatch from printing both large strings.
    EXPECT_TRUE(Contents(name) == model);
  }
}

// A written "\n" becomes the charset's line end: LF for 1 and 52, CRLF for 10, CR for 21. FilePuts
// returns 0, FilePrintf the 5 characters it wrote, and FilePutChar its character. Reading back
// gives "\n" in every case.
TEST_F(FileLayerTest, LinesEndAsTheFileCharsetSaysAndAnyEndIsRead) {
  struct Case {
    int charset;
    const char* written;
  } cases[] = {
      {1, "one\ntwo 2\n3\n"},         // ISO8859_1
      {10, "one\r\ntwo 2\r\n3\r\n"},  // WindowsLatin1
      {21, "one\rtwo 2\r3\r"},        // MacRoman
      {52, "one\ntwo 2\n3\n"},        // PackedEUCJapanese
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    std::string name = "l" + std::to_string(c.charset) + ".txt";
    FileHandle h = Add(name);
    FileSetCharset(h, c.charset);
    ASSERT_EQ(FileOpenText(h, kFileModeCreate, nullptr), h);
    EXPECT_EQ(FilePuts("one\n", h), 0);
    EXPECT_EQ(FilePrintf(h, "two %d", 2), 5);
    EXPECT_EQ(FilePutChar('\n', h), '\n');
    EXPECT_EQ(FilePutChar('3', h), '3');
    EXPECT_EQ(FilePuts("\n", h), 0);
    ASSERT_EQ(FileClose(h), 0);
    EXPECT_EQ(Contents(name), c.written);

    ASSERT_EQ(FileOpenText(h, kFileModeRead, nullptr), h);
    char line[64];
    std::vector<std::string> lines;
    while (FileReadLine(line, sizeof line, h)) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two 2\n", "3\n"}));
    FileClose(h);
  }

  // CR, LF and CRLF each end a line that is read back with "\n", and Ctrl-Z ends reading. With a
  // size of 5, at most 4 characters come per call, so "abcdefgh" splits in two and its CRLF comes
  // alone as "\n". In the last case the CR that fills the buffer still takes its LF with it, so
  // the next line is "d".
  struct Read {
    const char* name;
    std::string bytes;
    int size;
    std::vector<std::string> lines;
  } reads[] = {
      {"CR LF", "a\r\nb", 64, {"a\n", "b"}},
      {"CR alone", "a\rb", 64, {"a\n", "b"}},
      {"mixed", "a\r\nb\rc\nd\r", 64, {"a\n", "b\n", "c\n", "d\n"}},
      {"empty lines", "\r\n\r\r\n\n", 64, {"\n", "\n", "\n", "\n"}},
      {"Ctrl-Z ends", "a\n\x1A", 64, {"a\n"}},
      {"long lines are split", "abcdefgh\r\nij", 5, {"abcd", "efgh", "\n", "ij"}},
      {"a CR that fills the buffer", "abc\r\nd", 5, {"abc\n", "d"}},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.name);
    dir_.Write("r.txt", r.bytes);
    FileHandle h = FileTableAddAny(PathOf("r.txt").c_str(), 0);
    ASSERT_EQ(FileOpenText(h, kFileModeRead, nullptr), h);
    std::vector<char> line(size_t(r.size));
    std::vector<std::string> got;
    while (FileReadLine(line.data(), r.size, h)) got.emplace_back(line.data());
    EXPECT_EQ(got, r.lines);
    FileRelease(h);
  }
}

TEST_F(FileLayerTest, AFileChangedByAnotherProcessIsSeenAtTheNextOpen) {
  struct Case {
    const char* name;
    bool rename;
    bool change;
    std::string after;
  } cases[] = {
      {"untouched", false, false, std::string(2000, 'A')},
      {"rewritten in place", false, true, std::string(2100, 'B')},
      {"renamed over, same size", true, true, std::string(2000, 'C')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten on each round, so every case starts from 2000 A bytes.
    dir_.Write("c.dat", std::string(2000, 'A'));
    FileHandle h = Add("c.dat");
    uint32_t changed = 0;
    ASSERT_EQ(FileOpen(h, kFileModeRead, &changed), h);
    // The first open has nothing recorded to compare against, so changed stays 0.
    EXPECT_EQ(changed, 0u);  // nothing was recorded before the first open
    EXPECT_EQ(ReadAllThrough(h), std::string(2000, 'A'));  // now in the cache
    ASSERT_EQ(FileClose(h), 0);
    if (c.change) {
      const std::string path = PathOf("c.dat"), aside = PathOf("c.new");
      // The child writes through platform::Env directly, outside the file layer. For the rename
      // case it writes c.new and renames it over c.dat, and it returns 1 on any failure.
      ASSERT_EQ(
          InChild([&]() {
            auto& env = platform::Env::Current();
            std::string target = c.rename ? aside : path;
            int fd = env.Open(target,
                              platform::kReadWrite | platform::kCreate | platform::kTruncate, 0666);
            if (fd < 0 || env.Write(fd, c.after.data(), c.after.size()) != int64_t(c.after.size()))
              return 1;
            env.Close(fd);
            return c.rename && env.Rename(aside, path) != 0 ? 1 : 0;
          }),
          0);
    }
    changed = 0;
    ASSERT_EQ(FileOpen(h, kFileModeRead, &changed), h);
    // The next open sets changed to 1 after a rewrite of another size or a same-size rename over
    // the file. The cached pages are then not used: size and bytes are the new ones.
    EXPECT_EQ(changed, c.change ? 1u : 0u);
    EXPECT_EQ(FileSize(h), int64_t(c.after.size()));
    EXPECT_EQ(ReadAllThrough(h), c.after);
    FileClose(h);
    FileRelease(h);
  }
}

TEST_F(FileLayerTest, CopyAppendAndFailures) {
  dir_.Write("src.dat", std::string(10000, 's'));
  dir_.Write("dst.dat", "head");
  FileHandle s = Add("src.dat"), d = Add("dst.dat");
  // A last argument of 1 appends the source to the destination, and 0 replaces the destination.
  EXPECT_EQ(FileCopy(s, d, 1), 1);
  EXPECT_EQ(Contents("dst.dat"), "head" + std::string(10000, 's'));
  EXPECT_EQ(FileCopy(s, d, 0), 1);
  EXPECT_EQ(Contents("dst.dat"), std::string(10000, 's'));
  // FileCopy leaves the source's open count at 0.
  EXPECT_EQ(FileOpenCount(s), 0);
  FileHandle missing = Add("none.dat");
  // A missing source makes FileCopy return 0 and push both kErrFileNotFound and
  // kErrFileCopyFailed.
  EXPECT_EQ(FileCopy(missing, d, 0), 0);
  EXPECT_TRUE(Pushed(kErrFileNotFound));
  EXPECT_TRUE(Pushed(kErrFileCopyFailed));

  FileStatRec st;
  // The path is given in another case than the file's own name and is still found.
  ASSERT_EQ(FileStat(PathOf("SRC.DAT").c_str(), &st), 0);  // found ignoring case
  EXPECT_EQ(st.size, 10000);
  EXPECT_EQ(st.attributes, kFileAttrNormal);
  EXPECT_EQ(FileStat(PathOf("nothing").c_str(), &st), -1);
  // At most the first 3 characters are parsed.
  EXPECT_EQ(NumParseLongN("12345", 3), 123);
  EXPECT_EQ(FileModeFromFlags(0x100 | 2), kFileModeCreate);
  EXPECT_EQ(FileModeFromFlags(1), kFileModeWrite);
  EXPECT_EQ(FileModeFromFlags(0), kFileModeRead);
}

// A group's file's old bytes change on disk only with its commit, new pages
// first and the header last; a revert gives back the file as committed,
// and its modification time too: other holders see no change.
// The changed old pages outnumber the cache's records, so that some wait
// aside; reads see them all the same.
TEST_F(FileLayerTest, AGuardedFileChangesOnDiskOnlyWithItsCommit) {
  // Fails the writes that reach past `from`, or (`below`) those that start
  // before it.
  struct FailingWrites : platform::EnvWrapper {
    // FailingWrites wraps the current Env and fails a WriteAt with ENOSPC when below is set and
    // the write starts before from, or when below is clear and the write reaches past from.
    FailingWrites(int64_t from, bool below)
        : EnvWrapper(platform::Env::Current()), from(from), below(below) {}
    int64_t WriteAt(int fd, const void* b, size_t n, int64_t at) override {
      if (below ? at < from : at + int64_t(n) > from) {
        errno = ENOSPC;
        return -1;
      }
      return EnvWrapper::WriteAt(fd, b, n, at);
    }
    int64_t from;
    bool below;
  };
  // The file is 600 whole pages plus 100 bytes.
  const int64_t oldSize = 600 * int64_t(kFilePageSize) + 100;
  const std::string original(size_t(oldSize), 'a');
  dir_.Write("g.dat", original);
  // An hour back, so that any touch of the file shows.
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  ASSERT_EQ(env.RawStat(PathOf("g.dat"), &info), 0);
  // Setting the time an hour back makes any write that moves it show.
  const int64_t committedTime = info.modifiedNanos - 3600 * int64_t(1000000000);
  ASSERT_EQ(env.SetModified(PathOf("g.dat"), committedTime), 0);
  auto modified = [&] {
    platform::FileInfo now;
    EXPECT_EQ(env.RawStat(PathOf("g.dat"), &now), 0);
    return now.modifiedNanos;
  };
  FileHandle h = Add("g.dat");
  ASSERT_EQ(FileOpen(h, kFileModeWrite, nullptr), h);
  const FileGroupMember member{h, kFilePageSize, 1};
  // The group holds one member, the open handle h; 0 means no group was made.
  const int32_t group = FileGroupMake(nullptr, &member, 1);
  ASSERT_NE(group, 0);
  // Changes every old page, its header and grows the file.
  auto change = [&](char mark) {
    std::string model = original;
    for (int64_t at = 7; at < oldSize; at += kFilePageSize) {
      EXPECT_EQ(FileSeek(h, at, 0), at);
      EXPECT_EQ(FileWrite(h, &mark, 1), 1);
      model[size_t(at)] = mark;
    }
    const std::string grown(5000, mark);
    EXPECT_EQ(FileSeek(h, 0, 2), oldSize);
    EXPECT_EQ(FileWrite(h, grown.data(), int32_t(grown.size())), int32_t(grown.size()));
    return model + grown;
  };
  // readAll reads the whole file in one FileRead across all its pages, while ReadAllThrough reads
  // in small blocks.
  auto readAll = [&] {
    std::string all(size_t(FileSize(h)), '\0');
    FileSeek(h, 0, 0);
    EXPECT_EQ(FileRead(h, all.data(), int32_t(all.size())), int32_t(all.size()));
    return all;
  };

  std::string model = change('b');
  EXPECT_TRUE(ReadAllThrough(h) == model);
  EXPECT_TRUE(readAll() == model);
  // Only the old bytes are checked on disk, since the appended bytes are not covered by the rule.
  EXPECT_TRUE(Contents("g.dat").substr(0, size_t(oldSize)) == original);
  // The revert returns 1, brings the size back to oldSize, and leaves both the disk bytes and the
  // modification time as they were before the changes.
  ASSERT_EQ(FileGroupRevert(group), 1);
  EXPECT_EQ(FileSize(h), oldSize);
  EXPECT_TRUE(ReadAllThrough(h) == original);
  EXPECT_TRUE(Contents("g.dat") == original);
  EXPECT_EQ(modified(), committedTime);

  // A commit that cannot write the new pages leaves the old ones alone; one
  // that fails at the header has written the rest, which the revert takes
  // back.
  for (const bool atHeader : {false, true}) {
    SCOPED_TRACE(atHeader ? "failed at the header" : "failed at the new pages");
    model = change(atHeader ? 'e' : 'c');
    const uint32_t failures = FileWriteFailures();
    {
      // For the header case, writes that start in the first page fail. Otherwise, writes that
      // reach past oldSize fail, which stops the new pages.
      FailingWrites failing(atHeader ? kFilePageSize : oldSize, atHeader);
      platform::ScopedEnv scope(failing);
      FileHandle failed = 0;
      // The failed commit returns 0 and names h as the handle that failed.
      EXPECT_EQ(FileGroupCommit(group, &failed), 0);
      EXPECT_EQ(failed, h);
    }
    // The layer's write-failure counter rose during the commit.
    EXPECT_GT(FileWriteFailures(), failures);
    if (!atHeader) {
      EXPECT_TRUE(Contents("g.dat").substr(0, size_t(oldSize)) == original);
    }
    ASSERT_EQ(FileGroupRevert(group), 1);
    EXPECT_TRUE(Contents("g.dat") == original);
    EXPECT_EQ(modified(), committedTime);
  }

  model = change('d');
  // A nullptr for the failed handle is accepted, and success returns 1.
  ASSERT_EQ(FileGroupCommit(group, nullptr), 1);
  EXPECT_TRUE(Contents("g.dat") == model);
  ASSERT_EQ(FileGroupRevert(group), 1);  // nothing left to take back
  EXPECT_TRUE(ReadAllThrough(h) == model);
  // Ending the group after the commit keeps the committed bytes through the close.
  ASSERT_EQ(FileGroupEnd(group, true), 1);
  ASSERT_EQ(FileClose(h), 0);
  EXPECT_TRUE(Contents("g.dat") == model);
}

}  // namespace

}  // namespace GSB_UNITY_ID
