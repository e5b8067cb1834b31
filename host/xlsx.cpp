// The workbook's parts as XML text (sheet, styles, workbook, relationships), and the route.

#include "xlsx.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "app.h"
#include "docx.h"
#include "docx_zip.h"
#include "platform.h"
#include "storage.h"

namespace {

using json::Value;

// Turns a sheet described in JSON into the bytes of an .xlsx package. readSheet checks the input's
// shape and limits and fills a Sheet; makeXlsx takes that Sheet, settles its width as the widest
// of the column list and the rows, renders each part as text and adds the parts to a Zip. Cells
// and styles meet only through the Style index, which must match the position of an xf in
// stylesXML. The tab's name, the last cell's reference and the relationship ids are each used in
// more than one part and must agree there.
constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                   "\n";
constexpr std::string_view kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kNsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kSheetTitleFallback = "גיליון1";
// Spreadsheet programs refuse a tab name longer than 31 UTF-16 units.
constexpr std::size_t kSheetTitleUnits = 31;

// Style indexes of cellXfs in stylesXML, in its order.
enum Style { kGeneral, kHead, kText, kTextLines, kDate, kAmount, kInt, kPhone };

// Column widths in characters: room for the longest value, within reason.
constexpr std::size_t kMinWidth = 6, kMaxWidth = 60;

// Where a UTF-8 text's units (as UTF-16 counts them) reach max: the bytes to keep, never cutting
// a sequence. Bytes that are not UTF-8 count one each; xmlText replaces them.
std::size_t cutAt(std::string_view s, std::size_t max) {
    // Steps from lead byte to lead byte. With max 3, "aé😀" takes one unit for "a" and one for "é";
    // the emoji would make four, so the result is 3, the bytes of "aé".
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A four-byte sequence is a code point above U+FFFF, which UTF-16 stores as a surrogate
        // pair.
        std::size_t u = len == 4 ? 2 : 1;
        // The second test drops a sequence that the end of the text cuts short, so i never passes
        // s.size() and callers can resize to it.
        if (units + u > max || i + len > s.size()) break;
        units += u;
        i += len;
    }
    return i;
}

// Characters as a reader counts them on screen: code points, not bytes.
std::size_t shownLength(std::string_view s) {
    // Continuation bytes have the form 10xxxxxx; skipping them leaves one count for each sequence.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The longest line of a text, in characters.
std::size_t longestLine(std::string_view s) {
    std::size_t most = 0;
    // The loop leaves only through the return on the last line. An empty text gives 0, and a
    // trailing newline just adds an empty last line.
    for (std::size_t from = 0;;) {
        auto nl = s.find('\n', from);
        most = std::max(most, shownLength(s.substr(from, nl == s.npos ? s.npos : nl - from)));
        if (nl == s.npos) return most;
        from = nl + 1;
    }
}

// The shortest text that reads back as the same double.
std::string numberText(double v) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer suffices and r.ec goes unchecked. to_chars ignores the locale, so the decimal
    // point is a dot, as the XML needs.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// As a reader sees it in the cell: thousands separated, two decimals for an amount.
std::size_t numberWidth(double v, ColType t) {
    // For -1234.5 as an amount: 4 digits, 1 separator, 1 sign and 3 for the decimals make 9, the
    // length of "-1,234.50". Values below 1 are given one digit outright, because log10(0) is
    // minus infinity.
    double whole = std::floor(std::fabs(v));
    std::size_t digits = whole < 1 ? 1 : static_cast<std::size_t>(std::log10(whole)) + 1;
    return digits + (digits - 1) / 3 + (v < 0 ? 1 : 0) + (t == ColType::Amount ? 3 : 0);
}

// Control characters and the characters a tab name may not hold act as spaces, and a run of them
// becomes one space, written only when another character follows. So "  Q1/Q2: sales " becomes "Q1
// Q2 sales".
std::string sheetTitle(std::string_view title) {
    std::string t;
    bool space = false;
    // Unsigned, so that the bytes of Hebrew and other non-ASCII text do not compare below 0x20 and
    // vanish as control characters.
    for (unsigned char c : title) {
        bool bad = c < 0x20 || c == '[' || c == ']' || c == ':' || c == '*' || c == '?' ||
                   c == '/' || c == '\\';
        if (bad || c == ' ') {
            space = !t.empty();
            continue;
        }
        if (space) t += ' ';
        space = false;
        t += static_cast<char>(c);
    }
    // Cut before trimming: the cut can leave a space or an apostrophe at the end, which the loops
    // below then remove.
    t.resize(cutAt(t, kSheetTitleUnits));
    // A tab's name may not begin or end with an apostrophe.
    while (!t.empty() && (t.front() == '\'' || t.front() == ' ')) t.erase(0, 1);
    while (!t.empty() && (t.back() == '\'' || t.back() == ' ')) t.pop_back();
    return t.empty() ? std::string(kSheetTitleFallback) : t;
}

// Null, booleans, lists and records leave the cell at its default kind, None, so the result is
// true for every value and an odd cell does not reject the sheet.
bool readCell(const Value& v, SheetCell& c) {
    if (v.is_string()) {
        c.K = SheetCell::Text;
        c.S = v.get<std::string>();
        c.S.resize(cutAt(c.S, kXlsxCellChars));
    } else if (v.is_number()) {
        c.N = v.get<double>();
        // An infinite value stays None, since to_chars would write it as "inf", which is no number
        // to a spreadsheet.
        if (std::isfinite(c.N)) c.K = SheetCell::Number;
    }
    return true;
}

// The match is exact and minds case, unlike the keys: "Date" gives a Text column.
ColType typeOf(std::string_view t) {
    if (t == "date") return ColType::Date;
    if (t == "amount") return ColType::Amount;
    if (t == "int") return ColType::Int;
    if (t == "phone") return ColType::Phone;
    return ColType::Text;
}

// Both arguments count from 0, while the reference counts rows from 1: column 27, row 4 is "AB5".
std::string cellRef(std::size_t col, std::size_t row) {
    return colName(col) + std::to_string(row + 1);
}

// The text sits in the cell itself, so the package needs no shared strings part. Without
// xml:space, a reader may drop spaces at either end.
std::string inlineText(std::string_view s, std::size_t col, std::size_t row, Style style) {
    std::string x = "<c r=\"" + cellRef(col, row) + "\" s=\"" + std::to_string(style) +
                    "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    x += xmlText(s);
    x += "</t></is></c>";
    return x;
}

// Writes v without escaping, so callers must pass plain numeric text. A cell without a t attribute
// is read as a number.
std::string numberCell(std::string_view v, std::size_t col, std::size_t row, Style style) {
    return "<c r=\"" + cellRef(col, row) + "\" s=\"" + std::to_string(style) + "\"><v>" +
           std::string(v) + "</v></c>";
}

// Carries the width along with the markup, so sheetXML can size the columns in the same pass that
// writes the rows.
struct Written {
    std::string xml;
    std::size_t width = 0;  // characters the cell shows on its longest line
};

// One cell as its column's type has it; an empty xml for a cell that holds nothing.
Written cellXML(const SheetCell& c, ColType t, std::size_t col, std::size_t row) {
    // An empty cell can be left out of its row because each written cell names its own position in
    // r.
    if (c.K == SheetCell::None || (c.K == SheetCell::Text && c.S.empty())) return {};
    if (c.K == SheetCell::Number) {
        if (t == ColType::Amount || t == ColType::Int)
            return {numberCell(numberText(c.N), col, row, t == ColType::Amount ? kAmount : kInt),
                    numberWidth(c.N, t)};
        // A number in a column of text or dates stays what it says, as text.
        std::string s = numberText(c.N);
        // numberText gives only ASCII, so its bytes are its characters.
        return {inlineText(s, col, row, t == ColType::Phone ? kPhone : kText), s.size()};
    }
    // A text that is no date key falls through and is written as text, so what was sent still
    // shows. The width of 10 is that of dd/mm/yyyy.
    if (t == ColType::Date) {
        if (auto serial = dateSerial(c.S))
            return {numberCell(std::to_string(*serial), col, row, kDate), 10};
    }
    bool lines = c.S.find('\n') != std::string::npos;
    // Phone wins over line breaks: a phone with a newline keeps its reading order and gets no
    // wrapping.
    Style style = t == ColType::Phone ? kPhone : lines ? kTextLines : kText;
    return {inlineText(c.S, col, row, style), longestLine(c.S)};
}

// nullopt once past kXlsxXmlLimitBytes.
std::optional<std::string> sheetXML(const Sheet& s, std::size_t width) {
    std::vector<std::size_t> widths(width, 0);
    // The rows are built ahead of the sheet's opening markup because the format puts the column
    // widths before the data, and the widths are known only once every cell is written.
    std::string rows;
    rows += "<row r=\"1\">";
    for (std::size_t i = 0; i < width; ++i) {
        // Rows may be wider than the column list; the extra columns get no heading, and their
        // cells below are treated as Text.
        std::string_view head = i < s.Cols.size() ? std::string_view(s.Cols[i].Head) : "";
        if (!head.empty()) rows += inlineText(head, i, 0, kHead);
        // Bold letters take a little more room.
        widths[i] = longestLine(head) + 1;
    }
    rows += "</row>\n";
    for (std::size_t r = 0; r < s.Rows.size(); ++r) {
        rows += "<row r=\"";
        // The heading has row 1, so r = 0 is written as row 2. cellXML gets r + 1, as cellRef adds
        // the other one; the two must name the same row.
        rows += std::to_string(r + 2);
        rows += "\">";
        const auto& cells = s.Rows[r];
        // The bound on width keeps the index into widths valid if a caller passes less than the
        // longest row.
        for (std::size_t i = 0; i < cells.size() && i < width; ++i) {
            ColType t = i < s.Cols.size() ? s.Cols[i].Type : ColType::Text;
            Written w = cellXML(cells[i], t, i, r + 1);
            rows += w.xml;
            widths[i] = std::max(widths[i], w.width);
        }
        rows += "</row>\n";
        // Measured after each row, so an oversized sheet stops here and not after all its rows are
        // in memory.
        if (rows.size() > kXlsxXmlLimitBytes) return std::nullopt;
    }

    // Three columns and ten rows end at "C11", the heading being row 1. The test on width keeps
    // width - 1 from wrapping around when there are no columns.
    std::string last = cellRef(width ? width - 1 : 0, s.Rows.size());
    std::string x(kDecl);
    x += "<worksheet xmlns=\"";
    x += kNsMain;
    x += "\" xmlns:r=\"";
    x += kNsRel;
    // The format fixes the order of what follows: dimension, sheetViews, sheetFormatPr, cols,
    // sheetData, autoFilter. A program may call the file damaged if they are moved.
    x += "\">\n<dimension ref=\"A1:" + last + "\"/>\n";
    // Right to left, the heading row frozen above the rows.
    x += R"(<sheetViews><sheetView rightToLeft="1" tabSelected="1" workbookViewId="0">)"
         R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"
         R"(<selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView></sheetViews>)"
         "\n";
    x += R"(<sheetFormatPr defaultRowHeight="15"/>)";
    // The format does not allow a cols element without a col in it.
    if (width) {
        x += "<cols>";
        for (std::size_t i = 0; i < width; ++i) {
            // Two characters of margin, then the bounds: a longest value of 3 gives 5 and is
            // raised to 6, one of 80 gives 82 and is held to 60.
            std::size_t w = std::clamp(widths[i] + 2, kMinWidth, kMaxWidth);
            x += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) +
                 "\" width=\"" + std::to_string(w) + "\" customWidth=\"1\"/>";
        }
        x += "</cols>\n";
    }
    x += "<sheetData>\n";
    x += rows;
    x += "</sheetData>\n";
    // makeXlsx has workbookXML name a filter range on the same condition, width above 0, so the
    // two parts agree.
    if (width) x += "<autoFilter ref=\"A1:" + last + "\"/>\n";
    x += "</worksheet>";
    return x;
}

// Fonts, fills and borders are referred to by their position in their lists, so inserting an entry
// shifts the ids that the xf records use, and each count must follow.
std::string stylesXML() {
    std::string x(kDecl);
    x += "<styleSheet xmlns=\"";
    x += kNsMain;
    x += "\">\n";
    // Ids below 164 belong to built-in formats, such as 1 for whole numbers and 49 for text, so
    // custom ones start there.
    x += R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>)"
         R"(<numFmt numFmtId="165" formatCode="#,##0.00"/></numFmts>)"
         "\n";
    x += R"(<fonts count="2"><font><sz val="11"/><name val="Arial"/><family val="2"/></font>)"
         R"(<font><b/><sz val="11"/><name val="Arial"/><family val="2"/></font></fonts>)"
         "\n";
    // Spreadsheet programs reserve the first two fills for none and gray125, so the heading's own
    // colour has to come third, as fillId 2.
    x +=
        R"(<fills count="3"><fill><patternFill patternType="none"/></fill>)"
        R"(<fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor rgb="FFE8ECF5"/><bgColor indexed="64"/></patternFill></fill></fills>)"
        "\n";
    x +=
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        "\n";
    x +=
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        "\n";
    // In the order of Style.
    x +=
        R"(<cellXfs count="8">)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="49" fontId="1" fillId="2" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1" applyFill="1"/>)"
        R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
        R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf>)"
        R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
        R"(<xf numFmtId="1" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)"
        // Read left to right, or "+972-54-111-2222" shows its "+" at the end.
        R"(<xf numFmtId="49" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyAlignment="1"><alignment readingOrder="1"/></xf>)"
        "</cellXfs>\n";
    x += R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
         "\n</styleSheet>";
    return x;
}

std::string workbookXML(const std::string& title, const std::string& last, bool filter) {
    std::string x(kDecl);
    x += "<workbook xmlns=\"";
    x += kNsMain;
    x += "\" xmlns:r=\"";
    x += kNsRel;
    x += "\">\n<bookViews><workbookView/></bookViews>\n";
    // rId1 must be the worksheet's id in kWorkbookRels.
    x += "<sheets><sheet name=\"" + xmlText(title) + R"(" sheetId="1" r:id="rId1"/></sheets>)";
    if (filter) {
        // The filter's range, named as the format expects: the tab's name quoted, ' doubled.
        std::string quoted;
        // The title "O'Brien" with last "C11" gives 'O''Brien'!$A$1:$C$11.
        for (char c : title) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        std::string range = "'" + quoted + "'!$A$1:$";
        // Splits the letters from the row number to put a "$" between them. last must hold a
        // digit, as any result of cellRef does.
        std::size_t digit = last.find_first_of("0123456789");
        range += last.substr(0, digit) + "$" + last.substr(digit);
        x +=
            R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">)" +
            xmlText(range) + "</definedName></definedNames>";
    }
    x += "\n</workbook>";
    return x;
}

std::string coreXML(const std::string& title) {
    // Read once, so the created and modified times are the same.
    std::string when = docxTime(std::chrono::system_clock::now());
    std::string x(kDecl);
    x +=
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)";
    x += "<dc:title>" + xmlText(title) + "</dc:title>";
    x += "<dc:creator>" + xmlText(app.Title) + "</dc:creator>";
    x += R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" + when + "</dcterms:created>";
    x += R"(<dcterms:modified xsi:type="dcterms:W3CDTF">)" + when + "</dcterms:modified>";
    x += "</cp:coreProperties>";
    return x;
}

// The Override paths must match the part names in makeXlsx. A new part needs its own entry, or it
// counts as plain application/xml.
constexpr std::string_view kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kRootRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)";

// Targets are relative to the xl folder, where the workbook lies. The sheet is found by its id,
// the styles by their relationship type.
constexpr std::string_view kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

}  // namespace

std::string colName(std::size_t i) {
    std::string s;
    // Base 26 with digits 1 to 26 and no zero, hence the n - 1. For i = 27, n = 28 gives "B", then
    // n = 1 puts "A" in front: "AB".
    for (std::size_t n = i + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

std::optional<long long> dateSerial(std::string_view key) {
    if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    // Besides a parse error, refuses a field not used up to its end, so "1x" is no month.
    auto part = [&](std::size_t at, std::size_t len, int& out) {
        auto r = std::from_chars(key.data() + at, key.data() + at + len, out);
        return r.ec == std::errc{} && r.ptr == key.data() + at + len;
    };
    if (!part(0, 4, y) || !part(5, 2, m) || !part(8, 2, d)) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // ok() refuses days the calendar lacks, such as 30 February.
    if (!ymd.ok() || ymd < year{1900} / March / 1) return std::nullopt;
    // 1900-03-01, the earliest accepted, gives 61: 2 days to 1 January, 31 for January and 28 for
    // February.
    return (sys_days{ymd} - sys_days{year{1899} / December / 30}).count();
}

std::optional<Sheet> readSheet(const Value& v) {
    Sheet s;
    // Null counts as a sheet with no title, columns or rows, not as an error.
    if (v.is_null()) return s;
    if (!v.is_object()) return std::nullopt;
    if (const Value* t = json::field(v, "title")) {
        if (!t->is_string()) return std::nullopt;
        s.Title = t->get<std::string>();
    }
    if (const Value* cols = json::field(v, "cols")) {
        if (!cols->is_array() || cols->size() > kXlsxMaxCols) return std::nullopt;
        for (const auto& c : *cols) {
            // A null column stays in the list as an untitled Text column, so the ones after it
            // keep their places.
            if (!c.is_object() && !c.is_null()) return std::nullopt;
            SheetCol col;
            const Value* head = json::field(c, "head");
            const Value* type = json::field(c, "type");
            if ((head && !head->is_string()) || (type && !type->is_string())) return std::nullopt;
            if (head)
                col.Head = head->get<std::string>(),
                col.Head.resize(cutAt(col.Head, kXlsxCellChars));
            if (type) col.Type = typeOf(type->get<std::string>());
            s.Cols.push_back(std::move(col));
        }
    }
    if (const Value* rows = json::field(v, "rows")) {
        if (!rows->is_array() || rows->size() > kXlsxMaxRows) return std::nullopt;
        // Reserved only after the limit check above, so the input cannot ask for more than
        // kXlsxMaxRows.
        s.Rows.reserve(rows->size());
        for (const auto& r : *rows) {
            // A null row becomes an empty one and still takes its row number.
            if (!r.is_array() && !r.is_null()) return std::nullopt;
            if (r.is_array() && r.size() > kXlsxMaxCols) return std::nullopt;
            std::vector<SheetCell> cells;
            if (r.is_array()) {
                cells.reserve(r.size());
                for (const auto& c : r) {
                    SheetCell cell;
                    // The cell is added whatever it held, so a value of an unsupported kind leaves
                    // a gap and does not shift the rest of the row.
                    readCell(c, cell);
                    cells.push_back(std::move(cell));
                }
            }
            s.Rows.push_back(std::move(cells));
        }
    }
    return s;
}

Result<std::string> makeXlsx(const Sheet& sheet) {
    std::size_t width = sheet.Cols.size();
    for (const auto& r : sheet.Rows) width = std::max(width, r.size());
    std::string title = sheetTitle(sheet.Title);
    // Built before the other parts, since a sheet past the size limit ends the work here.
    auto sheetPart = sheetXML(sheet, width);
    if (!sheetPart) return std::unexpected(Failure("the sheet is too large"));
    // Must equal the reference sheetXML computes for its own filter, or the workbook would name
    // another range.
    std::string last = cellRef(width ? width - 1 : 0, sheet.Rows.size());

    // These strings need names: parts holds only views of them, so they must live until the last
    // add. The core properties take the full title, the workbook the cleaned tab name.
    const std::string types = std::string(kDecl) + std::string(kContentTypes),
                      rootRels = std::string(kDecl) + std::string(kRootRels),
                      core = coreXML(sheet.Title), book = workbookXML(title, last, width > 0),
                      bookRels = std::string(kDecl) + std::string(kWorkbookRels),
                      styles = stylesXML();
    Zip zip;
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rootRels},
        {"docProps/core.xml", core},
        {"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels", bookRels},
        {"xl/styles.xml", styles},
        {"xl/worksheets/sheet1.xml", *sheetPart},
    };
    // The first part that cannot be added ends the build with its error, and no partial package is
    // returned.
    for (const auto& [name, text] : parts)
        if (auto err = zip.add(name, text)) return std::unexpected(std::move(err));
    return zip.close();
}
