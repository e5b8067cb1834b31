// Two computers, one ledger: the folder of single-writer files, the thread that keeps data.json
// folded with every computer's changes, and the routes that show and steer it. See sync.h.

#include "sync.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "app.h"
#include "files.h"
#include "json.h"
#include "platform.h"
#include "storage.h"
#include "sync_fold.h"

namespace {

// What the user reads. Nothing is lost in any of these: the ledger stays in data.json and the
// changes not yet written wait in the configuration folder.
constexpr const char* kGone =
    "תיקיית הסנכרון לא נמצאה. חברו את הכונן או בחרו אותה שוב; השינויים נשמרים במחשב הזה "
    "ויישלחו כשהתיקייה תחזור.";
constexpr const char* kDenied =
    "אין הרשאה לכתוב בתיקיית הסנכרון. אשרו כתיבה בה; השינויים נשמרים במחשב הזה עד אז.";
constexpr const char* kFull =
    "אין מקום פנוי בכונן של תיקיית הסנכרון. פנו מקום; השינויים נשמרים במחשב הזה עד אז.";
constexpr const char* kWriteFailed =
    "הכתיבה לתיקיית הסנכרון לא הצליחה. השינויים נשמרים במחשב הזה וננסה שוב.";
constexpr const char* kLocalFailed =
    "לא הצלחנו לשמור את מצב הסנכרון בתיקיית הנתונים של התוכנה. פנו מקום בדיסק; ננסה שוב.";
constexpr const char* kCopied =
    "הסנכרון נעצר: מחשב אחר כותב בתיקייה בשם המחשב הזה, כנראה כי תיקיית הנתונים של התוכנה "
    "הועתקה אליו. נתקו את הסנכרון בשני המחשבים וחברו כל אחד מחדש: כל מחשב יקבל זהות משלו.";
constexpr const char* kJoin =
    "בתיקייה הזאת כבר יש פנקס. לפני שמצטרפים אליו, נשמר קובץ גיבוי של "
    "הפנקס שבמחשב הזה, והפנקס שבתיקייה יחליף אותו.";
constexpr const char* kNotArrived =
    "בתיקייה יש כבר מחשב אחר, אבל הפנקס שלו עוד לא הגיע במלואו. חכו דקה ונסו שוב.";
constexpr const char* kNoFolder = "בחרו תיקייה קיימת.";
constexpr const char* kNoLedger = "לא הצלחנו לקרוא את הפנקס השמור.";
constexpr const char* kBackupFailed =
    "לא הצלחנו לשמור קובץ גיבוי של הפנקס שבמחשב הזה, ולכן לא הצטרפנו. נסו שוב.";
constexpr const char* kNotConnected = "המחשב הזה לא מחובר לתיקיית סנכרון.";
constexpr const char* kNoItem = "הפריט כבר לא ברשימה לבדיקה.";
constexpr const char* kNoChooser = "אין כאן חלון לבחירת תיקייה: הקלידו את הנתיב.";
constexpr const char* kPickTitle = "תיקייה משותפת לשני המחשבים";
constexpr const char* kBackupName = "גיבוי לפני הצטרפות לתיקייה משותפת";
constexpr const char* kDefaultName = "מחשב";

// A snapshot now and then: after this many ops folded since the last, or after any op once this
// long has passed.
constexpr std::uint64_t kSnapshotOps = 2000;
constexpr std::int64_t kSnapshotMs = 6 * 3600 * 1000LL;
constexpr int kIdBytes = 16;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path syncDir() { return platform::configDir() / "sync"; }
fs::path identPath() { return syncDir() / "computer.json"; }
fs::path statePath() { return syncDir() / "state.json"; }
fs::path knownPath() { return syncDir() / "known.json"; }
fs::path historyPath() { return syncDir() / "history.jsonl"; }

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool isId(std::string_view s) {
    return s.size() == 2 * kIdBytes && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string padded(std::uint64_t n, std::size_t width) {
    std::string s = std::to_string(n);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// A folder write's failure in the user's words.
const char* folderFault(std::string_view error) {
    switch (platform::writeFault(error)) {
        case platform::WriteFault::Full:
            return kFull;
        case platform::WriteFault::Denied:
            return kDenied;
        case platform::WriteFault::Other:
            break;
    }
    return kWriteFailed;
}

std::optional<json::Value> readJSON(const fs::path& p) {
    auto bytes = readFile(p);
    if (!bytes || !json::wholeValue(*bytes)) return std::nullopt;
    return json::parse(*bytes);
}

// The elements of the top-level array that member `key` of an object text holds; 0 when none.
std::size_t countOf(std::string_view ledger, std::string_view key) {
    auto body = json::Body::of(ledger);
    if (!body) return 0;
    auto raw = body->raw(key);
    if (!raw || !raw->starts_with('[')) return 0;
    std::size_t n = 0;
    int depth = 0;
    bool inString = false, escaped = false, any = false;
    for (char ch : *raw) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (ch == '\\')
                escaped = true;
            else if (ch == '"')
                inString = false;
            continue;
        }
        if (ch == '"') inString = true;
        if (ch == '[' || ch == '{')
            ++depth;
        else if (ch == ']' || ch == '}')
            --depth;
        else if (ch == ',' && depth == 1)
            ++n;
        if (depth >= 1 && ch != '[' && ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r')
            any = any || depth > 1 || (ch != ',' && ch != ']');
    }
    return any ? n + 1 : 0;
}

std::string settingsName(std::string_view ledger) {
    auto body = json::Body::of(ledger);
    if (!body) return "";
    auto raw = body->raw("settings");
    if (!raw) return "";
    std::string name;
    json::read(json::parse(*raw), "name", name);
    return name;
}

// ---- what only the sync thread touches ----

struct Peer {
    std::string name;
    std::string book;  // the ledger it keeps
    int slot = -1;
    std::int64_t seen = 0;  // the newest time of anything read from it
    std::string computerFile, coversFile;
    json::Value covers;  // its newest snapshot's covers record
    // Change files already folded, or found damaged, by name: their size then, so a file that
    // arrives whole later is read again.
    std::map<std::string, std::uintmax_t> read, bad;
    std::uint64_t acked = 0;  // how far it had folded our ops, by the newest of its ops read
};

struct Local {
    std::string id, name;  // this computer
    // The ledger this folder keeps, named by its first computer: a computer that connected to
    // the folder before the first one's files reached it keeps a ledger of its own, and the two
    // are never merged blind.
    std::string book;
    std::string folder;  // UTF-8; empty when not connected
    int slot = 0;
    fold::State state;
    fold::Hlc last;                 // this computer's clock
    std::vector<fold::Op> pending;  // ops not yet written to the folder
    std::set<std::string> written;  // names of our own files in the folder
    std::string stopped;            // why syncing stopped, when it has
    std::int64_t snapAt = 0;        // our last snapshot
    std::uint64_t sinceSnap = 0;    // ops folded since it
    std::string known;              // the ledger as last accounted for
    bool haveKnown = false;
    std::map<std::string, Peer> peers;
    // The round's faults: the folder's, and the files of others not yet whole.
    std::string fault;
    std::vector<std::string> damaged;
    std::vector<fold::Hlc> ahead;
    std::int64_t lastWrite = 0;  // when our last change file went out
    // Our files as we left them, size and time, this run: one found otherwise was written over by
    // another copy of this profile.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> left;
};

Local L;

// ---- what the routes read, under statusMu ----
std::mutex statusMu;
std::string statusText = "{\"folder\":null}";

// ---- the thread and its asks ----
std::mutex askMu;
std::condition_variable askCv;
std::deque<std::function<void()>> asks;  // under askMu
bool poked = false;                      // under askMu

template <class F>
Outcome ask(F f) {
    auto done = std::make_shared<std::promise<Outcome>>();
    auto answer = done->get_future();
    {
        std::lock_guard lock(askMu);
        asks.push_back([done, f = std::move(f)]() mutable { done->set_value(f()); });
    }
    askCv.notify_all();
    return answer.get();
}

// ---- keeping our own state ----

void loadIdent() {
    if (auto v = readJSON(identPath())) {
        std::string id, name;
        json::read(*v, "id", id);
        json::read(*v, "name", name);
        if (isId(id)) {
            L.id = id;
            L.name = name.empty() ? kDefaultName : name;
            return;
        }
    }
    auto bytes = platform::randomBytes(kIdBytes);
    L.id = bytes ? hex(*bytes) : "";
    L.name = kDefaultName;
}

Failure saveIdent() {
    platform::makePrivateDir(syncDir());
    return writeFileSafe(identPath(), json::write({{"id", L.id}, {"name", L.name}}), true);
}

Failure saveState() {
    json::Value pending = json::Value::array();
    for (const auto& op : L.pending) pending.push_back(fold::toLine(op));
    json::Value written = json::Value::array();
    for (const auto& w : L.written) written.push_back(w);
    json::Value v{{"folder", L.folder},      {"slot", L.slot},     {"book", L.book},
                  {"clock", L.last.text()},  {"pending", pending}, {"written", written},
                  {"stopped", L.stopped},    {"snapAt", L.snapAt}, {"sinceSnap", L.sinceSnap},
                  {"lastWrite", L.lastWrite}};
    // The fold's state, the bulk of it, goes in as its own text.
    std::string text = json::write(v);
    text.insert(text.size() - 1, ",\"fold\":" + L.state.toText());
    platform::makePrivateDir(syncDir());
    return writeFileSafe(statePath(), text, true);
}

// A write to our own configuration folder that failed: said in the status, tried again later.
void keep(Failure f) {
    if (f) L.fault = kLocalFailed;
}

void loadState() {
    auto v = readJSON(statePath());
    if (!v || !v->is_object()) return;
    std::string folder;
    json::read(*v, "folder", folder);
    const json::Value* f = json::field(*v, "fold");
    auto state = f ? fold::State::fromJson(*f) : std::nullopt;
    if (folder.empty() || !state) return;
    L.folder = folder;
    L.state = std::move(*state);
    long long n = 0;
    if (json::read(*v, "slot", n)) L.slot = int(n);
    std::string clock;
    json::read(*v, "clock", clock);
    if (auto h = fold::Hlc::parse(clock)) L.last = *h;
    if (const json::Value* p = json::field(*v, "pending"); p && p->is_array())
        for (const auto& line : *p)
            if (line.is_string())
                if (auto op = fold::fromLine(line.get<std::string>())) L.pending.push_back(*op);
    if (const json::Value* w = json::field(*v, "written"); w && w->is_array())
        for (const auto& name : *w)
            if (name.is_string()) L.written.insert(name.get<std::string>());
    json::read(*v, "stopped", L.stopped);
    json::read(*v, "book", L.book);
    long long t = 0;
    if (json::read(*v, "snapAt", t)) L.snapAt = t;
    if (json::read(*v, "sinceSnap", t)) L.sinceSnap = std::uint64_t(t);
    if (json::read(*v, "lastWrite", t)) L.lastWrite = t;
    if (auto known = readFile(knownPath())) {
        L.known = std::move(*known);
        L.haveKnown = true;
    }
}

// The ledger as accounted for: the data file's own bytes when it still stands at rev (a link to
// them, nothing copied), else a copy.
void keepKnown(std::string ledger, const std::string& rev) {
    L.known = std::move(ledger);
    L.haveKnown = true;
    if (!rev.empty() && !linkStored(rev, knownPath())) return;
    keep(writeFileSafe(knownPath(), L.known, true));
}

// Every op folded, in a few words each, for a record's history.
void remember(std::span<const fold::Op> ops) {
    if (ops.empty()) return;
    std::string lines;
    for (const auto& op : ops) {
        json::Value fields = json::Value::object();
        for (const auto& f : op.fields) fields[f.name] = f.value;
        const char* kind = op.kind == fold::Op::Kind::Make   ? "make"
                           : op.kind == fold::Op::Kind::Drop ? "drop"
                                                             : "edit";
        lines += json::write({{"t", op.table},
                              {"i", op.id},
                              {"k", kind},
                              {"f", fields},
                              {"c", op.clock.computer},
                              {"a", op.at}});
        lines += '\n';
    }
    // Only ever added to, and only read here: a line cut short by a crash is passed over.
    std::ofstream out(historyPath(), std::ios::binary | std::ios::app);
    out << lines;
}

// ---- the folder ----

fs::path folderPath() { return platform::u8path(L.folder); }
fs::path ownDir() { return folderPath() / L.id; }

// Writes one file of ours into our folder, named first in our list so that the next look at the
// folder never takes it for another computer's.
std::optional<std::pair<std::uintmax_t, fs::file_time_type>> stamp(const fs::path& p) {
    std::error_code ec, tc;
    auto size = fs::file_size(p, ec);
    auto time = fs::last_write_time(p, tc);
    if (ec || tc) return std::nullopt;
    return std::pair{size, time};
}

Failure writeOwn(const std::string& name, std::string_view bytes) {
    L.written.insert(name);
    if (auto err = saveState()) return err;
    if (auto err = writeFileSafe(ownDir() / name, bytes)) return err;
    if (auto s = stamp(ownDir() / name)) L.left[name] = *s;
    return {};
}

bool skipName(const std::string& name) {
    // Half-written files: ours (".tmp"), and the sync services' own, which begin with a dot or
    // end in a temporary suffix.
    return name.empty() || name[0] == '.' || name[0] == '~' || name.ends_with(".tmp") ||
           name.ends_with(".partial") || name.ends_with(".part");
}

std::vector<std::string> namesIn(const fs::path& dir, bool dirs) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code te;
        const auto type = it->status(te).type();
        if (dirs ? type != fs::file_type::directory : type != fs::file_type::regular) continue;
        out.push_back(platform::u8string(it->path().filename()));
    }
    std::ranges::sort(out);
    return out;
}

// "changes-<first>-<last>.jsonl": the sequence numbers it holds.
std::optional<std::pair<std::uint64_t, std::uint64_t>> changeSeqs(std::string_view name) {
    if (!name.starts_with("changes-") || !name.ends_with(".jsonl")) return std::nullopt;
    name.remove_prefix(8);
    name.remove_suffix(6);
    auto dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::uint64_t a = 0, b = 0;
    auto pa = std::from_chars(name.data(), name.data() + dash, a);
    auto pb = std::from_chars(name.data() + dash + 1, name.data() + name.size(), b);
    if (pa.ec != std::errc() || pa.ptr != name.data() + dash || pb.ec != std::errc() ||
        pb.ptr != name.data() + name.size() || a == 0 || b < a)
        return std::nullopt;
    return std::pair{a, b};
}

std::string changeName(std::uint64_t first, std::uint64_t last) {
    return "changes-" + padded(first, 10) + "-" + padded(last, 10) + ".jsonl";
}

// Whether our own folder holds a file we never wrote: another copy of this computer's profile
// writes there under our id.
bool foreignInOwn() {
    for (const auto& name : namesIn(ownDir(), false)) {
        if (skipName(name)) continue;
        // Only names of our kinds count (a sync service's conflict copy of one among them): the
        // system and the services leave files of their own about (desktop.ini, Thumbs.db).
        const bool ours = name.starts_with("changes-") || name.starts_with("snapshot-") ||
                          name.starts_with("covers-") || name.starts_with("computer-");
        if (ours && !L.written.contains(name)) return true;
        auto was = L.left.find(name);
        if (was != L.left.end() && stamp(ownDir() / name) != was->second) return true;
    }
    return false;
}

// Reads the other computers' files: their names, their newest covers, and the ops of change files
// not read yet (those cut short or damaged are named in L.damaged and read again once they
// change). `marks` gets what to note as read once the ops are folded.
struct Mark {
    std::string peer, file;
    std::uintmax_t size;
};
std::vector<fold::Op> readPeers(std::vector<Mark>& marks) {
    std::vector<fold::Op> ops;
    L.damaged.clear();
    const auto folded = L.state.folded();
    for (const auto& id : namesIn(folderPath(), true)) {
        if (!isId(id) || id == L.id) continue;
        Peer& peer = L.peers[id];
        const fs::path dir = folderPath() / id;
        const auto names = namesIn(dir, false);
        for (const auto& name : names) {
            if (skipName(name)) continue;
            std::error_code ec;
            const auto size = fs::file_size(dir / name, ec);
            if (ec) continue;
            if (name.starts_with("computer-") && name.ends_with(".json")) {
                if (name <= peer.computerFile) continue;
                auto v = readJSON(dir / name);
                if (!v) continue;
                peer.computerFile = name;
                json::read(*v, "name", peer.name);
                json::read(*v, "book", peer.book);
                long long slot = -1, at = 0;
                if (json::read(*v, "slot", slot)) peer.slot = int(slot);
                if (json::read(*v, "at", at)) peer.seen = std::max(peer.seen, std::int64_t(at));
            } else if (name.starts_with("covers-") && name.ends_with(".json")) {
                if (name <= peer.coversFile) continue;
                auto v = readJSON(dir / name);
                if (!v || !v->is_object()) continue;
                peer.coversFile = name;
                peer.covers = *v;
                long long at = 0;
                if (json::read(*v, "at", at)) peer.seen = std::max(peer.seen, std::int64_t(at));
            } else if (auto seqs = changeSeqs(name); seqs && peer.book == L.book) {
                auto f = folded.find(id);
                if (f != folded.end() && seqs->second <= f->second) continue;
                auto was = peer.read.find(name);
                if (was != peer.read.end() && was->second == size) continue;
                // Found damaged at this size: read again only once it changes.
                auto wrong = peer.bad.find(name);
                if (wrong != peer.bad.end() && wrong->second == size) {
                    L.damaged.push_back(id + "/" + name);
                    continue;
                }
                auto text = readFile(dir / name);
                if (!text) continue;
                std::size_t bad = 0;
                auto got = fold::fromLines(*text, &bad);
                bool whole = bad == 0 && got.size() == seqs->second - seqs->first + 1;
                for (std::size_t i = 0; whole && i < got.size(); ++i)
                    whole = got[i].clock.computer == id && got[i].seq == seqs->first + i;
                if (!whole) {
                    L.damaged.push_back(id + "/" + name);
                    peer.bad[name] = size;
                    continue;
                }
                peer.bad.erase(name);
                for (auto& op : got) {
                    peer.seen = std::max(peer.seen, op.at);
                    for (const auto& [c, n] : op.seen)
                        if (c == L.id) peer.acked = std::max(peer.acked, n);
                    ops.push_back(std::move(op));
                }
                marks.push_back({id, name, size});
            }
        }
    }
    return ops;
}

// The newest covers record in the folder (any computer's, ours too) and its computer.
std::optional<std::pair<std::string, json::Value>> newestCovers() {
    std::optional<std::pair<std::string, json::Value>> best;
    std::string bestName;
    for (const auto& id : namesIn(folderPath(), true)) {
        if (!isId(id)) continue;
        for (const auto& name : namesIn(folderPath() / id, false)) {
            if (!name.starts_with("covers-") || !name.ends_with(".json") || skipName(name))
                continue;
            // The time in the name orders them across computers.
            if (best && name.substr(7) <= bestName.substr(7)) continue;
            auto v = readJSON(folderPath() / id / name);
            if (!v || !v->is_object()) continue;
            best = std::pair{id, *v};
            bestName = name;
        }
    }
    return best;
}

std::uint64_t coversOf(const json::Value& covers, const std::string& computer) {
    const json::Value* f = json::field(covers, "folded");
    long long n = 0;
    if (!f || !json::read(*f, computer, n) || n < 0) return 0;
    return std::uint64_t(n);
}

// Writes a snapshot of the folded ledger and then its covers record; our older ones go once the
// new one is whole.
Failure writeSnapshot(const std::string& ledger) {
    const std::int64_t at = std::max(nowMs(), L.snapAt + 1);
    const std::string stamp = padded(std::uint64_t(at), 13);
    std::string text = "{\"computer\":" + json::write(L.id) + ",\"state\":" + L.state.toText() +
                       ",\"ledger\":" + ledger + "}";
    if (auto err = writeOwn("snapshot-" + stamp + ".json", text)) return err;
    json::Value folded = json::Value::object();
    for (const auto& [c, n] : L.state.folded()) folded[c] = n;
    const fold::Hlc top = L.state.top();
    json::Value covers{{"computer", L.id},
                       {"book", L.book},
                       {"name", L.name},
                       {"at", at},
                       {"folded", folded},
                       {"top", top.text()},
                       {"last", top.wall},
                       {"synagogue", settingsName(ledger)},
                       {"members", countOf(ledger, "members")},
                       {"entries", countOf(ledger, "entries")}};
    if (auto err = writeOwn("covers-" + stamp + ".json", json::write(covers))) return err;
    L.snapAt = at;
    L.sinceSnap = 0;
    for (const auto& name : namesIn(ownDir(), false)) {
        if ((name.starts_with("snapshot-") || name.starts_with("covers-")) &&
            name.find(stamp) == std::string::npos && L.written.contains(name)) {
            std::error_code ec;
            if (fs::remove(ownDir() / name, ec)) L.written.erase(name);
            L.left.erase(name);
        }
    }
    return saveState();
}

Failure writeComputer() {
    const std::int64_t at = nowMs();
    return writeOwn(
        "computer-" + padded(std::uint64_t(at), 13) + ".json",
        json::write(
            {{"id", L.id}, {"name", L.name}, {"slot", L.slot}, {"book", L.book}, {"at", at}}));
}

// Our change files that every computer has folded and a snapshot holds: no one needs them.
void removeFolded() {
    auto covers = newestCovers();
    if (!covers) return;
    std::uint64_t upTo = coversOf(covers->second, L.id);
    // Every other computer must have folded a file: as the ops it made since say, or its own
    // snapshot.
    std::uint64_t acked = upTo;
    for (const auto& [id, peer] : L.peers)
        if (peer.book == L.book)
            acked = std::min(
                acked, std::max(peer.acked, peer.covers.is_object() ? coversOf(peer.covers, L.id)
                                                                    : std::uint64_t(0)));
    upTo = std::min(upTo, acked);
    bool gone = false;
    for (const auto& name : namesIn(ownDir(), false)) {
        auto seqs = changeSeqs(name);
        if (!seqs || seqs->second > upTo || !L.written.contains(name)) continue;
        std::error_code ec;
        if (fs::remove(ownDir() / name, ec)) {
            L.written.erase(name);
            L.left.erase(name);
            gone = true;
        }
    }
    if (gone) keep(saveState());
}

// ---- the round ----

using Extra = std::function<std::vector<fold::Op>(const fold::State&, fold::Clock&,
                                                  const std::string& ledger)>;

void publish();

// One transaction: this computer's saves since the ledger was last accounted for become ops, the
// extra ops (a review's answer) are added, the other computers' new ops are folded in, and the
// data file takes the result only while no save came meanwhile. Everything moves on together, or
// nothing does and the next round tries again. False when the data file had moved on.
bool account(const Extra& extra = {}) {
    auto cur = storedNow();
    if (!cur) {
        L.fault = kNoLedger;
        return true;
    }
    const bool folderThere = [] {
        std::error_code ec;
        return fs::is_directory(folderPath(), ec);
    }();
    fold::State s = L.state;
    fold::Clock clock(L.id, L.last);
    const std::int64_t now = nowMs();
    std::string ledger = cur->bytes.empty() ? L.known : cur->bytes;
    std::vector<fold::Op> mine;
    std::vector<Mark> marks;
    std::vector<fold::Op> theirs;
    if (folderThere) {
        if (foreignInOwn()) {
            L.stopped = kCopied;
            keep(saveState());
            return true;
        }
        theirs = readPeers(marks);
    }
    // Every computer of the folder counts before anything of ours is folded: a write of ours
    // is kept until each of them has seen it, so that one of theirs made apart is a clash.
    for (const auto& [id, peer] : L.peers)
        if (peer.book == L.book) s.meet(id);
    if (!cur->bytes.empty() && L.haveKnown && cur->bytes != L.known) {
        // The save's ops, folded onto the ledger as it stood before, as every other computer
        // will fold them.
        std::vector<fold::Op> ops;
        auto f = fold::save(L.known, cur->bytes, s, clock, now, &ops);
        if (!f) {
            L.fault = kNoLedger;
            return true;
        }
        ledger = std::move(f->ledger);
        mine = std::move(ops);
    }
    if (extra) {
        auto more = extra(s, clock, ledger);
        if (!more.empty()) {
            auto f = fold::fold(ledger, s, more, nullptr, now);
            if (!f) return true;
            ledger = std::move(f->ledger);
            for (auto& op : more) mine.push_back(std::move(op));
        }
    }
    if (!theirs.empty()) {
        auto f = fold::fold(ledger, s, theirs, &clock, now);
        if (!f) return true;
        ledger = std::move(f->ledger);
        L.ahead = f->clocksAhead;
    }
    if (ledger.empty()) return true;  // no ledger yet on either side
    const bool write = ledger != cur->bytes;
    if (write) {
        if (auto err = replaceStored(cur->rev, ledger)) {
            if (err.is(Failure::Kind::Stale)) return false;
            L.fault = *err;
            return true;
        }
    }
    L.state = std::move(s);
    L.last = clock.last();
    for (auto& op : mine) L.pending.push_back(op);
    for (const auto& m : marks) L.peers[m.peer].read[m.file] = m.size;
    L.sinceSnap += mine.size() + theirs.size();
    keep(saveState());
    keepKnown(ledger, write ? storedRev() : cur->rev);
    remember(mine);
    remember(theirs);
    return true;
}

// The ops waiting here go out as one change file.
void flushPending() {
    if (L.pending.empty()) return;
    std::error_code ec;
    if (!fs::is_directory(folderPath(), ec)) {
        L.fault = kGone;
        return;
    }
    const std::string name = changeName(L.pending.front().seq, L.pending.back().seq);
    // Our next file is there already: another copy of this profile wrote it.
    if (!nothingAt(ownDir() / name) && !L.written.contains(name)) {
        L.stopped = kCopied;
        keep(saveState());
        return;
    }
    if (auto err = writeOwn(name, fold::toLines(L.pending))) {
        L.fault = folderFault(*err);
        return;
    }
    L.pending.clear();
    L.lastWrite = nowMs();
    keep(saveState());
}

void round() {
    if (L.folder.empty() || !L.stopped.empty()) return;
    L.fault.clear();
    // A save that lands between the read and the write makes the round start over.
    for (int tries = 0; tries < 5 && !account(); ++tries) {
    }
    if (!L.stopped.empty()) return;
    flushPending();
    std::error_code ec;
    if (!fs::is_directory(folderPath(), ec)) {
        L.fault = kGone;
        return;
    }
    if (L.sinceSnap > 0 && (L.sinceSnap >= kSnapshotOps || nowMs() - L.snapAt >= kSnapshotMs) &&
        L.haveKnown)
        if (auto err = writeSnapshot(L.known)) L.fault = folderFault(*err);
    removeFolded();
}

// ---- the status the routes hand out ----

json::Value versionJSON(const fold::Version& v) {
    const auto p = L.peers.find(v.clock.computer);
    std::string name = v.clock.computer == L.id ? L.name : p != L.peers.end() ? p->second.name : "";
    return {{"value", v.value},
            {"dropped", v.dropped},
            {"computer", v.clock.computer},
            {"name", name},
            {"at", v.at}};
}

const char* reviewKind(const fold::ReviewItem& item) {
    switch (item.kind) {
        case fold::ReviewItem::Kind::Field:
            return "field";
        case fold::ReviewItem::Kind::Deleted:
            return "deleted";
        default:
            return "receipt";
    }
}

std::string reviewKey(const fold::ReviewItem& item) {
    return std::string(1, reviewKind(item)[0]) + "/" + item.table + "/" + item.id + "/" +
           item.field;
}

void publish() {
    json::Value v = json::Value::object();
    v["folder"] = L.folder.empty() ? json::Value() : json::Value(L.folder);
    v["computer"] = {{"id", L.id}, {"name", L.name}, {"slot", L.slot}};
    json::Value computers = json::Value::array();
    json::Value review = json::Value::array();
    if (!L.folder.empty()) {
        json::Value foreign = json::Value::array();
        for (const auto& [id, peer] : L.peers) {
            if (peer.book.empty()) continue;  // its name has not arrived yet
            json::Value c{
                {"id", id}, {"name", peer.name}, {"seen", peer.seen}, {"slot", peer.slot}};
            (peer.book == L.book ? computers : foreign).push_back(std::move(c));
        }
        // Computers of another ledger in the same folder: never folded in, only named.
        v["others"] = foreign;
        for (const auto& item : L.state.review()) {
            json::Value values = json::Value::array();
            for (const auto& ver : item.values) values.push_back(versionJSON(ver));
            review.push_back({{"key", reviewKey(item)},
                              {"kind", reviewKind(item)},
                              {"table", item.table},
                              {"id", item.id},
                              {"field", item.field},
                              {"values", values},
                              {"record", item.record}});
        }
    }
    v["computers"] = computers;
    v["waiting"] = L.pending.size();
    v["review"] = review;
    v["stopped"] = L.stopped.empty() ? json::Value() : json::Value(L.stopped);
    v["error"] = L.fault.empty() ? json::Value() : json::Value(L.fault);
    json::Value damaged = json::Value::array();
    for (const auto& d : L.damaged) damaged.push_back(d);
    v["damaged"] = damaged;
    json::Value ahead = json::Value::array();
    for (const auto& h : L.ahead) ahead.push_back({{"computer", h.computer}, {"wall", h.wall}});
    v["far"] = ahead;
    v["sent"] = L.lastWrite;
    std::lock_guard lock(statusMu);
    statusText = json::write(v);
}

std::string statusNow() {
    std::string text;
    {
        std::lock_guard lock(statusMu);
        text = statusText;
    }
    // The revision of the ledger beside it: a window that sees it move reads the ledger again.
    text.pop_back();
    return text + ",\"rev\":" + json::write(storedRev()) + "}";
}

// ---- connecting ----

json::Value describe(const json::Value& covers) {
    json::Value d = json::Value::object();
    for (const char* k : {"synagogue", "members", "entries", "last", "name"})
        if (const json::Value* f = json::field(covers, k)) d[k] = *f;
    return d;
}

void forget() {
    L.folder.clear();
    L.book.clear();
    L.state = fold::State();
    L.last = {};
    L.pending.clear();
    L.written.clear();
    L.stopped.clear();
    L.peers.clear();
    L.fault.clear();
    L.damaged.clear();
    L.ahead.clear();
    L.snapAt = 0;
    L.sinceSnap = 0;
    L.lastWrite = 0;
    L.left.clear();
    L.haveKnown = false;
    L.known.clear();
    std::error_code ec;
    fs::remove(statePath(), ec);
    fs::remove(knownPath(), ec);
}

Outcome connect(const std::string& folder, bool join) {
    const fs::path dir = platform::u8path(folder);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(dir, ec)) return fail(ErrorCode::NotFound, kNoFolder);
    const std::string previous = L.folder;
    // Our own files from an earlier connection to this folder are ours still.
    std::set<std::string> ours;
    for (const auto& name : namesIn(dir / L.id, false))
        if (!skipName(name)) ours.insert(name);
    // Who else is there, and the newest snapshot of theirs.
    bool others = false;
    std::optional<std::pair<std::string, json::Value>> newest;
    std::string newestName;
    std::set<int> slots;
    for (const auto& id : namesIn(dir, true)) {
        if (!isId(id) || id == L.id) continue;
        for (const auto& name : namesIn(dir / id, false)) {
            if (skipName(name)) continue;
            others = true;
            if (name.starts_with("computer-") && name.ends_with(".json")) {
                if (auto v = readJSON(dir / id / name)) {
                    long long slot = -1;
                    if (json::read(*v, "slot", slot) && slot >= 0) slots.insert(int(slot));
                }
            }
            if (!name.starts_with("covers-") || !name.ends_with(".json")) continue;
            if (newest && name.substr(7) <= newestName.substr(7)) continue;
            if (auto v = readJSON(dir / id / name); v && v->is_object()) {
                newest = std::pair{id, *v};
                newestName = name;
            }
        }
    }
    auto cur = storedNow();
    if (!cur) return fail(ErrorCode::Failed, kNoLedger);
    if (others && !newest) return fail(ErrorCode::Failed, kNotArrived);
    if (newest && !join) {
        Outcome out = fail(ErrorCode::Join, kJoin);
        out.detail = json::Value{{"ledger", describe(newest->second)}};
        return out;
    }
    std::string ledger;
    fold::State state;
    if (newest) {
        // The snapshot beside its covers record.
        const std::string stamp = newestName.substr(7, newestName.size() - 12);
        auto text = readFile(dir / newest->first / ("snapshot-" + stamp + ".json"));
        auto body = text ? json::Body::of(*text) : std::nullopt;
        auto raw = body ? body->raw("ledger") : std::nullopt;
        auto rawState = body ? body->raw("state") : std::nullopt;
        auto got = rawState ? fold::State::fromJson(json::parse(*rawState)) : std::nullopt;
        if (!raw || !got) return fail(ErrorCode::Failed, kNotArrived);
        if (!cur->bytes.empty() && !writeExport(kBackupName, app.Ext, cur->bytes))
            return fail(ErrorCode::Failed, kBackupFailed);
        ledger = std::string(*raw);
        state = std::move(*got);
    } else {
        ledger = cur->bytes.empty() ? "{}" : cur->bytes;
    }
    forget();
    L.folder = folder;
    L.written = ours;
    if (newest) {
        json::read(newest->second, "book", L.book);
    } else if (auto bytes = platform::randomBytes(kIdBytes)) {
        L.book = hex(*bytes);
    }
    L.state = std::move(state);
    L.last = L.state.top();
    L.last.computer = L.id;
    int slot = 0;
    if (newest) {
        // Our slot of an earlier connection stays; else the lowest one nobody holds.
        slot = -1;
        for (const auto& name : ours) {
            if (!name.starts_with("computer-")) continue;
            if (auto v = readJSON(dir / L.id / name)) {
                long long s = -1;
                if (json::read(*v, "slot", s) && s >= 0) slot = int(s);
            }
        }
        if (slot < 0)
            for (slot = 0; slots.contains(slot); ++slot) {
            }
    }
    L.slot = slot;
    if (auto err = writeComputer()) {
        const std::string why = folderFault(*err);
        forget();
        L.folder = previous.empty() ? "" : previous;
        if (!previous.empty()) loadState();
        return fail(writeCode(*err), why);
    }
    if (newest) {
        if (auto err = replaceStored("", ledger)) return fail(ErrorCode::Failed, *err);
        keepKnown(ledger, storedRev());
        keep(saveState());
        // The ops after the snapshot come in with the first round.
        round();
    } else {
        keepKnown(ledger, cur->bytes.empty() ? "" : cur->rev);
        if (auto err = writeSnapshot(ledger)) {
            const std::string why = folderFault(*err);
            forget();
            return fail(writeCode(*err), why);
        }
    }
    keep(saveState());
    (void)previous;
    return ok();
}

Outcome postSync(const json::Body& body) {
    const json::Value& tree = body.tree();
    std::string name;
    if (!json::read(tree, "name", name)) return fail(ErrorCode::Body, kBodyError);
    if (name.size() > 200) name.resize(200);
    auto folderRaw = body.raw("folder");
    if (!name.empty() && name != L.name) {
        L.name = name;
        if (auto err = saveIdent()) return writeFailed(*err);
        if (!L.folder.empty() && !folderRaw) {
            std::error_code ec;
            if (fs::is_directory(folderPath(), ec))
                if (auto err = writeComputer()) L.fault = folderFault(*err);
        }
    }
    if (folderRaw && *folderRaw == "null") {
        forget();
        // A profile found copied gets an id of its own: the other copy keeps the old one.
        if (auto bytes = platform::randomBytes(kIdBytes)) L.id = hex(*bytes);
        keep(saveIdent());
        return ok();
    }
    if (folderRaw) {
        std::string folder;
        bool join = false;
        if (!json::read(tree, "folder", folder) || !json::read(tree, "join", join))
            return fail(ErrorCode::Body, kBodyError);
        if (auto err = saveIdent()) return writeFailed(*err);
        return connect(folder, join);
    }
    return ok();
}

void work() {
    loadIdent();
    loadState();
    // Nothing is written for a computer that never connects.
    publish();
    for (;;) {
        std::deque<std::function<void()>> todo;
        {
            std::unique_lock lock(askMu);
            askCv.wait_for(lock, std::chrono::milliseconds(kSyncRoundMs),
                           [] { return poked || !asks.empty(); });
            todo.swap(asks);
            poked = false;
        }
        for (auto& f : todo) f();
        try {
            round();
        } catch (const std::exception& e) {
            L.fault = std::string(kWriteFailed) + " (" + e.what() + ")";
        }
        publish();
    }
}

std::atomic<bool> running{false};

}  // namespace

void startSync() {
    bool was = false;
    if (!running.compare_exchange_strong(was, true)) return;
    try {
        std::thread(work).detach();
    } catch (const std::exception&) {
        running = false;
    }
}

void syncSaved() {
    {
        std::lock_guard lock(askMu);
        poked = true;
    }
    askCv.notify_all();
}

Outcome syncRoute(const Request& req) {
    startSync();
    if (req.method == "POST") {
        auto body = readBody(req);
        if (!body || !isRecord(*body)) return fail(ErrorCode::Body, kBodyError);
        if (body->raw("folder") || body->raw("name")) {
            const std::string text(body->value());
            Outcome out = ask([text] {
                auto b = json::Body::of(text);
                Outcome o = postSync(*b);
                publish();
                return o;
            });
            if (out.error) return out;
        }
    }
    return okJSON(statusNow());
}

Outcome syncPickRoute(const Request&) {
    auto pick = platform::pickFolder(kPickTitle);
    if (pick.kind == platform::FolderPick::None) return fail(ErrorCode::Failed, kNoChooser);
    if (pick.kind == platform::FolderPick::Cancelled) return ok(json::Value{{"path", nullptr}});
    return ok(json::Value{{"path", platform::u8string(pick.path)}});
}

Outcome syncReviewRoute(const Request& req) {
    startSync();
    auto body = readBody(req);
    std::string key;
    long long take = -1;
    bool back = false;
    if (!body || !json::read(body->tree(), "key", key) || !json::read(body->tree(), "take", take) ||
        !json::read(body->tree(), "back", back))
        return fail(ErrorCode::Body, kBodyError);
    Outcome out = ask([key, take, back]() -> Outcome {
        if (L.folder.empty()) return fail(ErrorCode::Failed, kNotConnected);
        std::optional<fold::ReviewItem> item;
        for (auto& i : L.state.review())
            if (reviewKey(i) == key) item = i;
        if (!item || (take < 0 && !back)) return fail(ErrorCode::NotFound, kNoItem);
        bool made = false;
        bool done = false;
        for (int tries = 0; tries < 5 && !done; ++tries) {
            done = account([&](const fold::State& s, fold::Clock& clock, const std::string&) {
                std::vector<fold::Op> ops;
                // Bringing a deleted record back is taking its change over the deletion.
                auto op = fold::settle(*item, take >= 0 ? std::size_t(take) : 1, s, clock, nowMs());
                if (op) {
                    ops.push_back(std::move(*op));
                    made = true;
                }
                return ops;
            });
        }
        if (!made) return fail(ErrorCode::NotFound, kNoItem);
        flushPending();
        publish();
        return ok();
    });
    if (out.error) return out;
    return okJSON(statusNow());
}

Outcome syncHistoryRoute(const Request& req) {
    auto body = readBody(req);
    std::string table, id;
    if (!body || !json::read(body->tree(), "table", table) || !json::read(body->tree(), "id", id))
        return fail(ErrorCode::Body, kBodyError);
    auto text = readFile(historyPath()).value_or("");
    json::Value names = json::Value::object();
    {
        std::lock_guard lock(statusMu);
        auto st = json::parse(statusText);
        if (const json::Value* c = json::field(st, "computers"); c && c->is_array())
            for (const auto& p : *c) names[p.value("id", "")] = p.value("name", "");
        if (const json::Value* me = json::field(st, "computer"); me && me->is_object())
            names[me->value("id", "")] = me->value("name", "");
    }
    json::Value out = json::Value::array();
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) break;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!json::wholeValue(line)) continue;
        auto v = json::parse(line);
        if (v.value("t", "") != table || v.value("i", "") != id) continue;
        const std::string c = v.value("c", "");
        out.push_back({{"kind", v.value("k", "")},
                       {"fields", v.contains("f") ? v["f"] : json::Value::object()},
                       {"computer", c},
                       {"name", names.value(c, "")},
                       {"at", v.value("a", 0LL)}});
    }
    return ok(out);
}
