// The start: the token, the port or the copy already serving it, the window, and the watch that
// ends the process when no window has talked for a while.

#include "lifetime.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app.h"
#include "platform.h"
#include "routes.h"
#include "server.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCannotOpen = "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.";

constexpr auto kProbeTimeout = 3s;
constexpr std::size_t kProbeLimitBytes = 8'388'608;  // 8 MiB of the probed page
constexpr int kTakeOverTries = 40;
constexpr auto kTakeOverWait = 250ms;
constexpr auto kWindowDelay = 150ms;
constexpr auto kWatchPeriod = 5s;
constexpr auto kIdleLimit = 45s;

std::string theToken;
std::string theAddr;

std::mutex seenMu;
std::chrono::steady_clock::time_point lastSeen = std::chrono::steady_clock::now();

std::mutex busyMu;
int busyCount = 0;

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string addrFor(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

unsigned short defaultPort() {
    if (auto v = platform::env("SORVEL_PORT")) {
        char* end = nullptr;
        long p = std::strtol(v->c_str(), &end, 10);
        if (!v->empty() && *end == 0 && p > 0 && p < 65536) return static_cast<unsigned short>(p);
    }
    return app.Port;
}

// One HTTP exchange with whatever listens on addr, all of it within `limit`. The body is cut at
// `maxBytes`; nullopt when the exchange fails anywhere.
std::optional<std::string> exchange(const std::string& address, http::verb method,
                                    const std::string& target, const std::string& token,
                                    std::string body, std::chrono::milliseconds limit,
                                    std::size_t maxBytes) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(limit);  // once: the limit covers the whole exchange
    auto colon = address.rfind(':');
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::make_address(address.substr(0, colon), ec),
                     static_cast<unsigned short>(std::stoi(address.substr(colon + 1))));
    if (ec) return std::nullopt;

    std::optional<std::string> result;
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, address);
    if (!token.empty()) req.set("X-Token", token);
    req.body() = std::move(body);
    req.prepare_payload();
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);

    std::function<void(boost::system::error_code)> readBody = [&](boost::system::error_code e) {
        if (e) return;
        if (parser.is_done() || parser.get().body().size() >= maxBytes) {
            std::string& b = parser.get().body();
            if (b.size() > maxBytes) b.resize(maxBytes);
            result = std::move(b);
            stream.close();
            return;
        }
        http::async_read_some(stream, buffer, parser,
                              [&](boost::system::error_code e2, std::size_t) { readBody(e2); });
    };
    stream.async_connect(ep, [&](boost::system::error_code e) {
        if (e) return;
        http::async_write(stream, req, [&](boost::system::error_code e2, std::size_t) {
            if (e2) return;
            http::async_read_header(
                stream, buffer, parser,
                [&](boost::system::error_code e3, std::size_t) { readBody(e3); });
        });
    });
    ioc.run();
    return result;
}

// The first `prefix` + one or more characters of `allowed` + `"` in text; the captured characters.
std::string firstMatch(std::string_view text, std::string_view prefix, bool (*allowed)(char)) {
    for (auto at = text.find(prefix); at != std::string_view::npos;
         at = text.find(prefix, at + 1)) {
        auto i = at + prefix.size();
        auto j = i;
        while (j < text.size() && allowed(text[j])) ++j;
        if (j > i && j < text.size() && text[j] == '"') return std::string(text.substr(i, j - i));
    }
    return {};
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

struct Probe {
    bool found = false;
    std::string version, token;
};

// Is a copy of this program serving on addr? Every failure counts as no.
Probe running(const std::string& address) {
    auto page = exchange(address, http::verb::get, "/", "", "", kProbeTimeout, kProbeLimitBytes);
    if (!page) return {};
    if (firstMatch(*page, "data-app=\"", isLetter) != app.ID) return {};
    return {true, firstMatch(*page, "data-version=\"", isVersionChar),
            firstMatch(*page, "var TOKEN = \"", isLowerHex)};
}

void askToQuit(const std::string& address, const std::string& token) {
    exchange(address, http::verb::post, "/api/quit", token, "{}", kProbeTimeout, 0);
}

void openMain() { platform::openApp("http://" + theAddr + "/", 1400, 900, true); }

[[noreturn]] void quit() { std::_Exit(0); }

[[noreturn]] void watchWindows() {
    for (;;) {
        std::this_thread::sleep_for(kWatchPeriod);
        std::chrono::steady_clock::duration idle;
        {
            std::lock_guard lock(seenMu);
            idle = std::chrono::steady_clock::now() - lastSeen;
        }
        if (idle > kIdleLimit && !busy()) quit();
    }
}

std::optional<std::string> newToken() {
    auto bytes = platform::randomBytes(24);
    if (!bytes) return std::nullopt;
    return hex(*bytes);
}

}  // namespace

const std::string& token() { return theToken; }
const std::string& addr() { return theAddr; }

void seen() {
    std::lock_guard lock(seenMu);
    lastSeen = std::chrono::steady_clock::now();
}

void setBusy(int delta) {
    std::lock_guard lock(busyMu);
    busyCount += delta;
}

bool busy() {
    std::lock_guard lock(busyMu);
    return busyCount > 0;
}

int run() {
    auto t = newToken();
    if (!t) {
        // Without a token no page could be trusted; there is nothing to serve.
        platform::messageBox(kCannotOpen);
        return 1;
    }
    theToken = std::move(*t);

    unsigned short port = defaultPort();
    theAddr = addrFor(port);
    auto listener = listenOn(port);
    if (!listener) {
        Probe copy = running(theAddr);
        if (copy.found && copy.version == app.Version) {
            openMain();
            return 0;
        }
        if (copy.found && !copy.token.empty()) {
            askToQuit(theAddr, copy.token);
            for (int i = 0; i < kTakeOverTries && !listener; ++i) {
                std::this_thread::sleep_for(kTakeOverWait);
                listener = listenOn(port);
            }
        }
    }
    if (!listener) {
        listener = listenOn(0);
        if (!listener) {
            platform::messageBox(kCannotOpen);
            return 0;
        }
        theAddr = addrFor(boundPort(*listener));
    }

    {
        std::lock_guard lock(seenMu);
        lastSeen = std::chrono::steady_clock::now();
    }
    std::thread([] {
        std::this_thread::sleep_for(kWindowDelay);
        openMain();
    }).detach();
    Handler handle = routes({.token = theToken, .addr = theAddr, .seen = seen, .quit = quit});
    std::thread(watchWindows).detach();
    serve(*listener, handle);
    return 0;
}
