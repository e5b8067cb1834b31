// The real program against hostile clients and a hostile machine: requests the guard refuses,
// headers that never end, bodies that claim too much, tokens that are nearly right; a disk that
// refuses writes, an export folder that cannot be made, no browser, no site. Each is answered as
// the envelope says, nothing stored is lost, and the program goes on serving.

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>

#include "docx.h"
#include "harness.h"
#include "json.h"
#include "platform.h"
#include "storage.h"

using namespace harness;

namespace {

const std::string kForbidden = "forbidden\n";
const std::string kOK = "{\"ok\":true}\n";

std::string errorBody(const std::string& code, const std::string& message) {
    return json::write({{"error", message}, {"code", code}}) + "\n";
}

// A plain socket to the host, for what no well-behaved client would send.
class Raw {
public:
    explicit Raw(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() { ::close(fd_); }
    Raw(const Raw&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // What arrives until the host ends the connection, `done` says the bytes are enough, or
    // `limit` passes; true when the host ended it.
    bool read(std::string& out, std::chrono::milliseconds limit,
              const std::function<bool(const std::string&)>& done = {}) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done || !done(out)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[65536];
            auto n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;  // closed, or reset with bytes left unread
            out.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }

private:
    int fd_;
    bool connected_ = false;
};

struct RawReply {
    int status = 0;  // 0: no answer
    std::string head, body;
    bool closed = false;
};

// A whole reply: the head and as many bytes as its Content-Length says.
bool wholeReply(const std::string& got) {
    auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    auto at = got.find("\r\nContent-Length: ");
    if (at == std::string::npos || at > end) return true;
    return got.size() >= end + 4 + std::stoul(got.substr(at + 18));
}

// One exchange on a fresh connection: the bytes go out whole, the answer is read until it is whole
// and, when the host closes the connection after it, until it does; or until `limit` passes.
RawReply exchange(unsigned short port, std::string_view bytes,
                  std::chrono::milliseconds limit = 5s) {
    Raw raw(port);
    RawReply r;
    if (!raw.connected()) return r;
    raw.send(bytes);
    std::string got;
    r.closed = raw.read(got, limit, wholeReply);
    auto end = got.find("\r\n\r\n");
    if (got.starts_with("HTTP/1.1 ") && got.size() >= 12 && end != std::string::npos) {
        r.status = std::stoi(got.substr(9, 3));
        r.head = got.substr(0, end);
        r.body = got.substr(end + 4);
        if (!r.closed && r.head.find("\r\nConnection: close") != std::string::npos) {
            std::string more;
            r.closed = raw.read(more, limit);
            r.body += more;
        }
    }
    return r;
}

std::string hostLine(const Host& host) {
    return "Host: 127.0.0.1:" + std::to_string(host.servedPort()) + "\r\n";
}

std::string manyHeaders(int n) {
    std::string h;
    for (int i = 0; i < n; ++i) h += "X-Filler-" + std::to_string(i) + ": v\r\n";
    return h;
}

// The host still answers a well-formed request, and has not ended.
void expectServing(Host& host, const std::string& after) {
    EXPECT_FALSE(host.exited()) << "the host ended after " << after;
    EXPECT_EQ(host.api("/api/ping").status, 200) << "no answer after " << after;
}

}  // namespace

TEST(Hostile, RequestsTheEnvelopeRefuses) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string good = host.token();
    const std::string token = "X-Token: " + good + "\r\n";
    struct {
        const char* what;
        std::string bytes;
        int status;  // 0: the connection ends without an answer
        std::string body;
    } cases[] = {
        {"no Host header", "GET /api/ping HTTP/1.1\r\n" + token + "\r\n", 403, kForbidden},
        {"no Host header, old protocol", "GET / HTTP/1.0\r\n\r\n", 403, kForbidden},
        {"an empty Host header", "GET /alive HTTP/1.1\r\nHost: \r\n\r\n", 403, kForbidden},
        {"a Host header without the port", "GET /alive HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403,
         kForbidden},
        {"10,000 headers",
         "GET /api/ping HTTP/1.1\r\n" + hostLine(host) + token + manyHeaders(10'000) + "\r\n", 0,
         ""},
        {"one header line of 1 MiB",
         "GET /api/ping HTTP/1.1\r\n" + hostLine(host) + "X-Long: " + std::string(1 << 20, 'a') +
             "\r\n\r\n",
         0, ""},
        {"no request line at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
         0, ""},
    };
    for (auto& c : cases) {
        RawReply r = exchange(host.servedPort(), c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.body, c.body) << c.what;
        if (c.status == 0) {
            EXPECT_TRUE(r.closed) << c.what << ": the connection was left open";
        }
        expectServing(host, c.what);
    }
}

TEST(Hostile, TokensNearlyRightRunNothing) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string good = host.token();
    std::string lastOff = good, upper = good;
    lastOff.back() = lastOff.back() == '0' ? '1' : '0';
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<std::pair<const char*, std::string>> tokens = {
        {"one character more", good + "0"},
        {"the first character missing", good.substr(1)},
        {"the last character changed", lastOff},
        {"the right length, all zeros", std::string(48, '0')},
        {"the token twice", good + good},
    };
    if (upper != good) tokens.emplace_back("in capitals", upper);
    struct {
        std::string method, path;
        std::optional<std::string> body;
    } routes[] = {
        {"GET", "/api/ping", std::nullopt},
        {"POST", "/api/data", "[\"not stored\"]"},
        {"POST", "/api/adseen", "{\"id\":\"not kept\"}"},
        {"POST", "/api/print", "{\"data\":{}}"},
        {"POST", "/api/quit", "{}"},
    };
    host.waitCalls("browser");
    for (auto& [what, token] : tokens) {
        for (auto& r : routes) {
            Reply reply = request(host.servedPort(), r.method, r.path, {{"X-Token", token}},
                                  r.body.value_or(""));
            EXPECT_EQ(reply.status, 403) << what << " " << r.path;
            EXPECT_EQ(reply.body, kForbidden) << what << " " << r.path;
        }
    }
    // The header's name has no letter case; its value has.
    EXPECT_EQ(request(host.servedPort(), "GET", "/api/ping", {{"x-TOKEN", good}}).status, 200);

    std::this_thread::sleep_for(500ms);  // a quit, had one run, would have ended the host by now
    expectServing(host, "nearly right tokens");
    EXPECT_FALSE(fs::exists(host.configDir() / "data.json"));
    EXPECT_FALSE(fs::exists(host.configDir() / "prefs.json"));
    EXPECT_EQ(host.calls("browser").size(), 1u) << "a refused print opened a window";
}

TEST(Hostile, BodiesThatClaimTooMuch) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string head =
        "POST /api/data HTTP/1.1\r\n" + hostLine(host) + "X-Token: " + host.token() + "\r\n";

    // 41,943,041 bytes whose one value begins past the limit: refused as a ledger too large to
    // save, nothing stored, closed.
    {
        std::string body(41'943'040, ' ');
        body += '1';
        RawReply r = exchange(
            host.servedPort(),
            head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, 30s);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body, errorBody("tooLarge", kSaveTooLarge));
        EXPECT_NE(r.head.find("\r\nConnection: close"), std::string::npos) << r.head;
        EXPECT_TRUE(r.closed) << "the connection stayed open after a body past the limit";
        EXPECT_FALSE(fs::exists(host.configDir() / "data.json"));
        expectServing(host, "a body past the limit");
    }

    // Claims of far more than will ever come, then the client goes away.
    struct {
        const char* what;
        std::string bytes;
    } claims[] = {
        {"a terabyte announced", head + "Content-Length: 1000000000000\r\n\r\n[1,"},
        {"the largest length there is", head + "Content-Length: 18446744073709551615\r\n\r\n[1,"},
        {"a terabyte announced without a Host header",
         "POST /api/data HTTP/1.1\r\nContent-Length: 1000000000000\r\n\r\n["},
        {"a chunk of 256 TiB announced",
         head + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n[1,2,"},
    };
    for (auto& c : claims) {
        {
            Raw raw(host.servedPort());
            ASSERT_TRUE(raw.connected());
            raw.send(c.bytes);
            std::string got;
            raw.read(got, 300ms);
        }
        std::this_thread::sleep_for(100ms);
        expectServing(host, c.what);
    }
    EXPECT_FALSE(fs::exists(host.configDir() / "data.json"));
}

// A body past the limit is not read whole, and what is left of it would be read as the next
// request: every reply to such a request closes the connection, whichever part of the host gives
// it. A number that reaches the limit may go on past it, so it is no whole value.
TEST(Hostile, ABodyCutAtTheLimitEndsItsConnection) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string token = "X-Token: " + host.token() + "\r\n";
    const std::string over(41'943'041, ' ');
    struct {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"a foreign Host", "POST /api/data HTTP/1.1\r\nHost: example.org\r\n", 403},
        {"no token", "POST /api/data HTTP/1.1\r\n" + hostLine(host), 403},
        {"a method the API refuses", "PUT /api/data HTTP/1.1\r\n" + hostLine(host) + token, 405},
        {"the page, without the window's session", "POST / HTTP/1.1\r\n" + hostLine(host), 403},
        {"an unknown job", "POST /kit?job=x HTTP/1.1\r\n" + hostLine(host), 404},
        {"the sign of life", "POST /alive HTTP/1.1\r\n" + hostLine(host), 204},
    };
    for (auto& c : cases) {
        RawReply r =
            exchange(host.servedPort(), c.head + "Content-Length: 41943041\r\n\r\n" + over, 15s);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.head.find("\r\nConnection: close"), std::string::npos) << c.what;
        EXPECT_TRUE(r.closed) << c.what << ": the rest of the body would be the next request";
    }

    const std::string digits(41'943'041, '7');
    RawReply r = exchange(host.servedPort(),
                          "POST /api/data HTTP/1.1\r\n" + hostLine(host) + token +
                              "Content-Length: 41943041\r\n\r\n" + digits,
                          15s);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, errorBody("tooLarge", kSaveTooLarge))
        << "a ledger reaching the cut is too large to save";
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(fs::exists(host.configDir() / "data.json")) << "a cut number was stored";
    expectServing(host, "bodies cut at the limit");
}

// A 204 has no body, and says no length either.
TEST(Hostile, NoContentRepliesCarryNoLength) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    for (std::string target : {"/alive", "/gosite"}) {
        RawReply r =
            exchange(host.servedPort(), "GET " + target + " HTTP/1.1\r\n" + hostLine(host) +
                                            "X-Token: " + host.token() + "\r\n\r\n");
        EXPECT_EQ(r.status, 204) << target;
        EXPECT_EQ(r.head.find("Content-Length"), std::string::npos) << target << ": " << r.head;
        EXPECT_EQ(r.body, "") << target;
    }
    expectServing(host, "replies without content");
}

// A header that never ends is cut off after 10 s, sent slowly or not at all, while everyone else
// is served as usual.
TEST(Hostile, HeaderThatNeverEndsIsClosedAfterTenSeconds) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string start = "GET /api/ping HTTP/1.1\r\n" + hostLine(host) + "X-Slow: ";

    struct Slow {
        bool drip;
        std::optional<std::chrono::milliseconds> closedAfter;
    };
    std::vector<Slow> slow = {{false, {}}, {true, {}}};
    std::vector<std::thread> threads;
    auto from = std::chrono::steady_clock::now();
    for (auto& s : slow) {
        threads.emplace_back([&, &s = s] {
            Raw raw(host.servedPort());
            if (!raw.connected() || !raw.send(start)) return;
            // The drip sends a byte every half second, never the line's end.
            for (int i = 0; i < 40; ++i) {
                std::string got;
                if (raw.read(got, 500ms) || (s.drip && !raw.send("a"))) {
                    s.closedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - from);
                    return;
                }
            }
        });
    }
    // Meanwhile the others: each answered at once.
    std::chrono::milliseconds slowest{0};
    int answered = 0;
    while (std::chrono::steady_clock::now() - from < 9s) {
        auto t = std::chrono::steady_clock::now();
        answered += host.api("/api/ping").status == 200;
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - t));
        std::this_thread::sleep_for(200ms);
    }
    for (auto& t : threads) t.join();
    // Served in turn, not held up for the 10 s the slow ones get, on a busy machine too.
    EXPECT_GE(answered, 10);
    EXPECT_LT(slowest, 5s) << "the others waited on the slow ones";
    for (auto& s : slow) {
        ASSERT_TRUE(s.closedAfter) << (s.drip ? "the drip" : "the stall") << " was never closed";
        EXPECT_GE(*s.closedAfter, 9'500ms) << (s.drip ? "the drip" : "the stall");
        EXPECT_LE(*s.closedAfter, 12s) << (s.drip ? "the drip" : "the stall");
    }
    expectServing(host, "the slow headers");
}

namespace {

std::size_t openDescriptors(const Host& host) {
    auto fds = fs::path("/proc") / std::to_string(host.pid()) / "fd";
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(fds), {}));
}

// The host's descriptors once the connections it closed have let theirs go (a socket and its
// context's three), or after 5 s.
std::size_t settledDescriptors(const Host& host, std::size_t most) {
    auto until = std::chrono::steady_clock::now() + 5s;
    std::size_t n = openDescriptors(host);
    while (n > most && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        n = openDescriptors(host);
    }
    return n;
}

// How many of the connections the host has closed, each read for a moment.
int closedOf(const std::vector<std::unique_ptr<Raw>>& held) {
    int closed = 0;
    for (auto& r : held) {
        std::string got;
        closed += r->read(got, 20ms);
    }
    return closed;
}

}  // namespace

// Hundreds of connections that sent part of a header, or a header and part of the body it claims,
// and then nothing: the host keeps no more than 64 of them, closing the one that has waited
// longest to make room, and the window's requests are answered throughout.
TEST(Hostile, StalledRequestsNeverKeepTheWindowOut) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t idle = openDescriptors(host);
    const std::string stalls[] = {
        "GET /api/ping HTTP/1.1\r\n" + hostLine(host) + "X-Slow: ",
        "POST /api/data HTTP/1.1\r\n" + hostLine(host) +
            "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{\"members\":[",
    };
    for (const auto& stall : stalls) {
        const std::string what = stall.substr(0, 4);
        std::vector<std::unique_ptr<Raw>> held;
        int asked = 0, answered = 0;
        for (int i = 0; i < 300; ++i) {
            held.push_back(std::make_unique<Raw>(host.servedPort()));
            ASSERT_TRUE(held.back()->send(stall)) << what << " " << i;
            if (i % 20 == 19) {
                ++asked;
                answered += host.api("/api/ping").status == 200;
            }
        }
        EXPECT_EQ(answered, asked) << what;
        EXPECT_LE(settledDescriptors(host, idle + 4 * 64), idle + 4 * 64) << what;
        EXPECT_GE(closedOf(held), 300 - 64) << what;
        expectServing(host, what + " stalled 300 times");
    }
}

// Connections that send all but the last byte of a 40 MiB body are held for the 20 s such a body
// gets, and closed then; the window is answered meanwhile.
TEST(Hostile, NearLimitBodiesAreHeldOnlyForTheirTime) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t idle = openDescriptors(host);
    const std::string head =
        "POST /api/data HTTP/1.1\r\n" + hostLine(host) +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(kBodyLimitBytes) +
        "\r\n\r\n";
    const std::string body(kBodyLimitBytes - 1, ' ');
    constexpr int kBodies = 12;
    std::vector<std::optional<std::chrono::milliseconds>> closedAfter(kBodies);
    std::vector<std::thread> senders;
    auto from = std::chrono::steady_clock::now();
    for (int i = 0; i < kBodies; ++i) {
        senders.emplace_back([&, i] {
            Raw raw(host.servedPort());
            if (!raw.connected() || !raw.send(head) || !raw.send(body)) return;
            std::string got;
            if (raw.read(got, 40s))
                closedAfter[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - from);
        });
    }
    int asked = 0, answered = 0;
    while (std::chrono::steady_clock::now() - from < 15s) {
        ++asked;
        answered += host.api("/api/ping").status == 200;
        std::this_thread::sleep_for(500ms);
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(answered, asked);
    for (int i = 0; i < kBodies; ++i) {
        ASSERT_TRUE(closedAfter[i]) << "body " << i << " was held for more than 40 s";
        EXPECT_GE(*closedAfter[i], 19s) << "body " << i;
        EXPECT_LE(*closedAfter[i], 30s) << "body " << i;
    }
    EXPECT_LE(settledDescriptors(host, idle), idle);
    expectServing(host, "the near-limit bodies");
}

// With its address space nearly used up, a connection whose thread cannot be made, or whose body
// cannot be held, is closed and nothing else: the host goes on, and answers once room is back.
TEST(Hostile, UnderAnAddressSpaceLimitOnlyTheConnectionFails) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    std::ifstream status(fs::path("/proc") / std::to_string(host.pid()) / "status");
    std::uint64_t kib = 0;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) kib = std::stoull(line.substr(7));
    ASSERT_GT(kib, 0u);
    // Room for a few more threads' stacks (8 MiB each), not for a 40 MiB body.
    rlimit cap{(kib << 10) + (48u << 20), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(host.pid(), RLIMIT_AS, &cap, nullptr), 0);

    std::vector<std::unique_ptr<Raw>> held;
    const std::string stall = "GET /api/ping HTTP/1.1\r\n" + hostLine(host) + "X-Slow: ";
    for (int i = 0; i < 30; ++i) {
        held.push_back(std::make_unique<Raw>(host.servedPort()));
        held.back()->send(stall);
    }
    EXPECT_GT(closedOf(held), 0) << "every connection had its thread: the limit did not bite";
    EXPECT_FALSE(host.exited()) << "a thread that could not be made ended the host";
    held.clear();
    std::this_thread::sleep_for(300ms);  // the stalled ones' threads see them go
    EXPECT_EQ(host.api("/api/ping").status, 200);

    const std::string save = "POST /api/data HTTP/1.1\r\n" + hostLine(host) +
                             "X-Token: " + host.token() + "\r\nContent-Type: application/json\r\n" +
                             "Content-Length: " + std::to_string(kBodyLimitBytes) + "\r\n\r\n" +
                             std::string(kBodyLimitBytes, ' ');
    RawReply r = exchange(host.servedPort(), save, 20s);
    EXPECT_EQ(r.status, 0) << r.head;
    EXPECT_TRUE(r.closed);
    EXPECT_FALSE(host.exited()) << "a body that could not be held ended the host";
    expectServing(host, "connections refused their thread or memory");
}

// Requests the guard refuses, and those that never reach it, are no sign of life: the host ends
// 45 to 50 s after the last request it let through, however many of them keep coming.
TEST(Hostile, RefusedRequestsKeepNoOneAlive) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(host.get("/alive").status, 204);
    auto last = std::chrono::steady_clock::now();
    const std::string hostOK = hostLine(host);
    const std::string refused[] = {
        "GET /alive HTTP/1.1\r\n\r\n",
        "GET /alive HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n",
        "GET /alive HTTP/1.1\r\n" + hostOK + manyHeaders(10'000) + "\r\n",
        "GET /alive HTTP/1.1\r\n" + hostOK,  // never finished
        std::string("\x16\x03\x01\x02\x00", 5),
    };
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; !host.exited() && std::chrono::steady_clock::now() - last < 60s; ++i) {
        const std::string& bytes = refused[i % std::size(refused)];
        auto raw = std::make_unique<Raw>(host.servedPort());
        raw->send(bytes);
        if (!bytes.ends_with("\r\n\r\n") && bytes.starts_with("GET"))
            held.push_back(std::move(raw));
        std::this_thread::sleep_for(500ms);
    }
    auto code = host.waitExit(1s);
    ASSERT_TRUE(code) << "refused requests kept the host alive";
    EXPECT_EQ(*code, 0);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(host.endedAt() - last);
    EXPECT_GE(idle.count(), 45'000);
    EXPECT_LE(idle.count(), 51'000);
}

// ---- faults of the machine

// The disk refuses a write where a folder stands in the way: each route answers its message, the
// stored files stay as they were, and once the way is clear the same write lands.
TEST(Faults, DiskRefusingTheWrite) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(host.api("/api/data", "{\"v\":\"old\"}").status, 200);
    ASSERT_EQ(host.api("/api/draft", "{\"d\":\"old\"}").status, 200);
    ASSERT_EQ(host.api("/api/adseen", "{\"id\":\"old\"}").status, 200);
    const fs::path config = host.configDir();
    const std::string stateBefore = host.api("/api/state").body;

    struct {
        std::string route, body;
        bool systemText;  // the system's text of the failed write, else kSaveError
    } cases[] = {
        {"/api/data", "{\"v\":\"new\"}", false},
        {"/api/draft", "{\"d\":\"new\"}", true},
        {"/api/accept", "", true},
        {"/api/adseen", "{\"id\":\"new\"}", true},
    };
    {
        Refusing refusing(config);
        if (!refusing.held) GTEST_SKIP() << "no way here to make a folder refuse writes";
        for (auto& c : cases) {
            Reply r = c.body.empty() ? host.api(c.route) : host.api(c.route, c.body);
            EXPECT_EQ(r.status, 400) << c.route;
            auto err = json::parse(r.body);
            ASSERT_TRUE(err.is_object() && err["error"].is_string()) << c.route << ": " << r.body;
            std::string message = err["error"].get<std::string>();
            EXPECT_EQ(err["code"].get<std::string>(), "denied") << c.route << ": " << r.body;
            if (c.systemText) {
                EXPECT_FALSE(message.empty()) << c.route;
                EXPECT_NE(message, kSaveError) << c.route << ": the system's own text is passed on";
            } else {
                EXPECT_EQ(message, kSaveDenied) << c.route << ": the folder takes no writes";
            }
            EXPECT_EQ(host.api("/api/state").body, stateBefore)
                << c.route << ": something stored changed";
        }
    }

    // The whole configuration folder is a file: saving fails, reading answers as for a new user.
    fs::remove_all(config);
    writeFile(config, "not a folder");
    EXPECT_EQ(host.api("/api/data", "[1]").body, errorBody("failed", kSaveError));
    Reply state = host.api("/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_TRUE(state.body.starts_with("{\"data\":null,")) << state.body.substr(0, 80);
    EXPECT_EQ(harness::readFile(config), "not a folder");

    // The way clear again: everything lands.
    fs::remove(config);
    for (auto& c : cases) {
        Reply r = c.body.empty() ? host.api(c.route) : host.api(c.route, c.body);
        EXPECT_EQ(r.status, 200) << c.route << ": " << r.body;
    }
    EXPECT_EQ(harness::readFile(config / "data.json"), "{\"v\":\"new\"}");
}

// Documents is a file, so the export folder can be neither found nor made: every export says so,
// opens nothing, and saving the ledger goes on.
TEST(Faults, ExportFolderMissingAndNotCreatable) {
    Host::Options opt;
    opt.browserScript =
        "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) head -c 800 /dev/zero > "
        "\"${a#--print-to-pdf=}\";; esac; done\n";
    Host host(opt);
    fs::remove_all(host.root() / "Documents");
    writeFile(host.root() / "Documents", "a file where the folder should be");
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    host.waitCalls("browser");

    struct {
        std::string route, body, message;
    } cases[] = {
        {"/api/backupfile", R"({"name":"גיבוי","data":{"members":[]}})", kSaveError},
        {"/api/csv", R"({"name":"רשימה","text":"a,b"})", kSaveError},
        {"/api/docx", R"({"name":"דוח","doc":{"blocks":[{"t":"p","runs":[{"text":"x"}]}]}})",
         kDocxSaveFailed},
        {"/api/pdf", R"({"name":"קבלה","data":{}})", platform::kPdfFailed},
    };
    for (auto& c : cases) {
        Reply r = host.api(c.route, c.body);
        EXPECT_EQ(r.status, 400) << c.route;
        EXPECT_EQ(r.body, errorBody("failed", c.message)) << c.route;
    }
    EXPECT_EQ(host.api("/api/folder").body, kOK);
    EXPECT_EQ(host.api("/api/data", "[\"kept\"]").status, 200);
    EXPECT_EQ(harness::readFile(host.configDir() / "data.json"), "[\"kept\"]");
    EXPECT_EQ(harness::readFile(host.root() / "Documents"), "a file where the folder should be");
    std::this_thread::sleep_for(300ms);
    for (const auto& call : host.calls("xdg-open"))
        EXPECT_EQ(call, (std::vector<std::string>{"xdg-open", host.exportDir().string()}))
            << "a failed export opened something";
    EXPECT_EQ(host.calls("browser").size(), 1u) << "a PDF export started the browser";
    expectServing(host, "failed exports");
}

// No browser anywhere: the window and the print job open in the default handler instead.
TEST(Faults, BrowserMissing) {
    Host::Options opt;
    opt.browser = false;
    Host host(opt);
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string base = "http://127.0.0.1:" + std::to_string(host.port());
    auto opened = host.waitCalls("xdg-open");
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_EQ(opened[0].size(), 2u);
    EXPECT_TRUE(opened[0][1].starts_with(base + "/?launch=")) << opened[0][1];

    EXPECT_EQ(host.api("/api/print", R"({"data":{"rec":"e1"},"parts":["r"]})").body, kOK);
    opened = host.waitCalls("xdg-open", 2);
    ASSERT_EQ(opened.size(), 2u);
    ASSERT_TRUE(opened[1][1].starts_with(base + "/kit?auto=1&job=")) << opened[1][1];
    Reply kit = host.get(opened[1][1].substr(base.size()));
    EXPECT_EQ(kit.status, 200);
    EXPECT_NE(kit.body.find("{\"rec\":\"e1\"}"), std::string::npos);
    expectServing(host, "a missing browser");
}

// The site cannot be reached, refused or cut off: the update check answers at once that it failed,
// and the way to the site still opens.
TEST(Faults, SiteUnreachable) {
    // A site that takes the connection and drops it before any answer.
    asio::io_context ioc;
    asio::ip::tcp::acceptor dropper(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    const unsigned short dropPort = dropper.local_endpoint().port();
    std::atomic<bool> stop = false;
    std::thread dropping([&] {
        while (!stop) {
            asio::ip::tcp::socket s(ioc);
            beast::error_code ec;
            dropper.accept(s, ec);
            if (ec) return;
        }
    });

    const std::string refused = "http://127.0.0.1:" + std::to_string(freePort());
    const std::string dropped = "http://127.0.0.1:" + std::to_string(dropPort);
    for (const std::string& site : {refused, dropped}) {
        Host::Options opt;
        opt.env["SORVEL_SITE"] = site;
        Host host(opt);
        host.startServing();
        ASSERT_FALSE(HasFatalFailure());
        auto from = std::chrono::steady_clock::now();
        Reply r = host.api("/api/news");
        EXPECT_LT(std::chrono::steady_clock::now() - from, 5s) << site;
        EXPECT_EQ(r.status, 200) << site;
        auto n = json::parse(r.body);
        EXPECT_EQ(json::write(n), R"({"latest":"","url":"","newer":false,"ads":[],"error":true})")
            << site;
        EXPECT_EQ(host.get("/gosite").status, 204);
        auto opened = host.waitCalls("xdg-open");
        ASSERT_EQ(opened.size(), 1u) << site;
        EXPECT_EQ(opened[0][1], site + "/");
        expectServing(host, "an unreachable site");
    }
    stop = true;
    ::shutdown(dropper.native_handle(), SHUT_RDWR);
    dropping.join();
}

// ---- another account on the same machine ----

namespace {

constexpr uid_t kNobody = 65534;

// Runs `attack` in a child process as the account nobody, and returns what it reports.
std::string asNobody(const std::function<std::string()>& attack) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string said = "cannot become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            said = attack();
        auto n = ::write(out[1], said.data(), said.size());
        ::_exit(n < 0);
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, std::size_t(n));
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return said;
}

}  // namespace

// Another account can read the command lines of the user's browser, knows the program's port and
// where its folders are. It still gets no token, no ledger, no kit page and no action.
TEST(OtherAccount, GetsNothingAndDoesNothing) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs to become another account";
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string secret = "secret-congregant-7731";
    const std::string ledger = R"({"members":[{"id":"m1","name":")" + secret + R"("}]})";
    ASSERT_EQ(host.api("/api/data", ledger).status, 200);
    ASSERT_EQ(host.api("/api/print", R"({"data":)" + ledger + R"(,"parts":["list"]})").body, kOK);
    auto opened = host.waitCalls("browser", 2);
    ASSERT_EQ(opened.size(), 2u);
    const std::string base = "http://127.0.0.1:" + std::to_string(host.port());
    std::string kit;  // as the command line shows it
    for (auto& c : opened)
        if (c[1].find("/kit?") != std::string::npos) kit = c[1].substr(6 + base.size());
    ASSERT_TRUE(kit.starts_with("/kit?auto=1&job=")) << kit;
    // A window about to open: its launch code stands on the command line, not yet traded.
    auto code = json::parse(host.api("/api/launch", "{}").body).value("code", "");
    ASSERT_FALSE(code.empty());
    const auto xdgBefore = host.calls("xdg-open").size();
    const auto port = host.port();
    const auto config = host.configDir();
    const auto token = host.token();

    std::string said = asNobody([&]() -> std::string {
        std::string bad;
        for (auto* name : {"running.json", "data.json", "prefs.json", "host.lock"})
            if (std::ifstream(config / name)) bad += std::string("read ") + name + "; ";
        auto leaks = [&](const Reply& r) {
            return r.body.find(token) != std::string::npos ||
                   r.body.find(secret) != std::string::npos || r.headers.count("Set-Cookie") > 0;
        };
        for (const std::string& target :
             {std::string("/"), "/?launch=" + code, kit, "/kit?job=" + kit.substr(16)}) {
            Reply r = request(port, "GET", target);
            if (leaks(r)) bad += "leak at " + target + "; ";
        }
        for (auto* path : {"/api/state", "/api/backupread", "/api/launch", "/api/link", "/api/data",
                           "/gosite", "/api/quit"}) {
            Reply r = request(port, "POST", path, {{"Sec-Fetch-Site", "same-origin"}},
                              R"({"url":"https://example.org","day":"2020-01-01","x":1})");
            if (leaks(r) || (r.status >= 200 && r.status < 300))
                bad += std::string("answered ") + path + " " + std::to_string(r.status) + "; ";
        }
        return bad;
    });
    EXPECT_EQ(said, "");

    // The code the other account saw is still the window's to trade.
    EXPECT_EQ(request(port, "GET", "/?launch=" + code).status, 303);
    std::this_thread::sleep_for(500ms);  // the quit it asked for would have come by now
    EXPECT_FALSE(host.exited());
    EXPECT_EQ(harness::readFile(host.configDir() / "data.json"), ledger);
    EXPECT_EQ(host.calls("xdg-open").size(), xdgBefore) << "a link or the site was opened";
}

// Another account that holds the program's port first, with a page that looks like this very
// version, is asked nothing, and the user's window opens on the user's own host.
TEST(OtherAccount, CannotCaptureTheWindow) {
    ASSERT_EQ(::geteuid(), 0u) << "the test needs to become another account";
    unsigned short port = freePort();
    int control[2], ready[2];
    ASSERT_EQ(::pipe(control), 0);
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(control[1]);
        ::close(ready[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
            ::_exit(2);
        const std::string page =
            "<html data-app=\"TavrelSorvel\" data-version=\"1.0.0\"><script>var TOKEN = \"" +
            std::string(48, 'b') + "\";</script>";
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
            "\r\nConnection: close\r\n\r\n" + page;
        unsigned char asked = 0;
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) break;
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) continue;
            ++asked;
            char buf[4096];
            (void)!::read(c, buf, sizeof buf);
            (void)!::write(c, reply.data(), reply.size());
            ::close(c);
        }
        (void)!::write(ready[1], &asked, 1);
        ::_exit(0);
    }
    ::close(control[0]);
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the other account could not hold the port";

    Host::Options opt;
    opt.port = port;
    Host host(opt);
    host.start();
    auto calls = host.waitCalls("browser");
    ASSERT_EQ(calls.size(), 1u);
    std::string url = calls[0][1].substr(6);
    unsigned short chosen = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
    EXPECT_NE(chosen, port) << url;
    EXPECT_TRUE(host.waitServing(chosen));

    ::close(control[1]);
    unsigned char asked = 255;
    EXPECT_EQ(::read(ready[0], &asked, 1), 1);
    ::close(ready[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(asked, 0) << "the other account's server was asked";
}
