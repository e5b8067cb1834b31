// The ledger document the benchmarks time: shaped like what the window saves.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Compact, mostly Hebrew text, dates, amounts, and the page-unsafe characters a note can hold;
// just under targetBytes long.
inline std::string ledger(std::size_t targetBytes) {
    const char* names[] = {"משה כהן", "אברהם לוי", "יצחק ישראלי", "David O'Neil", "שרה בת-אל"};
    const char* kinds[] = {"neder", "dues", "charge", "pay", "adj"};
    // The text goes into the document without escaping, so a quote inside a note is spelled here
    // as backslash and quote, already in JSON's form.
    const char* notes[] = {"עלייה לתורה, שבת פרשת נח", "", "תרומה לבניין \\\"בית הכנסת\\\"",
                           "דמי חבר לחודש 2025-03", "תיקון <טעות> & הערה"};
    std::string s = "{\"members\":[";
    for (int i = 0; i < 2000; ++i) {
        if (i) s += ',';
        // Names and notes both go by i % 5, so a given name comes with the same note each time.
        // Dues cycle from 50 to 110: member 8 gets 50 + 1 * 10 = 60.
        s += "{\"id\":\"m" + std::to_string(i) + "\",\"name\":\"" + names[i % 5] +
             "\",\"seat\":\"" + std::to_string(i % 300) + "\",\"phone\":\"050-" +
             std::to_string(1000000 + i) +
             "\",\"tribe\":\"yisrael\",\"dues\":" + std::to_string(50 + i % 7 * 10) +
             ",\"note\":\"" + notes[i % 5] + "\"}";
    }
    s += "],\"entries\":[";
    // The members are written whatever the target, so a target smaller than they take gives an
    // empty entries array and a document longer than asked.
    for (int i = 0; s.size() + 200 < targetBytes; ++i) {
        if (i) s += ',';
        // Month and day stay within 01 to 09 and 10 to 19, so each date is a real one: entry 25
        // gives 2025-08-15, with the amount 25.25.
        s += "{\"id\":\"e" + std::to_string(i) + "\",\"member\":\"m" + std::to_string(i % 2000) +
             "\",\"kind\":\"" + kinds[i % 5] + "\",\"amount\":" + std::to_string(i % 500) + "." +
             std::to_string(i % 100) + ",\"date\":\"2025-0" + std::to_string(1 + i % 9) + "-1" +
             std::to_string(i % 10) + "\",\"note\":\"" + notes[i % 5] +
             "\",\"rec\":" + std::to_string(i) + "}";
    }
    s += "],\"cur\":\"m1\",\"settings\":{\"name\":\"בית הכנסת\",\"dues\":50}}";
    return s;
}

// The document the window saves for the largest ledger the limits allow: the ledger of
// bench/ledger.js (20,000 congregants, 300,000 entries, the same generator and the same order of
// draws), as JSON.stringify writes it, with today as its last day. About 41 MB, a token every
// five bytes. Smaller ledgers of the same shape: fewer entries, and a congregant for every 15.
inline std::string pageLedger(int entries = 300000) {
    std::uint32_t seed = 12345;
    // The mulberry32 generator, scaled to 0 to n - 1. Its unsigned 32-bit products wrap as
    // Math.imul does. The seed is fixed, so an added, dropped or reordered call changes every
    // value drawn after it.
    auto rand = [&](int n) {
        seed += 0x6d2b79f5u;
        std::uint32_t t = (seed ^ (seed >> 15)) * (1u | seed);
        t = (t + (t ^ (t >> 7)) * (61u | t)) ^ t;
        return static_cast<int>(std::floor((t ^ (t >> 14)) / 4294967296.0 * n));
    };
    // Ids are short lower-case base 36: 35 is "z" and 36 is "10". to_chars writes no terminating
    // null, so the length comes from r.ptr.
    auto base36 = [](int i) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, i, 36);
        return std::string(buf, r.ptr);
    };
    // The shortest digits that read back as the same double: 100.0 becomes "100", and 12.5 stays
    // "12.5".
    auto number = [](double d) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        return std::string(buf, r.ptr);
    };
    // Adds the quotes but escapes nothing, so the strings passed in must hold no quote, backslash
    // or control character.
    auto text = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
    const char* first[] = {"משה",  "אברהם",  "יצחק", "יעקב", "דוד",  "שלמה",
                           "יוסף", "בנימין", "אהרן", "חיים", "מנחם", "נתן"};
    const char* last[] = {"כהן",  "לוי",   "מזרחי", "פרידמן", "אברהמי", "כץ",
                          "רוזן", "שפירא", "סגל",   "ברגר",   "ישראלי"};
    const char* notes[] = {"עלייה לתורה, שבת פרשת נח", "שלישי",      "מפטיר",
                           "תרומה לבניין בית הכנסת",   "הדלקת נרות", "קידוש לכבוד בר המצווה"};
    // Repeats are weights: neder and pay each come up three times in nine, the others once.
    const char* kinds[] = {"neder", "neder", "neder", "pay", "pay", "pay", "dues", "charge", "adj"};
    const char* methods[] = {"cash", "check", "transfer", "card", "app", "other"};
    const char* tribes[] = {"", "kohen", "levi", "yisrael"};

    // At least two, since the first two members have fixed names and "cur" below names m1.
    const int members = std::min(20000, std::max(2, entries / 15));
    constexpr int longEvery = 300, days = 3 * 365;
    std::string s = "{\"members\":[";
    for (int i = 0; i < members; ++i) {
        // One draw a statement: the order of draws is the generator's.
        std::string name = "אאא " + std::to_string(i);
        if (i >= 2) {
            name = first[rand(12)];
            name += std::string(" ") + last[rand(11)];
        }
        std::string phone = "05" + std::to_string(rand(10));
        phone += "-" + std::to_string(1000000 + rand(9000000));
        std::string addr = "רחוב הרצל " + std::to_string(1 + rand(200)) + ", ירושלים";
        int letter = 0x05d0 + rand(22);
        // The letter's two UTF-8 bytes: 0x05d0 becomes 0xD7 0x90.
        std::string seat = {static_cast<char>(0xC0 | (letter >> 6)),
                            static_cast<char>(0x80 | (letter & 63))};
        seat += std::to_string(1 + rand(300));
        std::string tribe = tribes[rand(4)];
        // A third of the members owe 0, and for them the second draw is not made; the others get
        // 50 to 140.
        int dues = rand(3) ? 50 + 10 * rand(10) : 0;
        std::string note = rand(10) ? "" : "מגיע בימי שני וחמישי";
        // The first two are not archived and use no draw here.
        bool arch = i >= 2 && rand(20) == 0;
        if (i) s += ',';
        s += "{\"id\":" + text("m" + base36(i)) + ",\"name\":" + text(name) +
             ",\"phone\":" + text(phone) + ",\"addr\":" + text(addr) + ",\"seat\":" + text(seat) +
             ",\"tribe\":" + text(tribe) + ",\"dues\":" + std::to_string(dues) +
             ",\"note\":" + text(note) + ",\"arch\":" + (arch ? "true" : "false") +
             ",\"added\":\"2022-01-01\"}";
    }
    s += "],\"entries\":[";
    using namespace std::chrono;
    const sys_days today = floor<std::chrono::days>(system_clock::now());
    int rec = 1;
    for (int i = 0; i < entries; ++i) {
        // Spreads the entries evenly in ascending order: entry 150,000 of 300,000 falls 547 days
        // after the first. The wide type keeps the product from overflowing for larger counts.
        const year_month_day when{today - std::chrono::days(days) +
                                  std::chrono::days(static_cast<long long>(i) * days / entries)};
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(when.year()), unsigned(when.month()),
                      unsigned(when.day()));
        std::string kind = kinds[rand(9)];
        // Every 300th entry goes to member 0 without a draw, which gives that member a long
        // history.
        int member = i % longEvery == 0 ? 0 : rand(members);
        // Adjustments run from -100 to 100 in tenths, other amounts from 0.01 to 500.
        double amt = kind == "adj" ? rand(2001) / 10.0 - 100 : (1 + rand(50000)) / 100.0;
        // Dues skip both draws; another kind gets a note one time in six, and draws which one only
        // then.
        std::string note = kind == "dues" || rand(6) ? "" : notes[rand(6)];
        std::string method = kind == "pay" ? methods[rand(6)] : "";
        // Payments are numbered from 1 in entry order, and other kinds carry 0. After the loop rec
        // is the next free number, which the settings store.
        int r = kind == "pay" ? rec++ : 0;
        std::string tag = kind == "dues" ? std::string(date, 7) : "";
        if (i) s += ',';
        s += "{\"id\":" + text("e" + base36(i)) + ",\"member\":" + text("m" + base36(member)) +
             ",\"date\":" + text(date) + ",\"kind\":" + text(kind) + ",\"amt\":" + number(amt) +
             ",\"note\":" + text(note) + ",\"method\":" + text(method) +
             ",\"rec\":" + std::to_string(r) + ",\"tag\":" + text(tag) + "}";
    }
    s += "],\"cur\":\"m1\",\"settings\":{\"name\":\"בית הכנסת אוהל משה\",\"phone\":\"02-0000000\","
         "\"addr\":\"רחוב הדוגמה 5\",\"dues\":50,\"rec\":" +
         std::to_string(rec) + ",\"occ\":\"\",\"msg\":\"\"}}";
    return s;
}

}  // namespace bench
