// The real program: start-up, the single-instance handshake, the guards and the lifetime.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "harness.h"
#include "json.h"

using namespace harness;

namespace {

// Starts the host program through the harness's Host and checks it over real loopback HTTP: its
// answers, the browser command line it launches, the files it leaves and the moment its process
// ends. A test usually starts a host, waits for the recorded "browser" call, and takes the port
// and launch code from the "--app=" argument to make its own requests. windowArgs gives the
// command line to expect, portOf reads the port from an address, and FakeCopy occupies a port as
// some other program would. The single-instance tests start a second host against a taken port or
// a shared data folder and check where its window leads.
std::vector<std::string> windowArgs(const std::string& url, int w, int h, const Host& host) {
    std::vector<std::string> want = {
        "browser",
        "--app=" + url,
        "--user-data-dir=" + (host.root() / "cache" / "TavrelSorvel" / "window").string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
        "--autoplay-policy=no-user-gesture-required",
        "--window-size=" + std::to_string(w) + "," + std::to_string(h),
    };
    // The tests compare the whole argument list with its order, so this flag has to come last.
    // Chromium-based browsers refuse to start as root with their sandbox on, hence the extra flag
    // for user 0 alone.
    if (geteuid() == 0) want.push_back("--no-sandbox");
    return want;
}

// A stand-in for another program on the port: serves `page` at every path and, when `quitToken` is
// set, stops listening once "/api/quit" arrives with that token.
class FakeCopy {
public:
    // The acceptor binds and listens in the initializer list, before the thread starts, so the
    // port is already taken when the constructor returns and a host started next is sure to meet
    // it. Connections are served one at a time, one request on each.
    FakeCopy(unsigned short port, std::string page, std::string quitToken = "", bool silent = false)
        : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), port}) {
        thread_ = std::thread([this, page = std::move(page), quitToken, silent] {
            for (;;) {
                asio::ip::tcp::socket s(ioc_);
                beast::error_code ec;
                acceptor_.accept(s, ec);
                // This is the way out for a copy that was never told to quit: the destructor's
                // shutdown makes the blocked accept fail.
                if (ec) return;
                if (silent) {
                    // Keeping the socket leaves the connection open without a reply. Letting it go
                    // out of scope would close it, and the client would see an end at once instead
                    // of having to time out.
                    held_.push_back(std::move(s));
                    continue;
                }
                beast::flat_buffer buf;
                http::request<http::string_body> req;
                http::read(s, buf, req, ec);
                // A client that connects and leaves without a full request costs only its own
                // connection; the loop goes on accepting.
                if (ec) continue;
                // With an empty quitToken this is false for every request, so such a copy keeps
                // the port whatever it is asked.
                bool quit = req.target() == "/api/quit" && !quitToken.empty() &&
                            req["X-Token"] == quitToken;
                // Recorded before the token counts for anything, so quitAsked() also reveals an
                // attempt made with a wrong or missing token.
                if (req.target() == "/api/quit") quitAsked_ = true;
                http::response<http::string_body> res{http::status::ok, 11};
                res.body() = quit ? "{\"ok\":true}\n" : page;
                res.prepare_payload();
                http::write(s, res, ec);
                s.close();
                // The reply has been written by now, so the asker reads its "ok" before the port
                // is given up. Closing the acceptor is what lets the new host bind the same port.
                if (quit) {
                    acceptor_.close();
                    return;
                }
            }
        });
    }
    ~FakeCopy() {
        // Wakes the blocked accept; closing alone would not.
        if (acceptor_.is_open()) ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        // The thread uses the acceptor and the held sockets, so it must have ended before the
        // members are destroyed; destroying a joinable std::thread would also end the test
        // program.
        if (thread_.joinable()) thread_.join();
    }
    bool quitAsked() const { return quitAsked_; }

private:
    // Declared first so that it is destroyed last: the acceptor and the sockets below are bound to
    // this context.
    asio::io_context ioc_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<asio::ip::tcp::socket> held_;
    // Written on the serving thread and read by the test's thread, hence atomic.
    std::atomic<bool> quitAsked_ = false;
    std::thread thread_;
};

unsigned short portOf(const std::string& url) {
    auto colon = url.rfind(':');
    return static_cast<unsigned short>(std::stoi(url.substr(colon + 1)));
}

}  // namespace

// The window's address carries a launch code that buys its session once; "/" shows the ledger's
// page, token and all, only with that session.
TEST(Lifetime, OpensTheWindowAndServesThePage) {
    Host host;
    host.startServing();
    auto calls = host.waitCalls("browser");
    ASSERT_EQ(calls.size(), 1u);
    std::string base = "http://127.0.0.1:" + std::to_string(host.port()) + "/";
    ASSERT_GE(calls[0].size(), 2u);
    std::string url = calls[0][1].substr(6);
    ASSERT_TRUE(url.starts_with(base + "?launch=")) << url;
    // The launch code cannot be known beforehand, so the address is taken from the call itself;
    // this line then checks the remaining arguments, their order and their number.
    EXPECT_EQ(calls[0], windowArgs(url, 1400, 900, host));

    Reply without = request(host.port(), "GET", "/");
    EXPECT_EQ(without.status, 403);
    EXPECT_EQ(without.body.find(host.token()), std::string::npos);
    EXPECT_EQ(without.body.find("var TOKEN"), std::string::npos);
    EXPECT_NE(without.body.find("data-app=\"TavrelSorvel\" data-version=\"1.0.0\""),
              std::string::npos)
        << "an older copy's probe must still tell which program answers";

    std::string target = url.substr(base.size() - 1);
    Reply traded = request(host.port(), "GET", target);
    EXPECT_EQ(traded.status, 303);
    EXPECT_EQ(traded.headers["Location"], "/");
    std::string cookie = traded.headers["Set-Cookie"];
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    Reply again = request(host.port(), "GET", target);
    EXPECT_EQ(again.status, 403) << "a launch code is good once";
    EXPECT_EQ(again.headers.count("Set-Cookie"), 0u);

    // Only the name=value pair before the first ";" goes back to the server, as a browser sends
    // it; HttpOnly and SameSite are instructions to the browser.
    Reply page = request(host.port(), "GET", "/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("var TOKEN = \"" + host.token() + "\""), std::string::npos);
    EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(page.headers["Cache-Control"], "no-store");
    EXPECT_EQ(page.headers["X-Frame-Options"], "DENY");
    EXPECT_EQ(host.token().size(), 48u);
    EXPECT_EQ(host.token().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(page.body.find("__"), std::string::npos) << "a placeholder was left unfilled";
    EXPECT_NE(page.body.find("data-app=\"TavrelSorvel\" data-version=\"1.0.0\""),
              std::string::npos);
}

TEST(Lifetime, EachRunHasItsOwnToken) {
    // Both processes run at the same time, each with its own Host.
    Host a, b;
    a.startServing();
    b.startServing();
    EXPECT_NE(a.token(), b.token());
}

TEST(Guard, HostTokenAndMethodRules) {
    Host host;
    host.startServing();
    const std::string good = host.token();
    std::string wrong = good;
    // Changes one character into another hex digit, so the wrong token keeps the right length and
    // alphabet and only a comparison of the contents can refuse it.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // The rows also fix the order of the checks. PUT with a wrong token gives 403 and not 405, so
    // the token is judged before the method; an unknown path gives 404 even without a token. Paths
    // and methods are matched exactly: "/api/ping/", "/Alive" and "get" all miss. "/alive" needs
    // no token and takes any of the three methods tried.
    struct {
        std::string method, path, token, hostHeader;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/api/ping", good, "", 200, "{\"ok\":true}\n"},
        {"POST", "/api/ping", good, "", 200, "{\"ok\":true}\n"},
        {"GET", "/api/ping", "", "", 403, "forbidden\n"},
        {"GET", "/api/ping", wrong, "", 403, "forbidden\n"},
        {"GET", "/api/ping", good.substr(0, 47), "", 403, "forbidden\n"},
        {"PUT", "/api/ping", good, "", 405, "method\n"},
        {"DELETE", "/api/ping", good, "", 405, "method\n"},
        {"HEAD", "/api/ping", good, "", 405, ""},
        {"get", "/api/ping", good, "", 405, "method\n"},
        {"PUT", "/api/ping", wrong, "", 403, "forbidden\n"},
        {"GET", "/api/ping", good, "localhost:" + std::to_string(host.port()), 403, "forbidden\n"},
        {"GET", "/", "", "localhost:" + std::to_string(host.port()), 403, "forbidden\n"},
        {"GET", "/api/nothing", "", "", 404, "404 page not found\n"},
        {"GET", "/api/ping/", "", "", 404, "404 page not found\n"},
        {"GET", "/favicon.ico", "", "", 404, "404 page not found\n"},
        {"GET", "/Alive", "", "", 404, "404 page not found\n"},
        {"GET", "/alive", "", "", 204, ""},
        {"POST", "/alive", "", "", 204, ""},
        {"OPTIONS", "/alive", "", "", 204, ""},
    };
    for (auto& c : cases) {
        std::map<std::string, std::string> h;
        // An empty token in the table means the header is left out altogether, not sent empty.
        if (!c.token.empty()) h["X-Token"] = c.token;
        Reply r = request(host.port(), c.method, c.path, h, "", c.hostHeader);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.hostHeader;
        EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
        if (c.status == 403 || c.status == 404 || c.status == 405) {
            EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");
            EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff");
        }
        if (c.status == 200) {
            EXPECT_EQ(r.headers["Content-Type"], "application/json; charset=utf-8");
            EXPECT_EQ(r.headers["Cache-Control"], "no-store");
        }
    }
}

TEST(Guard, BodyLimitCountsWhereTheValueEnds) {
    Host host;
    host.startServing();
    // This is 40 * 1024 * 1024 bytes. The limit applies to the place where the JSON value ends,
    // not to the length of the whole body.
    constexpr std::size_t limit = 41'943'040;
    const std::string value = R"({"url":"http://x"})";  // read, then refused as a link
    const std::string badLink = "{\"error\":\"קישור לא תקין\",\"code\":\"badLink\"}\n";
    const std::string badBody = "{\"error\":\"המידע שנשלח לא תקין\",\"code\":\"body\"}\n";
    const std::string tooLarge = "{\"error\":\"המידע שנשלח לא תקין\",\"code\":\"tooLarge\"}\n";
    // The value is 18 bytes long. In the first row it ends at byte 18 and the spaces after it run
    // past the limit, yet it is read. In the second, limit - 18 spaces put its last byte exactly
    // on the limit. One more space moves that byte to 41,943,041, and the answer changes to
    // tooLarge.
    struct {
        std::string body;
        std::string want;
    } cases[] = {
        {value + std::string(limit, ' '), badLink},                      // ends within, body longer
        {std::string(limit - value.size(), ' ') + value, badLink},       // ends on the last byte
        {std::string(limit - value.size() + 1, ' ') + value, tooLarge},  // one byte too far
        {"", badBody},
        {"{\"url\":", badBody},
        {"[1]", badBody},
    };
    for (auto& c : cases) {
        Reply r = host.api("/api/link", c.body);
        // Each row answers 400, so it is the code in the body that tells the cases apart. On
        // failure the size is printed, since some bodies are 40 MB long.
        EXPECT_EQ(r.status, 400) << c.body.size();
        EXPECT_EQ(r.body, c.want) << c.body.size();
        EXPECT_EQ(r.headers["Content-Type"], "application/json; charset=utf-8");
        EXPECT_EQ(r.headers["Cache-Control"], "no-store");
    }
    // A body cut at the limit is answered, and the server stays up for the next request.
    EXPECT_EQ(host.api("/api/ping").status, 200);
}

TEST(Links, OnlyHttpsLinksOpen) {
    Host host;
    host.startServing();
    struct {
        std::string url;
        int status;
    } cases[] = {
        {"https://wa.me/972501234567?text=%D7%A9", 200},
        {"https://", 200},
        {"http://example.org", 400},
        {"HTTPS://example.org", 400},
        {"file:///etc/passwd", 400},
        {"", 400},
    };
    for (auto& c : cases) {
        json::Value body = {{"URL", c.url}};
        EXPECT_EQ(host.api("/api/link", body.dump()).status, c.status) << c.url;
    }
    // Each link opens on a task of its own, so the two may be recorded in either order.
    auto opened = host.waitCalls("xdg-open", 2);
    ASSERT_EQ(opened.size(), 2u);
    // Element 0 of a recorded call is the program's name and element 1 its first argument. The set
    // removes the order, which is not fixed.
    std::set<std::string> urls = {opened[0][1], opened[1][1]};
    EXPECT_EQ(urls, (std::set<std::string>{cases[0].url, "https://"}));
}

TEST(Lifetime, QuitAnswersThenEnds) {
    Host host;
    host.startServing();
    Reply r = host.api("/api/quit", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
    auto code = host.waitExit(5s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);

    Host other;
    other.startServing();
    // The second host shows the opposite case: a wrong token gets 403, and the process must still
    // be running a second later.
    EXPECT_EQ(request(other.port(), "POST", "/api/quit", {{"X-Token", "0"}}).status, 403);
    EXPECT_FALSE(other.waitExit(1s)) << "a quit without the token ended the process";
}

// Ends 45 to 50 s after the last request that passed the Host guard; refused requests don't count.
TEST(Lifetime, EndsWhenNoWindowTalks) {
    Host host;
    host.startServing();
    auto last = std::chrono::steady_clock::now();
    ASSERT_EQ(host.get("/alive").status, 204);
    // Taken again once the reply is in, so the idle time is measured from the last request that
    // counts and not from the start-up before it.
    last = std::chrono::steady_clock::now();
    // Twenty rounds of 2 s send refused requests for about 40 s, which stays below the 45 s limit.
    // If they counted, the host would live until about 83 s, well past the 15 s wait that follows,
    // and the test would fail.
    for (int i = 0; i < 20 && !host.exited(); ++i) {
        request(host.port(), "GET", "/alive", {}, "", "localhost:" + std::to_string(host.port()));
        std::this_thread::sleep_for(2s);
    }
    auto code = host.waitExit(15s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(host.endedAt() - last);
    EXPECT_GE(idle.count(), 45'000);
    EXPECT_LE(idle.count(), 50'500);
}

TEST(SingleInstance, SameVersionOpensAWindowOnTheRunningCopy) {
    Host first;
    first.startServing();
    Host::Options opt;
    opt.port = first.port();
    // The parent of the first host's configuration folder becomes the second's data home, so both
    // work on the same ledger folder.
    opt.env["XDG_DATA_HOME"] = first.configDir().parent_path().string();
    Host second(opt);
    second.start();
    auto code = second.waitExit(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    auto calls = second.waitCalls("browser");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_GE(calls[0].size(), 2u);
    std::string base = "http://127.0.0.1:" + std::to_string(first.port());
    std::string url = calls[0][1].substr(6);
    EXPECT_EQ(calls[0], windowArgs(url, 1400, 900, second));
    ASSERT_TRUE(url.starts_with(base + "/?launch=")) << url;
    // Here the base has no trailing slash, so the cut leaves a target that begins with "/". A 303
    // from the first host's port proves that the code is one it issued itself, not one made up by
    // the second.
    EXPECT_EQ(request(first.port(), "GET", url.substr(base.size())).status, 303)
        << "the first copy's own launch code";
    EXPECT_FALSE(first.exited());
    EXPECT_EQ(first.api("/api/ping").status, 200);
}

TEST(SingleInstance, AnotherVersionIsAskedToQuitAndReplaced) {
    unsigned short port = freePort();
    // It has the shape of a real token, 48 hex digits, so it can be read from the page like a real
    // one.
    const std::string oldToken(48, 'a');
    // The page carries the same application name with a lower version, and the token in its
    // script. FakeCopy stops only for that token, so the port becomes free only if the host read
    // it from here.
    FakeCopy old(port,
                 "<html data-app=\"TavrelSorvel\" data-version=\"0.9.0\"><script>var TOKEN = \"" +
                     oldToken + "\";</script>",
                 oldToken);
    Host::Options opt;
    opt.port = port;
    Host host(opt);
    host.start();
    auto calls = host.waitCalls("browser", 1, 15s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(old.quitAsked());
    // The whole argument can be passed on, "--app=" included, because portOf looks only at the
    // last colon.
    EXPECT_EQ(portOf(calls[0][1].substr(0, calls[0][1].size() - 1)), port);
    ASSERT_TRUE(host.waitServing(port));
    EXPECT_NE(host.token(), oldToken) << "the old copy still serves the port";
}

TEST(SingleInstance, StrangersLeadToASystemChosenPort) {
    // The second row has the right attributes and version but another application's name, so the
    // name alone must keep the host from asking it to quit. None of these copies has a quit token,
    // so the port stays taken throughout.
    struct {
        std::string page;
        bool silent;
    } cases[] = {
        {"<html><body>hello</body></html>", false},
        {"<html data-app=\"OtherApp\" data-version=\"1.0.0\">", false},
        {"", true},  // accepts and never answers: costs the probe's 3 s
    };
    for (auto& c : cases) {
        unsigned short port = freePort();
        FakeCopy stranger(port, c.page, "", c.silent);
        Host::Options opt;
        opt.port = port;
        Host host(opt);
        host.start();
        auto calls = host.waitCalls("browser", 1, 15s);
        ASSERT_EQ(calls.size(), 1u) << c.page;
        std::string url = calls[0][1].substr(6);  // after "--app="
        unsigned short chosen = portOf(url.substr(0, url.size() - 1));
        // The stranger still holds its port, so the host must have moved to another one and opened
        // its window there.
        EXPECT_NE(chosen, port);
        EXPECT_TRUE(host.waitServing(chosen));
        EXPECT_FALSE(stranger.quitAsked()) << c.page;
        // The Host guard compares with the address actually served.
        EXPECT_EQ(
            request(chosen, "GET", "/alive", {}, "", "127.0.0.1:" + std::to_string(port)).status,
            403);
    }
}

// The default port taken by an outgoing connection (it lies in the system's range for those): the
// first host serves on a port of the system's choosing, which a later start cannot guess, so the
// folder's lock is what sends the second start to it.
TEST(SingleInstance, OneHostPerLedgerWhereverItServes) {
    asio::io_context ioc;
    asio::ip::tcp::acceptor far(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket outgoing(ioc);
    outgoing.open(asio::ip::tcp::v4());
    // Port 0 lets the system choose, and binding before connecting makes the number known. The
    // port is then in use by a connection with no listener on it, so the host can neither bind it
    // nor get an answer from it. Both sockets must live until the test ends.
    outgoing.bind({asio::ip::make_address("127.0.0.1"), 0});
    unsigned short port = outgoing.local_endpoint().port();
    // This succeeds without an accept call, because the system completes the handshake for a
    // listening socket by itself.
    outgoing.connect(far.local_endpoint());

    Host::Options opt;
    opt.port = port;
    Host first(opt);
    first.start();
    auto calls = first.waitCalls("browser");
    ASSERT_EQ(calls.size(), 1u);
    std::string url = calls[0][1].substr(6);
    unsigned short chosen = portOf(url.substr(0, url.find('/', 7)));
    ASSERT_NE(chosen, port);
    ASSERT_TRUE(first.waitServing(chosen));

    // Set only after the first host was built from these options. The port stays the occupied one,
    // so the second start gets no hint of where the first one serves.
    opt.env["XDG_DATA_HOME"] = (first.root() / "data").string();
    Host second(opt);
    second.start();
    auto code = second.waitExit(10s);
    ASSERT_TRUE(code) << "a second host started on the same ledger";
    EXPECT_EQ(*code, 0);
    auto opened = second.waitCalls("browser");
    ASSERT_EQ(opened.size(), 1u);
    // The slash closes the port number; without it, port 4000 would also match 40001.
    EXPECT_TRUE(opened[0][1].starts_with("--app=http://127.0.0.1:" + std::to_string(chosen) + "/"))
        << opened[0][1];
    EXPECT_FALSE(first.exited());
}

// A holder that cannot be found (here the test holds the lock, and no host serves) is named, and
// no second host starts.
TEST(SingleInstance, ALockHeldByNobodyWeCanReachIsSaidAndNothingStarts) {
    Host::Options opt;
    opt.env["DISPLAY"] = ":0";  // the message goes to the zenity stand-in
    Host host(opt);
    // O_CREAT makes the file but not its folders, so these have to exist before the open.
    fs::create_directories(host.configDir());
    // A flock belongs to the open file, and a child process that inherited the descriptor would
    // share it. O_CLOEXEC keeps the lock out of programs this test starts.
    int fd = ::open((host.configDir() / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    host.start();
    // The lock is kept until the host has ended; closing the descriptor earlier would release it
    // and let the host start normally.
    auto code = host.waitExit(15s);
    ::close(fd);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    auto said = host.calls("zenity");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].back().find("התוכנה כבר פועלת"), std::string::npos) << said[0].back();
    EXPECT_NE(said[0].back().find(host.configDir().string()), std::string::npos) << said[0].back();
    EXPECT_TRUE(host.calls("browser").empty());
    EXPECT_EQ(request(host.port(), "GET", "/alive", {}, "", "", 1s).status, 0);
}

// The folder holds the ledger: another account may not even list it. One made by the program is
// the user's alone, and one made before with the usual mode is narrowed.
TEST(Lifetime, ConfigurationFolderIsTheUsersAlone) {
    for (bool before : {false, true}) {
        Host host;
        if (before) {
            fs::create_directories(host.configDir());
            // Set explicitly, because the mode that create_directories gives depends on the umask
            // of whoever runs the tests.
            fs::permissions(host.configDir(), fs::perms(0755));
        }
        host.startServing();
        struct stat st {};
        ASSERT_EQ(::stat(host.configDir().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << before;
        // The note is written, and then narrowed, while the host already serves.
        const fs::path note = host.configDir() / "running.json";
        // Polls for at most 10 s until the note exists with mode 0600. A failed stat leaves the
        // earlier values in st, which is why its result is tested before the mode. Running out of
        // time is no failure here; the checks after the loop report it.
        for (auto until = std::chrono::steady_clock::now() + 10s;
             (::stat(note.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) &&
             std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(::stat(note.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file that holds the token";
        auto running = json::parse(readFile(host.configDir() / "running.json"));
        EXPECT_EQ(running.value("token", ""), host.token());
        EXPECT_EQ(running.value("addr", ""), "127.0.0.1:" + std::to_string(host.port()));
    }
}
