// The rollback journal's settle: a journal is played only onto the very
// files its change was writing, as a kill of that change left them, and
// refused (every file left as it is) with its reason otherwise. The
// journals here are made with the format's own encoders; a killed change's
// real journals are the table tests' (rowchange_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mapfile/foundation/filejournal.h"
#include "mapfile/foundation/pager.h"
#include "platform/env.h"
#include "support/crash_env.h"
#include "support/kill_env.h"
#include "support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
namespace fs = std::filesystem;

constexpr uint8_t kData = 1;
constexpr uint8_t kMap = 2;
constexpr int64_t kDataSize = 1000;  // two pages, the second of 488 bytes
constexpr int64_t kMapSize = 600;

std::string Bytes(const std::string& path) { return testsupport::ReadAll(path); }

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

JournalFileId IdOf(const std::string& path) {
  platform::FileInfo info;
  EXPECT_EQ(platform::Env::Current().RawStat(path, &info), 0) << path;
  return JournalIdOf(info);
}

// A record to forge: an image (held bytes of `image`), a state, or both;
// or a reach (reach >= 0).
struct Forged {
  uint8_t role;
  int64_t page;
  std::string image;  // empty: a state only
  std::string state;  // the bytes the window holds after a write
  bool hasState = true;
  int64_t reach = -1;
};

// The journal of an update cut short: t.DAT (role 1) and t.MAP (role 2) as
// their last commit left them, page 0 of t.DAT being rewritten from 'o's
// to 'n's and page 1 of t.MAP from 'p's to 'q's.
class JournalSettleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    data_ = dir_.File("t.DAT");
    map_ = dir_.File("t.MAP");
    journal_ = dir_.File("t.journal");
    dataCommitted_ = std::string(size_t(kDataSize), 'o');
    mapCommitted_ = std::string(size_t(kMapSize), 'p');
    Put(data_, dataCommitted_);
    Put(map_, mapCommitted_);
    header_.change = 77;
    header_.count = 2;
    header_.roles[0] = kData;
    header_.sizes[0] = kDataSize;
    header_.files[0] = IdOf(data_);
    header_.roles[1] = kMap;
    header_.sizes[1] = kMapSize;
    header_.files[1] = IdOf(map_);
    records_ = {
        {kData, 0, std::string(512, 'o'), std::string(512, 'n')},
        {kMap, 1, std::string(88, 'p'), std::string(88, 'q')},
    };
    roles_ = {{kData, data_}, {kMap, map_}};
  }

  // Writes the journal: made first, so that its header names its own file
  // (unless `ownId` is false), the user's alone.
  void WriteJournal(bool ownId = true) {
    Put(journal_, "");
    fs::permissions(journal_, fs::perms::owner_read | fs::perms::owner_write);
    JournalHeader h = header_;
    if (ownId) h.journal = IdOf(journal_);
    std::string bytes(size_t(kJournalHeaderBytes), '\0');
    JournalEncodeHeader(h, reinterpret_cast<unsigned char*>(bytes.data()));
    for (const Forged& f : records_) {
      JournalRecord r;
      r.role = f.role;
      r.page = f.page;
      r.held = int32_t(f.image.size());
      r.bytes = reinterpret_cast<const unsigned char*>(f.image.data());
      r.hasState = f.hasState;
      r.state = JournalStateOf(reinterpret_cast<const unsigned char*>(f.state.data()),
                               int32_t(f.state.size()));
      r.reach = f.reach;
      std::string out(size_t(kJournalRecordBytes), '\0');
      JournalEncodeRecord(h.change, r, reinterpret_cast<unsigned char*>(out.data()));
      bytes += out;
    }
    Put(journal_, bytes);
  }

  JournalSettled Settle(JournalRefusal* refusal) {
    std::string name;
    return JournalSettle(journal_, roles_, refusal, &name);
  }

  // The change's write of page 0 of t.DAT, as a kill after it leaves it.
  void WriteDataPage() {
    std::string now = dataCommitted_;
    now.replace(0, 512, std::string(512, 'n'));
    Put(data_, now);
  }

  testsupport::TempDir dir_;
  std::string data_, map_, journal_, dataCommitted_, mapCommitted_;
  JournalHeader header_;
  std::vector<Forged> records_;
  std::vector<JournalRole> roles_;
};

// Played whenever each page the journal keeps holds its bytes before the
// change or a state the change wrote: the files get their committed bytes
// and sizes back, and the journal goes.
TEST_F(JournalSettleTest, AKilledChangeIsPlayedBackWhateverItsPagesReached) {
  struct Case {
    const char* what;
    std::function<void()> kill;
  };
  const Case cases[] = {
      {"killed before it wrote", [] {}},
      {"a page written", [this] { WriteDataPage(); }},
      {"grown, a page written, and the other file cut",
       [this] {
         WriteDataPage();
         Put(data_, Bytes(data_) + std::string(3000, 'g'));
         Put(map_, mapCommitted_.substr(0, 512));
         records_.push_back({kMap, 1, "", "", true});
         records_.push_back({kData, 0, "", "", false, kDataSize + 3000});
         WriteJournal();
       }},
      {"grown, by a writer of version 2, which records no reach",
       [this] {
         header_.version = 2;
         WriteJournal();
         Put(data_, Bytes(data_) + std::string(3000, 'g'));
       }},
      {"a file cut short, every page it lost kept",
       [this] {
         Put(data_, dataCommitted_.substr(0, 300));
         records_ = {{kData, 0, std::string(512, 'o'), std::string(300, 'o')},
                     {kData, 1, std::string(488, 'o'), ""}};
         WriteJournal();
       }},
      {"a page written twice, the first state on disk",
       [this] {
         WriteDataPage();
         records_.push_back({kData, 0, "", std::string(512, 'x')});
         WriteJournal();
       }},
      {"a link at a file's name to the very file",
       [this] {
         WriteDataPage();
         fs::rename(data_, dir_.File("elsewhere.DAT"));
         fs::create_symlink("elsewhere.DAT", data_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteJournal();
    c.kill();
    JournalRefusal refusal;
    EXPECT_EQ(Settle(&refusal), JournalSettled::kPlayed) << int(refusal.why);
    EXPECT_EQ(Bytes(data_), dataCommitted_);
    EXPECT_EQ(Bytes(map_), mapCommitted_);
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
  }
}

// A journal that is not the record of a change of these very files, as it
// left them, is refused with its reason and every file stays byte for byte.
TEST_F(JournalSettleTest, AJournalOfOtherFilesOrStatesIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void()> spoil;
    JournalWhy why;
  };
  const Case cases[] = {
      {"a page holding other bytes",
       [this] {
         std::string now = dataCommitted_;
         now[10] = 'z';
         Put(data_, now);
       },
       JournalWhy::kNotTheFiles},
      {"a file put back as another file",
       [this] {
         fs::copy_file(data_, dir_.File("copy"));
         fs::rename(dir_.File("copy"), data_);
       },
       JournalWhy::kNotTheFiles},
      {"one file gone", [this] { fs::remove(map_); }, JournalWhy::kNotTheFiles},
      {"every file gone",
       [this] {
         fs::remove(map_);
         fs::remove(data_);
       },
       JournalWhy::kFilesGone},
      {"the journal copied",
       [this] {
         fs::copy_file(journal_, dir_.File("copy"));
         fs::rename(dir_.File("copy"), journal_);
       },
       JournalWhy::kNotItsOwn},
      {"a role the table has not", [this] { roles_.pop_back(); }, JournalWhy::kOtherRole},
      {"a committed size of 2^62",
       [this] {
         header_.sizes[0] = int64_t(1) << 62;
         records_.clear();
         WriteJournal();
       },
       JournalWhy::kSize},
      {"a committed size of 1 TiB",
       [this] {
         header_.sizes[0] = int64_t(1) << 40;
         records_.clear();
         WriteJournal();
       },
       JournalWhy::kSize},
      {"a file grown past its change's last reach",
       [this] {
         records_.push_back({kData, 0, "", "", false, kDataSize + 100});
         WriteJournal();
         Put(data_, dataCommitted_ + std::string(101, 'g'));
       },
       JournalWhy::kLonger},
      {"a file grown by a change that recorded no reach",
       [this] { Put(data_, dataCommitted_ + "g"); }, JournalWhy::kLonger},
      {"a reach below the committed size",
       [this] {
         records_.push_back({kData, 0, "", "", false, kDataSize - 1});
         WriteJournal();
       },
       JournalWhy::kDamaged},
      {"a file cut short past a page it keeps no image of",
       [this] {
         Put(data_, dataCommitted_.substr(0, 300));
         records_ = {{kData, 0, std::string(512, 'o'), std::string(300, 'o')}};
         WriteJournal();
       },
       JournalWhy::kSize},
      {"a state before the page's image",
       [this] {
         records_.insert(records_.begin(), {kData, 0, "", std::string(512, 'n')});
         WriteJournal();
       },
       JournalWhy::kDamaged},
      {"written by an earlier version",
       [this] {
         std::string bytes = Bytes(journal_);
         bytes[8] = 1;
         Put(journal_, bytes.substr(0, 128));
       },
       JournalWhy::kEarlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteJournal();
    c.spoil();
    std::vector<std::string> before;
    for (const std::string& f : {data_, map_, journal_}) before.push_back(Bytes(f));
    JournalRefusal refusal;
    EXPECT_EQ(Settle(&refusal), JournalSettled::kRefused);
    EXPECT_EQ(int(refusal.why), int(c.why));
    EXPECT_EQ(fs::exists(data_) ? fs::file_size(data_) : 0, before[0].size());
    EXPECT_EQ(Bytes(data_), before[0]);
    EXPECT_EQ(Bytes(map_), before[1]);
    EXPECT_EQ(Bytes(journal_), before[2]);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
  }
}

// A file whose role may be gone (a field-index file its own change removed
// after the definition stopped naming it) is passed by; the others are
// played.
TEST_F(JournalSettleTest, AFileThatMayBeGoneIsPassedBy) {
  WriteJournal();
  WriteDataPage();
  fs::remove(map_);
  roles_[1].mayBeGone = true;
  JournalRefusal refusal;
  EXPECT_EQ(Settle(&refusal), JournalSettled::kPlayed) << int(refusal.why);
  EXPECT_EQ(Bytes(data_), dataCommitted_);
  EXPECT_FALSE(fs::exists(map_));
  EXPECT_FALSE(fs::exists(journal_));
}

// Another table's journal looked at for a file reached through a link: it
// counts only when it names that very file in a change under way or cut
// short, and it is left as it is whatever it says.
TEST_F(JournalSettleTest, AJournalLookedAtForAFileCountsOnlyWhenItNamesIt) {
  const std::string other = dir_.File("other.DAT");
  Put(other, "x");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string file;
    JournalOfFile is;
  };
  const Case cases[] = {
      {"a change of the file", [this] { WriteJournal(); }, data_, JournalOfFile::kCutShort},
      {"a change of other files", [this] { WriteJournal(); }, other, JournalOfFile::kNone},
      {"a cleared one",
       [this] {
         WriteJournal();
         std::string bytes = Bytes(journal_);
         Put(journal_, kJournalCleared + bytes.substr(kJournalMagicBytes));
       },
       data_, JournalOfFile::kNone},
      {"none", [] {}, data_, JournalOfFile::kNone},
      {"a damaged one", [this] { Put(journal_, "notes of mine"); }, data_, JournalOfFile::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(journal_);
    c.make();
    const bool there = fs::exists(journal_);
    const std::string bytes = there ? Bytes(journal_) : "";
    JournalRefusal refusal;
    int which = -1;
    EXPECT_EQ(JournalLookFor(journal_, {IdOf(c.file)}, true, &which, &refusal), c.is);
    EXPECT_EQ(int(refusal.why),
              int(c.is == JournalOfFile::kRefused ? JournalWhy::kDamaged : JournalWhy::kNone));
    EXPECT_EQ(fs::exists(journal_), there);
    if (there) {
      EXPECT_EQ(Bytes(journal_), bytes);
    }
  }
  // A live writer's, looked at from another process.
  WriteJournal();
  platform::Env& env = platform::Env::Current();
  const int fd = env.Open(journal_, platform::kReadWrite);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(env.ShareLock(fd, true), 0);
  EXPECT_EQ(platform::WaitChild(platform::StartChild([&]() {
              JournalRefusal refusal;
              int which = -1;
              return int(JournalLookFor(journal_, {IdOf(data_)}, true, &which, &refusal));
            })),
            int(JournalOfFile::kBusy));
  env.Close(fd);
}

// A playback is itself safe to kill: whatever step a kill stops it before
// (a file cut, a page written back, a file grown back page by page, the
// journal marked), the next settle plays what is left and the files are
// as their last commit left them.
TEST_F(JournalSettleTest, APlaybackKilledAtAnyStepIsPlayedByTheNext) {
  const std::string bigger = std::string(size_t(kMapSize), 'q') + std::string(900, 'g');
  for (int at = 0;; ++at) {
    SCOPED_TRACE("killed before step " + std::to_string(at));
    ASSERT_LT(at, 100);
    SetUp();
    // The change cut t.DAT to 300 bytes, wrote page 1 of t.MAP and grew it
    // by 900 bytes.
    records_ = {{kData, 0, std::string(512, 'o'), std::string(300, 'o')},
                {kData, 1, std::string(488, 'o'), ""},
                {kMap, 0, "", "", false, kMapSize + 900},
                {kMap, 1, std::string(88, 'p'), std::string(88, 'q')}};
    WriteJournal();
    Put(data_, dataCommitted_.substr(0, 300));
    Put(map_, std::string(512, 'p') + bigger.substr(512));
    const int status = platform::WaitChild(platform::StartChild([&] {
      testsupport::KillEnv env(at);
      platform::ScopedEnv scoped(env);
      JournalRefusal refusal;
      return Settle(&refusal) == JournalSettled::kPlayed ? 0 : 1;
    }));
    ASSERT_TRUE(status == 0 || status == testsupport::kCrashed) << status;
    JournalRefusal refusal;
    const JournalSettled next = Settle(&refusal);
    EXPECT_TRUE(next == JournalSettled::kPlayed || next == JournalSettled::kNone)
        << int(next) << " " << int(refusal.why);
    EXPECT_EQ(Bytes(data_), dataCommitted_);
    EXPECT_EQ(Bytes(map_), mapCommitted_);
    EXPECT_FALSE(fs::exists(journal_));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    if (status == 0) break;
  }
}

// A journal copied with its files (a folder copied or moved to another
// disk) is not played, and says what the files beside it are: the change's,
// torn; as their last commit left them; or not as its change left them.
TEST_F(JournalSettleTest, ACopiedJournalSaysWhatItsFilesAre) {
  struct Case {
    const char* what;
    std::function<void()> kill;
    JournalFilesAre files;
    const char* words;
  };
  const Case cases[] = {
      {"a page of the change written", [this] { WriteDataPage(); }, JournalFilesAre::kTorn,
       "removing the journal does not mend them: open the table once where its change ran"},
      {"killed before it wrote", [] {}, JournalFilesAre::kWhole, "hold nothing of that change"},
      {"a page holding other bytes",
       [this] {
         std::string now = dataCommitted_;
         now[10] = 'z';
         Put(data_, now);
       },
       JournalFilesAre::kUnknown, "remove the journal if the table's files were put back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteJournal();
    c.kill();
    fs::copy_file(journal_, dir_.File("copy"));
    fs::rename(dir_.File("copy"), journal_);
    std::vector<std::string> before;
    for (const std::string& f : {data_, map_, journal_}) before.push_back(Bytes(f));
    JournalRefusal refusal;
    EXPECT_EQ(Settle(&refusal), JournalSettled::kRefused);
    EXPECT_EQ(int(refusal.why), int(JournalWhy::kNotItsOwn));
    EXPECT_EQ(int(refusal.files), int(c.files));
    EXPECT_NE(JournalRefusalText(refusal).find(c.words), std::string::npos)
        << JournalRefusalText(refusal);
    EXPECT_EQ(Bytes(data_), before[0]);
    EXPECT_EQ(Bytes(map_), before[1]);
    EXPECT_EQ(Bytes(journal_), before[2]);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
  }
}

// What keeps a journal of the user's from being played is said: a journal
// or a file that cannot be written (and which), another user's journal
// (which its owner plays by opening the table).
TEST_F(JournalSettleTest, WhatKeepsAJournalFromBeingPlayedIsSaid) {
  // Refuses to open for writing the file at `path`; reports `owned` as
  // another user's.
  struct Refusing : platform::EnvWrapper {
    Refusing(std::string path, std::string owned)
        : EnvWrapper(platform::Env::Current()), path(std::move(path)), owned(std::move(owned)) {}
    int Open(std::string_view p, unsigned flags, int permission) override {
      if ((flags & platform::kWrite) && p == path) {
        errno = EACCES;
        return -1;
      }
      return EnvWrapper::Open(p, flags, permission);
    }
    int LinkStat(std::string_view p, platform::FileInfo* i) override {
      const int r = EnvWrapper::LinkStat(p, i);
      if (p == owned) i->owner = EnvWrapper::EffectiveUser() + 1;
      return r;
    }
    std::string path, owned;
  };
  const std::string other = std::to_string(platform::Env::Current().EffectiveUser() + 1);
  struct Case {
    const char* what;
    std::string unwritable, foreign;
    JournalSettled settled;
    JournalWhy why;
    std::string words;
  };
  const Case cases[] = {
      {"the journal read-only", journal_, "", JournalSettled::kRefused, JournalWhy::kUnwritable,
       "was not played: it cannot be written"},
      {"a file of the table read-only", data_, "", JournalSettled::kFailed,
       JournalWhy::kCannotWrite, "waits to be played back, but " + data_ + " cannot be written"},
      {"another user's journal", "", journal_, JournalSettled::kRefused, JournalWhy::kNotYours,
       "until user " + other + " opens the table once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    WriteJournal();
    WriteDataPage();
    std::vector<std::string> before;
    for (const std::string& f : {data_, map_, journal_}) before.push_back(Bytes(f));
    Refusing refusing(c.unwritable, c.foreign);
    JournalRefusal refusal;
    {
      platform::ScopedEnv scoped(refusing);
      EXPECT_EQ(Settle(&refusal), c.settled);
    }
    EXPECT_EQ(int(refusal.why), int(c.why));
    EXPECT_NE(JournalRefusalText(refusal).find(c.words), std::string::npos)
        << JournalRefusalText(refusal);
    EXPECT_EQ(Bytes(data_), before[0]);
    EXPECT_EQ(Bytes(map_), before[1]);
    EXPECT_EQ(Bytes(journal_), before[2]);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
  }
}

// The header and the records keep what they were given, and a header of
// version 1 is told from a damaged one.
TEST(JournalFormatTest, HeadersAreReadBackAndEarlierVersionsTold) {
  JournalHeader h;
  h.change = 9;
  h.journal = {11, 12};
  h.count = 2;
  h.roles[0] = 4;
  h.sizes[0] = int64_t(1) << 40;
  h.modified[0] = -5;
  h.files[0] = {13, 14};
  h.roles[1] = 1;
  h.sizes[1] = 0;
  h.files[1] = {15, 16};
  unsigned char bytes[kJournalHeaderBytes];
  JournalEncodeHeader(h, bytes);
  JournalHeader back;
  ASSERT_EQ(JournalDecodeHeader(bytes, sizeof bytes, &back), JournalHeaderIs::kGood);
  EXPECT_EQ(back.change, 9u);
  EXPECT_EQ(back.journal, h.journal);
  EXPECT_EQ(back.count, 2);
  EXPECT_EQ(back.sizes[0], h.sizes[0]);
  EXPECT_EQ(back.modified[0], -5);
  EXPECT_EQ(back.files[1], h.files[1]);
  // Version 2, whose journals record no reach, is read; a later one is not.
  for (const uint32_t version : {2u, 4u}) {
    JournalHeader other = h;
    other.version = version;
    JournalEncodeHeader(other, bytes);
    EXPECT_EQ(JournalDecodeHeader(bytes, sizeof bytes, &back),
              version == 2 ? JournalHeaderIs::kGood : JournalHeaderIs::kDamaged);
  }
  JournalEncodeHeader(h, bytes);

  struct Case {
    const char* what;
    int at;  // the byte changed
    unsigned char value;
    int64_t length;  // the bytes read
    JournalHeaderIs is;
  };
  const Case cases[] = {
      {"version 1", 8, 1, 128, JournalHeaderIs::kEarlier},
      {"version 4", 8, 4, kJournalHeaderBytes, JournalHeaderIs::kDamaged},
      {"cut short", 8, 3, 200, JournalHeaderIs::kDamaged},
      {"a bit of a size changed", 50, 0x81, kJournalHeaderBytes, JournalHeaderIs::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char spoilt[kJournalHeaderBytes];
    std::memcpy(spoilt, bytes, sizeof spoilt);
    spoilt[c.at] = c.value;
    EXPECT_EQ(JournalDecodeHeader(spoilt, c.length, &back), c.is);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
