// Speed of saving and loading the ledger: "/api/data" with documents of 1, 10 and 40 MiB beside
// writing and flushing the same bytes to a file in the same folder, and "/api/state" with a 40 MiB
// data file beside reading that file, all measured in the same run.
// Goals: a 40 MiB save within 1.5x the plain write; the JSON check at 500 MB/s or more; the state
// within 2x the plain read.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "json.h"
#include "ledger.h"
#include "platform.h"
#include "storage.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median of `runs` timings of each, taken in turns so that drift of the disk hits both alike.
std::pair<double, double> medians(int runs, const std::function<void()>& a,
                                  const std::function<void()>& b) {
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
    }
    std::ranges::sort(ta);
    std::ranges::sort(tb);
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

void plainWrite(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (std::size_t at = 0; at < bytes.size();) {
        auto n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) std::abort();
        at += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
}

std::string plainRead(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    std::string out;
    out.resize_and_overwrite(std::size_t(::lseek(fd, 0, SEEK_END)), [&](char* p, std::size_t n) {
        ::lseek(fd, 0, SEEK_SET);
        for (std::size_t at = 0; at < n;) {
            auto got = ::read(fd, p + at, n - at);
            if (got <= 0) std::abort();
            at += std::size_t(got);
        }
        return n;
    });
    ::close(fd);
    return out;
}

Request body(std::string text) {
    Request r;
    r.method = "POST";
    r.body = std::move(text);
    return r;
}

}  // namespace

int main() {
    // A folder of our own on the disk the user's data would be on: under HOME, not /tmp.
    const char* home = std::getenv("HOME");
    std::string root = std::string(home ? home : ".") + "/.sorvel-bench-XXXXXX";
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("HOME", root.c_str(), 1);
    const std::string dir = platform::u8string(platform::configDir());
    std::filesystem::create_directories(dir);
    std::printf("folder: %s\n\n", dir.c_str());

    std::printf("%-10s %12s %12s %8s %14s\n", "/api/data", "save ms", "plain ms", "ratio",
                "check MB/s");
    for (std::size_t mib : {1, 10, 40}) {
        const std::string doc = bench::ledger(mib << 20);
        Request req = body(doc);
        if (dataRoute(req).error) return 1;  // the day's backup is made here, once
        auto [save, plain] = medians(
            7,
            [&] {
                if (dataRoute(req).error) std::abort();
            },
            [&] { plainWrite(dir + "/plain.json", doc); });
        double check = 1e9;
        for (int i = 0; i < 5; ++i)
            check = std::min(check, seconds([&] {
                                 if (!json::firstValue(doc)) std::abort();
                             }));
        std::printf("%4zu MiB   %12.1f %12.1f %7.2fx %14.0f\n", mib, save * 1e3, plain * 1e3,
                    save / plain, doc.size() / 1e6 / check);
    }

    // The first save of a day writes the document twice: the data file and the day's backup.
    {
        const std::string doc = bench::ledger(40u << 20);
        std::filesystem::remove_all(backupDir());
        Request req = body(doc);
        double first = seconds([&] { dataRoute(req); });
        double plain = seconds([&] { plainWrite(dir + "/plain.json", doc); });
        std::printf("  40 MiB, first save of the day: %.1f ms, %.2fx the plain write\n\n",
                    first * 1e3, first / plain);
    }

    // The data file holds the 40 MiB document now.
    const std::string data = platform::u8string(dataPath());
    std::size_t size = plainRead(data).size();
    auto [state, read] = medians(
        7,
        [&] {
            if (!stateRoute(body("")).result) std::abort();
        },
        [&] {
            if (plainRead(data).size() != size) std::abort();
        });
    std::printf("%-10s %12s %12s %8s\n", "/api/state", "state ms", "read ms", "ratio");
    std::printf("%4zu MiB   %12.1f %12.1f %7.2fx\n", size >> 20, state * 1e3, read * 1e3,
                state / read);

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
