/*
 * Checks how page text is put together before it is served. dataURI turns bytes into an inline
 * address, fillPage replaces placeholders in markup with job data and shared texts, and webFile
 * gives the embedded page that fillPage then completes. The small cases compare the whole output,
 * while the tests on the real pages look for marks that must be present or gone.
 */
#include "pages.h"

#include <gtest/gtest.h>

TEST(DataURI, StandardBase64WithPadding) {
    // Lengths 0 to 6 go through each padding form. The last row needs its explicit length because
    // of the zero byte: ff fe 00 splits into 63, 63, 56, 0, which is "//4A".
    struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
    };
    for (auto& c : cases) EXPECT_EQ(dataURI("image/png", c.in), "data:image/png;base64," + c.want);
}

TEST(FillPage, JobDataIsEscapedForScriptAndNeverSearched) {
    // The two separators go in as real characters and must come out as escapes. "<" is escaped
    // too, so "</script>" inside the data cannot end the script element.
    const std::string data = R"({"n":"</script><b>__TITLE__ __DATA__</b>","s":"a)"
                             "\u2028"
                             "b"
                             "\u2029"
                             R"("})";
    std::string page = fillPage("<script>go(__DATA__, __PARTS__)</script>", data,
                                std::vector<std::string>{"a</b>", "__LOGO__"});
    EXPECT_EQ(
        page,
        R"(<script>go({"n":"\u003c/script>\u003cb>__TITLE__ __DATA__\u003c/b>","s":"a\u2028b\u2029"}, ["a\u003c/b\u003e","__LOGO__"])</script>)");
}

TEST(FillPage, AbsentAndEmptyValues) {
    // Absent values become null, while an empty list stays a list.
    struct {
        std::optional<std::string_view> data;
        std::optional<std::vector<std::string>> parts;
        std::string want;
    } cases[] = {
        {std::nullopt, std::nullopt, "null|null"},
        {"{}", std::vector<std::string>{}, "{}|[]"},
        {" [1 , 2] ", std::vector<std::string>{"x"}, " [1 , 2] |[\"x\"]"},  // bytes as received
    };
    for (auto& c : cases) EXPECT_EQ(fillPage("__DATA__|__PARTS__", c.data, c.parts), c.want);
}

TEST(FillPage, IdentityAndUnknownPlaceholders) {
    // In "___TITLE__" the first underscore is plain text and the rest is the placeholder, giving
    // "_Sorvel".
    EXPECT_EQ(fillPage("__TITLE__ __VERSION__ __APPID__ ___TITLE__ __NOPE__ __", std::nullopt,
                       std::nullopt),
              "Sorvel 1.0.0 TavrelSorvel _Sorvel __NOPE__ __");
}

TEST(FillPage, SharedTextsAreFilledInTurn) {
    // The signature arrives through the shared markup, then gets its emblem in the second pass.
    std::string page = fillPage("__BASEHTML__", std::nullopt, std::nullopt);
    EXPECT_EQ(page.find("__"), std::string::npos);
    EXPECT_NE(page.find("class=\"sig\""), std::string::npos);
    // These letters are how the PNG signature begins in base64.
    EXPECT_NE(page.find("data:image/png;base64,iVBOR"), std::string::npos);
}

TEST(WindowPage, PiecesAreJoinedIn) {
    // The window's markup is kept as pieces under web/window/, which the build joins in at their
    // include lines; its modules are bundled into one script, which the host puts in as it serves.
    std::string_view page = webFile("main.html");
    for (std::size_t i = 0; i < web::fileCount; ++i)
        EXPECT_EQ(web::files[i].bytes.find("@include"), std::string_view::npos)
            << web::files[i].name;
    // The unfilled page still holds the script's placeholder; only filling it brings in the
    // functions looked for below.
    for (auto mark : {"id=\"list\"", "id=\"batchRows\"", "id=\"bars\"", "id=\"entryDlg\"",
                      "id=\"settingsDlg\"", "<script>\n__WINDOW__\n</script>"})
        EXPECT_NE(page.find(mark), std::string_view::npos) << mark;
    std::string served = fillPage(page, std::nullopt, std::nullopt);
    for (auto mark : {"<script>\n\"use strict\";", "function bSave", "function runDues",
                      "function start()", "})();\n\n</script>"})
        EXPECT_NE(served.find(mark), std::string::npos) << mark;
    EXPECT_EQ(served.find("__WINDOW__"), std::string::npos);
}
