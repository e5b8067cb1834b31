// The two feeds fetched and merged for the page, the dismissed announcements, the home page link.

#include "news.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <set>

#include "access.h"
#include "app.h"
#include "platform.h"
#include "prefs.h"
#include "storage.h"

namespace {

constexpr std::string_view kHTTPS = "https://";

std::mutex newsMu;  // the cache, and the whole fetch that refills it
struct {
    std::optional<news> record;
    std::chrono::steady_clock::time_point made;
} newsCache;

std::string localDay() {
    std::tm tm = platform::localNow();
    std::array<char, 16> day{};
    std::strftime(day.data(), day.size(), "%Y-%m-%d", &tm);
    return day.data();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Only a plain address: no blanks, controls or bytes beyond ASCII, no query, fragment or user part.
bool plainAddress(std::string_view url) {
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    return true;
}

// The host and port part after the scheme, when it names a host.
std::optional<std::string_view> authorityOf(std::string_view url, std::string_view scheme) {
    if (!url.starts_with(scheme) || !plainAddress(url)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty()) return std::nullopt;
    return authority;
}

// Plain http would let anyone on the way forge the feeds; only this machine may be reached so.
bool loopbackHTTP(std::string_view url) {
    auto authority = authorityOf(url, "http://");
    if (!authority) return false;
    std::string_view host, after;
    if (authority->starts_with('[')) {
        auto close = authority->find(']');
        if (close == std::string_view::npos) return false;
        host = authority->substr(1, close - 1);
        after = authority->substr(close + 1);
    } else {
        auto colon = authority->find(':');
        host = authority->substr(0, colon);
        if (colon != std::string_view::npos) after = authority->substr(colon);
    }
    if (!after.empty()) {
        std::string_view port = after.substr(1);
        if (after[0] != ':' || port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
    }
    return host == "127.0.0.1" || host == "::1" || sameText(host, "localhost");
}

std::string withoutTrailingSlash(std::string site) {
    while (site.ends_with('/')) site.pop_back();
    return site;
}

// The component `index` of a dotted version as its leading digits, leading zeros dropped.
std::string_view versionPart(std::string_view v, int index) {
    for (int i = 0; i < index; ++i) {
        auto dot = v.find('.');
        if (dot == std::string_view::npos) return {};
        v.remove_prefix(dot + 1);
    }
    std::size_t n = 0;
    while (n < v.size() && v[n] >= '0' && v[n] <= '9') ++n;
    v = v.substr(0, n);
    while (!v.empty() && v.front() == '0') v.remove_prefix(1);
    return v;
}

// Compared as digit strings, so no length of version number can overflow.
int compareDigits(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The length of the UTF-8 white space character at p, 0 when there is none.
std::size_t spaceAt(std::string_view s, std::size_t p) {
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned c = byte(p);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && (byte(p + 1) == 0x85 || byte(p + 1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(p + 1) == 0x9A && byte(p + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && byte(p + 1) == 0x80) {
        unsigned d = byte(p + 2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && byte(p + 1) == 0x81 && byte(p + 2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && byte(p + 1) == 0x80 && byte(p + 2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string trimSpace(std::string_view s) {
    std::size_t from = 0;
    while (std::size_t n = spaceAt(s, from)) from += n;
    // Walk forward so a multi-byte space is recognised from its first byte.
    std::size_t end = from;
    for (std::size_t p = from; p < s.size();) {
        if (std::size_t n = spaceAt(s, p)) {
            p += n;
        } else {
            p += 1;
            end = p;
        }
    }
    return std::string(s.substr(from, end - from));
}

// The shortest decimal text that reads back as d; exponent form below 1e-4 and from 1e+06 on.
std::string numberText(double d) {
    if (!std::isfinite(d)) return d > 0 ? "inf" : "-inf";  // a number too large for a double
    std::array<char, 64> buf{};
    auto sci = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
    std::string_view text(buf.data(), sci.ptr - buf.data());
    int exponent = 0;
    std::string_view digits = text.substr(text.find('e') + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (exponent < -4 || exponent >= 6) return std::string(text);
    auto fixed = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed);
    return std::string(buf.data(), fixed.ptr - buf.data());
}

std::string idText(const json::Value& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_boolean()) return id.get<bool>() ? "true" : "false";
    if (id.is_number()) return numberText(id.get<double>());
    if (id.is_object() || id.is_array()) return json::write(id);
    return {};
}

// One feed record; a null record reads as an empty one. False when a field has the wrong type.
bool readAd(const json::Value& rec, centralAd& out) {
    if (!rec.is_object() && !rec.is_null()) return false;
    if (const json::Value* id = json::field(rec, "id")) out.ID = *id;
    return json::read(rec, "title", out.Title) && json::read(rec, "body", out.Body) &&
           json::read(rec, "text", out.Text) && json::read(rec, "link", out.Link) &&
           json::read(rec, "linkText", out.LinkText) && json::read(rec, "label", out.Label) &&
           json::read(rec, "until", out.Until);
}

// The document as {"ads": [records]}; false when it is not of that shape.
bool readAdList(const json::Value& doc, std::vector<centralAd>& out) {
    if (!doc.is_object() && !doc.is_null()) return false;
    const json::Value* list = json::field(doc, "ads");
    if (!list) return true;
    if (!list->is_array()) return false;
    for (const auto& rec : *list) {
        centralAd ad;
        if (!readAd(rec, ad)) return false;
        out.push_back(std::move(ad));
    }
    return true;
}

// The feed's records: a list under "ads", else the whole document as one record.
std::vector<centralAd> feedAds(std::string_view body) {
    auto first = json::firstValue(body);
    if (!first) return {};
    const json::Value doc = json::parse(*first);
    std::vector<centralAd> list;
    if (readAdList(doc, list) && !list.empty()) return list;
    centralAd one;
    if (readAd(doc, one)) return {std::move(one)};
    return {};
}

struct VersionFeed {
    std::string version, url, notes;
};

bool readVersion(std::string_view body, VersionFeed& out) {
    auto first = json::firstValue(body);
    if (!first) return false;
    const json::Value doc = json::parse(*first);
    return json::read(doc, "version", out.version) && json::read(doc, "url", out.url) &&
           json::read(doc, "notes", out.notes);
}

// The body of one feed; nullopt when the exchange failed, took too long, answered anything but 200
// or sent more than we read. Why it failed is of no use to the page, which only sees that it did.
std::optional<std::string> getJSON(const std::string& address) {
    auto got = platform::httpGet(address, {"Cache-Control: no-cache"}, kFeedLimit, kFeedLimitBytes);
    if (!got.reply || got.reply->status != 200 || got.reply->cut) return std::nullopt;
    return std::move(got.reply->body);
}

}  // namespace

newsAd centralAd::ad() const {
    newsAd a;
    if (ID) a.ID = trimSpace(idText(*ID));
    a.Title = Title;
    a.Text = Body.empty() ? Text : Body;
    a.Link = Link;
    a.Label = LinkText.empty() ? Label : LinkText;
    a.Until = Until;
    return a;
}

json::Value newsJSON(const news& n) {
    json::Value v = json::Value::object();
    v["latest"] = n.Latest;
    v["url"] = n.URL;
    if (!n.Notes.empty()) v["notes"] = n.Notes;
    v["newer"] = n.Newer;
    json::Value ads = json::Value::array();
    for (const auto& a : n.Ads) {
        json::Value ad = json::Value::object();
        ad["id"] = a.ID;
        if (!a.Title.empty()) ad["title"] = a.Title;
        ad["text"] = a.Text;
        if (!a.Link.empty()) ad["link"] = a.Link;
        if (!a.Label.empty()) ad["label"] = a.Label;
        if (!a.Until.empty()) ad["until"] = a.Until;
        ads.push_back(std::move(ad));
    }
    v["ads"] = std::move(ads);
    if (n.Error) v["error"] = true;
    return v;
}

bool newerThan(std::string_view a, std::string_view b) {
    for (int i = 0; i < 3; ++i) {
        if (int c = compareDigits(versionPart(a, i), versionPart(b, i)); c != 0) return c > 0;
    }
    return false;
}

std::string siteAddress() {
    if (auto site = platform::env("SORVEL_SITE")) {
        if (authorityOf(*site, kHTTPS) || loopbackHTTP(*site))
            return withoutTrailingSlash(std::move(*site));
    }
    return withoutTrailingSlash(SORVEL_SITE_DEFAULT);
}

std::string homePage() { return siteAddress() + "/"; }

news makeNews(const std::optional<std::string>& versionBody,
              const std::optional<std::string>& adsBody, std::string_view today) {
    news n;
    VersionFeed v;
    if (versionBody && readVersion(*versionBody, v)) {
        n.Latest = v.version;
        n.Notes = v.notes;
        n.URL = v.url.size() >= kHTTPS.size() && v.url.starts_with(kHTTPS) ? v.url : homePage();
        n.Newer = newerThan(v.version, app.Version);
    } else {
        n.Error = true;
    }
    if (!adsBody) return n;
    for (const auto& rec : feedAds(*adsBody)) {
        newsAd a = rec.ad();
        if (a.Text.empty() && a.Title.empty()) continue;
        if (!a.Until.empty() && a.Until < today) continue;  // the last day itself still shows
        if (a.ID.empty()) a.ID = a.Title + "|" + a.Text;
        if (!a.Link.empty() && !a.Link.starts_with(kHTTPS)) a.Link.clear();
        n.Ads.push_back(std::move(a));
    }
    return n;
}

news fetchNews() {
    // Held across the network too: windows asking at once wait for one fetch and share it.
    std::lock_guard lock(newsMu);
    if (newsCache.record && std::chrono::steady_clock::now() - newsCache.made < kNewsFresh)
        return *newsCache.record;
    const std::string feeds = siteAddress() + "/apps/" + std::string(app.Slug);
    auto version = getJSON(feeds + "/version.json");
    auto ads = getJSON(feeds + "/ads.json");
    // Failures are kept as well: a site that is down is not asked again for half an hour.
    newsCache.record = makeNews(version, ads, localDay());
    newsCache.made = std::chrono::steady_clock::now();
    return *newsCache.record;
}

Outcome newsRoute(const Request&) {
    news n = fetchNews();
    const std::set<std::string> seen = loadPrefs().Seen;
    std::erase_if(n.Ads, [&](const newsAd& a) { return seen.contains(a.ID); });
    return ok(newsJSON(n));
}

Outcome adSeenRoute(const Request& req) {
    auto body = readBody(req);
    std::string id;
    if (!body || !json::read(body->tree(), "id", id)) return fail(ErrorCode::Body, kBodyError);
    // Written even when nothing was added, so a failing disk shows on every dismissal.
    auto err = updatePrefs([&](Prefs& prefs) {
        if (!id.empty() && id.size() < kAdIDLimitBytes) prefs.Seen.insert(id);
    });
    if (err) return writeFailed(*err);
    return ok();
}

// Only a page of ours may open the site (its session cookie goes with a same-origin fetch and
// with a navigation in our own window, never with a foreign page's request), and then at most
// once every few seconds.
Response goSiteRoute(const Request& req) {
    if (!hasSession(req) && !hasToken(req)) return plain(403, "forbidden");
    static std::mutex openedMu;
    static std::optional<std::chrono::steady_clock::time_point> opened;
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(openedMu);
        if (opened && now - *opened < kGoSiteGap) return noContent();
        opened = now;
    }
    platform::openBrowser(homePage());
    return noContent();
}
