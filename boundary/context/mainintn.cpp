#include "boundary/context/mainintn.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/env.h"

namespace {

constexpr const char* kVersionFormat = "Arealis+ v%d.%02d";
constexpr int kVersionMajor = 34;
constexpr int kVersionMinor = 4;
constexpr size_t kVersionSize = 16;  // "Arealis+ v34.04" and its NUL

constexpr const char* kShowFormat = "Error: %d\n%s\n%s\n%s";
constexpr const char* kShowCaption = "Error";

void CopyCut(char* to, size_t size, const char* from) {
  if (!to || size == 0) return;
  size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

QException_bad_alloc::QException_bad_alloc(const char* text) {
  CopyCut(text_, sizeof text_, text ? text : "");
}

// ---------------------------------------------------------------------------
// Handle table

// A record to a thread, from its first use until it ends; a thread that is
// ending has none (its uses are counted).
struct HandleTable::Threads {
  static std::atomic<ThreadUses*>& All() {
    static auto* head = new std::atomic<ThreadUses*>(nullptr);
    return *head;
  }

  static ThreadUses* Claim() {
    for (ThreadUses* r = All().load(std::memory_order_acquire); r; r = r->next) {
      bool free = false;
      if (!r->taken.load(std::memory_order_relaxed) &&
          r->taken.compare_exchange_strong(free, true, std::memory_order_acquire))
        return r;
    }
    auto* r = new ThreadUses;
    r->taken.store(true, std::memory_order_relaxed);
    ThreadUses* head = All().load(std::memory_order_relaxed);
    do {
      r->next = head;
    } while (!All().compare_exchange_weak(head, r, std::memory_order_release,
                                          std::memory_order_relaxed));
    return r;
  }

  // Gives the thread's record back when the thread ends.
  struct Owner {
    ThreadUses* record = nullptr;
    ~Owner() {
      tUses_ = nullptr;
      ended = true;
      if (record) record->taken.store(false, std::memory_order_release);
    }
  };
  // Kept out of tUses_'s model: only a thread's first use and its end reach
  // them. Ended is apart from the owner, which is gone by the time it is read.
  static thread_local Owner owner;
  static thread_local bool ended;

  // The calling thread's record, or null once the thread is ending.
  static ThreadUses* Mine() {
    if (ThreadUses* r = tUses_) return r;
    if (ended) return nullptr;
    owner.record = tUses_ = Claim();
    return tUses_;
  }

  static bool Hold(const void* slot) {
    const ThreadUses* r = tUses_;
    if (!r) return false;
    for (int i = 0; i < r->count; ++i)
      if (r->marks[i].load(std::memory_order_relaxed) == slot) return true;
    return false;
  }

  // Until no thread's mark names slot.
  static void WaitForMarks(const void* slot) {
    for (ThreadUses* r = All().load(std::memory_order_acquire); r; r = r->next)
      for (auto& mark : r->marks)
        for (uint32_t waits = 0; mark.load(std::memory_order_seq_cst) == slot; ++waits) {
          // A call under way ends soon: a few turns given up, then naps of
          // growing length, so that a long one costs no processor.
          if (waits < 64)
            std::this_thread::yield();
          else
            std::this_thread::sleep_for(std::chrono::microseconds(1u << std::min(waits - 64, 10u)));
        }
  }
};

constinit thread_local HandleTable::ThreadUses* HandleTable::tUses_ = nullptr;
thread_local HandleTable::Threads::Owner HandleTable::Threads::owner;
thread_local bool HandleTable::Threads::ended = false;
constinit std::atomic<HandleTable*> HandleTable::global_{nullptr};

HandleTable::HandleTable() {
  try {
    slots_ = std::make_unique<Slot[]>(size_t(kMaximumCapacity));
  } catch (const std::bad_alloc&) {
    return;  // capacity stays 0: every Add fails
  }
  capacity_.store(kInitialCapacity, std::memory_order_relaxed);
}

HandleTable& HandleTable::MakeGlobal() {
  static HandleTable* table = new HandleTable;
  global_.store(table, std::memory_order_release);
  return *table;
}

uint32_t HandleTable::Add(void* object, uint32_t type, Numbering numbering) {
  if (!object || type < kHandleContext || type > kHandleGsbObject) return 0;
  QLockHold hold(*this);
  int32_t capacity = Capacity();
  if (capacity == 0) return 0;
  int32_t index = 1;
  // A slot is free when its handle has ended and its last use is released.
  auto free = [&](int32_t i) {
    const uint64_t state = slots_[size_t(i)].state.load(std::memory_order_acquire);
    return TypeOf(state) == kHandleFree && UsesOf(state) == 0 && !(state & kEndingBit);
  };
  while (index < capacity && !free(index)) ++index;
  if (index >= capacity) {
    if (int64_t(capacity) * 2 > kMaximumCapacity) return 0;
    index = capacity;
    capacity_.store(capacity * 2, std::memory_order_relaxed);
  }
  Slot& slot = slots_[size_t(index)];
  slot.object.store(object, std::memory_order_relaxed);
  // Published with the new generation: a use begun from here sees the object.
  const uint64_t generation = GenerationOf(slot.state.load(std::memory_order_relaxed)) + 1;
  const bool tagged = numbering == kNeverReissued;
  slot.state.store(generation * kOneGeneration | type | (tagged ? kNeverReissuedBit : 0),
                   std::memory_order_release);
  return tagged ? uint32_t(index) | TagOf(generation) << kSlotBits : uint32_t(index);
}

HandleTable::Use HandleTable::AcquireElse(uint32_t handle, uint32_t type) {
  Slot* at = SlotOf(handle);
  if (!at || type == kHandleFree) return {};
  // A thread's first use claims its record; with room in it the use is
  // marked as the inline path marks it.
  if (ThreadUses* uses = Threads::Mine(); uses && uses->count < ThreadUses::kMarks)
    return AcquireUse(handle, type);
  Slot& slot = *at;
  uint64_t state = slot.state.load(std::memory_order_acquire);
  do {
    if (!Names(state, handle, false, type) || UsesOf(state) == UsesOf(kUsesMask)) return {};
  } while (!slot.state.compare_exchange_weak(state, state + kOneUse, std::memory_order_acquire,
                                             std::memory_order_acquire));
  return {slot.object.load(std::memory_order_relaxed), at};
}

void HandleTable::ReleaseElse(Slot* at) {
  // The latest mark of the slot, when the use was marked.
  if (ThreadUses* uses = tUses_)
    for (int i = uses->count; i-- > 0;)
      if (uses->marks[i].load(std::memory_order_relaxed) == at) {
        uses->marks[i].store(nullptr, std::memory_order_release);
        while (uses->count > 0 && !uses->marks[uses->count - 1].load(std::memory_order_relaxed))
          --uses->count;
        return;
      }
  const uint64_t after = at->state.fetch_sub(kOneUse, std::memory_order_acq_rel) - kOneUse;
  // The last use of an ended handle: whoever ends it may go on.
  if (TypeOf(after) == kHandleFree && UsesOf(after) == 0) at->state.notify_all();
}

void* HandleTable::Lookup(uint32_t handle, uint32_t type) const {
  const Slot* slot = SlotOf(handle);
  if (!slot || type == kHandleFree) return nullptr;
  return Names(slot->state.load(std::memory_order_acquire), handle, false, type)
             ? slot->object.load(std::memory_order_relaxed)
             : nullptr;
}

void* HandleTable::End(uint32_t handle, bool anyType, uint32_t type) {
  Slot* at = SlotOf(handle);
  if (!at || Threads::Hold(at)) return nullptr;
  Slot& slot = *at;
  void* object;
  uint64_t state;
  {
    QLockHold hold(*this);
    state = slot.state.load(std::memory_order_acquire);
    do {
      if (!Names(state, handle, anyType, type)) return nullptr;
    } while (!slot.state.compare_exchange_weak(state, (state & ~kTypeMask) | kEndingBit,
                                               std::memory_order_seq_cst,
                                               std::memory_order_acquire));
    object = slot.object.load(std::memory_order_relaxed);
  }
  // No use can begin now; wait for those begun (outside the lock, so that
  // other handles are made and ended meanwhile): the counted ones, then the
  // marked ones. The slot stays out of Add's reach until both are gone.
  state = (state & ~kTypeMask) | kEndingBit;
  while (UsesOf(state) != 0) {
    slot.state.wait(state, std::memory_order_acquire);
    state = slot.state.load(std::memory_order_acquire);
  }
  Threads::WaitForMarks(at);
  slot.state.fetch_and(~kEndingBit, std::memory_order_release);
  return object;
}

void HandleTable::Remove(uint32_t handle) { End(handle, true, kHandleFree); }

void* HandleTable::Take(uint32_t handle, uint32_t type) {
  if (type == kHandleFree) return nullptr;
  return End(handle, false, type);
}

int32_t HandleTable::InUseCount() const {
  int32_t count = 0;
  for (int32_t i = 1; i < Capacity(); ++i)
    count += TypeOf(slots_[size_t(i)].state.load(std::memory_order_acquire)) != kHandleFree;
  return count;
}

// ---------------------------------------------------------------------------
// Error object and context

// The base library records into the context's error through this slot; it
// goes through the reporter so that its errors are shown like the engine's.
int32_t pipError::Record(int32_t code, const char* detail, const char* sourceFile, int line) {
  return Report(code, detail, sourceFile, line);
}

void pipError::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  QError::Clear();
}

int32_t pipError::Report(int32_t code, const char* detail, const char* sourceFile, int line) {
  return Reported(code, nullptr, detail, sourceFile, line);
}

int32_t pipError::ReportMessage(int32_t code, const char* message, const char* detail,
                                const char* sourceFile, int line) {
  return Reported(code, message, detail, sourceFile, line);
}

int32_t pipError::Reported(int32_t code, const char* message, const char* detail,
                           const char* sourceFile, int line) {
  char text[kQErrorMessageSize + kQErrorDetailSize + kQErrorLocationSize + 32];
  int32_t mode;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    QError::Record(code, detail, sourceFile, line);
    if (message && code != Q_ERROR_NONE) SetMessage(message);
    mode = showMode_;
    // Code -1 clears the record: there is nothing to show.
    if (code == Q_ERROR_NONE || (mode != kShowConsole && mode != kShowMessageBox)) return code;
    StrFormat(text, sizeof text, kShowFormat, Code(), Message(), Detail(), Location());
  }
  // Shown outside the lock: a slow console must not hold up other reporters.
  if (mode == kShowConsole) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  } else {
    platform::Env::Current().ShowMessage(kShowCaption, text);
  }
  return code;
}

int32_t pipError::SetShowMode(int32_t mode) {
  std::lock_guard<std::mutex> hold(mutex_);
  int32_t previous = showMode_;
  showMode_ = mode;
  return previous;
}

int32_t pipError::CopyOut(char* message, char* detail, size_t size) {
  std::lock_guard<std::mutex> hold(mutex_);
  CopyCut(message, size, Message());
  CopyCut(detail, size, Detail());
  return Code();
}

pipContext::pipContext() : error_(std::make_shared<pipError>()) {}

// ---------------------------------------------------------------------------
// Bodies of the context and error calls

int32_t pipInitIntern(uint32_t /*number*/, const char* /*text*/, pipContext** out) {
  *out = new pipContext;  // a failed allocation throws; the frame turns it into 0
  return 1;
}

int32_t pipTermIntern(pipContext* context) {
  delete context;
  return 1;
}

int32_t pipErrorGetIntern(pipContext* context, char* message, char* detail) {
  return context->Error().CopyOut(message, detail, kPipErrorTextSize);
}

int32_t pipErrorShowIntern(pipContext* context, int32_t mode) {
  return context->Error().SetShowMode(int16_t(mode));
}

int32_t pipGetVersionIntern(char* buffer) {
  if (!buffer) return -1;
  StrFormat(buffer, kVersionSize, kVersionFormat, kVersionMajor, kVersionMinor);
  return 1;
}
