// The running process's own facts and signs of life.

#include "instance.h"

#include <mutex>
#include <utility>

namespace {

// Written once by the start before the server thread begins, only read after.
std::string theToken;
std::string theAddr;
std::string theKey;
bool keyMade = false;

std::mutex seenMu;  // lastSeen
std::chrono::steady_clock::time_point lastSeen = std::chrono::steady_clock::now();

std::mutex busyMu;  // busyCount
int busyCount = 0;

}  // namespace

const std::string& token() { return theToken; }
const std::string& addr() { return theAddr; }
const std::string& windowKeyHex() { return theKey; }
bool windowKeyMade() { return keyMade; }

void setToken(std::string token) { theToken = std::move(token); }
void setAddr(std::string addr) { theAddr = std::move(addr); }
void setWindowKey(std::string hex, bool made) {
    theKey = std::move(hex);
    keyMade = made;
}

void seen() {
    std::lock_guard lock(seenMu);
    lastSeen = std::chrono::steady_clock::now();
}

std::chrono::steady_clock::duration sinceSeen() {
    std::lock_guard lock(seenMu);
    return std::chrono::steady_clock::now() - lastSeen;
}

void setBusy(int delta) {
    std::lock_guard lock(busyMu);
    busyCount += delta;
}

bool busy() {
    std::lock_guard lock(busyMu);
    return busyCount > 0;
}
