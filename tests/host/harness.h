#pragma once
// Process tests: the real host binary in a sandbox of its own (HOME and XDG folders in a temporary
// folder, a free port through SORVEL_PORT), with stand-ins for the browser, xdg-open, dbus-send,
// zenity and gio that record how they were called instead of opening anything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace harness {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeScript(const fs::path& p, const std::string& body) {
    writeFile(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// While it lives, a folder refuses new entries, renames and removals: a disk that refuses every
// write. For the owner by its mode; for root, whom modes do not stop, by the immutable flag where
// the file system has one. `held` tells whether it could.
class Refusing {
public:
    explicit Refusing(fs::path dir) : dir_(std::move(dir)) { held = set(true); }
    ~Refusing() {
        if (held) set(false);
    }
    Refusing(const Refusing&) = delete;
    bool held = false;

private:
    bool set(bool on) {
        if (geteuid() != 0) {
            std::error_code ec;
            fs::permissions(dir_, on ? fs::perms(0555) : fs::perms(0755), ec);
            return !ec;
        }
        int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    fs::path dir_;
};

// A port nothing listens on right now.
inline unsigned short freePort() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

struct Reply {
    int status = 0;  // 0: no answer
    std::map<std::string, std::string> headers;
    std::string body;
};

// One request on a fresh connection. `host` empty means the right Host header for the port.
inline Reply request(unsigned short port, std::string_view method, const std::string& target,
                     const std::map<std::string, std::string>& headers = {},
                     const std::string& body = "", std::string host = "",
                     std::chrono::milliseconds limit = 30s) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(limit);
    Reply out;
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    beast::flat_buffer buf;
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    bool head = method == "HEAD";
    if (head) parser.skip(true);
    stream.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](beast::error_code ec) {
        if (ec) return;
        http::async_write(stream, req, [&](beast::error_code ec2, std::size_t) {
            if (ec2) return;
            http::async_read(stream, buf, parser, [&](beast::error_code ec3, std::size_t) {
                if (ec3) return;
                auto& res = parser.get();
                out.status = res.result_int();
                for (auto& f : res)
                    out.headers[std::string(f.name_string())] = std::string(f.value());
                out.body = res.body();
            });
        });
    });
    ioc.run();
    return out;
}

class Host {
public:
    struct Options {
        bool browser = true;  // a stand-in browser; false: none to be found
        std::map<std::string, std::string> env{};
        std::optional<unsigned short> port{};  // SORVEL_PORT; a free one by default
        std::string browserScript{};  // shell body of the stand-in browser, recording by default
    };

    Host() : Host(Options{}) {}
    explicit Host(Options opt) {
        static std::mt19937_64 rng{std::random_device{}()};
        root_ = fs::temp_directory_path() / ("sorvel-test-" + std::to_string(rng()));
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "Documents");
        port_ = opt.port ? *opt.port : freePort();
        // One append per call, so a reader never sees half a record.
        std::string rec =
            "line=$(basename \"$0\"); for a in \"$@\"; do line=\"$line$(printf '\\t%s' \"$a\")\"; "
            "done; printf '%s\\n' \"$line\" >> " +
            callLog().string() + "\n";
        writeScript(root_ / "bin" / "xdg-open", rec);
        writeScript(root_ / "bin" / "dbus-send", rec + "exit 1\n");
        writeScript(root_ / "bin" / "zenity", rec);
        writeScript(root_ / "bin" / "gio", rec);
        if (opt.browser) writeScript(root_ / "bin" / "browser", rec + opt.browserScript);
        env_ = {
            {"HOME", root_.string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
            {"SORVEL_PORT", std::to_string(port_)},
            {"SORVEL_BROWSER", opt.browser ? (root_ / "bin" / "browser").string()
                                           : (root_ / "bin" / "missing").string()},
            {"SORVEL_SITE", "http://127.0.0.1:9"},
            {"TMPDIR", root_.string()},
        };
        for (auto& [k, v] : opt.env) env_[k] = v;
    }

    Host(const Host&) = delete;
    ~Host() {
        stop();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts this copy of the program instead of the one built, from the next start() on.
    void useProgram(const fs::path& program) { bin_ = program.string(); }

    // Starts the binary, or starts it again once the last one has ended, on the same folders.
    void start() {
        status_.reset();
        std::vector<std::string> envs;
        for (auto& [k, v] : env_) envs.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string bin = bin_;
        char* argv[] = {bin.data(), nullptr};
        started_ = std::chrono::steady_clock::now();
        // Only the standard streams go along: a listener of the test left open in the child would
        // keep its port taken.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        int rc = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0);
    }

    // Starts and waits until the host serves on the default port; reads the token.
    void startServing() {
        start();
        ASSERT_TRUE(waitServing(port_)) << "the host did not serve on its port";
    }

    // Waits until the host answers on port and has written down that it serves there; reads the
    // token from that file, as a second start of the user's would.
    bool waitServing(unsigned short port, std::chrono::milliseconds limit = 10s) {
        auto until = std::chrono::steady_clock::now() + limit;
        const std::string addr = "\"addr\":\"127.0.0.1:" + std::to_string(port) + "\"";
        while (std::chrono::steady_clock::now() < until) {
            Reply r = request(port, "GET", "/alive", {}, "", "", 2s);
            std::string running = readFile(configDir() / "running.json");
            if (r.status == 204 && running.find(addr) != std::string::npos) {
                servedPort_ = port;
                auto at = running.find("\"token\":\"");
                if (at != std::string::npos) token_ = running.substr(at + 9, 48);
                cookie_.clear();
                return true;
            }
            if (exited()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The window's session: a launch code asked for with the token, traded at "/" for the cookie.
    // "name=value", empty when the host would not give one.
    const std::string& session() {
        if (!cookie_.empty()) return cookie_;
        Reply code = api("/api/launch", "{}");
        auto at = code.body.find("\"code\":\"");
        if (at == std::string::npos) return cookie_;
        auto end = code.body.find('"', at + 8);
        Reply r = request(servedPort_, "GET", "/?launch=" + code.body.substr(at + 8, end - at - 8));
        std::string set = r.headers["Set-Cookie"];
        cookie_ = set.substr(0, set.find(';'));
        return cookie_;
    }

    // The process's exit code once it has ended within `limit`; nullopt if it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (exited()) return status_;
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }

    bool exited() {
        if (pid_ <= 0) return true;
        if (status_) return true;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            ended_ = std::chrono::steady_clock::now();
            return true;
        }
        return false;
    }

    void kill(int sig = SIGKILL) {
        if (pid_ > 0 && !exited()) {
            ::kill(pid_, sig);
            waitExit(10s);
        }
    }

    void stop() { kill(SIGKILL); }

    // API call with the token.
    Reply api(const std::string& path, std::optional<std::string> body = std::nullopt) {
        std::map<std::string, std::string> h{{"X-Token", token_}};
        if (body) h["Content-Type"] = "application/json";
        return request(servedPort_, body ? "POST" : "GET", path, h, body.value_or(""));
    }
    // GET as the window makes it, with its session cookie.
    Reply get(const std::string& target) {
        return request(servedPort_, "GET", target, {{"Cookie", session()}});
    }

    // The recorded calls of the stand-ins: each a list of the program's name and its arguments.
    std::vector<std::vector<std::string>> calls(std::string_view program) const {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(readFile(callLog()));
        for (std::string line; std::getline(in, line);) {
            if (in.eof()) break;  // a record still being written
            std::vector<std::string> fields;
            std::size_t from = 0;
            for (auto tab = line.find('\t');; tab = line.find('\t', from)) {
                fields.push_back(line.substr(from, tab - from));
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
            if (fields[0] == program) out.push_back(fields);
        }
        return out;
    }

    // Waits until the stand-in `program` has been called `n` times.
    std::vector<std::vector<std::string>> waitCalls(std::string_view program, std::size_t n = 1,
                                                    std::chrono::milliseconds limit = 10s) {
        auto until = std::chrono::steady_clock::now() + limit;
        auto c = calls(program);
        while (c.size() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
            c = calls(program);
        }
        return c;
    }

    const fs::path& root() const { return root_; }
    fs::path configDir() const { return fs::path(env_.at("XDG_DATA_HOME")) / "TavrelSorvel"; }
    fs::path exportDir() const { return root_ / "Documents" / "Sorvel"; }
    unsigned short port() const { return port_; }
    unsigned short servedPort() const { return servedPort_; }
    const std::string& token() const { return token_; }
    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point startedAt() const { return started_; }
    std::chrono::steady_clock::time_point endedAt() const { return ended_; }

private:
    fs::path callLog() const { return root_ / "calls.log"; }

    fs::path root_;
    std::string bin_ = SORVEL_BIN;
    std::map<std::string, std::string> env_;
    unsigned short port_ = 0, servedPort_ = 0;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string token_, cookie_;
    std::chrono::steady_clock::time_point started_, ended_;
};

}  // namespace harness
