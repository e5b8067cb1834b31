// Two computers on the largest ledger (bench/ledger.js: 20,000 congregants, 300,000 entries,
// about 41 MB). Folding a week of the other computer's changes (500 ops: new entries, changed
// entries and congregants, deleted entries, settings) beside reading the same ledger into a tree;
// and the sync's part of a save (finding the save's ops and folding them back, the stored text)
// beside the host's own work in that save: the check of the body and the durable write of the
// same bytes (write, fsync, rename, fsync of the folder). Medians of runs, taken in turns.
// Goals: the fold within 0.2x the read; the sync's part of a save within 1.5x the host's own work
// in it, the bound the save itself keeps beside the durable write.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "json.h"
#include "ledger.h"
#include "sync_fold.h"
#include "verdict.h"

namespace {

constexpr int kRuns = 7;

double seconds(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::pair<double, double> medians(const std::function<void()>& a, const std::function<void()>& b) {
    a(), b();  // warm
    std::vector<double> ta, tb;
    for (int i = 0; i < kRuns; ++i) {
        ta.push_back(seconds(a));
        tb.push_back(seconds(b));
    }
    return {bench::median(ta), bench::median(tb)};
}

std::string base36(int i) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, i, 36);
    return std::string(buf, r.ptr);
}

// A week of the other computer's changes, as its saves would have made them, having folded this
// computer's first seenA ops.
std::vector<fold::Op> week(std::int64_t start, std::uint64_t seenA = 0) {
    std::mt19937 rnd(7);
    std::vector<fold::Op> ops;
    fold::Clock clock("B");
    std::int64_t now = start;
    auto op = [&](std::string table, std::string id, fold::Op::Kind kind) {
        fold::Op o;
        o.table = std::move(table);
        o.id = std::move(id);
        o.kind = kind;
        now += 1 + rnd() % 1200000;
        o.clock = clock.tick(now);
        o.seq = ops.size() + 1;
        o.at = now;
        o.seen = {{"A", seenA}};
        return o;
    };
    for (int i = 0; i < 500; ++i) {
        int what = i % 50;
        if (what < 25) {
            auto o = op("entries", "b" + std::to_string(i), fold::Op::Kind::Make);
            o.fields = {{"id", o.id},
                        {"member", "m" + base36(rnd() % 20000)},
                        {"date", "2027-01-03"},
                        {"kind", "pay"},
                        {"amt", 180},
                        {"note", "תרומה"},
                        {"method", "cash"},
                        {"rec", 1000001 + i},
                        {"tag", ""}};
            ops.push_back(std::move(o));
        } else if (what < 40) {
            auto o = op("entries", "e" + base36(rnd() % 300000), fold::Op::Kind::Edit);
            o.fields = {{"note", "תוקן"}, {"amt", 36.5}};
            ops.push_back(std::move(o));
        } else if (what < 46) {
            auto o = op("members", "m" + base36(rnd() % 20000), fold::Op::Kind::Edit);
            o.fields = {{"phone", "050-" + std::to_string(1000000 + rnd() % 9000000)}};
            ops.push_back(std::move(o));
        } else if (what < 49) {
            ops.push_back(op("entries", "e" + base36(rnd() % 300000), fold::Op::Kind::Drop));
        } else {
            auto o = op("settings", "", fold::Op::Kind::Edit);
            o.fields = {{"rec1", 1000001 + i}};
            ops.push_back(std::move(o));
        }
    }
    return ops;
}

void durableWrite(const std::filesystem::path& dir, const std::string& bytes) {
    auto tmp = dir / "data.json.tmp", to = dir / "data.json";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += n;
    }
    ::fsync(fd);
    ::close(fd);
    std::filesystem::rename(tmp, to);
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(d);
    ::close(d);
}

}  // namespace

int main() {
    const std::string ledger = bench::pageLedger();
    std::printf("ledger: %.1f MB\n", ledger.size() / 1e6);
    const std::int64_t start = 1767225600000;
    const auto ops = week(start);
    fold::State blank;
    blank.meet("A"), blank.meet("B");

    // The other computer's week.
    volatile std::size_t sink = 0;
    fold::Folded last;
    auto [folding, reading] = medians(
        [&] {
            fold::State st = blank;
            last = fold::fold(ledger, st, ops).value();
        },
        [&] { sink = sink + json::parse(ledger).size(); });
    std::printf("fold of %zu ops: %.1f ms; read into a tree: %.1f ms; ledger %s\n", ops.size(),
                folding * 1e3, reading * 1e3, last.changed ? "changed" : "unchanged");
    {
        // The state kept beside the ledger after the week, its writes not yet seen by this
        // computer.
        fold::State st = blank;
        fold::fold(ledger, st, ops);
        std::printf("state after the week: %zu bytes\n",
                    fold::stringify(json::parse(st.toText())).size());
    }
    bench::verdict("folding a week (500 ops) into the largest ledger", folding * 1e3, "ms",
                   reading * 1e3, "reading the ledger into a tree", {bench::Goal::Most, 0.2, true});

    // Every record of the largest ledger made through the sync, over a year, by this computer,
    // and every computer having folded them: the state keeps each one's making for a computer
    // that joins from an older snapshot. Its size in the state file, the time to write and read
    // that file, and the week's fold with it.
    {
        json::Value tree = json::parse(ledger);
        json::Value empty = tree;
        std::vector<fold::Op> makes;
        fold::Clock clock("A");
        std::mt19937 rnd(11);
        std::int64_t t = start - 365 * 86400000ll;
        for (auto& [table, list] : tree.items()) {
            if (!list.is_array() || list.empty() || !list[0].is_object()) continue;
            empty[table] = json::Value::array();
            for (auto& rec : list) {
                fold::Op o;
                o.table = table;
                o.id = rec["id"].get<std::string>();
                o.kind = fold::Op::Kind::Make;
                for (auto& [k, v] : rec.items()) o.fields.push_back({k, v});
                t += 1 + rnd() % 200000;
                o.clock = clock.tick(t);
                o.seq = makes.size() + 1;
                o.at = t;
                makes.push_back(std::move(o));
            }
        }
        fold::State st = blank;
        auto made = fold::fold(fold::stringify(empty), st, makes).value();
        // The other computer's first op of the week, having folded them all.
        auto weekOps = week(start, makes.size());
        std::string mid = fold::fold(made.ledger, st, std::span(weekOps).first(1)).value().ledger;
        std::string text;
        double writing = seconds([&] { text = st.toText(); });
        std::optional<fold::State> back;
        double readingState = seconds([&] { back = fold::State::fromJson(json::parse(text)); });
        const std::vector<fold::Op> rest(weekOps.begin() + 1, weekOps.end());
        fold::Folded withState;
        auto [foldBig, copying] = medians(
            [&] {
                fold::State again = st;
                withState = fold::fold(mid, again, rest).value();
            },
            [&] { fold::State again = st; });
        const double perRecord = double(text.size()) / makes.size();
        std::printf(
            "%zu records made through the sync (fold into the ledger %s it): state %.1f MB, "
            "%.1f bytes a record, written in %.0f ms, read in %.0f ms (%s); the week's fold "
            "with it %.1f ms, of which copying the state %.1f ms\n",
            makes.size(), made.ledger == ledger ? "gives" : "does NOT give", text.size() / 1e6,
            perRecord, writing * 1e3, readingState * 1e3, back ? "read back" : "NOT read back",
            foldBig * 1e3, copying * 1e3);
        bench::verdict("state kept a record of the largest ledger all made through the sync",
                       perRecord, "bytes", double(ledger.size()) / makes.size(),
                       "the record's own bytes in the ledger", {bench::Goal::Most, 0.2, true});
    }

    // A save: one payment recorded and one congregant's phone changed, as the window saves it.
    std::string after = ledger;
    std::string tail =
        ",{\"id\":\"new1\",\"member\":\"m1\",\"date\":\"2027-01-03\",\"kind\":"
        "\"pay\",\"amt\":180,\"note\":\"\",\"method\":\"cash\",\"rec\":999,\"tag\":\"\"}";
    after.insert(after.find("],\"cur\""), tail);
    std::size_t phone = after.find("\"phone\":\"05", after.find("{\"id\":\"m" + base36(9000)));
    after.replace(phone + 9, 1, "9");
    auto dir =
        std::filesystem::temp_directory_path() / ("sync_fold_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::size_t opsMade = 0;
    bool same = false;
    auto [syncPart, writing] = medians(
        [&] {
            fold::State st = blank;
            fold::Clock clock("A");
            std::vector<fold::Op> made;
            auto r = fold::save(ledger, after, st, clock, start, &made);
            opsMade = made.size();
            same = r && r->ledger == after;
        },
        [&] {
            json::Check check;
            sink = sink + (check.feed(after, true) == json::Check::Status::Value);
            durableWrite(dir, after);
        });
    std::filesystem::remove_all(dir);
    double finding = 0;
    {
        std::vector<double> t;
        for (int i = 0; i < kRuns; ++i)
            t.push_back(seconds([&] {
                fold::State st = blank;
                fold::Clock clock("A");
                sink = sink + fold::diffOps(ledger, after, st, clock, start)->size();
            }));
        finding = bench::median(t);
    }
    std::printf(
        "save: %zu ops, finding them %.1f ms, with the fold %.1f ms (stored text %s the "
        "window's); the host's check and durable write %.1f ms\n",
        opsMade, finding * 1e3, syncPart * 1e3, same ? "is" : "is NOT", writing * 1e3);
    bench::verdict("the sync's part of a save of the largest ledger", syncPart * 1e3, "ms",
                   writing * 1e3, "the host's check and durable write of the save",
                   {bench::Goal::Most, 1.5, true});
    return 0;
}
