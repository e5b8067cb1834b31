// The workbook writer: reading the sheet, dates and column letters as spreadsheets count them,
// the package read back by independent readers (python3 zipfile and openpyxl, xmllint), and the
// /api/xlsx route.

#include "xlsx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "json.h"
#include "platform.h"
#include "storage.h"

namespace {

using namespace std::string_literals;

// A refused sheet is recorded as a non-fatal failure along with its JSON, and an empty Sheet is
// returned, so the calling test goes on without dereferencing a missing value.
Sheet sheetOf(const std::string& text) {
    auto s = readSheet(json::parse(text));
    EXPECT_TRUE(s) << text;
    return s.value_or(Sheet{});
}

// A scratch folder of the test's own, removed at its end.
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        // mkdtemp fills in the XXXXXX in place, so it needs a writable string, and dir is set only
        // after the call. The check is EXPECT because a fatal ASSERT returns from the function,
        // which gtest does not allow in a constructor.
        std::string tmpl = (std::filesystem::temp_directory_path() / "sorvel-xlsx-XXXXXX").string();
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    ~Scratch() {
        // With an error_code, remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs cmd through the shell and returns the raw status from std::system with the captured
    // text. The redirection is appended to the string, so in a chain or pipeline it applies to the
    // last command. out.txt is overwritten on each call.
    std::pair<int, std::string> run(const std::string& cmd) const {
        std::string out = (dir / "out.txt").string();
        int rc = std::system((cmd + " > " + out + " 2>&1").c_str());
        std::ifstream in(out);
        return {rc, std::string(std::istreambuf_iterator<char>(in), {})};
    }
};

// Also false when python3 itself is absent, since the shell then returns a non-zero status too;
// the tests that depend on it are skipped rather than failed.
bool haveOpenpyxl() {
    return std::system("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null") == 0;
}

TEST(XlsxDates, SerialsAsSpreadsheetsCountThem) {
    // Spreadsheets count a 29 February 1900 that never existed, as serial 60, so 1 March is 61 and
    // the day before it is refused here. 2000 is a leap year and 2001 is not. "+030-01-05" has the
    // right length and dashes, so it is caught only if each year character must be a digit.
    const std::pair<std::string_view, std::optional<long long>> cases[] = {
        {"1900-03-01", 61},           {"1970-01-01", 25569},
        {"2000-02-29", 36585},        {"2030-01-05", 47488},
        {"9999-12-31", 2958465},      {"1900-02-28", std::nullopt},
        {"2001-02-29", std::nullopt}, {"2030-13-01", std::nullopt},
        {"2030-1-05", std::nullopt},  {"2030-01-05x", std::nullopt},
        {"", std::nullopt},           {"+030-01-05", std::nullopt},
    };
    for (auto [key, want] : cases) EXPECT_EQ(dateSerial(key), want) << key;
}

TEST(XlsxColumns, LettersPastZ) {
    // Column letters have no zero digit: after the 26 single letters come 26 * 26 = 676 pairs, so
    // index 701 is ZZ and 702 starts the triples. XFD is the last column an xlsx sheet can have.
    const std::pair<std::size_t, std::string_view> cases[] = {
        {0, "A"},   {25, "Z"},   {26, "AA"},   {51, "AZ"},
        {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"},
    };
    for (auto [i, want] : cases) EXPECT_EQ(colName(i), want) << i;
}

TEST(XlsxSheet, ReadLenientlyButNotAnyKind) {
    // The upper-case key must still match. The null column and the unknown type "x" both become
    // text columns, the null row becomes an empty row, and the boolean cell counts as no value
    // instead of failing the sheet.
    Sheet s = sheetOf(R"({"TITLE":"t","cols":[{"head":"a","type":"date"},null,{"type":"x"}],
                          "rows":[["2030-01-05",5,true],null,[null,{"a":1}]]})");
    EXPECT_EQ(s.Title, "t");
    ASSERT_EQ(s.Cols.size(), 3u);
    EXPECT_EQ(s.Cols[0].Type, ColType::Date);
    EXPECT_EQ(s.Cols[1].Type, ColType::Text);
    EXPECT_EQ(s.Cols[2].Type, ColType::Text);
    ASSERT_EQ(s.Rows.size(), 3u);
    EXPECT_EQ(s.Rows[0][0].K, SheetCell::Text);
    EXPECT_EQ(s.Rows[0][1].K, SheetCell::Number);
    EXPECT_EQ(s.Rows[0][2].K, SheetCell::None);
    EXPECT_TRUE(s.Rows[1].empty());
    // Leniency ends at the wrong JSON kind: a number for a title or head, an object where a list
    // belongs, or a number for a column or row refuses the whole sheet.
    for (std::string bad : {R"([])", R"({"title":1})", R"({"cols":{}})", R"({"cols":[5]})",
                            R"({"cols":[{"head":1}]})", R"({"rows":[5]})", R"({"rows":{}})"})
        EXPECT_FALSE(readSheet(json::parse(bad))) << bad;
    EXPECT_TRUE(readSheet(json::parse("null")));
}

// What a reader finds in the workbook: the cells with their types and formats, the view and the
// widths, read with openpyxl.
TEST(XlsxPackage, ReadersFindTypedCellsRightToLeftAndAFrozenBoldHead) {
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    // The cells probe the edges: markup characters, a leading zero, text that looks like a
    // formula, words in date and amount columns, a fraction in an int column, and a sixth cell
    // where five columns are declared.
    Sheet s = sheetOf(R"({"title":"רשימה: [א]/ב","cols":[
        {"head":"שם"},{"head":"טלפון"},{"head":"תאריך","type":"date"},{"head":"סכום","type":"amount"},
        {"head":"מס׳","type":"int"}],
      "rows":[["כהן, משה <&>","054-1111111","2030-01-05",1234.5,7],
              ["=1+1","0501234567","",-18,""],
              ["שתי\nשורות","  ","לא תאריך","abc",3.25],
              [" רווח","",null,null,null,"עמודה נוספת"]]})");
    auto zip = makeXlsx(s);
    ASSERT_TRUE(zip) << zip.error().text();
    Scratch tmp;
    std::ofstream(tmp.dir / "s.xlsx", std::ios::binary) << *zip;
    // testzip checks the CRC of each entry before openpyxl loads the book. The script prints
    // tagged lines: T for title and sheet count, V for the view, R for a row, W for widths and F
    // for the filter range.
    std::ofstream(tmp.dir / "read.py") << R"(import openpyxl, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("T|%s|%d" % (ws.title, len(wb.worksheets)))
print("V|%s|%s" % (ws.sheet_view.rightToLeft, ws.freeze_panes))
for row in ws.iter_rows():
    print("R|" + "|".join("%s:%s:%s:%s" % (c.value if not hasattr(c.value, "date") else c.value.date(),
                                          c.data_type, c.number_format, c.font.b) for c in row))
print("W|" + "|".join("%g" % ws.column_dimensions[k].width for k in "ABCDEF"))
print("F|%s" % ws.auto_filter.ref)
)";
    auto [rc, out] = tmp.run("/usr/bin/python3 " + (tmp.dir / "read.py").string() + " " +
                             (tmp.dir / "s.xlsx").string());
    ASSERT_EQ(rc, 0) << out;
    // Runs of characters a sheet name may not hold collapse to one space. "=1+1" stays a string,
    // and an empty text leaves its cell blank while two spaces are kept. 3.25 keeps its value
    // under format 0. Widths fit the longest text plus two: 12 characters in column A give 14, 11
    // in B give 13. The filter reaches F5: six columns because of the extra cell, and the head
    // plus four rows.
    EXPECT_EQ(out,
              "T|רשימה א ב|1\n"
              "V|True|A2\n"
              "R|שם:s:@:True|טלפון:s:@:True|תאריך:s:@:True|סכום:s:@:True|מס׳:s:@:True|None:n:"
              "General:False\n"
              "R|כהן, משה <&>:s:@:False|054-1111111:s:@:False|2030-01-05:d:dd/mm/yyyy:False|"
              "1234.5:n:#,##0.00:False|7:n:0:False|None:n:General:False\n"
              "R|=1+1:s:@:False|0501234567:s:@:False|None:n:General:False|-18:n:#,##0.00:False|"
              "None:n:General:False|None:n:General:False\n"
              "R|שתי\nשורות:s:@:False|  :s:@:False|לא תאריך:s:@:False|abc:s:@:False|3.25:n:0:False|"
              "None:n:General:False\n"
              "R| רווח:s:@:False|None:n:General:False|None:n:General:False|None:n:General:False|"
              "None:n:General:False|עמודה נוספת:s:@:False\n"
              "W|14|13|12|10|6|13\n"
              "F|A1:F5\n");
}

TEST(XlsxPackage, PhonesAreTextReadLeftToRight) {
    if (!haveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl is not installed";
    // The second phone is a JSON number, yet must come back as a string cell (s) like the first,
    // whose plus sign and dashes survive.
    Sheet s = sheetOf(R"({"cols":[{"head":"שם"},{"head":"טלפון","type":"phone"}],
      "rows":[["לאה","+972-54-111-2222"],["משה",507772222]]})");
    auto zip = makeXlsx(s);
    ASSERT_TRUE(zip) << zip.error().text();
    Scratch tmp;
    std::ofstream(tmp.dir / "s.xlsx", std::ios::binary) << *zip;
    std::ofstream(tmp.dir / "read.py") << R"(import openpyxl, sys
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows(min_row=2):
    print("|".join("%s:%s:%s" % (c.value, c.data_type, c.alignment.readingOrder) for c in row))
)";
    auto [rc, out] = tmp.run("/usr/bin/python3 " + (tmp.dir / "read.py").string() + " " +
                             (tmp.dir / "s.xlsx").string());
    ASSERT_EQ(rc, 0) << out;
    // Only the phones left to right (1); the names keep the sheet's own direction (0).
    EXPECT_EQ(out,
              "לאה:s:0.0|+972-54-111-2222:s:1.0\n"
              "משה:s:0.0|507772222:s:1.0\n");
}

TEST(XlsxPackage, XmlPartsAreWellFormed) {
    if (!std::filesystem::exists("/usr/bin/xmllint") || !std::filesystem::exists("/usr/bin/unzip"))
        GTEST_SKIP() << "xmllint or unzip is not installed";
    // JSON may carry U+0001 and U+0002 as escapes, but XML 1.0 forbids them even as character
    // references, so they must not reach the parts. The surrogate pair is one character beyond
    // U+FFFF and has to come out as valid encoding.
    Sheet s =
        sheetOf(R"({"title":"'x'","cols":[{"head":"a\u0001b"}],"rows":[["\ud83d\ude00\u0002"]]})");
    auto zip = makeXlsx(s);
    ASSERT_TRUE(zip);
    Scratch tmp;
    std::ofstream(tmp.dir / "s.xlsx", std::ios::binary) << *zip;
    // The status is that of xargs once cd and unzip succeed, and xargs returns non-zero when an
    // xmllint run reports a malformed part.
    auto [rc, out] =
        tmp.run("cd " + tmp.dir.string() + " && /usr/bin/unzip -q s.xlsx -d p && " +
                "find p -name '*.xml' -o -name '*.rels' | xargs /usr/bin/xmllint --noout");
    EXPECT_EQ(rc, 0) << out;
}

TEST(XlsxPackage, ASheetPastTheLimitFails) {
    Sheet s;
    s.Cols.resize(1);
    // 40,000 rows of 2,000 characters make 80 million bytes of cell text. The sheet is built
    // directly, without going through JSON, and makeXlsx must return an error for it.
    s.Rows.assign(40'000, {SheetCell{SheetCell::Text, std::string(2'000, 'x'), 0}});
    EXPECT_FALSE(makeXlsx(s));
}

// Gives each test its own folder tree and points the home and XDG variables into it, so exports
// are expected under root/home/Documents. A script named xdg-open logs what the route opens. The
// environment belongs to the whole process, so this must be set before the route is called.
class XlsxRoute : public ::testing::Test {
protected:
    std::filesystem::path root, docs, exports, opened;
    std::string savedPath;

    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "sorvel-xlsxr-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        for (auto [name, sub] : {std::pair{"HOME", "home"},
                                 {"XDG_DATA_HOME", "data"},
                                 {"XDG_CONFIG_HOME", "xdgconfig"},
                                 {"XDG_CACHE_HOME", "cache"}})
            setenv(name, (root / sub).c_str(), 1);
        std::filesystem::create_directories(root / "bin");
        opened = root / "opened.log";
        // Appends its first argument to the log as one line. The shell is named by absolute path
        // and printf is built into it, so the script still works with PATH reduced to this folder.
        std::ofstream(root / "bin" / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        // getenv may return null, and building a std::string from null is undefined.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // PATH is replaced, not extended, so a lookup by name cannot reach the desktop's real
        // opener.
        setenv("PATH", (root / "bin").c_str(), 1);
        docs = root / "home" / "Documents";
        exports = docs / "Sorvel";
    }
    void TearDown() override {
        // Later tests in the same process run find and xargs by name and need the real PATH back.
        setenv("PATH", savedPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    Outcome post(std::string body) {
        Request r;
        r.method = "POST";
        r.path = "/api/xlsx";
        r.body = std::move(body);
        return xlsxRoute(r);
    }

    // The opener is a separate process and may write after the route has returned, so the log is
    // reread from the start until it has enough lines, for at most about 200 * 20 ms = 4 seconds.
    // On timeout the lines found so far are returned; a want of 0 reads once without waiting.
    std::vector<std::string> openedLines(std::size_t want) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines.clear();
            std::ifstream in(opened);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
};

TEST_F(XlsxRoute, WritesNewFilesAndOpensThem) {
    const std::string body =
        R"({"Name":"יתרות 2030-01-05","SHEET":{"cols":[{"head":"שם"}],"rows":[["כהן"]]}})";
    std::vector<std::string> paths;
    // The same body goes in twice to force a name clash; then come a name with a slash and a body
    // of null, which falls back to the default name.
    for (std::string req : {body, body, R"({"name":"a/b","sheet":null})"s, "null"s}) {
        Outcome out = post(req);
        ASSERT_FALSE(out.error) << *out.error;
        ASSERT_TRUE(out.result);
        paths.push_back(json::parse(*out.result).at("path").get<std::string>());
    }
    EXPECT_EQ(paths[0], platform::u8string(exports / "יתרות 2030-01-05.xlsx"));
    // The clash gets a numbered name, so the first export is not overwritten.
    EXPECT_EQ(paths[1], platform::u8string(exports / "יתרות 2030-01-05 (2).xlsx"));
    EXPECT_EQ(paths[2], platform::u8string(exports / "a b.xlsx"));
    EXPECT_EQ(paths[3], platform::u8string(exports / "Sorvel.xlsx"));
    std::ifstream in(platform::u8path(paths[0]), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // These four bytes are the signature of a zip local file header, which an xlsx package starts
    // with.
    EXPECT_TRUE(bytes.starts_with("PK\x03\x04"));
    EXPECT_EQ(openedLines(4), paths);
}

TEST_F(XlsxRoute, BodyErrorsAndFailedSaves) {
    // Empty input, cut-off JSON and values of the wrong kind, at the top or nested in the sheet,
    // must all end in the same body error.
    for (std::string body :
         {"", "{", R"({"name":5})", R"([])", R"({"sheet":[]})", R"({"sheet":{"rows":[1]}})"})
        EXPECT_EQ(post(body).error.text(), kBodyError) << body;
    // Documents is a regular file: the export folder cannot be made.
    std::filesystem::create_directories(root / "home");
    // The home folder has to exist first, or the stream would silently create nothing and the save
    // would not be blocked. The temporary stream closes at the end of the statement, so the file
    // is in place before the request.
    std::ofstream(docs) << "a file";
    EXPECT_EQ(post(R"({"name":"a","sheet":{}})").error.text(), kXlsxSaveFailed);
    EXPECT_TRUE(openedLines(0).empty()) << "nothing opened after a failure";
}

}  // namespace
