// Sorvel: a ledger for a synagogue's treasurer. The host serves the window pages on loopback and
// owns every file; it has no window of its own and takes no arguments.

#include "lifetime.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run(); }
#else
#include <malloc.h>

#include <csignal>

int main() {
    // A window that goes away mid-reply must not take the host with it.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef M_MMAP_THRESHOLD
    // Buffers of a megabyte or more (request bodies, print jobs, replies of a ledger) get pages of
    // their own, which go back to the system when freed; otherwise the threshold grows with the
    // first large free, and the freed buffers of later requests stay resident in the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    return run();
}
#endif
