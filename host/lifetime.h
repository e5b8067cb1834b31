#pragma once
// Start-up, the single-instance handshake and the process's lifetime.

#include <string>

// The per-run access token: 48 lower-case hexadecimal characters.
const std::string& token();
// "127.0.0.1:" + the port being served.
const std::string& addr();
// The windows' key for what they keep in the browser's storage, as the start read or made it
// (windowKey); empty when there is none. windowKeyMade: it was made by this start.
const std::string& windowKeyHex();
bool windowKeyMade();

// A sign of life: every request that passes the Host guard.
void seen();
// Long operations in progress keep the process alive past the idle limit.
void setBusy(int delta);
bool busy();

// The start sequence; returns the process's exit code.
int run();
