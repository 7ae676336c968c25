/*
 * Tests QFile and the lower-level qio helpers against real files in temporary folders. Cases cover
 * case-insensitive and backslash paths, open failures, and the shared mode, which maps a file once
 * and gives every opener of that same file one view. Others cover reads bounded by the data, Still
 * noticing a file changed under its readers, temporary files, padding and reserving, trace lines
 * and path searching. Some tests swap in a platform::Env through platform::ScopedEnv to make
 * mapping fail or to set temporary-folder variables. View counts are compared with
 * QSharedViewCount taken at the test's start, so views left by other tests do not matter.
 */
#include "base/qfile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/qio.h"
#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// The lower-case name finds the file written in upper case. FileSize64 matches names the same way
// and gives -1 for a missing file.
TEST(QFileTest, OpensAnUpperCaseFileByItsLowerCaseName) {
  TempDir dir;
  dir.Write("NC.SHP", "shape");
  QError error;
  QFile file(error, dir.File("nc.shp").c_str(), QFile::kRead);
  ASSERT_TRUE(file.IsOpen()) << error.Message();
  char buffer[5];
  // With the third argument true a short read fails, as the mapped-read test shows; here all 5
  // bytes are there.
  EXPECT_EQ(file.Read(buffer, 5, true), 5);
  EXPECT_EQ(std::string(buffer, 5), "shape");
  EXPECT_EQ(FileSize64(dir.File("Nc.Shp").c_str()), 5);
  EXPECT_EQ(FileSize64(dir.File("missing").c_str()), -1);
}

TEST(QFileTest, BackslashesSeparateFolders) {
  TempDir dir;
  dir.Write("a.txt", "x");
  // A backslash works as a folder separator even where the platform uses '/'.
  std::string windowsish = dir.path() + "\\a.txt";
  QError error;
  QFile file(error, windowsish.c_str(), QFile::kRead);
  EXPECT_TRUE(file.IsOpen());
}

TEST(QFileTest, OpenFailures) {
  TempDir dir;
  QError error;
  QFile file(error);
  // An empty name is refused with code 100 and the fixed detail and location checked below.
  EXPECT_FALSE(file.Open("", QFile::kRead));
  EXPECT_EQ(error.Code(), 100);
  EXPECT_STREQ(error.Detail(), "NULL file name on Qfile Open");
  EXPECT_STREQ(error.Location(), "Error recorded in: ..\\src\\qfile, (87).");

  // A name that would have to be cut is refused, never opened as another file.
  std::string longName = dir.path() + "/" + std::string(300 - dir.path().size() - 1, 'n');
  dir.Write(std::string(255 - dir.path().size() - 1, 'n'), "other");
  EXPECT_FALSE(file.Open(longName.c_str(), QFile::kRead));
  EXPECT_EQ(error.Code(), ENAMETOOLONG);
  EXPECT_EQ(std::strlen(error.Detail()), 255u);
  EXPECT_FALSE(file.IsOpen());

  // The same QFile is usable after a refusal. A missing file records ENOENT, its errno text, and
  // the full path as detail.
  EXPECT_FALSE(file.Open(dir.File("none").c_str(), QFile::kRead));
  EXPECT_EQ(error.Code(), ENOENT);
  EXPECT_STREQ(error.Message(), "No such file or directory");
  EXPECT_EQ(error.Detail(), dir.File("none"));
}

TEST(QFileTest, SharedModeOnAMissingFileFailsTwice) {
  TempDir dir;
  QError error;
  QFile file(error);
  // kShared fails here both when mapping and when opening plainly, and error is left holding the
  // later failure.
  EXPECT_FALSE(file.Open(dir.File("none").c_str(), QFile::kShared));
  EXPECT_EQ(error.Code(), ENOENT);  // the ordinary open's failure is the last recorded
  EXPECT_FALSE(file.IsOpen());
}

TEST(QFileTest, SharedViewsAreOnePerFileWhateverTheSpelling) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("sub/Data.bin", std::string(1000, 'd'));
  size_t before = QSharedViewCount();
  QError error;
  // The two spellings differ in separators, a ".." step and letter case, yet name one file. So the
  // second opener shares the first's view and the count rises by one only.
  std::string a = dir.path() + "\\sub\\Data.bin";
  std::string b = dir.path() + "/sub/../sub/data.BIN";
  QFile first(error, a.c_str(), QFile::kShared);
  QFile second(error, b.c_str(), QFile::kShared);
  ASSERT_TRUE(first.IsMapped()) << error.Detail();
  ASSERT_TRUE(second.IsMapped());
  EXPECT_EQ(first.View(), second.View());
  EXPECT_EQ(QSharedViewCount(), before + 1);
  // The view stays while any opener still holds it.
  first.Close();
  EXPECT_EQ(QSharedViewCount(), before + 1);
  second.Close();
  EXPECT_EQ(QSharedViewCount(), before);
}

// The contents a shared view shows.
std::string Shown(const QFile& file) {
  // Only meaningful for a mapped file, since it reads View for ViewSize bytes.
  return std::string(reinterpret_cast<const char*>(file.View()), file.ViewSize());
}

TEST(QFileTest, AViewIsSharedOnlyWhileThePathShowsTheSameFile) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    bool inPlace;  // appended to where it is, else built beside and renamed over
  } cases[] = {
      {"replaced by a longer file", "old file", "the new file", false},
      {"replaced by a file of the same size", "old!", "new!", false},
      {"grown in place", "head", "headtail", true},
  };
  // In every case the early opener keeps the old view, while both openers after the change share
  // one new view, so two views exist at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("f.bin", c.before);
    const size_t views = QSharedViewCount();
    QError error;
    QFile early(error, path.c_str(), QFile::kShared);
    ASSERT_TRUE(early.IsMapped()) << error.Detail();
    if (c.inPlace) {
      // Appends only the part of after past before's length, turning "head" into "headtail".
      std::ofstream(path, std::ios::binary | std::ios::app) << (c.after + std::strlen(c.before));
    } else {
      dir.Write("f.next", c.after);
      std::filesystem::rename(dir.File("f.next"), path);
    }
    // Even growth in place makes later openers map anew, since early's view still shows only the
    // old four bytes.
    QFile late(error, path.c_str(), QFile::kShared);
    QFile later(error, path.c_str(), QFile::kShared);
    ASSERT_TRUE(late.IsMapped() && later.IsMapped()) << error.Detail();
    EXPECT_EQ(Shown(late), c.after);
    EXPECT_EQ(later.View(), late.View());
    EXPECT_EQ(Shown(early), c.before);
    EXPECT_EQ(QSharedViewCount(), views + 2);
    // One more reader of the very file another holds, whatever the path
    // shows now.
    QFile same(error);
    // OpenSame joins the view early holds, not the file the path names now.
    ASSERT_TRUE(same.OpenSame(early));
    EXPECT_EQ(same.View(), early.View());

    early.Close();
    EXPECT_EQ(Shown(same), c.before);
    same.Close();
    // Closing both holders of the old view removes it, while the new view stays until late and
    // later close.
    EXPECT_EQ(QSharedViewCount(), views + 1);  // the old file's view is gone
    EXPECT_EQ(Shown(later), c.after);
    late.Close();
    later.Close();
    EXPECT_EQ(QSharedViewCount(), views);
  }
}

// Where no view can be made the shared mode reads through a descriptor, and
// one more reader of the same file is one only while the name shows it.
TEST(QFileTest, WithoutAViewOpenSameRefusesAReplacedFile) {
  // An environment whose MapFile always fails with ENOMEM, so kShared has to fall back to a
  // descriptor.
  struct NoMappings : platform::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    bool MapFile(int, platform::MappedView*) override {
      errno = ENOMEM;
      return false;
    }
  } env(platform::Env::Current());
  platform::ScopedEnv scope(env);
  TempDir dir;
  const std::string path = dir.Write("f.bin", "old");
  QError error;
  QFile early(error, path.c_str(), QFile::kShared);
  ASSERT_TRUE(early.IsOpen());
  ASSERT_FALSE(early.IsMapped());
  QFile same(error);
  // While the path still names early's file, OpenSame succeeds even without a view.
  EXPECT_TRUE(same.OpenSame(early));
  same.Close();

  dir.Write("f.next", "new");
  std::filesystem::rename(dir.File("f.next"), path);
  // After the rename the path names another file, so OpenSame fails with ESTALE and leaves same
  // closed. Meanwhile early still reads the old bytes through its own descriptor.
  EXPECT_FALSE(same.OpenSame(early));
  EXPECT_EQ(error.Code(), ESTALE);
  EXPECT_FALSE(same.IsOpen());
  char buffer[3];
  ASSERT_TRUE(early.ReadAt(0, buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "old");
}

// Readers in several threads open and close the file while it is replaced
// again and again: each sees one whole generation of it, and no view is
// left behind.
TEST(QFileTest, ThreadsOpeningWhileTheFileIsReplacedSeeWholeFiles) {
  // Generation g is 100+g copies of the letter 'a'+g, e.g. generation 3 is 103 'd's, so the first
  // byte fixes what the whole content must be.
  auto generation = [](int g) { return std::string(size_t(100 + g), char('a' + g)); };
  TempDir dir;
  const std::string path = dir.Write("f.bin", generation(0));
  const size_t views = QSharedViewCount();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        QError error;
        QFile file(error, path.c_str(), QFile::kShared);
        const std::string shown = file.IsMapped() ? Shown(file) : std::string();
        // An open that maps nothing counts as torn just like a mix of generations. shown[0] is
        // read only when shown is not empty, since || stops early.
        if (shown.empty() || shown != generation(shown[0] - 'a')) ++torn;
      }
    });
  }
  for (int g = 1; g <= 25; ++g) {
    // Each generation is written beside the file and renamed over it, so the path always names a
    // complete file.
    dir.Write("f.next", generation(g));
    std::filesystem::rename(dir.File("f.next"), path);
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  // Every view the readers made must be gone once they have all closed.
  EXPECT_EQ(QSharedViewCount(), views);
}

TEST(QFileTest, MappedReadsStopAtTheEndOfTheView) {
  TempDir dir;
  std::string path = dir.Write("f.bin", "0123456789");
  QError error;
  QFile file(error, path.c_str(), QFile::kShared);
  ASSERT_TRUE(file.IsMapped());
  char buffer[16] = {};
  // The file has ten bytes, so 4 from offset 6 ends exactly at the end. From offset 7 the read
  // would run past, and ReadAt fails rather than reading fewer.
  EXPECT_TRUE(file.ReadAt(6, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_FALSE(file.ReadAt(7, buffer, 4));
  EXPECT_FALSE(file.ReadAt(11, buffer, 1));
  // An offset of 2^40, far past the view, fails as well.
  EXPECT_FALSE(file.ReadAt(int64_t(1) << 40, buffer, 1));
  ASSERT_TRUE(file.Seek(8));
  // From offset 8 a non-exact Read takes the 2 remaining bytes. The exact Read that follows, now
  // at the end, fails with code 28.
  EXPECT_EQ(file.Read(buffer, 4, false), 2);
  EXPECT_EQ(file.Read(buffer, 4, true), -1);
  EXPECT_EQ(error.Code(), 28);
  // At the end a non-exact read returns 0, and a seek before the start fails.
  ASSERT_TRUE(file.Seek(0, QFile::kFromEnd));
  EXPECT_EQ(file.Read(buffer, 1, false), 0);
  EXPECT_FALSE(file.Seek(-1));
}

// A file cut short under its view, then given back its bytes and time: the
// view reads zeroes where the file had no page (in a child: without its
// guard that read would end the process), Still tells both readers of the
// cut and the mapped one of its lost page after, and a new open maps the
// file anew rather than share the view that lost it.
TEST(QFileTest, StillTellsAReaderOfAFileChangedUnderIt) {
  TempDir dir;
  // Three 4096-byte pages. The modification time is set an hour back so it can be restored exactly
  // after the file is rewritten.
  const std::string bytes(3 * 4096, 'q');
  const std::string path = dir.Write("f.bin", bytes);
  const auto time = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, time);
  // The body runs in a child so a fault on a lost page would end only the child. Each nonzero
  // return names the step that failed.
  EXPECT_EQ(platform::WaitChild(platform::StartChild([&]() {
              QError error;
              QFile mapped(error, path.c_str(), QFile::kShared);
              QFile plain(error, path.c_str(), QFile::kRead);
              QFileIdentity was;
              if (!mapped.IsMapped() || !mapped.Identity(&was)) return 2;
              if (!mapped.Still(was) || !plain.Still(was)) return 3;
              // Cutting to one page leaves the view's third page with no file page behind it, and
              // the read must still succeed with 0.
              std::filesystem::resize_file(path, 4096);
              char c = 'x';
              if (!mapped.ReadAt(2 * 4096, &c, 1) || c != 0) return 4;
              // A changed size makes Still false for both readers.
              if (mapped.Still(was) || plain.Still(was)) return 5;
              std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
              std::filesystem::last_write_time(path, time);
              // With size and time restored the plain reader sees its file again, but the mapped
              // one stays false because its view lost a page.
              if (!plain.Still(was) || mapped.Still(was)) return 6;
              QFile again(error, path.c_str(), QFile::kShared);
              // A new open must map afresh, not share the view that lost its page.
              if (!again.IsMapped() || again.View() == mapped.View() || Shown(again) != bytes)
                return 7;
              return 0;
            })),
            0);
}

TEST(QFileTest, DescriptorReadsSeeksAndWrites) {
  TempDir dir;
  std::string path = dir.Write("f.bin", "abcdef");
  QError error;
  QFile file(error, path.c_str(), QFile::kReadWrite);
  ASSERT_TRUE(file.IsOpen());
  char buffer[8] = {};
  EXPECT_TRUE(file.ReadAt(2, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "cd");
  // ReadAt moves the position, so this Read continues at offset 4.
  EXPECT_EQ(file.Read(buffer, 2, true), 2);  // continues after the positioned read
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(file.Read(buffer, 2, true), -1);
  EXPECT_EQ(error.Code(), 28);
  EXPECT_EQ(file.Read(buffer, 2, false), 0);
  EXPECT_FALSE(file.ReadAt(5, buffer, 2));
  ASSERT_TRUE(file.Seek(-2, QFile::kFromEnd));
  EXPECT_TRUE(file.Write("XY", 2));
  ASSERT_TRUE(file.Seek(-1, QFile::kFromCurrent));
  EXPECT_TRUE(file.Write("Z", 1));
  // Seeking before the start fails, and so does the unknown origin 7.
  EXPECT_FALSE(file.Seek(-100, QFile::kFromCurrent));
  EXPECT_FALSE(file.Seek(0, 7));
  file.Close();
  // "XY" went to offset 4, the seek stepped back one, and "Z" overwrote the Y. A second Close
  // fails.
  EXPECT_EQ(testsupport::ReadAll(path), "abcdXZ");
  EXPECT_FALSE(file.Close());
}

TEST(QFileTest, AppendModeWritesAtTheEnd) {
  TempDir dir;
  std::string path = dir.Write("log.txt", "one\n");
  QError error;
  QFile file(error, path.c_str(), QFile::kAppend);
  // In append mode a seek does not change where writes land.
  ASSERT_TRUE(file.Seek(0));
  EXPECT_TRUE(file.Write("two\n", 4));
  file.Close();
  EXPECT_EQ(testsupport::ReadAll(path), "one\ntwo\n");
}

TEST(QFileTest, TemporaryFilesAreGoneAfterClose) {
  TempDir dir;
  QError error;
  QFile file(error);
  ASSERT_TRUE(file.OpenTemp(dir.path().c_str())) << error.Message();
  std::string name = file.Name();
  // Temporary names begin with qf.tmp.r inside the given folder and contain ".s".
  EXPECT_EQ(name.rfind(dir.path() + "/qf.tmp.r", 0), 0u) << name;
  EXPECT_NE(name.find(".s"), std::string::npos);
  EXPECT_TRUE(file.Write("abc", 3));
  // The file exists while open and is removed by Close.
  EXPECT_TRUE(std::filesystem::exists(name));
  file.Close();
  EXPECT_FALSE(std::filesystem::exists(name));

  QFile created(error);
  // Create with a last argument of true makes a file that Close removes, like OpenTemp.
  ASSERT_TRUE(created.Create(dir.File("made").c_str(), 0600, true));
  created.Close();
  EXPECT_FALSE(std::filesystem::exists(dir.File("made")));
}

// Temporary files made without a folder go to the platform's temporary
// folder, as every other temporary file does: TMPDIR first, then TEMP and
// TMP, and the working folder only when none is set.
TEST(QFileTest, TemporaryFilesWithoutAFolderFollowTheTemporaryFolder) {
  // Answers only the named one of TMPDIR, TEMP and TMP with the folder and reports the other two
  // unset. Every other variable comes from the wrapped environment.
  struct Variables : platform::EnvWrapper {
    Variables(platform::Env& target, std::string name, std::string value)
        : EnvWrapper(target), name(std::move(name)), value(std::move(value)) {}
    std::string name, value;
    const char* GetEnv(const char* n) override {
      if (std::string(n) == "TMPDIR" || std::string(n) == "TEMP" || std::string(n) == "TMP")
        return n == name ? value.c_str() : nullptr;
      return target_.GetEnv(n);
    }
  };
  // The empty name leaves all three unset, so both kinds of temporary file go to the working
  // folder, which DirectoryOf shows as ".".
  for (const char* variable : {"TMPDIR", "TEMP", "TMP", ""}) {
    SCOPED_TRACE(variable);
    TempDir work, temp;
    Variables env(platform::Env::Current(), variable, temp.path());
    platform::ScopedEnv scoped(env);
    const std::string back = env.CurrentDirectory();
    // Moving into a fresh folder gives the "." case a place of its own, and the old folder is
    // restored at the end.
    ASSERT_EQ(env.ChangeDirectory(work.path()), 0);
    QError error;
    QFile file(error);
    const bool made = file.OpenTemp("");
    std::string tree;
    // QioOpenTreeTemp without a folder must follow the same rule as OpenTemp.
    const int fd = QioOpenTreeTemp(&tree);
    const std::string folder = *variable ? temp.path() : std::string(".");
    EXPECT_TRUE(made) << error.Message();
    EXPECT_EQ(platform::DirectoryOf(file.Name()), folder);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platform::DirectoryOf(tree), folder);
    file.Close();
    env.Close(fd);
    env.Remove(tree);
    env.ChangeDirectory(back);
  }
}

TEST(QioFileTest, PadFillReserve) {
  TempDir dir;
  QError error;
  QioFile file(dir.File("out").c_str(), error);
  ASSERT_GE(file.Descriptor(), 0);
  std::string data(1000, 'a');
  ASSERT_TRUE(file.WriteAt(0, 1000, data.data()));
  // 1000 bytes are padded up to the next multiple of 512, which is 1024. A second pad changes
  // nothing because the size is already a multiple.
  EXPECT_TRUE(file.PadToMultiple(512));
  EXPECT_EQ(FileSize64(dir.File("out").c_str()), 1024);
  EXPECT_TRUE(file.PadToMultiple(512));
  EXPECT_EQ(FileSize64(dir.File("out").c_str()), 1024);
  // Reserve returns where the reserved span starts, the old size 1024, and grows the file to 4024.
  EXPECT_EQ(file.Reserve(3000), 1024);
  // Fill zeroes bytes 10 to 14 over data already written.
  EXPECT_TRUE(file.Fill(10, 5));
  EXPECT_TRUE(file.Close());
  std::string bytes = testsupport::ReadAll(dir.File("out"));
  ASSERT_EQ(bytes.size(), 4024u);
  EXPECT_EQ(bytes.substr(0, 10), std::string(10, 'a'));
  EXPECT_EQ(bytes.substr(10, 5), std::string(5, '\0'));
  // From byte 1000 on all bytes are zero: the 24 padding bytes and the 3000 reserved ones.
  EXPECT_EQ(bytes.substr(1000), std::string(3024, '\0'));

  // A path inside a missing folder gives descriptor -1 and records ENOENT.
  QioFile bad((dir.File("no/such/folder")).c_str(), error);
  EXPECT_EQ(bad.Descriptor(), -1);
  EXPECT_EQ(error.Code(), ENOENT);
}

TEST(QioFileTest, TreeTemporariesAreNew) {
  TempDir dir;
  std::string a, b;
  int fa = QioOpenTreeTemp(&a, dir.path());
  int fb = QioOpenTreeTemp(&b, dir.path());
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  // Names in the folder are numbered from 0, giving qtb.tmp.0 and then qtb.tmp.1.
  EXPECT_EQ(a, dir.File("qtb.tmp.0"));
  EXPECT_EQ(b, dir.File("qtb.tmp.1"));
  QError error;
  EXPECT_TRUE(Q_close(fa, error));
  EXPECT_TRUE(Q_close(fb, error));
  // Closing a descriptor a second time fails and records EBADF.
  EXPECT_FALSE(Q_close(fb, error));
  EXPECT_EQ(error.Code(), EBADF);
}

TEST(QioTraceTest, EachCallPrintsOneLine) {
  TempDir dir;
  std::string path = dir.Write("t.bin", "12345678");
  char* text = nullptr;
  size_t size = 0;
  // The trace is collected in memory through the POSIX open_memstream.
  std::FILE* stream = open_memstream(&text, &size);
  QSetTraceStream(stream);
  {
    QError error;
    QFile file(error, path.c_str(), QFile::kRead);
    char buffer[4];
    file.ReadAt(4, buffer, 4);
    file.Read(buffer, 4, false);
  }
  // Tracing is switched off before the stream is closed, so nothing writes to a closed FILE.
  QSetTraceStream(nullptr);
  std::fclose(stream);
  std::string trace(text, size);
  std::free(text);
  // Each call is one line ending in " ) = result". The positioned read shows up as a Seek plus a
  // read returning 4, and the Read at the end shows FAILED(0).
  EXPECT_NE(trace.find("Open( " + path + ", "), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ) = 4\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Seek( "), std::string::npos);
  EXPECT_NE(trace.find(", 4, 0 ) = 4\n"), std::string::npos);
  EXPECT_NE(trace.find(", 4 ) = FAILED(0)\n"), std::string::npos);
  EXPECT_NE(trace.find("Close( "), std::string::npos);
}

TEST(FindFileOnPathTest, SkipsEmptyElementsAndKeepsTheOrder) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("one"));
  std::filesystem::create_directory(dir.File("two"));
  dir.Write("two/zip4.dat", "x");
  dir.Write("one/other.dat", "x");
  // The leading empty elements are skipped, and zip4.dat exists only in the second folder.
  std::string list = ";;" + dir.File("one") + ";" + dir.File("two");
  char result[512];
  EXPECT_EQ(FindFileOnPath(list.c_str(), "zip4.dat", result, sizeof result), result);
  EXPECT_EQ(std::string(result), dir.File("two") + "/zip4.dat");
  // Wildcards match, and the folders are tried in list order, so "*.dat" finds other.dat in the
  // first folder.
  EXPECT_STREQ(FindFileOnPath(list.c_str(), "*.dat", result, sizeof result),
               (dir.File("one") + "/other.dat").c_str());
  // With no match the result is null and the buffer is emptied.
  EXPECT_EQ(FindFileOnPath(list.c_str(), "none.*", result, sizeof result), nullptr);
  EXPECT_STREQ(result, "");
  EXPECT_EQ(FindFileOnPath("", "zip4.dat", result, sizeof result), nullptr);
  EXPECT_EQ(FindFileOnPath(list.c_str(), nullptr, result, sizeof result), nullptr);
  // Without a list the name carries its own folder. The ";1" suffix is dropped, and the result
  // takes the letter case of the file on disk.
  std::string named = dir.File("two") + "/ZIP4.DAT;1";
  EXPECT_STREQ(FindFileOnPath(nullptr, named.c_str(), result, sizeof result),
               (dir.File("two") + "/zip4.dat").c_str());
  // The folder ends at the last separator, whichever it is.
  named = dir.File("one") + "\\..\\two/zip4.dat";
  // The name comes back exactly as written, backslashes and ".." included.
  EXPECT_STREQ(FindFileOnPath(nullptr, named.c_str(), result, sizeof result), named.c_str());
}

}  // namespace

}  // namespace GSB_UNITY_ID
