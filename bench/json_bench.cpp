// Speed of the JSON check the save runs (the watching one, which also tells whether the text may be
// sent as it is) on the document the window saves for the largest ledger (about 41 MB), on the
// older, text-heavy bench ledger and on the files of the JSON test suite, beside the byte-wise
// scanner it replaced (tests/fuzz/json_reference.h) and, where Debian's simdjson is installed, its
// parser, on the same bytes in the same run. Goal: the watching check at 1.5 GB/s or more, as a
// median of runs. The other readers follow for scale.
//
//   bench_json_bench [folder of the JSON test suite]   (by default the copy the host's tests read)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/fuzz/json_reference.h"
#include "json.h"
#include "ledger.h"
#include "verdict.h"

#if SORVEL_BENCH_SIMDJSON
#include <simdjson.h>
#endif

namespace {

constexpr int kRuns = 15;
constexpr double kGoal = 1500;

// The median of runs, in MB/s, of run over bytes bytes, after one to warm up.
double speed(std::size_t bytes, const std::function<void()>& run) {
    run();
    std::vector<double> mbs;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        mbs.push_back(bytes / 1e6 / took.count());
    }
    return bench::median(mbs);
}

// The save's check, fed as the body arrives: in 64 KiB pieces.
std::size_t check(const std::string& text, bool watch) {
    json::Check c(watch);
    for (std::size_t at = std::min<std::size_t>(text.size(), 65536);
         c.feed(std::string_view(text).substr(0, at), at == text.size()) ==
         json::Check::Status::More;
         at = std::min(text.size(), at + 65536)) {
    }
    return c.end() + c.plain();
}

void report(const char* what, double mbs, double baseline) {
    std::printf("  %-34s %7.0f MB/s  %5.2fx the byte-wise scanner\n", what, mbs, mbs / baseline);
}

// Every document of texts checked once per run: the figures over all their bytes.
void measure(const std::string& name, const std::vector<std::string>& texts, bool more) {
    std::size_t bytes = 0;
    for (auto& t : texts) bytes += t.size();
    volatile std::size_t sink = 0;
    auto each = [&](auto f) {
        return [&, f] {
            for (auto& t : texts) sink = sink + f(t);
        };
    };
    double before =
        speed(bytes, each([](const std::string& t) { return json_reference::wholeValue(t); }));
    std::printf("%s: %zu document(s), %.2f MB\n", name.c_str(), texts.size(), bytes / 1e6);
    std::printf("  %-34s %7.0f MB/s  (baseline)\n", "byte-wise scanner: wholeValue", before);
    double watching = speed(bytes, each([](const std::string& t) { return check(t, true); }));
    report("the save's check (watching)", watching, before);
    report("Check, plain", speed(bytes, each([](const std::string& t) { return check(t, false); })),
           before);
    double simd = 0;
#if SORVEL_BENCH_SIMDJSON
    {
        simdjson::dom::parser parser;
        std::vector<simdjson::padded_string> padded;
        for (auto& t : texts) padded.emplace_back(t);
        simd = speed(bytes, [&] {
            for (auto& p : padded) sink = sink + (parser.parse(p).error() == simdjson::SUCCESS);
        });
        report("simdjson's parser (DOM)", simd, before);
    }
#endif
    if (more) {
        report("wholeValue",
               speed(bytes, each([](const std::string& t) { return json::wholeValue(t); })),
               before);
        report(
            "Body::of",
            speed(bytes, each([](const std::string& t) { return json::Body::of(t).has_value(); })),
            before);
        report("compact",
               speed(bytes, each([](const std::string& t) { return json::compact(t).size(); })),
               before);
    }
    if (simd > 0)
        bench::verdict("the save's check, " + name, watching, "MB/s", simd,
                       "simdjson's parser, same bytes", {bench::Goal::Least, kGoal});
    else
        bench::verdict("the save's check, " + name, watching, "MB/s", before,
                       "byte-wise scanner, same bytes", {bench::Goal::Least, kGoal});
}

std::vector<std::string> suite(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json") {
            std::ifstream in(e.path(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    measure("largest ledger (bench/ledger.js)", {bench::pageLedger()}, true);
    measure("text-heavy ledger", {bench::ledger(40u << 20)}, false);
    std::filesystem::path dir =
        argc > 1 ? argv[1] : SOURCE_DIR "/tests/host/data/json-test-suite/test_parsing";
    auto files = suite(dir);
    if (files.empty())
        std::printf("no JSON test suite in %s: its figure is left out\n", dir.string().c_str());
    else
        measure("JSON test suite's files", files, false);
    return 0;
}
