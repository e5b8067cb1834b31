// The Linux side of platform.h: XDG folders, a Chromium-family browser found on PATH, xdg-open and
// the desktop's file manager over D-Bus, desktop entries as shortcuts, getrandom, libcurl loaded at
// its first use, and POSIX renames made durable.

#include <curl/curl.h>  // its types and constants; the library is loaded, not linked
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "app.h"
#include "files.h"
#include "platform.h"

extern char** environ;

namespace platform {
extern const char kDesktopEntry[];  // package/sorvel.desktop.in, built in by CMakeLists.txt
}

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string sysText(int err) { return std::system_category().message(err); }

// The variable's value, empty when it is not set.
std::string envText(const char* name) {
    auto v = env(name);
    return v ? *v : std::string();
}

fs::path tempDir() {
    std::error_code ec;
    auto p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

// HOME only: without it the program keeps to the temporary folder rather than guess.
std::optional<fs::path> home() {
    auto h = envText("HOME");
    if (h.empty()) return std::nullopt;
    return u8path(h);
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the default under HOME.
std::optional<fs::path> xdgBase(const char* var, const char* underHome) {
    auto v = u8path(envText(var));
    if (v.is_absolute()) return v;
    if (auto h = home()) return *h / underHome;
    return std::nullopt;
}

bool isExecutable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A program by name on PATH, or a path as given; empty when nothing runnable is there.
fs::path findProgram(std::string_view name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        auto p = u8path(name);
        return isExecutable(p) ? p : fs::path();
    }
    auto path = env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::string_view rest = path;
    while (true) {
        auto colon = rest.find(':');
        auto dir = rest.substr(0, colon);
        // An empty entry would mean the current folder: never look for programs there.
        if (!dir.empty()) {
            auto p = u8path(dir) / u8path(name);
            if (isExecutable(p)) return p;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

enum class Group { newSession, ownGroup };

// Starts program with separate arguments, no shell, standard streams on /dev/null and no
// descriptor of ours but those three: an inherited listening socket would keep the port taken
// for as long as the browser lives.
std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& args,
                           Group group, int& err, const char* outPath = nullptr) {
    auto found = findProgram(program);
    if (found.empty()) {
        err = ENOENT;
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // What it prints is wanted: standard output goes to a file of the caller's (made before).
    if (outPath) posix_spawn_file_actions_addopen(&fa, 1, outPath, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    // Whatever the host ignores or blocks, the program starts with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group == Group::newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = 0;
    err = posix_spawn(&pid, found.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return std::nullopt;
    return pid;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Starts a program that lives on its own; a thread reaps it so that no zombie is left.
bool startDetached(const std::string& program, const std::vector<std::string>& args) {
    int err = 0;
    auto pid = spawn(program, args, Group::newSession, err);
    if (!pid) return false;
    try {
        std::thread([p = *pid] { reap(p); }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until the host ends; nothing worse.
    }
    return true;
}

// The exit status of a program run to its end, -1 when it was killed or ended by a signal,
// nullopt when it could not be started (err tells why). Its whole process group goes with it,
// at the time limit or after it ends, so that no child of a hidden program outlives it.
std::optional<int> runWait(const std::string& program, const std::vector<std::string>& args,
                           std::optional<milliseconds> limit, int& err,
                           const char* outPath = nullptr) {
    auto pid = spawn(program, args, Group::ownGroup, err, outPath);
    if (!pid) return std::nullopt;
    auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    auto step = milliseconds(5);
    bool running = true;  // not yet reaped, so the group id cannot have been reused
    while (true) {
        siginfo_t info{};
        // WNOWAIT leaves the child a zombie: its id stays ours until the group is killed.
        int r = ::waitid(P_PID, *pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == *pid) break;
        if (r < 0 && errno != EINTR) {
            running = false;  // reaped by someone else (SIGCHLD ignored)
            break;
        }
        auto now = Clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
        step = std::min(step * 2, milliseconds(50));
    }
    if (!running) return -1;
    ::kill(-*pid, SIGKILL);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void xdgOpen(const std::string& arg) { startDetached("xdg-open", {arg}); }

std::string fileURI(const fs::path& p) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : u8string(p)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void fsyncDir(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Every byte, going on after an interrupted or short write.
Failure writeEvery(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysText(errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

Failure writeAll(int fd, std::string_view bytes) {
    if (auto failed = writeEvery(fd, bytes)) return failed;
    if (::fsync(fd) != 0) return sysText(errno);
    return {};
}

// One folder (XDG_DOCUMENTS_DIR, XDG_DESKTOP_DIR) from a user-dirs.dirs file: shell-style
// assignments whose value is "$HOME/..." or an absolute path, in double quotes or bare. The last
// assignment wins.
std::optional<fs::path> userDir(const fs::path& file, std::string_view name) {
    std::ifstream in(file);
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view s = line;
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        if (!s.starts_with(name) || s.substr(name.size(), 1) != "=") continue;
        s.remove_prefix(name.size() + 1);
        std::string value;
        if (!s.empty() && s.front() == '"') {
            s.remove_prefix(1);
            bool closed = false;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    value += s[++i];
                } else if (s[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += s[i];
                }
            }
            if (!closed) continue;
        } else {
            value = std::string(s.substr(0, s.find_first_of(" \t#")));
        }
        constexpr std::string_view homeVar = "$HOME";
        if (value.starts_with(homeVar) &&
            (value.size() == homeVar.size() || value[homeVar.size()] == '/')) {
            auto h = home();
            if (!h) continue;
            auto rest = value.substr(homeVar.size());
            while (rest.starts_with('/')) rest.erase(0, 1);
            found = rest.empty() ? *h : *h / u8path(rest);
        } else if (value.starts_with('/')) {
            found = u8path(value);
        }
    }
    return found;
}

// ---- shortcuts ----

// The program as an Exec value: quoted where the desktop entry's rules ask for it, then with the
// string escapes every value gets.
std::optional<std::string> execValue(const fs::path& program) {
    auto path = u8string(program);
    if (path.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    bool quote = path.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string arg;
    for (char c : path) {
        if (c == '%') {
            arg += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
        arg += c;
    }
    if (quote) arg = '"' + arg + '"';
    std::string value;
    for (char c : arg) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

// The value of key in the [Desktop Entry] group of an entry's text; nullopt when it has none.
std::optional<std::string> entryValue(std::string_view text, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            inGroup = line == "[Desktop Entry]";
        } else if (inGroup && line.starts_with(key)) {
            auto rest = line.substr(key.size());
            while (rest.starts_with(' ')) rest.remove_prefix(1);
            if (!rest.starts_with('=')) continue;
            rest.remove_prefix(1);
            while (rest.starts_with(' ')) rest.remove_prefix(1);
            return std::string(rest);
        }
    }
    return std::nullopt;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool isUnder(const fs::path& p, const fs::path& dir) {
    std::error_code ec;
    auto a = fs::weakly_canonical(p, ec);
    if (ec) return false;
    auto b = fs::weakly_canonical(dir, ec);
    if (ec || b.empty()) return false;
    auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    // A trailing slash leaves an empty last element.
    return end == b.end() || (std::next(end) == b.end() && end->empty());
}

// The installed theme icon beside the program (<prefix>/bin/sorvel and
// <prefix>/share/icons/hicolor), or else the icon written into the user's own theme folder, by
// its full path: a desktop that has not read that folder yet still finds it.
std::optional<std::string> entryIcon(const fs::path& program, std::string_view png,
                                     std::string& error) {
    std::error_code ec;
    auto theme = program.parent_path().parent_path() / "share" / "icons" / "hicolor";
    if (fs::exists(theme / "scalable" / "apps" / "sorvel.svg", ec)) return "sorvel";
    auto data = xdgBase("XDG_DATA_HOME", ".local/share");
    if (!data) {
        error = "HOME is not set";
        return std::nullopt;
    }
    auto file = *data / "icons" / "hicolor" / "256x256" / "apps" / "sorvel.png";
    if (readFile(file) != std::string(png)) {
        if (auto err = writeFileSafe(file, png)) {
            error = *err;
            return std::nullopt;
        }
    }
    return u8string(file);
}

// ---- HTTP ----

struct Sink {
    std::string body;
    std::size_t max = 0;
    bool cut = false;
};

std::size_t keep(char* data, std::size_t size, std::size_t n, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    std::size_t len = size * n;
    std::size_t room = sink.max - sink.body.size();
    if (len > room) {
        sink.body.append(data, room);
        sink.cut = true;
        return 0;  // ends the transfer; the cut flag tells that this was no failure
    }
    sink.body.append(data, len);
    return len;
}

}  // namespace

fs::path u8path(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string u8string(const fs::path& p) {
    auto s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::optional<std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t have = 0;
    while (have < n) {
        auto got = ::getrandom(out.data() + have, n - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        have += std::size_t(got);
    }
    return out;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void messageBox(const std::string& text) {
    const std::string title(app.Title);
    bool shown = false;
    if (!envText("DISPLAY").empty() || !envText("WAYLAND_DISPLAY").empty()) {
        std::string program;
        std::vector<std::string> args;
        if (auto z = findProgram("zenity"); !z.empty()) {
            program = z;
            // --no-markup: the text is shown as written, not read as Pango markup.
            args = {"--info", "--no-wrap", "--no-markup", "--title=" + title, "--text=" + text};
        } else if (auto k = findProgram("kdialog"); !k.empty()) {
            program = k;
            args = {"--title", title, "--msgbox", text};
        }
        int err = 0;
        if (!program.empty()) shown = runWait(program, args, std::nullopt, err) == 0;
    }
    if (!shown) std::cerr << title << ": " << text << std::endl;
}

fs::path configDir() {
    if (auto base = xdgBase("XDG_DATA_HOME", ".local/share")) return *base / app.ID;
    return tempDir() / app.ID;
}

fs::path localDir() {
    if (auto base = xdgBase("XDG_CACHE_HOME", ".cache")) return *base / app.ID;
    return tempDir() / app.ID;
}

fs::path documentsDir() {
    if (auto config = xdgBase("XDG_CONFIG_HOME", ".config"))
        if (auto docs = userDir(*config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR")) return *docs;
    if (auto h = home()) return *h / "Documents";
    return tempDir() / app.ID / "Documents";
}

std::optional<std::string> makePrivateDir(const fs::path& dir) {
    // Folders made here are 0700 whatever the umask; only the last one is narrowed when it is
    // already there, since the folders above it are the user's own business.
    fs::path at;
    for (const auto& part : dir) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) == 0) {
            ::chmod(at.c_str(), 0700);
        } else if (errno != EEXIST) {
            return sysText(errno);
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return sysText(errno);
    if (!S_ISDIR(st.st_mode)) return sysText(ENOTDIR);
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
        return sysText(errno);
    return std::nullopt;
}

void makePrivateFile(const fs::path& path) { ::chmod(path.c_str(), 0600); }

bool holdLock(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and the lock held, until the process ends
}

namespace {

// The owner of the sockets in the system's TCP tables that `match` picks out. Each row: slot,
// local address:port, remote address:port, state, queues, timers, retransmits, uid, ... Ports are
// hexadecimal; state 0A is a listener.
template <class Match>
PortOwner socketOwner(Match match) {
    PortOwner found = PortOwner::unknown;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string slot, local, remote, state, queues, timers, retransmits;
            long long uid = -1;
            if (!(row >> slot >> local >> remote >> state >> queues >> timers >> retransmits >>
                  uid))
                continue;
            auto lc = local.rfind(':'), rc = remote.rfind(':');
            if (lc == std::string::npos || rc == std::string::npos) continue;
            auto localPort = std::strtoul(local.c_str() + lc + 1, nullptr, 16);
            auto remotePort = std::strtoul(remote.c_str() + rc + 1, nullptr, 16);
            if (!match(state, localPort, remotePort)) continue;
            if (uid != static_cast<long long>(::geteuid())) return PortOwner::other;
            found = PortOwner::us;
        }
    }
    return found;
}

// The owner of the connected TCP socket from address:from to 127.0.0.1:to, asked of the kernel
// for that one socket: the table holds every socket of the machine, and reading it took tens of
// milliseconds per connection on a busy one. nullopt when the kernel will not say or finds another
// socket (a listener or a closed connection), left to the table.
std::optional<uid_t> connectionUid(std::uint32_t address, unsigned short from, unsigned short to) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_INET;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = htons(from);
    ask.req.id.idiag_dport = htons(to);
    ask.req.id.idiag_src[0] = htonl(address);
    ask.req.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    alignas(nlmsghdr) char reply[8192];
    ssize_t n = -1;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask))
        n = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    // The same addresses as asked, IPv4 or mapped into IPv6 by a socket of both.
    auto same = [](const __be32(&a)[4], unsigned char family, std::uint32_t v4) {
        if (family == AF_INET) return a[0] == htonl(v4);
        return family == AF_INET6 && a[0] == 0 && a[1] == 0 && a[2] == htonl(0xffff) &&
               a[3] == htonl(v4);
    };
    auto len = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (m->idiag_state == TCP_LISTEN || m->idiag_state == TCP_TIME_WAIT ||
            m->id.idiag_sport != htons(from) || m->id.idiag_dport != htons(to) ||
            !same(m->id.idiag_src, m->idiag_family, address) ||
            !same(m->id.idiag_dst, m->idiag_family, INADDR_LOOPBACK))
            return std::nullopt;
        return m->idiag_uid;
    }
    return std::nullopt;
}

}  // namespace

PortOwner portOwner(unsigned short port) {
    return socketOwner([&](const std::string& state, unsigned long local, unsigned long) {
        return state == "0A" && local == port;
    });
}

PortOwner peerOwner(std::uint32_t peerAddress, unsigned short peerPort, unsigned short localPort) {
    if (auto uid = connectionUid(peerAddress, peerPort, localPort))
        return *uid == ::geteuid() ? PortOwner::us : PortOwner::other;
    return socketOwner([&](const std::string& state, unsigned long local, unsigned long remote) {
        return state != "0A" && local == peerPort && remote == localPort;
    });
}

fs::path browserPath() {
    // A named browser is the one to use: when it is missing there is none, rather than another.
    if (auto chosen = envText("SORVEL_BROWSER"); !chosen.empty()) return findProgram(chosen);
    for (auto name : {"microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser",
                      "google-chrome", "google-chrome-stable"})
        if (auto p = findProgram(name); !p.empty()) return p;
    return {};
}

bool openApp(const std::string& url, int width, int height, bool fallback) {
    if (auto browser = browserPath(); !browser.empty()) {
        std::vector<std::string> args = {
            "--app=" + url,
            "--user-data-dir=" + u8string(localDir() / "window"),
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-features=Translate",
            "--autoplay-policy=no-user-gesture-required",
            "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        };
        // After the seven shared arguments, so both platforms give the browser the same list.
        if (needsNoSandbox()) args.push_back("--no-sandbox");
        if (startDetached(browser, args)) return true;
    }
    if (fallback) openBrowser(url);
    return false;
}

std::string fileURL(const fs::path& path) { return fileURI(path); }

void openBrowser(const std::string& url) { xdgOpen(url); }

void openFile(const fs::path& path) { xdgOpen(u8string(path)); }

void selectInFolder(const fs::path& path) {
    std::error_code ec;
    auto abs = fs::absolute(path, ec);
    if (ec) abs = path;
    auto show = [abs] {
        // The file manager answers over D-Bus; without one (or without a bus) the folder opens.
        std::vector<std::string> args = {"--session",
                                         "--print-reply",
                                         "--reply-timeout=5000",
                                         "--dest=org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         "array:string:" + fileURI(abs),
                                         "string:"};
        int err = 0;
        if (runWait("dbus-send", args, milliseconds(8000), err) != 0)
            xdgOpen(u8string(abs.parent_path()));
    };
    try {
        std::thread(show).detach();
    } catch (...) {
        xdgOpen(u8string(abs.parent_path()));
    }
}

Failure runHidden(const fs::path& program, const std::vector<std::string>& args,
                  std::chrono::milliseconds limit) {
    int err = 0;
    if (!runWait(program.string(), args, std::max(limit, milliseconds(0)), err))
        return "cannot start " + u8string(program) + ": " + sysText(err);
    return {};
}

FolderPick pickFolder(const std::string& title) {
    std::string program;
    std::vector<std::string> args;
    if (auto z = findProgram("zenity"); !z.empty()) {
        program = z;
        args = {"--file-selection", "--directory", "--title=" + title};
    } else if (auto k = findProgram("kdialog"); !k.empty()) {
        program = k;
        args = {"--title", title, "--getexistingdirectory", u8string(home().value_or("/"))};
    }
    if (program.empty() || (envText("DISPLAY").empty() && envText("WAYLAND_DISPLAY").empty()))
        return {FolderPick::None, {}};
    auto out = tempName(tempDir() / (std::string(app.ID) + "-folder"), ".txt");
    if (!out || createExclusive(*out, "", true, true)) return {FolderPick::None, {}};
    int err = 0;
    auto status = runWait(program, args, std::nullopt, err, out->c_str());
    auto text = readFile(*out);
    std::error_code ec;
    fs::remove(*out, ec);
    if (!status) return {FolderPick::None, {}};
    std::string chosen = text.value_or("");
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (*status != 0 || chosen.empty()) return {FolderPick::Cancelled, {}};
    return {FolderPick::Picked, u8path(chosen)};
}

fs::path programPath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

bool runsFromTemp() {
    auto program = programPath();
    for (const auto& dir : {tempDir(), fs::path("/tmp"), fs::path("/var/tmp")})
        if (isUnder(program, dir)) return true;
    return false;
}

Shortcuts makeShortcuts(std::string_view icon) {
    Shortcuts out;
    auto program = programPath();
    auto exec = execValue(program);
    auto data = xdgBase("XDG_DATA_HOME", ".local/share");
    if (program.empty() || !exec || !data) {
        out.missed = program.empty() ? "the program's own path is unknown"
                     : !exec         ? "the program's path cannot stand in a desktop entry"
                                     : "HOME is not set";
        return out;
    }
    std::string error;
    auto iconValue = entryIcon(program, icon, error);
    if (!iconValue) {
        out.missed = error;
        return out;
    }
    std::string entry = kDesktopEntry;
    replaceAll(entry, "@SORVEL_EXEC@", *exec);
    replaceAll(entry, "@SORVEL_ICON@", *iconValue);

    std::vector<std::pair<fs::path, bool>> dirs;  // each folder, and whether it is the desktop
    std::optional<fs::path> desktop;
    if (auto config = xdgBase("XDG_CONFIG_HOME", ".config"))
        desktop = userDir(*config / "user-dirs.dirs", "XDG_DESKTOP_DIR");
    if (!desktop && home()) desktop = *home() / "Desktop";
    if (desktop) dirs.emplace_back(*desktop, true);
    dirs.emplace_back(*data / "applications", false);
    for (const auto& [dir, onDesktop] : dirs) {
        auto file = dir / "sorvel.desktop";
        auto old = readFile(file);
        if (old && entryValue(*old, "Exec") == *exec) {
            out.places.push_back({file, false});
            continue;
        }
        if (auto err = writeFileSafe(file, entry)) {
            if (!out.missed) out.missed = u8string(file) + ": " + *err;
            continue;
        }
        if (onDesktop) {
            // GNOME starts an entry on the desktop only when it is executable and trusted.
            std::error_code ec;
            fs::permissions(file, fs::perms(0755), ec);
            if (auto gio = findProgram("gio"); !gio.empty()) {
                int err = 0;
                runWait(gio, {"set", u8string(file), "metadata::trusted", "true"},
                        milliseconds(5000), err);
            }
        }
        out.places.push_back({file, true});
    }
    return out;
}

bool needsNoSandbox() { return ::geteuid() == 0; }

bool reuseAddressIsSafe() { return true; }

namespace {

// libcurl and the thirty libraries it links cost every start some ten milliseconds when linked; the
// first exchange (the update check, 1.5 s after start) loads them instead.
struct Curl {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
};

// The library, or nullptr with `error` saying why it cannot be had.
const Curl* loadCurl(std::string& error) {
    static std::string failed;
    static const Curl* lib = []() -> const Curl* {
        void* h = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = ::dlerror();
            failed = "cannot load libcurl: " + std::string(why ? why : "not found");
            return nullptr;
        }
        static Curl c;
        bool all = true;
        auto get = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(::dlsym(h, name));
            all = all && f;
        };
        get(c.globalInit, "curl_global_init");
        get(c.easyInit, "curl_easy_init");
        get(c.easySetopt, "curl_easy_setopt");
        get(c.easyPerform, "curl_easy_perform");
        get(c.easyGetinfo, "curl_easy_getinfo");
        get(c.easyStrerror, "curl_easy_strerror");
        get(c.easyCleanup, "curl_easy_cleanup");
        get(c.slistAppend, "curl_slist_append");
        get(c.slistFreeAll, "curl_slist_free_all");
        if (!all) {
            failed = "cannot load libcurl: a function is missing";
            return nullptr;
        }
        if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            failed = "cannot start libcurl";
            return nullptr;
        }
        return &c;
    }();
    if (!lib) error = failed;
    return lib;
}

}  // namespace

HttpResult httpGet(const std::string& url, const std::vector<std::string>& headers,
                   std::chrono::milliseconds limit, std::size_t maxBytes) {
    HttpResult result;
    std::string loadError;
    const Curl* lib = loadCurl(loadError);
    if (!lib) {
        result.error = loadError;
        return result;
    }
    CURL* curl = lib->easyInit();
    if (!curl) {
        result.error = "cannot start an HTTP exchange";
        return result;
    }
    curl_slist* list = nullptr;
    for (auto& h : headers) list = lib->slistAppend(list, h.c_str());

    Sink sink;
    sink.max = maxBytes;
    char errbuf[CURL_ERROR_SIZE] = {};
    // 0 would mean no limit at all.
    long ms = long(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
    const std::string agent = std::string(app.Title) + "/" + std::string(app.Version);
    auto set = lib->easySetopt;
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_HTTPHEADER, list);
    set(curl, CURLOPT_TIMEOUT_MS, ms);
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set(curl, CURLOPT_MAXREDIRS, 10L);
    set(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure exchange never continues in the clear.
    set(curl, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https://") ? "https" : "http,https");
    set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    set(curl, CURLOPT_USERAGENT, agent.c_str());
    set(curl, CURLOPT_WRITEFUNCTION, keep);
    set(curl, CURLOPT_WRITEDATA, &sink);
    set(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode code = lib->easyPerform(curl);
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.cut)) {
        HttpReply reply;
        lib->easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        reply.body = std::move(sink.body);
        reply.cut = sink.cut;
        result.reply = std::move(reply);
    } else {
        result.error = errbuf[0] ? std::string(errbuf) : std::string(lib->easyStrerror(code));
    }
    lib->slistFreeAll(list);
    lib->easyCleanup(curl);
    return result;
}

namespace {

// The message as libcurl reads it, in pieces.
struct Source {
    std::string_view rest;
};

size_t give(char* buf, size_t size, size_t n, void* user) {
    auto* src = static_cast<Source*>(user);
    size_t k = std::min(size * n, src->rest.size());
    std::memcpy(buf, src->rest.data(), k);
    src->rest.remove_prefix(k);
    return k;
}

MailFault mailFault(CURLcode code, std::string_view said) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            return MailFault::Reach;
        case CURLE_LOGIN_DENIED:
            return MailFault::Auth;
        case CURLE_PEER_FAILED_VERIFICATION:
            return MailFault::Certificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CACERT_BADFILE:
            return MailFault::Secure;
        default:
            break;
    }
    // libcurl tells a refused MAIL FROM, RCPT TO or message only in its words; a 4xx there is the
    // server's trouble, not the recipient's.
    for (std::string_view step : {"MAIL failed: ", "RCPT failed: "}) {
        auto at = said.find(step);
        if (at != std::string_view::npos && at + step.size() < said.size())
            return said[at + step.size()] == '5' ? MailFault::Refused : MailFault::Other;
    }
    return MailFault::Other;
}

}  // namespace

MailResult sendMail(const MailServer& server, const std::string& from,
                    const std::vector<std::string>& to, std::string_view message,
                    std::chrono::milliseconds limit) {
    MailResult result;
    std::string loadError;
    const Curl* lib = loadCurl(loadError);
    if (!lib) return {MailFault::Other, loadError};
    CURL* curl = lib->easyInit();
    if (!curl) return {MailFault::Other, "cannot start an exchange"};
    curl_slist* rcpt = nullptr;
    for (auto& a : to) rcpt = lib->slistAppend(rcpt, ("<" + a + ">").c_str());
    std::string host =
        server.host.find(':') != std::string::npos ? "[" + server.host + "]" : server.host;
    std::string url = std::string(server.implicitTls ? "smtps://" : "smtp://") + host + ":" +
                      std::to_string(server.port);
    std::string mailFrom = "<" + from + ">";
    std::string ca = u8string(server.caFile);
    Source src{message};
    char errbuf[CURL_ERROR_SIZE] = {};
    long ms = long(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
    auto set = lib->easySetopt;
    set(curl, CURLOPT_URL, url.c_str());
    set(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Never a password or a ledger in the clear: STARTTLS is required, not tried.
    set(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty()) set(curl, CURLOPT_CAINFO, ca.c_str());
    if (!server.user.empty()) {
        set(curl, CURLOPT_USERNAME, server.user.c_str());
        set(curl, CURLOPT_PASSWORD, server.password.c_str());
    }
    set(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
    set(curl, CURLOPT_MAIL_RCPT, rcpt);
    set(curl, CURLOPT_UPLOAD, 1L);
    set(curl, CURLOPT_READFUNCTION, give);
    set(curl, CURLOPT_READDATA, &src);
    set(curl, CURLOPT_TIMEOUT_MS, ms);
    set(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(ms, 20000L));
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_ERRORBUFFER, errbuf);
    CURLcode code = lib->easyPerform(curl);
    if (code != CURLE_OK) {
        result.detail = errbuf[0] ? std::string(errbuf) : std::string(lib->easyStrerror(code));
        result.fault = mailFault(code, result.detail);
    }
    lib->slistFreeAll(rcpt);
    lib->easyCleanup(curl);
    return result;
}

// The file that holds a secret is the user's alone (0600); the system offers no sealing of its own
// that every desktop has.
std::optional<std::string> sealSecret(std::string_view plain) { return std::string(plain); }
std::optional<std::string> openSecret(std::string_view sealed) { return std::string(sealed); }

namespace {

// A failed exclusive create or rename: of kind Taken when something was at the name.
Failure createFailed(int e) {
    return Failure(sysText(e), e == EEXIST ? Failure::Kind::Taken : Failure::Kind::Other);
}

}  // namespace

PieceFile::PieceFile(const fs::path& path)
    : handle_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)) {
    if (handle_ < 0) opened = createFailed(errno);
}

PieceFile::~PieceFile() {
    if (handle_ >= 0) ::close(int(handle_));
}

Failure PieceFile::append(std::string_view bytes) {
    if (handle_ < 0) return opened ? opened : "closed";
    const int fd = int(handle_);
    const std::uint64_t from = written_;
    if (auto failed = writeEvery(fd, bytes)) return failed;
    written_ += bytes.size();
    // Write-back starts now rather than when the final flush asks for all of it at once.
    ::sync_file_range(fd, off64_t(from), off64_t(written_ - from), SYNC_FILE_RANGE_WRITE);
    return {};
}

Failure PieceFile::finish(std::uint64_t keep) {
    if (handle_ < 0) return opened ? opened : "closed";
    const int fd = int(handle_);
    handle_ = -1;
    Failure err;
    if (keep < written_ && ::ftruncate(fd, off_t(keep)) != 0) err = sysText(errno);
    if (!err && ::fsync(fd) != 0) err = sysText(errno);
    if (::close(fd) != 0 && !err) err = sysText(errno);
    return err;
}

SendFile::SendFile(const fs::path& path)
    : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    struct stat st;
    if (handle_ >= 0 && ::fstat(int(handle_), &st) == 0)
        size_ = std::uint64_t(st.st_size);
    else if (handle_ >= 0) {
        ::close(int(handle_));
        handle_ = -1;
    }
}

SendFile::~SendFile() {
    if (handle_ >= 0) ::close(int(handle_));
}

bool SendFile::isOpen() const { return handle_ >= 0; }

namespace {

// Waits until a socket the connection's timers made non-blocking takes more; false when it does not
// within 30 s.
bool writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 30000) > 0;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && writable(fd)))
            return false;
    }
    return true;
}

}  // namespace

bool SendFile::sendTo(std::uintptr_t socket, std::string_view before, std::uint64_t offset,
                      std::uint64_t length, std::string_view after) const {
    if (handle_ < 0) return false;
    const int out = int(socket);
    // Corked, the pieces leave as full segments, and the last one without waiting for an answer.
    int on = 1, off = 0;
    ::setsockopt(out, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    bool sent = sendAll(out, before);
    off_t at = off_t(offset);
    while (sent && length > 0) {
        ssize_t n = ::sendfile(out, int(handle_), &at,
                               std::size_t(std::min<std::uint64_t>(length, 1u << 30)));
        if (n > 0)
            length -= std::uint64_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && writable(out)))
            sent = false;  // the file ended early, or the other side has gone
    }
    sent = sent && sendAll(out, after);
    ::setsockopt(out, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    return sent;
}

// The room is mapped without access, which promises no memory; `take` opens it as it is needed.
Room::Room(std::size_t size) {
    if (size == 0) return;
    const auto grain = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t span = (size + grain - 1) / grain * grain;
    void* p = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    size_ = size;
    span_ = span;
    grain_ = grain;
}

Room::~Room() {
    if (base_) ::munmap(base_, span_);
}

bool Room::take(std::size_t n) {
    if (n <= taken_) return true;
    if (n > size_) return false;
    const std::size_t upto = (n + grain_ - 1) / grain_ * grain_;
    if (::mprotect(base_ + taken_, upto - taken_, PROT_READ | PROT_WRITE) != 0) return false;
    taken_ = upto;
    return true;
}

namespace {

// A file of megabytes gives its space back when its last descriptor closes, which takes the
// system milliseconds: that is left to a thread of its own.
void closeLater(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size >= (1 << 20)) {
        try {
            std::thread([fd] { ::close(fd); }).detach();
            return;
        } catch (const std::exception&) {
        }
    }
    ::close(fd);
}

}  // namespace

Failure replaceFile(const fs::path& from, const fs::path& to) {
    // The file replaced is held open across the rename, so that it goes only once closed, after
    // the caller has its answer.
    const int old = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (old >= 0) ::close(old);
        return sysText(err);
    }
    // The rename has happened either way: a folder that cannot be flushed is not a failed save.
    fsyncDir(to.parent_path());
    if (old >= 0) closeLater(old);
    return {};
}

WriteFault writeFault(std::string_view error) {
    for (int e : {ENOSPC, EDQUOT, EFBIG})
        if (error == sysText(e)) return WriteFault::Full;
    for (int e : {EACCES, EPERM, EROFS})
        if (error == sysText(e)) return WriteFault::Denied;
    return WriteFault::Other;
}

Failure renameNew(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        // Some file systems refuse the flag; a hard link is just as exclusive.
        if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return createFailed(e);
        if (::link(from.c_str(), to.c_str()) != 0) return createFailed(errno);
        ::unlink(from.c_str());
        fsyncDir(from.parent_path());
    }
    fsyncDir(to.parent_path());
    return {};
}

Failure createExclusive(const fs::path& path, std::string_view bytes, bool temporary,
                        bool ownerOnly) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    ownerOnly ? 0600 : 0644);
    if (fd < 0) return createFailed(errno);
    auto err = writeAll(fd, bytes);
    if (::close(fd) != 0 && !err) err = sysText(errno);
    if (err) {
        ::unlink(path.c_str());
        return err;
    }
    if (!temporary) fsyncDir(path.parent_path());
    return {};
}

std::tm localNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The PDF export's messages name this platform's browser and its print dialog's PDF choice.
const char* const kPdfNeedsBrowser =
    "לשמירה כ-PDF צריך דפדפן ממשפחת Chromium. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"שמירה כ-PDF\".";
const char* const kPdfFailed =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"שמירה כ-PDF\".";

}  // namespace platform
