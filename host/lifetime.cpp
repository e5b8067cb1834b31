// The start: the token, the port or the copy already serving it, the window, and the watch that
// ends the process when no window has talked for a while.

#include "lifetime.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "access.h"
#include "app.h"
#include "instance.h"
#include "json.h"
#include "platform.h"
#include "routes.h"
#include "server.h"
#include "storage.h"
#include "sync.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCannotOpen = "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.";
// Another host holds the ledger's folder and could not be reached: where it is, in the user's
// words.
constexpr const char* kAlreadyRunning = "התוכנה כבר פועלת במחשב הזה, עם הנתונים שבתיקייה ";
constexpr const char* kAlreadyAt = ", בכתובת ";
constexpr const char* kAlreadyEnd = ", אבל היא לא עונה. חכו דקה ונסו שוב, או הפעילו מחדש את המחשב.";

constexpr auto kProbeTimeout = 3s;
constexpr std::size_t kProbeLimitBytes = 8'388'608;  // 8 MiB of the probed page
constexpr int kTakeOverTries = 40;
constexpr auto kTakeOverWait = 250ms;
constexpr auto kWindowDelay = 150ms;
constexpr auto kWatchPeriod = 5s;
constexpr auto kIdleLimit = 45s;
// How long a second start looks for the host that holds the folder: it may have taken the lock a
// moment ago and not yet written where it serves.
constexpr auto kHolderWait = 5s;
constexpr auto kHolderStep = 100ms;

constexpr const char* kLockName = "host.lock";
constexpr const char* kRunningName = "running.json";  // where the holder serves, and its token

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

// The window's address carries a launch code, traded once for its session: the command line is
// readable by every account, the session it buys is not.
void openMain() {
    auto code = newLaunchCode();
    platform::openApp("http://" + addr() + "/" + (code ? "?launch=" + *code : ""), 1400, 900, true);
}

std::optional<unsigned short> portOf(std::string_view address) {
    constexpr std::string_view loopback = "127.0.0.1:";
    if (!address.starts_with(loopback)) return std::nullopt;
    auto digits = address.substr(loopback.size());
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned long p = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        p = p * 10 + static_cast<unsigned long>(c - '0');
    }
    if (p == 0 || p > 65535) return std::nullopt;
    return static_cast<unsigned short>(p);
}

// The host that holds the configuration folder, as it wrote itself down.
struct Holder {
    std::string addr, token, version;
};

fs::path lockPath() { return platform::configDir() / kLockName; }
fs::path runningPath() { return platform::configDir() / kRunningName; }

std::optional<Holder> readHolder() {
    auto text = readFile(runningPath());
    if (!text || !json::wholeValue(*text)) return std::nullopt;
    auto v = json::parse(*text);
    Holder h;
    if (!json::read(v, "addr", h.addr) || !json::read(v, "token", h.token) ||
        !json::read(v, "version", h.version) || !portOf(h.addr) || h.token.empty())
        return std::nullopt;
    return h;
}

// Readable by the user alone: the token in it opens every route.
void writeHolder() {
    json::Value v = {{"addr", addr()}, {"token", token()}, {"version", app.Version}};
    if (!writeFileSafe(runningPath(), json::write(v) + "\n"))
        platform::makePrivateFile(runningPath());
}

// Opens one more window on the holder, with a launch code it gave for the token.
bool openWindowOn(const Holder& h) {
    auto reply =
        exchange(h.addr, http::verb::post, "/api/launch", h.token, "{}", kProbeTimeout, 4096);
    if (!reply || !json::wholeValue(*reply)) return false;
    std::string code;
    if (!json::read(json::parse(*reply), "code", code) || code.empty() ||
        code.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    platform::openApp("http://" + h.addr + "/?launch=" + code, 1400, 900, true);
    return true;
}

enum class Join { joined, freed, lost };

// Another process holds the folder. A holder of this version gets one more window and this start
// ends; one of another version is asked to quit, and its folder taken over once it has gone.
Join joinHolder(std::string& where) {
    auto until = std::chrono::steady_clock::now() + kHolderWait;
    do {
        if (auto h = readHolder()) {
            where = h->addr;
            // A listener of another account is asked nothing: it could have written nothing here,
            // but could hold the port the file names, and it would learn the token.
            if (platform::portOwner(*portOf(h->addr)) != platform::PortOwner::other) {
                if (h->version == app.Version) {
                    if (openWindowOn(*h)) return Join::joined;
                } else {
                    askToQuit(h->addr, h->token);
                    for (int i = 0; i < kTakeOverTries; ++i) {
                        std::this_thread::sleep_for(kTakeOverWait);
                        if (platform::holdLock(lockPath())) return Join::freed;
                    }
                    return Join::lost;
                }
            }
        }
        std::this_thread::sleep_for(kHolderStep);
        if (platform::holdLock(lockPath())) return Join::freed;  // it ended meanwhile
    } while (std::chrono::steady_clock::now() < until);
    return Join::lost;
}

[[noreturn]] void quit() { std::_Exit(0); }

[[noreturn]] void watchWindows() {
    for (;;) {
        std::this_thread::sleep_for(kWatchPeriod);
        if (sinceSeen() > kIdleLimit && !busy()) quit();
    }
}

std::optional<std::string> newToken() {
    auto bytes = platform::randomBytes(24);
    if (!bytes) return std::nullopt;
    return hex(*bytes);
}

}  // namespace

int run() {
    auto t = newToken();
    if (!t) {
        // Without a token no page could be trusted; there is nothing to serve.
        platform::messageBox(kCannotOpen);
        return 1;
    }
    setToken(std::move(*t));

    // One host per ledger: the folder's lock is held for the life of the process.
    platform::makePrivateDir(
        platform::configDir());  // a folder that cannot be made fails the saves
    platform::makePrivateDir(platform::localDir());
    if (!platform::holdLock(lockPath())) {
        std::string where;
        Join j = joinHolder(where);
        if (j == Join::joined) return 0;
        if (j == Join::lost) {
            std::string text = kAlreadyRunning + platform::u8string(platform::configDir());
            if (!where.empty()) text += kAlreadyAt + ("http://" + where + "/");
            platform::messageBox(text + kAlreadyEnd);
            return 0;
        }
    }
    // A host killed in the middle of its saves left their temporary files, each as large as the
    // ledger; the folder is ours alone now.
    removeTemporaries();
    WindowKey key = windowKey();
    setWindowKey(std::move(key.hex), key.made);

    unsigned short port = defaultPort();
    setAddr(addrFor(port));
    auto listener = listenOn(port);
    // What holds the port is asked nothing when it runs as another user: another account's page
    // must never become this user's window. (Where the system cannot say, as under Wine, it is
    // asked as before.)
    if (!listener && platform::portOwner(port) != platform::PortOwner::other) {
        Probe copy = running(addr());
        // A build that shows its token on "/" and holds no lock; a copy that shows none holds
        // another folder, and is left alone.
        if (copy.found && copy.version == app.Version && !copy.token.empty()) {
            openMain();
            return 0;
        }
        if (copy.found && !copy.token.empty()) {
            askToQuit(addr(), copy.token);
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
        setAddr(addrFor(boundPort(*listener)));
    }
    startAccess(token(), boundPort(*listener));

    seen();
    // Connections are taken and checked while the pages are filled; a request waits for the table.
    // Only this user's own processes are served: another account's connection is closed unread.
    std::promise<Handler> made;
    std::shared_future<Handler> table = made.get_future().share();
    const unsigned short served = boundPort(*listener);
    const Gate gate{.token = token(), .addr = addr(), .seen = seen, .quit = quit};
    std::thread server([&listener, table, served, watch = watchers(gate)] {
        serve(
            *listener, [table](const Request& req) { return table.get()(req); },
            [served](std::uint32_t address, unsigned short peer) {
                return platform::peerOwner(address, peer, served) != platform::PortOwner::other;
            },
            watch);
    });
    made.set_value(routes(gate));
    std::thread([] {
        std::this_thread::sleep_for(kWindowDelay);
        openMain();
    }).detach();
    std::thread(removeLeftovers).detach();
    std::thread(watchWindows).detach();
    startSync();
    // The note of where we serve is flushed to disk while "/" is already served: a second start
    // that finds the lock held waits for the note.
    writeHolder();
    server.join();
    return 0;
}
