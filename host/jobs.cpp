// The print-job table, the kit page, and printing and PDF output through the browser.

#include "jobs.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "access.h"
#include "app.h"
#include "instance.h"
#include "pages.h"
#include "platform.h"
#include "storage.h"

namespace {

constexpr const char* kJobGone = "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.";
constexpr const char* kNoJob = "משהו לא הצליח. נסו שוב.";
constexpr std::uintmax_t kPdfMinBytes = 500;

std::mutex jobsMu;
std::map<std::string, Job> jobs;
std::size_t jobsBytes = 0;  // under jobsMu: the sum of the stored jobs' Bytes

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
    std::shared_ptr<const std::string> data;
    std::optional<std::vector<std::string>> parts;
};

// The job's members, each read from its own bytes: "data" stays bytes and never becomes a tree.
// Only the PDF export reads "name"; a print ignores it, as any member it does not know.
std::optional<JobRequest> readJob(const Request& req, bool named) {
    auto body = readBody(req);
    if (!body || !isRecord(*body)) return std::nullopt;
    JobRequest r;
    if (named && !readMember(*body, "name", r.name)) return std::nullopt;
    if (!readMember(*body, "parts", r.parts)) return std::nullopt;
    if (auto raw = body->raw("data")) r.data = std::make_shared<const std::string>(*raw);
    return r;
}

// A whole PDF ends with "%%EOF" (and at most white space) after its "startxref"; a file cut short,
// on a full disk for one, does not.
bool wholePDF(const std::filesystem::path& path) {
    constexpr std::size_t kTail = 1024;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size < kPdfMinBytes) return false;
    std::ifstream in(path, std::ios::binary);
    std::string tail(std::min<std::uintmax_t>(size, kTail), '\0');
    in.seekg(static_cast<std::streamoff>(size - tail.size()));
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
    std::string_view t = tail;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' ||
                          t.back() == '\t' || t.back() == '\0'))
        t.remove_suffix(1);
    if (!t.ends_with("%%EOF")) return false;
    t.remove_suffix(5);
    return t.find("startxref") != std::string_view::npos;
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

std::mutex pdfTurn;

std::optional<std::string> addJob(std::shared_ptr<const std::string> data,
                                  std::optional<std::vector<std::string>> parts,
                                  std::size_t bound) {
    auto id = newID();
    if (!id) return std::nullopt;
    std::size_t bytes = data ? data->size() : 0;
    if (parts)
        for (const auto& p : *parts) bytes += p.size() + sizeof(std::string);
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(jobsMu);
    auto drop = [&](std::map<std::string, Job>::iterator it) {
        jobsBytes -= it->second.Bytes;
        return jobs.erase(it);
    };
    for (auto it = jobs.begin(); it != jobs.end();)
        it = now - it->second.Made > kJobLife ? drop(it) : std::next(it);
    // The table has no index by age: it holds a handful of jobs at most once they are large.
    while (!jobs.empty() && jobsBytes + bytes > bound)
        drop(std::ranges::min_element(jobs, {}, [](const auto& kv) { return kv.second.Made; }));
    jobs[*id] = Job{std::move(data), std::move(parts), now, bytes};
    jobsBytes += bytes;
    return id;
}

std::optional<Job> getJob(const std::string& id) {
    std::lock_guard lock(jobsMu);
    auto it = jobs.find(id);
    if (it == jobs.end()) return std::nullopt;
    return it->second;
}

std::size_t jobTableBytes() {
    std::lock_guard lock(jobsMu);
    return jobsBytes;
}

Response kitRoute(const Request& req) {
    // The job's id stood on a command line that any account can read; the session did not. A
    // stranger learns not even whether the job exists.
    if (!hasSession(req) && !hasToken(req)) return plain(404, kJobGone);
    auto job = getJob(req.param("job"));
    if (!job) return plain(404, kJobGone);
    std::optional<std::string_view> data;
    if (job->Data) data = std::string_view(*job->Data);
    return writePage(fillPage(webFile("kit.html"), data, job->Parts));
}

Outcome printRoute(const Request& req) {
    auto r = readJob(req, false);
    if (!r) return fail(ErrorCode::Body, kBodyError);
    auto id = addJob(std::move(r->data), std::move(r->parts));
    if (!id) return fail(ErrorCode::Failed, kNoJob);
    std::thread([url = kitAddress(*id, true)] {
        platform::openApp(url, 1000, 800, true);
    }).detach();
    return ok();
}

Failure printPDF(const std::string& address, const std::filesystem::path& path,
                 std::chrono::milliseconds limit) {
    auto browser = platform::browserPath();
    if (browser.empty()) return Failure(platform::kPdfNeedsBrowser, Failure::Kind::Missing);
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
    static_cast<void>(platform::runHidden(browser, args, limit));  // only the file tells
    if (!wholePDF(path)) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return platform::kPdfFailed;
    }
    return {};
}

namespace {

// The headless browser has no session: it prints the kit page from a file of the user's own
// local folder, which is gone again when the print is done.
Failure printJobPDF(const std::string& id, const std::filesystem::path& out) {
    auto job = getJob(id);
    if (!job) return platform::kPdfFailed;
    auto dir = platform::localDir() / "pages";
    platform::makePrivateDir(dir);
    auto page = dir / platform::u8path(id + ".html");
    std::optional<std::string_view> data;
    if (job->Data) data = *job->Data;
    if (platform::createExclusive(page, fillPage(webFile("kit.html"), data, job->Parts)))
        return platform::kPdfFailed;
    platform::makePrivateFile(page);
    auto err = printPDF(platform::fileURL(page), out, kPdfLimit);
    std::error_code ec;
    std::filesystem::remove(page, ec);
    return err;
}

}  // namespace

Failure makePDF(std::shared_ptr<const std::string> data, const std::filesystem::path& out) {
    auto id = addJob(std::move(data), std::vector<std::string>{});
    if (!id) return kNoJob;
    std::lock_guard turn(pdfTurn);
    return printJobPDF(*id, out);
}

Outcome pdfRoute(const Request& req) {
    auto r = readJob(req, true);
    if (!r) return fail(ErrorCode::Body, kBodyError);
    BusyMark busy;
    auto id = addJob(std::move(r->data), std::move(r->parts));
    if (!id) return fail(ErrorCode::Failed, kNoJob);

    // Nothing goes into the export folder before this export's turn: a waiting export would hold
    // an empty file under its target's name the whole time the one before it runs.
    std::lock_guard turn(pdfTurn);
    // The temporary file takes its place under the target's name first, created exclusively so two
    // exports never share it; a leftover of an earlier run makes the name unique.
    auto target = freePath(outputDir(), safeName(r->name, app.Title), ".pdf");
    if (!target) return fail(ErrorCode::Failed, platform::kPdfFailed);
    auto temp = platform::u8path(platform::u8string(*target) + ".part.pdf");
    auto err = platform::createExclusive(temp, "");
    for (int n = 0; err.is(Failure::Kind::Taken) && n < kTempTries; ++n) {
        auto other = tempName(*target, ".part.pdf");
        if (!other) break;
        temp = *other;
        err = platform::createExclusive(temp, "");
    }
    if (err) return fail(ErrorCode::Failed, platform::kPdfFailed);
    if (auto err = printJobPDF(*id, temp)) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        bool noBrowser = err.is(Failure::Kind::Missing);
        return fail(noBrowser ? ErrorCode::NoBrowser : ErrorCode::Failed, *err);
    }

    auto placed = placeExport(temp, r->name, ".pdf");
    if (!placed) return writeFailed(*placed.error());
    platform::openFile(*placed);
    return ok(json::Value{{"path", platform::u8string(*placed)}});
}
