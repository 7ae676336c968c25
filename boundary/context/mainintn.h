// The internal layer under Zonelib's C interface: the process-wide handle
// table, the library context and its error object, and the bodies of the
// context and error calls.
//
// Contracts on the border cases:
//   - HandleTable::Add returns 0 (never a handle) for a null object, a type
//     outside 1..9, or a full table (1599 live handles, capacity 1600).
//   - HandleTable::Acquire and Lookup return null for handle 0, a handle
//     beyond the capacity, a free slot or a slot of another type; they never
//     throw.
//   - pipError::Report returns the code it was given and never throws.
//   - pipErrorGetIntern copies at most 255 characters and a NUL into each of
//     the caller's buffers; a null buffer is skipped.
//
// Ownership of the error object: every object made through a context reports
// into that context's pipError, and may outlive the context (a caller may end
// the context before closing them). So the error object is shared: the
// context holds one reference and every object made through it takes its own
// with pipContext::ErrorRef(); base-library members of such an object are
// handed *ref as their QError&.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/qerror.h"

// Allocation failure inside the engine. Frames of the C interface turn it
// (and every other exception) into the call's failure value.
class QException_bad_alloc : public std::bad_alloc {
 public:
  explicit QException_bad_alloc(const char* text = "");
  const char* what() const noexcept override { return text_; }

 private:
  char text_[128];
};

// The object types behind handles; a slot holds one of them, 0 when free.
enum HandleType : uint32_t {
  kHandleFree = 0,
  kHandleContext = 1,
  kHandleImport = 2,
  kHandleObjectFile = 3,  // also surface files
  kHandleZip4 = 4,
  kHandleRadius = 5,
  kHandleOverlap = 6,
  kHandleExport = 7,
  kHandleTradeArea = 8,
  kHandleGsbObject = 9,  // the facade objects of the gsb* calls
};

// Numbered handles of every object handed across the C interface.
//
// A call on an object holds a use of its handle (Acquire ... Release): a
// mark in the calling thread's own record naming the slot (or, for uses
// nested deeper than a record holds, a count on the slot), with no lock
// shared between handles, so threads working on different objects never
// wait for each other. Add, Take and Remove take the table's (re-entrant)
// lock; Take and Remove end the handle at once (no new use can begin) and
// then wait until the uses that had begun are released (the slot is not
// given to a new handle meanwhile), so an object lives until the last call
// using it has returned, even when another thread closes its handle
// meanwhile. A thread that holds a use of a handle cannot take or remove it
// (that would wait for itself): Take gives null, Remove does nothing.
//
// Every exported call runs through Acquire and Release, so their common
// path (a marked use, released in the order it was taken) is inline here;
// the rest (a thread's first use, a thread that is ending, deep nesting,
// uses released out of order) is in mainintn.cpp.
class HandleTable : public CqmsSynchronization {
 public:
  static constexpr int32_t kInitialCapacity = 100;
  static constexpr int32_t kMaximumCapacity = 1600;

  // How a new handle is numbered: the pip* families take the lowest free
  // number, 1 up, given again once freed; the gsb* calls take a number
  // never given again (the slot's number with the slot's use count above
  // it), so that a stale handle names nothing.
  enum Numbering : uint32_t { kLowestFree = 0, kNeverReissued = 1 };

  HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A handle in the first free slot from 1 up, growing the table (doubling)
  // when none is free; 0 when the object or type is unfit or the table
  // cannot grow.
  uint32_t Add(void* object, uint32_t type, Numbering numbering = kLowestFree);
  // The object behind a live handle of that type, with a use held; or null
  // and nothing held.
  void* Acquire(uint32_t handle, uint32_t type);
  // Lets go of a use that Acquire gave.
  void Release(uint32_t handle);

  // A use as the frame of every call holds it: AcquireUse is Acquire, and
  // the use also knows its slot, so that letting it go need not find the
  // slot again (nor the table).
  class Use;
  Use AcquireUse(uint32_t handle, uint32_t type);
  static void Release(const Use& use);
  // The object behind a live handle of that type now, or null; holds
  // nothing, so the object may go at any time (for checks and tests).
  void* Lookup(uint32_t handle, uint32_t type) const;
  // Ends a live handle whatever its type, once its uses are released; the
  // object is untouched.
  void Remove(uint32_t handle);
  // Ends a live handle of that type once its uses are released and gives
  // its object, now without a handle; or null (the slot then left alone).
  // Two term calls on one handle cannot both get the object.
  void* Take(uint32_t handle, uint32_t type);

  int32_t Capacity() const { return capacity_.load(std::memory_order_relaxed); }
  // Handles now live (for checks that a run left nothing behind).
  int32_t InUseCount() const;

  // The table of the process; never destroyed, so that objects still open
  // at exit are left to the process's end rather than outlive their table.
  static HandleTable& Global();

 private:
  // One handle: its state word holds the type (0 when free or ended), the
  // uses held and a generation that changes with every Add, so that a use
  // cannot begin on a handle made anew under the same number. A slot to a
  // cache line, so that threads on neighbouring handles share none.
  struct alignas(64) Slot {
    std::atomic<uint64_t> state{0};
    // Set only while the slot is free and unused, published by the state.
    std::atomic<void*> object{nullptr};
  };

  // The slot's state word: type in bits 0..6, bit 7 set for a handle
  // numbered never to be given again, counted uses in bits 8..30, bit 31
  // set while the handle that ended is waiting for its uses (the slot is
  // not free until then), generation in bits 32..63.
  static constexpr uint64_t kTypeMask = 0xFF;
  static constexpr uint64_t kKindMask = 0x7F;
  static constexpr uint64_t kNeverReissuedBit = 0x80;
  static constexpr uint64_t kOneUse = uint64_t(1) << 8;
  static constexpr uint64_t kUsesMask = uint64_t(0x7FFFFF) << 8;
  static constexpr uint64_t kEndingBit = uint64_t(1) << 31;
  static constexpr uint64_t kOneGeneration = uint64_t(1) << 32;
  static uint32_t TypeOf(uint64_t state) { return uint32_t(state & kKindMask); }
  static uint64_t UsesOf(uint64_t state) { return (state & kUsesMask) >> 8; }
  static uint64_t GenerationOf(uint64_t state) { return state >> 32; }

  // A handle numbered never to be given again: the slot in bits 0..10, a
  // tag of the slot's generation (1 up, never 0) in bits 11..31.
  static constexpr uint32_t kSlotBits = 11;
  static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  static constexpr uint64_t kTags = (uint64_t(1) << (32 - kSlotBits)) - 1;
  static uint32_t TagOf(uint64_t generation) { return uint32_t((generation - 1) % kTags + 1); }
  static_assert(kMaximumCapacity <= int32_t(kSlotMask) + 1);

  // The uses a thread holds, as marks naming their slots: a use begins by
  // setting a mark and then reading the slot's state (each ordered before
  // the other's reads by seq_cst), and an end sets the state and then reads
  // every thread's marks, so that either the use sees the handle ended or
  // the end sees the mark and waits for it to go. A use then costs one
  // locked store and a plain one, against a slot's two read-modify-writes.
  // The marks also tell that a thread is not to wait for itself. Calls nest
  // a few deep at most: deeper uses, and those of a thread that is ending,
  // are counted in the slot's state instead, and go unnoted.
  //
  // The threads' records are kept in a list that only grows, by the most
  // threads alive at once: a record goes to the next thread that starts
  // once its own has ended.
  struct alignas(64) ThreadUses {
    static constexpr int kMarks = 16;
    std::atomic<const void*> marks[kMarks] = {};
    int count = 0;  // marks in use, holes included (its thread's only)
    std::atomic<bool> taken{false};
    ThreadUses* next = nullptr;  // set before the record is published
  };
  // The calling thread's record; null before its first use and once it is
  // ending. Reached by the initial-exec model: a load at a fixed offset
  // from the thread pointer, where the general-dynamic model of a shared
  // library costs a call of __tls_get_addr on every use. A library with
  // such a variable that is loaded with dlopen has its whole thread-local
  // block placed in the surplus of static TLS that glibc keeps for such
  // libraries (a few hundred bytes, shared by all of them), so this one is
  // a pointer and the library's other thread-locals stay few and small
  // (some 64 bytes in all): the record itself, and what tells that the
  // thread is ending, are kept elsewhere.
  static constinit thread_local ThreadUses* tUses_ [[gnu::tls_model("initial-exec")]];
  // The thread's records, claimed and given back (mainintn.cpp).
  struct Threads;

  // The table Global gives, once it has been made.
  static constinit std::atomic<HandleTable*> global_;
  static HandleTable& MakeGlobal();

  // AcquireUse and Release when the use is not, or was not, marked on the
  // top of the thread's record.
  Use AcquireElse(uint32_t handle, uint32_t type);
  static void ReleaseElse(Slot* at);
  void* End(uint32_t handle, bool anyType, uint32_t type);
  // The slot a handle names, or null.
  Slot* SlotOf(uint32_t handle) const {
    const uint32_t index = handle & kSlotMask;
    Slot* slots = slots_.get();
    if (index == 0 || index >= uint32_t(kMaximumCapacity) || !slots) return nullptr;
    return slots + index;
  }
  // Whether state is a live handle named by handle's number, of type
  // unless anyType.
  static bool Names(uint64_t state, uint32_t handle, bool anyType, uint32_t type) {
    if (TypeOf(state) == kHandleFree || (!anyType && TypeOf(state) != type)) return false;
    const uint32_t tag = handle >> kSlotBits;
    if (!(state & kNeverReissuedBit)) return tag == 0;
    return tag == TagOf(GenerationOf(state));
  }

  std::unique_ptr<Slot[]> slots_;
  std::atomic<int32_t> capacity_{0};
};

class HandleTable::Use {
 public:
  Use() = default;
  // The object, or null when no use is held.
  void* object() const { return object_; }

 private:
  friend class HandleTable;
  Use(void* object, Slot* slot) : object_(object), slot_(slot) {}
  void* object_ = nullptr;
  Slot* slot_ = nullptr;
};

inline HandleTable& HandleTable::Global() {
  // Acquire: the table made on another thread is seen whole.
  if (HandleTable* table = global_.load(std::memory_order_acquire)) [[likely]]
    return *table;
  return MakeGlobal();
}

inline HandleTable::Use HandleTable::AcquireUse(uint32_t handle, uint32_t type) {
  ThreadUses* uses = tUses_;
  Slot* at = SlotOf(handle);
  if (!uses || uses->count >= ThreadUses::kMarks || !at) [[unlikely]]
    return AcquireElse(handle, type);
  // The mark, then the state: see ThreadUses.
  std::atomic<const void*>& mark = uses->marks[uses->count];
  mark.store(at, std::memory_order_seq_cst);
  if (!Names(at->state.load(std::memory_order_seq_cst), handle, false, type)) [[unlikely]] {
    mark.store(nullptr, std::memory_order_release);
    return {};
  }
  ++uses->count;
  return {at->object.load(std::memory_order_relaxed), at};
}

inline void HandleTable::Release(const Use& use) {
  ThreadUses* uses = tUses_;
  int count = uses ? uses->count : 0;
  // Uses are released in the order they were taken, so the mark is the
  // top one; otherwise the slow way, which looks further down.
  if (count == 0 || uses->marks[count - 1].load(std::memory_order_relaxed) != use.slot_)
      [[unlikely]]
    return ReleaseElse(use.slot_);
  uses->marks[--count].store(nullptr, std::memory_order_release);
  // The holes that uses released out of order left below it.
  while (count > 0 && !uses->marks[count - 1].load(std::memory_order_relaxed)) --count;
  uses->count = count;
}

inline void* HandleTable::Acquire(uint32_t handle, uint32_t type) {
  return AcquireUse(handle, type).object();
}

inline void HandleTable::Release(uint32_t handle) {
  if (Slot* at = SlotOf(handle)) Release(Use(nullptr, at));
}

// The error object of one library context. Record, Clear, Report and the
// reading of the record are serialised, because objects made through one
// context may be used from different threads and all report here.
class pipError : public QError {
 public:
  enum ShowMode : int32_t { kShowSilent = 0, kShowConsole = 1, kShowMessageBox = 2 };

  pipError() = default;
  pipError(const pipError&) = delete;
  pipError& operator=(const pipError&) = delete;

  // Every record goes through Report, whoever makes it.
  int32_t Record(int32_t code, const char* detail, const char* sourceFile, int line) override;
  void Clear() override;
  // Records, then shows the record by the show mode: 1 on standard output,
  // 2 as a message box; other modes are silent, and so is code -1, which
  // clears the record. Returns code.
  virtual int32_t Report(int32_t code, const char* detail, const char* sourceFile, int line);
  // As Report, with message in place of the code's text: for a code below
  // 100 whose errno would say nothing of the fault (a short read's 28).
  int32_t ReportMessage(int32_t code, const char* message, const char* detail,
                        const char* sourceFile, int line);

  // Returns the previous mode.
  int32_t SetShowMode(int32_t mode);

  // Copies message and detail (each cut to size - 1 characters and
  // terminated; a null buffer is skipped) and returns the code.
  int32_t CopyOut(char* message, char* detail, size_t size);

 private:
  int32_t Reported(int32_t code, const char* message, const char* detail, const char* sourceFile,
                   int line);

  std::mutex mutex_;
  int32_t showMode_ = kShowSilent;
};

using pipErrorRef = std::shared_ptr<pipError>;

// The library context behind a handle of type 1.
class pipContext {
 public:
  pipContext();

  pipError& Error() { return *error_; }
  // A reference that keeps the error object alive after the context ends;
  // every object made through this context holds one.
  pipErrorRef ErrorRef() const { return error_; }

  int32_t Report(int32_t code, const char* detail, const char* sourceFile, int line) {
    return error_->Report(code, detail, sourceFile, line);
  }

 private:
  pipErrorRef error_;
};

// Size of the caller's buffers of pipErrorGet, terminator included.
inline constexpr size_t kPipErrorTextSize = 256;

// A new context (1) in *out; a failed allocation throws. Both arguments
// are accepted and not acted on.
int32_t pipInitIntern(uint32_t number, const char* text, pipContext** out);
// Destroys the context; objects made through it keep its error object. 1.
int32_t pipTermIntern(pipContext* context);
// The context's last error code (-1 when none) with its message and detail
// copied into the caller's 256-character buffers.
int32_t pipErrorGetIntern(pipContext* context, char* message, char* detail);
// Sets the show mode (as a signed 16-bit value); returns the previous one.
int32_t pipErrorShowIntern(pipContext* context, int32_t mode);
// Writes the version text into the buffer (16 characters with the NUL); 1,
// or -1 for a null buffer.
int32_t pipGetVersionIntern(char* buffer);

// Which handle type names objects of class T, and how an object that never
// got its handle is destroyed (the way its term call would: an import
// discards its file, an export ends with keep 0, ...). Each family
// specialises it next to its class:
//   template <> struct HandleKind<Foo> {
//     static constexpr uint32_t kType = kHandleRadius;
//     static void Discard(Foo* foo) { pipFooTermIntern(foo); }
//   };
template <class T>
struct HandleKind;

template <>
struct HandleKind<pipContext> {
  static constexpr uint32_t kType = kHandleContext;
  static void Discard(pipContext* context) { pipTermIntern(context); }
};
