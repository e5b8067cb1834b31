// Speed of the JSON scanner on a ledger-sized document (about 40 MiB, the body limit), against the
// JSON library's own reader on the same text in the same run. Goal: wholeValue at 500 MB/s or more.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "json.h"

namespace {

// Shaped like what the window saves: compact, mostly Hebrew text, dates, amounts.
std::string ledger(std::size_t targetBytes) {
    const char* names[] = {"משה כהן", "אברהם לוי", "יצחק ישראלי", "David O'Neil", "שרה בת-אל"};
    const char* kinds[] = {"neder", "dues", "charge", "pay", "adj"};
    const char* notes[] = {"עלייה לתורה, שבת פרשת נח", "", "תרומה לבניין \\\"בית הכנסת\\\"",
                           "דמי חבר לחודש 2025-03", "תיקון <טעות> & הערה"};
    std::string s = "{\"members\":[";
    for (int i = 0; i < 2000; ++i) {
        if (i) s += ',';
        s += "{\"id\":\"m" + std::to_string(i) + "\",\"name\":\"" + names[i % 5] +
             "\",\"seat\":\"" + std::to_string(i % 300) + "\",\"phone\":\"050-" +
             std::to_string(1000000 + i) +
             "\",\"tribe\":\"yisrael\",\"dues\":" + std::to_string(50 + i % 7 * 10) +
             ",\"note\":\"" + notes[i % 5] + "\"}";
    }
    s += "],\"entries\":[";
    for (int i = 0; s.size() < targetBytes; ++i) {
        if (i) s += ',';
        s += "{\"id\":\"e" + std::to_string(i) + "\",\"member\":\"m" + std::to_string(i % 2000) +
             "\",\"kind\":\"" + kinds[i % 5] + "\",\"amount\":" + std::to_string(i % 500) + "." +
             std::to_string(i % 100) + ",\"date\":\"2025-0" + std::to_string(1 + i % 9) + "-1" +
             std::to_string(i % 10) + "\",\"note\":\"" + notes[i % 5] +
             "\",\"rec\":" + std::to_string(i) + "}";
    }
    s += "],\"cur\":\"m1\",\"settings\":{\"name\":\"בית הכנסת\",\"dues\":50}}";
    return s;
}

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
    std::string text = ledger(40u << 20);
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
