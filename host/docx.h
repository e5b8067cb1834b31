#pragma once
// Word documents: the small tree a page describes a document with, read leniently from JSON, and
// the package written from it, right to left on A4. The XML is plain text put together by the
// builders below; the ZIP around it is docx_zip.h.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "json.h"

inline constexpr const char* kDocxSaveFailed = "שמירת קובץ ה-Word לא הצליחה";

// The XML a build may write. Short rows are filled up with empty cells, so a small request could
// otherwise ask for a body of many gigabytes; a document past this fails to build.
inline constexpr std::size_t kDocxXmlLimitBytes = 64u << 20;

struct DocRun {
    std::string Text;  // a line feed starts a new line within the paragraph
    std::string
        Img;  // a PNG or JPEG data URI: the run is a picture, the fields below but W, H unused
    long long W = 0;  // picture width in points, 1 to 500, else 80
    long long H = 0;  // picture height in points, 1 to 700, else the width
    bool B = false;
    std::string Color;   // six hex digits, else ignored
    long long Size = 0;  // points, 1 to 96, else the default of the place
    // Left to right, as a phone number: not a right-to-left run. A paragraph of such runs alone
    // reads left to right at the right edge; among right-to-left text the run is held in direction
    // marks.
    bool Ltr = false;
};

struct DocCell {
    std::vector<std::vector<DocRun>> Paras;  // none: one empty paragraph
    std::string Shade;                       // six hex digits, else ignored
};

struct DocBlock {
    std::string T;  // "p", "h1", "h2", "break", "table"; anything else is left out
    std::vector<DocRun> Runs;
    std::string Align;  // "center", else the right-to-left default
    std::vector<std::vector<DocCell>> Rows;
    bool Head = false;
    std::vector<long long>
        Widths;            // percent of the table width; missing or not positive: equal share
    long long Height = 0;  // minimum row height in points
    std::string Border;    // "dashed", else single lines
    long long Space = 0;   // points after a "p"; 0 or less means 6
    bool Keep = false;
    bool Center = false;
};

struct Doc {
    std::string Title;
    std::string Credit;
    std::vector<DocBlock> Blocks;
};

// The tree from JSON: keys without regard to case, null as the zero value. nullopt when any value
// has the wrong type or a number is not an integer.
std::optional<Doc> readDoc(const json::Value& v);

// The pictures met while a body is written, numbered from 1 in document order. Working state of one
// build: makeDocx holds docxMu around all of it, and so must anyone calling picXML directly.
struct docPic {
    std::string ext;  // "png" or "jpg"
    std::string data;
};
extern std::mutex docxMu;
extern std::vector<docPic> docPics;

// Text escaped for XML character data; what XML cannot hold (and bytes that are not UTF-8) becomes
// U+FFFD.
std::string xmlText(std::string_view s);

std::string runXML(long long size, const DocRun& run);
// Empty when the picture is unusable; otherwise the picture joins docPics.
std::string picXML(const DocRun& run);
std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style,
                        std::string_view align, long long size, long long after, bool keep);
std::string paraXML(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                    long long size, long long after);
// The table and a spacing paragraph after it; empty for a table without cells. Stops early once
// past kDocxXmlLimitBytes, as paraXMLKeep does, and makeDocx then fails.
std::string tableXML(const DocBlock& b);
// One relationship line per picture of docPics.
std::string picRels();

// A time as the core properties write it, in UTC: 2025-03-01T09:05:00Z.
std::string docxTime(std::chrono::system_clock::time_point t);

// The bytes of the .docx package, or why it could not be made.
Result<std::string> makeDocx(std::string_view title, std::string_view credit,
                             const std::vector<DocBlock>& blocks);
