// A C function declared as a C++ one, as a system header without its
// extern "C" declares it: the library names a C++ symbol that no library
// defines, which the undefined-name check must refuse.
int pidfd_like(int pid, unsigned int flags);

__attribute__((visibility("default"))) int UsePidfdLike(int pid) { return pidfd_like(pid, 0); }
