// The site channel's reading of the feeds: versions, announcement records and the record the page
// gets, from feed documents as the maker's site could write them.

#include "news.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Passed to makeNews as the current day, so the results don't depend on the clock. It has the same
// year-month-day layout as "until", because the two are compared as text.
constexpr std::string_view kToday = "2025-03-10";
// A version feed that reads without error, so the announcement tests vary only the other document.
// Its number equals the running version, which makes Newer false.
constexpr const char* kVersionOK = R"({"version":"1.0.0","url":"https://dl.example/","notes":""})";

// The announcements made from one announcement feed document.
std::vector<newsAd> adsOf(const std::string& doc) {
    // An empty list can mean an unreadable document or one whose records were all dropped; Ads
    // alone doesn't tell these apart.
    return makeNews(std::string(kVersionOK), doc, kToday).Ads;
}

// Keeps feed order, so comparing the result with a list checks the order as well as the content.
std::vector<std::string> titles(const std::vector<newsAd>& ads) {
    std::vector<std::string> out;
    for (const auto& a : ads) out.push_back(a.Title);
    return out;
}

// Parts are compared as numbers, not as text: 1.10.0 beats 1.9.0 because 10 > 9. Absent or empty
// parts count as zero, so "1.0" equals 1.0.0 and "1..1" reads as 1.0.1. A fourth number or a
// suffix after the third changes nothing, and "v2.0.0" doesn't count as 2.
TEST(NewerThan, ComparesThreeLeadingNumbers) {
    struct {
        const char *a, *b;
        bool want;
    } cases[] = {
        {"1.0.1", "1.0.0", true},
        {"1.0.0", "1.0.0", false},
        {"1.0", "1.0.0", false},
        {"0.9.9", "1.0.0", false},
        {"1.0.0.9", "1.0.0", false},
        {"2", "1.0.0", true},
        {"1.0.0-beta", "1.0.0", false},
        {"1.0.1-beta", "1.0.0", true},
        {"1.10.0", "1.9.0", true},
        {"1.9.0", "1.10.0", false},
        {"01.0.0", "1.0.0", false},
        {"v2.0.0", "1.0.0", false},
        {"", "0.0.0", false},
        {"1..1", "1.0.0", true},
        {"1.0.0", "1.0.1", false},
        // Longer than any integer type: still compared by value.
        {"123456789012345678901234567890", "123456789012345678901234567889", true},
    };
    for (const auto& c : cases) EXPECT_EQ(newerThan(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// Numbers are rewritten in one form, so 1000000, 1e6 and 1e+06 all give the identifier "1e+06".
// Plain digits hold for 123456 and 0.0001, while 1234567 and 0.00001 turn to exponents. Lists and
// objects become compact JSON. With null, a blank string or no key at all, the identifier is title
// and body joined by a bar, here "t|b".
TEST(NewsAd, IdentifierFromAnyValue) {
    struct {
        const char* id;  // the JSON text of "id"; nullptr: no "id" key
        const char* want;
    } cases[] = {
        {"7", "7"},
        {"2.5", "2.5"},
        {"1000000", "1e+06"},
        {"1e6", "1e+06"},
        {"1e+06", "1e+06"},
        {"123456", "123456"},
        {"1234567", "1.234567e+06"},
        {"0.00001", "1e-05"},
        {"1e-05", "1e-05"},
        {"0.0001", "0.0001"},
        {"0.000123", "0.000123"},
        {"-12.75", "-12.75"},
        {"0.1", "0.1"},
        {"1.5e300", "1.5e+300"},
        {"true", "true"},
        {"false", "false"},
        {R"("abc")", "abc"},
        {R"("  x  ")", "x"},
        {R"("\t\u00a0x y\u3000\n")", "x y"},  // Unicode blanks at the ends too, inner ones kept
        {R"({"b":1, "a":[2, "z"]})", R"({"b":1,"a":[2,"z"]})"},
        {"[1, 2]", "[1,2]"},
        {"[]", "[]"},
        {"null", "t|b"},
        {nullptr, "t|b"},
        {R"("   ")", "t|b"},
        {R"("")", "t|b"},
    };
    for (const auto& c : cases) {
        // The object is left open here so that an "id" can be appended; the closing brace is added
        // when the record is passed on.
        std::string rec = R"({"title":"t","body":"b")";
        if (c.id) rec += std::string(R"(,"id":)") + c.id;
        auto ads = adsOf(rec + "}");
        // Asserted rather than expected, since ads[0] is read next and an empty list would be read
        // out of bounds.
        ASSERT_EQ(ads.size(), 1u) << rec;
        EXPECT_EQ(ads[0].ID, c.want) << rec;
    }
}

// "body" wins over "text" and "linkText" over "label". An empty string counts as absent, so the
// second record falls back to T and X although both preferred keys exist.
TEST(NewsAd, TextAndCaptionFallBack) {
    struct {
        const char* rec;
        const char *text, *label;
    } cases[] = {
        {R"({"body":"B","text":"T","linkText":"L","label":"X"})", "B", "L"},
        {R"({"body":"","text":"T","linkText":"","label":"X"})", "T", "X"},
        {R"({"text":"T","label":"X"})", "T", "X"},
        {R"({"BODY":"B","LinkText":"L"})", "B", "L"},  // keys without regard to case
    };
    for (const auto& c : cases) {
        auto ads = adsOf(c.rec);
        ASSERT_EQ(ads.size(), 1u) << c.rec;
        EXPECT_EQ(ads[0].Text, c.text) << c.rec;
        EXPECT_EQ(ads[0].Label, c.label) << c.rec;
    }
}

// A list that yields announcements wins over a title beside it. If it is empty, isn't a list or
// holds a record of the wrong type, the document itself is read as one record, giving "solo". Null
// entries and records without any text are dropped without spoiling the rest. Text after the
// closing brace is ignored, but an unclosed object gives nothing, as does a document that isn't an
// object.
TEST(NewsFeed, BothDocumentShapes) {
    struct {
        const char* doc;
        std::vector<std::string> want;  // titles, in order
    } cases[] = {
        {R"({"ads":[{"title":"a"},{"title":"b","body":"x"}]})", {"a", "b"}},
        {R"({"Ads":[{"Title":"a"}]})", {"a"}},
        {R"({"title":"one","body":"x"})", {"one"}},
        {R"({"ads":[]})", {}},
        {R"({"ads":[],"title":"solo"})", {"solo"}},
        {R"({"ads":[{"title":"a"}],"title":"solo"})", {"a"}},
        {R"({"ads":"none","title":"solo"})", {"solo"}},
        {R"({"ads":[{"title":"a"},{"title":5}],"title":"solo"})",
         {"solo"}},  // a bad record spoils the list
        {R"({"ads":[null,{"title":"a"},{"title":"","text":""}]})", {"a"}},
        {R"({"title":"a"} and whatever follows)", {"a"}},
        {R"([{"title":"a"}])", {}},
        {R"("title")", {}},
        {R"({"title":"a")", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(adsOf(c.doc)), c.want) << c.doc;
    // An announcement feed that could not be had gives an empty list too.
    EXPECT_TRUE(makeNews(std::string(kVersionOK), std::nullopt, kToday).Ads.empty());
}

// The last day itself still counts, so an "until" equal to kToday is shown. "2025-3-1" is shown as
// well: as text it sorts after "2025-03-10", since '3' is above '0' at the sixth character.
TEST(NewsFeed, AnnouncementsEndAfterTheirLastDay) {
    struct {
        const char* until;
        bool shown;
    } cases[] = {
        {"2025-03-10", true}, {"2025-03-09", false}, {"", true},
        {"2025-03-11", true}, {"2024-12-31", false}, {"2025-3-1", true},  // compared as text
    };
    for (const auto& c : cases) {
        auto ads = adsOf(std::string(R"({"title":"t","until":")") + c.until + "\"}");
        EXPECT_EQ(ads.size(), c.shown ? 1u : 0u) << c.until;
        // A wrong size doesn't stop the test at the check above, so the element is read only if
        // there is one.
        if (!ads.empty()) {
            EXPECT_EQ(ads[0].Until, c.until);
        }
    }
}

TEST(NewsFeed, OnlySecureLinksStay) {
    struct {
        const char *link, *want;
    } cases[] = {
        {"https://shop.example/x", "https://shop.example/x"},
        {"http://shop.example/x", ""},
        {"HTTPS://shop.example/x", ""},
        {"javascript:alert(1)", ""},
        {"//shop.example", ""},
    };
    for (const auto& c : cases) {
        auto ads = adsOf(std::string(R"({"title":"t","label":"go","link":")") + c.link + "\"}");
        ASSERT_EQ(ads.size(), 1u);
        EXPECT_EQ(ads[0].Link, c.want) << c.link;
        EXPECT_EQ(ads[0].Label, "go") << c.link;  // the caption stays without its link
    }
}

// A download address that is absent, not https or incomplete, like "https:/", is replaced by the
// home page. A value of the wrong type, such as version 1 as a number or url as a list, spoils the
// whole feed: Latest and URL stay empty and Error is set.
TEST(NewsFeed, VersionFeed) {
    // Asked for at run time, because the home page follows the SORVEL_SITE variable.
    const std::string home = homePage();
    struct {
        std::optional<std::string> doc;
        std::string latest, url;
        bool newer, error;
    } cases[] = {
        {R"({"version":"1.0.1","url":"https://dl.example/1.0.1"})", "1.0.1",
         "https://dl.example/1.0.1", true, false},
        {R"({"Version":"2","URL":"https://dl.example/2"})", "2", "https://dl.example/2", true,
         false},
        {R"({"version":"1.0.0","url":"http://dl.example/"})", "1.0.0", home, false, false},
        {R"({"version":"1.0.0","url":"https:/"})", "1.0.0", home, false, false},
        {R"({"version":"0.9.9"})", "0.9.9", home, false, false},
        {R"({"version":1})", "", "", false, true},
        {R"({"version":"1.0.1","url":["https://dl.example/"]})", "", "", false, true},
        {R"([{"version":"1.0.1"}])", "", "", false, true},
        {"<html>", "", "", false, true},
        {std::nullopt, "", "", false, true},
    };
    for (const auto& c : cases) {
        news n = makeNews(c.doc, R"({"title":"t"})", kToday);
        std::string what = c.doc.value_or("(failed)");
        EXPECT_EQ(n.Latest, c.latest) << what;
        EXPECT_EQ(n.URL, c.url) << what;
        EXPECT_EQ(n.Newer, c.newer) << what;
        EXPECT_EQ(n.Error, c.error) << what;
        EXPECT_EQ(n.Ads.size(), 1u) << what;  // announcements come regardless
    }
    EXPECT_EQ(makeNews(R"({"version":"1.0.1","notes":"new"})", "{}", kToday).Notes, "new");
}

// Whole strings are compared, so key order, escaping and left-out keys are all fixed here. The
// number 3 becomes the string "3". The second record has no title, so its identifier is "|only
// text", and its empty title, link, label and until are not written.
TEST(NewsFeed, RecordAsThePageGetsIt) {
    news full =
        makeNews(R"({"version":"1.2.0","url":"https://dl.example/","notes":"n <b>"})",
                 R"({"ads":[{"id":3,"title":"T","body":"B","link":"https://x.example","label":"L",)"
                 R"("until":"2030-01-01"},{"text":"only text"}]})",
                 kToday);
    EXPECT_EQ(json::write(newsJSON(full)),
              R"({"latest":"1.2.0","url":"https://dl.example/","notes":"n \u003cb\u003e",)"
              R"("newer":true,"ads":[{"id":"3","title":"T","text":"B","link":"https://x.example",)"
              R"("label":"L","until":"2030-01-01"},{"id":"|only text","text":"only text"}]})");

    // With both feeds failed, latest and url are still written, though empty, and ads is an empty
    // list. "error" appears here but not in the successful record above.
    news failed = makeNews(std::nullopt, std::nullopt, kToday);
    EXPECT_EQ(json::write(newsJSON(failed)),
              R"({"latest":"","url":"","newer":false,"ads":[],"error":true})");
}

// The whole host must be a loopback name or address for http to be accepted. A loopback prefix is
// not enough: in "127.0.0.1.feeds.example" it is part of a longer name, and before "@" it is user
// information. A refused value gives the built-in address.
TEST(NewsSite, LoopbackOnlyForPlainHTTP) {
    const std::string builtIn = SORVEL_SITE_DEFAULT;
    struct {
        const char* set;  // nullptr: unset
        std::string want;
    } cases[] = {
        {nullptr, builtIn},
        {"https://feeds.example", "https://feeds.example"},
        {"https://feeds.example/", "https://feeds.example"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://feeds.example", builtIn},
        {"http://127.0.0.1.feeds.example", builtIn},
        {"http://127.0.0.1@feeds.example", builtIn},
        {"http://localhost:80@feeds.example", builtIn},
        {"http://[::1].feeds.example", builtIn},
        {"http://127.0.0.1:x", builtIn},
        {"https://", builtIn},
        {"https://feeds.example/?q", builtIn},
        {"ftp://127.0.0.1", builtIn},
        {"", builtIn},
    };
    for (const auto& c : cases) {
        // An empty value and an unset variable are separate cases, so a null pointer has to unset
        // it and "" has to set it.
        if (c.set)
            setenv("SORVEL_SITE", c.set, 1);
        else
            unsetenv("SORVEL_SITE");
        EXPECT_EQ(siteAddress(), c.want) << (c.set ? c.set : "(unset)");
        EXPECT_EQ(homePage(), c.want + "/");
    }
    // The environment belongs to the whole process; leaving the last case's value would reach the
    // tests that run later.
    unsetenv("SORVEL_SITE");
}

}  // namespace
