// The host's spine against a minimal listener measured in the same run: time from process start to
// the first byte of the window's page (as a window gets it: a launch code from the token the host
// notes, traded for the session, then "/" with that session; the listener answers the first
// request), resident memory when idle 30 s after the start, and pings per second with 4
// keep-alive clients.
//
//   bench_spine_bench            the benchmark
//   bench_spine_bench --listen P the baseline: a bare Beast listener answering every request at
//   once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_bench.h"
#include "verdict.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clk = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using bench::Proc;

constexpr int kClients = 4;
constexpr auto kPingTime = 3s;
constexpr int kStarts = 21;
constexpr auto kIdle = 30s;

// Serves each connection with blocking calls on a detached thread of its own. The accept loop has
// no normal exit, so ioc outlives the sockets made from it; measure and startOnce end this process
// through Proc.
int listenMode(unsigned short port) {
    asio::io_context ioc;
    tcp::acceptor acc(ioc, {asio::ip::make_address("127.0.0.1"), port});
    for (;;) {
        tcp::socket s = acc.accept();
        std::thread([s = std::move(s)]() mutable {
            // Kept across requests because a read may take in bytes of the next request, which the
            // following read must find here.
            beast::flat_buffer buf;
            for (;;) {
                http::request<http::string_body> req;
                beast::error_code ec;
                http::read(s, buf, req, ec);
                // A client closing its connection also arrives here as an error and ends the
                // thread, which closes the socket.
                if (ec) return;
                http::response<http::string_body> res{http::status::ok, 11};
                res.body() = "{\"ok\":true}\n";
                // Sets Content-Length, by which a keep-alive client knows where the body ends.
                res.prepare_payload();
                http::write(s, res, ec);
                if (ec) return;
            }
        }).detach();
    }
}

// Polls until "/" answers with its first byte; the time since start.
double firstByteMs(const Proc& p, unsigned short port, const std::string& host) {
    // Each try uses a fresh socket, since connecting fails until the program listens. There is no
    // deadline. The time counts from just before the spawn, so process creation is included, and
    // the pause between tries can add about 200 microseconds.
    for (;;) {
        asio::io_context ioc;
        tcp::socket s(ioc);
        beast::error_code ec;
        s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
        if (!ec) {
            std::string req = "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
            asio::write(s, asio::buffer(req), ec);
            char c;
            if (!ec && s.read_some(asio::buffer(&c, 1), ec) == 1)
                return std::chrono::duration<double, std::milli>(clk::now() - p.started).count();
        }
        std::this_thread::sleep_for(200us);
    }
}

// The window's page with a session, from process start: the token the host notes, a launch code,
// the code traded for the session cookie, then "/" with it until its first byte. Against a bare
// listener (no note) the first answer of "/".
double windowPageMs(const Proc& p, const std::vector<std::string>& env, unsigned short port,
                    bool bare) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    if (bare) return firstByteMs(p, port, host);
    std::string token = bench::tokenOf(env, host, 10s, 100us);
    if (token.empty()) std::abort();
    asio::io_context ioc;
    tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    beast::flat_buffer buf;
    auto ask = [&](http::verb verb, const std::string& target, const std::string& field,
                   const std::string& value) {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, host);
        if (!field.empty()) req.set(field, value);
        if (verb == http::verb::post) req.body() = "{}";
        req.prepare_payload();
        http::write(s, req);
        http::response<http::string_body> res;
        http::read(s, buf, res);
        return res;
    };
    auto code = ask(http::verb::post, "/api/launch", "X-Token", token).body();
    auto at = code.find("\"code\":\"");
    if (at == std::string::npos) std::abort();
    code = code.substr(at + 8, code.find('"', at + 8) - at - 8);
    auto traded = ask(http::verb::get, "/?launch=" + code, "", "");
    std::string cookie(traded[http::field::set_cookie]);
    cookie = cookie.substr(0, cookie.find(';'));
    http::request<http::empty_body> req{http::verb::get, "/", 11};
    req.set(http::field::host, host);
    req.set(http::field::cookie, cookie);
    http::write(s, req);
    http::response_parser<http::string_body> res;
    res.body_limit(boost::none);
    http::read_header(s, buf, res);
    double ms = std::chrono::duration<double, std::milli>(clk::now() - p.started).count();
    if (res.get().result_int() != 200) {
        std::fprintf(stderr, "the window's page answered %d\n", res.get().result_int());
        std::exit(1);
    }
    return ms;
}

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The number follows the six characters of the key; stol skips the blanks before it and stops
    // at the unit, so "VmRSS: 5120 kB" gives 5120.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// The threads use the locals by reference, which holds because all are joined before the return.
// Each client sends its next ping only after the whole reply to the last, so the rate depends on
// latency too.
double pingsPerSecond(unsigned short port, const std::string& host, const std::string& token) {
    std::atomic<long> done = 0;
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            asio::io_context ioc;
            tcp::socket s(ioc);
            s.connect({asio::ip::make_address("127.0.0.1"), port});
            http::request<http::empty_body> req{http::verb::get, "/api/ping", 11};
            req.set(http::field::host, host);
            req.set("X-Token", token);
            beast::flat_buffer buf;
            while (!stop) {
                http::write(s, req);
                http::response<http::string_body> res;
                http::read(s, buf, res);
                // A refused ping must not count as a fast one, so any other status ends the whole
                // benchmark.
                if (res.result_int() != 200) std::abort();
                ++done;
            }
        });
    auto t0 = clk::now();
    std::this_thread::sleep_for(kPingTime);
    stop = true;
    for (auto& c : clients) c.join();
    // The clock is read after the joins, so pings finished after stop was set are matched by the
    // time they took: 30,000 in 3.0 s give 10,000.
    return done / std::chrono::duration<double>(clk::now() - t0).count();
}

struct Figures {
    double firstByteMs, rssMiB, pings;
};

Figures measure(const std::vector<std::string>& args, const std::vector<std::string>& env,
                unsigned short port) {
    Proc p;
    bench::spawn(p, args, env);
    std::string host = "127.0.0.1:" + std::to_string(port);
    Figures f{};
    f.firstByteMs = firstByteMs(p, port, host);
    std::string token = bench::tokenOf(env, host, 1s);  // the baseline writes no note
    std::this_thread::sleep_for(kIdle - (clk::now() - p.started));
    f.rssMiB = rssKiB(p.pid) / 1024.0;
    f.pings = pingsPerSecond(port, host, token);
    return f;
}

// Start to first byte alone, a fresh process and folder each time.
double startOnce(const std::vector<std::string>& args, std::vector<std::string> env,
                 const std::filesystem::path& home) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    unsigned short port = bench::freePort();
    for (auto& e : env)
        if (e.starts_with("SORVEL_PORT=")) e = "SORVEL_PORT=" + std::to_string(port);
    std::vector<std::string> a = args;
    if (a.size() == 3) a[2] = std::to_string(port);
    Proc p;
    bench::spawn(p, a, env);
    return windowPageMs(p, env, port, a.size() == 3);
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--listen") return listenMode(std::stoi(argv[2]));

    auto home =
        std::filesystem::temp_directory_path() / ("sorvel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    unsigned short port = bench::freePort();
    std::vector<std::string> env = bench::hostEnv(home, port);
    Figures host = measure({SORVEL_BIN}, env, port);
    unsigned short bport = bench::freePort();
    Figures base = measure({"/proc/self/exe", "--listen", std::to_string(bport)}, env, bport);
    // The start is short beside the machine's noise: the median of alternating starts.
    std::vector<double> hostStarts, baseStarts;
    for (int i = 0; i < kStarts; ++i) {
        hostStarts.push_back(startOnce({SORVEL_BIN}, env, home));
        baseStarts.push_back(startOnce({"/proc/self/exe", "--listen", "0"}, env, home));
    }
    std::filesystem::remove_all(home);
    host.firstByteMs = median(hostStarts);
    base.firstByteMs = median(baseStarts);

    std::printf("starts: median of %d, fastest %.1f ms (host) and %.1f ms (listener)\n", kStarts,
                std::ranges::min(hostStarts), std::ranges::min(baseStarts));
    bench::verdict("start to the first byte of the window's page, with a session", host.firstByteMs,
                   "ms", base.firstByteMs, "a bare listener's first answer",
                   {bench::Goal::Most, 8});
    bench::verdict("resident memory, idle 30 s after the start", host.rssMiB, "MiB", base.rssMiB,
                   "a bare listener", {bench::Goal::Most, 12});
    bench::verdict("pings per second, 4 keep-alive clients", host.pings, "/s", base.pings,
                   "a bare listener", {bench::Goal::Least, 10000});
    return 0;
}
