// The ledger document the benchmarks time: shaped like what the window saves.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Compact, mostly Hebrew text, dates, amounts, and the page-unsafe characters a note can hold;
// just under targetBytes long.
inline std::string ledger(std::size_t targetBytes) {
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
    for (int i = 0; s.size() + 200 < targetBytes; ++i) {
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

}  // namespace bench
