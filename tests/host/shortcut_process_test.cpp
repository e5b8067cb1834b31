// "/api/shortcut" on Linux, in a temporary home: the desktop entry on the desktop and in the
// applications folder, kept when it starts this program, replaced when it starts another, and the
// warning of a program run from the temporary folder.

#include <nlohmann/json.hpp>

#include "harness.h"

namespace {

using harness::Host;
using harness::readFile;
using harness::writeFile;
namespace fs = std::filesystem;

std::string line(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with(key + "=")) return l.substr(key.size() + 1);
    return "<none>";
}

nlohmann::json shortcut(Host& host) {
    auto r = host.api("/api/shortcut", "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    return nlohmann::json::parse(r.body);
}

std::vector<std::pair<std::string, bool>> places(const nlohmann::json& reply) {
    std::vector<std::pair<std::string, bool>> out;
    for (auto& p : reply.at("places")) out.emplace_back(p.at("path"), p.at("made"));
    return out;
}

// desktop-file-validate (Debian's desktop-file-utils) on an entry, when it is installed.
void expectValid(const fs::path& entry) {
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0) return;
    std::string cmd = "/usr/bin/desktop-file-validate '" + entry.string() + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(::pclose(p), 0) << out;
}

// The program where a user keeps it: the build itself, or, when the build lies in a temporary
// folder (a checkout under /tmp), one copy of it outside every such folder.
const fs::path& keptProgram() {
    static const fs::path kept = [] {
        const fs::path bin = SORVEL_BIN;
        const char* tmp = std::getenv("TMPDIR");
        for (const fs::path& dir :
             {fs::path("/tmp"), fs::path("/var/tmp"), fs::path(tmp ? tmp : "/tmp")}) {
            auto rel = fs::weakly_canonical(bin).lexically_relative(fs::weakly_canonical(dir));
            if (!rel.empty() && *rel.begin() != "..") {
                const char* home = std::getenv("HOME");
                fs::path copy = fs::path(home ? home : "/root") / ".cache" / "sorvel-tests" /
                                std::to_string(::getpid()) / "sorvel";
                fs::create_directories(copy.parent_path());
                fs::copy_file(bin, copy, fs::copy_options::overwrite_existing);
                return copy;
            }
        }
        return bin;
    }();
    return kept;
}

TEST(ShortcutProcess, EntriesOnTheDesktopAndInTheMenuStartThisProgram) {
    Host host;
    host.useProgram(keptProgram());
    // The desktop folder as the user's folder settings name it, not yet there.
    const fs::path desktop = host.root() / "שולחן העבודה";
    writeFile(host.root() / "config" / "user-dirs.dirs",
              "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DESKTOP_DIR=\"$HOME/שולחן העבודה\"\n");
    host.startServing();
    const fs::path onDesktop = desktop / "sorvel.desktop";
    const fs::path inMenu = host.root() / "data" / "applications" / "sorvel.desktop";

    auto reply = shortcut(host);
    EXPECT_EQ(places(reply), (std::vector<std::pair<std::string, bool>>{{onDesktop.string(), true},
                                                                        {inMenu.string(), true}}));
    EXPECT_FALSE(reply.contains("missed"));
    const fs::path icon =
        host.root() / "data" / "icons" / "hicolor" / "256x256" / "apps" / "sorvel.png";
    EXPECT_EQ(readFile(icon), readFile(fs::path(SOURCE_DIR) / "web" / "logo.png"));
    for (const auto& entry : {onDesktop, inMenu}) {
        auto text = readFile(entry);
        EXPECT_EQ(line(text, "Exec"), keptProgram().string()) << entry;
        EXPECT_EQ(line(text, "Icon"), icon.string());
        EXPECT_EQ(line(text, "Name[he]"), "סורבל");
        EXPECT_EQ(line(text, "Categories"), "Office;Finance;");
        expectValid(entry);
    }
    // The desktop's copy may be started from there: executable, and trusted through gio.
    EXPECT_EQ(fs::status(onDesktop).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::status(inMenu).permissions() & fs::perms::owner_exec, fs::perms::none);
    auto gio = host.waitCalls("gio");
    ASSERT_EQ(gio.size(), 1u);
    EXPECT_EQ(gio[0], (std::vector<std::string>{"gio", "set", onDesktop.string(),
                                                "metadata::trusted", "true"}));

    // Asked again, both are there and start this program: nothing is written.
    auto before = fs::last_write_time(onDesktop);
    EXPECT_EQ(places(shortcut(host)), (std::vector<std::pair<std::string, bool>>{
                                          {onDesktop.string(), false}, {inMenu.string(), false}}));
    EXPECT_EQ(fs::last_write_time(onDesktop), before);
    EXPECT_EQ(host.calls("gio").size(), 1u);
}

TEST(ShortcutProcess, AnEntryIsReplacedOnlyWhenItStartsAnotherProgram) {
    Host host;
    host.useProgram(keptProgram());
    const fs::path onDesktop = host.root() / "Desktop" / "sorvel.desktop";
    const fs::path inMenu = host.root() / "data" / "applications" / "sorvel.desktop";
    // The user renamed the desktop's entry, which still starts this program; the menu's starts an
    // older copy somewhere else.
    const std::string renamed = "[Desktop Entry]\nType=Application\nName=הפנקס שלי\nExec=" +
                                std::string(keptProgram().string()) + "\n";
    writeFile(onDesktop, renamed);
    writeFile(inMenu, "[Desktop Entry]\nType=Application\nName=Sorvel\nExec=/opt/old/sorvel\n");
    host.startServing();

    EXPECT_EQ(places(shortcut(host)), (std::vector<std::pair<std::string, bool>>{
                                          {onDesktop.string(), false}, {inMenu.string(), true}}));
    EXPECT_EQ(readFile(onDesktop), renamed);
    EXPECT_EQ(line(readFile(inMenu), "Exec"), keptProgram().string());
    EXPECT_EQ(line(readFile(inMenu), "Name"), "Sorvel");
}

TEST(ShortcutProcess, FromTheTemporaryFolderItWarnsOnceThenMakesThem) {
    Host host;
    // The harness's TMPDIR is its root; a folder name with a blank needs quoting in Exec.
    const fs::path copy = host.root() / "Sorvel 1.0 (zip)" / "sorvel";
    fs::create_directories(copy.parent_path());
    fs::copy_file(SORVEL_BIN, copy);
    host.useProgram(copy);
    host.startServing();

    auto first = shortcut(host);
    ASSERT_TRUE(first.contains("warn")) << first.dump();
    EXPECT_NE(first["warn"].get<std::string>().find("תיקייה זמנית"), std::string::npos);
    EXPECT_FALSE(first.contains("places"));
    EXPECT_FALSE(fs::exists(host.root() / "Desktop" / "sorvel.desktop"));

    auto second = shortcut(host);
    EXPECT_FALSE(second.contains("warn"));
    ASSERT_EQ(places(second).size(), 2u);
    for (auto& [path, made] : places(second)) {
        EXPECT_TRUE(made);
        EXPECT_EQ(line(readFile(path), "Exec"), "\"" + copy.string() + "\"");
        expectValid(path);
    }
}

}  // namespace
