// Read-only views of files that a change of the file under them cannot end
// the process through.
//
// A read of a mapped page that lies past the file's end raises SIGBUS, and
// the end moves in under a reader when another program cuts the file short
// or copies another file over it in place (cp other x). Every view
// Env::MapFile makes is guarded: the first guard installs one handler of
// SIGBUS for the process, which, for a fault at a page of a guarded view,
// maps a page of zeroes in the page's place and marks the view, so that the
// read goes on and finds zeroes; its reader learns from ViewLostPages that
// what it read there is not the file's. Every other SIGBUS goes on to the
// handler that was there before (a sanitizer's, the host program's) as it
// would have gone to it, or, when there was none, ends the process as it
// would have ended it. Nothing else of the process's signals is changed,
// and the handler stays for the life of the process (its library is never
// unloaded).
//
// The guards are a fixed table that the handler reads without a lock: at
// most kGuardedViewsMax views at once. A view that cannot be guarded is not
// made (MapFile fails with ENOMEM), and its reader reads the file by calls
// instead. A handler of SIGBUS that the host program installs later, and
// that does not pass on the faults it does not know, takes the guard away.
//
// A fault that comes while SIGBUS is blocked in the thread that reads ends
// the process, whatever handler is installed: the kernel does not hold a
// fault back. So the calls that may read a guarded view run within a
// ViewReads: on a thread that blocks SIGBUS (a server that blocks every
// signal in its workers and takes them in one thread with sigwait), SIGBUS
// is unblocked for the span of the call and the thread's mask put back
// exactly as it was after it. What the mask was is learnt at the thread's
// first call, one system call, and noted for the thread: a thread that did
// not block SIGBUS then pays nothing more (its later calls do not ask
// again), one that did pays two system calls a call, and goes back to
// paying nothing once a call finds SIGBUS unblocked. Not covered, for want
// of a way to see it without a system call a call: a thread that blocks
// SIGBUS only after its first call (it is killed at a fault, as before);
// and a SIGBUS sent to the process (kill) while a call runs in a thread
// that blocks it may be taken by that thread (by the handler before the
// guard's, or the default action), where another thread would have taken
// it.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr int kGuardedViewsMax = 4096;

// Guards the view of size bytes at data; its guard, or -1 when no more
// views can be guarded or the handler cannot be installed.
int GuardView(const void* data, size_t size);
// Ends a guard, before its view is unmapped; -1 is ignored.
void UnguardView(int guard);
// Whether a read of the guarded view found a page its file no longer has
// (zeroes were read there); false for -1.
bool ViewLostPages(int guard);

// The thread's note of its mask: 0 not learnt yet, 1 SIGBUS not blocked
// (the calls pay nothing), 2 blocked, 3 blocked and unblocked for the span
// of a call under way (a call within it pays nothing either).
extern constinit thread_local int t_viewReadsNote;
// The slow paths of ViewReads: whether SIGBUS was unblocked, to be put back.
bool OpenViewReads() noexcept;
void CloseViewReads() noexcept;

// The span of a call that may read guarded views (above): a load of the
// thread's note and a test, on a thread whose mask was learnt not to block
// SIGBUS.
class ViewReads {
 public:
  ViewReads() noexcept : unblocked_(!(t_viewReadsNote & 1) && OpenViewReads()) {}
  ~ViewReads() {
    if (unblocked_) CloseViewReads();
  }
  ViewReads(const ViewReads&) = delete;
  ViewReads& operator=(const ViewReads&) = delete;

 private:
  bool unblocked_;
};

}  // namespace platform
