// The Word package's parts as XML text (body, tables, pictures, styles, footer), and the route.
// the route.

#include "docx.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "app.h"
#include "docx_zip.h"
#include "pages.h"
#include "platform.h"
#include "storage.h"

// Builds a Word package in memory from a title, a credit line and a list of blocks. makeDocx
// drives it: blockXML sends each block to the paragraph or table writer, these write their runs,
// and a run holding a picture adds its bytes to docPics while its XML is made. The body therefore
// has to be finished before the relationships and the media parts are written, since both are read
// off docPics. That list is shared by all builds, so makeDocx holds docxMu from start to end; the
// helpers use the list without locking.
std::mutex docxMu;
// Pictures of the build under way, in the order their runs are written. The one at index i is
// number i + 1 in its relationship id and file name, so entries must not be reordered or removed
// during a build. A picture used twice is stored twice.
std::vector<docPic> docPics;

namespace {

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                   "\n";
constexpr std::string_view kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kNsR =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kNsWp =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kNsPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr std::string_view kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kFonts = R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/>)";
constexpr std::string_view kCreatorTail = " · Tavrel";  // after app.Title
constexpr std::string_view kCreditColor = "7A7A86";

// 510 points. The page in document() is 11,906 twips wide with margins of 850 on both sides, which
// leaves 10,206. tableXML also writes this width as a literal in w:tblW, so the two change
// together.
constexpr long long kTableTwips = 10'200;
constexpr long long kTwipsPerPoint = 20;
constexpr long long kEmuPerPoint = 12'700;
// Lengths stay within a 32-bit number whatever a request asks for.
constexpr long long kMaxTwips = 2'147'483'647;

// Default font size, space after (points) of each place runs are written in.
constexpr long long kBodySize = 12, kH1Size = 22, kH2Size = 15, kCellSize = 11, kFooterSize = 9;
constexpr long long kBodyAfter = 6, kH1After = 8, kH2After = 6, kCellAfter = 2, kTableAfter = 4;
constexpr long long kAfterTableSize = 6;

std::string num(long long v) { return std::to_string(v); }

// Exactly six hexadecimal digits, without "#": "7A7A86" passes, "#7A7A86" does not. Colours go
// into attributes unescaped, so this check is also what keeps quotes and markup out of them.
bool isHex6(std::string_view s) {
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Limits the points before multiplying, so the product cannot overflow: at most 107,374,182
// points, which gives 2,147,483,640 twips. Negative values pass through; callers hand in none.
long long twips(long long points) {
    return std::min(points, kMaxTwips / kTwipsPerPoint) * kTwipsPerPoint;
}

// One UTF-8 sequence at s[i]: its code point and length, or length 0 when the byte there does not
// start a well-formed sequence (overlong forms and values past U+10FFFF included).
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view s, std::size_t i) {
    // Reads through unsigned char, because a plain char may be signed and bytes from 0x80 up would
    // then fail the range tests below. The caller guarantees i < s.size().
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    std::size_t len = 0;
    // min is the smallest code point that needs len bytes; anything lower in that length is an
    // overlong form.
    char32_t cp = 0, min = 0;
    // Starts at C2 because C0 and C1 could begin nothing but overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte standing alone, or a byte that starts no sequence.
        return {0, 0};
    }
    // The text ends inside the sequence; checked before the loop reads the following bytes.
    if (i + len > s.size()) return {0, 0};
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        // Each continuation byte adds six bits: D7 90 gives (0x17 << 6) | 0x10 = U+05D0.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80, for example, adds up to 0, below 0x800, and is refused. Surrogates do pass here;
    // xmlAllows turns them away.
    if (cp < min || cp > 0x10FFFF) return {0, 0};
    return {cp, len};
}

// Expects a code point decoded from several bytes; control characters below 0x20 are handled in
// xmlText itself. A surrogate has decoded as one sequence of three bytes, so refusing it here
// costs one replacement character, not three.
bool xmlAllows(char32_t cp) {
    return !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
}

// The picture of a data URI: "data:image/png;base64," or "data:image/jpeg;base64," and the Base64
// text up to the end. nullopt for any other form or when nothing decodes.
std::optional<docPic> dataPicture(std::string_view uri) {
    // The second text becomes the part's file extension, so a kind added here also needs a Default
    // entry in contentTypes(). The prefixes are matched exactly, case included.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kinds{{
        {"data:image/png;base64,", "png"},
        {"data:image/jpeg;base64,", "jpg"},
    }};
    for (auto [prefix, ext] : kinds) {
        if (!uri.starts_with(prefix)) continue;
        auto bytes = base64Bytes(uri.substr(prefix.size()));
        if (!bytes || bytes->empty()) return std::nullopt;
        return docPic{std::string(ext), std::move(*bytes)};
    }
    return std::nullopt;
}

// Measured between pieces of output, so a string can pass the limit by the piece last added. The
// writers stop early on it, and makeDocx turns it into a failure.
bool full(const std::string& x) { return x.size() > kDocxXmlLimitBytes; }

std::string pageBreak() {
    return R"(<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type="page"/></w:r></w:p>)";
}

// Parts whose elements stand on lines of their own.
std::string lined(std::initializer_list<std::string_view> lines) {
    // kDecl already ends with a line break, so the first element starts on its own line.
    std::string x(kDecl);
    for (auto line : lines) {
        x += line;
        x += '\n';
    }
    x.pop_back();  // none after the root's closing tag
    return x;
}

// Pictures are typed by extension, png or jpg, the two dataPicture gives, so this part does not
// depend on how many the document holds. The Override names must match the parts makeDocx adds.
std::string contentTypes() {
    return lined({
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)",
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
        R"(<Default Extension="xml" ContentType="application/xml"/>)",
        R"(<Default Extension="png" ContentType="image/png"/>)",
        R"(<Default Extension="jpg" ContentType="image/jpeg"/>)",
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)",
        R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)",
        R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)",
        R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)",
        "</Types>",
    });
}

// Where a reader starts: it leads to the main document and the core properties, with targets
// relative to the package root.
std::string packageRels() {
    return lined({
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)",
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)",
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)",
        "</Relationships>",
    });
}

// Call after the body is built, or picRels misses its pictures. Targets are relative to the word
// folder, and rFoot is the id that document() refers to for the footer.
std::string documentRels() {
    std::string x(kDecl);
    x += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         "\n";
    x +=
        R"(<Relationship Id="rStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        "\n";
    x +=
        R"(<Relationship Id="rFoot" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer" Target="footer1.xml"/>)"
        "\n";
    x += picRels();
    x += "</Relationships>";
    return x;
}

// Takes the body as finished XML and does not escape it. The drawing and picture namespaces are
// missing from the root because picXML declares them on each picture.
std::string document(const std::string& body) {
    std::string x(kDecl);
    x += "<w:document xmlns:w=\"";
    x += kNsW;
    x += "\" xmlns:r=\"";
    x += kNsR;
    x += "\" xmlns:wp=\"";
    x += kNsWp;
    x += "\"><w:body>";
    x += body;
    // The section's properties have to come last in the body. Lengths are in twips; the page is
    // A4.
    x +=
        R"(<w:sectPr><w:footerReference w:type="default" r:id="rFoot"/>)"
        R"(<w:pgSz w:w="11906" w:h="16838"/>)"
        R"(<w:pgMar w:top="850" w:right="850" w:bottom="850" w:left="850" w:header="400" w:footer="400" w:gutter="0"/>)"
        R"(<w:bidi/></w:sectPr></w:body></w:document>)";
    return x;
}

// Sizes here are half-points, so 24, 44 and 30 are 12, 22 and 15 points, the same as kBodySize,
// kH1Size and kH2Size. runXML writes a size on each text run, which overrides these: changing a
// style's size alone leaves the generated text as it was.
std::string styles() {
    return lined({
        R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)",
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="he-IL" w:bidi="he-IL"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:bidi/><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)",
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr><w:bidi/></w:pPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val="44"/><w:szCs w:val="44"/></w:rPr></w:style>)",
        R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:spacing w:before="200"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val="30"/><w:szCs w:val="30"/></w:rPr></w:style>)",
        "</w:styles>",
    });
}

// Goes through the same paragraph writer as the body, so the credit is escaped and its line breaks
// are kept in the same way.
std::string footer(std::string_view credit) {
    DocRun run;
    run.Text = credit;
    run.Color = kCreditColor;
    run.Size = kFooterSize;
    std::string x(kDecl);
    x += "<w:ftr xmlns:w=\"";
    x += kNsW;
    x += "\">";
    x += paraXMLKeep({run}, "", "center", kFooterSize, 0, false);
    x += "</w:ftr>";
    return x;
}

// The title is escaped; when is inserted as it is, which works because docxTime gives nothing but
// digits, "-", ":", "T" and "Z". One moment serves as both creation and modification time.
std::string coreProps(std::string_view title, const std::string& when) {
    std::string x(kDecl);
    x +=
        R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
        "\n";
    x += "<dc:title>" + xmlText(title) + "</dc:title>";
    x += "<dc:creator>" + xmlText(app.Title) + std::string(kCreatorTail) + "</dc:creator>\n";
    x += R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" + when + "</dcterms:created>";
    x += R"(<dcterms:modified xsi:type="dcterms:W3CDTF">)" + when + "</dcterms:modified>\n";
    x += "</cp:coreProperties>";
    return x;
}

// A block of an unknown kind adds nothing to the body. Space and Keep are read for "p" here, and
// Keep again in tableXML; headings ignore both and stay with the next paragraph through their
// style's keepNext.
std::string blockXML(const DocBlock& b) {
    if (b.T == "p") {
        // Negative spacing does not exist in the format: read it like 0.
        long long after = b.Space > 0 ? b.Space : kBodyAfter;
        return paraXMLKeep(b.Runs, "", b.Align, kBodySize, after, b.Keep);
    }
    if (b.T == "h1") return paraXML(b.Runs, "Heading1", b.Align, kH1Size, kH1After);
    if (b.T == "h2") return paraXML(b.Runs, "Heading2", b.Align, kH2Size, kH2After);
    if (b.T == "break") return pageBreak();
    if (b.T == "table") return tableXML(b);
    return {};
}

}  // namespace

// Escapes text for XML and repairs it on the way, so any bytes give well-formed output. ASCII
// moves on one byte at a time and other text one whole sequence at a time.
std::string xmlText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&#34;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                case '\t':
                    out += "&#x9;";
                    break;
                case '\n':
                    out += "&#xA;";
                    break;
                case '\r':
                    out += "&#xD;";
                    break;
                default:
                    // XML 1.0 has no way to hold these control characters, not even as references,
                    // so they are replaced, not escaped.
                    if (c < 0x20)
                        out += kReplacement;
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        auto [cp, len] = decodeUtf8(s, i);
        if (len == 0) {
            out += kReplacement;  // one for each byte that is not UTF-8
            ++i;
            continue;
        }
        if (xmlAllows(cp))
            out += s.substr(i, len);
        else
            out += kReplacement;
        i += len;
    }
    return out;
}

// Makes the run for one picture and, as a side effect, stores its bytes in docPics. A picture that
// cannot be read gives an empty string and stores nothing, so the numbering keeps no gap.
std::string picXML(const DocRun& run) {
    auto pic = dataPicture(run.Img);
    if (!pic) return {};
    // Copied before the move below empties pic.
    std::string ext = pic->ext;
    docPics.push_back(std::move(*pic));
    // Taken after the push, so the first picture is number 1. picRels and makeDocx count the same
    // way from the index.
    std::string n = num(static_cast<long long>(docPics.size()));
    // Points. A width outside 1 to 500 becomes 80, and a height outside 1 to 700 becomes the
    // width: 0 by 0 gives an 80 by 80 square.
    long long w = run.W >= 1 && run.W <= 500 ? run.W : 80;
    long long h = run.H >= 1 && run.H <= 700 ? run.H : w;
    // The drawing format measures in EMU: 80 points are 80 * 12,700 = 1,016,000.
    std::string cx = num(w * kEmuPerPoint), cy = num(h * kEmuPerPoint);

    std::string x = R"(<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">)";
    x += "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>";
    x += "<wp:docPr id=\"" + n + "\" name=\"Picture " + n + "\"/>";
    x += "<a:graphic xmlns:a=\"" + std::string(kNsA) + "\">";
    x += "<a:graphicData uri=\"" + std::string(kNsPic) + "\">";
    x += "<pic:pic xmlns:pic=\"" + std::string(kNsPic) + "\">";
    x += "<pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"pic" + n + "." + ext +
         "\"/><pic:cNvPicPr/></pic:nvPicPr>";
    // This id has to equal the one picRels writes, or the picture has no file behind it.
    x += "<pic:blipFill><a:blip r:embed=\"img" + n +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
    x += "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>";
    x += "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    return x;
}

// A run with a picture drops its text and formatting. The properties below keep the order the
// schema sets: fonts, bold, colour, size, direction.
std::string runXML(long long size, const DocRun& run) {
    if (!run.Img.empty()) return picXML(run);
    std::string x = "<w:r><w:rPr>";
    x += kFonts;
    // The Cs forms, here and for the size, apply to complex scripts such as Hebrew; without them
    // that text would not follow the setting.
    if (run.B) x += "<w:b/><w:bCs/>";
    if (isHex6(run.Color)) x += "<w:color w:val=\"" + run.Color + "\"/>";
    // Half-points: 11 becomes 22. A size outside 1 to 96 falls back to the paragraph's default.
    std::string half = num((run.Size >= 1 && run.Size <= 96 ? run.Size : size) * 2);
    x += "<w:sz w:val=\"" + half + "\"/><w:szCs w:val=\"" + half + "\"/>";
    if (!run.Ltr) x += "<w:rtl/>";
    x += "</w:rPr>";
    std::string_view text = run.Text;
    // One text element per line with a break between them: "a\nb" gives a, break, b. Empty text
    // still writes one empty element, and a closing line break leaves one after the break.
    for (bool first = true;; first = false) {
        auto end = text.find('\n');
        if (!first) x += "<w:br/>";
        x += R"(<w:t xml:space="preserve">)" + xmlText(text.substr(0, end)) + "</w:t>";
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    x += "</w:r>";
    return x;
}

constexpr char kLrm[] = "\xE2\x80\x8E";  // U+200E LEFT-TO-RIGHT MARK

// Writes one paragraph; style may be empty, and after is in points. The property elements follow
// the schema's order: style, keepNext, bidi, spacing, jc.
std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style,
                        std::string_view align, long long size, long long after, bool keep) {
    // Left to right only when all the runs are; the empty test is needed because all_of is true
    // for no runs, and an empty paragraph should stay right to left.
    bool ltr = !runs.empty() && std::ranges::all_of(runs, [](const DocRun& r) { return r.Ltr; });
    std::string x = "<w:p><w:pPr>";
    if (!style.empty()) x += "<w:pStyle w:val=\"" + std::string(style) + "\"/>";
    if (keep) x += "<w:keepNext/>";
    // The styles make every paragraph right to left; a left-to-right one says otherwise.
    x += ltr ? R"(<w:bidi w:val="0"/>)" : "<w:bidi/>";
    x += "<w:spacing w:before=\"0\" w:after=\"" + num(twips(after)) + "\"/>";
    // Any align other than "center" means the default side. A left-to-right paragraph is set to
    // the right, so it lines up with the right-to-left ones around it.
    if (align == "center")
        x += R"(<w:jc w:val="center"/>)";
    else if (ltr)
        x += R"(<w:jc w:val="right"/>)";
    x += "</w:pPr>";
    for (const auto& run : runs) {
        // The marks are needed only where a left-to-right run sits in a right-to-left paragraph. A
        // picture run is passed on as it is, since its text is not written.
        if (run.Ltr && !ltr && run.Img.empty()) {
            // Marks on both sides, or a leading "+" or a closing bracket takes the paragraph's
            // side.
            DocRun held = run;
            held.Text = kLrm + run.Text + kLrm;
            x += runXML(size, held);
        } else {
            x += runXML(size, run);
        }
        // Leaves the paragraph unclosed. For a block of the body that does no harm, since makeDocx
        // then finds the body over the limit and returns a failure in place of a document.
        if (full(x)) return x;
    }
    x += "</w:p>";
    return x;
}

std::string paraXML(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                    long long size, long long after) {
    return paraXMLKeep(runs, style, align, size, after, false);
}

// The longest row sets the number of columns, and shorter rows are filled up with empty cells. A
// table without any cell gives no XML at all.
std::string tableXML(const DocBlock& b) {
    std::size_t g = 0;
    for (const auto& row : b.Rows) g = std::max(g, row.size());
    if (g == 0) return {};

    std::vector<std::string> widths(g);
    for (std::size_t i = 0; i < g; ++i) {
        // A width that is missing, zero or negative gives an equal share: with three columns
        // 10,200 / 3 = 3,400 twips. A width of 30 gives 30 * 102 = 3,060.
        long long pct = i < b.Widths.size() ? b.Widths[i] : 0;
        // Percent of the table width, not scaled to add up: the columns may run past the table.
        long long w = pct > 0 ? std::min(pct, kMaxTwips / (kTableTwips / 100)) * (kTableTwips / 100)
                              : kTableTwips / static_cast<long long>(g);
        widths[i] = num(w);
    }
    // Any other border name is drawn as a single line, so the request's text does not reach the
    // XML.
    std::string line = b.Border == "dashed" ? "dashed" : "single";

    // Properties in the order the format's schema sets, which strict readers insist on.
    std::string x =
        R"(<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w="10200" w:type="dxa"/><w:tblBorders>)";
    for (std::string_view edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        x += "<w:" + std::string(edge) + " w:val=\"" + line +
             R"(" w:sz="6" w:space="0" w:color="9A9A9A"/>)";
    }
    x += R"(</w:tblBorders><w:tblLayout w:type="fixed"/><w:tblCellMar>)"
         R"(<w:top w:w="60" w:type="dxa"/><w:left w:w="100" w:type="dxa"/>)"
         R"(<w:bottom w:w="60" w:type="dxa"/><w:right w:w="100" w:type="dxa"/>)"
         "</w:tblCellMar></w:tblPr><w:tblGrid>";
    for (const auto& w : widths) x += "<w:gridCol w:w=\"" + w + "\"/>";
    x += "</w:tblGrid>";

    std::string_view align = b.Center ? "center" : "";
    const std::vector<DocRun> none;
    // Past the limit the table is cut short: the document is refused as too large anyway.
    for (std::size_t j = 0; j < b.Rows.size() && !full(x); ++j) {
        const auto& row = b.Rows[j];
        bool keep = b.Keep && j + 1 < b.Rows.size();  // the last row lets the page end after it
        // A row moves to the next page whole, not split across two.
        x += "<w:tr><w:trPr><w:cantSplit/>";
        if (j == 0 && b.Head) x += "<w:tblHeader/>";
        // A minimum height: the row still grows with its content.
        if (b.Height > 0)
            x += "<w:trHeight w:val=\"" + num(twips(b.Height)) + R"(" w:hRule="atLeast"/>)";
        x += "</w:trPr>";
        for (std::size_t k = 0; k < g && !full(x); ++k) {
            // Null where this row is shorter than the longest one.
            const DocCell* cell = k < row.size() ? &row[k] : nullptr;
            x += "<w:tc><w:tcPr><w:tcW w:w=\"" + widths[k] + R"(" w:type="dxa"/>)";
            if (cell && isHex6(cell->Shade))
                x += R"(<w:shd w:val="clear" w:color="auto" w:fill=")" + cell->Shade + "\"/>";
            if (b.Center) x += R"(<w:vAlign w:val="center"/>)";
            x += "</w:tcPr>";
            // The format requires a paragraph in each cell, so an empty or missing cell gets an
            // empty one.
            if (!cell || cell->Paras.empty()) {
                x += paraXMLKeep(none, "", align, kCellSize, kCellAfter, keep);
            } else {
                for (const auto& para : cell->Paras)
                    x += paraXMLKeep(para, "", align, kCellSize, kCellAfter, keep);
            }
            x += "</w:tc>";
        }
        x += "</w:tr>";
    }
    x += "</w:tbl>";
    // A paragraph after the table keeps Word from joining it to a table that follows directly.
    x += paraXML(none, "", "", kAfterTableSize, kTableAfter);
    return x;
}

// Reads docPics as it stands, so the body must be complete. Targets are relative to the word
// folder: media/pic1.png is the part word/media/pic1.png. Without pictures the result is empty.
std::string picRels() {
    std::string x;
    for (std::size_t i = 0; i < docPics.size(); ++i) {
        std::string n = num(static_cast<long long>(i + 1));
        x += "<Relationship Id=\"img" + n + "\" Type=\"" + std::string(kRelTypes) +
             "image\" Target=\"media/pic" + n + "." + docPics[i].ext + "\"/>\n";
    }
    return x;
}

// UTC in the W3CDTF form the core properties declare, such as 2027-01-03T08:05:09Z.
std::string docxTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t);
    // floor rounds towards the past, before 1970 too, so the time within the day is not negative.
    auto day = floor<days>(secs);
    year_month_day ymd{day};
    hh_mm_ss hms{secs - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

Result<std::string> makeDocx(std::string_view title, std::string_view credit,
                             const std::vector<DocBlock>& blocks) {
    // Held until the return, so a second request waits for the whole build and cannot mix its
    // pictures into this one.
    std::lock_guard lock(docxMu);
    // Numbering starts again from 1 with an empty list.
    docPics.clear();
    // The pictures are only needed for this build; do not keep their bytes until the next one.
    struct Drop {
        // Swapping with an empty vector gives the memory back, where clear() would keep the
        // capacity. It runs on the failure returns as well, and before the lock is released, since
        // drop is declared after lock.
        ~Drop() { std::vector<docPic>().swap(docPics); }
    } drop;

    std::string body;
    for (const auto& b : blocks) {
        body += blockXML(b);
        // Checked after each block, so an oversized document stops here before the other parts are
        // made.
        if (full(body)) return std::unexpected(Failure("document too large"));
    }
    std::string when = docxTime(std::chrono::system_clock::now());

    Zip zip;
    // documentRels() is evaluated here, after the loop above has collected the pictures. The names
    // must agree with those in contentTypes(), packageRels() and documentRels().
    const std::pair<const char*, std::string> parts[] = {
        {"[Content_Types].xml", contentTypes()},
        {"_rels/.rels", packageRels()},
        {"word/_rels/document.xml.rels", documentRels()},
        {"word/document.xml", document(body)},
        {"word/styles.xml", styles()},
        {"word/footer1.xml", footer(credit)},
        {"docProps/core.xml", coreProps(title, when)},
    };
    for (const auto& [name, text] : parts) {
        if (auto err = zip.add(name, text)) return std::unexpected(std::move(err));
    }
    // Each name has to match the target picRels wrote for the same index.
    for (std::size_t i = 0; i < docPics.size(); ++i) {
        std::string name =
            "word/media/pic" + num(static_cast<long long>(i + 1)) + "." + docPics[i].ext;
        if (auto err = zip.add(name, docPics[i].data)) return std::unexpected(std::move(err));
    }
    return zip.close();
}
