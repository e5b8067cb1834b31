// Sorvel: a ledger for a synagogue's treasurer. The host serves the window pages on loopback and
// owns every file; it has no window of its own and takes no arguments.

#include "lifetime.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run(); }
#else
#include <csignal>

int main() {
    // A window that goes away mid-reply must not take the host with it.
    std::signal(SIGPIPE, SIG_IGN);
    return run();
}
#endif
