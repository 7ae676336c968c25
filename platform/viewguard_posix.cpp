// The guard of read-only file views against a file cut short under them.
#include "platform/viewguard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

// A slot is armed (2) only once its view is whole; the handler reads armed
// slots alone, below the high mark, which rises before a slot is armed.
enum : int { kFree = 0, kBusy = 1, kArmed = 2 };

struct Guard {
  std::atomic<int> state;
  std::atomic<uintptr_t> start;
  std::atomic<size_t> size;
  std::atomic<bool> lost;
};

constinit Guard g_guards[kGuardedViewsMax] = {};
constinit std::atomic<int> g_high{0};

static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<uintptr_t>::is_always_lock_free &&
                  std::atomic<size_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the handler reads the guards");

// Set once, before the handler is installed; only read after.
uintptr_t g_page = 4096;
struct sigaction g_before {};
bool g_installed = false;

// What the handler that was there before would have done with the signal.
void PassOn(int signal, siginfo_t* info, void* context) {
  // The default action and the ignoring of the signal are what they are
  // whatever flags came with them (a handler that reset itself once it ran
  // leaves SA_SIGINFO beside the default).
  const bool handled = g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN;
  if (handled) {
    if (g_before.sa_flags & SA_SIGINFO) {
      g_before.sa_sigaction(signal, info, context);
    } else {
      g_before.sa_handler(signal);
    }
    return;
  }
  const bool sent = info->si_code <= 0;  // by kill or raise, not by a fault
  if (g_before.sa_handler == SIG_IGN && sent) return;
  // As if no handler had been there: a fault comes again when the read is
  // retried, and a signal sent is raised again; either now ends the process
  // by the signal's own default action.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  if (sent) ::raise(signal);
}

void OnBusFault(int signal, siginfo_t* info, void* context) {
  if (info->si_code > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const int high = g_high.load(std::memory_order_acquire);
    for (int i = 0; i < high; ++i) {
      Guard& g = g_guards[i];
      if (g.state.load(std::memory_order_acquire) != kArmed) continue;
      const uintptr_t start = g.start.load(std::memory_order_relaxed);
      if (at < start || at - start >= g.size.load(std::memory_order_relaxed)) continue;
      // Zeroes in place of the page the file no longer has; the read that
      // faulted is retried and finds them.
      void* page = reinterpret_cast<void*>(at & ~(g_page - 1));
      if (::mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
          MAP_FAILED)
        break;
      g.lost.store(true, std::memory_order_release);
      return;
    }
  }
  PassOn(signal, info, context);
}

bool Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_page = uintptr_t(page);
    // What was there is read before the handler is: a fault that comes
    // between the two finds it.
    if (::sigaction(SIGBUS, nullptr, &g_before) != 0) return;
    struct sigaction action {};
    action.sa_sigaction = OnBusFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, nullptr) != 0) return;
    // A sanitizer that keeps the signal to itself leaves its own handler.
    struct sigaction now {};
    g_installed = ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
                  now.sa_sigaction == OnBusFault;
  });
  return g_installed;
}

}  // namespace

int GuardView(const void* data, size_t size) {
  if (!data || size == 0 || !Install()) return -1;
  for (int i = 0; i < kGuardedViewsMax; ++i) {
    Guard& g = g_guards[i];
    int free = kFree;
    if (!g.state.compare_exchange_strong(free, kBusy, std::memory_order_acq_rel)) continue;
    g.start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_relaxed);
    g.size.store(size, std::memory_order_relaxed);
    g.lost.store(false, std::memory_order_relaxed);
    int high = g_high.load(std::memory_order_relaxed);
    while (high < i + 1 && !g_high.compare_exchange_weak(high, i + 1, std::memory_order_acq_rel)) {
    }
    g.state.store(kArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnguardView(int guard) {
  if (guard < 0 || guard >= kGuardedViewsMax) return;
  Guard& g = g_guards[guard];
  g.state.store(kBusy, std::memory_order_release);
  g.start.store(0, std::memory_order_relaxed);
  g.size.store(0, std::memory_order_relaxed);
  g.state.store(kFree, std::memory_order_release);
}

bool ViewLostPages(int guard) {
  if (guard < 0 || guard >= kGuardedViewsMax) return false;
  return g_guards[guard].lost.load(std::memory_order_acquire);
}

namespace {

enum : int { kNotLearnt = 0, kNotBlocked = 1, kBlocked = 2, kUnblocked = 3 };

// The mask a thread that blocks SIGBUS had before the call under way.
thread_local sigset_t t_maskBefore;

}  // namespace

constinit thread_local int t_viewReadsNote = kNotLearnt;

bool OpenViewReads() noexcept {
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  // Asks and unblocks at once: one call, whatever the answer.
  if (::pthread_sigmask(SIG_UNBLOCK, &bus, &t_maskBefore) != 0) return false;
  if (!sigismember(&t_maskBefore, SIGBUS)) {
    t_viewReadsNote = kNotBlocked;
    return false;
  }
  t_viewReadsNote = kUnblocked;
  return true;
}

void CloseViewReads() noexcept {
  ::pthread_sigmask(SIG_SETMASK, &t_maskBefore, nullptr);
  t_viewReadsNote = kBlocked;
}

}  // namespace platform
