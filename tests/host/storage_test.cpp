// Storage operations run in-process against temporary HOME and XDG folders.

#include "storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app.h"
#include "harness.h"
#include "json.h"
#include "platform.h"
#include "prefs.h"

namespace {

using platform::u8path;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(platform::u8string(it->path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

Request post(std::string body) {
    Request r;
    r.method = "POST";
    r.path = "/api/test";
    r.body = std::move(body);
    return r;
}

// The state route's outcome with the text it sends whole: the stored file's bytes that the system
// sends after the result (from the file as it was opened; here nothing moves it meanwhile) joined
// in.
Outcome sentState() {
    Outcome out = stateRoute(post(""));
    if (out.result && out.file) {
        *out.result += slurp(dataPath()).substr(out.file->offset, out.file->length);
        *out.result += out.file->after;
        out.file.reset();
    }
    return out;
}

std::string today() {
    std::time_t t = std::time(nullptr);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&t));
    return buf;
}

// Every test gets its own HOME and XDG folders; the platform layer reads them at each call. PATH
// holds only a stand-in xdg-open that records what it was asked to open.
class Storage : public ::testing::Test {
protected:
    fs::path root, config, docs, exports, opened;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "sorvel-storage-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "xdgconfig").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        fs::create_directories(root / "bin");
        opened = root / "opened.log";
        put(root / "bin" / "xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
        fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
        setenv("PATH", (root / "bin").c_str(), 1);
        config = root / "data" / "TavrelSorvel";
        docs = root / "home" / "Documents";
        exports = docs / "Sorvel";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The lines the stand-in xdg-open wrote, waiting a while for the detached start.
    std::vector<std::string> openedLines(std::size_t want) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines.clear();
            std::ifstream in(opened);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
};

// ---- /api/state

TEST_F(Storage, FirstStateOfNewUser) {
    Outcome out = sentState();
    ASSERT_FALSE(out.error);
    std::string docsJSON = json::write(platform::u8string(exports));
    EXPECT_EQ(*out.result, "{\"data\":null,\"docs\":" + docsJSON +
                               ",\"draft\":null,\"folder\":\"Sorvel\",\"limit\":41943040"
                               ",\"prefs\":{\"accepted\":false},\"rev\":" +
                               json::write(json::parse(*out.result)["rev"].get<std::string>()) +
                               ",\"size\":0,\"version\":\"1.0.0\"}");
    EXPECT_TRUE(fs::is_directory(exports));
    EXPECT_FALSE(fs::exists(config)) << "reading creates nothing in the configuration folder";
}

TEST_F(Storage, StateSplicesStoredJSONCompactAndIgnoresDamage) {
    struct {
        std::string file, want;
    } cases[] = {
        {" { \"b\" : [1, 2.50, 1e3],\n \"a\":\"<&>\" } \n",
         R"({"b":[1,2.50,1e3],"a":"\u003c\u0026\u003e"})"},
        {"null", "null"},
        {"{\"a\":", "null"},  // cut off
        {"[1] [2]", "null"},  // more than one value
        {"", "null"},         // empty
        {"\"x\\u00e9\"", "\"x\\u00e9\""},
    };
    for (auto& c : cases) {
        put(config / "data.json", c.file);
        put(config / "draft.json", c.file);
        Outcome out = sentState();
        ASSERT_TRUE(out.result);
        EXPECT_TRUE(out.result->starts_with("{\"data\":" + c.want + ",\"d")) << c.file << "\n"
                                                                             << *out.result;
        EXPECT_NE(out.result->find(",\"draft\":" + c.want + ",\"folder\":"), std::string::npos)
            << c.file;
        EXPECT_EQ(slurp(config / "data.json"), c.file) << "reading never changes the file";
        // The size the page is told is that of the ledger as handed over, none for none.
        auto size = json::parse(*out.result)["size"].get<std::size_t>();
        const bool handed = c.want != "null" || c.file == "null";
        EXPECT_EQ(size, handed ? c.want.size() : 0) << c.file;
    }
}

// The host's own save may go out as it was stored, but only when that is already its safe form;
// a file changed since is checked again.
TEST_F(Storage, StateOfOurOwnSaveIsItsSafeForm) {
    const std::string saved[] = {
        R"({"name":"משה","n":[1,2.50,true]})",
        R"({"a":"<b> & c"})",
        "[1, 2]",
        "{\"a\":\"\xE2\x80\xA8\"}",
        "\"x\"",
        R"({"e":"\u003c\"\\"})",
    };
    for (const auto& body : saved) {
        ASSERT_FALSE(dataRoute(post(body)).error) << body;
        for (int twice = 0; twice < 2; ++twice) {
            Outcome out = sentState();
            ASSERT_TRUE(out.result);
            EXPECT_TRUE(out.result->starts_with("{\"data\":" + json::compact(body) + ",\"docs\":"))
                << body << "\n"
                << *out.result;
        }
    }
    ASSERT_FALSE(dataRoute(post(R"({"n":1})")).error);
    struct {
        std::string file, want;
    } behind[] = {{R"({"n":"<"})", R"({"n":"\u003c"})"}, {R"({"n":)", "null"}, {"[1 ]", "[1]"}};
    for (const auto& c : behind) {
        put(config / "data.json", c.file);
        EXPECT_TRUE(sentState().result->starts_with("{\"data\":" + c.want + ",")) << c.file;
    }
}

// A data file that is there but cannot be handed over is named so, never passed off as no ledger;
// a byte-order mark in front of good JSON is no damage.
TEST_F(Storage, StateSaysWhyTheStoredLedgerCouldNotBeRead) {
    auto state = [] { return json::parse(*sentState().result); };
    EXPECT_FALSE(state().contains("dataError")) << "no file: a new ledger";

    put(config / "data.json", "\xEF\xBB\xBF{\"members\":[1]}");
    EXPECT_EQ(json::write(state()["data"]), R"({"members":[1]})");
    EXPECT_FALSE(state().contains("dataError"));

    put(config / "data.json", "{\"members\":[");
    EXPECT_TRUE(state()["data"].is_null());
    EXPECT_EQ(state()["dataError"].get<std::string>(), "json");

    fs::remove(config / "data.json");
    fs::create_directories(config / "data.json" / "x");  // there, and not a file one can read
    EXPECT_TRUE(state()["data"].is_null());
    EXPECT_EQ(state()["dataError"].get<std::string>(), "read");
}

// Each save names the revision it was made from; one made from an older revision than the stored
// file's is refused and changes nothing. A caller naming none saves, and moves the revision on.
TEST_F(Storage, SaveFromAnOlderRevisionIsRefused) {
    auto withRev = [](std::string body, std::string rev) {
        Request r = post(std::move(body));
        r.headers.emplace_back("x-rev", std::move(rev));
        return r;
    };
    auto revOf = [](const Outcome& o) { return json::parse(*o.result)["rev"].get<std::string>(); };
    const std::string read = revOf(sentState());
    EXPECT_EQ(revOf(sentState()), read) << "reading moves nothing";

    Outcome a = dataRoute(withRev("[1]", read));
    ASSERT_FALSE(a.error);
    const std::string afterA = revOf(a);
    EXPECT_NE(afterA, read);
    EXPECT_EQ(revOf(sentState()), afterA);

    Outcome stale = dataRoute(withRev("[2]", read));
    EXPECT_EQ(stale.error.text(), kSaveStale);
    EXPECT_EQ(stale.code, ErrorCode::Stale);
    EXPECT_EQ(slurp(config / "data.json"), "[1]");

    ASSERT_FALSE(dataRoute(post("[3]")).error);  // names none
    EXPECT_EQ(dataRoute(withRev("[4]", afterA)).error.text(), kSaveStale);
    EXPECT_EQ(slurp(config / "data.json"), "[3]");

    // Changed by someone else: no window's revision is current any more.
    const std::string now = revOf(sentState());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    put(config / "data.json", "[5, 6]");
    EXPECT_EQ(dataRoute(withRev("[7]", now)).error.text(), kSaveStale);
    EXPECT_EQ(slurp(config / "data.json"), "[5, 6]");
}

TEST_F(Storage, SaveErrorsNameTheirCause) {
    using platform::WriteFault;
    struct {
        int err;
        WriteFault fault;
        ErrorCode code;
    } cases[] = {
        {ENOSPC, WriteFault::Full, ErrorCode::Full},
        {EDQUOT, WriteFault::Full, ErrorCode::Full},
        {EACCES, WriteFault::Denied, ErrorCode::Denied},
        {EROFS, WriteFault::Denied, ErrorCode::Denied},
        {EISDIR, WriteFault::Other, ErrorCode::Failed},
        {ENOTDIR, WriteFault::Other, ErrorCode::Failed},
    };
    for (auto& c : cases) {
        const std::string text = std::system_category().message(c.err);
        EXPECT_EQ(platform::writeFault(text), c.fault) << c.err;
        EXPECT_EQ(writeCode(text), c.code) << c.err;
    }
    Request cut = post("[1]");
    cut.bodyCut = true;
    Outcome tooLarge = dataRoute(cut);
    EXPECT_EQ(tooLarge.error.text(), kSaveTooLarge);
    EXPECT_EQ(tooLarge.code, ErrorCode::TooLarge);
    EXPECT_FALSE(fs::exists(config / "data.json"));
}

// ---- /api/data

TEST_F(Storage, SaveStoresExactBytesOfFirstValue) {
    struct {
        std::string body, stored;
    } cases[] = {
        {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
        {"  [1, 2.50 ,\"\\u05d0\"]\n", "[1, 2.50 ,\"\\u05d0\"]"},  // not re-encoded
        {R"({"x":1} trailing words)", R"({"x":1})"},
        {"{\"x\":1}{\"y\":2}", "{\"x\":1}"},
        {"\"טקסט\"", "\"טקסט\""},
    };
    for (auto& c : cases) {
        Outcome out = dataRoute(post(c.body));
        ASSERT_FALSE(out.error) << c.body;
        EXPECT_TRUE(json::parse(out.result.value_or(""))["rev"].is_string()) << c.body;
        EXPECT_EQ(slurp(config / "data.json"), c.stored) << c.body;
    }
    // null is stored as the four bytes null and read back as null.
    ASSERT_FALSE(dataRoute(post("null")).error);
    EXPECT_EQ(slurp(config / "data.json"), "null");
    auto state = json::parse(*sentState().result);
    EXPECT_TRUE(state["data"].is_null());
}

TEST_F(Storage, SaveRefusesBodyThatIsNotJSON) {
    for (std::string body :
         {"", "   ", "{", "{\"a\":1", "nul", "'x'", "{\"a\":01}", "\xEF\xBB\xBF{}"}) {
        Outcome out = dataRoute(post(body));
        EXPECT_EQ(out.error.text(), kBodyError) << body;
    }
    EXPECT_FALSE(fs::exists(config)) << "nothing written";
}

TEST_F(Storage, DayBackupMadeOnceAtFirstSaveOfTheDay) {
    ASSERT_FALSE(dataRoute(post(R"({"n":1})")).error);
    std::string day = today();
    fs::path backup = config / "backups" / ("data-" + day + ".json");
    ASSERT_TRUE(fs::exists(backup)) << "around midnight this test may see the next day";
    EXPECT_EQ(slurp(backup), R"({"n":1})");

    ASSERT_FALSE(dataRoute(post(R"({"n":2})")).error);
    EXPECT_EQ(slurp(backup), R"({"n":1})");
    EXPECT_EQ(slurp(config / "data.json"), R"({"n":2})");
    EXPECT_EQ(names(config / "backups").size(), 1u);
}

TEST_F(Storage, NewDayBackupTrimsToFortyEntriesBeginningWithData) {
    fs::path dir = config / "backups";
    // 40 old days, a leftover temporary file that sorts first, and a file trimming never touches.
    std::vector<std::string> old;
    for (int i = 1; i <= 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data-2001-%02d-%02d.json", (i - 1) / 28 + 1,
                      (i - 1) % 28 + 1);
        old.push_back(name);
        put(dir / name, "{}");
    }
    put(dir / "data-2000-01-01.json.tmp", "{");
    put(dir / "notes.txt", "keep");

    ASSERT_FALSE(dataRoute(post("[]")).error);

    auto left = names(dir);
    std::vector<std::string> want(old.begin() + 1, old.end());  // the oldest day goes
    want.push_back("data-" + today() + ".json");
    want.push_back("notes.txt");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
}

TEST_F(Storage, SaveWithTheDaysBackupPresentDoesNotTrim) {
    fs::path dir = config / "backups";
    for (int i = 1; i <= 45; ++i)
        put(dir / ("data-1999-01-" + std::to_string(10 + i) + ".json"), "{}");
    put(dir / ("data-" + today() + ".json"), "{}");
    ASSERT_FALSE(dataRoute(post("[]")).error);
    EXPECT_EQ(names(dir).size(), 46u);
}

TEST_F(Storage, DamagedDataFileIsKeptAsideBeforeTheSave) {
    put(config / "data.json", "{\"members\":[{\"name\":\"כהן\"");  // cut off by a crash elsewhere
    ASSERT_FALSE(dataRoute(post(R"({"members":[]})")).error);
    EXPECT_EQ(slurp(config / "data.json"), R"({"members":[]})");

    std::vector<std::string> kept;
    for (auto& n : names(config))
        if (n.starts_with("data.damaged-")) kept.push_back(n);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ends_with(".json"));
    EXPECT_FALSE(kept[0].starts_with("data-"));
    EXPECT_EQ(slurp(config / kept[0]), "{\"members\":[{\"name\":\"כהן\"");

    // Later saves over a good file keep nothing more; a file damaged again is kept again.
    ASSERT_FALSE(dataRoute(post("[1]")).error);
    ASSERT_FALSE(dataRoute(post("[2]")).error);
    put(config / "data.json", "garbage");
    ASSERT_FALSE(dataRoute(post("[3]")).error);
    int count = 0;
    for (auto& n : names(config)) count += n.starts_with("data.damaged-");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(slurp(config / "data.json"), "[3]");
}

TEST_F(Storage, FailedSaveAnswersErrorAndLeavesOldFileWhole) {
    // Ways a write fails even for root.
    struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"a folder where the data file is",
         [this] {
             fs::remove(config / "data.json");
             fs::create_directories(config / "data.json" / "x");
         }},
    };
    for (auto& c : cases) {
        std::error_code ec;
        fs::remove_all(config, ec);
        ASSERT_FALSE(dataRoute(post(R"({"old":true})")).error);
        fs::remove_all(config / "backups");
        c.arrange();
        bool file = fs::is_regular_file(config / "data.json");
        EXPECT_EQ(dataRoute(post(R"({"new":true})")).error.text(), kSaveError) << c.what;
        if (file) {
            EXPECT_EQ(slurp(config / "data.json"), R"({"old":true})") << c.what;
        }
        EXPECT_FALSE(fs::exists(config / "backups")) << c.what << ": no backup of a failed save";
    }

    // A disk that refuses every write.
    {
        std::error_code ec;
        fs::remove_all(config, ec);
        ASSERT_FALSE(dataRoute(post(R"({"old":true})")).error);
        fs::remove_all(config / "backups");
        harness::Refusing refusing(config);
        if (refusing.held) {
            EXPECT_EQ(dataRoute(post(R"({"new":true})")).error.text(), kSaveDenied);
            EXPECT_EQ(slurp(config / "data.json"), R"({"old":true})");
            EXPECT_FALSE(fs::exists(config / "backups"));
        }
    }

    // The configuration folder under a regular file.
    fs::remove_all(root / "data");
    put(root / "data", "not a folder");
    EXPECT_EQ(dataRoute(post("{}")).error.text(), kSaveError);
    EXPECT_EQ(slurp(root / "data"), "not a folder");
}

TEST_F(Storage, FailedDayBackupDoesNotFailTheSave) {
    put(config / "backups", "a file where the folder should be");
    EXPECT_FALSE(dataRoute(post("[7]")).error);
    EXPECT_EQ(slurp(config / "data.json"), "[7]");
}

// ---- writeFileSafe

TEST_F(Storage, WriteFileSafeCreatesFoldersAndLeavesNoTemporary) {
    fs::path p = config / "deep" / "er" / "file.json";
    ASSERT_FALSE(writeFileSafe(p, "one"));
    ASSERT_FALSE(writeFileSafe(p, "two"));
    EXPECT_EQ(slurp(p), "two");
    EXPECT_EQ(names(p.parent_path()), std::vector<std::string>{"file.json"});

    put(root / "plain", "x");
    auto err = writeFileSafe(root / "plain" / "under" / "f.json", "y");
    ASSERT_TRUE(err);
    EXPECT_FALSE(err->empty());
}

// Links planted where a write goes: the temporary file's old fixed name leads to a file elsewhere,
// and the stored file itself is a link into another folder (a synced one, say). The first is never
// followed; the second is written where it leads, and stays a link, so there is one ledger.
TEST_F(Storage, WritesFollowNoPlantedLinkAndKeepALinkedFile) {
    put(root / "victim", "keep");
    fs::create_directories(config);
    for (auto name : {"prefs.json.tmp", "draft.json.tmp", "data.json.tmp"})
        fs::create_symlink(root / "victim", config / name);
    ASSERT_FALSE(writeFileSafe(config / "prefs.json", "{}"));
    ASSERT_FALSE(draftRoute(post("[1]")).error);
    ASSERT_FALSE(dataRoute(post("[2]")).error);
    EXPECT_EQ(slurp(root / "victim"), "keep");
    EXPECT_EQ(slurp(config / "draft.json"), "[1]");

    fs::path synced = root / "synced";
    put(synced / "ledger.json", "[\"old\"]");
    fs::remove(config / "data.json");
    fs::create_symlink(fs::path("..") / ".." / "synced" / "ledger.json", config / "data.json");
    ASSERT_FALSE(dataRoute(post("[\"new\"]")).error);
    EXPECT_TRUE(fs::is_symlink(config / "data.json"));
    EXPECT_EQ(slurp(synced / "ledger.json"), "[\"new\"]");
    EXPECT_EQ(names(synced), std::vector<std::string>{"ledger.json"}) << "no temporary file left";
    EXPECT_EQ(*writtenPath(config / "data.json"), synced / "ledger.json");

    // A damaged file behind the link is kept aside beside itself, and the link leads to the new
    // one.
    put(synced / "ledger.json", "{\"cut");
    ASSERT_FALSE(dataRoute(post("[3]")).error);
    EXPECT_TRUE(fs::is_symlink(config / "data.json"));
    EXPECT_EQ(slurp(config / "data.json"), "[3]");
    EXPECT_EQ(names(synced).size(), 2u);

    // A link that leads into a folder that is not there, and a loop: the save fails, the link
    // stays.
    fs::remove(config / "data.json");
    fs::create_symlink(root / "gone" / "ledger.json", config / "data.json");
    EXPECT_EQ(dataRoute(post("[4]")).error.text(), kSaveError);
    EXPECT_TRUE(fs::is_symlink(config / "data.json"));
    EXPECT_FALSE(fs::exists(root / "gone"));
    fs::create_symlink(config / "loop-b", config / "loop-a");
    fs::create_symlink(config / "loop-a", config / "loop-b");
    EXPECT_TRUE(writeFileSafe(config / "loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(config / "loop-a"));
}

// Whether a temporary file of a save is beside where the data file's links lead.
bool saveUnderWay() {
    const fs::path target = writtenPath(dataPath()).value();
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(target.filename().string() + ".") && name.ends_with(".tmp"))
            return true;
    }
    return false;
}

// A save watched while its body arrives, as the transport does it: the body's first `arrived`
// bytes are shown in pieces, then (once the save has begun writing them) `meanwhile` runs, and
// the route gets the whole.
Outcome watchedSave(const std::string& body, std::size_t arrived,
                    const std::function<void()>& meanwhile = {}, const std::string& rev = "") {
    Request req = post("");
    req.path = "/api/data";
    if (!rev.empty()) req.headers.emplace_back("X-Rev", rev);
    req.watch = dataWatch(req);
    for (std::size_t at = 4096; req.watch && at < arrived; at += 4096)
        req.watch->more(std::string_view(body).substr(0, at));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (req.watch && meanwhile && !saveUnderWay() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (meanwhile) meanwhile();
    req.body = body;
    return dataRoute(req);
}

// A document big enough for its pieces to be written while it arrives.
std::string piecesDoc(int n) {
    std::string doc = "{\"n\":" + std::to_string(n) + ",\"rows\":[0";
    for (int i = 1; doc.size() < 100'000; ++i) doc += "," + std::to_string(i * 7919 % 100'003);
    return doc + "]}";
}

// What the transport watched reaches the disk by the same rules as any save: beside where the
// data file's links lead, the value's bytes alone, and only once the whole value is known good; a
// value found wrong at its end, or a link moved while the body came, leaves one ledger and no
// temporary file.
TEST_F(Storage, AWatchedSaveKeepsTheRulesOfEverySave) {
    const fs::path synced = root / "synced", other = root / "other";
    put(synced / "ledger.json", "[\"old\"]");
    fs::create_directories(config);
    fs::create_symlink(synced / "ledger.json", config / "data.json");
    // White space before the value and words after it, all written as they came: the stored
    // ledger is the value alone.
    const std::string padded = "\n " + piecesDoc(6) + " and then " + std::string(50'000, 'x');
    ASSERT_FALSE(watchedSave(padded, padded.size(), [] {}).error);
    EXPECT_EQ(slurp(synced / "ledger.json"), piecesDoc(6));

    std::vector<std::string> seenMidway;
    ASSERT_FALSE(watchedSave(piecesDoc(1), 60'000, [&] { seenMidway = names(synced); }).error);
    EXPECT_EQ(seenMidway.size(), 2u) << "nothing was written while the body came";
    EXPECT_TRUE(fs::is_symlink(config / "data.json"));
    EXPECT_EQ(slurp(synced / "ledger.json"), piecesDoc(1));
    EXPECT_EQ(names(synced), std::vector<std::string>{"ledger.json"});

    std::string wrong = piecesDoc(2);
    wrong.back() = ',';
    EXPECT_EQ(watchedSave(wrong, wrong.size()).error.text(), kBodyError);
    EXPECT_EQ(watchedSave("x" + piecesDoc(3), 60'000).error.text(), kBodyError);
    EXPECT_EQ(slurp(synced / "ledger.json"), piecesDoc(1));
    EXPECT_EQ(names(synced), std::vector<std::string>{"ledger.json"});

    // The link moved while the body came: the save goes where it leads now.
    put(other / "ledger.json", "[\"other\"]");
    ASSERT_FALSE(watchedSave(piecesDoc(4), 60'000, [&] {
                     fs::remove(config / "data.json");
                     fs::create_symlink(other / "ledger.json", config / "data.json");
                 }).error);
    EXPECT_EQ(slurp(other / "ledger.json"), piecesDoc(4));
    EXPECT_EQ(slurp(synced / "ledger.json"), piecesDoc(1));
    EXPECT_EQ(names(synced), std::vector<std::string>{"ledger.json"});
    EXPECT_EQ(names(other), std::vector<std::string>{"ledger.json"});

    // A link into a folder that is not there: the save fails and makes nothing.
    fs::remove(config / "data.json");
    fs::create_symlink(root / "gone" / "ledger.json", config / "data.json");
    EXPECT_EQ(watchedSave(piecesDoc(5), 60'000).error.text(), kSaveError);
    EXPECT_FALSE(fs::exists(root / "gone"));
}

// A save made from an older revision writes nothing while it arrives; one whose revision another
// save overtakes while it arrives is refused at its end, and its temporary file goes.
TEST_F(Storage, AWatchedSaveFromAnOlderRevisionWritesNothing) {
    auto rev = [] { return json::parse(*sentState().result)["rev"].get<std::string>(); };
    const std::string first = rev();
    ASSERT_FALSE(dataRoute(post(piecesDoc(1))).error);
    std::vector<std::string> midway;
    const auto look = [&] { midway = names(config); };
    EXPECT_EQ(watchedSave(piecesDoc(2), 60'000, look, first).error.text(), kSaveStale);
    EXPECT_EQ(midway, (std::vector<std::string>{"backups", "data.json"}));
    EXPECT_EQ(slurp(config / "data.json"), piecesDoc(1));

    const auto other = [&] {
        look();
        ASSERT_FALSE(dataRoute(post(piecesDoc(3))).error);
    };
    EXPECT_EQ(watchedSave(piecesDoc(4), 60'000, other, rev()).error.text(), kSaveStale);
    EXPECT_EQ(midway.size(), 3u) << "the current save was written as it came";
    EXPECT_EQ(slurp(config / "data.json"), piecesDoc(3));
    EXPECT_EQ(names(config), (std::vector<std::string>{"backups", "data.json"}));

    ASSERT_FALSE(watchedSave(piecesDoc(5), 60'000, {}, rev()).error);
    EXPECT_EQ(slurp(config / "data.json"), piecesDoc(5));
}

// ---- /api/draft

TEST_F(Storage, DraftStoresFirstValueAndPassesOnTheSystemsError) {
    ASSERT_FALSE(draftRoute(post(" {\"d\": 1} rest")).error);
    EXPECT_EQ(slurp(config / "draft.json"), "{\"d\": 1}");
    EXPECT_EQ(draftRoute(post("{")).error.text(), kBodyError);

    fs::remove(config / "draft.json");
    fs::create_directories(config / "draft.json" / "x");
    auto err = draftRoute(post("{}")).error;
    ASSERT_TRUE(err);
    EXPECT_NE(*err, kSaveError);
    EXPECT_FALSE(err->empty());
}

// A window numbers its drafts: one that lands after a later one of the same window is not kept
// over it, even when another window's, or one without a number, landed between; those are kept.
TEST_F(Storage, ADraftOlderThanOneOfItsWindowKeptIsNotKeptOverIt) {
    const auto draft = [](std::string body, std::string mark) {
        Request r = post(std::move(body));
        if (!mark.empty()) r.headers.emplace_back("X-Draft", mark);
        return draftRoute(r);
    };
    struct Case {
        std::string body, mark, kept;
    } cases[] = {
        {"{\"n\":2}", "a1 2", "{\"n\":2}"},
        {"{\"n\":1}", "a1 1", "{\"n\":2}"},     // older, same window
        {"{\"n\":22}", "a1 2", "{\"n\":2}"},    // the same again
        {"{\"n\":3}", "a1 10", "{\"n\":3}"},    // numbers, not text
        {"{\"b\":1}", "b7 1", "{\"b\":1}"},     // another window
        {"{\"n\":9}", "a1 9", "{\"b\":1}"},     // the first's older, after another window's
        {"{\"n\":11}", "a1 11", "{\"n\":11}"},  // the first again, after it
        {"{\"u\":1}", "", "{\"u\":1}"},         // no number
        {"{\"u\":2}", "a1 x", "{\"u\":2}"},     // none that can be read
        {"{\"u\":3}", "a1", "{\"u\":3}"},
        {"{\"n\":5}", "a1 5", "{\"u\":3}"},  // older, after drafts without a number
        {"{\"b\":2}", "b7 2", "{\"b\":2}"},  // the other window, after them too
        {"{\"n\":12}", "a1 12", "{\"n\":12}"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(draft(c.body, c.mark).error) << c.body;
        EXPECT_EQ(slurp(config / "draft.json"), c.kept) << c.body << " with " << c.mark;
    }
}

// ---- the windows' key

// Made once, the user's alone from its first moment, the same at every start after; a file that
// holds no key is replaced by a new one.
TEST_F(Storage, WindowKeyIsMadeOnceAndKept) {
    const fs::path file = config / "window.key";
    const WindowKey first = windowKey();
    ASSERT_EQ(first.hex.size(), 64u);
    EXPECT_EQ(first.hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(first.made);
    EXPECT_EQ(slurp(file), first.hex + "\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const WindowKey again = windowKey();
    EXPECT_EQ(again.hex, first.hex);
    EXPECT_FALSE(again.made);

    const std::vector<std::string> damaged = {"", "1234", first.hex.substr(1) + "g",
                                              first.hex + first.hex};
    for (const auto& text : damaged) {
        put(file, text);
        const WindowKey fresh = windowKey();
        EXPECT_TRUE(fresh.made) << text;
        EXPECT_EQ(fresh.hex.size(), 64u);
        EXPECT_NE(fresh.hex, first.hex);
        EXPECT_EQ(slurp(file), fresh.hex + "\n");
    }
}

// ---- /api/backups and /api/backupread

TEST_F(Storage, BackupListNewestFirst) {
    EXPECT_EQ(*backupsRoute(post("")).result, "[]") << "no folder yet";
    fs::path dir = config / "backups";
    put(dir / "data-2024-12-31.json", "[1]");
    put(dir / "data-2025-01-01.json", "[1,22]");
    put(dir / "data-x.json", "{}");
    put(dir / "data-2025-01-02.json.tmp", "[");
    put(dir / "other.json", "{}");
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Each with the time it was written, which the files were a moment ago; one set back a day
    // says so.
    fs::last_write_time(dir / "data-2024-12-31.json",
                        fs::last_write_time(dir / "data-2024-12-31.json") - std::chrono::hours(24));
    auto list = json::parse(*backupsRoute(post("")).result);
    std::vector<long long> times;
    for (auto& b : list) {
        times.push_back(b["time"].get<long long>());
        b.erase("time");
    }
    EXPECT_EQ(
        json::write(list),
        R"([{"day":"x","size":2},{"day":"2025-01-01","size":6},{"day":"2024-12-31","size":3}])");
    ASSERT_EQ(times.size(), 3u);
    for (long long t : {times[0], times[1]}) EXPECT_LT(std::llabs(t - now), 5000) << t - now;
    EXPECT_LT(std::llabs(times[2] - (now - 86'400'000)), 5000) << times[2] - now;
}

TEST_F(Storage, BackupReadReachesOnlyDatedBackups) {
    fs::path dir = config / "backups";
    put(dir / "data-2025-01-01.json", " { \"a\" : 1 } ");
    put(dir / "data-2025-01-02.json", "{ broken");
    put(dir / "data-x.json", "{}");
    put(config / "data.json", "{\"secret\":1}");
    // A link in the folder could lead anywhere: only regular files are read, or listed.
    fs::create_symlink(config / "data.json", dir / "data-2025-01-04.json");
    fs::create_symlink(dir / "data-2025-01-01.json", dir / "data-2025-01-05.json");

    Outcome good = backupReadRoute(post(R"({"DAY":"2025-01-01"})"));
    ASSERT_FALSE(good.error);
    EXPECT_EQ(*good.result, R"({"a":1})");
    EXPECT_EQ(backupReadRoute(post(R"({"day":"2025-01-04"})")).error.text(), kNotFound);
    EXPECT_EQ(backupReadRoute(post(R"({"day":"2025-01-05"})")).error.text(), kNotFound);
    EXPECT_EQ(backupsRoute(post("")).result->find("2025-01-04"), std::string::npos);

    for (std::string body :
         {R"({"day":"2025-1-1"})", R"({"day":"x"})", R"({"day":"2025-01-02"})",
          R"({"day":"2025-01-03"})", R"({"day":"../data"})", R"({"day":"../../data.json"})",
          R"({"day":"2025-01-01/../../data"})", R"({"day":"2025/01/01"})",
          R"({"day":"٢٠٢٥-٠١-٠١"})", R"({"day":20250101})", R"({})", "", "{", "[\"2025-01-01\"]"}) {
        EXPECT_EQ(backupReadRoute(post(body)).error.text(), kNotFound) << body;
    }
}

// ---- safeName, freePath, exports

TEST(SafeName, RulesInOrder) {
    std::string sixty(60, 'a'), alef60;
    for (int i = 0; i < 60; ++i) alef60 += "א";
    struct {
        std::string in, want;
    } cases[] = {
        {"  a<b>:c  ", "a b c"},
        {"a<>b", "a b"},  // a run of replaced characters is one space
        {"report...", "report"},
        {". . .. ", "Sorvel"},  // only dots and spaces: the fallback
        {"", "Sorvel"},
        {"x\ty\nz\x01w\x1f", "x y z w"},
        {"a \t\xC2\xA0 b", "a b"},  // a no-break space is white space
        {"a\xE2\x80\x83\xE3\x80\x80"
         "b",
         "a b"},  // em space, ideographic space
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},  // a zero-width space is not white space
        {"a. .b. . .", "a. .b"},
        {sixty + "b", sixty},
        {std::string(59, 'a') + " bc", std::string(59, 'a') + " "},  // cut after trimming
        {"תשפ״ה-גיבוי ׳א׳ 12", "תשפ״ה-גיבוי ׳א׳ 12"},
        {alef60 + "ב", alef60},  // code points are counted, not bytes
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                                                     // a byte that is not UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"CON", "_CON"},
        {"nul.backup", "_nul.backup"},
        {"Com1 ", "_Com1"},
        {"CONSOLE", "CONSOLE"},
    };
    for (auto& c : cases) EXPECT_EQ(safeName(c.in, "Sorvel"), c.want) << c.in;
}

TEST_F(Storage, FreePathCountsFilesFoldersAndFailedChecksAsTaken) {
    fs::create_directories(exports);
    EXPECT_EQ(*freePath(exports, "x", ".csv"), exports / "x.csv");
    put(exports / "x.csv", "");
    put(exports / "x (2).csv", "");
    EXPECT_EQ(*freePath(exports, "x", ".csv"), exports / "x (3).csv");
    fs::create_directory(exports / "x (3).csv");
    EXPECT_EQ(*freePath(exports, "x", ".csv"), exports / "x (4).csv");

    // A check that always fails for another reason than finding nothing ends the search.
    fs::create_directory_symlink(root / "loop", root / "loop");
    EXPECT_FALSE(freePath(root / "loop", "x", ".csv"));
}

TEST_F(Storage, BackupFilesGetNumberedNamesAndExactBytes) {
    std::string body = R"({"name":"גיבוי Sorvel","data":{"members": [ ],"x":1.50}})";
    Outcome first = backupFileRoute(post(body));
    Outcome second = backupFileRoute(post(body));
    ASSERT_FALSE(first.error);
    ASSERT_FALSE(second.error);
    fs::path one = exports / u8path("גיבוי Sorvel.sorvel");
    fs::path two = exports / u8path("גיבוי Sorvel (2).sorvel");
    EXPECT_EQ(*first.result, json::write(json::Value{{"path", platform::u8string(one)}}));
    EXPECT_EQ(*second.result, json::write(json::Value{{"path", platform::u8string(two)}}));
    EXPECT_EQ(slurp(one), R"({"members": [ ],"x":1.50})");
    EXPECT_EQ(slurp(two), R"({"members": [ ],"x":1.50})");

    // No data: an empty file; null: the four bytes; no name: the fallback.
    ASSERT_FALSE(backupFileRoute(post(R"({"name":"a"})")).error);
    EXPECT_EQ(slurp(exports / "a.sorvel"), "");
    ASSERT_FALSE(backupFileRoute(post(R"({"data":null})")).error);
    EXPECT_EQ(slurp(exports / "Sorvel.sorvel"), "null");

    // The file manager is shown the folder of each new file.
    auto lines = openedLines(4);
    EXPECT_EQ(lines.size(), 4u);
    for (auto& l : lines) EXPECT_EQ(l, platform::u8string(exports));
}

TEST_F(Storage, BackupFileOfTheStoredLedgerAsOfItsRevision) {
    auto revOf = [](const Outcome& o) { return json::parse(*o.result)["rev"].get<std::string>(); };
    const std::string doc = R"({"members": [ ],"entries":[1]})";
    ASSERT_FALSE(dataRoute(post(doc)).error);
    const std::string rev = revOf(sentState());
    Outcome out = backupFileRoute(post(R"({"name":"ארכיון","rev":")" + rev + R"(","quiet":true})"));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(slurp(exports / u8path("ארכיון.sorvel")), doc);

    // A revision the file has moved on from writes nothing: the window would archive what it
    // has not seen.
    ASSERT_FALSE(dataRoute(post("[2]")).error);
    EXPECT_EQ(backupFileRoute(post(R"({"name":"b","rev":")" + rev + R"("})")).error.text(),
              kSaveStale);
    EXPECT_FALSE(fs::exists(exports / "b.sorvel"));
    EXPECT_EQ(backupFileRoute(post(R"({"name":"b","rev":5})")).error.text(), kBodyError);
}

TEST_F(Storage, ExportErrors) {
    for (std::string body : {"", "{", R"({"name":5})", R"(["a"])"}) {
        EXPECT_EQ(backupFileRoute(post(body)).error.text(), kBodyError) << body;
        EXPECT_EQ(csvRoute(post(body)).error.text(), kBodyError) << body;
    }
    EXPECT_EQ(csvRoute(post(R"({"name":"a","text":[1]})")).error.text(), kBodyError);

    // Documents is a regular file: the export folder cannot be made.
    fs::create_directories(root / "home");
    put(docs, "a file");
    EXPECT_EQ(backupFileRoute(post(R"({"name":"a","data":{}})")).error.text(), kSaveError);
    EXPECT_EQ(csvRoute(post(R"({"name":"a","text":"x"})")).error.text(), kSaveError);
    EXPECT_EQ(slurp(docs), "a file");
    EXPECT_TRUE(openedLines(0).empty()) << "nothing is shown after a failed export";
}

TEST_F(Storage, CSVStartsWithByteOrderMarkAndKeepsTextAsIs) {
    Outcome out = csvRoute(post(R"({"name":"רשימה","text":"a,b\r\nג,\"ד\""})"));
    ASSERT_FALSE(out.error);
    fs::path p = exports / u8path("רשימה.csv");
    EXPECT_EQ(slurp(p),
              "\xEF\xBB\xBF"
              "a,b\r\nג,\"ד\"");
    ASSERT_FALSE(csvRoute(post(R"({"name":"  ","text":""})")).error);
    EXPECT_EQ(slurp(exports / "Sorvel.csv"), "\xEF\xBB\xBF");
    auto lines = openedLines(2);
    EXPECT_EQ(lines, (std::vector<std::string>{platform::u8string(p),
                                               platform::u8string(exports / "Sorvel.csv")}));
}

TEST_F(Storage, FolderRouteMakesAndOpensTheExportFolder) {
    EXPECT_FALSE(folderRoute(post("")).error);
    EXPECT_TRUE(fs::is_directory(exports));
    EXPECT_EQ(openedLines(1), std::vector<std::string>{platform::u8string(exports)});
}

TEST_F(Storage, ExportsAtTheSameMomentNeverShareAName) {
    constexpr int kWriters = 16;
    std::vector<std::optional<fs::path>> paths(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] { paths[i] = writeExport("same", ".csv", std::to_string(i)); });
    for (auto& t : threads) t.join();
    std::set<fs::path> distinct;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(paths[i]) << i;
        distinct.insert(*paths[i]);
        EXPECT_EQ(slurp(*paths[i]), std::to_string(i));
    }
    EXPECT_EQ(distinct.size(), std::size_t(kWriters));
    EXPECT_EQ(names(exports).size(), std::size_t(kWriters));
}

TEST_F(Storage, PlaceExportMovesWithoutReplacing) {
    fs::create_directories(exports);
    put(exports / "r.pdf", "existing");
    put(root / "made.part", "new");
    auto placed = placeExport(root / "made.part", "r", ".pdf");
    ASSERT_TRUE(placed) << placed.error().text();
    EXPECT_EQ(*placed, exports / "r (2).pdf");
    EXPECT_EQ(slurp(exports / "r (2).pdf"), "new");
    EXPECT_EQ(slurp(exports / "r.pdf"), "existing");
    EXPECT_FALSE(fs::exists(root / "made.part"));

    auto missing = placeExport(root / "gone.part", "r", ".pdf");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().text().empty());
}

// ---- preferences

TEST_F(Storage, PrefsFileHasItsExactIndentedForm) {
    struct {
        bool accepted;
        std::set<std::string> seen;
        std::string file;
    } cases[] = {
        {false, {}, "{\n \"accepted\": false\n}"},
        {true, {"ad1"}, "{\n \"accepted\": true,\n \"seen\": {\n  \"ad1\": true\n }\n}"},
        {true,
         {"b", "a", "B"},
         "{\n \"accepted\": true,\n \"seen\": {\n  \"B\": true,\n  \"a\": true,\n  \"b\": true\n "
         "}\n}"},
    };
    for (auto& c : cases) {
        ASSERT_FALSE(updatePrefs([&](Prefs& p) {
            p.Accepted = c.accepted;
            p.Seen = c.seen;
        }));
        EXPECT_EQ(slurp(config / "prefs.json"), c.file);
        Prefs back = loadPrefs();
        EXPECT_EQ(back.Accepted, c.accepted);
        EXPECT_EQ(back.Seen, c.seen);
    }
    // Identifiers that need escaping come back as they were.
    std::set<std::string> odd = {"a\"b", "<x>", "מודעה", "\\"};
    ASSERT_FALSE(updatePrefs([&](Prefs& p) {
        p.Accepted = false;
        p.Seen = odd;
    }));
    EXPECT_EQ(loadPrefs().Seen, odd);
}

TEST_F(Storage, PrefsLoadRepairsFieldByField) {
    struct {
        std::string file;
        bool accepted;
        std::set<std::string> seen;
    } cases[] = {
        {R"({"accepted":"yes","seen":{"x":true}})", false, {"x"}},
        {R"({"ACCEPTED":true,"Seen":{"x":true,"y":false,"z":1}})", true, {"x"}},
        {R"({"accepted":true,"seen":["x"]})", true, {}},
        {R"({"accepted":true,"other":1})", true, {}},
        {R"({"accepted":true)", false, {}},
        {R"({"accepted":true} {})", false, {}},
        {"[true]", false, {}},
        {"", false, {}},
    };
    for (auto& c : cases) {
        put(config / "prefs.json", c.file);
        Prefs p = loadPrefs();
        EXPECT_EQ(p.Accepted, c.accepted) << c.file;
        EXPECT_EQ(p.Seen, c.seen) << c.file;
    }
}

TEST_F(Storage, AcceptKeepsSeenAndStateShowsIt) {
    auto prefsOf = [&] { return json::write(json::parse(*sentState().result)["prefs"]); };
    EXPECT_EQ(prefsOf(), R"({"accepted":false})");
    put(config / "prefs.json", R"({"accepted":false,"seen":{"n2":true,"n1":true}})");
    ASSERT_FALSE(acceptRoute(post("")).error);
    EXPECT_EQ(slurp(config / "prefs.json"),
              "{\n \"accepted\": true,\n \"seen\": {\n  \"n1\": true,\n  \"n2\": true\n }\n}");
    EXPECT_EQ(prefsOf(), R"({"accepted":true,"seen":{"n1":true,"n2":true}})");

    fs::remove(config / "prefs.json");
    fs::create_directories(config / "prefs.json" / "x");
    auto err = acceptRoute(post("")).error;
    ASSERT_TRUE(err);
    EXPECT_FALSE(err->empty());
    EXPECT_NE(*err, kSaveError) << "the system's own text";
}

}  // namespace
