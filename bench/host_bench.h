// What the benchmarks of the real host share: a free port, a process of its own folders, and the
// token from the note the host writes of where it serves, as a second start reads it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline unsigned short freePort() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

// The environment of a host whose folders are all under home, serving on port, opening no window.
inline std::vector<std::string> hostEnv(const std::filesystem::path& home, unsigned short port) {
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "SORVEL_PORT=" + std::to_string(port),
            "SORVEL_BROWSER=/bin/true",
            "PATH=/usr/bin:/bin"};
}

// A started program, killed when it goes out of scope.
struct Proc {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point started;
    Proc() = default;
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;
    ~Proc() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

inline void spawn(Proc& p, std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    p.started = std::chrono::steady_clock::now();
    ::posix_spawn(&p.pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
}

// The token of the host serving at addr ("127.0.0.1:port") with the environment env; empty when
// its note has not named that address within `wait`. The note is read again every `every`.
inline std::string tokenOf(const std::vector<std::string>& env, const std::string& addr,
                           std::chrono::milliseconds wait = std::chrono::seconds(10),
                           std::chrono::microseconds every = std::chrono::milliseconds(2)) {
    std::string data;
    for (auto& e : env)
        if (e.starts_with("XDG_DATA_HOME=")) data = e.substr(14);
    for (auto until = std::chrono::steady_clock::now() + wait;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(every)) {
        std::ifstream in(data + "/TavrelSorvel/running.json");
        std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto at = note.find("\"token\":\"");
        if (note.find("\"addr\":\"" + addr + "\"") != std::string::npos && at != std::string::npos)
            return note.substr(at + 9, 48);
    }
    return "";
}

}  // namespace bench
