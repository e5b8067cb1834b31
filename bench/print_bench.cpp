// Print jobs of the largest ledger against the real program: "/api/print" beside "/api/data" with
// the same bytes in the same run, for ledgers of 10 MB and 41 MB, and the host's resident memory
// after 20 prints of the 41 MB one.
// Goals: a print within 1.5x the save; resident memory after 20 prints within the stored jobs'
// bytes plus 64 MiB.

#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host_bench.h"
#include "jobs.h"
#include "ledger.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using clk = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 5;
constexpr int kPrints = 20;

long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    return -1;
}

// One request on a fresh connection; the reply's status and body. Status 0 when none came.
std::pair<int, std::string> call(unsigned short port, http::verb method, const std::string& target,
                                 const std::string& token, const std::string& body) {
    asio::io_context ioc;
    tcp::socket s(ioc);
    beast::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return {0, ""};
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!token.empty()) req.set("X-Token", token);
    req.body() = body;
    req.prepare_payload();
    http::write(s, req, ec);
    beast::flat_buffer buf;
    http::response_parser<http::string_body> res;
    res.body_limit(boost::none);
    if (!ec) http::read(s, buf, res, ec);
    if (ec) return {0, ""};
    return {res.get().result_int(), res.get().body()};
}

double seconds(unsigned short port, const std::string& target, const std::string& token,
               const std::string& body) {
    auto t0 = clk::now();
    auto [status, reply] = call(port, http::verb::post, target, token, body);
    double s = std::chrono::duration<double>(clk::now() - t0).count();
    if (status != 200) {
        std::fprintf(stderr, "%s answered %d: %s\n", target.c_str(), status, reply.c_str());
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

// A kit job as the window posts it: what to print and the whole ledger.
std::string kitJob(const std::string& ledger) {
    return R"({"name":"קבלה 7","data":{"kind":"receipt","member":"m1","entry":"e1","doc":)" +
           ledger + R"(},"parts":[]})";
}

}  // namespace

int main() {
    auto home =
        std::filesystem::temp_directory_path() / ("sorvel-bench-print-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    unsigned short port = bench::freePort();
    std::vector<std::string> env = bench::hostEnv(home, port);
    bench::Proc host;
    bench::spawn(host, {SORVEL_BIN}, env);
    const std::string token = bench::tokenOf(env, "127.0.0.1:" + std::to_string(port));
    if (token.empty()) {
        std::fprintf(stderr, "the host did not serve\n");
        return 1;
    }

    // The table's bound replayed on the jobs sent, oldest first out: what it holds at the end.
    std::vector<std::size_t> table;
    auto stored = [&](const std::string& body) {
        const std::size_t data = body.size() - std::string(R"({"name":"קבלה 7","data":)").size() -
                                 std::string(R"(,"parts":[]})").size();
        std::size_t sum = 0;
        for (auto b : table) sum += b;
        while (!table.empty() && sum + data > kJobTableBytes) {
            sum -= table.front();
            table.erase(table.begin());
        }
        table.push_back(data);
    };

    std::printf("%-30s %12s %12s %8s\n", "", "print (s)", "save (s)", "ratio");
    std::string big;
    for (std::size_t size : {10'000'000u, 41'000'000u}) {
        std::string body = kitJob(bench::ledger(size));
        std::vector<double> prints, saves;
        for (int i = 0; i < kRuns; ++i) {
            saves.push_back(seconds(port, "/api/data", token, body));
            prints.push_back(seconds(port, "/api/print", token, body));
            stored(body);
        }
        double p = median(prints), s = median(saves);
        char what[64];
        std::snprintf(what, sizeof what, "%.1f MB ledger, median of %d", double(body.size()) / 1e6,
                      kRuns);
        std::printf("%-30s %12.3f %12.3f %8.2f   (target: <= 1.5)\n", what, p, s, p / s);
        big = std::move(body);
    }

    for (int i = 0; i < kPrints; ++i) {
        seconds(port, "/api/print", token, big);
        stored(big);
    }
    std::this_thread::sleep_for(500ms);
    std::size_t kept = 0;
    for (auto b : table) kept += b;
    const double storedMiB = double(kept) / (1 << 20);
    const double rss = statusKiB(host.pid, "VmRSS:") / 1024.0;
    const double peak = statusKiB(host.pid, "VmHWM:") / 1024.0;
    std::printf(
        "resident after %d more prints of %.1f MB: %.1f MiB; %zu jobs stored, %.1f MiB "
        "(target: <= %.1f MiB); peak %.1f MiB\n",
        kPrints, double(big.size()) / 1e6, rss, table.size(), storedMiB, storedMiB + 64, peak);
    std::filesystem::remove_all(home);
    return 0;
}
