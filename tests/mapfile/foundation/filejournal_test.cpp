// The rollback journal's settle: a journal is played only onto the very
// files its change was writing, as a kill of that change left them, and
// refused (every file left as it is) with its reason otherwise. The
// journals here are made with the format's own encoders; a killed change's
// real journals are the table tests' (rowchange_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mapfile/foundation/filejournal.h"
#include "platform/env.h"
#include "support/temp_dir.h"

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

// A record to forge: an image (held bytes of `image`), a state, or both.
struct Forged {
  uint8_t role;
  int64_t page;
  std::string image;  // empty: a state only
  std::string state;  // the bytes the window holds after a write
  bool hasState = true;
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
         WriteJournal();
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

  struct Case {
    const char* what;
    int at;  // the byte changed
    unsigned char value;
    int64_t length;  // the bytes read
    JournalHeaderIs is;
  };
  const Case cases[] = {
      {"version 1", 8, 1, 128, JournalHeaderIs::kEarlier},
      {"version 3", 8, 3, kJournalHeaderBytes, JournalHeaderIs::kDamaged},
      {"cut short", 8, 2, 200, JournalHeaderIs::kDamaged},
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
