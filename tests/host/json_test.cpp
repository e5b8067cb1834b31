#include "json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool onlyWs(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// An independent reader to check our trees against, where it takes the text.
std::optional<json::Value> reference(const std::string& text) {
    try {
        return json::Value::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TEST(Json, ConformanceSuite) {
    fs::path dir = fs::path(SOURCE_DIR) / "tests/host/data/json-test-suite/test_parsing";
    int seen = 0;
    for (auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        std::string text = slurp(entry.path());
        auto first = json::firstValue(text);
        bool whole = json::wholeValue(text);
        ++seen;
        if (name.starts_with("y_")) {
            EXPECT_TRUE(whole) << name;
            ASSERT_TRUE(first) << name;
            // The value is the whole file but its surrounding white space.
            std::size_t at = first->data() - text.data();
            EXPECT_TRUE(onlyWs(std::string_view(text).substr(0, at))) << name;
            EXPECT_TRUE(onlyWs(std::string_view(text).substr(at + first->size()))) << name;

            auto tree = json::parse(text);
            if (auto ref = reference(text)) {
                EXPECT_EQ(tree, *ref) << name;
            }
            std::string small = json::compact(text);
            EXPECT_TRUE(json::wholeValue(small)) << name;
            EXPECT_EQ(json::parse(small), tree) << name;
            EXPECT_EQ(json::parse(json::write(tree)), tree) << name;
        } else if (name.starts_with("n_")) {
            EXPECT_FALSE(whole) << name;
            EXPECT_EQ(json::compact(text), "") << name;
            // The first value may stand before other text, never be all there is.
            if (first) {
                std::size_t rest = first->data() - text.data() + first->size();
                EXPECT_FALSE(onlyWs(std::string_view(text).substr(rest))) << name;
            }
        } else {
            // Either way is allowed; the readers must agree with each other and not crash.
            if (whole) {
                ASSERT_TRUE(first) << name;
                EXPECT_TRUE(json::wholeValue(json::compact(text))) << name;
                EXPECT_TRUE(json::wholeValue(json::write(json::parse(text)))) << name;
            }
        }
    }
    EXPECT_GT(seen, 300);  // the suite was found at all
}

TEST(Json, FirstValueStopsAfterTheValue) {
    struct {
        std::string in;
        std::optional<std::string> want;
    } cases[] = {
        {R"(  {"a": [1, 2]} {"b":2})", R"({"a": [1, 2]})"},
        {"[1]]", "[1]"},
        {"123abc", "123"},
        {"01", "0"},
        {"truex", "true"},
        {R"("s""t")", R"("s")"},
        {"null", "null"},
        {"\n-1.5e+3,", "-1.5e+3"},
        {"", std::nullopt},
        {" \t\r\n", std::nullopt},
        {R"({"a":)", std::nullopt},
        {"[1,", std::nullopt},
        {"[1 2]", std::nullopt},
        {"tru", std::nullopt},
        {"-", std::nullopt},
        {"1.", std::nullopt},
        {"1e+", std::nullopt},
        {R"("abc)", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},  // a byte-order mark is not white space
        {"{\"a\":1,}", std::nullopt},
        {"[\"a\tb\"]", std::nullopt},
    };
    for (auto& c : cases) {
        auto got = json::firstValue(c.in);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.in;
        EXPECT_EQ(json::wholeValue(c.in),
                  c.want && onlyWs(c.in.substr(c.in.find(*c.want) + c.want->size())))
            << c.in;
    }
}

// A text fed a byte at a time, each time from a fresh copy as a growing body may move, answers
// as the whole text does: numbers, literals and escapes cut at the end of a piece wait for more.
TEST(Json, CheckInPiecesAnswersAsTheWholeText) {
    const std::string long64(70, 'x');
    std::string cases[] = {
        R"(  {"a": [1, 2]} {"b":2})",
        "[12345678901234567890]",
        "[1.5e+10, -0, true, false, null]",
        "[1.",
        "[1e",
        "[-",
        "[tru",
        "[truex]",
        "[1x]",
        "[\"" + long64 + "\\u00e9\\\\\"]",
        "[\"" + long64 + "\\u00g9\"]",
        "[\"" + long64 + "\\",
        "{\"" + long64 + "\":{}}",
        "[\"\\\"\"]",
        "[\"a\tb\"]",
        "  123 ",
        "\"lone\" x",
        "[" + std::string(200, ' ') + "]",
    };
    for (const auto& text : cases) {
        auto want = json::firstValue(text);
        json::Check check;
        auto status = json::Check::Status::More;
        std::size_t at = 0;
        while (status == json::Check::Status::More && at < text.size()) {
            ++at;
            const std::string copy = text.substr(0, at);
            status = check.feed(copy, at == text.size());
        }
        ASSERT_EQ(status == json::Check::Status::Value, want.has_value()) << text;
        if (!want) continue;
        EXPECT_EQ(text.substr(check.begin(), check.end() - check.begin()), *want) << text;
    }
}

// Plain: what compact leaves as it is, told while checking, so a stored file can go out unread.
TEST(Json, CheckTellsPlainValues) {
    struct {
        std::string in;
        bool plain;
    } cases[] = {
        {R"({"name":"משה כהן","amt":12.5,"list":[],"esc":"\u003c\"\\"})", true},
        {R"(  {"a":1}  )", true},  // white space around the value is not in it
        {R"({"a": 1})", false},
        {"{\"a\":1,\n\"b\":2}", false},
        {R"({"a":"<b>"})", false},
        {R"({"a":"a&b"})", false},
        {"{\"a\":\"\xE2\x80\xA8\"}", false},  // U+2028
        {"{\"a\":\"\xE2\x82\xAA\"}", false},  // three bytes: not sure, so not plain
        {"{\"a\":\"\xD7\"}", false},          // a lead without its second byte
        {"{\"a\":\"\x90\"}", false},
        {"[\"" + std::string(62, 'x') + "\xD7\x90\"]", true},  // a pair across two blocks
        {R"("<")", false},
        {R"("ok")", true},
        {"[1] <", true},
    };
    for (const auto& c : cases) {
        json::Check check(true);
        ASSERT_EQ(check.feed(c.in, true), json::Check::Status::Value) << c.in;
        EXPECT_EQ(check.plain(), c.plain) << c.in;
        auto value = *json::firstValue(c.in);
        if (c.plain) {
            EXPECT_EQ(json::compact(value), value) << c.in;
        }
    }
    json::Check unwatched;
    unwatched.feed("[1]", true);
    EXPECT_FALSE(unwatched.plain());
}

TEST(Json, BodyRawMembersAreExactBytes) {
    std::string text =
        R"( {"data": { "x" : [1, 2.50, 1E3, -0] , "s":"</script>\u003c"} , "name":"a", "nul":null,)"
        R"( "Dup":1, "DUP" : "second", "d\u0061y":"2025-03-07"} trailing {"not":"read"})";
    auto body = json::Body::of(text);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value(), text.substr(1, text.find(" trailing") - 1));
    struct {
        std::string key;
        std::optional<std::string> want;
    } cases[] = {
        {"data", R"({ "x" : [1, 2.50, 1E3, -0] , "s":"</script>\u003c"})"},
        {"DATA", R"({ "x" : [1, 2.50, 1E3, -0] , "s":"</script>\u003c"})"},
        {"name", R"("a")"},
        {"nul", "null"},  // present, and null
        {"dup", R"("second")"},
        {"day", R"("2025-03-07")"},  // keys are decoded before matching
        {"missing", std::nullopt},
        {"not", std::nullopt},  // after the first value: never read
        {"x", std::nullopt},    // nested keys are not members
    };
    for (auto& c : cases) {
        auto got = body->raw(c.key);
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.key;
    }

    // A body that is not an object has no members, but still its bytes.
    auto list = json::Body::of("[1, 2] x");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value(), "[1, 2]");
    EXPECT_FALSE(list->raw("0"));
    EXPECT_FALSE(json::Body::of(""));
    EXPECT_FALSE(json::Body::of(R"({"data": [1, 2)"));

    auto ms = json::members(R"( {"a" :1,"A": [ ],"b":{"c":2}} )");
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[1].key, "A");
    EXPECT_EQ(ms[1].value, "[ ]");
    EXPECT_EQ(ms[2].value, R"({"c":2})");
    EXPECT_TRUE(json::members("[1]").empty());
    EXPECT_TRUE(json::members(R"({"a":1} x)").empty());
}

TEST(Json, FieldLookupIsCaseBlindAndLastWins) {
    auto v = json::parse(R"({"day":"a","Day":"b","x":1,"DAY":"c","x":null,"n":null})");
    const json::Value* hit = json::field(v, "dAy");
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, "c");
    EXPECT_EQ(json::field(v, "x"), nullptr);  // the last x is null
    EXPECT_EQ(json::field(v, "n"), nullptr);
    EXPECT_EQ(json::field(v, "none"), nullptr);
    EXPECT_EQ(json::field(json::parse("[1]"), "day"), nullptr);

    // Exact repeats keep the last at its own place, so mixed-case rivals still meet in order.
    auto mixed = json::parse(R"({"a":1,"A":2,"a":3})");
    EXPECT_EQ(json::write(mixed), R"({"A":2,"a":3})");
    EXPECT_EQ(*json::field(mixed, "a"), 3);

    EXPECT_TRUE(json::sameKey("Day", "dAY"));
    EXPECT_FALSE(json::sameKey("day", "days"));
    EXPECT_FALSE(
        json::sameKey("da_", "da\x7f"));  // letters only: 0x5F and 0x7F are not a case pair
}

TEST(Json, TypedReaders) {
    auto rec = json::parse(R"({"s":"שלום","b":true,"i":50,"big":18446744073709551615,"neg":-7,)"
                           R"("f":50.5,"e":1e2,"l":["a","b"],"bad":["a",1],"z":null,"n":5})");
    struct Case {
        std::string key;
        bool ok;
        std::string want;  // what the reader left, written as JSON
    };
    auto asText = [](const auto& x) { return json::write(json::Value(x)); };

    for (auto c : std::vector<Case>{{"s", true, R"("שלום")"},
                                    {"none", true, R"("keep")"},
                                    {"z", true, R"("keep")"},
                                    {"n", false, R"("keep")"}}) {
        std::string out = "keep";
        EXPECT_EQ(json::read(rec, c.key, out), c.ok) << c.key;
        EXPECT_EQ(asText(out), c.want) << c.key;
    }
    for (auto c :
         std::vector<Case>{{"b", true, "true"}, {"z", true, "false"}, {"s", false, "false"}}) {
        bool out = false;
        EXPECT_EQ(json::read(rec, c.key, out), c.ok) << c.key;
        EXPECT_EQ(asText(out), c.want) << c.key;
    }
    for (auto c : std::vector<Case>{{"i", true, "50"},
                                    {"neg", true, "-7"},
                                    {"f", false, "9"},
                                    {"e", false, "9"},  // an exponent is not an integer's notation
                                    {"big", false, "9"},
                                    {"s", false, "9"},
                                    {"z", true, "9"}}) {
        long long out = 9;
        EXPECT_EQ(json::read(rec, c.key, out), c.ok) << c.key;
        EXPECT_EQ(asText(out), c.want) << c.key;
    }
    for (auto c : std::vector<Case>{{"l", true, R"(["a","b"])"},
                                    {"bad", false, "null"},
                                    {"s", false, "null"},
                                    {"none", true, "null"}}) {
        std::optional<std::vector<std::string>> out;
        EXPECT_EQ(json::read(rec, c.key, out), c.ok) << c.key;
        EXPECT_EQ(out ? asText(*out) : "null", c.want) << c.key;
    }

    // A body that is no record at all fails a typed read; a null body is an empty record.
    std::string s;
    EXPECT_FALSE(json::read(json::parse("[]"), "s", s));
    EXPECT_FALSE(json::read(json::parse(R"("s")"), "s", s));
    EXPECT_TRUE(json::read(json::parse("null"), "s", s));

    auto body = json::Body::of(R"({"Name":"x.csv","text":"a,b"} ignored)");
    ASSERT_TRUE(body);
    std::string name, text;
    EXPECT_TRUE(json::read(body->tree(), "name", name) && json::read(body->tree(), "TEXT", text));
    EXPECT_EQ(name + "|" + text, "x.csv|a,b");
}

TEST(Json, ParseNumbersAndText) {
    auto v = json::parse(R"([50, 50.5, 5e1, -0, 9223372036854775807, 9223372036854775808,)"
                         R"( 18446744073709551616, -9223372036854775809, 1e400, -1e400, 1e-400])");
    ASSERT_TRUE(v.is_array());
    EXPECT_TRUE(v[0].is_number_integer() && v[0] == 50);
    EXPECT_TRUE(v[1].is_number_float() && v[1] == 50.5);
    EXPECT_TRUE(v[2].is_number_float() && v[2] == 50.0);
    EXPECT_TRUE(v[3].is_number_integer());
    EXPECT_EQ(v[4].get<long long>(), 9223372036854775807LL);
    EXPECT_TRUE(v[5].is_number_unsigned());
    EXPECT_TRUE(v[6].is_number_float());
    EXPECT_TRUE(v[7].is_number_float());
    EXPECT_EQ(v[8].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[9].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[10].get<double>(), 0.0);

    struct {
        std::string in, want;
    } texts[] = {
        {R"("\u05e9\n\/\"")", "\u05e9\n/\""},
        {R"("\ud83d\ude00")", "\U0001F600"},
        {R"("\ud83dx")", "\uFFFDx"},            // lone high surrogate
        {R"("\ude00\ud83d")", "\uFFFD\uFFFD"},  // inverted pair
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {"\"a\xFF"
         "b\"",
         "a\uFFFDb"},
        {"\"\xE2\x82x\"", "\uFFFDx"},                // a cut three-byte sequence is one U+FFFD
        {"\"\xED\xA0\x80\"", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8
        {"\"\xC0\xAF\"", "\uFFFD\uFFFD"},            // overlong
    };
    for (auto& t : texts) {
        auto s = json::parse(t.in);
        ASSERT_TRUE(s.is_string()) << t.in;
        EXPECT_EQ(s.get<std::string>(), t.want) << t.in;
    }
    EXPECT_TRUE(json::parse("[1,").is_null());
    EXPECT_TRUE(json::parse("1 2").is_null());
}

TEST(Json, CompactKeepsTokensAndEscapesForPages) {
    struct {
        std::string in, want;
    } cases[] = {
        {" { \"b\" : 1.50 ,\n\t\"a\" : [ 1E2 , -0 , 0.1e-7 ] , \"b\" : 2 } ",
         R"({"b":1.50,"a":[1E2,-0,0.1e-7],"b":2})"},
        {R"(["</script>", "a&b>c", "\u003c\/"])",
         R"(["\u003c/script\u003e","a\u0026b\u003ec","\u003c\/"])"},
        {"[\"\xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xAA\"]", "[\"\\u2028 \\u2029 \xE2\x80\xAA\"]"},
        {"{\"<k>\" : \"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\"}",
         "{\"\\u003ck\\u003e\":\"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\"}"},
        {"\"bad \xFF\xFE byte\"", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD byte\""},
        {" [ ] ", "[]"},
        {"[1,", ""},
        {"[1] x", ""},
        {"[\"" + std::string(300, '&') + "\", 1 ]",
         [] {
             std::string s = "[\"";
             for (int i = 0; i < 300; ++i) s += "\\u0026";
             return s + "\",1]";
         }()},
    };
    for (auto& c : cases) {
        EXPECT_EQ(json::compact(c.in), c.want) << c.in;
        // In place, the same whatever room the escapes find in front, and what stands before
        // the output stays.
        for (std::size_t room : {0, 1, 5, 64, 2000}) {
            std::string text = "ab" + std::string(room, '.') + c.in;
            bool ok = json::compactInPlace(text, 2, 2 + room);
            EXPECT_EQ(ok, !c.want.empty()) << c.in;
            if (ok) {
                EXPECT_EQ(text, "ab" + c.want) << c.in << " with room " << room;
            }
        }
    }
}

// Strings are read sixteen bytes at a time; what compact does to a sequence must not depend on
// where it falls: across a block's edge, after Hebrew pairs at either alignment, or in the last few
// bytes of the text.
TEST(Json, CompactTreatsSequencesAlikeWherever) {
    struct {
        std::string in, want;
    } cases[] = {
        {"\xE2\x80\xA8", "\\u2028"},
        {"\xE2\x80\xA9", "\\u2029"},
        {"\xE2\x80\xAA", "\xE2\x80\xAA"},
        {"\xE2\x82\xAA", "\xE2\x82\xAA"},  // the shekel sign
        {"\xD7\xA9", "\xD7\xA9"},
        {"\xC2\x80\xDF\xBF", "\xC2\x80\xDF\xBF"},  // the ends of the two-byte range
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xD7x", "\xEF\xBF\xBDx"},                // a lead without its second byte
        {"\xD7\xD7\xA9", "\xEF\xBF\xBD\xD7\xA9"},  // a lead before a whole pair
        {"\xA9", "\xEF\xBF\xBD"},                  // a second byte alone
        {"\xD7\\n", "\xEF\xBF\xBD\\n"},
        {"\xC0\xAF\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"<&>", "\\u003c\\u0026\\u003e"},
        {"\\u003c\\\"\\\\\x7F", "\\u003c\\\"\\\\\x7F"},
    };
    const std::string alef = "\xD7\x90";
    for (auto& c : cases) {
        for (int before = 0; before < 34; ++before) {
            std::string ascii(before, 'a'), pairs;
            for (int i = 0; i < before / 2; ++i) pairs += alef;
            if (before % 2) pairs += ' ';
            for (const std::string& lead : {ascii, pairs}) {
                for (const std::string& after :
                     {std::string(), std::string("b"), alef, alef + alef + "0123456789abcdef"}) {
                    std::string in = "[\"" + lead + c.in + after + "\"]";
                    std::string want = "[\"" + lead + c.want + after + "\"]";
                    EXPECT_EQ(json::compact(in), want) << c.in << " after " << lead;
                }
            }
        }
    }
    // A text that needs nothing comes out as it went in.
    std::string kept =
        "{\"\xD7\xA9\xD7\x9D\":[\"" + std::string(40, 'x') + alef + "\",1.5e3,null]}";
    EXPECT_EQ(json::compact(kept), kept);
    // A raw control character is malformed wherever it stands.
    for (int before = 0; before < 34; ++before)
        EXPECT_EQ(json::compact("[\"" + std::string(before, 'a') + "\x1F" + alef + "\"]"), "");
}

TEST(Json, WriteIsCompactAndPageSafe) {
    json::Value v = json::Value::object();
    v["t"] = "</script> & \xE2\x80\xA8\xE2\x80\xA9 \"q\" \\ \n\x01 \xD7\xA9";
    v["bad"] = "a\xFF\xC3(b\xE2\x82";
    v["n"] = {50, 50.5, 100.0, -3, nullptr, true};
    v["e"] = json::Value::object();
    EXPECT_EQ(json::write(v), R"({"t":"\u003c/script\u003e \u0026 \u2028\u2029 \"q\" \\ \n\u0001 )"
                              "\xD7\xA9"
                              R"(","bad":"a)"
                              "\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD"
                              R"(","n":[50,50.5,100.0,-3,null,true],"e":{}})");
    EXPECT_EQ(json::write(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json::write(json::Value(json::Value::value_t::discarded)), "null");
    EXPECT_EQ(json::write(json::parse(R"({"a":[1,2.25,"x"]})")), R"({"a":[1,2.25,"x"]})");
}

TEST(Json, DeepNestingNeverOverflows) {
    std::string open(40u << 20, '[');  // a whole body limit of brackets
    EXPECT_FALSE(json::wholeValue(open));
    EXPECT_FALSE(json::firstValue(open));
    EXPECT_FALSE(json::Body::of(open));
    EXPECT_TRUE(json::parse(open).is_null());

    const std::size_t depth = 1'000'000;
    std::string deep = std::string(depth, '[') + "1" + std::string(depth, ']');
    EXPECT_TRUE(json::wholeValue(deep));
    EXPECT_EQ(json::compact(deep), deep);
    auto body = json::Body::of(deep);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value().size(), deep.size());

    // The tree is cut where no record goes, and what is left writes as JSON.
    std::string written = json::write(body->tree());
    EXPECT_TRUE(json::wholeValue(written));
    EXPECT_EQ(written,
              std::string(json::kTreeDepth, '[') + "null" + std::string(json::kTreeDepth, ']'));

    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    objects += "{}" + std::string(100000, '}');
    EXPECT_TRUE(json::wholeValue(objects));
    EXPECT_FALSE(json::wholeValue(objects + "}"));
    EXPECT_FALSE(json::wholeValue(objects.substr(1)));
}

// Open containers are kept a bit each, a word at a time: every closer is checked against its own
// opener at depths on both sides of a word's end, after runs of brackets and with objects between,
// and a text cut anywhere answers as the whole text does.
TEST(Json, NestingIsCheckedAtEveryDepth) {
    auto text = [](const std::string& kinds, std::size_t wrong) {
        std::string t;
        for (char k : kinds) t += k == 'a' ? "[" : "{\"k\":";
        t += "1";
        for (std::size_t i = kinds.size(); i-- > 0;) {
            bool array = kinds[i] == 'a';
            if (i == wrong) array = !array;
            t += array ? ']' : '}';
        }
        return t;
    };
    // Of each depth: all arrays, all objects, runs of arrays longer than a block with an object
    // between, and a mix.
    std::uint32_t seed = 7;
    auto kindsOf = [&](std::size_t depth, int style) {
        std::string kinds;
        for (std::size_t i = 0; i < depth; ++i) {
            seed = seed * 1103515245u + 12345u;
            bool array =
                style == 0 || (style == 2 && i % 70 != 69) || (style == 3 && (seed >> 16) & 1);
            kinds += array ? 'a' : 'o';
        }
        return kinds;
    };
    for (std::size_t depth : {1, 62, 63, 64, 65, 126, 127, 128, 129, 200}) {
        for (int style = 0; style < 4; ++style) {
            const std::string kinds = kindsOf(depth, style);
            const std::string good = text(kinds, std::string::npos);
            EXPECT_TRUE(json::wholeValue(good)) << good;
            EXPECT_FALSE(json::wholeValue(good.substr(0, good.size() - 1))) << good;
            EXPECT_FALSE(json::wholeValue(good + "]")) << good;
            for (std::size_t wrong = 0; wrong < kinds.size(); ++wrong)
                EXPECT_FALSE(json::firstValue(text(kinds, wrong))) << text(kinds, wrong);
        }
    }
    for (const std::string& kinds : {kindsOf(65, 3), kindsOf(140, 2), kindsOf(128, 3)}) {
        for (const std::string& whole : {text(kinds, std::string::npos), text(kinds, 60)}) {
            json::Check one;
            const auto want = one.feed(whole, true);
            for (std::size_t cut = 1; cut < whole.size(); ++cut) {
                json::Check check(true);
                const std::string head = whole.substr(0, cut);
                auto got = check.feed(head, false);
                if (got == json::Check::Status::More) got = check.feed(whole, true);
                ASSERT_EQ(got, want) << whole << " cut at " << cut;
                if (want == json::Check::Status::Value) {
                    EXPECT_EQ(check.end(), one.end()) << whole << " cut at " << cut;
                }
            }
        }
    }
}

}  // namespace
