// Print jobs, the kit page and PDF output, against the real program with stand-in browsers.

#include "jobs.h"

#include "harness.h"
#include "json.h"
#include "platform.h"

using namespace harness;

namespace {

const std::string kGone = "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.\n";
const std::string kBadBody = "{\"error\":\"המידע שנשלח לא תקין\"}\n";

// A stand-in browser that writes `bytes` bytes where it is told to print, after `delay` seconds.
std::string pdfWriter(int bytes, int delay = 0) {
    return "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
           "esac; "
           "done\nsleep " +
           std::to_string(delay) + "\nhead -c " + std::to_string(bytes) + " /dev/zero > \"$out\"\n";
}

std::string errorBody(const char* message) { return json::write({{"error", message}}) + "\n"; }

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

TEST(Pdf, TheFileDecides) {
    struct {
        int bytes;
        bool saved;
    } cases[] = {{499, false}, {500, true}, {0, false}};
    for (auto& c : cases) {
        Host::Options opt;
        opt.browserScript = pdfWriter(c.bytes);
        Host host(opt);
        host.startServing();
        Reply r = host.api("/api/pdf", R"({"name":"קבלה 7","data":{"rec":"x"},"parts":[]})");
        if (c.saved) {
            ASSERT_EQ(r.status, 200) << r.body;
            auto path = json::parse(r.body)["path"].get<std::string>();
            EXPECT_EQ(path, (host.exportDir() / "קבלה 7.pdf").string());
            EXPECT_EQ(fs::file_size(path), 500u);
            auto opened = host.waitCalls("xdg-open");
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0][1], path);
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body, errorBody(platform::kPdfFailed)) << c.bytes;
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
    EXPECT_TRUE(
        a.back().starts_with("http://127.0.0.1:" + std::to_string(host.port()) + "/kit?job="))
        << a.back();
}

TEST(Pdf, NoBrowserStillStoresTheJob) {
    Host::Options opt;
    opt.browser = false;
    Host host(opt);
    host.startServing();
    Reply r = host.api("/api/pdf", R"({"name":"x","data":{}})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, errorBody(platform::kPdfNeedsBrowser));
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
