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

}  // namespace platform
