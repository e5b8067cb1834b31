#pragma once
// The site channel: the maker's version feed and announcement feed, fetched at most every half hour
// and shared by every window; the record of dismissed announcements; the way to the home page.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "json.h"

inline constexpr std::chrono::seconds kNewsFresh{1800};
inline constexpr std::chrono::seconds kFeedLimit{8};       // the whole exchange, redirects too
inline constexpr std::size_t kFeedLimitBytes = 1'048'576;  // 1 MiB
inline constexpr auto kGoSiteGap =
    std::chrono::seconds(5);                        // "/gosite" opens the site at most this often
inline constexpr std::size_t kAdIDLimitBytes = 80;  // identifiers of 80 bytes and up are not kept

// An announcement as the page gets it.
struct newsAd {
    std::string ID, Title, Text, Link, Label, Until;
};

// An announcement as the feed writes it. ID keeps whatever JSON value "id" held (nullopt: absent or
// null).
struct centralAd {
    std::optional<json::Value> ID;
    std::string Title, Body, Text, Link, LinkText, Label, Until;

    newsAd ad() const;
};

// What "/api/news" answers; the cache holds one with every cleaned announcement.
struct news {
    std::string Latest, URL, Notes;
    bool Newer = false;
    std::vector<newsAd> Ads;
    bool Error = false;
};

// The record as JSON, keys in the record's order, the optional ones only when set.
json::Value newsJSON(const news& n);

// True when version a is newer than b, by the leading digits of their first three dotted parts.
bool newerThan(std::string_view a, std::string_view b);

// The maker's site without a trailing slash: SORVEL_SITE when it is an https address, or a plain
// http one on a loopback host (for tests); otherwise the build's own.
std::string siteAddress();
std::string homePage();  // the site's root, with its trailing slash

// A fresh record from the feeds' documents (their first JSON values; nullopt: that fetch failed),
// announcements ending before `today` (YYYY-MM-DD) left out.
news makeNews(const std::optional<std::string>& versionDoc,
              const std::optional<std::string>& adsDoc, std::string_view today);

// The cached record, or a fresh one when the cache is empty or 30 minutes old. Concurrent callers
// wait for one fetch and share it.
news fetchNews();

Outcome newsRoute(const Request&);
Outcome adSeenRoute(const Request&);
Response goSiteRoute(const Request&);
