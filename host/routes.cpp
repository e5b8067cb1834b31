// The route table and the API envelope around each operation.

#include "routes.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "access.h"
#include "api.h"
#include "docx.h"
#include "instance.h"
#include "jobs.h"
#include "mail.h"
#include "news.h"
#include "pages.h"
#include "platform.h"
#include "prefs.h"
#include "shortcut.h"
#include "signature.h"
#include "storage.h"
#include "sync.h"
#include "xlsx.h"

namespace {

constexpr const char* kPageNotFound = "404 page not found";
constexpr const char* kOkBody = "{\"ok\":true}";
constexpr const char* kBadLink = "קישור לא תקין";
constexpr const char* kNoCode = "משהו לא הצליח. נסו שוב.";

// Compares every byte whatever the earlier ones were, so timing tells nothing about the token.
bool sameToken(std::string_view given, std::string_view want) {
    unsigned diff = given.size() != want.size();
    for (std::size_t i = 0; i < want.size(); ++i) {
        unsigned char g = i < given.size() ? given[i] : 0;
        diff |= g ^ static_cast<unsigned char>(want[i]);
    }
    return diff == 0;
}

Response jsonReply(int status, std::string body, bool close) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"},
                 {"Cache-Control", "no-store"}};
    r.body = std::move(body);
    r.body += '\n';
    r.close = close;
    return r;
}

// The token check, the method rule, the body limit and the JSON envelope around one operation.
Handler apiRoute(const std::string& token, Operation op) {
    return [token, op = std::move(op)](const Request& req) -> Response {
        if (!sameToken(req.header("X-Token"), token)) return plain(403, "forbidden");
        if (req.method != "GET" && req.method != "POST") return plain(405, "method");
        Outcome out = op(req);
        if (out.error) {
            // A body that could not be read because it ran past the limit is one too large.
            ErrorCode code =
                out.code == ErrorCode::Body && req.bodyCut ? ErrorCode::TooLarge : out.code;
            json::Value reply{{"error", *out.error}, {"code", codeName(code)}};
            if (out.detail && out.detail->is_object())
                for (auto& [k, v] : out.detail->items()) reply[k] = v;
            return jsonReply(400, json::write(reply), req.bodyCut);
        }
        Response r = jsonReply(200, out.result ? std::move(*out.result) : kOkBody, req.bodyCut);
        if (out.file) {
            // The line break goes after the file's bytes and what follows them.
            r.body.pop_back();
            out.file->after += '\n';
            r.file = std::move(out.file);
        }
        return r;
    };
}

Outcome ping(const Request&) { return ok(); }

bool asksWebSocket(const Request& req) {
    std::string v = req.header("Upgrade");
    for (auto& c : v)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return v == "websocket";
}

// The windows' lines open now. A window that finds the editing lock taken while no other window
// holds a line knows that the lock is left over from one that closed.
std::atomic<int> linesOpen{0};

Outcome linesRoute(const Request&) { return ok(json::Value{{"open", linesOpen.load()}}); }

// The window's line to the host: a WebSocket it keeps open for as long as it lives. Page timers
// stall in a minimised window, a connection does not: while one is open the process stays, and
// the idle time counts from when the last one went. The window, in turn, learns at once when the
// host is gone. Only our own page may open one: any site can aim a WebSocket at 127.0.0.1 and no
// browser stops it, so the origin and the token are both checked.
Handler lineRoute(const Gate& gate) {
    return [token = gate.token, origin = "http://" + gate.addr,
            seen = gate.seen](const Request& req) -> Response {
        if (req.header("Origin") != origin || !sameToken(req.param("token"), token))
            return plain(403, "forbidden");
        if (!asksWebSocket(req)) return plain(400, "websocket");
        Response r;
        r.line = [seen](bool open) {
            // An open window holds the process as a long operation does.
            setBusy(open ? +1 : -1);
            linesOpen += open ? 1 : -1;
            if (!open) seen();
        };
        return r;
    };
}

// A launch code for one more window, asked for by a second start that read the token.
Outcome launchRoute(const Request&) {
    auto code = newLaunchCode();
    if (!code) return fail(ErrorCode::Failed, kNoCode);
    return ok(json::Value{{"code", *code}});
}

// "/": the window's page for the window's session only. A launch code in the address is traded
// for the session once, and the address then loses it; without either, a page that names the
// program and its version (older copies probe for them) and holds neither token nor ledger.
Response rootRoute(const std::string& page, const std::string& gone, const Request& req) {
    if (req.path != "/") return plain(404, kPageNotFound);
    auto code = req.param("launch");
    bool taken = !code.empty() && takeLaunchCode(code);
    if (taken || (!code.empty() && hasSession(req))) {
        Response r;
        r.status = 303;
        r.headers = {{"Location", "/"}, {"Cache-Control", "no-store"}};
        if (taken) r.headers.emplace_back("Set-Cookie", sessionCookie());
        return r;
    }
    if (!hasSession(req)) {
        Response r = writePage(gone);
        r.status = 403;
        return r;
    }
    return writePage(page);
}

Outcome linkRoute(const Request& req) {
    auto body = readBody(req);
    std::string url;
    if (!body || !json::read(body->tree(), "url", url)) return fail(ErrorCode::Body, kBodyError);
    if (!url.starts_with("https://")) return fail(ErrorCode::BadLink, kBadLink);
    platform::openBrowser(url);
    return ok();
}

struct Route {
    std::string path;
    Handler handler;
};

}  // namespace

Handler routes(Gate gate) {
    std::string mainPage = fillPage(webFile("main.html"), std::nullopt, std::nullopt);
    auto quitRoute = [end = gate.quit](const Request&) {
        std::thread([end] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            end();
        }).detach();
        return ok();
    };
    std::string gonePage = fillPage(webFile("gone.html"), std::nullopt, std::nullopt);
    auto root = [page = std::move(mainPage), gone = std::move(gonePage)](const Request& req) {
        return rootRoute(page, gone, req);
    };
    auto api = [&](Operation op) { return apiRoute(gate.token, std::move(op)); };
    std::vector<Route> table = {
        {"/", root},
        {"/kit", kitRoute},
        {"/api/ping", api(ping)},
        {"/api/line", lineRoute(gate)},
        {"/api/lines", api(linesRoute)},
        {"/api/state", api(stateRoute)},
        {"/api/accept", api(acceptRoute)},
        {"/api/draft", api(draftRoute)},
        {"/api/data", api([](const Request& req) {
             Outcome out = dataRoute(req);
             // Every save's changes go to the other computers.
             if (!out.error) syncSaved();
             return out;
         })},
        {"/api/backupfile", api(backupFileRoute)},
        {"/api/csv", api(csvRoute)},
        {"/api/backups", api(backupsRoute)},
        {"/api/backupread", api(backupReadRoute)},
        {"/api/print", api(printRoute)},
        {"/api/pdf", api(pdfRoute)},
        {"/api/docx", api(docxRoute)},
        {"/api/mail", api(mailAccountRoute)},
        {"/api/mail/test", api(mailTestRoute)},
        {"/api/mail/send", api(mailSendRoute)},
        {"/api/mail/bulk", api(mailBulkRoute)},
        {"/api/mail/job", api(mailJobRoute)},
        {"/api/mail/log", api(mailLogRoute)},
        {"/api/xlsx", api(xlsxRoute)},
        {"/api/folder", api(folderRoute)},
        {"/api/link", api(linkRoute)},
        {"/api/shortcut", api(shortcutRoute)},
        {"/api/signature", api(signatureRoute)},
        {"/api/news", api(newsRoute)},
        {"/api/adseen", api(adSeenRoute)},
        {"/api/quit", api(quitRoute)},
        {"/api/launch", api(launchRoute)},
        {"/api/sync", api(syncRoute)},
        {"/api/syncpick", api(syncPickRoute)},
        {"/api/syncreview", api(syncReviewRoute)},
        {"/api/synchistory", api(syncHistoryRoute)},
        {"/gosite", goSiteRoute},
        {"/alive", [](const Request&) { return noContent(); }},
    };
    return [table = std::move(table), addr = std::move(gate.addr),
            seen = std::move(gate.seen)](const Request& req) -> Response {
        if (req.header("Host") != addr) return plain(403, "forbidden");
        seen();
        for (const auto& r : table)
            if (r.path == req.path) return r.handler(req);
        return table.front().handler(req);
    };
}

Watcher watchers(const Gate& gate) {
    // Only a save that passes the guards of its route is watched: nothing reaches the disk for a
    // request the route would refuse.
    return
        [token = gate.token, addr = gate.addr](const Request& head) -> std::shared_ptr<BodyWatch> {
            if (head.path != "/api/data" || head.method != "POST" || head.header("Host") != addr ||
                !sameToken(head.header("X-Token"), token))
                return nullptr;
            return dataWatch(head);
        };
}
