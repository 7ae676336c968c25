// A run's temporary files, and what a stopped run leaves: the claim that
// tells a killed run's leftovers from what a live run uses and from a
// user's file of a like name.
//
// A run claims a name in a folder: the file "<prefix><unique>" (the claim;
// the unique part is six letters or digits), made exclusively. Its owner
// holds an exclusive share lock on it (Env::ShareLock) for the claim's
// whole life; the lock belongs to the open file, so it ends with the
// owner's process however that ends, kill -9 included. Inside, the claim
// holds a signed record (its bytes are described in tempclaim.cpp): who
// made it (RunIdentity) and what it owns, each by its device, inode and
// birth time: its folder "<claim>.d" (Folder), for files whose names others
// choose; each entry made in that folder, or in a folder made in it a few
// levels down, by the claim's process (the files and folders made, or
// renamed, there through the Env: recorded before they are made, a new one
// by its name and then by its identity, and dropped as they are removed);
// and the entries of the folder holding the claim that it adopted (Adopt).
// The claim is written and locked before it is given its name, where the
// file system makes unnamed files (Env::OpenUnnamed): a run killed as it
// makes its claim leaves nothing; elsewhere it may leave an empty claim,
// which tells nothing of whose it is.
//
// The rule that tells a killed run's leftovers, decided here once: a sweep
// (RemoveLeftovers) acts only on a claim of the prefix that is the running
// user's alone (Env::OwnsAlone), whose record reads whole, whose lock it
// can take and whose maker is gone (the record names this machine, and no
// process of that id and start runs in this boot). Of such a claim it
// removes, while the name "<claim>.d" still holds the folder the run made
// (the running user's alone), the entries of it the record names (the
// running user's, each while its name holds the file or folder recorded;
// one it names as about to be made only while empty, a file no one holds
// or a folder), then the folder when that left it empty; each adopted
// entry while its name still holds the file recorded, the running user's,
// and no one holds a lock (Env::LockExclusive) on it; then the claim. Nothing is ever taken
// for a leftover by its name alone: an entry no signed claim records, a
// claim that is someone else's or could have been written by someone else,
// that does not read whole, that is held or that another machine made, and
// a folder or file that is no longer the one recorded all stay as they
// are. A folder that keeps entries the run did not record (a user's file
// put there after the kill) stays with its claim, and the sweep tells of
// it, as it tells of a claim that is not the user's alone.
//
// A stop signal (platform::InstallStopHandlers) ends the process only after
// removing the files registered with platform::RemoveOnStop; TempClaim
// registers its claim and, once made, its folder (by its identity), and the
// Env tells it what the process makes and removes in that folder
// (platform::EntryObserver).

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace outputs {

// What Make does besides making the claim.
enum ClaimFlag : unsigned {
  kClaimSweeps = 1u << 0,         // first removes the leftovers of the prefix
  kClaimRemovedOnStop = 1u << 1,  // a stop signal removes the claim and its folder
};

// What a sweep left that a program should tell of: a claim that is not the
// running user's alone (left as it is), the folder of a killed run that
// holds entries the run did not record (left with its claim), or a folder
// of the user's at a killed run's folder's name that is not the one the
// run recorded and is not empty (a copy of the folder brought along with
// its claim, or the user's own; left as it is, the claim gone).
struct ClaimLeftover {
  enum Why { kNotOwn, kUnrecorded, kUnproven };
  std::string path;
  Why why = kNotOwn;
};
// The one text of a leftover, for a program's stderr (no newline).
std::string DescribeLeftover(const ClaimLeftover& left);

class TempClaim {
 public:
  TempClaim() = default;
  ~TempClaim() { Remove(); }
  TempClaim(const TempClaim&) = delete;
  TempClaim& operator=(const TempClaim&) = delete;

  // Makes a new claim in directory ("." when empty), signed as this
  // process's; false (errno set) when none can be made.
  bool Make(std::string_view directory, std::string_view prefix,
            unsigned flags = kClaimSweeps | kClaimRemovedOnStop);
  bool Held() const { return fd_ >= 0; }
  // The claim's path.
  const std::string& Path() const { return path_; }
  // What the sweep of the last Make left (see ClaimLeftover).
  const std::vector<ClaimLeftover>& Leftovers() const { return leftovers_; }
  // The claim's folder, "<claim>.d", made and recorded on the first call;
  // empty (errno set) when it cannot be made (EEXIST: a folder or file of
  // that name was there already, and stays). From then on every entry the
  // process makes in it through the Env is recorded (Record).
  std::string Folder();
  // Records the entry `name` of the claim's folder "<claim>.d" by what its
  // name holds now (again: by what it holds then); false (errno set) when
  // it cannot be recorded. What the process makes there through the Env is
  // recorded without it (the claim watches the Env, platform::EntryObserver).
  bool Record(std::string_view name);
  // Records the entry `name` of the folder holding the claim (no
  // separator; at most kClaimEntryNameMax bytes) as the claim's, by the
  // file its name holds now; false (errno set) when it cannot be recorded.
  // Adopting a name again records the file it holds then.
  bool Adopt(std::string_view name);
  // Records that the process is about to make the entry `name` of the
  // folder holding the claim, exclusively (its identity is not known yet):
  // a sweep after the process is gone removes the file at that name only
  // while it is empty, the running user's and held by no one. The claim
  // keeps one such name at a time; Adopt of the name, once made, records
  // its identity in its place.
  bool Expect(std::string_view name);
  // Records `file` as the claim's under the adopted entry `name`, beside
  // what the name is recorded with already: a file about to be renamed
  // onto the name is the claim's before and after the rename.
  bool AdoptFile(std::string_view name, const platform::FileInfo& file);
  // Drops the record of an adopted entry (its owner moved or removed it).
  void Disown(std::string_view name);
  // Removes the claim's folder, while it is the one made, with what is in
  // it, then the claim. Adopted entries stay: their owner disposes of them.
  void Remove();
  // Lets go of the claim, removing nothing: once its maker is gone, what it
  // owns is a leftover for the next sweep.
  void Leave();
  // Whether this process made the claim (a process forked from its maker
  // holds a copy of the object; only the maker removes or writes it).
  bool Mine() const;
  // Make (sweeping), then Folder: the claim's folder, or empty (errno set)
  // with nothing of the claim left.
  std::string MakeFolder(std::string_view directory, std::string_view prefix);

  // Removes the leftovers of prefix in directory (see above); what it left
  // that a program should tell of. With emptyClaims, an empty claim of the
  // user's alone that no one holds goes too: a claim whose run was killed
  // as it made it, before the record was written (its run made nothing
  // else yet), for a prefix whose names no one else gives its files (the
  // map library's "~MAP-claim-").
  static std::vector<ClaimLeftover> RemoveLeftovers(std::string_view directory,
                                                    std::string_view prefix,
                                                    bool emptyClaims = false);

 private:
  // A slot of the record as this process keeps it: an entry of the claim's
  // folder (inFolder) or an adopted one; an empty name is a free slot.
  struct Slot {
    std::string name;
    uint64_t device = 0, inode = 0;
    int64_t born = 0;
    bool inFolder = false;
    bool toBeMade = false;
  };

  friend struct ClaimRegistry;
  // Whether the claim is held and name may be one of its entries (else
  // false, errno EBADF or EINVAL).
  bool TakesEntry(std::string_view name) const;
  bool MakeUnnamed(const std::string& dir, std::string_view prefix,
                   const platform::RunIdentity& run);
  bool WriteHeader();
  bool WriteSlot(size_t at);
  static bool SameEntry(const Slot& s, const Slot& slot, bool byIdentity);
  size_t SlotOf(const Slot& slot, bool byIdentity = false) const;
  bool StoreAt(size_t at, Slot slot);
  bool Store(Slot slot, bool byIdentity = false);
  bool StoreMade(Slot made, const Slot& pending);
  void Drop(const Slot& pending);
  void Unrecord(uint64_t device, uint64_t inode);
  void Forget();

  std::string path_;
  std::string folder_;
  uint64_t folderDevice_ = 0, folderInode_ = 0;
  int64_t folderBorn_ = 0;
  std::vector<Slot> slots_;  // by position in the record; an empty name: free
  std::vector<ClaimLeftover> leftovers_;
  platform::RunIdentity run_;
  int fd_ = -1;
  int stop_ = -1;
};

// The longest name of an entry a claim adopts.
inline constexpr size_t kClaimEntryNameMax = 31;

// Room left after a claim's name for the names of its files (".d", ".TAB").
inline constexpr size_t kClaimFileRoom = 16;

// The prefix of the claims of a program's runs into output: the output's
// file name without its extension (platform::StemOf), fitted (FitName) so that a claim and its
// files stay within kNameMax, then marker: "area.gsb" and ".gsbbuild-" give
// "area.gsbbuild-". The same output always gives the same prefix, so a run
// finds what an earlier run into it left.
std::string ClaimPrefixOf(std::string_view output, std::string_view marker);
// As ClaimPrefixOf, for a claim in a folder whose path is folderLength
// bytes long, whose files' paths must stay within `most` bytes with names
// of up to `room` bytes in the claim's folder "<claim>.d": the stem is
// fitted shorter where the folder's path needs it. Empty when even a stem
// of 16 bytes leaves no room.
std::string ClaimPrefixWithin(std::string_view output, std::string_view marker, size_t folderLength,
                              size_t room, size_t most);

}  // namespace outputs
