// The pager (pager.h): groups of guarded files, what their pages may reach
// the disk when, the images of their old pages, the rollback journal's
// writing, commit, revert and end, and the playback of a journal.
#include "mapfile/foundation/pager.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mapfile/foundation/file_internal.h"
#include "mapfile/foundation/filejournal.h"
#include "platform/env.h"

namespace layerio {

namespace {

platform::Env& Env() { return platform::Env::Current(); }

// A state the change writes into a page's window, and whether the journal
// on disk holds it.
struct PageState {
  JournalPageState state;
  bool journalled;
};

// A page's bytes as a commit left them, with the states the change has
// written or is about to write there.
struct PageImage {
  int32_t handle;
  int64_t page;
  int32_t valid;
  bool journalled;  // in the group's journal on disk
  bool written;     // its page may have been written over since
  std::vector<PageState> states;
  unsigned char bytes[kFilePageSize];
};

// The images of pages, one a page: scanned while few (the pages of one
// row), found through an index when a change touches many.
class ImageSet {
 public:
  int Find(int32_t handle, int64_t page) const {
    if (index_.empty()) {
      for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].handle == handle && items_[i].page == page) return int(i);
      return -1;
    }
    const auto at = index_.find(Key(handle, page));
    return at == index_.end() ? -1 : at->second;
  }
  // The page's first `valid` bytes; the rest of the image is zeros.
  void Add(int32_t handle, int64_t page, const unsigned char* bytes, int32_t valid) {
    PageImage& x = items_.emplace_back();
    x.handle = handle;
    x.page = page;
    x.valid = valid;
    x.journalled = false;
    x.written = false;
    x.states.clear();
    std::memcpy(x.bytes, bytes, size_t(valid));
    std::memset(x.bytes + valid, 0, size_t(kFilePageSize - valid));
    if (!index_.empty())
      index_[Key(handle, page)] = int(items_.size() - 1);
    else if (items_.size() > kScanned)
      Reindex();
  }
  void DropHandle(int32_t handle) {
    std::erase_if(items_, [handle](const PageImage& x) { return x.handle == handle; });
    Reindex();
  }
  void Clear() {
    items_.clear();
    index_.clear();
  }
  bool Empty() const { return items_.empty(); }
  std::vector<PageImage>& Items() { return items_; }

 private:
  static constexpr size_t kScanned = 32;
  // Page numbers stay below 2^44 (files below 2^53 bytes).
  static uint64_t Key(int32_t handle, int64_t page) {
    return (uint64_t(uint32_t(handle)) << 44) | uint64_t(page);
  }
  void Reindex() {
    index_.clear();
    if (items_.size() <= kScanned) return;
    for (size_t i = 0; i < items_.size(); ++i)
      index_[Key(items_[i].handle, items_[i].page)] = int(i);
  }
  std::vector<PageImage> items_;
  std::unordered_map<uint64_t, int> index_;
};

struct Group {
  std::string journalPath;  // empty: no journal is kept
  int journal = -1;         // its descriptor, locked, once made
  bool live = false;        // its header names a change under way
  bool broken = false;      // a revert failed: only the journal can undo
  int64_t journalEnd = 0;
  uint32_t change = 0;
  JournalFileId journalId;  // the journal's own file
  int16_t refusal = 0;
  JournalRefusal why;  // of a refusal 1942
  // Of a refusal 825: why its journal could not be made (the system's error
  // number, or kFileFailHeld while another program's change holds it).
  int refusalError = 0;
  // Its player could not reach its files: it writes nothing (why says so).
  bool unsafe = false;
  bool timed = false;              // times and ids hold the members' of the last commit
  std::vector<int64_t> times;      // by member, nanoseconds since 1970; 0 unknown
  std::vector<JournalFileId> ids;  // by member: the file written
  // By member: the largest size the journal on disk lets the file reach
  // (while live), and the one its next write must let it reach.
  std::vector<int64_t> reach;
  std::vector<int64_t> wanted;
  // By member: its size on disk at the last commit (every page from there
  // on is new).
  std::vector<int64_t> committed;
  std::vector<FileGroupMember> members;
  FileGroupUpper upper;
  ImageSet images;  // pages as committed, of those changed since
  std::vector<unsigned char> scratch;
};

// Never destroyed, as the pager itself: the last PXShutdown, which ends
// every group, may run from an exit handler after the statics made later
// than its caller's are gone.
std::vector<std::unique_ptr<Group>>& Groups() {
  static auto* groups = new std::vector<std::unique_ptr<Group>>;
  return *groups;
}

Group* GroupAt(int32_t id) {
  auto& groups = Groups();
  return id >= 1 && size_t(id) <= groups.size() ? groups[size_t(id) - 1].get() : nullptr;
}

Group* GroupOf(const FileEntry& e) { return e.group ? GroupAt(e.group) : nullptr; }

// The entry of a handle open as a binary file (367 when the handle names
// none).
FileEntry* OpenBinary(FileHandle handle) {
  return FileHandleCheck(handle) < 0 ? nullptr : FileEntryOf(handle);
}

int MemberIndex(const Group& g, int32_t handle) {
  for (size_t k = 0; k < g.members.size(); ++k)
    if (g.members[k].handle == handle) return int(k);
  return -1;
}

// A member's size at the last commit; 0 for a file not of the group.
int64_t CommittedOf(const Group& g, int32_t handle) {
  const int k = MemberIndex(g, handle);
  return k < 0 ? 0 : g.committed[size_t(k)];
}

// When a dirty page of a member may be written: its header only last at a
// commit, its pages of bytes it had at the last commit only by a commit,
// its new pages whenever the cache needs room.
unsigned ClassOf(const Group& g, int32_t handle, int64_t page) {
  const int k = MemberIndex(g, handle);
  if (k < 0) return kClassNew;
  const int64_t at = page * kFilePageSize;
  if (at < g.members[size_t(k)].headerBytes) return kClassHead;
  return at >= g.committed[size_t(k)] ? kClassNew : kClassOld;
}

// Whether a change of the page must keep its committed bytes first.
bool WantsImage(const Group& g, int32_t handle, int64_t page) {
  return page * kFilePageSize < CommittedOf(g, handle) && g.images.Find(handle, page) < 0;
}

// Adds the image of a page as it is now, cut to the bytes the file had at
// `base` (its committed or saved size).
void AddImage(ImageSet& set, int32_t handle, int64_t base, int64_t page, const unsigned char* bytes,
              int32_t valid) {
  const int64_t at = page * kFilePageSize;
  const int32_t held = int32_t(std::min<int64_t>({valid, base - at, kFilePageSize}));
  if (held <= 0 || set.Find(handle, page) >= 0) return;
  set.Add(handle, page, bytes, held);
}

// Keeps the page's bytes as committed, when the page is older than the
// last commit, before they change.
void KeepImage(Group& g, int32_t handle, int64_t page, const unsigned char* bytes, int32_t valid) {
  const int64_t committed = CommittedOf(g, handle);
  if (page * kFilePageSize < committed) AddImage(g.images, handle, committed, page, bytes, valid);
}

// Keeps the committed bytes of a page about to change.
bool KeepImageOf(Group& g, int32_t handle, FileEntry& e, int64_t page) {
  if (!WantsImage(g, handle, page)) return true;
  unsigned char buffer[kFilePageSize];
  int32_t valid = 0;
  const unsigned char* bytes = CachePageBytes(handle, e, page, buffer, &valid);
  if (!bytes) return false;
  KeepImage(g, handle, page, bytes, valid);
  return true;
}

// The state a write of the page's bytes (`valid` of them) leaves in its
// window.
JournalPageState StateAfter(int64_t committed, int64_t page, const unsigned char* bytes,
                            int32_t valid) {
  const int32_t window = JournalWindow(page, committed);
  return JournalStateOf(bytes, std::clamp(valid, 0, window));
}

void AddState(PageImage& x, const JournalPageState& state) {
  for (const PageState& s : x.states)
    if (s.state == state) return;
  x.states.push_back(PageState{state, false});
}

// The state every changed page of the group is about to be written with,
// noted before a commit's one journal write, so that the writes after it
// need nothing more of the journal.
void NoteStates(Group& g) {
  for (PageImage& x : g.images.Items()) {
    const FileEntry* e = FileEntryOf(x.handle);
    int32_t valid = 0;
    const unsigned char* bytes = e ? CacheDirtyPage(x.handle, x.page, &valid) : nullptr;
    if (bytes) AddState(x, StateAfter(CommittedOf(g, x.handle), x.page, bytes, valid));
  }
}

// Another opener that finds a journal no one holds looks at it, and holds
// its lock for that look: the one this writer has just made is empty, and
// may be taken for a stale one at that moment (and removed, or let be). Such
// a look is waited out, briefly; a lock held longer is a live writer's.
constexpr int64_t kLookWaitMicros = 200 * 1000;
constexpr auto kLookPause = std::chrono::milliseconds(2);

// The journal made (or a stale one of the user's own taken over) and locked
// for the group's life.
bool JournalOpen(Group& g) {
  platform::Env& env = Env();
  const std::string& path = g.journalPath;
  g.refusal = 0;
  g.refusalError = 0;
  g.why = JournalRefusal{};
  const int64_t until = env.NowMicros() + kLookWaitMicros;
  auto mayWait = [&env, until] {
    if (env.NowMicros() >= until) return false;
    std::this_thread::sleep_for(kLookPause);
    return true;
  };
  // Again whenever the name stopped naming the file between its making and
  // its lock (an opener took it, empty, for a stale one and removed it), or
  // an opener's look holds the lock.
  for (;;) {
    int fd = env.Open(
        path, platform::kReadWrite | platform::kCreate | platform::kExclusive | platform::kNoFollow,
        0600);
    if (fd >= 0) {
      bool locked = env.ShareLock(fd, true) == 0;
      while (!locked && env.NamesOpenFile(path, fd) && mayWait())
        locked = env.ShareLock(fd, true) == 0;
      const bool named = env.NamesOpenFile(path, fd);
      if (locked && named) {
        g.journal = fd;
        break;
      }
      env.Close(fd);
      // Still ours at the name and held past the wait: a writer's.
      if (named || !mayWait()) {
        g.refusal = kErrFileAccessDenied;
        g.refusalError = kFileFailHeld;
        return false;
      }
      continue;
    }
    if (errno != EEXIST) {
      g.refusal = kErrFileAccessDenied;
      g.refusalError = errno;
      return false;
    }
    // The open settled any journal a change needed: one left at the name is
    // stale, taken over when it is the user's own and no one holds it.
    JournalTaken taken;
    switch (JournalTakeOver(path, &taken)) {
      case JournalTake::kGone:
        if (!mayWait()) {
          g.refusal = kErrFileAccessDenied;
          g.refusalError = kFileFailHeld;
          return false;
        }
        continue;
      case JournalTake::kBusy:
        if (mayWait()) continue;
        g.refusal = kErrFileAccessDenied;
        g.refusalError = kFileFailHeld;
        return false;
      case JournalTake::kRefused:
        g.refusal = kErrFileJournal;
        g.why = taken.refusal;
        g.why.writing = true;
        return false;
      case JournalTake::kTaken:
        break;
    }
    if (!taken.own || !taken.stale) {
      g.refusal = kErrFileJournal;
      g.why = JournalRefusal{};
      g.why.why = JournalWhy::kUnsettled;
      g.why.writing = true;
      return false;
    }
    // Records of the change that left it must not follow the new header.
    if (env.Truncate(taken.fd, 0) != 0) {
      g.refusal = kErrFileAccessDenied;
      g.refusalError = errno;
      return false;
    }
    g.journal = taken.Release();
    break;
  }
  platform::FileInfo self;
  if (g.journal < 0 || env.FileStat(g.journal, &self) != 0) {
    g.refusal = kErrFileAccessDenied;
    g.refusalError = errno;
    return false;
  }
  g.journalId = JournalIdOf(self);
  JournalHeldHere(path, true);
  return true;
}

uint32_t NextChange() {
  static uint32_t last = Env().Random();
  if (++last == 0) ++last;
  return last;
}

// Writes what the journal lacks: the header when it names no change under
// way, every image not yet in it and every state of a page not yet in it,
// in one call.
bool JournalWrite(Group& g) {
  std::vector<PageImage>& images = g.images.Items();
  if (!g.timed) {
    // Nothing of the change is written yet: the times are the commit's.
    g.times.assign(g.members.size(), 0);
    g.ids.assign(g.members.size(), JournalFileId{});
    for (size_t k = 0; k < g.members.size(); ++k) {
      const FileEntry* e = FileEntryOf(g.members[k].handle);
      platform::FileInfo info;
      if (e && e->descriptor >= 0 && Env().FileStat(e->descriptor, &info) == 0) {
        g.times[k] = info.modifiedNanos;
        g.ids[k] = JournalIdOf(info);
      }
    }
    g.timed = true;
  }
  auto markAll = [&images] {
    for (PageImage& x : images) {
      x.journalled = true;
      for (PageState& s : x.states) s.journalled = true;
    }
  };
  if (g.journalPath.empty()) {
    markAll();
    return true;
  }
  if (g.unsafe) {
    g.refusal = kErrFileJournal;
    return false;
  }
  // What the journal lets each file reach: its header's committed size
  // when a change starts.
  std::vector<int64_t> base(g.members.size(), 0);
  for (size_t k = 0; k < g.members.size(); ++k) base[k] = g.live ? g.reach[k] : g.committed[k];
  size_t pending = 0;
  for (const PageImage& x : images) {
    pending += x.journalled ? 0 : 1;
    for (const PageState& s : x.states) pending += s.journalled ? 0 : 1;
  }
  for (size_t k = 0; k < g.members.size(); ++k) pending += g.wanted[k] > base[k] ? 1 : 0;
  if (g.live && pending == 0) return true;
  if (g.journal < 0 && !JournalOpen(g)) return false;
  std::vector<unsigned char>& out = g.scratch;
  out.clear();
  const int64_t at = g.live ? g.journalEnd : 0;
  if (!g.live) {
    g.change = NextChange();
    JournalHeader h;
    h.change = g.change;
    h.journal = g.journalId;
    for (size_t k = 0; k < g.members.size(); ++k) {
      h.roles[h.count] = g.members[k].role;
      h.sizes[h.count] = g.committed[k];
      h.modified[h.count] = g.times[k];
      h.files[h.count] = g.ids[k];
      ++h.count;
    }
    out.resize(kJournalHeaderBytes);
    JournalEncodeHeader(h, out.data());
  }
  auto add = [&out, &g](const JournalRecord& record) {
    const size_t from = out.size();
    out.resize(from + kJournalRecordBytes);
    JournalEncodeRecord(g.change, record, out.data() + from);
  };
  // How far the files may grow, before any byte takes them there.
  for (size_t k = 0; k < g.members.size(); ++k) {
    if (g.wanted[k] <= base[k]) continue;
    JournalRecord record;
    record.role = g.members[k].role;
    record.reach = g.wanted[k];
    add(record);
  }
  // A page's image goes before its states, the first state it lacks with it.
  for (const PageImage& x : images) {
    const int k = MemberIndex(g, x.handle);
    if (k < 0) continue;
    JournalRecord record;
    record.role = g.members[size_t(k)].role;
    record.page = x.page;
    size_t next = 0;
    if (!x.journalled) {
      record.held = x.valid;
      record.bytes = x.bytes;
      while (next < x.states.size() && x.states[next].journalled) ++next;
      if (next < x.states.size()) {
        record.hasState = true;
        record.state = x.states[next++].state;
      }
      add(record);
    }
    record.held = 0;
    record.bytes = nullptr;
    for (; next < x.states.size(); ++next) {
      if (x.states[next].journalled) continue;
      record.hasState = true;
      record.state = x.states[next].state;
      add(record);
    }
  }
  if (Env().WriteAt(g.journal, out.data(), out.size(), at) != int64_t(out.size())) return false;
  g.live = true;
  g.journalEnd = at + int64_t(out.size());
  for (size_t k = 0; k < g.members.size(); ++k) g.reach[k] = std::max(base[k], g.wanted[k]);
  markAll();
  return true;
}

// The file may reach `size` on disk: the journal must let it before it
// does (its logical size too, so that the rest of the change's pages need
// nothing more of the journal).
void Want(Group& g, int32_t handle, const FileEntry& e, int64_t size) {
  const int k = MemberIndex(g, handle);
  if (k >= 0) g.wanted[size_t(k)] = std::max({g.wanted[size_t(k)], size, e.size});
}

// Marks the journal as naming no change under way.
bool JournalClear(Group& g) {
  if (!g.live) return true;
  if (Env().WriteAt(g.journal, kJournalCleared, kJournalMagicBytes, 0) != kJournalMagicBytes) {
    FileNoteWriteFailure(errno);
    return false;
  }
  g.live = false;
  g.journalEnd = 0;
  return true;
}

// Before bytes of a group's file reach its descriptor (its pages from
// `first`, `count` of them, as `pages` gives them, the file reaching at
// most `reach` bytes on disk): the journal holds the files' committed
// sizes, how far they may reach, the committed bytes of every old page
// among them, and the state each write leaves in such a page. False when
// it cannot.
bool GroupBeforeWrite(int32_t handle, FileEntry& e, int64_t first, int64_t count,
                      const PageWrite* pages, int64_t reach) {
  Group* g = GroupOf(e);
  if (!g) return true;
  if (g->broken) return false;
  Want(*g, handle, e, reach);
  const int64_t committed = CommittedOf(*g, handle);
  for (int64_t page = first; page < first + count && page * kFilePageSize < committed; ++page) {
    int i = g->images.Find(handle, page);
    if (i < 0) {
      // An old page that changed without its image kept (none should): its
      // bytes on disk are still the committed ones.
      unsigned char bytes[kFilePageSize] = {};
      const int64_t n = Env().ReadAt(e.descriptor, bytes, kFilePageSize, page * kFilePageSize);
      if (n < 0) return false;
      AddImage(g->images, handle, committed, page, bytes, int32_t(n));
      i = g->images.Find(handle, page);
    }
    if (i >= 0 && pages) {
      const PageWrite& w = pages[page - first];
      AddState(g->images.Items()[size_t(i)], StateAfter(committed, page, w.bytes, w.valid));
    }
  }
  if (!JournalWrite(*g)) return false;
  for (int64_t page = first; page < first + count && page * kFilePageSize < committed; ++page) {
    if (const int i = g->images.Find(handle, page); i >= 0)
      g->images.Items()[size_t(i)].written = true;
  }
  return true;
}

// Before the host changes the size of a group's file from the size it
// holds (diskSize) to `size`: the images and states of the old pages whose
// windows that cuts or fills with zeros. False when a page cannot be read.
bool NoteResize(Group& g, int32_t handle, FileEntry& e, int64_t size) {
  const int64_t committed = CommittedOf(g, handle);
  const int64_t low = std::min(e.diskSize, size);
  const int64_t high = std::min(std::max(e.diskSize, size), committed);
  for (int64_t page = low / kFilePageSize; page * kFilePageSize < high; ++page) {
    if (!KeepImageOf(g, handle, e, page)) return false;
    const int i = g.images.Find(handle, page);
    if (i < 0) continue;
    // The window keeps the bytes the host holds below both sizes; the rest
    // of it up to the new size reads as zeros.
    const int64_t at = page * kFilePageSize;
    const int32_t window = JournalWindow(page, committed);
    const int32_t kept = int32_t(std::clamp<int64_t>(low - at, 0, window));
    const int32_t held = int32_t(std::clamp<int64_t>(size - at, 0, window));
    unsigned char bytes[kFilePageSize] = {};
    if (kept > 0 && Env().ReadAt(e.descriptor, bytes, size_t(kept), at) != kept) return false;
    AddState(g.images.Items()[size_t(i)], JournalStateOf(bytes, held));
  }
  return true;
}

int16_t GroupEnd(int32_t id, bool committed);

// What the file layer asks of the pager (file_internal.h).
class Pager final : public FilePager {
 public:
  bool BeforeWrite(FileHandle handle, FileEntry& e, int64_t first, int64_t count,
                   const PageWrite* pages, int64_t reach) override {
    return GroupBeforeWrite(handle, e, first, count, pages, reach);
  }
  unsigned ClassOf(FileHandle handle, const FileEntry& e, int64_t page) override {
    const Group* g = GroupOf(e);
    return g ? layerio::ClassOf(*g, handle, page) : kClassNew;
  }
  bool WantsImage(FileHandle handle, const FileEntry& e, int64_t page) override {
    const Group* g = GroupOf(e);
    return g && layerio::WantsImage(*g, handle, page);
  }
  void KeepImage(FileHandle handle, const FileEntry& e, int64_t page, const unsigned char* bytes,
                 int32_t valid) override {
    if (Group* g = GroupOf(e)) layerio::KeepImage(*g, handle, page, bytes, valid);
  }
  bool BeforeResize(FileHandle handle, FileEntry& e, int64_t oldSize, int64_t size,
                    bool inCache) override {
    // The file keeps the bytes of the pages that change (the old last
    // page's tail of a growth, every page from the new end's on of a cut),
    // and its journal has them before the host does anything. A cut of
    // pages the host does not hold yet needs nothing of it.
    Group* g = GroupOf(e);
    if (!g) return true;
    const int64_t from = std::min(size, oldSize) / kFilePageSize;
    const int64_t to = size < oldSize ? (oldSize - 1) / kFilePageSize : from;
    for (int64_t page = from; page <= to; ++page)
      if (!KeepImageOf(*g, handle, e, page)) return false;
    if (inCache) return true;
    if (!NoteResize(*g, handle, e, size)) return false;
    if (!GroupBeforeWrite(handle, e, from, size < oldSize ? to - from + 1 : 0, nullptr, size))
      return false;
    // Pages whose windows the host fills with zeros again may be written
    // over too.
    const int64_t committed = CommittedOf(*g, handle);
    for (int64_t page = std::min(e.diskSize, size) / kFilePageSize;
         page * kFilePageSize < std::min(std::max(e.diskSize, size), committed); ++page) {
      if (const int i = g->images.Find(handle, page); i >= 0)
        g->images.Items()[size_t(i)].written = true;
    }
    return true;
  }
  void Detach(FileHandle handle) override {
    FileEntry* e = FileEntryOf(handle);
    Group* g = e ? GroupOf(*e) : nullptr;
    if (!g) return;
    if (const int k = MemberIndex(*g, handle); k >= 0) {
      g->members.erase(g->members.begin() + k);
      if (g->timed) {
        g->times.erase(g->times.begin() + k);
        g->ids.erase(g->ids.begin() + k);
      }
      g->reach.erase(g->reach.begin() + k);
      g->wanted.erase(g->wanted.begin() + k);
      g->committed.erase(g->committed.begin() + k);
    }
    g->images.DropHandle(handle);
    e->group = 0;
  }
  void EndAll() override {
    // A group still made belongs to a table never closed: its journal stays
    // for the next open when it names a change under way.
    for (size_t id = 1; id <= Groups().size(); ++id) GroupEnd(int32_t(id), false);
  }
};

FilePager& ThePager() {
  static auto* pager = new Pager;
  return *pager;
}

// Whether the file (its name as found) lies in the folder of the journal,
// links resolved: the folder in which the opens of every other table that
// reads the file look for the journals of its changes. *real is where a
// folder link of its path leads, when that lies elsewhere. A file named in
// the journal's folder is there without a look.
bool InJournalFolder(platform::Env& env, const std::string& found, const std::string& journal,
                     std::string* real) {
  if (platform::DirectoryOf(found) == platform::DirectoryOf(journal)) return true;
  std::string file, folder;
  if (!env.FullPath(found, &file) || !env.FullPathOfName(journal, &folder)) return false;
  if (platform::DirectoryOf(file) == platform::DirectoryOf(folder)) return true;
  if (file != found) *real = file;
  return false;
}

// Whether the journal's player, and every open that could find the files
// torn, could reach every file of the group: each a regular file of the
// running user's, the very file its settle path reaches, named there by
// no symbolic link (the file a link leads to may be another table's own,
// found by that table's opens by its own name, which never look at this
// journal), lying in the journal's folder (the opens of another table that
// reads a file look for journals in the file's folder alone: a file in
// another folder, named there by a definition's File clause or reached
// through a folder link, may be another table's own) and with no other
// name (a hard link, by which another folder or table reaches it alike). A
// group it could not is refused before it writes anything.
void CheckReach(Group& g) {
  platform::Env& env = Env();
  for (FileGroupMember& m : g.members) {
    const FileEntry* e = FileEntryOf(m.handle);
    platform::FileInfo held, named, name;
    const bool own = e && e->descriptor >= 0 && env.FileStat(e->descriptor, &held) == 0 &&
                     held.regular && held.owner == env.EffectiveUser();
    const bool reached = own && m.settlePath && *m.settlePath &&
                         env.PathStat(m.settlePath, &named) == 0 &&
                         JournalIdOf(named) == JournalIdOf(held);
    const std::string found = reached ? env.ResolveExisting(m.settlePath) : std::string();
    const bool plain = reached && env.LinkStat(found, &name) == 0 && !name.link;
    std::string real;
    const bool inside = plain && InJournalFolder(env, found, g.journalPath, &real);
    const bool alone = own && held.links <= 1;
    if (!own || !reached || !plain || !inside || !alone) {
      g.unsafe = true;
      g.refusal = kErrFileJournal;
      g.why = JournalRefusal{};
      g.why.why = !own       ? JournalWhy::kWriteNotOwn
                  : !reached ? JournalWhy::kWriteElsewhere
                  : !plain   ? JournalWhy::kWriteThroughLink
                  : !inside  ? JournalWhy::kWriteOutside
                             : JournalWhy::kWriteLinked;
      g.why.file = own && m.settlePath && *m.settlePath ? m.settlePath : FileEntryPath(m.handle);
      if (!plain && !env.FullPath(found, &g.why.target)) g.why.target = "another file";
      if (plain && !inside) g.why.target = real;
      g.why.writing = true;
      break;
    }
  }
  // The paths were the caller's: the group keeps none.
  for (FileGroupMember& m : g.members) m.settlePath = nullptr;
}

int16_t GroupEnd(int32_t id, bool committed) {
  Group* g = GroupAt(id);
  if (!g) return 1;
  for (const FileGroupMember& m : g->members) {
    FileEntry* e = FileEntryOf(m.handle);
    if (!e || e->group != id) continue;
    e->group = 0;
  }
  int16_t ok = 1;
  if (g->journal >= 0) {
    platform::Env& env = Env();
    // A journal that names a change under way stays for the next open to
    // play, unless the files hold that change; one that names none goes.
    if (!g->live || (committed && !g->broken)) {
      const bool named = env.NamesOpenFile(g->journalPath, g->journal);
      const bool cleared = JournalClear(*g);
      if (named && env.Remove(g->journalPath) != 0 && !cleared) ok = 0;
    }
    env.Close(g->journal);
    JournalHeldHere(g->journalPath, false);
  }
  Groups()[size_t(id) - 1].reset();
  return ok;
}

// ===== Playback ==============================================================

// What the journal keeps of each page: whether it has the image, and the
// states the change wrote there.
struct PageKept {
  bool image = false;
  std::vector<JournalPageState> states;
};
using KeptKey = std::pair<int, int64_t>;  // place, page

JournalSettled Refuse(JournalRefusal* refusal, JournalWhy why, std::string file = std::string()) {
  refusal->why = why;
  refusal->file = std::move(file);
  return JournalSettled::kRefused;
}

bool Same(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The file of a role as a settle finds it: its path (letter case
// resolved), and its facts when something is there (a link followed).
struct RoleFile {
  std::string path;
  bool present = false;
  platform::FileInfo info;
  int fd = -1;
};

}  // namespace

int32_t FileGroupMake(const char* journalPath, const FileGroupMember* members, int count,
                      FileGroupUpper upper) {
  if (count < 1 || count > kFileGroupMost) return 0;
  for (int k = 0; k < count; ++k) {
    FileEntry* e = OpenBinary(members[k].handle);
    if (!e || e->descriptor < 0 || e->group) return 0;
    if (!CacheFlushClasses(members[k].handle, kClassAll)) return 0;
  }
  FileLayer().pager = &ThePager();
  auto& groups = Groups();
  size_t slot = 0;
  while (slot < groups.size() && groups[slot]) ++slot;
  if (slot == groups.size()) groups.emplace_back();
  groups[slot] = std::make_unique<Group>();
  Group& g = *groups[slot];
  g.journalPath = journalPath ? journalPath : "";
  g.members.assign(members, members + count);
  g.upper = upper;
  g.reach.assign(size_t(count), 0);
  g.wanted.assign(size_t(count), 0);
  g.committed.assign(size_t(count), 0);
  if (!g.journalPath.empty()) CheckReach(g);
  const int32_t id = int32_t(slot) + 1;
  for (int k = 0; k < count; ++k) {
    FileEntry* e = FileEntryOf(members[k].handle);
    g.committed[size_t(k)] = e->size;
    e->group = id;
  }
  return id;
}

bool FileGroupRefused(int32_t id) {
  const Group* g = GroupAt(id);
  return g && g->unsafe;
}

bool FileGroupHas(int32_t id, const FileGroupMember* members, int count) {
  const Group* g = GroupAt(id);
  if (!g || g->members.size() != size_t(count)) return false;
  for (int k = 0; k < count; ++k) {
    const FileGroupMember& m = g->members[size_t(k)];
    if (m.handle != members[k].handle || m.role != members[k].role ||
        m.headerBytes != members[k].headerBytes)
      return false;
  }
  return true;
}

int16_t FileGroupEnd(int32_t id, bool committed) { return GroupEnd(id, committed); }

int16_t FileGroupCommit(int32_t id, FileHandle* failed) {
  if (failed) *failed = 0;
  Group* g = GroupAt(id);
  if (!g) return 1;
  if (g->broken) return 0;
  // What the upper caches hold of the change comes down first, so that the
  // commit writes all of it.
  const uint32_t failures = FileLayer().writeFailures;
  if (g->upper.flush &&
      (!g->upper.flush(g->upper.context) || FileLayer().writeFailures != failures))
    return 0;
  bool pending = g->live || !g->images.Empty();
  for (size_t k = 0; k < g->members.size(); ++k) {
    const FileGroupMember& m = g->members[k];
    FileEntry* e = OpenBinary(m.handle);
    if (!e || e->descriptor < 0) {
      if (failed) *failed = m.handle;
      return 0;
    }
    pending = pending || e->size != g->committed[k] || CacheHasDirty(m.handle);
  }
  if (pending) {
    // The journal first, with the state each changed page is about to take
    // and the size each file is about to have, so that the writes below
    // need nothing more of it.
    NoteStates(*g);
    for (const FileGroupMember& m : g->members) {
      const FileEntry* e = FileEntryOf(m.handle);
      if (e) Want(*g, m.handle, *e, e->size);
    }
    if (!JournalWrite(*g)) {
      FileNoteWriteFailure(errno);
      return 0;
    }
    for (unsigned pageClass : {kClassNew, kClassOld, kClassHead}) {
      for (const FileGroupMember& m : g->members) {
        if (!CacheFlushClasses(m.handle, pageClass)) {
          if (failed) *failed = m.handle;
          return 0;
        }
      }
    }
    if (!JournalClear(*g)) return 0;
  }
  for (size_t k = 0; k < g->members.size(); ++k)
    g->committed[k] = FileEntryOf(g->members[k].handle)->size;
  g->images.Clear();
  g->timed = false;
  std::fill(g->wanted.begin(), g->wanted.end(), 0);
  return 1;
}

int16_t FileGroupRevert(int32_t id) {
  Group* g = GroupAt(id);
  if (!g) return 1;
  platform::Env& env = Env();
  bool ok = true;
  // A member is cut or written only where it differs from its commit, so
  // that a change refused before its first write, or one whose bytes never
  // reached the file, leaves it as other holders saw it, time and all.
  std::vector<bool> touched(g->members.size(), false);
  for (size_t k = 0; k < g->members.size(); ++k) {
    FileEntry* e = FileEntryOf(g->members[k].handle);
    if (!e) continue;
    FileCacheDiscard(g->members[k].handle);
    platform::FileInfo info;
    const int64_t committed = g->committed[k];
    if (e->descriptor >= 0 && EntryMode(*e) != kFileModeRead &&
        (env.FileStat(e->descriptor, &info) != 0 || info.size != committed)) {
      touched[k] = true;
      if (env.Truncate(e->descriptor, committed) != 0)
        ok = false;
      else
        e->diskSize = committed;
    }
    e->size = committed;
  }
  // Only pages the journal holds may have been written over.
  for (const PageImage& x : g->images.Items()) {
    const FileEntry* e = FileEntryOf(x.handle);
    if (!x.written || !e) continue;
    if (const int k = MemberIndex(*g, x.handle); k >= 0) touched[size_t(k)] = true;
    if (e->descriptor < 0 ||
        env.WriteAt(e->descriptor, x.bytes, size_t(x.valid), x.page * kFilePageSize) != x.valid)
      ok = false;
  }
  for (size_t k = 0; k < g->members.size(); ++k) {
    FileEntry* e = FileEntryOf(g->members[k].handle);
    if (!touched[k] || !e) continue;
    e->flags |= kEntryWritten;
    // The commit's time back, as a journal's playback gives it: a
    // definition dated against its data file still finds it current.
    if (g->timed && g->times[k] != 0 && e->descriptor >= 0)
      env.SetModifiedOpen(e->descriptor, g->times[k]);
  }
  g->timed = false;
  std::fill(g->wanted.begin(), g->wanted.end(), 0);
  if (ok && !JournalClear(*g)) ok = false;
  // A journal that could not be played here stays for the next open, and
  // the group commits nothing more.
  if (!ok && g->live) g->broken = true;
  g->images.Clear();
  return ok ? 1 : 0;
}

int16_t FileGroupRefusal(int32_t id, std::string* journal, std::string* reason) {
  const Group* g = GroupAt(id);
  if (!g || !g->refusal) return 0;
  if (journal) *journal = g->journalPath;
  if (reason)
    *reason = g->refusal == kErrFileJournal ? JournalRefusalText(g->why)
              : g->refusalError             ? FileFailureText(kFileModeCreate, g->refusalError)
                                            : "";
  return g->refusal;
}

JournalSettled JournalSettle(const std::string& path, const std::vector<JournalRole>& roles,
                             JournalRefusal* refusal, std::string* name) {
  *name = path;
  *refusal = JournalRefusal{};
  if (JournalIsHeldHere(path)) return JournalSettled::kNone;
  platform::Env& env = Env();
  JournalTaken journal;
  switch (JournalTakeOver(path, &journal)) {
    case JournalTake::kGone:
      return JournalSettled::kNone;
    case JournalTake::kBusy:
      return JournalSettled::kBusy;
    case JournalTake::kRefused:
      *refusal = journal.refusal;
      return JournalSettled::kRefused;
    case JournalTake::kTaken:
      break;
  }
  if (journal.stale) {
    if (journal.own && env.NamesOpenFile(path, journal.fd)) env.Remove(path);
    return JournalSettled::kNone;
  }
  const JournalHeader& h = journal.header;
  // The file its change wrote, never a copy of it: a journal received with
  // a table, or one copied beside another, is no record of this file's. A
  // copy is still looked at, read only, to tell the user whether the files
  // beside it are its change's, torn.
  platform::FileInfo self;
  if (env.FileStat(journal.fd, &self) != 0) return Refuse(refusal, JournalWhy::kUnreadable);
  const bool itsOwn = JournalIdOf(self) == h.journal;
  auto refuse = [&](JournalWhy why, std::string file = std::string()) {
    if (itsOwn) return Refuse(refusal, why, std::move(file));
    refusal->files = JournalFilesAre::kUnknown;
    return Refuse(refusal, JournalWhy::kNotItsOwn);
  };
  auto failed = [&](const std::string& file, bool writing) {
    if (!itsOwn) return refuse(JournalWhy::kNone);
    *name = file;
    if (writing) {
      refusal->why = JournalWhy::kCannotWrite;
      refusal->file = file;
    }
    return JournalSettled::kFailed;
  };

  // Its roles are the table's own, and their files the ones its change was
  // writing, each the user's regular file; a file gone is no file it can
  // mend.
  struct Files {
    RoleFile at[kJournalFilesMost];
    ~Files() {
      for (const RoleFile& f : at)
        if (f.fd >= 0) Env().Close(f.fd);
    }
  } files;
  int present = 0;
  bool passed[kJournalFilesMost] = {};
  for (int i = 0; i < h.count; ++i) {
    const JournalRole* role = nullptr;
    for (const JournalRole& r : roles)
      if (r.role == h.roles[i]) role = &r;
    if (!role) return refuse(JournalWhy::kOtherRole);
    RoleFile& f = files.at[i];
    if (role->path.empty()) continue;
    f.path = env.ResolveExisting(role->path);
    if (env.RawStat(f.path, &f.info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return failed(f.path, false);
      passed[i] = role->mayBeGone;
      continue;
    }
    f.present = true;
    ++present;
  }
  if (present == 0) return refuse(JournalWhy::kFilesGone);
  for (int i = 0; i < h.count; ++i) {
    const RoleFile& f = files.at[i];
    if (passed[i]) continue;
    if (!f.present || (itsOwn && !(JournalIdOf(f.info) == h.files[i])))
      return refuse(JournalWhy::kNotTheFiles);
    if (!f.info.regular || (itsOwn && f.info.owner != env.EffectiveUser()))
      return refuse(JournalWhy::kNotRegular, f.path);
  }

  // Every record checks, a page's image comes before its states, and every
  // file shorter than its committed size gets each byte back from images.
  std::map<KeptKey, PageKept> kept;
  int64_t images[kJournalFilesMost] = {};
  int64_t reach[kJournalFilesMost] = {};
  for (int i = 0; i < h.count; ++i)
    reach[i] = h.version > kJournalVersionWithoutReach ? h.sizes[i] : INT64_MAX;
  const bool whole = JournalForEachRecord(journal.fd, h, [&](const JournalRecordRead& r, int64_t) {
    if (passed[r.place]) return true;
    if (r.reach >= 0) {
      reach[r.place] = std::max(reach[r.place], r.reach);
      return true;
    }
    PageKept& page = kept[KeptKey{r.place, r.page}];
    if (r.held > 0) {
      if (page.image) return false;
      page.image = true;
      if (r.page * kJournalPageBytes >= files.at[r.place].info.size) ++images[r.place];
    } else if (!page.image) {
      return false;
    }
    if (r.hasState) page.states.push_back(r.state);
    return true;
  });
  if (!whole) return refuse(JournalWhy::kDamaged);
  for (int i = 0; i < h.count; ++i) {
    const int64_t size = files.at[i].info.size;
    if (passed[i] || size >= h.sizes[i]) continue;
    // Pages from the one the file ends in to the last committed one.
    const int64_t missing = (h.sizes[i] - 1) / kJournalPageBytes - size / kJournalPageBytes + 1;
    int64_t from = images[i];
    // The page the file now ends within counts when it has an image too.
    if (size % kJournalPageBytes != 0) {
      const auto at = kept.find(KeptKey{i, size / kJournalPageBytes});
      if (at != kept.end() && at->second.image) ++from;
    }
    if (from != missing) return refuse(JournalWhy::kSize, files.at[i].path);
  }

  // Each file opened as the one looked at (a link followed to it), all of
  // them before the first is read or cut; a copy's only to be read.
  for (int i = 0; i < h.count; ++i) {
    RoleFile& f = files.at[i];
    if (passed[i]) continue;
    f.fd = env.Open(f.path, itsOwn ? platform::kReadWrite : platform::kRead);
    if (f.fd < 0) return failed(f.path, itsOwn && errno != ENOENT);
    platform::FileInfo info;
    if (env.FileStat(f.fd, &info) != 0) return failed(f.path, false);
    if (!Same(info, f.info) || info.size != f.info.size) return refuse(JournalWhy::kNotTheFiles);
  }
  // Every page it keeps holds the bytes before the change or a state the
  // change wrote: the files are as a kill of that change left them.
  unsigned char now[kJournalPageBytes];
  bool unread = false;
  bool changed = false;
  for (int i = 0; i < h.count; ++i)
    changed = changed || (!passed[i] && files.at[i].info.size != h.sizes[i]);
  const bool match = JournalForEachRecord(journal.fd, h, [&](const JournalRecordRead& r, int64_t) {
    if (r.held == 0 || passed[r.place]) return true;
    const RoleFile& f = files.at[r.place];
    const int64_t at = r.page * kJournalPageBytes;
    const int32_t window = JournalWindow(r.page, h.sizes[r.place]);
    const int32_t count = int32_t(std::clamp<int64_t>(f.info.size - at, 0, window));
    if (count > 0 && env.ReadAt(f.fd, now, size_t(count), at) != count) {
      *name = f.path;
      unread = true;
      return false;
    }
    if (count == r.held && std::memcmp(now, r.bytes, size_t(count)) == 0) return true;
    changed = true;
    const std::vector<JournalPageState>& states = kept[KeptKey{r.place, r.page}].states;
    return std::find(states.begin(), states.end(), JournalStateOf(now, count)) != states.end();
  });
  if (unread) return failed(*name, false);
  if (!match) return refuse(JournalWhy::kNotTheFiles);
  // Its pages as the change left them, but longer than the change could
  // make it: written since by someone who did not play the journal.
  for (int i = 0; i < h.count; ++i)
    if (!passed[i] && files.at[i].info.size > reach[i])
      return refuse(JournalWhy::kLonger, files.at[i].path);
  if (!itsOwn) {
    refusal->files = changed ? JournalFilesAre::kTorn : JournalFilesAre::kWhole;
    return Refuse(refusal, JournalWhy::kNotItsOwn);
  }

  // A file the change made longer is cut first; then every page within the
  // files as they are gets its bytes back; then a file the change left
  // shorter grows by its pages in file order, each written whole from where
  // the file ends, so that a kill anywhere leaves no hole of zeros.
  int64_t end[kJournalFilesMost] = {};
  for (int i = 0; i < h.count; ++i) {
    if (passed[i]) continue;
    end[i] = files.at[i].info.size;
    if (end[i] <= h.sizes[i]) continue;
    if (env.Truncate(files.at[i].fd, h.sizes[i]) != 0) return failed(files.at[i].path, true);
    end[i] = h.sizes[i];
  }
  std::vector<std::pair<KeptKey, int64_t>> growing;  // (place, page), the record's offset
  std::string failedPath;
  const bool within =
      JournalForEachRecord(journal.fd, h, [&](const JournalRecordRead& r, int64_t offset) {
        if (r.held == 0 || passed[r.place]) return true;
        if (r.page * kJournalPageBytes + r.held > end[r.place]) {
          growing.push_back({KeptKey{r.place, r.page}, offset});
          return true;
        }
        const RoleFile& f = files.at[r.place];
        if (env.WriteAt(f.fd, r.bytes, size_t(r.held), r.page * kJournalPageBytes) == r.held)
          return true;
        failedPath = f.path;
        return false;
      });
  if (!within) return failedPath.empty() ? failed(path, false) : failed(failedPath, true);
  std::sort(growing.begin(), growing.end());
  unsigned char raw[kJournalRecordBytes];
  for (const auto& [key, offset] : growing) {
    JournalRecordRead r;
    if (env.ReadAt(journal.fd, raw, sizeof raw, offset) != int64_t(sizeof raw) ||
        JournalDecodeRecord(h, raw, &r) != JournalRecordIs::kGood)
      return failed(path, false);
    const RoleFile& f = files.at[r.place];
    if (env.WriteAt(f.fd, r.bytes, size_t(r.held), r.page * kJournalPageBytes) != r.held)
      return failed(f.path, true);
  }
  for (int i = 0; i < h.count; ++i) {
    if (passed[i] || h.modified[i] == 0) continue;
    if (env.SetModifiedOpen(files.at[i].fd, h.modified[i]) != 0)
      return failed(files.at[i].path, true);
  }
  *name = path;
  if (env.WriteAt(journal.fd, kJournalCleared, kJournalMagicBytes, 0) != kJournalMagicBytes)
    return failed(path, true);
  if (env.NamesOpenFile(path, journal.fd)) env.Remove(path);
  return JournalSettled::kPlayed;
}

}  // namespace layerio
