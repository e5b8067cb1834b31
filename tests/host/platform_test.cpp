// The Linux platform layer against real files, real processes and a real HTTP server.

#include "platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <condition_variable>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::u8path;

// A file that cannot be opened reads as an empty string, which recorded() and running() count on.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first. The stream is a temporary, so the file is flushed and closed
// before the function returns.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A shell script standing in for a program; it may only use builtins and absolute paths, since
// the tests point PATH at their own folders.
fs::path script(const fs::path& p, const std::string& body, bool executable = true) {
    writeFile(p, "#!/bin/sh\n" + body);
    // Set explicitly, so the result does not depend on the umask. 0644 gives a file that is
    // present but cannot be run.
    fs::permissions(p, executable ? fs::perms(0755) : fs::perms(0644));
    return p;
}

// Records its arguments one per line in <itself>.args, written whole by rename.
fs::path recorder(const fs::path& p, int exitCode = 0) {
    // "$0" is the script's own path, so the record lands beside it. Writing to a .tmp name first
    // means that once .args exists, it is complete.
    return script(p,
                  "printf '%s\\n' \"$@\" > \"$0.args.tmp\"\n/bin/mv \"$0.args.tmp\" \"$0.args\"\n"
                  "exit " +
                      std::to_string(exitCode) + "\n");
}

// The lines a recorder wrote, once it has written them (the programs are not waited for).
std::vector<std::string> recorded(const fs::path& program) {
    fs::path out = program.string() + ".args";
    // Waits up to 10 s for the record. If it does not come, the list is empty and the caller's
    // comparison fails instead of hanging.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !fs::exists(out) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    std::istringstream in(readFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether pid is a live process; a killed child of no one may linger as a zombie, which is not.
bool running(pid_t pid) {
    // A killed process takes a moment to disappear, so it is given 5 s. Only one that stays alive
    // all that time counts as running.
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until;) {
        auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        // The program's name stands in parentheses and may itself contain one, so the last is
        // searched for. The state letter is two further on: in "123 (sleep) S" the bracket is at
        // 10 and the S at 12.
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z')
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gives each test a temporary folder of its own and puts the environment back afterwards, so tests
// can point the platform functions at their own files through variables.
class Platform : public ::testing::Test {
protected:
    void SetUp() override {
        // Only variables that are set get saved; TearDown takes a missing entry to mean that the
        // variable was unset.
        for (auto name : kVars)
            if (const char* v = std::getenv(name)) saved[name] = v;
        std::string tmpl = (fs::temp_directory_path() / "sorvel-platform-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which is why it is given the
        // string's own buffer and dir is set only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (auto name : kVars) {
            if (auto it = saved.find(name); it != saved.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code ec;
        // The form with an error code does not throw, so a leftover that cannot be removed does
        // not fail the test.
        fs::remove_all(dir, ec);
    }
    // nullptr unsets.
    static void set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Strings such as a joined PATH also land here, converted to a path. setenv copies the value,
    // so a temporary is fine.
    static void set(const char* name, const fs::path& value) { setenv(name, value.c_str(), 1); }

    // A variable that a test changes must be listed here, or its value leaks into the tests that
    // follow.
    static constexpr const char* kVars[] = {
        "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "PATH", "SORVEL_BROWSER"};
    std::map<std::string, std::string> saved;
    fs::path dir;
};

TEST_F(Platform, ConfigAndLocalFoldersFollowXdgThenHome) {
    auto tmp = fs::temp_directory_path();
    // Data and cache folders are chosen separately. Without a usable HOME or XDG value both end up
    // under the temporary folder, while absolute XDG values are enough on their own.
    struct {
        const char *home, *data, *cache;
        fs::path config, local;
    } cases[] = {
        {"/h", nullptr, nullptr, "/h/.local/share/TavrelSorvel", "/h/.cache/TavrelSorvel"},
        {"/h", "/d", "/c", "/d/TavrelSorvel", "/c/TavrelSorvel"},
        // Empty or relative XDG values are ignored.
        {"/h", "", "rel", "/h/.local/share/TavrelSorvel", "/h/.cache/TavrelSorvel"},
        {nullptr, nullptr, nullptr, tmp / "TavrelSorvel", tmp / "TavrelSorvel"},
        {"", nullptr, nullptr, tmp / "TavrelSorvel", tmp / "TavrelSorvel"},
        {nullptr, "/d", "/c", "/d/TavrelSorvel", "/c/TavrelSorvel"},
    };
    for (auto& c : cases) {
        set("HOME", c.home);
        set("XDG_DATA_HOME", c.data);
        set("XDG_CACHE_HOME", c.cache);
        SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(platform::configDir(), c.config);
        EXPECT_EQ(platform::localDir(), c.local);
    }
}

TEST_F(Platform, DocumentsFromUserDirsElseHomeDocuments) {
    auto home = dir / "home";
    auto cfg = dir / "cfg";
    set("HOME", home);
    set("XDG_CONFIG_HOME", cfg);
    // Values may be quoted or bare, and escaped quotes inside are undone. "$HOME" counts only as a
    // whole name, so "$HOMEWORK/x" is rejected. The last assignment wins, and relative or unclosed
    // values lead back to Documents.
    struct {
        const char* file;  // user-dirs.dirs, nullptr for none
        fs::path want;
    } cases[] = {
        {nullptr, home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Mine\"\n", home / "Mine"},
        {"# a "
         "comment\nXDG_DOCUMENTS_DIR=\"/srv/\xd7\x9e\xd7\xa1\xd7\x9e\xd7\x9b\xd7\x99\xd7\x9d\"\n",
         u8path("/srv/\xd7\x9e\xd7\xa1\xd7\x9e\xd7\x9b\xd7\x99\xd7\x9d")},
        {"  XDG_DOCUMENTS_DIR=$HOME/Bare\n", home / "Bare"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a \\\"q\\\"\"\n", home / "a \"q\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home},
        {"XDG_DOCUMENTS_DIR=\"/one\"\nXDG_DOCUMENTS_DIR=\"/two\"\n", "/two"},
        {"# XDG_DOCUMENTS_DIR=\"/no\"\nXDG_DOWNLOAD_DIR=\"/dl\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"/unclosed\n", home / "Documents"},
    };
    for (auto& c : cases) {
        // Clears the previous row's file, so that a row without one really has none.
        fs::remove_all(cfg);
        if (c.file) writeFile(cfg / "user-dirs.dirs", c.file);
        EXPECT_EQ(platform::documentsDir(), c.want) << (c.file ? c.file : "(no file)");
    }

    // Without XDG_CONFIG_HOME the file is looked for under ~/.config.
    set("XDG_CONFIG_HOME", nullptr);
    writeFile(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(platform::documentsDir(), home / "Docs");
}

TEST_F(Platform, BrowserFromSorvelBrowserElseFirstNameOnPath) {
    struct File {
        const char* where;  // "a" or "b", both on PATH in that order; "x" is off PATH
        const char* name;
        bool executable = true;
    };
    struct {
        const char* label;
        std::vector<File> files;
        const char* chosen;  // SORVEL_BROWSER; "@" + name means the file x/name
        std::string want;    // "" for none, else where/name
    } cases[] = {
        {"nothing", {}, nullptr, ""},
        {"name order beats PATH order",
         {{"a", "google-chrome"}, {"b", "chromium"}},
         nullptr,
         "b/chromium"},
        {"first in PATH for one name",
         {{"a", "chromium"}, {"b", "chromium"}},
         nullptr,
         "a/chromium"},
        {"not executable is skipped",
         {{"a", "microsoft-edge", false}, {"b", "microsoft-edge-stable"}},
         nullptr,
         "b/microsoft-edge-stable"},
        {"stable after plain",
         {{"b", "google-chrome-stable"}, {"b", "chromium-browser"}},
         nullptr,
         "b/chromium-browser"},
        {"absolute SORVEL_BROWSER", {{"a", "chromium"}, {"x", "mine"}}, "@mine", "x/mine"},
        {"SORVEL_BROWSER by name", {{"a", "chromium"}, {"b", "mine"}}, "mine", "b/mine"},
        {"missing SORVEL_BROWSER means none", {{"a", "chromium"}}, "/nowhere/mine", ""},
        {"empty SORVEL_BROWSER is unset", {{"a", "chromium"}}, "", "a/chromium"},
    };
    int n = 0;
    for (auto& c : cases) {
        // Every case gets its own root, so programs made for one row cannot be found by the next.
        auto root = dir / std::to_string(n++);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b");
        for (auto& f : c.files) script(root / f.where / f.name, "exit 0\n", f.executable);
        set("PATH", (root / "a").string() + ":" + (root / "b").string());
        std::string chosen = c.chosen ? c.chosen : "";
        // "@mine" becomes the absolute path of x/mine under this case's root, which is not known
        // when the table is written.
        if (chosen.starts_with("@")) chosen = (root / "x" / chosen.substr(1)).string();
        set("SORVEL_BROWSER", c.chosen ? chosen.c_str() : nullptr);
        // "None" has to be compared with an empty path, because joining an empty name to root
        // would still give a path in root.
        EXPECT_EQ(platform::browserPath(), c.want.empty() ? fs::path() : root / c.want) << c.label;
    }
}

TEST_F(Platform, OpenAppGivesTheSevenArgumentsAndFallsBack) {
    // PATH will hold only this folder, so the machine's real browser or xdg-open cannot be started
    // by the test.
    auto browser = recorder(dir / "bin" / "browser");
    set("SORVEL_BROWSER", browser);
    set("XDG_CACHE_HOME", dir / "cache");
    set("PATH", dir / "bin");
    // The blank in the address checks that it arrives as one argument and is not split on the way.
    ASSERT_TRUE(platform::openApp("http://127.0.0.1:9/x?a=1 2", 1400, 900, false));
    std::vector<std::string> want = {
        "--app=http://127.0.0.1:9/x?a=1 2",
        "--user-data-dir=" + (dir / "cache" / "TavrelSorvel" / "window").string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-features=Translate",
        "--autoplay-policy=no-user-gesture-required",
        "--window-size=1400,900",
    };
    // Chromium browsers refuse to start as root with their sandbox on, so the extra argument is
    // expected only then.
    if (geteuid() == 0) want.push_back("--no-sandbox");
    EXPECT_EQ(recorded(browser), want);

    // No browser: the default handler gets the address.
    auto opener = recorder(dir / "bin" / "xdg-open");
    set("SORVEL_BROWSER", "/nowhere/browser");
    // False says that no app window was opened, even though the default handler was started.
    EXPECT_FALSE(platform::openApp("http://127.0.0.1:9/", 1000, 800, true));
    EXPECT_EQ(recorded(opener), std::vector<std::string>{"http://127.0.0.1:9/"});
}

TEST_F(Platform, SelectInFolderAsksTheFileManagerElseOpensTheFolder) {
    // The file is not created; only the address made from its name matters. Slashes stay, while
    // the blank, the Hebrew letters' UTF-8 bytes and the percent sign are escaped, so "%" becomes
    // "%25".
    auto file = dir / u8path("a b/\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5%.txt");
    set("PATH", dir / "bin");
    auto bus = recorder(dir / "bin" / "dbus-send");
    platform::selectInFolder(file);
    auto args = recorded(bus);
    ASSERT_FALSE(args.empty());
    EXPECT_NE(
        std::find(args.begin(), args.end(),
                  "array:string:file://" + dir.string() + "/a%20b/%D7%A7%D7%95%D7%91%D7%A5%25.txt"),
        args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "org.freedesktop.FileManager1.ShowItems"),
              args.end());

    // No file manager on the bus: the folder opens instead.
    fs::remove(bus.string() + ".args");
    // The same program now exits with 1, which has to be taken as a failed request and lead to the
    // folder being opened.
    recorder(bus, 1);
    auto opener = recorder(dir / "bin" / "xdg-open");
    platform::selectInFolder(file);
    EXPECT_EQ(recorded(opener), std::vector<std::string>{(dir / "a b").string()});
}

TEST_F(Platform, CreateExclusiveNeverTouchesWhatExists) {
    auto file = dir / "new.csv";
    // A Failure converts to true when something went wrong, so EXPECT_FALSE here means that the
    // call succeeded.
    EXPECT_FALSE(platform::createExclusive(file, "first"));
    EXPECT_EQ(readFile(file), "first");
    // The umask can only be read by setting it, so it is changed and put straight back. With a
    // mask of 077, for example, the file should end up as 0600.
    auto mask = umask(022);
    umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644 & ~mask));

    fs::create_directory(dir / "folder");
    // A folder of that name counts as taken just like a file.
    for (auto& existing : {file, dir / "folder"}) {
        EXPECT_TRUE(platform::createExclusive(existing, "second").is(Failure::Kind::Taken))
            << existing;
    }
    EXPECT_EQ(readFile(file), "first");

    // Another failure is not "taken".
    Failure missing = platform::createExclusive(dir / "missing" / "x.csv", "x");
    EXPECT_TRUE(missing);
    EXPECT_FALSE(missing.is(Failure::Kind::Taken));
}

TEST_F(Platform, RenameNewNeverReplaces) {
    writeFile(dir / "from", "new");
    writeFile(dir / "to", "old");
    // The refusal must leave both files as they were, so the source can still be renamed to
    // another name.
    EXPECT_TRUE(platform::renameNew(dir / "from", dir / "to").is(Failure::Kind::Taken));
    EXPECT_EQ(readFile(dir / "from"), "new");
    EXPECT_EQ(readFile(dir / "to"), "old");

    EXPECT_FALSE(platform::renameNew(dir / "from", dir / "free"));
    EXPECT_EQ(readFile(dir / "free"), "new");
    EXPECT_FALSE(fs::exists(dir / "from"));

    // A missing source is a failure too, but must not be reported as a name in use, which would
    // suggest trying another one.
    Failure gone = platform::renameNew(dir / "gone", dir / "other");
    EXPECT_TRUE(gone);
    EXPECT_FALSE(gone.is(Failure::Kind::Taken));
}

TEST_F(Platform, ReplaceFile) {
    auto data = dir / "data.json";
    // The old text is longer than the new one, so any bytes left over from it would show in the
    // comparison.
    EXPECT_FALSE(platform::createExclusive(data, "{\"a\":\"long text\"}"));
    EXPECT_FALSE(platform::createExclusive(dir / "data.json.tmp", "[1]"));
    EXPECT_FALSE(platform::replaceFile(dir / "data.json.tmp", data));
    EXPECT_EQ(readFile(data), "[1]");
    EXPECT_FALSE(fs::exists(dir / "data.json.tmp"));

    // A folder where the file should be: errors, and the file that was there stays whole.
    fs::create_directories(dir / "busy" / "inside");
    EXPECT_TRUE(platform::replaceFile(data, dir / "busy"));
    EXPECT_EQ(readFile(data), "[1]");
    EXPECT_TRUE(fs::is_directory(dir / "busy" / "inside"));
}

TEST_F(Platform, CreateExclusiveFollowsNoLink) {
    writeFile(dir / "victim", "keep");
    fs::create_symlink(dir / "victim", dir / "to-file");
    // The dangling link is the harder case: a create that followed it would find nothing there and
    // make the file "nowhere", which is checked at the end.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    for (auto& link : {dir / "to-file", dir / "dangling"}) {
        EXPECT_TRUE(platform::createExclusive(link, "planted").is(Failure::Kind::Taken)) << link;
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
    EXPECT_EQ(readFile(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(Platform, RunHiddenWaitsAndKillsTheWholeGroupAtTheLimit) {
    // Waits for a program that ends by itself.
    auto out = dir / "out";
    // The argument after the script becomes "$0", here the output path. The sleep comes before the
    // write, so a call that returned early would find no file yet.
    EXPECT_FALSE(platform::runHidden(
        "/bin/sh", {"-c", "/bin/sleep 0.2; echo done > \"$0\"", out.string()}, 10s));
    EXPECT_EQ(readFile(out), "done\n");

    // A hanging program and the child it started both die at the limit.
    auto pidFile = dir / "child.pid";
    auto start = std::chrono::steady_clock::now();
    // The shell puts a long sleep in the background, writes down its process id and waits for it.
    // Killing just the shell would leave the sleep running. Reaching the limit is not reported as
    // a failure.
    EXPECT_FALSE(platform::runHidden(
        "/bin/sh", {"-c", "/bin/sleep 30 & echo $! > \"$0\"; wait", pidFile.string()}, 500ms));
    // Well under the 30 s of the sleep, so the call cannot simply have waited for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    pid_t child = std::stoi(readFile(pidFile));
    EXPECT_FALSE(running(child)) << "the child outlived the limit";

    // A program that cannot be started is a failure, unlike one that is stopped at the limit.
    EXPECT_TRUE(platform::runHidden(dir / "no-such-program", {}, 1s));
}

TEST_F(Platform, StartedProgramsGetNoDescriptorsOfOurs) {
    // Stands in for the listening socket, which is opened without close-on-exec.
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A fixed number lets the script look for it under its own /proc entry. A copy made by dup2
    // has no close-on-exec flag, so it would be inherited unless the platform code prevents it.
    ASSERT_EQ(dup2(fd, 57), 57);
    auto out = dir / "fd";
    EXPECT_FALSE(platform::runHidden(
        "/bin/sh",
        {"-c", "if [ -e /proc/$$/fd/57 ]; then echo open; else echo closed; fi > \"$0\"",
         out.string()},
        10s));
    close(57);
    close(fd);
    EXPECT_EQ(readFile(out), "closed\n");
}

TEST(PlatformRandom, DeliversTheBytesAskedFor) {
    // Zero bytes is a valid request, and the large one would show a result that was only partly
    // filled.
    for (std::size_t n : {0u, 24u, 100000u}) EXPECT_EQ(platform::randomBytes(n)->size(), n);
    // Two equal draws of 24 random bytes are too unlikely to matter, so equality would mean that
    // the bytes are not random.
    EXPECT_NE(platform::randomBytes(24), platform::randomBytes(24));
}

// ---- who made a loopback connection ----

// A TCP socket bound to from:port (port 0 for any) and connected to 127.0.0.1:to; its local
// port, or 0 when it cannot be made.
unsigned short connectFrom(int& fd, const char* from, unsigned short port, unsigned short to,
                           int family = AF_INET) {
    // The descriptor goes out through the reference, so the caller keeps the connection open while
    // its owner is looked up and closes it afterwards.
    fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    // Large enough for either family, and zeroed so that the fields not set below hold no stray
    // values.
    sockaddr_storage here{}, there{};
    socklen_t size;
    if (family == AF_INET) {
        auto* h = reinterpret_cast<sockaddr_in*>(&here);
        auto* t = reinterpret_cast<sockaddr_in*>(&there);
        h->sin_family = t->sin_family = AF_INET;
        h->sin_port = htons(port);
        t->sin_port = htons(to);
        ::inet_pton(AF_INET, from, &h->sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &t->sin_addr);
        size = sizeof(sockaddr_in);
    } else {
        auto* h = reinterpret_cast<sockaddr_in6*>(&here);
        auto* t = reinterpret_cast<sockaddr_in6*>(&there);
        h->sin6_family = t->sin6_family = AF_INET6;
        h->sin6_port = htons(port);
        t->sin6_port = htons(to);
        ::inet_pton(AF_INET6, from, &h->sin6_addr);
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &t->sin6_addr);
        size = sizeof(sockaddr_in6);
    }
    // Binding first fixes the source address and, if one was given, the port. The connect succeeds
    // without the listener calling accept, because the kernel completes the handshake for a
    // listening socket.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&here), size) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&there), size) != 0)
        return 0;
    // With port 0 the system chose the number, so it has to be asked for.
    socklen_t got = sizeof here;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&here), &got);
    return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&here)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&here)->sin6_port);
}

constexpr std::uint32_t kLoopback = 0x7f000001, kLoopback2 = 0x7f000002;

TEST(PlatformPeer, OwnConnectionsAreOursOverIPv4AndMappedIPv6) {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    const unsigned short to = a.local_endpoint().port();
    int v4, v6;
    // The peer's port is what names the connection, so a 0 here would make the following checks
    // meaningless.
    unsigned short p4 = connectFrom(v4, "127.0.0.1", 0, to);
    ASSERT_NE(p4, 0);
    EXPECT_EQ(platform::peerOwner(kLoopback, p4, to), platform::PortOwner::us);
    // A socket of both families that reached the IPv4 listener.
    if (unsigned short p6 = connectFrom(v6, "::ffff:127.0.0.1", 0, to, AF_INET6)) {
        EXPECT_EQ(platform::peerOwner(kLoopback, p6, to), platform::PortOwner::us);
    }
    // Nobody connected from there.
    EXPECT_NE(platform::peerOwner(kLoopback, p4, to == 65535 ? 1 : to + 1),
              platform::PortOwner::other);
    ::close(v4);
    ::close(v6);
}

// Another account's connection is theirs, even from the same port as one of ours on another
// loopback address.
TEST(PlatformPeer, AnotherAccountsConnectionIsTheirs) {
    // Only root can switch to another user id, so other accounts skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "the test needs to become another account";
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    const unsigned short to = a.local_endpoint().port();
    // The child reports its port through "said". "hold" keeps it, and so its connection, alive
    // until the parent closes the writing end; the parent then collects it with waitpid.
    int said[2], hold[2];
    ASSERT_EQ(::pipe(said), 0);
    ASSERT_EQ(::pipe(hold), 0);
    pid_t pid = ::fork();
    // The child closes the ends it does not use. If it kept its copy of hold[1], its read at the
    // end would never see the pipe close.
    if (pid == 0) {
        ::close(said[0]);
        ::close(hold[1]);
        unsigned short port = 0;
        int fd = -1;
        // Groups and group id go first, since after setuid the process may no longer change them.
        // If any step fails, the port stays 0 and the parent reports it.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            port = connectFrom(fd, "127.0.0.2", 0, to);
        if (::write(said[1], &port, sizeof port) != sizeof port) ::_exit(1);
        char c;
        // Blocks until the parent closes its end, which makes read return 0.
        while (::read(hold[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(said[1]);
    ::close(hold[0]);
    unsigned short theirs = 0;
    // The parent has closed its copy of said[1], so a child that died without writing ends this
    // read with 0 bytes instead of blocking it.
    ASSERT_EQ(::read(said[0], &theirs, sizeof theirs), ssize_t(sizeof theirs));
    ASSERT_NE(theirs, 0) << "nobody could not connect";
    int mine;
    ASSERT_EQ(connectFrom(mine, "127.0.0.1", theirs, to), theirs);
    EXPECT_EQ(platform::peerOwner(kLoopback2, theirs, to), platform::PortOwner::other);
    ::close(mine);
    ::close(hold[1]);
    ::close(said[0]);
    ::waitpid(pid, nullptr, 0);
}

// ---- httpGet against a server of the test's own ----

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// A web server whose answer depends only on the path: plain, large, redirected, echoing a header,
// slow, or 404 for anything else. One thread accepts and starts another for each connection, so
// the held "/slow" request blocks no other.
class TinyServer {
public:
    TinyServer() : acceptor(ioc, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
        port = acceptor.local_endpoint().port();
        // Started in the body rather than the initialiser list, because serve() uses the mutex and
        // flag that are declared after this thread.
        main = std::thread([this] { serve(); });
    }
    ~TinyServer() {
        {
            // Changed under the lock that "/slow" waits with, so that its wait cannot miss the
            // notification.
            std::lock_guard lock(mu);
            stopping = true;
        }
        cv.notify_all();
        boost::system::error_code ec;
        tcp::socket wake(ioc);
        // Gets the blocked accept to return, after which serve() sees the flag and ends.
        wake.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
        main.join();
        // Only the accept thread adds to this list, so after joining it no lock is needed to walk
        // it.
        for (auto& t : conns) t.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

private:
    void serve() {
        while (true) {
            tcp::socket s(ioc);
            boost::system::error_code ec;
            acceptor.accept(s, ec);
            if (ec) return;
            {
                std::lock_guard lock(mu);
                // The connection that woke the accept is dropped here and gets no thread of its
                // own.
                if (stopping) return;
            }
            // The socket moves into the thread's closure and closes with it once the answer is
            // written.
            conns.emplace_back([this, s = std::move(s)]() mutable { answer(s); });
        }
    }
    void answer(tcp::socket& s) {
        boost::beast::flat_buffer buf;
        http::request<http::string_body> req;
        boost::system::error_code ec;
        http::read(s, buf, req, ec);
        if (ec) return;
        http::response<http::string_body> res{http::status::ok, 11};
        auto target = std::string(req.target());
        if (target == "/hello") {
            res.body() = "hello";
        } else if (target == "/big") {
            res.body() = std::string(100000, 'x');
        } else if (target == "/moved") {
            res.result(http::status::found);
            res.set(http::field::location, "/hello");
        } else if (target == "/echo") {
            // Sends the request's own Cache-Control back, so a test can see whether its header was
            // passed on.
            res.body() = std::string(req[http::field::cache_control]);
        } else if (target == "/slow") {
            std::unique_lock lock(mu);
            // Holds the answer far longer than the client's limit, but ends as soon as the server
            // is stopping, so the destructor need not sit out the 20 s.
            cv.wait_for(lock, 20s, [this] { return stopping; });
            res.body() = "late";
        } else {
            res.result(http::status::not_found);
            res.body() = "nope";
        }
        res.keep_alive(false);
        // Sets the length from the body, so it has to follow the choice of answer above.
        res.prepare_payload();
        http::write(s, res, ec);
    }

    asio::io_context ioc;
    tcp::acceptor acceptor;
    unsigned short port = 0;
    std::thread main;
    std::vector<std::thread> conns;
    std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
};

TEST(PlatformHttp, StatusBodyAndCap) {
    TinyServer server;
    // With a cap of 4, "hello" comes back as "hell" and is marked cut. A 404 is still a reply, not
    // a failure, and for the redirect the status is that of the page it led to.
    struct {
        std::string path;
        std::size_t maxBytes;
        long status;
        std::string body;
        bool cut;
    } cases[] = {
        {"/hello", 100, 200, "hello", false},
        {"/hello", 5, 200, "hello", false},  // exactly the cap is not cut
        {"/hello", 4, 200, "hell", true},
        {"/big", 1000, 200, std::string(1000, 'x'), true},
        {"/missing", 100, 404, "nope", false},
        {"/moved", 100, 200, "hello", false},
        {"/echo", 100, 200, "no-cache", false},
    };
    for (auto& c : cases) {
        auto r = platform::httpGet(server.url(c.path), {"Cache-Control: no-cache"}, 5s, c.maxBytes);
        // Stops the test here, since the lines below read through the reply.
        ASSERT_TRUE(r.reply) << c.path << ": " << r.error;
        EXPECT_EQ(r.reply->status, c.status) << c.path;
        EXPECT_EQ(r.reply->body, c.body) << c.path;
        EXPECT_EQ(r.reply->cut, c.cut) << c.path;
    }
}

TEST(PlatformHttp, FailuresAndTheTimeLimit) {
    TinyServer server;
    auto start = std::chrono::steady_clock::now();
    auto slow = platform::httpGet(server.url("/slow"), {}, 300ms, 100);
    // The limit is 300 ms and the server holds the answer for 20 s, so 5 s leaves room for a slow
    // machine and still proves that the limit worked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(slow.reply);
    EXPECT_FALSE(slow.error.empty());

    unsigned short closed;
    {
        asio::io_context ioc;
        // Takes a port the system had free and gives it up when the block ends, leaving a number
        // on which nobody should be listening.
        tcp::acceptor a(ioc, {asio::ip::make_address_v4("127.0.0.1"), 0});
        closed = a.local_endpoint().port();
    }
    // A refused connection, a scheme other than http and text that is no address must each give no
    // reply and a message saying why.
    for (auto url : {"http://127.0.0.1:" + std::to_string(closed) + "/", std::string("ftp://x/"),
                     std::string("not a url")}) {
        auto r = platform::httpGet(url, {}, 2s, 100);
        EXPECT_FALSE(r.reply) << url;
        EXPECT_FALSE(r.error.empty()) << url;
    }
}

}  // namespace
