#pragma once
// Who may use the host. The user's own processes read the token from a file only the user can
// read; the window never sees that file, so it gets a one-time launch code in its address and
// trades it once for a session cookie (HttpOnly, SameSite=Strict) that every later page of the same
// browser profile carries. Another account on the machine gets neither.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "server.h"

inline constexpr auto kLaunchCodeLife = std::chrono::minutes(2);

// Called once at start, before serving: the token and the port the cookie is named after (cookies
// are kept per host name, not per port).
void startAccess(std::string token, unsigned short port);

// A new launch code for one window; nullopt when no random code could be made.
std::optional<std::string> newLaunchCode();
// True for a code made here, within its life, the first time only.
bool takeLaunchCode(std::string_view code);

// The Set-Cookie value that hands over the session.
std::string sessionCookie();

// Two lower-case hexadecimal digits a byte: how tokens, codes and the session are written.
std::string hex(std::string_view bytes);

// The request carries the session cookie, or the token.
bool hasSession(const Request& req);
bool hasToken(const Request& req);
