// The configuration folder: the data file, the draft and the dated backups, and the routes that
// hand them to the page.
//
// Which lock guards what (no code holds two of them at once):
//   dataMu          the data file, its dated backups and damaged copies, and what we know of the
//                   file: its revision (dataRev), its mark after our own save (dataMark, dataPlain)
//                   and the count of saves begun (dataSaves)
//   draftMu         the draft file: two drafts at once would share one temporary file
//   Follower::mu_   one follower's view of the body that is arriving, shared with its thread
//   prefs.cpp       the preferences file, behind loadPrefs and updatePrefs, which lock it inside
// A save's body is checked and written to its temporary file without dataMu while it arrives;
// the lock is held from the revision check to the file put in place. "/api/state" reads the file
// between two looks under the lock, not inside it.

#include "storage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app.h"
#include "json.h"
#include "platform.h"
#include "prefs.h"

namespace {

inline constexpr std::size_t kBackupsKept = 40;
inline constexpr int kDamagedTries = 100;

std::mutex dataMu;   // the data file, its dated backups and what we know of the file
std::mutex draftMu;  // two drafts at once would share one temporary file

fs::path draftPath() { return platform::configDir() / "draft.json"; }

// Local time of this moment as the two stamps a save needs.
struct Stamp {
    std::string day;   // 2025-03-07, the dated backup's day
    std::string time;  // 20250307-101500, for the name of a damaged data file kept aside
};

Stamp stampNow() {
    std::tm tm = platform::localNow();
    std::array<char, 32> day{}, time{};
    std::strftime(day.data(), day.size(), "%Y-%m-%d", &tm);
    std::strftime(time.data(), time.size(), "%Y%m%d-%H%M%S", &tm);
    return {day.data(), time.data()};
}

// What the data file looked like right after our own last save: while it still looks so, it is
// known to be well-formed and need not be read again before the next save replaces it.
struct Mark {
    std::uintmax_t size;
    fs::file_time_type time;
    bool operator==(const Mark&) const = default;
};
std::optional<Mark> dataMark;  // under dataMu
bool dataPlain = false;        // under dataMu: that save's bytes are compact and page-safe as sent
std::uint64_t dataSaves = 0;   // under dataMu: saves begun, so a reader tells one that raced it

// The revision of the stored ledger: a window says which one its save was made from, and a save
// made from an older one is refused, so no window overwrites what it has not seen. It moves at
// each of our saves and whenever the file is found changed by anyone else. The run's own prefix
// keeps a revision of one run from ever matching one of another.
struct Revision {
    bool known = false;
    std::optional<Mark> mark;  // the file as of the revision; none when there was no file
    unsigned long long n = 0;
};
Revision dataRev;  // under dataMu

const std::string& runTag() {
    static const std::string tag = [] {
        auto t = std::chrono::system_clock::now().time_since_epoch();
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    }();
    return tag;
}

std::string revText() { return runTag() + "." + std::to_string(dataRev.n); }

std::optional<Mark> markOf(const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec) return std::nullopt;
    auto time = fs::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return Mark{size, time};
}

// The revision of the data file as it is now. Caller holds dataMu.
std::string currentRev() {
    auto mark = markOf(dataPath());
    if (!dataRev.known || mark != dataRev.mark) {
        dataRev.known = true;
        dataRev.mark = mark;
        ++dataRev.n;
    }
    return revText();
}

}  // namespace

Result<std::string> storedLedger(const std::string& rev) {
    std::lock_guard lock(dataMu);
    if (rev != currentRev()) return std::unexpected(Failure(kSaveStale, Failure::Kind::Stale));
    auto bytes = readFile(dataPath());
    if (!bytes) return std::unexpected(Failure(kSaveError));
    return std::move(*bytes);
}

namespace {

// Notepad writes a byte-order mark in front of UTF-8; it is no part of the JSON.
void blankBom(std::string& text, std::size_t at) {
    if (text.compare(at, 3, "\xEF\xBB\xBF") == 0) text.replace(at, 3, "   ");
}

// After bytes were written as the data file, under dataMu: the new revision and mark, and the
// day's backup, the first save of the local day and never changed afterwards. The backup's
// failures never fail the save.
void stored(std::string_view bytes, bool plain, const Stamp& stamp) {
    dataMark = markOf(dataPath());
    dataPlain = plain;
    dataRev.known = true;
    dataRev.mark = dataMark;
    ++dataRev.n;
    const fs::path backup = backupDir() / platform::u8path("data-" + stamp.day + ".json");
    std::error_code ec;
    if (fs::status(backup, ec).type() == fs::file_type::not_found) {
        if (!writeFileSafe(backup, bytes)) trimBackups();
    }
}

// A data file that is there but is not JSON we could hand back is moved aside under a name that
// says what it is and when, so the save that follows cannot destroy what it held. The name never
// begins with "data-", so trimming the backups never touches it. False when it could not be kept.
bool keepDamaged(const std::string& time) {
    // A data file behind a link is kept aside beside the file itself: the link then leads to where
    // the save puts the new one.
    const fs::path path = writtenPath(dataPath()).value_or(dataPath());
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return true;  // nothing to keep, or not a file we replace
    if (dataMark && markOf(path) == dataMark) return true;
    if (auto bytes = readFile(path)) {
        blankBom(*bytes, 0);
        if (json::wholeValue(*bytes)) return true;
    }
    for (int n = 1; n <= kDamagedTries; ++n) {
        std::string name = "data.damaged-" + time;
        if (n > 1) name += "-" + std::to_string(n);
        auto err = platform::renameNew(path, path.parent_path() / platform::u8path(name + ".json"));
        if (!err) return true;
        if (!err.is(Failure::Kind::Taken)) return false;
    }
    return false;
}

// The stored JSON of a file in compact form after `lead`, with room for `spare` more bytes; nullopt
// when it is missing or not one whole value. A data file can be tens of megabytes: it is checked
// and compacted in the buffer it was read into, behind room for the lead and for some escapes the
// window's text lacks (a page-safe "<" takes six bytes).
std::optional<std::string> storedJSON(const fs::path& path, std::string_view lead = {},
                                      std::size_t spare = 0) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    const std::size_t front = lead.size() + (ec ? 0 : size / 32) + 64;
    auto text = readFile(path, front, spare);
    if (!text) return std::nullopt;
    blankBom(*text, front);
    lead.copy(text->data(), lead.size());
    if (!json::compactInPlace(*text, lead.size(), front)) return std::nullopt;
    return text;
}

// The data file as "/api/state" sends it, after `lead` and with room for `spare` more bytes. A
// file our own last save wrote, still as it was then, whose bytes were compact and page-safe as
// sent, goes out as it is: no scan, no copy. Any other file is checked and compacted.
std::optional<std::string> dataJSON(std::string_view lead, std::size_t spare) {
    const fs::path path = dataPath();
    std::optional<Mark> mark;
    std::uint64_t saves;
    {
        std::lock_guard lock(dataMu);
        if (dataPlain) mark = dataMark;
        saves = dataSaves;
    }
    if (mark && markOf(path) == mark) {
        auto text = readFile(path, lead.size(), spare);
        bool same;
        {
            // A save that began meanwhile may have put another file in its place.
            std::lock_guard lock(dataMu);
            same = dataSaves == saves && markOf(path) == mark;
        }
        if (text && same && text->size() == lead.size() + mark->size) {
            lead.copy(text->data(), lead.size());
            return text;
        }
    }
    return storedJSON(path, lead, spare);
}

// The data file our own last save wrote, still as it was then and page-safe as sent, held open
// for the system to send as it is; null for any other file, which dataJSON checks and compacts.
std::shared_ptr<const platform::SendFile> plainDataFile() {
    const fs::path path = dataPath();
    std::optional<Mark> mark;
    std::uint64_t saves;
    {
        std::lock_guard lock(dataMu);
        if (dataPlain) mark = dataMark;
        saves = dataSaves;
    }
    if (!mark || markOf(path) != mark) return nullptr;
    auto file = std::make_shared<const platform::SendFile>(path);
    bool same;
    {
        // A save that began meanwhile may have put another file in its place.
        std::lock_guard lock(dataMu);
        same = dataSaves == saves && markOf(path) == mark;
    }
    if (!same || !file->isOpen() || file->size() != mark->size) return nullptr;
    return file;
}

// Takes in a growing body on a thread of its own: `step` is run with the latest body shown, until
// stopped with nothing left to take. Where no thread can be had, show runs it at once.
class Follower {
public:
    explicit Follower(std::function<void(std::string_view)> step) : step_(std::move(step)) {}
    ~Follower() { stop(); }
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    void show(std::string_view body) {
        if (!start()) {
            step_(body);
            return;
        }
        std::lock_guard lock(mu_);
        shown_ = body;
        ++asked_;
        cv_.notify_all();
    }

    // Once everything shown has been taken in; no more is shown after.
    void stop() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
        noThread_ = true;
    }

private:
    bool start() {
        if (thread_.joinable()) return true;
        if (noThread_) return false;
        try {
            thread_ = std::thread([this] { work(); });
            return true;
        } catch (const std::exception&) {
            noThread_ = true;
            return false;
        }
    }

    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stopping_ || done_ != asked_; });
            if (done_ == asked_) return;
            const std::string_view body = shown_;
            const std::uint64_t n = asked_;
            lock.unlock();
            step_(body);
            lock.lock();
            done_ = n;
        }
    }

    std::function<void(std::string_view)> step_;
    std::thread thread_;
    bool noThread_ = false;  // none could be had, or it has been stopped
    std::mutex mu_;
    std::condition_variable cv_;
    std::string_view shown_;              // under mu_: the latest body shown
    std::uint64_t asked_ = 0, done_ = 0;  // under mu_: bodies shown, and taken in full
    bool stopping_ = false;               // under mu_
};

// writeFileSafe for the data file, done while the body arrives: the body is checked as it comes
// and, from its first value's first byte on, written to a temporary file of the save's own (a
// fresh name beside the file the data file's links lead to, created exclusively, no link
// followed); `place` cuts that file at the value's end, flushes it and renames it over the data
// file. Given up, or destroyed unplaced, it removes the temporary file, and the data file stays as
// it was.
// The checking and the writing each run on a thread of their own, beside each other and beside
// the reading of the body.
class DataSave : public BodyWatch {
public:
    ~DataSave() override {
        checking_.stop();
        writing_.stop();
        giveUp();
    }

    void more(std::string_view body) override {
        checking_.show(body);
        writing_.show(body);
    }

    // The whole body: whether its first value is well-formed, every byte of it then written.
    bool last(std::string_view body) {
        checking_.stop();
        writing_.stop();
        if (recheck_) {
            check_ = json::Check(true);
            bad_ = false;
        }
        if (check_.feed(body, true) != json::Check::Status::Value) return false;
        write(body.substr(0, check_.end()));
        return true;
    }
    std::string_view value(std::string_view body) const {
        return body.substr(check_.begin(), check_.end() - check_.begin());
    }
    bool plain() const { return check_.plain(); }

    // Caller holds dataMu. Where the data file's links have come to lead elsewhere meanwhile, the
    // value is written there whole instead.
    Failure place(std::string_view value) {
        if (!error_ && !file_) open();
        if (!error_ && writtenPath(dataPath()) != target_) {
            giveUp();
            return writeFileSafe(dataPath(), value);
        }
        if (!error_) error_ = file_->finish(value.size());
        if (!error_) error_ = platform::replaceFile(tmp_, *target_);
        if (error_) {
            giveUp();
            return error_;
        }
        file_.reset();
        placed_ = true;
        return {};
    }

    void giveUp() {
        file_.reset();
        if (placed_ || tmp_.empty()) return;
        std::error_code ec;
        fs::remove(tmp_, ec);
        tmp_.clear();
    }

private:
    // On the checking thread, until last. A check that fails there (memory) is done again, whole,
    // by last.
    void check(std::string_view body) {
        if (recheck_) return;
        try {
            if (check_.feed(body, false) == json::Check::Status::Bad) bad_ = true;
        } catch (const std::exception&) {
            recheck_ = true;
            bad_ = true;
        }
    }

    // On the writing thread, until last: every byte so far from the first that is not white space,
    // the value's first; what runs past the value's end is cut when it is placed. Nothing more once
    // the check has found the body wrong.
    void write(std::string_view body) {
        if (error_ || bad_) return;
        try {
            if (!start_) {
                auto at = body.find_first_not_of(" \t\n\r", scanned_);
                scanned_ = body.size();
                if (at == std::string_view::npos) return;
                start_ = written_ = at;
            }
            if (body.size() <= written_) return;
            if (!file_) open();
            if (!error_) error_ = file_->append(body.substr(written_));
            written_ = body.size();
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }

    // The temporary file, as writeFileSafe makes its own.
    void open() {
        std::error_code ec;
        fs::create_directories(dataPath().parent_path(), ec);
        if (ec) {
            error_ = ec.message();
            return;
        }
        target_ = writtenPath(dataPath());
        if (!target_) {
            error_ = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
            return;
        }
        for (int n = 0; n < kTempTries; ++n) {
            auto tmp = tempName(*target_, ".tmp");
            if (!tmp) {
                error_ = "no random bytes for a temporary name";
                return;
            }
            file_ = std::make_unique<platform::PieceFile>(*tmp);
            error_ = file_->opened;
            if (!error_) {
                tmp_ = *tmp;
                return;
            }
            if (!error_.is(Failure::Kind::Taken)) break;
        }
        file_.reset();
    }

    // The checking thread's, then last's.
    json::Check check_{true};
    bool recheck_ = false;
    std::atomic<bool> bad_ = false;  // the check found the body wrong, or failed

    // The writing thread's, then last's and place's.
    std::optional<fs::path> target_;  // where the data file's links led when the file was made
    fs::path tmp_;                    // the temporary file, while it is ours to remove
    std::unique_ptr<platform::PieceFile> file_;
    bool placed_ = false;
    Failure error_;  // the first failure of the writes; the save then fails
    std::optional<std::size_t> start_;
    std::size_t scanned_ = 0, written_ = 0;

    // Declared last: they stop before what they use goes.
    Follower checking_{[this](std::string_view body) { check(body); }};
    Follower writing_{[this](std::string_view body) { write(body); }};
};

bool isDay(std::string_view day) {
    if (day.size() != 10) return false;
    for (std::size_t i = 0; i < day.size(); ++i) {
        bool hyphen = i == 4 || i == 7;
        if (hyphen ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
    }
    return true;
}

}  // namespace

fs::path dataPath() { return platform::configDir() / "data.json"; }
fs::path backupDir() { return platform::configDir() / "backups"; }

fs::path outputDir() {
    fs::path dir = platform::documentsDir() / platform::u8path(app.Folder);
    std::error_code ec;
    fs::create_directories(dir, ec);  // the write that follows reports a failure
    return dir;
}

WindowKey windowKey() {
    const fs::path path = platform::configDir() / "window.key";
    if (auto text = readFile(path)) {
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        if (text->size() == 2 * kWindowKeyBytes &&
            text->find_first_not_of("0123456789abcdef") == std::string::npos) {
            platform::makePrivateFile(path);
            return {*text, false};
        }
    }
    auto bytes = platform::randomBytes(kWindowKeyBytes);
    if (!bytes) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : *bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    if (writeFileSafe(path, hex + "\n", true)) return {};
    return {hex, true};
}

void trimBackups() {
    std::vector<fs::path> names;
    std::error_code ec;
    for (fs::directory_iterator it(backupDir(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename();
        if (platform::u8string(name).starts_with("data-")) names.push_back(name);
    }
    if (names.size() <= kBackupsKept) return;
    std::ranges::sort(names, {}, [](const fs::path& p) { return platform::u8string(p); });
    for (std::size_t i = 0; i + kBackupsKept < names.size(); ++i) {
        fs::remove(backupDir() / names[i], ec);  // a failed deletion still counts as done
    }
}

Outcome stateRoute(const Request&) {
    const Prefs prefs = loadPrefs();
    auto draft = storedJSON(draftPath());

    // Keys in ascending byte order. The data can be tens of megabytes: the reply is built in the
    // buffer it is read and compacted in, with the key in front and room behind for the rest.
    constexpr std::string_view head = "{\"data\":";
    std::string docs = ",\"docs\":" + json::write(platform::u8string(outputDir())) + ",\"draft\":";
    std::string_view draftText = draft ? std::string_view(*draft) : "null";
    std::string rest = ",\"folder\":" + json::write(std::string(app.Folder)) +
                       ",\"limit\":" + std::to_string(kBodyLimitBytes) +
                       ",\"prefs\":" + prefsJSON(prefs) + ",\"rev\":";
    std::string tail = ",\"version\":" + json::write(std::string(app.Version)) + "}";
    // The revision is taken before the bytes are read: were they newer, a save made from it is
    // refused and the window reads again, never the other way round.
    std::string rev;
    {
        std::lock_guard lock(dataMu);
        rev = json::write(currentRev());
    }
    // Our own file goes out as the system sends it, between the key and the rest.
    if (auto file = plainDataFile()) {
        Outcome out = okJSON(std::string(head));
        out.file = Response::FilePart{file, 0, file->size(),
                                      docs + std::string(draftText) + rest + rev +
                                          ",\"size\":" + std::to_string(file->size()) + tail};
        return out;
    }
    // And a byte for the line break the reply ends with.
    auto data = dataJSON(
        head, docs.size() + draftText.size() + rest.size() + rev.size() + tail.size() + 64);
    std::string out = data ? std::move(*data) : std::string(head) + "null";
    // The ledger's size as stored, so that a window warns of a full ledger before it has made
    // the ledger's text itself.
    const std::size_t size = data ? out.size() - head.size() : 0;
    // A file that is there and could not be handed over: the page must not take it for no ledger.
    if (!data) {
        std::error_code ec;
        if (fs::status(dataPath(), ec).type() != fs::file_type::not_found)
            out += readFile(dataPath()) ? ",\"dataError\":\"json\"" : ",\"dataError\":\"read\"";
    }
    out += docs;
    out += draftText;
    out += rest;
    out += rev;
    out += ",\"size\":" + std::to_string(size);
    out += tail;
    return okJSON(std::move(out));
}

namespace {

// The user's words for why a write of the data file failed.
const char* saveFault(std::string_view error) {
    switch (platform::writeFault(error)) {
        case platform::WriteFault::Full:
            return kSaveFull;
        case platform::WriteFault::Denied:
            return kSaveDenied;
        case platform::WriteFault::Other:
            break;
    }
    return kSaveError;
}

}  // namespace

std::shared_ptr<BodyWatch> dataWatch(const Request& head) {
    // A save made from an older revision is not watched: nothing is written for it, and the route
    // refuses it. One whose revision is overtaken while it arrives is refused there too.
    const std::string from = head.header("X-Rev");
    if (!from.empty()) {
        std::lock_guard lock(dataMu);
        if (from != currentRev()) return nullptr;
    }
    return std::make_shared<DataSave>();
}

Outcome dataRoute(const Request& req) {
    // Most of the body was checked and written as it came, when the transport let us watch it.
    auto save = std::dynamic_pointer_cast<DataSave>(req.watch);
    // A document that reaches the cut is one too large to save, whatever its bytes were.
    const char* const badBody = req.bodyCut ? kSaveTooLarge : kBodyError;
    const ErrorCode badCode = req.bodyCut ? ErrorCode::TooLarge : ErrorCode::Body;
    std::string_view value;
    bool plain;
    if (save) {
        if (!save->last(req.body)) {
            save->giveUp();
            return fail(badCode, badBody);
        }
        value = save->value(req.body);
        plain = save->plain();
    } else {
        json::Check check(true);
        if (check.feed(req.body, true) != json::Check::Status::Value) return fail(badCode, badBody);
        value = std::string_view(req.body.data() + check.begin(), check.end() - check.begin());
        plain = check.plain();
    }
    if (reachesTheCut(req, value)) {
        if (save) save->giveUp();
        return fail(ErrorCode::TooLarge, kSaveTooLarge);
    }
    // A caller that names no revision saves as before; its save still moves the revision on, so
    // no window that read the file earlier can overwrite it.
    const std::string from = req.header("X-Rev");
    const Stamp stamp = stampNow();  // before the lock: no code holds two
    std::lock_guard lock(dataMu);
    if (!from.empty() && from != currentRev()) {
        if (save) save->giveUp();
        return fail(ErrorCode::Stale, kSaveStale);
    }
    ++dataSaves;
    if (!keepDamaged(stamp.time)) {
        if (save) save->giveUp();
        return fail(ErrorCode::Failed, kSaveError);
    }
    if (auto err = save ? save->place(value) : writeFileSafe(dataPath(), value)) {
        dataMark.reset();
        return fail(writeCode(*err), saveFault(*err));
    }
    stored(value, plain, stamp);
    return okJSON("{\"ok\":true,\"rev\":" + json::write(revText()) + "}");
}

Result<StoredNow> storedNow() {
    std::lock_guard lock(dataMu);
    StoredNow out;
    out.rev = currentRev();
    std::error_code ec;
    if (fs::status(dataPath(), ec).type() == fs::file_type::not_found) return out;
    auto bytes = readFile(dataPath());
    if (!bytes) return std::unexpected(Failure(kSaveError));
    out.bytes = std::move(*bytes);
    return out;
}

Failure linkStored(const std::string& rev, const fs::path& to) {
    std::lock_guard lock(dataMu);
    if (rev != currentRev()) return Failure(kSaveStale, Failure::Kind::Stale);
    auto tmp = tempName(to, ".tmp");
    if (!tmp) return Failure(kSaveError);
    std::error_code ec;
    fs::create_hard_link(dataPath(), *tmp, ec);
    if (ec) {
        auto bytes = readFile(dataPath());
        if (!bytes) return Failure(kSaveError);
        if (auto err = platform::createExclusive(*tmp, *bytes, true, true)) return err;
    }
    if (auto err = platform::replaceFile(*tmp, to)) {
        fs::remove(*tmp, ec);
        return err;
    }
    return {};
}

std::string storedRev() {
    std::lock_guard lock(dataMu);
    return currentRev();
}

Failure replaceStored(const std::string& rev, std::string_view bytes) {
    const Stamp stamp = stampNow();
    std::lock_guard lock(dataMu);
    if (!rev.empty() && rev != currentRev()) return Failure(kSaveStale, Failure::Kind::Stale);
    ++dataSaves;
    if (!keepDamaged(stamp.time)) return Failure(kSaveError);
    if (auto err = writeFileSafe(dataPath(), bytes)) {
        dataMark.reset();
        return Failure(saveFault(*err));
    }
    stored(bytes, false, stamp);
    return {};
}

namespace {

// A window numbers its drafts ("X-Draft: <its mark> <n>"): nothing orders two of them on their
// way, and one sent before another must not land over it.
struct DraftMark {
    std::string from;
    std::uint64_t n = 0;
};

std::optional<DraftMark> draftMark(const Request& req) {
    const std::string h = req.header("X-Draft");
    const auto space = h.find(' ');
    if (space == 0 || space == std::string::npos || space > 64) return std::nullopt;
    DraftMark m{h.substr(0, space)};
    const char* const end = h.data() + h.size();
    auto [at, ec] = std::from_chars(h.data() + space + 1, end, m.n);
    if (ec != std::errc() || at != end) return std::nullopt;
    return m;
}

// Under draftMu: the number of the last draft written of each window that numbers its drafts, the
// latest first. Another window's draft, or one without a number, landing in between does not make
// an older one of the window good again.
std::vector<DraftMark> draftsWritten;
inline constexpr std::size_t kDraftWindows = 64;

}  // namespace

Outcome draftRoute(const Request& req) {
    auto value = bodyValue(req);
    if (!value) return fail(ErrorCode::Body, kBodyError);
    const auto mark = draftMark(req);
    std::lock_guard lock(draftMu);
    auto seen =
        mark ? std::ranges::find(draftsWritten, mark->from, &DraftMark::from) : draftsWritten.end();
    // Older than one of the same window's already written: that one held all this one did.
    if (seen != draftsWritten.end() && mark->n <= seen->n) return ok();
    if (auto err = writeFileSafe(draftPath(), *value)) return writeFailed(*err);
    if (!mark) return ok();
    if (seen != draftsWritten.end()) draftsWritten.erase(seen);
    draftsWritten.insert(draftsWritten.begin(), *mark);
    if (draftsWritten.size() > kDraftWindows) draftsWritten.pop_back();
    return ok();
}

Outcome backupsRoute(const Request&) {
    struct Found {
        std::string day;
        std::uintmax_t size;
        long long time;  // when it was written, in ms since 1970; 0 when unknown
    };
    std::vector<Found> found;
    std::error_code ec;
    for (fs::directory_iterator it(backupDir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeErr;
        if (it->symlink_status(typeErr).type() != fs::file_type::regular) continue;
        std::string name = platform::u8string(it->path().filename());
        if (name.size() < 10 || !name.starts_with("data-") || !name.ends_with(".json")) continue;
        std::error_code sizeErr, timeErr;
        auto size = it->file_size(sizeErr);
        auto written = it->last_write_time(timeErr);
        long long time = 0;
        if (!timeErr) {
            auto at = fs::file_time_type::clock::to_sys(written);
            time = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch())
                       .count();
        }
        found.push_back({name.substr(5, name.size() - 10), sizeErr ? 0 : size, time});
    }
    std::ranges::sort(found, std::ranges::greater{}, &Found::day);
    json::Value list = json::Value::array();
    for (auto& f : found) {
        json::Value item = json::Value::object();
        item["day"] = f.day;
        item["size"] = f.size;
        item["time"] = f.time;
        list.push_back(std::move(item));
    }
    return ok(list);
}

Outcome backupReadRoute(const Request& req) {
    auto body = readBody(req);
    if (!body) return fail(ErrorCode::NotFound, kNotFound);
    std::string day;
    if (!json::read(body->tree(), "day", day) || !isDay(day))
        return fail(ErrorCode::NotFound, kNotFound);
    // A regular file only: a link placed in the folder could lead anywhere.
    const fs::path path = backupDir() / platform::u8path("data-" + day + ".json");
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular)
        return fail(ErrorCode::NotFound, kNotFound);
    auto stored = storedJSON(path);
    if (!stored) return fail(ErrorCode::NotFound, kNotFound);
    return okJSON(std::move(*stored));
}
