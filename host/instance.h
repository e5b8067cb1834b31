#pragma once
// What the running process knows of itself: its token, where it serves and the windows' key, set
// by the start before anything is served and read by the routes; and the signs of life that keep
// it running.

#include <chrono>
#include <string>

// The per-run access token: 48 lower-case hexadecimal characters.
const std::string& token();
// "127.0.0.1:" + the port being served.
const std::string& addr();
// The windows' key for what they keep in the browser's storage, as the start read or made it
// (windowKey); empty when there is none. windowKeyMade: it was made by this start.
const std::string& windowKeyHex();
bool windowKeyMade();

// For the start only, before it serves.
void setToken(std::string token);
void setAddr(std::string addr);
void setWindowKey(std::string hex, bool made);

// A sign of life: every request that passes the Host guard.
void seen();
// The time since the last sign of life (or since the process began).
std::chrono::steady_clock::duration sinceSeen();
// Long operations in progress keep the process alive past the idle limit.
void setBusy(int delta);
bool busy();
