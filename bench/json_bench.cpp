// Speed of the JSON scanner on a ledger-sized document (about 40 MiB, the body limit), against the
// JSON library's own reader on the same text in the same run. Goal: wholeValue at 500 MB/s or more.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "json.h"
#include "ledger.h"

namespace {

// The best of a few runs, in MB/s.
double speed(const std::string& text, const std::function<void()>& run) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, text.size() / 1e6 / took.count());
    }
    return best;
}

void report(const char* what, double mbs, double baseline) {
    std::printf("%-28s %8.0f MB/s  %5.2fx the library's reader\n", what, mbs, mbs / baseline);
}

}  // namespace

int main() {
    std::string text = bench::ledger(40u << 20);
    std::string pretty = json::Value::parse(text).dump(2);
    std::printf("ledger: %.1f MiB compact, %.1f MiB indented\n", text.size() / 1048576.0,
                pretty.size() / 1048576.0);

    volatile bool sink = false;
    volatile std::size_t size = 0;
    double accept = speed(text, [&] { sink = json::Value::accept(text); });
    std::printf("%-28s %8.0f MB/s  (baseline)\n", "library accept", accept);
    report("wholeValue", speed(text, [&] { sink = json::wholeValue(text); }), accept);
    report("wholeValue, indented", speed(pretty, [&] { sink = json::wholeValue(pretty); }), accept);
    report("Body::of", speed(text, [&] { sink = json::Body::of(text).has_value(); }), accept);
    report("compact", speed(text, [&] { size = json::compact(text).size(); }), accept);
    report("compact, indented", speed(pretty, [&] { size = json::compact(pretty).size(); }),
           accept);
    report("parse", speed(text, [&] { size = json::parse(text).size(); }), accept);
    report("library parse", speed(text, [&] { size = json::Value::parse(text).size(); }), accept);
    return 0;
}
