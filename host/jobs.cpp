// The print-job table, the kit page, and printing and PDF output through the browser.

#include "jobs.h"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "app.h"
#include "lifetime.h"
#include "pages.h"
#include "platform.h"
#include "storage.h"

namespace {

constexpr const char* kJobGone = "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.";
constexpr const char* kNoJob = "משהו לא הצליח. נסו שוב.";
constexpr std::uintmax_t kPdfMinBytes = 500;

std::mutex jobsMu;
std::map<std::string, Job> jobs;

// A browser refuses a second instance on a profile in use, so PDF exports run one at a time.
std::mutex pdfMu;

std::optional<std::string> newID() {
    auto bytes = platform::randomBytes(10);
    if (!bytes) return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : *bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

struct JobRequest {
    std::string name;
    std::optional<std::string> data;
    std::optional<std::vector<std::string>> parts;
};

std::optional<JobRequest> readJob(const Request& req) {
    auto body = readBody(req);
    if (!body) return std::nullopt;
    JobRequest r;
    if (!json::read(body->tree(), "name", r.name) || !json::read(body->tree(), "parts", r.parts))
        return std::nullopt;
    if (auto raw = body->raw("data")) r.data = std::string(*raw);
    return r;
}

// Holds the host alive while a long operation runs, on every way out.
struct BusyMark {
    BusyMark() { setBusy(+1); }
    ~BusyMark() { setBusy(-1); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

std::string kitAddress(const std::string& id, bool autoPrint) {
    return "http://" + addr() + (autoPrint ? "/kit?auto=1&job=" : "/kit?job=") + id;
}

}  // namespace

std::optional<std::string> addJob(std::optional<std::string> data,
                                  std::optional<std::vector<std::string>> parts) {
    auto id = newID();
    if (!id) return std::nullopt;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(jobsMu);
    std::erase_if(jobs, [&](const auto& kv) { return now - kv.second.Made > kJobLife; });
    jobs[*id] = Job{std::move(data), std::move(parts), now};
    return id;
}

std::optional<Job> getJob(const std::string& id) {
    std::lock_guard lock(jobsMu);
    auto it = jobs.find(id);
    if (it == jobs.end()) return std::nullopt;
    return it->second;
}

Response kitRoute(const Request& req) {
    auto job = getJob(req.param("job"));
    if (!job) return plain(404, kJobGone);
    std::optional<std::string_view> data;
    if (job->Data) data = *job->Data;
    return writePage(fillPage(webFile("kit.html"), data, job->Parts));
}

Outcome printRoute(const Request& req) {
    auto r = readJob(req);
    if (!r) return fail(kBodyError);
    auto id = addJob(std::move(r->data), std::move(r->parts));
    if (!id) return fail(kNoJob);
    std::thread([url = kitAddress(*id, true)] {
        platform::openApp(url, 1000, 800, true);
    }).detach();
    return ok();
}

Failure printPDF(const std::string& address, const std::filesystem::path& path,
                 std::chrono::milliseconds limit) {
    auto browser = platform::browserPath();
    if (browser.empty()) return platform::kPdfNeedsBrowser;
    std::vector<std::string> args = {
        "--headless=new",
        "--disable-gpu",
        "--no-first-run",
        "--no-pdf-header-footer",
        "--user-data-dir=" + platform::u8string(platform::localDir() / "print"),
        "--run-all-compositor-stages-before-draw",
        "--virtual-time-budget=8000",
        "--print-to-pdf=" + platform::u8string(path),
    };
    if (platform::needsNoSandbox()) args.push_back("--no-sandbox");
    args.push_back(address);
    std::lock_guard lock(pdfMu);
    platform::runHidden(browser, args, limit);  // only the file tells whether it worked
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size < kPdfMinBytes) {
        std::filesystem::remove(path, ec);
        return platform::kPdfFailed;
    }
    return std::nullopt;
}

Outcome pdfRoute(const Request& req) {
    auto r = readJob(req);
    if (!r) return fail(kBodyError);
    BusyMark busy;
    auto id = addJob(std::move(r->data), std::move(r->parts));
    if (!id) return fail(kNoJob);

    // The temporary file takes its place under the target's name first, created exclusively so two
    // exports never share it; a leftover of an earlier run makes the name unique with the job's id.
    auto target = freePath(outputDir(), safeName(r->name, app.Title), ".pdf");
    if (!target) return fail(platform::kPdfFailed);
    auto temp = platform::u8path(platform::u8string(*target) + ".part.pdf");
    bool taken = false;
    auto err = platform::createExclusive(temp, "", taken);
    if (err && taken) {
        temp = platform::u8path(platform::u8string(*target) + "." + *id + ".part.pdf");
        err = platform::createExclusive(temp, "", taken);
    }
    if (err) return fail(platform::kPdfFailed);
    if (auto err = printPDF(kitAddress(*id, false), temp, kPdfLimit)) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return fail(*err);
    }

    Placed placed = placeExport(temp, r->name, ".pdf");
    if (!placed.path) return fail(placed.error);
    platform::openFile(*placed.path);
    return ok(json::Value{{"path", platform::u8string(*placed.path)}});
}
