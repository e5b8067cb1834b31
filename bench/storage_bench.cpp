// Saving and loading the largest ledger over HTTP, against the real host: "/api/data" with the
// document the window saves (bench/ledger.js, about 41 MB) beside the whole durable write a save
// must do (write, fsync, rename, fsync of the folder) of the same bytes in the same folder, and
// "/api/state" beside reading the data file and sending it over a loopback socket, all in the same
// run. The state is timed twice: of the file the host's own save wrote, and of the same bytes
// written behind its back, which it must check again.
// Goals: the save within 1.5x the durable write; the state of our own file within 1.5x the read
// and send.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ledger.h"
#include "verdict.h"

extern char** environ;

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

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

void must(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        auto n = ::write(fd, bytes.data() + at, bytes.size() - at);
        must(n > 0, "write");
        at += std::size_t(n);
    }
}

// What a save must do at the least: the bytes written and flushed to a temporary file, renamed
// over the file, and the rename made durable.
void durableWrite(const std::string& dir, const std::string& bytes) {
    const std::string tmp = dir + "/plain.json.tmp", path = dir + "/plain.json";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    must(fd >= 0, "open");
    writeAll(fd, bytes);
    must(::fsync(fd) == 0 && ::close(fd) == 0, "fsync");
    must(::rename(tmp.c_str(), path.c_str()) == 0, "rename");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(dfd >= 0 && ::fsync(dfd) == 0 && ::close(dfd) == 0, "fsync of the folder");
}

// The least a state reply must do: the file read and its bytes sent over a loopback socket to a
// reader that takes them all.
struct Loopback {
    asio::io_context ioc;
    tcp::socket out{ioc}, in{ioc};
    std::string got;
    Loopback() {
        tcp::acceptor acc(ioc, {asio::ip::make_address("127.0.0.1"), 0});
        out.connect(acc.local_endpoint());
        in = acc.accept();
    }
    void readAndSend(const std::string& path) {
        std::size_t size = std::filesystem::file_size(path);
        std::thread reader([&] {
            got.resize(size);
            asio::read(in, asio::buffer(got));
        });
        std::string bytes;
        bytes.resize_and_overwrite(size, [&](char* p, std::size_t n) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            must(fd >= 0, "open");
            for (std::size_t at = 0; at < n;) {
                auto r = ::read(fd, p + at, n - at);
                must(r > 0, "read");
                at += std::size_t(r);
            }
            ::close(fd);
            return n;
        });
        asio::write(out, asio::buffer(bytes));
        reader.join();
    }
};

// One keep-alive connection to the host; replies are read into one buffer that is kept.
struct Client {
    asio::io_context ioc;
    tcp::socket s{ioc};
    std::string host, token, reply;

    // The token comes from the note the host writes of where it serves, as a second start reads it.
    Client(unsigned short port, const std::string& dataHome)
        : host("127.0.0.1:" + std::to_string(port)) {
        for (auto until = Clock::now() + 10s;;) {
            boost::system::error_code ec;
            s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
            if (!ec) break;
            must(Clock::now() < until, "the host did not listen");
            s = tcp::socket(ioc);
            std::this_thread::sleep_for(2ms);
        }
        for (auto until = Clock::now() + 10s;; std::this_thread::sleep_for(2ms)) {
            std::ifstream in(dataHome + "/TavrelSorvel/running.json");
            std::string note((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            auto at = note.find("\"token\":\"");
            if (note.find("\"addr\":\"" + host + "\"") != std::string::npos &&
                at != std::string::npos) {
                token = note.substr(at + 9, 48);
                break;
            }
            must(Clock::now() < until, "the token");
        }
    }

    // The status; the body in `reply`.
    int request(const char* method, const char* path, const std::string& body) {
        std::string head = std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + host +
                           "\r\nX-Token: " + token + "\r\nContent-Type: application/json" +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        std::vector<asio::const_buffer> bufs{asio::buffer(head), asio::buffer(body)};
        asio::write(s, bufs);
        std::string header;
        asio::streambuf sb;
        std::size_t n = asio::read_until(s, sb, "\r\n\r\n");
        header.assign(asio::buffers_begin(sb.data()), asio::buffers_begin(sb.data()) + n);
        sb.consume(n);
        auto cl = header.find("Content-Length: ");
        must(cl != std::string::npos, "a reply without its length");
        std::size_t length = std::stoull(header.substr(cl + 16));
        reply.resize(length);
        std::size_t have = std::min(length, sb.size());
        asio::buffer_copy(asio::buffer(reply), sb.data(), have);
        asio::read(s, asio::buffer(reply.data() + have, length - have));
        return std::stoi(header.substr(9, 3));
    }
};

}  // namespace

int main() {
    // A home of our own on the disk the user's data would be on: under HOME, not /tmp.
    const char* home = std::getenv("HOME");
    std::string root = std::string(home ? home : ".") + "/.sorvel-bench-XXXXXX";
    must(::mkdtemp(root.data()), "mkdtemp");
    unsigned short port;
    {
        asio::io_context ioc;
        tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
        port = a.local_endpoint().port();
    }
    std::vector<std::string> env = {"HOME=" + root,
                                    "XDG_DATA_HOME=" + root + "/data",
                                    "XDG_CACHE_HOME=" + root + "/cache",
                                    "XDG_CONFIG_HOME=" + root + "/config",
                                    "SORVEL_PORT=" + std::to_string(port),
                                    "SORVEL_BROWSER=/bin/true",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> argv{const_cast<char*>(SORVEL_BIN), nullptr}, envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    must(posix_spawn(&pid, SORVEL_BIN, nullptr, nullptr, argv.data(), envp.data()) == 0, "spawn");

    const std::string doc = bench::pageLedger();
    {
        Client c(port, root + "/data");
        must(c.request("POST", "/api/data", doc) == 200, "the first save");  // and the day's backup
        std::string dir;
        for (auto& e : std::filesystem::recursive_directory_iterator(root + "/data"))
            if (e.path().filename() == "data.json") dir = e.path().parent_path();
        must(!dir.empty(), "the data file");
        const std::string data = dir + "/data.json";
        std::printf("ledger: %.1f MB; folder: %s\n\n", doc.size() / 1e6, dir.c_str());

        auto [save, write] = medians(
            7, [&] { must(c.request("POST", "/api/data", doc) == 200, "a save"); },
            [&] { durableWrite(dir, doc); });
        std::printf("%-34s %9s %9s %7s\n", "", "host ms", "base ms", "ratio");
        std::printf("%-34s %9.1f %9.1f %6.2fx   (durable write; goal <= 1.5x)\n", "/api/data",
                    save * 1e3, write * 1e3, save / write);
        bench::verdict("/api/data, the largest ledger saved", save * 1e3, "ms", write * 1e3,
                       "write, fsync, rename, fsync of the same bytes",
                       {bench::Goal::Most, 1.5, true});

        Loopback loop;
        // The state of our own file at every size of ledger, the largest last.
        for (int entries : {1000, 10000, 30000, 100000, 300000}) {
            const std::string some = entries == 300000 ? doc : bench::pageLedger(entries);
            must(c.request("POST", "/api/data", some) == 200, "a save");
            // A small ledger's reply takes a tenth of a millisecond, where one wake of a busy
            // machine's scheduler shows: many runs, so that their median is steady.
            auto [own, send] = medians(
                entries >= 100000  ? 7
                : entries >= 30000 ? 31
                                   : 301,
                [&] {
                    must(c.request("GET", "/api/state", {}) == 200 && c.reply.size() > some.size(),
                         "the state");
                },
                [&] { loop.readAndSend(data); });
            std::printf("%-34s %9.2f %9.2f %6.2fx   (read and send; goal <= 1.5x)\n",
                        ("/api/state, " + std::to_string(entries / 1000) + "k entries").c_str(),
                        own * 1e3, send * 1e3, own / send);
            bench::verdict("/api/state of " + std::to_string(entries / 1000) + "k entries (" +
                               bench::num(some.size() / 1e6) + " MB)",
                           own * 1e3, "ms", send * 1e3, "read and loopback send of the same bytes",
                           {bench::Goal::Most, 1.5, true});
        }

        // The same bytes put there by someone else: checked and compacted again.
        durableWrite(dir, doc);
        std::filesystem::rename(dir + "/plain.json", data);
        auto [foreign, send2] = medians(
            7,
            [&] {
                must(c.request("GET", "/api/state", {}) == 200 && c.reply.size() > doc.size(),
                     "the state");
            },
            [&] { loop.readAndSend(data); });
        std::printf("%-34s %9.1f %9.1f %6.2fx\n", "/api/state, a file not its own", foreign * 1e3,
                    send2 * 1e3, foreign / send2);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
