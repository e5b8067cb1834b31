// The site channel on hostile feeds: whatever the two documents hold, the record the page gets is
// strict JSON, announcements keep only secure links, never show past their last day and always
// have an identifier, and the version comparison stays a strict order.
//
// Input: one byte of flags (1: the version feed answered, 2: the announcement feed answered; the
// next three bits choose the day), then the version document, a zero byte, the announcement one.

#include "news.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app.h"
#include "check.h"

using fuzz::check;

namespace {

constexpr std::string_view kDays[] = {"2025-03-01", "2024-12-31", "2026-01-01", "0000-00-00",
                                      "9999-99-99", "",           "2025-3-1",   "\xD7\x90"};

bool trimmed(std::string_view s) {
    constexpr std::string_view ws = " \t\n\v\f\r";
    return s.empty() || (ws.find(s.front()) == ws.npos && ws.find(s.back()) == ws.npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = bytes[0];
    std::string_view rest = fuzz::text(bytes + 1, size - 1);
    auto zero = rest.find('\0');
    std::optional<std::string> version, ads;
    if (flags & 1) version = std::string(rest.substr(0, zero));
    if (flags & 2) ads = zero == rest.npos ? std::string() : std::string(rest.substr(zero + 1));
    const std::string_view today = kDays[(flags >> 2) & 7];

    news n = makeNews(version, ads, today);
    if (n.Error) {
        check(n.Latest.empty() && n.URL.empty() && n.Notes.empty() && !n.Newer,
              "a failed version feed left a version behind");
    } else {
        check(n.URL.starts_with("https://"), "the download address is not secure");
        check(n.Newer == newerThan(n.Latest, app.Version), "newer disagrees with the comparison");
    }
    for (const auto& a : n.Ads) {
        check(!a.ID.empty(), "an announcement without identifier");
        check(!a.Text.empty() || !a.Title.empty(), "an empty announcement");
        check(a.Until.empty() || a.Until >= today, "an announcement past its last day");
        check(a.Link.empty() || a.Link.starts_with("https://"), "an insecure link");
    }
    std::string shown = json::write(newsJSON(n));
    check(nlohmann::json::accept(shown), "the record is not strict JSON");
    check(fuzz::pageSafe(shown), "the record is not page-safe");

    // Any JSON value as an identifier: the text is trimmed, and trimming again changes nothing.
    if (ads) {
        if (auto first = json::firstValue(*ads)) {
            centralAd c;
            c.ID = json::parse(*first);
            newsAd a = c.ad();
            check(trimmed(a.ID), "an identifier with white space at an end");
            c.ID = a.ID;
            check(c.ad().ID == a.ID, "trimming an identifier twice changed it");
        }
    }

    // The version order is strict: never both ways, never against itself.
    std::string other = version ? *version : std::string(rest);
    check(!(newerThan(n.Latest, other) && newerThan(other, n.Latest)), "newer both ways");
    check(!newerThan(other, other), "newer than itself");
    return 0;
}
