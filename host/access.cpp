// Launch codes, the session cookie and the token check.

#include "access.h"

#include <chrono>
#include <map>
#include <mutex>

#include "platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kCodesKept = 64;  // launch codes not yet used, at most

std::string theToken;
std::string theSecret;      // the session cookie's value, new every run
std::string theCookieName;  // "sorvel" + the port

std::mutex codesMu;
std::map<std::string, Clock::time_point> codes;  // unused launch codes and when they were made

// Compares every byte whatever the earlier ones were, so timing tells nothing about the secret.
bool sameSecret(std::string_view given, std::string_view want) {
    unsigned diff = given.size() != want.size();
    for (std::size_t i = 0; i < want.size(); ++i) {
        unsigned char g = i < given.size() ? given[i] : 0;
        diff |= g ^ static_cast<unsigned char>(want[i]);
    }
    return diff == 0 && !want.empty();
}

// The value of one cookie in a Cookie header ("a=1; b=2"); empty when absent.
std::string_view cookie(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto semi = header.find(';');
        auto pair = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
    return {};
}

}  // namespace

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void startAccess(std::string token, unsigned short port) {
    theToken = std::move(token);
    theCookieName = "sorvel" + std::to_string(port);
    // Without a random source there is no token either, and the start has already given up.
    theSecret = hex(platform::randomBytes(24).value_or(""));
}

std::optional<std::string> newLaunchCode() {
    auto bytes = platform::randomBytes(16);
    if (!bytes) return std::nullopt;
    std::string code = hex(*bytes);
    auto now = Clock::now();
    std::lock_guard lock(codesMu);
    std::erase_if(codes, [&](const auto& kv) { return now - kv.second > kLaunchCodeLife; });
    if (codes.size() >= kCodesKept) codes.erase(codes.begin());
    codes[code] = now;
    return code;
}

bool takeLaunchCode(std::string_view code) {
    std::lock_guard lock(codesMu);
    auto it = codes.find(std::string(code));
    if (it == codes.end()) return false;
    bool fresh = Clock::now() - it->second <= kLaunchCodeLife;
    codes.erase(it);
    return fresh;
}

std::string sessionCookie() {
    return theCookieName + "=" + theSecret + "; Path=/; HttpOnly; SameSite=Strict";
}

bool hasSession(const Request& req) {
    return sameSecret(cookie(req.header("Cookie"), theCookieName), theSecret);
}

bool hasToken(const Request& req) { return sameSecret(req.header("X-Token"), theToken); }
