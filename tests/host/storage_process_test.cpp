// The real program storing files: killed in the middle of saves, and written to from many windows
// at once.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "harness.h"
#include "json.h"

using namespace harness;

namespace {

// A ledger-like document of 1 to 5 MiB, the same every time for the same n and no other n.
std::string bigDoc(std::uint64_t n) {
    std::mt19937_64 rng{n};
    std::size_t bytes = (1u << 20) + rng() % (4u << 20);
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz 0123456789";
    std::string doc = "{\"n\":" + std::to_string(n) + ",\"members\":[";
    for (int i = 0; doc.size() < bytes; ++i) {
        if (i) doc += ',';
        doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"";
        for (int k = 0; k < 40; ++k) doc += letters[rng() % letters.size()];
        doc += "\"}";
    }
    return doc + "]}";
}

// The n of a document bigDoc made; nullopt for any other text.
std::optional<std::uint64_t> docNumber(const std::string& text) {
    if (!text.starts_with("{\"n\":")) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t i = 5;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 25; ++i)
        n = n * 10 + std::uint64_t(text[i] - '0');
    if (i == 5 || i >= text.size() || text[i] != ',') return std::nullopt;
    return n;
}

std::string today() {
    std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&t));
    return buf;
}

TEST(StorageProcess, KilledDuringSavesLeavesOneWholeDocument) {
    constexpr int kRounds = 24;
    std::mt19937_64 rng{std::random_device{}()};
    int cutMidStream = 0;
    for (int round = 0; round < kRounds; ++round) {
        Host host;
        host.startServing();
        ASSERT_FALSE(HasFatalFailure());

        // A first save that surely finishes, so a file is there to be lost.
        const std::uint64_t base = rng() >> 20 << 20;
        std::set<std::uint64_t> sent = {base};
        std::mutex sentMu;
        ASSERT_EQ(host.api("/api/data", bigDoc(base)).status, 200);

        std::atomic<bool> stop = false;
        std::atomic<int> answered = 0;
        auto stream = [&](std::uint64_t first) {
            for (std::uint64_t n = first; !stop; n += 2) {
                std::string doc = bigDoc(n);
                {
                    std::lock_guard lock(sentMu);
                    sent.insert(n);
                }
                if (host.api("/api/data", doc).status == 200) ++answered;
            }
        };
        std::thread a(stream, base + 1), b(stream, base + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 800));
        host.kill(SIGKILL);
        stop = true;
        a.join();
        b.join();
        cutMidStream += answered < static_cast<int>(sent.size()) - 1;

        std::string stored = readFile(host.configDir() / "data.json");
        auto n = docNumber(stored);
        ASSERT_TRUE(n && sent.count(*n) && stored == bigDoc(*n))
            << "round " << round << ": data.json holds " << stored.size()
            << " bytes that no save sent";
        EXPECT_EQ(readFile(host.configDir() / "backups" / ("data-" + today() + ".json")),
                  bigDoc(base))
            << "round " << round;
    }
    // The kills must have met saves in flight, or the test proved nothing.
    EXPECT_GT(cutMidStream, kRounds / 2);
}

// The files of the configuration folder that are not the ones a save leaves: temporaries.
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename().string());
    return out;
}

// A save is written while its body arrives; one that turns out wrong, or stops halfway, leaves the
// data file as it was and no temporary file behind.
TEST(StorageProcess, SavesCutOrWrongLateLeaveTheFileWhole) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    const std::string good = bigDoc(7);
    const std::string before = host.api("/api/state", "").body;
    const std::string staleRev = json::parse(before)["rev"].get<std::string>();
    ASSERT_EQ(host.api("/api/data", good).status, 200);
    const fs::path data = host.configDir() / "data.json";

    // Wrong only near its end, wrong at its start, cut short.
    std::string lateWrong = bigDoc(8);
    lateWrong.back() = ',';
    for (const std::string& bad :
         {lateWrong + "]", "x" + bigDoc(9), bigDoc(10).substr(0, 3u << 20)}) {
        EXPECT_EQ(host.api("/api/data", bad).status, 400);
        EXPECT_EQ(readFile(data), good);
        EXPECT_TRUE(temporaries(host.configDir()).empty());
    }
    const std::string kept = good;

    // Connections that send half a save's body and stay: one refused by the token check, one by
    // the Host guard, one made from an older revision, and a real one, whose temporary file shows
    // the body written as it arrives.
    asio::io_context ioc;
    auto halfSent = [&](const std::string& hostName, const std::string& token,
                        const std::string& rev = "") {
        auto s = std::make_unique<asio::ip::tcp::socket>(ioc);
        s->connect({asio::ip::make_address("127.0.0.1"), host.port()});
        const std::string doc = bigDoc(12);
        std::string head = "POST /api/data HTTP/1.1\r\nHost: " + hostName +
                           "\r\nX-Token: " + token + (rev.empty() ? "" : "\r\nX-Rev: " + rev) +
                           "\r\nContent-Length: " + std::to_string(doc.size()) + "\r\n\r\n";
        asio::write(*s, asio::buffer(head + doc.substr(0, doc.size() / 2)));
        return s;
    };
    const std::string addr = "127.0.0.1:" + std::to_string(host.port());
    std::string wrongToken = host.token();
    wrongToken.back() = wrongToken.back() == 'a' ? 'b' : 'a';
    {
        auto refused = halfSent(addr, wrongToken);
        auto elsewhere = halfSent("localhost:" + std::to_string(host.port()), host.token());
        auto stale = halfSent(addr, host.token(), staleRev);
        auto real = halfSent(addr, host.token());
        // Once the real one has written nearly all its half, the others, sent first, have long
        // been read.
        const std::uintmax_t half = bigDoc(12).size() / 2 - 4096;
        auto written = [&] {
            std::uintmax_t most = 0;
            for (const auto& t : temporaries(host.configDir())) {
                std::error_code ec;
                auto size = fs::file_size(host.configDir() / t, ec);
                if (!ec) most = std::max(most, size);
            }
            return most;
        };
        for (auto until = std::chrono::steady_clock::now() + 20s;
             written() < half && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(5ms);
        EXPECT_GE(written(), half) << "the real save was not written as it came";
        EXPECT_EQ(temporaries(host.configDir()).size(), 1u)
            << "only the save that passes the guards writes as it comes";
    }  // and all four close with half their bodies sent
    bool gone = false;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !(gone = temporaries(host.configDir()).empty()) &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(gone) << "the temporary file of the cut save stays";
    EXPECT_EQ(readFile(data), kept);
    EXPECT_EQ(host.api("/api/data", bigDoc(13)).status, 200);
    EXPECT_EQ(readFile(data), bigDoc(13));
}

TEST(StorageProcess, ManyWindowsAtOnceLoseNothing) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());

    constexpr int kWindows = 8, kEach = 12;
    std::vector<std::thread> threads;
    std::vector<std::string> docs;
    for (int w = 0; w < kWindows; ++w) docs.push_back(bigDoc(w));
    std::atomic<int> failed = 0;
    for (int w = 0; w < kWindows; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
                failed += host.api("/api/adseen", "{\"id\":\"" + id + "\"}").status != 200;
                failed += host.api("/api/accept").status != 200;
                failed += host.api("/api/data", docs[w]).status != 200;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);

    // Every dismissed announcement is still there, and the terms stay accepted.
    std::string prefs = readFile(host.configDir() / "prefs.json");
    EXPECT_TRUE(prefs.starts_with("{\n \"accepted\": true,\n \"seen\": {\n")) << prefs;
    for (int w = 0; w < kWindows; ++w)
        for (int i = 0; i < kEach; ++i) {
            std::string line = "  \"w" + std::to_string(w) + "-" + std::to_string(i) + "\": true";
            EXPECT_NE(prefs.find(line), std::string::npos) << line;
        }

    // The data file and the day's backup each hold one of the documents whole.
    std::set<std::string> sent(docs.begin(), docs.end());
    EXPECT_TRUE(sent.count(readFile(host.configDir() / "data.json")));
    EXPECT_TRUE(sent.count(readFile(host.configDir() / "backups" / ("data-" + today() + ".json"))));
}

}  // namespace

// What interrupted writes of ours left is gone once the program has started, and only that: the
// configuration folder is the host's alone, so its temporary files go however young they are; a
// partial export still young may belong to a write in progress; the user's own files stay.
TEST(StorageProcess, LeftoversOfOursGoAtStart) {
    Host host;
    const fs::path config = host.configDir(), exports = host.exportDir();
    const std::vector<fs::path> ours = {
        config / "data.json.0123456789abcdef.tmp",
        config / "prefs.json.tmp",
        config / "backups" / "data-2025-01-01.json.fedcba9876543210.tmp",
        exports / "קבלה.pdf.part.pdf",
        exports / "קבלה (2).pdf.0123456789abcdef0123.part.pdf",
        exports / "גיבוי Sorvel.sorvel.0123456789abcdef.part",
        exports / "list.csv.0123456789abcdef.part",
    };
    const std::vector<fs::path> oursYoung = {
        config / "draft.json.00112233445566aa.tmp",
        config / "backups" / "data-2025-01-02.json.00112233445566aa.tmp",
    };
    const std::vector<fs::path> kept = {
        config / "data.json",    config / "notes.tmp",
        exports / "report.part", exports / "mine.sorvel.12.part",
        exports / "קבלה.pdf",
    };
    const fs::path youngExport = exports / "list.csv.00112233445566aa.part";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (auto& p : ours) writeFile(p, "x");
    for (auto& p : kept) writeFile(p, "[]");
    for (auto& p : ours) fs::last_write_time(p, old);
    for (auto& p : kept) fs::last_write_time(p, old);
    for (auto& p : oursYoung) writeFile(p, "x");
    writeFile(youngExport, "x");
    fs::create_symlink(config / "data.json", config / "linked.json.0123456789abcdef.tmp");
    fs::last_write_time(config / "data.json", old);

    host.startServing();
    // Those of the configuration folder are gone before the host serves.
    for (auto& p : oursYoung) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_FALSE(fs::exists(ours[0]));
    auto until = std::chrono::steady_clock::now() + 10s;
    auto anyLeft = [&] {
        for (auto& p : ours)
            if (fs::exists(p)) return true;
        return false;
    };
    while (anyLeft() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    for (auto& p : ours) EXPECT_FALSE(fs::exists(p)) << p;
    for (auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(youngExport));
    EXPECT_TRUE(fs::is_symlink(config / "linked.json.0123456789abcdef.tmp"));
}

// A host killed in the middle of its saves leaves their temporary files behind, each as large as
// the ledger; the next start removes them before it serves, and the ledger is whole.
TEST(StorageProcess, TemporariesOfAKilledHostGoAtTheNextStart) {
    Host host;
    std::mt19937_64 rng{std::random_device{}()};
    std::vector<std::string> left;
    for (int round = 0; round < 30 && left.empty(); ++round) {
        host.startServing();
        ASSERT_FALSE(HasFatalFailure());
        std::atomic<bool> stop = false;
        auto stream = [&](std::uint64_t first) {
            for (std::uint64_t n = first; !stop; n += 2) host.api("/api/data", bigDoc(n));
        };
        const std::uint64_t base = rng() >> 20 << 20;
        std::thread a(stream, base + 1), b(stream, base + 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + rng() % 600));
        host.kill(SIGKILL);
        stop = true;
        a.join();
        b.join();
        left = temporaries(host.configDir());
    }
    ASSERT_FALSE(left.empty()) << "no kill met a save on its way";

    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(temporaries(host.configDir()), std::vector<std::string>{});
    const std::string stored = readFile(host.configDir() / "data.json");
    if (!stored.empty()) {
        auto n = docNumber(stored);
        EXPECT_TRUE(n && stored == bigDoc(*n));
    }
}

// A window numbers its drafts, and one of them still on its way lands after a later one: another
// caller's draft without a number, landing between the two, must not let the older one over the
// later.
TEST(StorageProcess, ADraftWithoutANumberKeepsTheWindowsOrder) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    auto draft = [&](const std::string& body, const std::string& mark) {
        std::map<std::string, std::string> h{{"X-Token", host.token()},
                                             {"Content-Type", "application/json"}};
        if (!mark.empty()) h["X-Draft"] = mark;
        return request(host.servedPort(), "POST", "/api/draft", h, body).status;
    };
    const fs::path file = host.configDir() / "draft.json";
    ASSERT_EQ(draft("{\"n\":5}", "w1 5"), 200);
    ASSERT_EQ(draft("{\"plain\":1}", ""), 200);
    EXPECT_EQ(readFile(file), "{\"plain\":1}");
    ASSERT_EQ(draft("{\"n\":3}", "w1 3"), 200);
    EXPECT_EQ(readFile(file), "{\"plain\":1}")
        << "the window's older draft came over its later one";
    ASSERT_EQ(draft("{\"n\":6}", "w1 6"), 200);
    EXPECT_EQ(readFile(file), "{\"n\":6}");
}

// A backup file killed halfway is no file of the user's: the export only takes its name once it is
// whole.
TEST(StorageProcess, AKilledBackupExportLeavesNothingHalfWritten) {
    const std::string doc = "[" + bigDoc(7) + ",\"" + std::string(30 << 20, 'a') + "\"]";
    const std::string body = "{\"name\":\"גיבוי\",\"data\":" + doc + "}";
    for (int round = 0; round < 6; ++round) {
        Host host;
        host.startServing();
        ASSERT_FALSE(HasFatalFailure());
        std::thread post([&] { host.api("/api/backupfile", body); });
        // Killed as soon as anything shows in the export folder.
        auto until = std::chrono::steady_clock::now() + 20s;
        std::error_code ec;
        while (std::chrono::steady_clock::now() < until &&
               (!fs::exists(host.exportDir()) || fs::is_empty(host.exportDir(), ec)))
            std::this_thread::sleep_for(100us);
        host.kill();
        post.join();
        for (auto& e : fs::directory_iterator(host.exportDir(), ec)) {
            std::string name = e.path().filename().string();
            if (name.ends_with(".part")) continue;  // ours, and gone at the next start
            EXPECT_EQ(name, "גיבוי.sorvel");
            EXPECT_EQ(fs::file_size(e.path()), doc.size()) << "a half-written file under its name";
        }
    }
}

// A failed call names its cause in "code" beside the user's message, so a window never has to
// read the words to tell a refused stale save from a broken disk.
TEST(StorageProcess, FailuresCarryTheirCode) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    auto revNow = [&] {
        return json::parse(host.api("/api/state").body)["rev"].get<std::string>();
    };
    const std::string before = revNow();
    ASSERT_EQ(host.api("/api/data", "[1]").status, 200);

    struct {
        std::string route, rev, body, code;
    } cases[] = {
        {"/api/data", before, "[2]", "stale"},  // saved from the revision before the last save
        {"/api/data", "", "x", "body"},
        {"/api/data", "", "", "body"},
        {"/api/draft", "", "{", "body"},
        {"/api/backupfile", "", R"({"name":"b","rev":5})", "body"},
        {"/api/backupfile", "", R"({"name":"b","rev":")" + before + R"("})", "stale"},
        {"/api/backupread", "", R"({"day":"2001-01-01"})", "notFound"},
        {"/api/link", "", R"({"url":"http://example.com"})", "badLink"},
    };
    for (auto& c : cases) {
        std::map<std::string, std::string> h{{"X-Token", host.token()},
                                             {"Content-Type", "application/json"}};
        if (!c.rev.empty()) h["X-Rev"] = c.rev;
        Reply r = request(host.servedPort(), "POST", c.route, h, c.body);
        EXPECT_EQ(r.status, 400) << c.route << " " << c.body;
        auto v = json::parse(r.body);
        ASSERT_TRUE(v.is_object() && v["error"].is_string() && v["code"].is_string())
            << c.route << ": " << r.body;
        EXPECT_FALSE(v["error"].get<std::string>().empty()) << c.route;
        EXPECT_EQ(v["code"].get<std::string>(), c.code) << c.route << " " << c.body;
    }
    EXPECT_EQ(readFile(host.configDir() / "data.json"), "[1]") << "a refused save stored nothing";
}

// The host's own save goes out from the file itself, between the reply's head and its tail: on one
// kept connection each reply is whole and exactly as long as it says (the next request is read
// right), and a save made meanwhile is what the next state carries.
TEST(StorageProcess, StateOfTheStoredFileIsWholeOnAKeptConnection) {
    Host host;
    host.startServing();
    ASSERT_FALSE(HasFatalFailure());
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), host.servedPort()});
    beast::flat_buffer buf;
    auto ask = [&](http::verb verb, const std::string& target, const std::string& body = "") {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(host.servedPort()));
        req.set("X-Token", host.token());
        if (verb == http::verb::post) req.body() = body;
        req.prepare_payload();
        http::write(s, req);
        http::response_parser<http::string_body> res;
        res.body_limit(boost::none);
        http::read(s, buf, res);
        return res.release();
    };
    for (std::uint64_t n : {3, 4}) {
        const std::string doc = bigDoc(n);
        ASSERT_EQ(ask(http::verb::post, "/api/data", doc).result_int(), 200);
        for (int twice = 0; twice < 2; ++twice) {
            auto res = ask(http::verb::get, "/api/state");
            ASSERT_EQ(res.result_int(), 200);
            ASSERT_TRUE(res.body().ends_with("}\n"));
            const auto state = json::parse(res.body());
            EXPECT_EQ(json::write(state["data"]), doc) << n;
            EXPECT_EQ(state["size"].get<std::size_t>(), doc.size());
            EXPECT_EQ(res.body(),
                      res.body().substr(0, 8) + doc + res.body().substr(8 + doc.size()));
        }
    }
    EXPECT_EQ(ask(http::verb::get, "/api/ping").result_int(), 200);
}
