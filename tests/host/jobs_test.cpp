// Print jobs, the kit page and PDF output, against the real program with stand-in browsers.

#include "jobs.h"

#include "harness.h"
#include "json.h"
#include "platform.h"

using namespace harness;

namespace {

const std::string kGone = "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n";
const std::string kBadBody = "{\"error\":\"המידע שנשלח לא תקין\",\"code\":\"body\"}\n";

// A stand-in browser that writes `bytes` bytes where it is told to print, after `delay` seconds: a
// PDF's first line, padding, and its trailer ("startxref" up to "%%EOF") unless `trailer` says
// otherwise (a file cut short has none; text after "%%EOF" means the end is not the PDF's).
std::string pdfWriter(int bytes, int delay = 0, std::string trailer = "startxref\n9\n%%EOF\n") {
    const std::string head = "%PDF-1.4\n";
    int pad = std::max(0, bytes - int(head.size() + trailer.size()));
    std::string write = bytes == 0
                            ? ": > \"$out\"\n"
                            : "{ printf '%s' '" + head + "'; head -c " + std::to_string(pad) +
                                  " /dev/zero; printf '%s' '" + trailer + "'; } > \"$out\"\n";
    return "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
           "esac; "
           "done\nsleep " +
           std::to_string(delay) + "\n" + write;
}

std::string errorBody(const char* code, const char* message) {
    return json::write({{"error", message}, {"code", code}}) + "\n";
}

std::string jobOf(const std::string& url) { return url.substr(url.rfind('=') + 1); }

std::vector<std::string> files(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Print, JobDataReachesTheKitPageAsSent) {
    Host host;
    host.startServing();
    host.waitCalls("browser");  // the main window
    const std::string data = R"({ "b" : 1.50, "a":[1e3, "</script>x"] })";
    struct {
        std::string body;
        std::string wantData, wantParts;
    } cases[] = {
        {R"({"data":)" + data + R"(,"parts":[]})",
         R"({ "b" : 1.50, "a":[1e3, "\u003c/script>x"] })", "[]"},
        {R"({"DATA":null})", "null", "null"},
        {R"({"parts":null,"data":"x"})", "\"x\"", "null"},
        {R"({"parts":["r","<i>"]})", "null", R"(["r","\u003ci\u003e"])"},
    };
    std::size_t windows = 1;
    for (auto& c : cases) {
        Reply r = host.api("/api/print", c.body);
        ASSERT_EQ(r.status, 200) << c.body;
        EXPECT_EQ(r.body, "{\"ok\":true}\n");
        auto calls = host.waitCalls("browser", ++windows);
        ASSERT_EQ(calls.size(), windows);
        const auto& args = calls.back();
        std::string prefix =
            "--app=http://127.0.0.1:" + std::to_string(host.port()) + "/kit?auto=1&job=";
        ASSERT_TRUE(args[1].starts_with(prefix)) << args[1];
        std::string id = jobOf(args[1]);
        EXPECT_EQ(id.size(), 20u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(args[7], "--window-size=1000,800");

        Reply page = host.get("/kit?job=" + id);
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.headers["X-Frame-Options"], "DENY");
        EXPECT_EQ(page.headers["Cache-Control"], "no-store");
        EXPECT_NE(page.body.find("Core.unpack(" + c.wantData + "), " + c.wantParts + ")"),
                  std::string::npos)
            << c.body;
        EXPECT_EQ(host.get("/kit?job=" + id).body, page.body) << "the same address twice";
    }
}

TEST(Print, UnknownJobsAndBadBodies) {
    Host host;
    host.startServing();
    for (std::string target : {"/kit", "/kit?job=", "/kit?job=00000000000000000000"}) {
        Reply r = host.get(target);
        EXPECT_EQ(r.status, 404) << target;
        EXPECT_EQ(r.body, kGone);
        EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");
    }
    for (std::string body : {"", "not json", R"({"parts":[1]})", R"({"parts":"a"})", "[]"}) {
        Reply r = host.api("/api/print", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.body, kBadBody);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.calls("browser").size(), 1u) << "a refused job opened a window";
}

// A print reads "data" and "parts" and nothing else: a "name" that is no string is the PDF's
// concern only.
TEST(Print, MembersItDoesNotReadAreIgnored) {
    Host host;
    host.startServing();
    host.waitCalls("browser");
    const std::string body = R"({"name":5,"data":1,"parts":[],"extra":{"x":[]}})";
    Reply r = host.api("/api/print", body);
    EXPECT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(host.waitCalls("browser", 2).size(), 2u);
    Reply page = host.get("/kit?job=" + jobOf(host.calls("browser")[1][1]));
    EXPECT_NE(page.body.find("Core.unpack(1), [])"), std::string::npos);
    EXPECT_EQ(host.api("/api/pdf", body).body, kBadBody);
}

// Stored jobs stay within the table's bound: the oldest go first, the newest always stays, and
// what the table counts follows what it holds.
TEST(Print, TheTableKeepsWithinItsBound) {
    auto bytes = [](std::size_t n) { return std::make_shared<const std::string>(n, 'x'); };
    const std::size_t before = jobTableBytes();
    const std::size_t bound = before + 200;
    auto a = addJob(bytes(40), std::nullopt, bound);
    auto b = addJob(bytes(30), std::vector<std::string>{"r"}, bound);  // parts count too
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(getJob(*a) && getJob(*b));
    auto c = addJob(bytes(120), std::nullopt, bound);  // 40 + 30 + 1 + 120 is too much: a goes
    ASSERT_TRUE(c);
    EXPECT_FALSE(getJob(*a));
    EXPECT_TRUE(getJob(*b) && getJob(*c));
    EXPECT_LE(jobTableBytes(), bound);
    auto d = addJob(bytes(500), std::nullopt, bound);  // more than the bound alone: it stays
    ASSERT_TRUE(d);
    EXPECT_EQ(getJob(*d)->Data->size(), 500u);
    EXPECT_FALSE(getJob(*b) || getJob(*c));
    EXPECT_EQ(kJobTableBytes, std::size_t(256) << 20);
}

TEST(Pdf, TheFileDecides) {
    struct {
        int bytes;
        bool saved;
        std::string trailer = "startxref\n9\n%%EOF\n";
    } cases[] = {
        {499, false},
        {500, true},
        {0, false},
        {500, true, "startxref\n9\n%%EOF"},
        {640, false, ""},                           // cut short: a full disk
        {640, false, "startxref\n9\n%%EOF\nmore"},  // the end is not the PDF's
        {640, false, "%%EOF\n"},                    // no startxref before it
    };
    for (auto& c : cases) {
        Host::Options opt;
        opt.browserScript = pdfWriter(c.bytes, 0, c.trailer);
        Host host(opt);
        host.startServing();
        Reply r = host.api("/api/pdf", R"({"name":"קבלה 7","data":{"rec":"x"},"parts":[]})");
        if (c.saved) {
            ASSERT_EQ(r.status, 200) << r.body;
            auto path = json::parse(r.body)["path"].get<std::string>();
            EXPECT_EQ(path, (host.exportDir() / "קבלה 7.pdf").string());
            EXPECT_EQ(fs::file_size(path), std::uintmax_t(c.bytes));
            auto opened = host.waitCalls("xdg-open");
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0][1], path);
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body, errorBody("failed", platform::kPdfFailed))
                << c.bytes << " " << c.trailer;
            EXPECT_TRUE(files(host.exportDir()).empty()) << "a failed attempt left a file";
        }
    }
}

TEST(Pdf, HeadlessArgumentsAndNames) {
    Host::Options opt;
    opt.browserScript = pdfWriter(600);
    Host host(opt);
    host.startServing();
    host.waitCalls("browser");
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        Reply r = host.api("/api/pdf", R"({"name":" a<b> ","data":{}})");
        ASSERT_EQ(r.status, 200) << r.body;
        paths.push_back(json::parse(r.body)["path"].get<std::string>());
    }
    EXPECT_EQ(files(host.exportDir()),
              (std::vector<std::string>{"a b (2).pdf", "a b (3).pdf", "a b.pdf"}));
    Reply r = host.api("/api/pdf", R"({"name":"...","data":{}})");
    EXPECT_EQ(json::parse(r.body)["path"].get<std::string>(),
              (host.exportDir() / "Sorvel.pdf").string());

    auto calls = host.calls("browser");
    ASSERT_GE(calls.size(), 2u);
    const auto& a = calls[1];
    std::vector<std::string> want = {
        "browser",
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-pdf-header-footer",
        "--user-data-dir=" + (host.root() / "cache" / "TavrelSorvel" / "print").string(),
        "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000",
        "--print-to-pdf=" + (host.exportDir() / "a b.pdf.part.pdf").string(),
    };
    if (geteuid() == 0) want.push_back("--no-sandbox");
    ASSERT_EQ(a.size(), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.end() - 1), want);
    // The headless browser has no session: it prints a page of the user's own cache folder,
    // removed once the PDF is made.
    const std::string pages =
        "file://" + (host.root() / "cache" / "TavrelSorvel" / "pages/").string();
    EXPECT_TRUE(a.back().starts_with(pages) && a.back().ends_with(".html")) << a.back();
    EXPECT_TRUE(fs::is_empty(host.root() / "cache" / "TavrelSorvel" / "pages"));
}

TEST(Pdf, NoBrowserStillStoresTheJob) {
    Host::Options opt;
    opt.browser = false;
    Host host(opt);
    host.startServing();
    Reply r = host.api("/api/pdf", R"({"name":"x","data":{}})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, errorBody("noBrowser", platform::kPdfNeedsBrowser));
    EXPECT_TRUE(files(host.exportDir()).empty());
}

TEST(Pdf, ConcurrentExportsWithOneNameBothLand) {
    Host::Options opt;
    opt.browserScript = pdfWriter(800, 1);
    Host host(opt);
    host.startServing();
    Reply a, b;
    std::thread t([&] { a = host.api("/api/pdf", R"({"name":"same","data":{}})"); });
    b = host.api("/api/pdf", R"({"name":"same","data":{}})");
    t.join();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(files(host.exportDir()), (std::vector<std::string>{"same (2).pdf", "same.pdf"}));
}

// An export that waits for its turn has nothing in the export folder yet: only the one whose
// browser runs has its empty temporary file there.
TEST(Pdf, AWaitingExportMakesNothingBeforeItsTurn) {
    Host::Options opt;
    opt.browserScript = pdfWriter(800, 2);
    Host host(opt);
    host.startServing();
    Reply a, b;
    std::thread ta([&] { a = host.api("/api/pdf", R"({"name":"first","data":{}})"); });
    std::thread tb([&] { b = host.api("/api/pdf", R"({"name":"second","data":{}})"); });
    std::size_t mostAtOnce = 0;
    auto until = std::chrono::steady_clock::now() + 30s;
    while (files(host.exportDir()).size() < 2 && std::chrono::steady_clock::now() < until) {
        std::size_t parts = 0;
        for (auto& name : files(host.exportDir())) parts += name.ends_with(".part.pdf");
        mostAtOnce = std::max(mostAtOnce, parts);
        std::this_thread::sleep_for(20ms);
    }
    ta.join();
    tb.join();
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(b.status, 200) << b.body;
    EXPECT_EQ(mostAtOnce, 1u);
    EXPECT_EQ(files(host.exportDir()), (std::vector<std::string>{"first.pdf", "second.pdf"}));
}

// A browser that hangs is killed at the limit; the route itself waits 120 s, so the limit is tried
// on printPDF directly.
TEST(Pdf, HangingBrowserIsKilledAtTheLimit) {
    auto dir = fs::temp_directory_path() / ("sorvel-hang-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeScript(dir / "browser", "sleep 30\n");
    setenv("SORVEL_BROWSER", (dir / "browser").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    auto err = printPDF("http://127.0.0.1:9/kit?job=x", dir / "out.pdf", 1s);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(err);
    EXPECT_EQ(*err, platform::kPdfFailed);
    EXPECT_LT(took, 10s);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    fs::remove_all(dir);
}

TEST(Pdf, ALongExportKeepsTheHostAlive) {
    Host::Options opt;
    opt.browserScript = pdfWriter(600, 56);  // outlasts the 45 s idle limit with no window talking
    Host host(opt);
    host.startServing();
    Reply r = request(host.port(), "POST", "/api/pdf", {{"X-Token", host.token()}},
                      R"({"name":"long","data":{}})", "", 90s);
    EXPECT_EQ(r.status, 200) << "the host ended while the export ran";
    auto code = host.waitExit(8s);  // the next check after the export ends it
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}
