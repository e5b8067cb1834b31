// The site channel in the real program, against a feed site of the test's own on loopback.

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "harness.h"

using namespace harness;

namespace {

const std::string kVersionPath = "/apps/dorvantesk/version.json";
const std::string kAdsPath = "/apps/dorvantesk/ads.json";
// The version is above the 1.0.0 this program fills into its pages, so answers built from this
// document are expected to say "newer":true.
const std::string kVersionDoc =
    R"({"version":"1.0.1","url":"https://dl.example/1.0.1","notes":"fixes"})";
// The first ad carries its wording in "body", the second in "text" and has no title. The answer is
// expected to give both as "text" and to leave the absent title out.
const std::string kAdsDoc =
    R"({"ads":[{"id":"a","title":"A","body":"first"},{"id":"b","text":"second"}]})";

// A small web site: fixed answers by path, a count of the requests for each and the headers of the
// last one. One thread per connection, so a slow answer holds up no other.
class FeedSite {
public:
    // The helpers below fill this by position, so a field added or moved here has to be matched in
    // serve, status and redirect.
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;  // a redirect's target
        std::chrono::milliseconds delay{0};
    };

    // Port 0 has the system pick a free port, which is then read back for base(). The thread
    // starts in the body, when all members exist, because acceptLoop uses the mutex and containers
    // declared after thread_.
    FeedSite() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { acceptLoop(); });
    }

    // The order matters: raise the flag, wake sessions still holding an answer back, unblock the
    // accept, join the accept thread, then join the sessions. Once the accept thread has ended,
    // sessions_ no longer grows, so it can be walked without the lock.
    ~FeedSite() {
        {
            // Set under the lock so that a session about to wait either sees the flag or is
            // already waiting when the notification comes.
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        wake_.notify_all();
        // A connection of our own gets the blocked accept to return.
        asio::io_context ioc;
        asio::ip::tcp::socket s(ioc);
        beast::error_code ec;
        s.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
        thread_.join();
        for (auto& t : sessions_) t.join();
    }

    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mu_);
        answers_[path] = std::move(a);
    }
    // A path nobody asked for reads as 0, because the lookup adds a zero entry.
    int hits(const std::string& path) {
        std::lock_guard lock(mu_);
        return hits_[path];
    }
    // Names are matched letter for letter as the client sent them. A header that was not sent
    // gives an empty string.
    std::string header(const std::string& path, const std::string& name) {
        std::lock_guard lock(mu_);
        return lastHeaders_[path][name];
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void acceptLoop() {
        for (;;) {
            asio::ip::tcp::socket s(ioc_);
            beast::error_code ec;
            acceptor_.accept(s, ec);
            // Taken only after accept returns, so a blocked accept does not hold up the sessions
            // or the test's own calls. It covers both the look at stopping_ and the growth of
            // sessions_.
            std::lock_guard lock(mu_);
            if (stopping_ || ec) return;
            // The thread owns the socket, so the connection closes when session returns and the
            // closure is destroyed. Finished threads stay in the list until the destructor joins
            // them.
            sessions_.emplace_back([this, s = std::move(s)]() mutable { session(s); });
        }
    }

    // Serves one request. The hit is counted before the delay, so a client that gives up waiting
    // has still been counted.
    void session(asio::ip::tcp::socket& s) {
        beast::flat_buffer buf;
        http::request<http::string_body> req;
        beast::error_code ec;
        http::read(s, buf, req, ec);
        if (ec) return;
        std::string path(req.target());
        // A path without a set answer gets this empty 404.
        Answer a{404, "", "", {}};
        {
            std::unique_lock lock(mu_);
            ++hits_[path];
            for (auto& f : req) lastHeaders_[path][std::string(f.name_string())] = f.value();
            // The answer is copied, so a later set() does not change one already being held back.
            if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
            // The wait lets go of mu_, so other sessions and hits() carry on meanwhile. It gives
            // false once the delay has passed, and the answer goes out; it gives true when the
            // site is stopping, and the connection closes unanswered.
            if (wake_.wait_for(lock, a.delay, [this] { return stopping_; })) return;
        }
        http::response<http::string_body> res{static_cast<http::status>(a.status), 11};
        res.set(http::field::content_type, "application/json");
        if (!a.location.empty()) res.set(http::field::location, a.location);
        // The session ends after this answer, so the client is told not to reuse the connection.
        res.keep_alive(false);
        res.body() = a.body;
        // Works out Content-Length from the body, so it has to come after the body is set.
        res.prepare_payload();
        // The error is dropped on purpose: a client that reached its own time limit may be gone by
        // now.
        http::write(s, res, ec);
    }

    // Declared before the acceptor that is built on it, so it is also destroyed after it. Its
    // run() is not called, since the calls on the sockets here all block.
    asio::io_context ioc_;
    asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread thread_;
    // Guards the flag and the maps, and sessions_ for as long as the accept thread runs.
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::thread> sessions_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, int> hits_;
    std::map<std::string, std::map<std::string, std::string>> lastHeaders_;
};

FeedSite::Answer serve(std::string body, std::chrono::milliseconds delay = 0ms) {
    return {200, std::move(body), "", delay};
}
FeedSite::Answer status(int code, std::string body = "") {
    return {code, std::move(body), "", 0ms};
}
FeedSite::Answer redirect(std::string to) { return {302, "", std::move(to), 0ms}; }

// Points the program at the test's site through its environment. Callers declare the site before
// the host, so the host is destroyed first and does not outlive the site it asks.
std::unique_ptr<Host> hostFor(const FeedSite& site) {
    Host::Options opt;
    opt.env["SORVEL_SITE"] = site.base();
    auto host = std::make_unique<Host>(opt);
    host->startServing();
    return host;
}

// Parsing without exceptions turns a broken body into a discarded value, so the expectations that
// follow fail instead of the test being thrown out of.
nlohmann::json newsOf(Host& host) {
    Reply r = host.api("/api/news");
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body, nullptr, false);
}

// An ad without an id shows up as an empty string, so the count and order of the ads stay visible.
std::vector<std::string> adIDs(const nlohmann::json& news) {
    std::vector<std::string> out;
    if (news.contains("ads"))
        for (const auto& a : news["ads"]) out.push_back(a.value("id", ""));
    return out;
}

nlohmann::json prefsOf(const Host& host) {
    return nlohmann::json::parse(readFile(host.configDir() / "prefs.json"), nullptr, false);
}

TEST(NewsProcess, FeedsAskedOncePerHalfHour) {
    FeedSite site;
    // The 300 ms hold keeps the first fetch under way while the other callers arrive.
    site.set(kVersionPath, serve(kVersionDoc, 300ms));
    site.set(kAdsPath, serve(kAdsDoc));
    auto host = hostFor(site);

    // Windows asking at once wait for the one fetch under way.
    std::vector<std::string> bodies(4);
    std::vector<std::thread> callers;
    // Each thread writes its own element of a vector already sized to 4, so no lock is needed. The
    // fifth body is added only after the joins, because growing the vector would move the strings
    // under the threads.
    for (auto& b : bodies) callers.emplace_back([&] { b = host->api("/api/news").body; });
    for (auto& t : callers) t.join();
    bodies.push_back(host->api("/api/news").body);

    for (const auto& b : bodies)
        EXPECT_EQ(b, R"({"latest":"1.0.1","url":"https://dl.example/1.0.1","notes":"fixes",)"
                     R"("newer":true,"ads":[{"id":"a","title":"A","text":"first"},)"
                     R"({"id":"b","text":"second"}]})"
                     "\n");
    EXPECT_EQ(site.hits(kVersionPath), 1);
    EXPECT_EQ(site.hits(kAdsPath), 1);
    EXPECT_EQ(site.header(kVersionPath, "Cache-Control"), "no-cache");
    EXPECT_EQ(site.header(kAdsPath, "Cache-Control"), "no-cache");
}

// libcurl is loaded by the first exchange, not at start, where it would delay the first page.
TEST(NewsProcess, LibcurlLoadedAtTheFirstExchange) {
    auto mapsCurl = [](pid_t pid) {
        // The maps file lists every file mapped into the process, so a loaded libcurl shows by its
        // name.
        std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(in, line);)
            if (line.find("libcurl") != std::string::npos) return true;
        return false;
    };
    FeedSite site;
    site.set(kVersionPath, serve(kVersionDoc));
    site.set(kAdsPath, serve(kAdsDoc));
    auto host = hostFor(site);
    // Has to come before newsOf, whose request sets off the first exchange.
    EXPECT_FALSE(mapsCurl(host->pid()));
    EXPECT_EQ(newsOf(*host).value("latest", ""), "1.0.1");
    EXPECT_TRUE(mapsCurl(host->pid()));
}

TEST(NewsProcess, DismissedAdsLeaveAtOnce) {
    // Chosen around the limit: title, bar and text make 39 + 1 + 39 = 79 bytes for the first pair
    // and 40 + 1 + 39 = 80 for the second. An ad without an id is known by this joined text.
    const std::string text79(39, 'y'), text80(39, 'z');
    const std::string title(39, 'x'), longTitle(40, 'x');
    const std::string id79 = title + "|" + text79, id80 = longTitle + "|" + text80;
    FeedSite site;
    site.set(kVersionPath, serve(kVersionDoc));
    site.set(kAdsPath,
             serve(R"({"ads":[{"id":"a","title":"A"},{"title":")" + title + R"(","text":")" +
                   text79 + R"("},{"title":")" + longTitle + R"(","text":")" + text80 + R"("}]})"));
    auto host = hostFor(site);
    ASSERT_EQ(adIDs(newsOf(*host)), (std::vector<std::string>{"a", id79, id80}));

    EXPECT_EQ(host->api("/api/adseen", R"({"id":"a"})").body, "{\"ok\":true}\n");
    // The dismissed ad goes although the feeds are not fetched again, as the hit counts at the end
    // confirm.
    EXPECT_EQ(adIDs(newsOf(*host)), (std::vector<std::string>{id79, id80}));

    // The fallback identifiers: 79 bytes are kept, 80 are not.
    EXPECT_EQ(host->api("/api/adseen", R"({"ID":")" + id79 + "\"}").status, 200);
    EXPECT_EQ(host->api("/api/adseen", R"({"id":")" + id80 + "\"}").status, 200);
    // An empty id is answered with 200 but leaves no entry among the seen ones checked below.
    EXPECT_EQ(host->api("/api/adseen", R"({"id":""})").status, 200);
    EXPECT_EQ(adIDs(newsOf(*host)), (std::vector<std::string>{id80}));
    EXPECT_EQ(prefsOf(*host)["seen"], (nlohmann::json{{"a", true}, {id79, true}}));

    EXPECT_EQ(site.hits(kVersionPath), 1);
    EXPECT_EQ(site.hits(kAdsPath), 1);

    // No body at all, JSON that breaks off, and an id that is a number are each refused with the
    // same message.
    for (std::optional<std::string> bad :
         {std::optional<std::string>{}, {"{\"id\":"}, {R"({"id":5})"}}) {
        Reply r = host->api("/api/adseen", bad);
        EXPECT_EQ(r.status, 400) << bad.value_or("(no body)");
        EXPECT_EQ(r.body, "{\"error\":\"המידע שנשלח לא תקין\",\"code\":\"body\"}\n");
    }
}

TEST(NewsProcess, FailingFeedsAnswerWithoutError) {
    // Valid JSON with a good version, so only its size, 1 MiB of padding plus the rest, can make
    // it fail.
    const std::string oversize =
        R"({"version":"1.0.1","pad":")" + std::string(1 << 20, 'p') + "\"}";
    const FeedSite::Answer good = serve(kVersionDoc), goodAds = serve(kAdsDoc);
    // The rows with status 500 still send a good document, so the status alone has to make them
    // fail. One feed failing must leave the other's result in place.
    struct {
        const char* what;
        FeedSite::Answer version, ads;
        std::string latest;  // empty: the version feed counts as failed
        std::size_t ads_count;
    } cases[] = {
        {"version 500", status(500, kVersionDoc), goodAds, "", 2},
        {"version 404", status(404), goodAds, "", 2},
        {"version over 1 MiB", serve(oversize), goodAds, "", 2},
        {"version not JSON", serve("<html></html>"), goodAds, "", 2},
        {"version redirected", redirect("/elsewhere/v.json"), goodAds, "1.0.1", 2},
        {"ads 500", good, status(500, kAdsDoc), "1.0.1", 0},
        {"ads over 1 MiB", good, serve(R"({"title":")" + std::string(1 << 20, 't') + "\"}"),
         "1.0.1", 0},
    };
    for (const auto& c : cases) {
        // A new site and host for each case, since a host keeps what it fetched and would carry it
        // into the next one.
        FeedSite site;
        site.set(kVersionPath, c.version);
        site.set("/elsewhere/v.json", good);
        site.set(kAdsPath, c.ads);
        auto host = hostFor(site);
        auto n = newsOf(*host);
        // The fallback values here and below differ from the expected ones, so a missing key fails
        // the check too.
        EXPECT_EQ(n.value("latest", "?"), c.latest) << c.what;
        EXPECT_EQ(n["ads"].size(), c.ads_count) << c.what;
        if (c.latest.empty()) {
            EXPECT_EQ(n.value("error", false), true) << c.what;
            EXPECT_EQ(n.value("url", "?"), "") << c.what;
            EXPECT_EQ(n.value("newer", true), false) << c.what;
            EXPECT_FALSE(n.contains("notes")) << c.what;
        } else {
            EXPECT_FALSE(n.contains("error")) << c.what;
            EXPECT_EQ(n.value("newer", false), true) << c.what;
        }
        // Failures are cached as well.
        newsOf(*host);
        EXPECT_EQ(site.hits(kVersionPath), 1) << c.what;
        EXPECT_EQ(site.hits(kAdsPath), 1) << c.what;
    }
}

// The feed would answer after 9 s, so an answer between 7 and 9 s can only come from the program's
// own limit. The ads must arrive all the same.
TEST(NewsProcess, SlowFeedGivesUpAfterEightSeconds) {
    FeedSite site;
    site.set(kVersionPath, serve(kVersionDoc, 9s));
    site.set(kAdsPath, serve(kAdsDoc));
    auto host = hostFor(site);
    auto from = std::chrono::steady_clock::now();
    auto n = newsOf(*host);
    auto took = std::chrono::steady_clock::now() - from;
    EXPECT_EQ(n.value("error", false), true);
    EXPECT_EQ(n["ads"].size(), 2u);
    EXPECT_GE(took, 7s);
    EXPECT_LT(took, 9s);
}

// Only our pages open the site, and a burst of their requests opens it once: a foreign page the
// user visits (its requests carry no session) or a script in a loop cannot flood the desktop.
TEST(NewsProcess, GoSiteOpensTheHomePageForOurPagesAtMostEveryFewSeconds) {
    FeedSite site;
    auto host = hostFor(site);
    // Neither request carries the session cookie, so even one claiming to be same-origin is
    // refused.
    for (auto* fetchSite : {"cross-site", "same-origin"}) {
        Reply r = request(host->servedPort(), "POST", "/gosite", {{"Sec-Fetch-Site", fetchSite}});
        EXPECT_EQ(r.status, 403) << fetchSite;
    }
    Reply r = request(host->servedPort(), "POST", "/gosite", {{"Cookie", host->session()}});
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, "");
    auto first = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) EXPECT_EQ(host->get("/gosite").status, 204);
    // One opening for the burst (one more for every 5 s it took, on a slow machine).
    auto took =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - first);
    auto opened = host->waitCalls("xdg-open");
    ASSERT_GE(opened.size(), 1u);
    // Whole seconds divided by 5: a burst that took 12 s may have opened the site 1 + 2 = 3 times.
    EXPECT_LE(opened.size(), 1u + std::size_t(took.count() / 5));
    EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", site.base() + "/"}));

    // Some seconds later it opens again.
    auto until = first + 15s;
    // Keeps asking every 200 ms until a second opening is recorded, or gives up 15 s after the
    // first.
    while (host->calls("xdg-open").size() < 2 && std::chrono::steady_clock::now() < until) {
        EXPECT_EQ(host->get("/gosite").status, 204);
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_GE(host->waitCalls("xdg-open", 2).size(), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - first, 4s);
}

// Each dismissal adds to the same prefs.json. If two of them read the old file and each wrote its
// own version, one id would be missing at the end.
TEST(NewsProcess, ConcurrentDismissalsAllLand) {
    FeedSite site;
    auto host = hostFor(site);
    constexpr int kCallers = 8;
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value, since the loop changes it while the threads run.
        callers.emplace_back([&, i] {
            Reply r = host->api("/api/adseen", R"({"id":"ad-)" + std::to_string(i) + "\"}");
            if (r.status == 200) ++answered;
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(answered, kCallers);
    nlohmann::json want = nlohmann::json::object();
    for (int i = 0; i < kCallers; ++i) want["ad-" + std::to_string(i)] = true;
    EXPECT_EQ(prefsOf(*host)["seen"], want);
}

}  // namespace
