// Load on the real host: for a while, many clients on loopback mix saves of 1 MiB documents,
// "/api/state", print jobs, preference writes and pings, each reply checked as it comes. At the end
// the data file must be one of the acknowledged saves, and the last one or one that overlapped it;
// every dated backup whole; the preferences holding every identifier that was acknowledged. Prints
// the figures (requests per second, peak memory) and exits 1 on any fault.
//
//   sorvel_load BIN [--seconds N] [--clients N] [--all] [--max-rss-mib N]
//
// --all adds the other routes (news, backups, drafts, CSV, Word and PDF exports, the kit page), for
// the race detector.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the given binary as a child in a throwaway folder, then runs one thread per Client, each
// with a Conn of its own, and gathers results in a shared Ledger behind one mutex. Documents are
// generated from a save number, so a check rebuilds the expected bytes from that number instead of
// keeping every megabyte sent. main starts the host, sends save 0 alone, runs and joins the
// clients and the memory sampler, and then reads the ledger without its lock. The data files are
// compared while the host still runs; its log is searched after it was told to quit. Wrong replies
// become ledger faults, end checks become failures, and either kind makes the exit code 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The exact length of what doc returns, not an upper bound: state() relies on it to find where the
// document ends inside a reply.
constexpr std::size_t kDocBytes = 1 << 20;
constexpr auto kReplyLimit = 60s;  // one request, however slow the build under test
const std::string kOK = "{\"ok\":true}\n";
// A save's answer also names the revision it made.
bool savedOK(const std::string& body) { return body.starts_with("{\"ok\":true,\"rev\":\""); }

// A file that can't be opened gives an empty string, which docNumber and the JSON parse below then
// reject, so a missing file shows up as a failed check.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary, so the file is flushed and closed before its mode is set. A script
// still open for writing could not be run. With exec the mode becomes 0700, replacing what was
// there.
void put(const fs::path& p, const std::string& bytes, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    if (exec) fs::permissions(p, fs::perms::owner_all);
}

std::string today() {
    std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&t));
    return buf;
}

// The document of save n: compact, page-safe and 1 MiB, the same every time for the same n.
std::string doc(std::uint64_t n) {
    // Seeded with n and reduced with a plain modulo: the engine's output is fixed by the C++
    // standard, so the same n gives the same letters on each call.
    std::mt19937_64 rng{n};
    std::string block;
    for (int i = 0; i < 64; ++i) block += static_cast<char>('a' + rng() % 26);
    // Whole 64-letter blocks are added while there is room for them and the closing two
    // characters, then 'z' fills the gap. For n = 0 the head is 14 bytes; 16383 blocks bring it to
    // 1048526, 48 'z' to 1048574, and the quote and brace to 1048576.
    std::string d = "{\"n\":" + std::to_string(n) + ",\"pad\":\"";
    while (d.size() + block.size() + 2 <= kDocBytes) d += block;
    // Can't underflow: the loop above adds a block only if the result stays at or below kDocBytes
    // - 2.
    d.append(kDocBytes - 2 - d.size(), 'z');
    return d + "\"}";
}

// The n of a document doc made, read from its first bytes.
std::optional<std::uint64_t> docNumber(std::string_view text) {
    // Reads the digits and checks nothing after them, so a number alone doesn't prove the text
    // whole. Callers that need that compare the text with doc(n).
    if (!text.starts_with("{\"n\":")) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t i = 5;
    // Digits start at index 5, after the opening key, and stop before index 25: 20 digits, as many
    // as the largest 64-bit number has.
    for (; i < text.size() && i < 25 && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    if (i == 5) return std::nullopt;
    return n;
}

// Binding port 0 lets the kernel pick an unused port. The acceptor closes on return, so that the
// host can bind the number itself.
unsigned short freePort() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// A default Reply means the exchange failed: status 0 matches none of the statuses the checks
// expect, so a lost connection is counted as a fault without separate handling.
struct Reply {
    int status = 0;  // 0: no answer
    std::string body;
    bool close = false;
};

// One keep-alive connection; every exchange has its own time limit.
class Conn {
public:
    explicit Conn(unsigned short port) : port_(port), stream_(ioc_) {}

    // Runs one blocking exchange on top of the asynchronous calls, because the stream's time limit
    // applies to those. It connects first if needed and doesn't retry: after an error it returns
    // an empty Reply, and the next send opens a new connection.
    Reply send(http::verb method, const std::string& target, const std::string& token,
               const std::optional<std::string>& body) {
        Reply out;
        if (!open_ && !connect()) return out;
        http::request<http::string_body> req{method, target, 11};
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        // An empty token leaves the header out altogether, as "/alive" and "/kit" are asked for.
        if (!token.empty()) req.set("X-Token", token);
        if (body) {
            req.set(http::field::content_type, "application/json");
            req.body() = *body;
        }
        req.keep_alive(true);
        req.prepare_payload();
        http::response_parser<http::string_body> parser;
        // Lifts Beast's default cap on the body, so a reply isn't refused for its size.
        parser.body_limit(boost::none);
        // Starts as an error so that success has to be reported by a completion handler.
        beast::error_code result = asio::error::timed_out;
        // Set once for both steps: writing the request and reading the whole reply share the one
        // limit.
        stream_.expires_after(kReplyLimit);
        http::async_write(stream_, req, [&](beast::error_code ec, std::size_t) {
            if (ec) {
                result = ec;
                return;
            }
            // The read starts from the write's completion, so it can't begin before the request is
            // out. buf_ is a member because a read may take in bytes beyond the current message,
            // and these belong to the next one.
            http::async_read(stream_, buf_, parser,
                             [&](beast::error_code ec2, std::size_t) { result = ec2; });
        });
        // run() leaves the context stopped once its work is done. Without the restart, the second
        // exchange would return at once with nothing sent.
        ioc_.restart();
        ioc_.run();
        if (result) {
            reset();
            return out;
        }
        out.status = parser.get().result_int();
        out.body = std::move(parser.get().body());
        out.close = !parser.get().keep_alive();
        // The host said it will close this connection, so it is dropped here and the next send
        // reconnects instead of writing to a dead socket.
        if (out.close) reset();
        return out;
    }

    // Also clears buf_, since bytes left from the old connection would otherwise be parsed as the
    // start of the next reply. A close error is ignored; the object can be used again, as the next
    // send connects anew.
    void reset() {
        beast::error_code ec;
        stream_.socket().close(ec);
        buf_.clear();
        open_ = false;
    }

private:
    bool connect() {
        beast::error_code result = asio::error::timed_out;
        // Connecting has a limit of its own, so a send that must connect first can take up to
        // twice kReplyLimit.
        stream_.expires_after(kReplyLimit);
        stream_.async_connect({asio::ip::make_address("127.0.0.1"), port_},
                              [&](beast::error_code ec) { result = ec; });
        ioc_.restart();
        ioc_.run();
        open_ = !result;
        return open_;
    }

    unsigned short port_;
    // Declared before stream_, which is built on it: members are constructed in this order and
    // destroyed in reverse.
    asio::io_context ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buf_;
    bool open_ = false;
};

// The host in a sandbox of its own, with stand-ins for the browser and the desktop's openers.
class Host {
public:
    explicit Host(const std::string& bin) : bin_(bin) {
        // mkdtemp replaces the six X's in place, so tmpl holds the real folder name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "sorvel-load-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
        root_ = tmpl;
        // The browser prints what it is asked to print: a PDF of 600 bytes, its trailer at the end.
        put(root_ / "bin" / "browser",
            "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) { head -c 578 "
            "/dev/zero; "
            "printf 'startxref\\n9\\n%%%%EOF\\n'; } > \"${a#--print-to-pdf=}\";; esac; done\n",
            true);
        // start() puts this bin folder first in PATH, so these two are found before the system's
        // own. Opening a file reports success and does nothing; dbus-send reports failure.
        put(root_ / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n", true);
        put(root_ / "bin" / "dbus-send", "#!/bin/sh\nexit 1\n", true);
        fs::create_directories(root_ / "Documents");
        port_ = freePort();
    }
    ~Host() {
        // A child that was already reaped must not be signalled, because its process number may
        // belong to another process by now.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            // Waits for the killed child to be gone, so that it can't write into the folder while
            // that is being removed.
            waitpid(pid_, nullptr, 0);
        }
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    bool start() {
        // The child gets this list instead of the caller's environment, so the user's own settings
        // and folders stay out of the run.
        std::vector<std::string> env = {
            "HOME=" + root_.string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "PATH=" + (root_ / "bin").string() + ":/usr/bin:/bin",
            "SORVEL_PORT=" + std::to_string(port_),
            "SORVEL_BROWSER=" + (root_ / "bin" / "browser").string(),
            "SORVEL_SITE=http://127.0.0.1:9",  // nothing listens there: the site is unreachable
            "TMPDIR=" + root_.string(),
        };
        // The sanitizers' options are passed through from the caller, so a run can tune an
        // instrumented build.
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        // Points into the strings of env, so it is built after the last push_back: a later one
        // could move the strings and leave these pointers dangling. The list must end with a null
        // pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {bin_.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error goes to the log file, emptied first; main searches it for sanitizer
        // reports at the end.
        posix_spawn_file_actions_addopen(&actions, 2, log().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        // Closes every descriptor from 3 up in the child, so it inherits none of this process's
        // files or sockets.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        int rc = posix_spawn(&pid_, bin_.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        // Polls about every 50 ms for up to a minute, with a new connection on each try.
        for (auto until = Clock::now() + 60s; Clock::now() < until;) {
            // Serving once it answers and has written down where, with the token a second start
            // of the user's would read.
            Conn c(port_);
            Reply r = c.send(http::verb::get, "/alive", "", std::nullopt);
            // Parsing with exceptions off turns a missing or half-written file into a value that
            // is not an object, and the loop simply tries again.
            std::ifstream in(root_ / "data" / "TavrelSorvel" / "running.json");
            auto running = nlohmann::json::parse(in, nullptr, false);
            if (r.status == 204 && running.is_object() &&
                running.value("addr", "") == "127.0.0.1:" + std::to_string(port_)) {
                // Set before any client thread exists and not changed afterwards, which is why the
                // clients can read it without a lock.
                token_ = running.value("token", "");
                return true;
            }
            // The child ended during startup. This waitpid has reaped it, and exited_ tells the
            // destructor so.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                exited_ = true;
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        // Out of time with the child still running; the destructor kills it.
        return false;
    }

    // Peak and current resident memory in KiB, from the process's status.
    std::pair<long, long> memory() const {
        // Both labels are six characters long; stol skips the blanks after them and stops at the
        // unit. If the process is gone, the result is two zeros.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        long peak = 0, now = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("VmHWM:")) peak = std::stol(line.substr(6));
            if (line.starts_with("VmRSS:")) now = std::stol(line.substr(6));
        }
        return {peak, now};
    }

    // The exit code within limit, or nullopt.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        for (auto until = Clock::now() + limit; Clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal is given as 128 plus its number, as shells do: SIGKILL, 9,
                // becomes 137.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
        }
        return std::nullopt;
    }

    fs::path config() const { return root_ / "data" / "TavrelSorvel"; }
    fs::path log() const { return root_ / "host.log"; }
    unsigned short port() const { return port_; }
    const std::string& token() const { return token_; }

private:
    std::string bin_;
    fs::path root_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string token_;
};

// start is taken before the request goes out and end after the reply is in, so the host handled an
// acknowledged save somewhere between the two.
struct Save {
    Clock::time_point start, end;
    bool acked = false;
};

// What every client shares: the record of saves and identifiers, the counts and the faults.
struct Ledger {
    // Guards everything below while clients run. main uses the fields without it before the
    // threads start and after they are joined.
    std::mutex mu;
    std::map<std::uint64_t, Save> saves;
    std::set<std::string> seenAcked;
    bool acceptAcked = false;
    std::map<std::string, long> counts;
    std::vector<std::string> faults;
    long faultCount = 0;

    // Takes mu itself, and std::mutex is not recursive, so a caller must have released the lock
    // first. All faults are counted, but the text of the first 20 is kept.
    void fault(const std::string& what) {
        std::lock_guard lock(mu);
        if (++faultCount <= 20) faults.push_back(what);
    }
};

std::string brief(const Reply& r) { return std::to_string(r.status) + " " + r.body.substr(0, 120); }

// One per thread, living on that thread, so conn_, rng_ and saves_ need no lock. The Host and the
// Ledger are borrowed and must outlive it.
class Client {
public:
    Client(int id, Host& host, Ledger& ledger, bool all)
        : id_(id),
          host_(host),
          ledger_(ledger),
          all_(all),
          conn_(host.port()),
          rng_(id * 7919 + 1) {}

    // The time is checked between requests, so a client may finish its last one after until.
    void run(Clock::time_point until) {
        for (long k = 0; Clock::now() < until; ++k) {
            // Now and then a fresh connection, as a new window would open one.
            if (k % 40 == 39) conn_.reset();
            // Out of 100 picks, 15 are saves, 15 state reads, 10 prints, 15 identifiers and 5
            // acceptances. The last 40 are pings, or with --all 15 pings and 25 of the other
            // routes.
            int pick = static_cast<int>(rng_() % 100);
            if (pick < 15)
                save();
            else if (pick < 30)
                state();
            else if (pick < 40)
                print();
            else if (pick < 55)
                seen(k);
            else if (pick < 60)
                accept();
            else if (pick < 75 || !all_)
                ping(pick % 2 == 0);
            else
                other(pick);
        }
    }

private:
    // Sends with the token and counts the request under op, answered or not. The lock is taken
    // after the reply is in; holding it during the exchange would make the clients take turns and
    // remove the load.
    Reply api(const char* op, http::verb method, const std::string& target,
              const std::optional<std::string>& body = std::nullopt) {
        Reply r = conn_.send(method, target, host_.token(), body);
        std::lock_guard lock(ledger_.mu);
        ++ledger_.counts[op];
        return r;
    }

    void expect(bool good, const char* op, const Reply& r) {
        if (!good) ledger_.fault(std::string(op) + ": " + brief(r));
    }

    void save() {
        // The client's number plus one fills the upper 32 bits and its own count the lower, so no
        // two clients share a number and none uses 0, which is main's first save. Client 0 starts
        // at 4294967297, client 1 at 8589934593.
        std::uint64_t n = (static_cast<std::uint64_t>(id_) + 1) << 32 | ++saves_;
        std::string body = doc(n);
        {
            std::lock_guard lock(ledger_.mu);
            // Recorded before the request is sent: another client may read this document back
            // before the reply to this save arrives, and state() looks the number up here.
            ledger_.saves[n].start = Clock::now();
        }
        Reply r = api("save", http::verb::post, "/api/data", body);
        expect(r.status == 200 && savedOK(r.body), "save", r);
        std::lock_guard lock(ledger_.mu);
        ledger_.saves[n].end = Clock::now();
        ledger_.saves[n].acked = r.status == 200;
    }

    // The stored document comes back whole: one of the saves begun so far, byte for byte.
    void state() {
        // The document starts at byte 8, after the opening key, and runs for kDocBytes. Saves
        // still in flight count as valid too, since the host may have stored one before its answer
        // came back.
        Reply r = api("state", http::verb::get, "/api/state");
        bool good = r.status == 200 && r.body.starts_with("{\"data\":");
        if (good) {
            auto n = docNumber(std::string_view(r.body).substr(8));
            {
                std::lock_guard lock(ledger_.mu);
                good = n && ledger_.saves.count(*n);
            }
            // The document is rebuilt outside the lock because making 1 MiB is slow. The second
            // compare runs only if the first matched, which proves the body is long enough for its
            // offset.
            good = good && r.body.compare(8, kDocBytes, doc(*n)) == 0 &&
                   r.body.compare(8 + kDocBytes, 9, ",\"docs\":\"") == 0;
        }
        expect(good, "state", r);
    }

    void print() {
        std::string job = R"({"data":{"data":{"members":[],"entries":[]},"rec":"e)" +
                          std::to_string(id_) + R"("},"parts":["receipt"]})";
        Reply r = api("print", http::verb::post, "/api/print", job);
        expect(r.status == 200 && r.body == kOK, "print", r);
    }

    void seen(long k) {
        // The client's number and the loop counter make each identifier unique, for example
        // "c3-17", so a lost write can't be hidden by another one of the same name.
        std::string id = "c" + std::to_string(id_) + "-" + std::to_string(k);
        Reply r = api("prefs", http::verb::post, "/api/adseen", "{\"id\":\"" + id + "\"}");
        expect(r.status == 200 && r.body == kOK, "prefs", r);
        // Recorded once acknowledged, so the final check asks for nothing the host did not
        // confirm.
        if (r.status == 200) {
            std::lock_guard lock(ledger_.mu);
            ledger_.seenAcked.insert(id);
        }
    }

    void accept() {
        Reply r = api("prefs", http::verb::post, "/api/accept", "{}");
        expect(r.status == 200 && r.body == kOK, "accept", r);
        if (r.status == 200) {
            std::lock_guard lock(ledger_.mu);
            ledger_.acceptAcked = true;
        }
    }

    void ping(bool api) {
        // The parameter hides the method of the same name, hence this->api below.
        if (api) {
            Reply r = this->api("ping", http::verb::get, "/api/ping");
            expect(r.status == 200 && r.body == kOK, "ping", r);
        } else {
            // "/alive" is asked without a token, so it goes past api() and adds itself to the same
            // "ping" count.
            Reply r = conn_.send(http::verb::get, "/alive", "", std::nullopt);
            {
                std::lock_guard lock(ledger_.mu);
                ++ledger_.counts["ping"];
            }
            expect(r.status == 204 && r.body.empty(), "alive", r);
        }
    }

    void other(int pick) {
        // pick runs from 75 to 99 here, so each case gets 3 of the 25 values, except case 3, which
        // gets 4 (75, 83, 91 and 99).
        switch (pick % 8) {
            case 0: {
                Reply r = api("news", http::verb::get, "/api/news");
                // An error is the right answer here: start() gave the host a site address that
                // nothing listens on.
                expect(r.status == 200 && r.body.find("\"error\":true") != std::string::npos,
                       "news", r);
                break;
            }
            case 1: {
                Reply r = api("backups", http::verb::get, "/api/backups");
                // Today's backup is expected at the head of the list; it exists because main's
                // first save went in before any client started.
                expect(r.status == 200 && r.body.starts_with("[{\"day\":\"" + today()), "backups",
                       r);
                break;
            }
            case 2: {
                Reply r = api("draft", http::verb::post, "/api/draft",
                              "{\"draft\":" + std::to_string(id_) + "}");
                expect(r.status == 200 && r.body == kOK, "draft", r);
                break;
            }
            case 3: {
                Reply r =
                    api("csv", http::verb::post, "/api/csv", R"({"name":"list","text":"a,b"})");
                expect(r.status == 200 && r.body.starts_with("{\"path\":"), "csv", r);
                break;
            }
            case 4: {
                Reply r = api(
                    "docx", http::verb::post, "/api/docx",
                    R"({"name":"report","doc":{"title":"t","blocks":[{"t":"p","runs":[{"text":"x"}]}]}})");
                expect(r.status == 200 && r.body.starts_with("{\"path\":"), "docx", r);
                break;
            }
            case 5: {
                Reply r = api("pdf", http::verb::post, "/api/pdf",
                              R"({"name":"receipt","data":{"rec":"e1"},"parts":["receipt"]})");
                expect(r.status == 200 && r.body.starts_with("{\"path\":"), "pdf", r);
                break;
            }
            case 6: {
                Reply r =
                    conn_.send(http::verb::get, "/kit?job=00000000000000000000", "", std::nullopt);
                {
                    std::lock_guard lock(ledger_.mu);
                    ++ledger_.counts["kit"];
                }
                // Here the refusal is the expected reply: a 404 whose text ends with a newline.
                expect(r.status == 404 && r.body.ends_with("\n"), "kit", r);
                break;
            }
            default: {
                Reply r = api("backupread", http::verb::post, "/api/backupread",
                              "{\"day\":\"" + today() + "\"}");
                // Checks that the backup begins like one of doc's documents; main compares whole
                // files at the end.
                expect(r.status == 200 && docNumber(r.body).has_value(), "backupread", r);
            }
        }
    }

    int id_;
    Host& host_;
    Ledger& ledger_;
    bool all_;
    Conn conn_;
    std::mt19937_64 rng_;
    std::uint32_t saves_ = 0;
};

// Exit code 2 sets a wrong command line apart from a failed run, which gives 1.
int usage() {
    std::fprintf(stderr,
                 "usage: sorvel_load BIN [--seconds N] [--clients N] [--all] [--max-rss-mib N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string bin = argv[1];
    int seconds = 30, clients = 8;
    long maxRssMiB = 512;
    bool all = false;
    // An option that lacks its value fails the i + 1 test and falls through to the usage text,
    // like an unknown one.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--all")
            all = true;
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::stoi(argv[++i]);
        else if (a == "--clients" && i + 1 < argc)
            clients = std::stoi(argv[++i]);
        else if (a == "--max-rss-mib" && i + 1 < argc)
            maxRssMiB = std::stol(argv[++i]);
        else
            return usage();
    }
    // An ignored signal stays ignored across exec, so the host started below begins with SIGPIPE
    // ignored as well.
    signal(SIGPIPE, SIG_IGN);

    Host host(bin);
    if (!host.start()) {
        std::fprintf(stderr, "load: the host did not start\n%s", slurp(host.log()).c_str());
        return 1;
    }
    Ledger ledger;
    std::vector<std::string> failures;

    // A first save that surely lands: the day's backup is made of it.
    {
        Conn c(host.port());
        // Number 0 belongs to no client. The reference stays valid because std::map doesn't move
        // its entries, and no lock is needed while this is the sole thread.
        auto& first = ledger.saves[0];
        first.start = Clock::now();
        Reply r = c.send(http::verb::post, "/api/data", host.token(), doc(0));
        first.end = Clock::now();
        first.acked = r.status == 200 && savedOK(r.body);
        if (!first.acked) failures.push_back("the first save: " + brief(r));
    }
    // Kept so that the backup check below can tell whether midnight passed during the run.
    const std::string day = today();

    std::atomic<bool> running = true;
    // A plain long is enough: the sampler alone touches it until it is joined, and main reads it
    // after that.
    long rssMax = 0;
    std::thread sampler([&] {
        while (running) {
            rssMax = std::max(rssMax, host.memory().second);
            std::this_thread::sleep_for(100ms);
        }
    });
    auto begin = Clock::now();
    auto until = begin + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    // Each thread takes c by value, since the loop goes on changing it. The rest is by reference
    // and outlives the threads, which are joined below.
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] { Client(c, host, ledger, all).run(until); });
    for (auto& t : threads) t.join();
    double took = std::chrono::duration<double>(Clock::now() - begin).count();
    running = false;
    sampler.join();
    auto [peakKiB, nowKiB] = host.memory();
    peakKiB = std::max(peakKiB, rssMax);  // the kernel's peak lags a little behind its samples

    // The data file: one acknowledged save, and none that began after it was acknowledged.
    std::string stored = slurp(host.config() / "data.json");
    auto n = docNumber(stored);
    // The latest start among acknowledged saves. With A from 0 to 2 s and B from 1 to 3 s,
    // lastStart is 1 and either may be on disk, as they overlapped. Add C starting at 2.5 s, and
    // A, over at 2 s, must have been replaced.
    Clock::time_point lastStart{};
    for (auto& [k, s] : ledger.saves)
        if (s.acked) lastStart = std::max(lastStart, s.start);
    // The order matters: the number must exist before it is looked up, and the branches after this
    // one can index saves knowing that the entry is there.
    if (!n || !ledger.saves.count(*n) || stored != doc(*n))
        failures.push_back("data.json holds " + std::to_string(stored.size()) +
                           " bytes that no save sent");
    else if (!ledger.saves[*n].acked)
        failures.push_back("data.json holds a save that was not acknowledged");
    else if (ledger.saves[*n].end < lastStart)
        failures.push_back("data.json holds a save that a later one should have replaced");

    // Every dated backup whole; today's, made of the first save, unless the day turned meanwhile.
    int backups = 0;
    std::error_code ec;
    // With the error_code forms a missing folder ends the loop instead of throwing, and the count
    // of 0 is reported below.
    for (fs::directory_iterator it(host.config() / "backups", ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto& e = *it;
        ++backups;
        std::string b = slurp(e.path());
        auto bn = docNumber(b);
        if (!bn || !ledger.saves.count(*bn) || b != doc(*bn) || !ledger.saves[*bn].acked)
            failures.push_back(e.path().filename().string() + " is not one acknowledged save");
    }
    if (day == today() && slurp(host.config() / "backups" / ("data-" + day + ".json")) != doc(0))
        failures.push_back("today's backup is not the day's first save");
    if (backups == 0) failures.push_back("no dated backup");

    // The preferences: every identifier acknowledged, and the terms accepted if that was.
    auto prefs = nlohmann::json::parse(slurp(host.config() / "prefs.json"), nullptr, false);
    std::size_t missing = 0;
    // If "seen" is absent, indexing adds a null in its place, which is not an object either and so
    // counts as missing too.
    for (const auto& id : ledger.seenAcked)
        if (!prefs.is_object() || !prefs["seen"].is_object() ||
            prefs["seen"].value(id, false) != true)
            ++missing;
    if (missing)
        failures.push_back(std::to_string(missing) +
                           " acknowledged identifiers missing from prefs.json");
    if (ledger.acceptAcked && (!prefs.is_object() || prefs.value("accepted", false) != true))
        failures.push_back("the terms were accepted, prefs.json says otherwise");

    // Still serving, and ending as asked.
    {
        Conn c(host.port());
        Reply r = c.send(http::verb::post, "/api/quit", host.token(), "{}");
        if (r.status != 200) failures.push_back("quit after the load: " + brief(r));
        auto code = host.waitExit(10s);
        // code is an optional, and an empty one is unequal to 0, so running out of time fails here
        // just like a non-zero exit or a signal.
        if (code != 0) failures.push_back("the host did not end cleanly after the load");
    }
    // Read after the wait because some reports, such as those on leaks, are written as the process
    // exits.
    std::string log = slurp(host.log());
    for (const char* report : {"ERROR: AddressSanitizer", "WARNING: ThreadSanitizer",
                               "runtime error:", "ERROR: LeakSanitizer"})
        if (log.find(report) != std::string::npos)
            failures.push_back(std::string("the host's log has ") + report);

    // Adds up the clients' requests; main's own first save and the quit are not in it.
    long total = 0;
    std::string mix;
    for (auto& [op, count] : ledger.counts) {
        total += count;
        mix += " " + op + "=" + std::to_string(count);
    }
    std::printf("load: %d clients, %.1f s, %ld requests, %.0f requests/s;%s\n", clients, took,
                total, total / took, mix.c_str());
    std::printf("load: host memory peak %.1f MiB, at the end %.1f MiB\n", peakKiB / 1024.0,
                nowKiB / 1024.0);
    // The number of saves includes save 0 and those that were not acknowledged.
    std::printf("load: %zu identifiers acknowledged, %zu saves, %d dated backups\n",
                ledger.seenAcked.size(), ledger.saves.size(), backups);
    // The peak is in KiB, hence the factor: the default of 512 MiB allows 524288 KiB, and that
    // exact figure still passes.
    if (peakKiB > maxRssMiB * 1024)
        failures.push_back("peak memory over " + std::to_string(maxRssMiB) + " MiB");
    // Turns the faults into one failure, so a single wrong reply is enough to fail the run.
    if (ledger.faultCount)
        failures.push_back(std::to_string(ledger.faultCount) + " replies were wrong or missing");
    for (auto& f : ledger.faults) std::printf("load: fault: %s\n", f.c_str());
    for (auto& f : failures) std::printf("load: FAILED: %s\n", f.c_str());
    // The log is shown on failure alone, cut to its first 20000 bytes.
    if (!log.empty() && !failures.empty())
        std::printf("load: the host's log:\n%s\n", log.substr(0, 20000).c_str());
    if (!failures.empty()) return 1;
    std::printf("load: passed\n");
    return 0;
}
