// Mail: the stored account, the message, the jobs that send, and the log of what was sent.

#include "mail.h"

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "access.h"
#include "app.h"
#include "files.h"
#include "instance.h"
#include "jobs.h"
#include "json.h"
#include "pages.h"
#include "platform.h"
#include "storage.h"

namespace {

// Takes mail requests from the page, turns them into jobs and sends them one message at a time on
// detached threads. A route checks the request into items and hands a job to start(); runJob then
// makes each PDF and message through sendItem and records the outcome, which the page reads back
// by polling with the job's id. The jobs and the one list kept on disk are shared under jobMu,
// which the worker gives up while it sends. loadBulk has to run before the list is looked at or
// replaced, and the list is written after the messages it settles so that it can go on after a
// restart.
constexpr const char* kNoAccount = "חשבון הדוא״ל עדיין לא הוגדר. הגדירו אותו בהגדרות.";
constexpr const char* kNoConsent =
    "קבלה על תרומה נשלחת בדוא״ל רק לתורם שהסכמתו לקבלות ממוחשבות רשומה בכרטיס.";
constexpr const char* kBusy = "רשימה נשלחת עכשיו. חכו שתסתיים, או עצרו אותה.";
constexpr const char* kBadAddress = "כתובת הדוא״ל לא תקינה";
constexpr const char* kBadServer = "שם השרת לא תקין";
constexpr const char* kBadPort = "הפורט צריך להיות מספר בין 1 ל-65535";
constexpr const char* kNoJob = "השליחה הזו כבר לא ידועה לתוכנה";
constexpr const char* kNothingToResume = "אין רשימה שנעצרה באמצע";
constexpr const char* kStoppedByEnd = "השליחה נעצרה כשהתוכנה נסגרה. אפשר להמשיך מאותו מקום.";
constexpr const char* kStoppedByUser = "השליחה נעצרה. אפשר להמשיך מאותו מקום.";
constexpr const char* kNoPdf = "קובץ ה-PDF להודעה לא נוצר";
constexpr const char* kNoAuthority =
    "קובץ רשות האישורים שבהגדרות לא נמצא או שאי אפשר לקרוא אותו. בדקו את הנתיב שלו.";
constexpr const char* kTestSubject = "הודעת בדיקה";
constexpr const char* kTestText =
    "זו הודעת בדיקה. אם היא הגיעה, חשבון הדוא״ל מוגדר כראוי ואפשר לשלוח ממנו קבלות ודפי חשבון.";
constexpr auto kSendLimit = std::chrono::seconds(90);

fs::path accountPath() { return platform::configDir() / "mail.json"; }
fs::path bulkPath() { return platform::configDir() / "mail-bulk.json"; }
fs::path logPath() { return platform::configDir() / "mail-log.jsonl"; }

// Guards the account file. It is taken only while jobMu is not held: runJob loads the account
// before locking and the bulk route unlocks first, so the two locks are never nested.
std::mutex accountMu;

// Two shapes from one function. With `secret`, the sealed password in base64, it is what goes to
// disk; without it, it is the answer to the page, which learns only whether a password is set. The
// clear password is in neither.
json::Value accountJSON(const MailAccount& a, std::optional<std::string> secret) {
    json::Value v = json::Value::object();
    v["server"] = a.Server;
    v["port"] = a.Port;
    v["security"] = a.Security;
    v["user"] = a.User;
    v["fromName"] = a.FromName;
    v["fromAddress"] = a.FromAddress;
    v["caFile"] = a.CaFile;
    v["pauseMs"] = a.PauseMs;
    if (secret)
        v["secret"] = *secret;
    else
        v["hasPassword"] = !a.Password.empty();
    return v;
}

// Checks length and characters only; whether the host exists shows at the first send. The colon
// lets an IPv6 literal through, and letters outside ASCII are refused.
bool hostName(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':'))
            return false;
    return true;
}

// For text that ends up in a header or a server command: a CR or LF there would begin a new line.
// Tabs go too, while bytes from 0x80 up pass, so Hebrew in UTF-8 is accepted.
bool oneLine(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string isoNow() {
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    auto days =
        std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(t)));
    std::chrono::year_month_day ymd(days);
    // Seconds since midnight UTC. For 32823 the fields are 32823 / 3600 = 9, 547 % 60 = 7 and
    // 32823 % 60 = 3, printed as 09:07:03.
    auto s = t - std::chrono::system_clock::to_time_t(std::chrono::sys_seconds(days));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), (long long)s / 3600,
                  (long long)s / 60 % 60, (long long)s % 60);
    return buf;
}

std::string randomHex(std::size_t n) {
    auto bytes = platform::randomBytes(n);
    return bytes ? hex(*bytes) : std::string(n * 2, '0');
}

// --- jobs ---------------------------------------------------------------------------------------

struct MailItem {
    std::string To, Name, Who, Kind, Subject, Text, File;
    std::optional<std::string> Data;  // the printout's job, compact JSON; none: no attachment
    bool Consent = false;
    std::string State = "waiting";  // waiting, sent, failed
    // Error is set on a failed item only. At is the moment of the outcome, sent or failed, and
    // stays empty while the item waits.
    std::string Error, At;
};

// Held by shared_ptr in mailJobs and by the thread that works on it, so dropping it from the map
// does not free it under the worker. Its fields are read and changed under jobMu once it has been
// started.
struct MailJob {
    std::string Id;
    std::string Kind;               // test, one, bulk
    std::string State = "running";  // running, stopped, done
    // Why the job as a whole stopped: Error is the text to show, Fault a short name from
    // faultName. What went wrong with a single message is in that item's own Error.
    std::string Error, Fault;
    std::vector<MailItem> Items;
    // Of a list: the names of those it could not reach for want of an address, and the printout
    // of their pages, kept with it for whoever takes it up again.
    std::vector<std::string> None;
    json::Value Print;
    // Set by the bulk route, seen by runJob before its next message, and cleared when the run
    // ends.
    bool StopAsked = false;
    bool Running = false;                         // a thread works on it
    std::chrono::steady_clock::time_point Ended;  // of a job that is not running
};

constexpr auto kJobKept =
    std::chrono::hours(1);  // a message's job, once over, for the page to read

std::mutex jobMu;  // every job, the bulk file
// Cuts short the pause between two messages when a stop is asked for.
std::condition_variable jobWake;
std::map<std::string, std::shared_ptr<MailJob>> mailJobs;
std::shared_ptr<MailJob> bulk;
bool bulkLoaded = false;

const char* faultName(platform::MailFault f) {
    switch (f) {
        case platform::MailFault::None:
            return "";
        case platform::MailFault::Reach:
            return "reach";
        case platform::MailFault::Auth:
            return "auth";
        case platform::MailFault::Certificate:
            return "certificate";
        case platform::MailFault::Secure:
            return "secure";
        case platform::MailFault::Refused:
            return "refused";
        case platform::MailFault::Other:
            break;
    }
    return "other";
}

// `whole` gives the form that readItem can take back, with the content and the consent; the short
// form is for polling, where sending every text and printout again would be waste.
json::Value itemJSON(const MailItem& it, bool whole) {
    json::Value v = json::Value::object();
    v["to"] = it.To;
    v["name"] = it.Name;
    v["who"] = it.Who;
    v["kind"] = it.Kind;
    v["state"] = it.State;
    if (!it.Error.empty()) v["error"] = it.Error;
    if (!it.At.empty()) v["at"] = it.At;
    if (whole) {
        v["subject"] = it.Subject;
        v["text"] = it.Text;
        v["file"] = it.File;
        v["consent"] = it.Consent;
        if (it.Data) v["data"] = json::parse(*it.Data);
    }
    return v;
}

// The saved file uses `whole`. The page gets the short items, and `print` adds just the list's
// printout to them. Items still waiting are not counted separately: they are total less sent less
// failed.
json::Value jobJSON(const MailJob& j, bool whole, bool print = false) {
    json::Value v = json::Value::object();
    v["id"] = j.Id;
    v["kind"] = j.Kind;
    v["state"] = j.State;
    if (!j.Error.empty()) v["error"] = j.Error;
    if (!j.Fault.empty()) v["fault"] = j.Fault;
    long long sent = 0, failed = 0;
    json::Value items = json::Value::array();
    for (const auto& it : j.Items) {
        sent += it.State == "sent";
        failed += it.State == "failed";
        items.push_back(itemJSON(it, whole));
    }
    v["total"] = static_cast<long long>(j.Items.size());
    v["sent"] = sent;
    v["failed"] = failed;
    v["items"] = std::move(items);
    if (j.Kind == "bulk") {
        v["none"] = j.None;
        if ((whole || print) && !j.Print.is_null()) v["print"] = j.Print;
    }
    return v;
}

// The names and the printout that go with a list; false when they are not of that form.
bool readNone(const json::Value& v, MailJob& j) {
    // Both fields may be absent. On false the job may already hold some of the names, so callers
    // must drop it, as both do here.
    if (const json::Value* none = json::field(v, "none")) {
        if (!none->is_array()) return false;
        for (const auto& n : *none) {
            if (!n.is_string()) return false;
            j.None.push_back(n.get<std::string>());
        }
    }
    if (const json::Value* print = json::field(v, "print")) {
        if (!print->is_object()) return false;
        j.Print = *print;
    }
    return true;
}

// An item of a request or of the stored list; nullopt with `why` when it cannot be sent.
std::optional<MailItem> readItem(const json::Value& v, std::string& why) {
    MailItem it;
    // The general reason stands unless a check below sets a more exact one. The routes compare it
    // with kNoConsent to choose the error code.
    why = kBodyError;
    if (!v.is_object()) return std::nullopt;
    for (auto [key, out] : {std::pair{"to", &it.To},
                            {"name", &it.Name},
                            {"who", &it.Who},
                            {"kind", &it.Kind},
                            {"subject", &it.Subject},
                            {"text", &it.Text},
                            {"file", &it.File},
                            {"state", &it.State},
                            {"error", &it.Error},
                            {"at", &it.At}})
        if (!json::read(v, key, *out)) return std::nullopt;
    if (!json::read(v, "consent", it.Consent)) return std::nullopt;
    if (const json::Value* d = json::field(v, "data")) it.Data = json::write(*d);
    if (!plainAddress(it.To)) {
        why = kBadAddress;
        return std::nullopt;
    }
    // The subject and the name go into headers, hence one line each. The text needs no such check,
    // since buildMessage puts it in base64.
    if (!oneLine(it.Subject) || !oneLine(it.Name)) return std::nullopt;
    // The page sends a donation receipt only where the card records the donor's consent; the host
    // holds to that as well.
    if (it.Kind == "donation" && !it.Consent) {
        why = kNoConsent;
        return std::nullopt;
    }
    // Sent and failed survive so that a stored list remembers what is settled; whatever else it
    // says becomes waiting. Routes that take new items set the state to waiting themselves
    // afterwards.
    if (it.State != "sent" && it.State != "failed") it.State = "waiting";
    return it;
}

// Call under jobMu, since it walks the whole job.
Failure saveBulk(const MailJob& j) {
    return writeFileSafe(bulkPath(), json::write(jobJSON(j, true)), true);
}

// The stored list, read once; a list the host was sending when it ended is stopped.
void loadBulk() {
    if (bulkLoaded) return;
    // Set before reading, so a missing or unreadable file is not tried again in this process. Call
    // under jobMu.
    bulkLoaded = true;
    auto bytes = readFile(bulkPath());
    if (!bytes || !json::wholeValue(*bytes)) return;
    json::Value v = json::parse(*bytes);
    auto j = std::make_shared<MailJob>();
    j->Kind = "bulk";
    if (!json::read(v, "id", j->Id) || !json::read(v, "state", j->State) ||
        !json::read(v, "error", j->Error) || !json::read(v, "fault", j->Fault))
        return;
    const json::Value* items = json::field(v, "items");
    if (!items || !items->is_array() || !readNone(v, *j)) return;
    for (const auto& iv : *items) {
        std::string why;
        auto it = readItem(iv, why);
        // One item that does not pass drops the whole stored list: the job is published in `bulk`
        // and mailJobs only after everything has been read.
        if (!it) return;
        j->Items.push_back(std::move(*it));
    }
    // No thread survives a restart, so a list saved as running has nobody working on it. As
    // stopped, it is accepted by a resume, and runJob skips the items already settled.
    if (j->State == "running") {
        j->State = "stopped";
        j->Error = kStoppedByEnd;
        j->Fault = "";
    }
    bulk = j;
    mailJobs[j->Id] = j;
}

// Appends one JSON object per line, the form mailLogRoute splits on. It.At has to be set before
// the call, as it is the time logged.
void logSent(const MailItem& it, bool sent, const std::string& error) {
    json::Value v = json::Value::object();
    v["at"] = it.At;
    v["who"] = it.Who;
    v["to"] = it.To;
    v["kind"] = it.Kind;
    v["subject"] = it.Subject;
    v["file"] = it.File;
    v["sent"] = sent;
    if (!sent) v["error"] = error;
    static std::mutex logMu;
    std::lock_guard lock(logMu);
    std::ofstream out(logPath(), std::ios::binary | std::ios::app);
    out << json::write(v) << '\n';
}

// The port fits the narrower type because the account route saves only 1 to 65535. Only "tls"
// means encryption from the first byte; "starttls" leaves implicitTls false.
platform::MailServer serverOf(const MailAccount& a) {
    platform::MailServer s;
    s.host = a.Server;
    s.port = static_cast<unsigned short>(a.Port);
    s.implicitTls = a.Security == "tls";
    s.user = a.User;
    s.password = a.Password;
    if (!a.CaFile.empty()) s.caFile = platform::u8path(a.CaFile);
    return s;
}

// One item: its PDF when it has one, the message, the exchange.
platform::MailResult sendItem(const MailAccount& a, const MailItem& it, Failure& pdfFailed) {
    MailMessage m;
    m.FromName = a.FromName;
    m.FromAddress = a.FromAddress;
    m.ToName = it.Name;
    m.ToAddress = it.To;
    m.Subject = it.Subject;
    m.Text = it.Text;
    // One id serves as the temporary file's name, the Message-ID and the MIME boundary; 12 bytes
    // make 24 hex characters.
    std::string id = randomHex(12);
    if (it.Data) {
        auto dir = platform::localDir() / "mail";
        platform::makePrivateDir(dir);
        auto file = dir / platform::u8path(id + ".pdf");
        pdfFailed = makePDF(std::make_shared<const std::string>(*it.Data), file);
        if (pdfFailed) return {platform::MailFault::Other, *pdfFailed};
        auto bytes = readFile(file);
        std::error_code ec;
        // The PDF goes from the disk as soon as its bytes have been read, and also when reading
        // failed. A failed removal is ignored through `ec`, so it does not keep the message back.
        fs::remove(file, ec);
        if (!bytes) {
            pdfFailed = kNoPdf;
            return {platform::MailFault::Other, kNoPdf};
        }
        m.Attachments.push_back(
            {safeName(it.File, app.Title) + ".pdf", "application/pdf", std::move(*bytes)});
    }
    std::string text = buildMessage(m, std::chrono::system_clock::now(), id);
    return platform::sendMail(serverOf(a), a.FromAddress, {it.To}, text, kSendLimit);
}

// A fault that every message after this one would meet too stops the list, and the message waits
// for the list to go on; one of this message alone marks it failed.
bool stopsTheList(platform::MailFault f) {
    // Refused and Other are left out: they concern one message. A job of a single message follows
    // the same rule, so a wrong password ends it as stopped, with the reason on the job and not on
    // the item.
    return f == platform::MailFault::Reach || f == platform::MailFault::Auth ||
           f == platform::MailFault::Certificate || f == platform::MailFault::Secure;
}

void runJob(std::shared_ptr<MailJob> j) {
    setBusy(+1);
    // Read once per run, so settings changed while a list is going take effect only when it is
    // started again.
    auto account = loadMailAccount();
    std::unique_lock lock(jobMu);
    bool first = true;
    for (std::size_t i = 0; i < j->Items.size(); ++i) {
        // This is what makes a resume go on from the same place: items sent or failed in an
        // earlier run are passed over.
        if (j->Items[i].State != "waiting") continue;
        if (!account) {
            j->State = "stopped";
            j->Error = kNoAccount;
            break;
        }
        // Checked before anything is sent, so that a wrong path is reported as such and not as a
        // failed connection.
        if (!account->CaFile.empty() && !readFile(platform::u8path(account->CaFile))) {
            j->State = "stopped";
            j->Error = kNoAuthority;
            j->Fault = "secure";
            break;
        }
        // The pause falls between messages, not before the first: three messages at 2000 ms wait
        // twice. wait_for gives up jobMu meanwhile, so polls are answered, and the predicate ends
        // the wait early on a stop.
        if (!first && account->PauseMs > 0)
            jobWake.wait_for(lock, std::chrono::milliseconds(account->PauseMs),
                             [&] { return j->StopAsked; });
        // Looked at after the pause and before a message begins. A message already on its way is
        // finished and recorded first.
        if (j->StopAsked) {
            j->State = "stopped";
            j->Error = kStoppedByUser;
            j->Fault = "";
            break;
        }
        first = false;
        // Copied because the lock is released for the PDF and the exchange, which may take long;
        // holding it would block every poll and the stop request.
        MailItem item = j->Items[i];
        lock.unlock();
        Failure pdfFailed;
        auto r = sendItem(*account, item, pdfFailed);
        lock.lock();
        MailItem& it = j->Items[i];
        it.At = isoNow();
        if (r.fault == platform::MailFault::None) {
            it.State = "sent";
            it.Error = "";
            logSent(it, true, "");
        } else if (!pdfFailed && stopsTheList(r.fault)) {
            j->State = "stopped";
            j->Error = mailFaultText(r.fault);
            j->Fault = faultName(r.fault);
            it.At = "";
            break;
        } else {
            it.State = "failed";
            it.Error = pdfFailed ? *pdfFailed : mailFaultText(r.fault);
            logSent(it, false, it.Error);
            // Without a browser no message of the list can have its PDF.
            if (pdfFailed.is(Failure::Kind::Missing)) {
                j->State = "stopped";
                j->Error = *pdfFailed;
                break;
            }
        }
        // Saved after each settled message, so that a host that ends midway does not send the
        // settled ones again. Breaks out of the loop skip this and rely on the save after it.
        if (j->Kind == "bulk") static_cast<void>(saveBulk(*j));
    }
    // Still running means the loop reached its end without a break. Done therefore says that
    // nothing is waiting, not that everything was sent.
    if (j->State == "running") {
        j->State = "done";
        j->Error = "";
        j->Fault = "";
    }
    j->Running = false;
    // A stop that arrived during the last message has had no effect; left set, it would halt the
    // next run at once.
    j->StopAsked = false;
    j->Ended = std::chrono::steady_clock::now();
    if (j->Kind == "bulk") static_cast<void>(saveBulk(*j));
    // What one message carried is not asked for again once it is over.
    if (j->Kind != "bulk")
        for (auto& it : j->Items) {
            it.Data.reset();
            it.Text.clear();
        }
    lock.unlock();
    setBusy(-1);
}

// Under jobMu.
void start(const std::shared_ptr<MailJob>& j) {
    j->Running = true;
    j->State = "running";
    j->Error = "";
    j->Fault = "";
    mailJobs[j->Id] = j;
    // The new thread needs jobMu before it touches the job, so whatever the caller still does
    // under the lock, such as saving the list, comes before the first message. The thread's copy
    // of the pointer keeps the job alive.
    std::thread(runJob, j).detach();
}

Outcome startOne(std::string kind, MailItem item) {
    auto j = std::make_shared<MailJob>();
    j->Id = randomHex(10);
    j->Kind = std::move(kind);
    j->Items.push_back(std::move(item));
    std::lock_guard lock(jobMu);
    loadBulk();
    auto now = std::chrono::steady_clock::now();
    // Old jobs are cleared only here, when another single message starts: one that ended 61
    // minutes ago goes, one of 59 stays. Ended means something only when Running is false, so that
    // is tested first. The list is exempt.
    for (auto it = mailJobs.begin(); it != mailJobs.end();) {
        const MailJob& old = *it->second;
        bool gone = old.Kind != "bulk" && !old.Running && now - old.Ended > kJobKept;
        it = gone ? mailJobs.erase(it) : std::next(it);
    }
    start(j);
    return ok(json::Value{{"job", j->Id}});
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<MailAccount> loadMailAccount() {
    std::lock_guard lock(accountMu);
    auto bytes = readFile(accountPath());
    if (!bytes || !json::wholeValue(*bytes)) return std::nullopt;
    json::Value v = json::parse(*bytes);
    MailAccount a;
    std::string secret;
    if (!json::read(v, "server", a.Server) || !json::read(v, "port", a.Port) ||
        !json::read(v, "security", a.Security) || !json::read(v, "user", a.User) ||
        !json::read(v, "fromName", a.FromName) || !json::read(v, "fromAddress", a.FromAddress) ||
        !json::read(v, "caFile", a.CaFile) || !json::read(v, "pauseMs", a.PauseMs) ||
        !json::read(v, "secret", secret))
        return std::nullopt;
    // A password that can no longer be opened does not lose the account: it is returned with an
    // empty password, and the page sees hasPassword false.
    if (!secret.empty()) {
        auto sealed = base64Bytes(secret);
        auto plain = sealed ? platform::openSecret(*sealed) : std::nullopt;
        if (plain) a.Password = std::move(*plain);
    }
    if (a.Server.empty() || a.FromAddress.empty()) return std::nullopt;
    return a;
}

std::string mailFaultText(platform::MailFault fault) {
    switch (fault) {
        case platform::MailFault::None:
            return "";
        case platform::MailFault::Reach:
            return "אין חיבור לשרת הדוא״ל. בדקו את שם השרת, את הפורט ואת החיבור לאינטרנט, ונסו "
                   "שוב.";
        case platform::MailFault::Auth:
            return "השרת סירב לשם המשתמש או לסיסמה. בדקו אותם (ספקים רבים דורשים סיסמת "
                   "אפליקציה) ונסו שוב.";
        case platform::MailFault::Certificate:
            return "תעודת האבטחה של השרת אינה תקפה לשם הזה. בדקו את שם השרת.";
        case platform::MailFault::Secure:
            return "לא נוצר חיבור מאובטח עם השרת. בדקו את סוג האבטחה ואת הפורט.";
        case platform::MailFault::Refused:
            return "השרת סירב לשלוח את ההודעה לכתובת הזו.";
        case platform::MailFault::Other:
            break;
    }
    return "שליחת ההודעה לא הצליחה. נסו שוב.";
}

Outcome mailAccountRoute(const Request& req) {
    if (req.method == "GET") {
        auto a = loadMailAccount();
        if (!a) return ok(json::Value{{"account", nullptr}});
        return ok(json::Value{{"account", accountJSON(*a, std::nullopt)}});
    }
    auto body = readBody(req);
    if (!body || !isRecord(*body)) return fail(ErrorCode::Body, kBodyError);
    const json::Value& v = body->tree();
    MailAccount a;
    // The stored account is the base, so the checks below see the merged result and not just what
    // was sent.
    if (auto old = loadMailAccount()) a = *old;  // a password not sent again stays
    std::optional<std::string> password;
    std::string pw;
    if (!json::read(v, "server", a.Server) || !json::read(v, "port", a.Port) ||
        !json::read(v, "security", a.Security) || !json::read(v, "user", a.User) ||
        !json::read(v, "fromName", a.FromName) || !json::read(v, "fromAddress", a.FromAddress) ||
        !json::read(v, "caFile", a.CaFile) || !json::read(v, "pauseMs", a.PauseMs) ||
        !json::read(v, "password", pw))
        return fail(ErrorCode::Body, kBodyError);
    // Presence decides, not content: a password sent empty clears the stored one, a field left out
    // keeps it.
    if (json::field(v, "password")) a.Password = pw;
    if (!hostName(a.Server)) return fail(ErrorCode::Body, kBadServer);
    if (a.Port < 1 || a.Port > 65535) return fail(ErrorCode::Body, kBadPort);
    if (a.Security != "tls" && a.Security != "starttls") return fail(ErrorCode::Body, kBodyError);
    if (!plainAddress(a.FromAddress)) return fail(ErrorCode::Body, kBadAddress);
    if (!oneLine(a.FromName) || !oneLine(a.User) || !oneLine(a.CaFile) || a.PauseMs < 0 ||
        a.PauseMs > 600'000)
        return fail(ErrorCode::Body, kBodyError);
    std::string secret;
    if (!a.Password.empty()) {
        auto sealed = platform::sealSecret(a.Password);
        if (!sealed) return fail(ErrorCode::Failed, kSaveError);
        secret = base64(*sealed);
    }
    // Taken only for the write. loadMailAccount above locks the same mutex, which is not
    // recursive, so holding it over that call would deadlock.
    std::lock_guard lock(accountMu);
    if (auto err = writeFileSafe(accountPath(), json::write(accountJSON(a, secret)), true))
        return writeFailed(*err);
    return ok();
}

Outcome mailTestRoute(const Request& req) {
    auto a = loadMailAccount();
    if (!a) return fail(ErrorCode::NoMail, kNoAccount);
    // The test goes to the account's own address unless the body names another; a request without
    // a usable body is accepted too.
    std::string to = a->FromAddress;
    if (auto body = readBody(req); body && isRecord(*body)) {
        if (!json::read(body->tree(), "to", to)) return fail(ErrorCode::Body, kBodyError);
    }
    if (!plainAddress(to)) return fail(ErrorCode::Body, kBadAddress);
    MailItem it;
    it.To = to;
    it.Name = a->FromName;
    it.Kind = "test";
    it.Subject = kTestSubject;
    it.Text = kTestText;
    return startOne("test", std::move(it));
}

Outcome mailSendRoute(const Request& req) {
    auto body = readBody(req);
    if (!body || !isRecord(*body)) return fail(ErrorCode::Body, kBodyError);
    std::string why;
    auto it = readItem(body->tree(), why);
    if (!it) return fail(why == kNoConsent ? ErrorCode::Consent : ErrorCode::Body, why);
    if (!loadMailAccount()) return fail(ErrorCode::NoMail, kNoAccount);
    // The request may carry a state, and readItem keeps "sent" and "failed"; runJob would then
    // skip the item and report the job done.
    it->State = "waiting";
    return startOne("one", std::move(*it));
}

Outcome mailBulkRoute(const Request& req) {
    auto body = readBody(req);
    if (!body || !isRecord(*body)) return fail(ErrorCode::Body, kBodyError);
    const json::Value& v = body->tree();
    bool resume = false, retry = false, stop = false;
    if (!json::read(v, "resume", resume) || !json::read(v, "retry", retry) ||
        !json::read(v, "stop", stop))
        return fail(ErrorCode::Body, kBodyError);
    std::unique_lock lock(jobMu);
    loadBulk();
    // Handled before the busy check, since it is meant for a running list. It answers at once,
    // while the worker may still be finishing a message, and is also ok when nothing runs.
    if (stop) {
        if (bulk && bulk->Running) {
            bulk->StopAsked = true;
            jobWake.notify_all();
        }
        return ok();
    }
    if (bulk && bulk->Running) return fail(ErrorCode::Busy, kBusy);
    if (resume || retry) {
        // A finished list can only be retried, which sets its failed items waiting again; a
        // stopped one can be resumed or retried.
        if (!bulk || (bulk->State == "done" && !retry))
            return fail(ErrorCode::NotFound, kNothingToResume);
        if (retry)
            for (auto& it : bulk->Items)
                if (it.State == "failed") it.State = "waiting";
        lock.unlock();
        if (!loadMailAccount()) return fail(ErrorCode::NoMail, kNoAccount);
        lock.lock();
        // Asked again because the lock was given up to read the account, and another request may
        // have started the list in between.
        if (bulk->Running) return fail(ErrorCode::Busy, kBusy);
        start(bulk);
        static_cast<void>(saveBulk(*bulk));
        return ok(json::Value{{"job", bulk->Id}});
    }
    const json::Value* items = json::field(v, "items");
    if (!items || !items->is_array()) return fail(ErrorCode::Body, kBodyError);
    auto j = std::make_shared<MailJob>();
    j->Id = randomHex(10);
    j->Kind = "bulk";
    if (!readNone(v, *j)) return fail(ErrorCode::Body, kBodyError);
    for (const auto& iv : *items) {
        std::string why;
        auto it = readItem(iv, why);
        if (!it) return fail(why == kNoConsent ? ErrorCode::Consent : ErrorCode::Body, why);
        it->State = "waiting";
        it->Error = it->At = "";
        j->Items.push_back(std::move(*it));
    }
    lock.unlock();
    if (!loadMailAccount()) return fail(ErrorCode::NoMail, kNoAccount);
    lock.lock();
    if (bulk && bulk->Running) return fail(ErrorCode::Busy, kBusy);
    // The list is on the disk before its first message goes: a host that ends meanwhile leaves
    // it to be taken up again.
    if (auto err = saveBulk(*j)) return writeFailed(*err);
    // Only one list is known at a time. The old one is dropped after the new one is on disk, so a
    // failed save leaves it in place.
    if (bulk) mailJobs.erase(bulk->Id);
    bulk = j;
    start(j);
    return ok(json::Value{{"job", j->Id}});
}

Outcome mailJobRoute(const Request& req) {
    std::lock_guard lock(jobMu);
    loadBulk();
    std::string id = req.param("id");
    // Without an id the page gets the current list, with its printout, or null when there is none;
    // this is how it finds a stopped list after a restart.
    if (id.empty()) return ok(json::Value{{"job", bulk ? jobJSON(*bulk, false, true) : nullptr}});
    auto it = mailJobs.find(id);
    if (it == mailJobs.end()) return fail(ErrorCode::NotFound, kNoJob);
    return ok(json::Value{{"job", jobJSON(*it->second, false)}});
}

Outcome mailLogRoute(const Request& req) {
    std::string who = req.param("who");
    json::Value entries = json::Value::array();
    if (auto bytes = readFile(logPath())) {
        std::string_view rest = *bytes;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            // At the last line without a newline, `nl` is npos and substr takes all that is left;
            // the next line then empties `rest`, which ends the loop.
            std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            // A line cut short by a crash is passed over.
            if (!json::wholeValue(line)) continue;
            json::Value v = json::parse(line);
            std::string w;
            if (json::read(v, "who", w) && (who.empty() || w == who)) entries.push_back(v);
        }
    }
    return ok(json::Value{{"entries", std::move(entries)}});
}
