// Speed of the JSON check on the document the window saves for the largest ledger (about 41 MB)
// and on the older, text-heavy bench ledger, beside the byte-wise scanner it replaced
// (tests/fuzz/json_reference.h) on the same bytes in the same run. Goal: the check of a saved
// ledger at 1.5 GB/s or more. The other readers follow for scale.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "../tests/fuzz/json_reference.h"
#include "json.h"
#include "ledger.h"

namespace {

// The best of a few runs, in MB/s.
double speed(const std::string& text, const std::function<void()>& run) {
    double best = 0;
    for (int i = 0; i < 7; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, text.size() / 1e6 / took.count());
    }
    return best;
}

void report(const char* what, double mbs, double baseline) {
    std::printf("  %-34s %7.0f MB/s  %5.2fx the present scanner\n", what, mbs, mbs / baseline);
}

void ledger(const char* name, const std::string& text) {
    std::string pretty = json::Value::parse(text).dump(2);
    std::printf("%s: %.1f MB compact, %.1f MB indented\n", name, text.size() / 1e6,
                pretty.size() / 1e6);
    volatile bool sink = false;
    volatile std::size_t size = 0;
    double before = speed(text, [&] { sink = json_reference::wholeValue(text); });
    std::printf("  %-34s %7.0f MB/s  (baseline)\n", "present scanner: wholeValue", before);
    report("wholeValue", speed(text, [&] { sink = json::wholeValue(text); }), before);
    report("firstValue", speed(text, [&] { size = json::firstValue(text)->size(); }), before);
    report("Check fed in 64 KiB pieces",
           speed(text,
                 [&] {
                     json::Check check;
                     for (std::size_t at = 0;
                          check.feed(std::string_view(text).substr(0, at), at == text.size()) ==
                          json::Check::Status::More;
                          at = std::min(text.size(), at + 65536)) {
                     }
                     size = check.end();
                 }),
           before);
    double indented = speed(pretty, [&] { sink = json_reference::wholeValue(pretty); });
    std::printf("  %-34s %7.0f MB/s  (baseline)\n", "present scanner: indented", indented);
    report("wholeValue, indented", speed(pretty, [&] { sink = json::wholeValue(pretty); }),
           indented);
    report("Body::of", speed(text, [&] { sink = json::Body::of(text).has_value(); }), before);
    report("compact", speed(text, [&] { size = json::compact(text).size(); }), before);
    report("library accept", speed(text, [&] { sink = json::Value::accept(text); }), before);
}

}  // namespace

int main() {
    ledger("saved ledger (bench/ledger.js)", bench::pageLedger());
    ledger("text-heavy ledger", bench::ledger(40u << 20));
    return 0;
}
