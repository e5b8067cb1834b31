// The Word writer: reading the tree, the XML builders, the package read back with a small unzip of
// our own (and, where installed, with unzip, xmllint and python-docx), and the /api/docx route.

#include "docx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "docx_zip.h"
#include "json.h"
#include "platform.h"
#include "storage.h"

namespace {

using namespace std::string_literals;

// ---- reading the archive back

struct Entry {
    std::string name;
    // These come from the central directory record. Method 8 is deflate and 0 is stored; time and
    // date stay in the packed DOS form, so zero means that no clock value was written.
    std::uint16_t method = 0, time = 0, date = 0;
    // The content after inflating, so tests compare it with the plain bytes and need not care how
    // the entry was packed.
    std::string data;
};

// Reads a little-endian number by going from its last byte down to its first: the bytes 50 4B 05
// 06 give 0x06054b50. Nothing is bounds-checked here, so at + bytes must lie within s.
std::uint32_t get(std::string_view s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    // The cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise
    // widen to a negative value and set all the higher bits of v.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Inflates one whole deflate stream in 16 KiB steps. Failures are recorded as non-fatal
// expectations, so a caller gets whatever came out before the error and the test goes on.
std::string inflateRaw(std::string_view packed) {
    z_stream z{};
    // Negative window bits tell zlib that this is raw deflate data. Zip entries carry neither the
    // zlib header nor its trailing checksum, so a positive value would fail on the first bytes.
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    // zlib declares next_in without const by default, hence the const_cast; inflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    int rc = Z_OK;
    // Z_OK means there is more to do. The loop ends at Z_STREAM_END or at an error; input that is
    // cut short ends it too, since inflate reports Z_BUF_ERROR once it can make no progress.
    while (rc == Z_OK) {
        char buf[1 << 14];
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so the difference is the number of bytes written
        // in this round. The last round seldom fills the buffer.
        out.append(buf, sizeof buf - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the deflate stream";
    inflateEnd(&z);
    return out;
}

// The entries by the central directory, each checked against its local header and its CRC.
std::vector<Entry> unzip(std::string_view zip) {
    std::vector<Entry> out;
    // The end record is exactly 22 bytes when the archive has no comment, so it is looked for in
    // that one place. The length test comes first because size() - 22 would wrap around on a
    // shorter string.
    if (zip.size() < 22 || get(zip, zip.size() - 22, 4) != 0x06054b50) {
        ADD_FAILURE() << "no end record where an archive without comment has it";
        return out;
    }
    std::size_t end = zip.size() - 22;
    // In the end record the total entry count is at 10, the directory's size at 12 and its offset
    // at 16.
    std::uint32_t count = get(zip, end + 10, 2), dirSize = get(zip, end + 12, 4),
                  dirAt = get(zip, end + 16, 4);
    // Offset 8 counts the entries on this disk and offset 10 those of the whole archive; they
    // agree when the archive is a single piece.
    EXPECT_EQ(get(zip, end + 8, 2), count);
    EXPECT_EQ(dirAt + dirSize, end) << "central directory right before its end record";
    std::size_t at = dirAt;
    // at walks the central directory record by record. Each record names its local header by
    // offset, so entries come out in directory order, which the tests on part order rely on.
    for (std::uint32_t i = 0; i < count; ++i) {
        // A wrong signature means the walk has lost its place. Going on would take lengths and
        // offsets from arbitrary bytes, so the entries read so far are returned.
        if (get(zip, at, 4) != 0x02014b50) {
            ADD_FAILURE() << "central record " << i;
            return out;
        }
        Entry e;
        e.method = static_cast<std::uint16_t>(get(zip, at + 10, 2));
        e.time = static_cast<std::uint16_t>(get(zip, at + 12, 2));
        e.date = static_cast<std::uint16_t>(get(zip, at + 14, 2));
        std::uint32_t crc = get(zip, at + 16, 4), packed = get(zip, at + 20, 4),
                      size = get(zip, at + 24, 4), nameLen = get(zip, at + 28, 2),
                      extra = get(zip, at + 30, 2), comment = get(zip, at + 32, 2),
                      local = get(zip, at + 42, 4);
        // The fixed part of a central record is 46 bytes, and the name follows it directly.
        e.name = zip.substr(at + 46, nameLen);
        EXPECT_EQ(get(zip, local, 4), 0x04034b50u) << e.name;
        // The local header repeats the central record's fields from "version needed" on.
        EXPECT_EQ(zip.substr(local + 4, 26), zip.substr(at + 6, 26)) << e.name;
        // The name, extra field and comment all have variable length, so the next record starts
        // only after the three of them.
        at += 46 + nameLen + extra + comment;
        // The data begins after the local header's 30 fixed bytes and its own name and extra
        // field. Those two lengths are read from the local header, as they belong to that copy.
        std::size_t data = local + 30 + get(zip, local + 26, 2) + get(zip, local + 28, 2);
        // Only method 8 is inflated. Any other entry is taken as its raw bytes, which then have to
        // match the recorded size and CRC as they stand.
        e.data = e.method == 8 ? inflateRaw(zip.substr(data, packed))
                               : std::string(zip.substr(data, packed));
        EXPECT_EQ(e.data.size(), size) << e.name;
        // The recorded CRC covers the unpacked content, so it is computed after inflating.
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                        static_cast<uInt>(e.data.size())),
                  crc)
            << e.name;
        out.push_back(std::move(e));
    }
    return out;
}

// Keys the entries by name for tests that look at single parts. The order is lost and a repeated
// name would keep only its last entry, so tests about order or duplicates call unzip themselves.
std::map<std::string, std::string> partsOf(const std::string& zip) {
    std::map<std::string, std::string> parts;
    for (auto& e : unzip(zip)) parts[e.name] = e.data;
    return parts;
}

// ---- building

Doc docOf(const std::string& text) {
    // The check is EXPECT and not ASSERT because gtest's fatal assertions return nothing and
    // cannot stand in a function with a result. A rejected text is reported and an empty Doc
    // returned, so the caller never reads a missing value.
    auto d = readDoc(json::parse(text));
    EXPECT_TRUE(d) << text;
    return d.value_or(Doc{});
}

// Takes the whole path from JSON through readDoc and makeDocx to the unpacked parts. If the build
// fails, the map is empty and looking up any part in it gives an empty string.
std::map<std::string, std::string> build(const std::string& docJSON) {
    Doc d = docOf(docJSON);
    auto zip = makeDocx(d.Title, d.Credit, d.Blocks);
    // error() may be asked only when the build failed, hence the condition inside the message.
    EXPECT_TRUE(zip) << (zip ? "" : zip.error().text());
    return zip ? partsOf(*zip) : std::map<std::string, std::string>{};
}

// What word/document.xml holds between <w:body> and the section properties.
std::string bodyOf(const std::string& docJSON) {
    // A missing part reads as an empty string here, so neither marker is found and the message
    // below is returned. It then shows up in the caller's failed comparison.
    std::string doc = build(docJSON)["word/document.xml"];
    auto from = doc.find("<w:body>"), to = doc.find("<w:sectPr>");
    if (from == std::string::npos || to == std::string::npos) return "no body in " + doc;
    // 8 is the length of <w:body>, so the result starts right after that tag and stops just before
    // the section properties.
    return doc.substr(from + 8, to - from - 8);
}

// Each search starts one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa". Tags that open with < cannot overlap themselves, so for them this is the
// plain number of occurrences.
std::size_t count(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// Drops the separators and keeps empty pieces, so n separators give n + 1 pieces. Splitting a
// table at <w:tr> therefore puts everything before the first row in piece 0 and the rows from
// piece 1 on.
std::vector<std::string> split(const std::string& s, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (auto at = s.find(sep); at != std::string::npos; at = s.find(sep, from)) {
        out.push_back(s.substr(from, at - from));
        from = at + sep.size();
    }
    out.push_back(s.substr(from));
    return out;
}

// Serves twice: as the payload of picture URIs and, through decoded(), as the bytes expected in
// the package.
constexpr const char* kPNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
    "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
constexpr const char* kJPEG = "/9j/4AAQSkZJRg==";  // the start of a JPEG file is enough here

std::string decoded(std::string_view b64) {
    std::string out;  // the slow obvious way, unlike the writer's
    auto value = [](char c) -> int {
        const std::string_view abc =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        auto at = abc.find(c);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    };
    // acc collects six bits per character and bits counts those not yet written out. For "TWFu", T
    // and W give 12 bits: the upper eight, 0x4D, become the first byte and four stay for the next.
    unsigned bits = 0, acc = 0;
    for (char c : b64) {
        int v = value(c);
        // The = padding is outside the alphabet, so it ends the loop; leftover bits that fill no
        // byte are dropped.
        if (v < 0) break;
        // acc is never cleared. Bits already written out move up and fall off the top, which is
        // well defined for an unsigned type, and the mask below hides those still there.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// ---- the tree

TEST(DocTree, WrongTypeAnywhereInvalidatesNullNever) {
    // Numbers must be written as integers: 50.0 and 1e2 are refused although their values are
    // whole. The limits are those of a signed 64-bit number, so -9223372036854775808 passes and
    // 9223372036854775808, one past the maximum, does not.
    struct {
        std::string json;
        bool valid;
    } cases[] = {
        {R"({})", true},
        {R"(null)", true},
        {R"({"title":null,"credit":null,"blocks":null,"other":[1.5]})", true},
        {R"({"blocks":[null,{"t":null,"runs":[null,{"text":null,"w":null,"b":null}]}]})", true},
        {R"({"blocks":[{"t":"table","rows":[null,[null,{"paras":[null,[null]],"shade":null}]],"widths":[null,30,-4]}]})",
         true},
        {R"({"blocks":[{"t":"p","space":-3,"height":-9223372036854775808}]})", true},
        {R"({"blocks":[{"t":"table","widths":[50.5]}]})", false},
        {R"({"blocks":[{"t":"table","widths":[50.0]}]})", false},
        {R"({"blocks":[{"t":"table","widths":["50"]}]})", false},
        {R"({"blocks":[{"t":"p","runs":[{"w":1e2}]}]})", false},
        {R"({"blocks":[{"t":"p","space":9223372036854775808}]})", false},
        {R"({"blocks":[{"t":"p","runs":[{"size":"12"}]}]})", false},
        {R"({"blocks":[{"t":"p","runs":[{"b":1}]}]})", false},
        {R"({"blocks":[{"t":"p","runs":[{"text":5}]}]})", false},
        {R"({"blocks":[{"t":"p","runs":[{"color":["ff0000"]}]}]})", false},
        {R"({"blocks":[{"t":"p","runs":{}}]})", false},
        {R"({"blocks":[{"t":"p","runs":[[]]}]})", false},
        {R"({"blocks":[{"t":"table","rows":[[5]]}]})", false},
        {R"({"blocks":[{"t":"table","rows":[{}]}]})", false},
        {R"({"blocks":[{"t":"table","rows":[[{"paras":[{}]}]]}]})", false},
        {R"({"blocks":[{"t":"table","rows":[[{"shade":false}]]}]})", false},
        {R"({"blocks":[{"t":"table","head":"yes"}]})", false},
        // A block of a type that is left out is still read whole.
        {R"({"blocks":[{"t":"image","runs":[{"img":7}]}]})", false},
        {R"({"blocks":["p"]})", false},
        {R"({"blocks":{}})", false},
        {R"({"title":["x"]})", false},
        {R"([])", false},
        {R"("doc")", false},
    };
    for (auto& c : cases) EXPECT_EQ(readDoc(json::parse(c.json)).has_value(), c.valid) << c.json;
}

TEST(DocTree, KeysWithoutCaseAndNullAsZero) {
    // Keys are spelled in mixed case to show that their case does not matter. Values are taken as
    // written: "dashed" and "center" are compared below in the same spelling.
    Doc d = docOf(R"({"TITLE":"t","Credit":"c","bLoCkS":[
        {"T":"table","Rows":[[{"PARAS":[[{"TEXT":"x","IMG":"i","W":5,"H":6,"B":true,"COLOR":"abcdef","SIZE":7}]],
          "Shade":"123456"}],[]],"Widths":[30,null],"HEAD":true,"Height":3,"Border":"dashed",
         "Space":2,"Keep":true,"Center":true,"Align":"center","Runs":[{}]},
        {"t":"p","space":null,"keep":null,"runs":[{"w":null,"text":null}]}]})");
    EXPECT_EQ(d.Title, "t");
    EXPECT_EQ(d.Credit, "c");
    ASSERT_EQ(d.Blocks.size(), 2u);
    const DocBlock& t = d.Blocks[0];
    EXPECT_EQ(t.T, "table");
    // The null width is kept as 0 and not skipped; dropping it would shift the widths after it to
    // the wrong columns.
    EXPECT_EQ(t.Widths, (std::vector<long long>{30, 0}));
    EXPECT_TRUE(t.Head && t.Keep && t.Center);
    EXPECT_EQ(t.Height, 3);
    EXPECT_EQ(t.Space, 2);
    EXPECT_EQ(t.Border, "dashed");
    EXPECT_EQ(t.Align, "center");
    // An empty object still counts as a run, with every field at its default.
    EXPECT_EQ(t.Runs.size(), 1u);
    ASSERT_EQ(t.Rows.size(), 2u);
    // An empty row stays in the list, so the row count is that of the input.
    EXPECT_TRUE(t.Rows[1].empty());
    ASSERT_EQ(t.Rows[0].size(), 1u);
    EXPECT_EQ(t.Rows[0][0].Shade, "123456");
    ASSERT_EQ(t.Rows[0][0].Paras.size(), 1u);
    ASSERT_EQ(t.Rows[0][0].Paras[0].size(), 1u);
    const DocRun& r = t.Rows[0][0].Paras[0][0];
    EXPECT_EQ(r.Text, "x");
    EXPECT_EQ(r.Img, "i");
    EXPECT_EQ(r.W, 5);
    EXPECT_EQ(r.H, 6);
    EXPECT_TRUE(r.B);
    EXPECT_EQ(r.Color, "abcdef");
    EXPECT_EQ(r.Size, 7);

    // An explicit null must give the same as leaving the key out, for numbers, flags and texts
    // alike.
    const DocBlock& p = d.Blocks[1];
    EXPECT_EQ(p.Space, 0);
    EXPECT_FALSE(p.Keep);
    ASSERT_EQ(p.Runs.size(), 1u);
    EXPECT_EQ(p.Runs[0].W, 0);
    EXPECT_EQ(p.Runs[0].Text, "");
}

// ---- text and runs

TEST(XmlText, EscapesAndReplacesWhatXMLCannotHold) {
    // Malformed UTF-8 is replaced byte by byte, so the overlong pair C0 AF gives two marks and F4
    // 90 80 80 gives four. A surrogate written in three bytes, or U+FFFE, gives a single mark for
    // the whole sequence.
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Some literals below are in two pieces because a hex escape takes every hex digit that
    // follows: \xFF directly before b would be read as one longer escape. The NUL is appended
    // separately, since it would end a plain C string.
    struct {
        std::string in, want;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
        {"\t\n\r", "&#x9;&#xA;&#xD;"},
        {"x\x01y\x1f"s + '\0', "x" + r + "y" + r + r},
        {"\x7f\xC2\x85", "\x7f\xC2\x85"},  // DEL and NEL are XML 1.0 characters
        {"שלום ₪ 😀 \xEF\xBF\xBD", "שלום ₪ 😀 \xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", r + r},  // U+FFFE, U+FFFF
        {"a\xED\xA0\x80z", "a" + r + "z"},    // a surrogate written as UTF-8
        {"a\xFF"
         "b",
         "a" + r + "b"},      // a byte that is never UTF-8
        {"\xC3", r},          // cut short at the end
        {"\xC0\xAF", r + r},  // overlong
        {"\xE2\x82"
         "x",
         r + r + "x"},                        // cut short before an ASCII byte
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"", ""},
    };
    // Both sides are compared as raw bytes, so a replaced character has to be exactly the three
    // bytes of U+FFFD.
    for (auto& c : cases) EXPECT_EQ(xmlText(c.in), c.want) << c.in;
}

TEST(DocxRun, WholeRunInOrder) {
    DocRun run;
    // Only \n splits the text into lines. The \r before it stays at the end of the first piece and
    // is written as &#xD;, while \n itself becomes <w:br/>.
    run.Text = "א&\r\nב";
    run.B = true;
    run.Color = "1a2B3c";
    // The whole string is compared because the schema fixes the order of the elements in w:rPr.
    // Sizes are in half points, so 12 is written as 24, once for w:sz and once for w:szCs, which
    // applies to complex scripts such as Hebrew.
    EXPECT_EQ(
        runXML(12, run),
        R"(<w:r><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:b/><w:bCs/>)"
        R"(<w:color w:val="1a2B3c"/><w:sz w:val="24"/><w:szCs w:val="24"/><w:rtl/></w:rPr>)"
        R"(<w:t xml:space="preserve">א&amp;&#xD;</w:t><w:br/><w:t xml:space="preserve">ב</w:t></w:r>)");
}

TEST(DocxRun, SizesColoursAndLines) {
    // A run's own size counts from 1 to 96; otherwise the size passed in is used. So 96 gives 192
    // half points, while 97 with a passed size of 11 gives 22. A colour must be exactly six hex
    // digits without #, or it is left out.
    struct {
        std::string run;
        long long size;
        std::vector<std::string> has, hasNot;
    } cases[] = {
        {R"({"size":0})", 12, {R"(<w:sz w:val="24"/><w:szCs w:val="24"/>)"}, {}},
        {R"({"size":97})", 11, {R"(<w:sz w:val="22"/>)"}, {}},
        {R"({"size":96})", 12, {R"(<w:sz w:val="192"/><w:szCs w:val="192"/>)"}, {}},
        {R"({"size":1})", 12, {R"(<w:sz w:val="2"/>)"}, {}},
        {R"({"size":-4})", 9, {R"(<w:sz w:val="18"/>)"}, {}},
        {R"({"color":"ABCDEF"})", 12, {R"(<w:color w:val="ABCDEF"/>)"}, {}},
        {R"({"color":"#abcdef"})", 12, {}, {"w:color"}},
        {R"({"color":"abc"})", 12, {}, {"w:color"}},
        {R"({"color":"abcdeg"})", 12, {}, {"w:color"}},
        {R"({"color":"abcdef0"})", 12, {}, {"w:color"}},
        {R"({"b":false})", 12, {}, {"<w:b/>", "<w:bCs/>"}},
        {R"({})", 12, {R"(<w:rtl/></w:rPr><w:t xml:space="preserve"></w:t></w:r>)"}, {"<w:br/>"}},
        {R"({"text":"\n"})",
         12,
         {R"(<w:t xml:space="preserve"></w:t><w:br/><w:t xml:space="preserve"></w:t></w:r>)"},
         {}},
        {R"({"text":"a\n\nb"})",
         12,
         {R"(>a</w:t><w:br/><w:t xml:space="preserve"></w:t><w:br/><w:t xml:space="preserve">b<)"},
         {}},
    };
    for (auto& c : cases) {
        // The run goes through the JSON reader, so a case covers the reading as well as the XML.
        // If the text were rejected, the at() calls on the next line would throw instead of
        // reading past an empty list.
        Doc d = docOf(R"({"blocks":[{"runs":[)" + c.run + "]}]}");
        std::string x = runXML(c.size, d.Blocks.at(0).Runs.at(0));
        for (auto& s : c.has) EXPECT_NE(x.find(s), std::string::npos) << c.run << " lacks " << s;
        for (auto& s : c.hasNot) EXPECT_EQ(x.find(s), std::string::npos) << c.run << " has " << s;
    }
}

TEST(DocxParagraph, PropertiesInOrder) {
    // Spacing is in twentieths of a point, so 8 becomes 160. The order of style, keepNext, bidi,
    // spacing and jc is the schema's, which is why the full string is compared.
    EXPECT_EQ(paraXMLKeep({}, "Heading1", "center", 22, 8, true),
              R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:keepNext/><w:bidi/>)"
              R"(<w:spacing w:before="0" w:after="160"/><w:jc w:val="center"/></w:pPr></w:p>)");
    // An empty style writes no w:pStyle, and "Center" with a capital is not taken as an alignment,
    // so no w:jc appears either.
    EXPECT_EQ(paraXML({}, "", "Center", 12, 0),
              R"(<w:p><w:pPr><w:bidi/><w:spacing w:before="0" w:after="0"/></w:pPr></w:p>)");
}

// The same ltr flag is handled in two ways. If all the text is left to right, the paragraph itself
// turns; among right-to-left runs, the paragraph stays bidi and only the flagged run changes.
TEST(DocxParagraph, LeftToRightRunsOfAPhone) {
    // A cell of a phone alone: a left-to-right paragraph at the right edge, its run not right to
    // left.
    Doc d = docOf(
        R"({"blocks":[{"runs":[{"text":"+972-54-111-2222","ltr":true}]},)"
        R"({"runs":[{"text":"כתובת · "},{"text":"(03) 555-1234","ltr":true},{"text":" · הודפס"}]}]})");
    const auto& alone = d.Blocks.at(0).Runs;
    EXPECT_EQ(
        paraXML(alone, "", "", 12, 0),
        R"(<w:p><w:pPr><w:bidi w:val="0"/><w:spacing w:before="0" w:after="0"/><w:jc w:val="right"/></w:pPr>)" +
            runXML(12, alone.at(0)) + "</w:p>");
    EXPECT_EQ(runXML(12, alone.at(0)).find("<w:rtl/>"), std::string::npos);
    // An alignment that is asked for wins over the right edge, which is only the default for such
    // a paragraph.
    EXPECT_NE(
        paraXML(alone, "", "center", 12, 0)
            .find(
                R"(<w:bidi w:val="0"/><w:spacing w:before="0" w:after="0"/><w:jc w:val="center"/>)"),
        std::string::npos);

    // Among right-to-left text: held in left-to-right marks, so that the brackets stay its own.
    std::string mixed = paraXML(d.Blocks.at(1).Runs, "", "", 12, 0);
    // One right-to-left run is enough to keep the paragraph bidi, and without an alignment it gets
    // no w:jc.
    EXPECT_NE(mixed.find(R"(<w:pPr><w:bidi/>)"), std::string::npos) << mixed;
    EXPECT_EQ(mixed.find("w:jc"), std::string::npos) << mixed;
    // The flagged run has no w:rtl, and its text is enclosed in U+200E marks. Without them the
    // opening bracket, a neutral character between Hebrew and digits, could take the direction of
    // the Hebrew and move to the other side.
    EXPECT_NE(mixed.find("<w:szCs w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">\u200E(03) "
                         "555-1234\u200E</w:t>"),
              std::string::npos)
        << mixed;
    auto rtl = [&](std::string_view s) {
        std::size_t n = 0;
        for (auto at = s.find("<w:rtl/>"); at != std::string_view::npos;
             at = s.find("<w:rtl/>", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(rtl(mixed), 2u) << "the Hebrew runs only";
}

// ---- blocks in the body

TEST(DocxBody, BlocksByTypeWithTheirSizesAndSpacing) {
    // Type names are matched with their case, unlike keys, so "P" is dropped just as the unknown
    // "image" is. That leaves six of the eight blocks.
    std::string body = bodyOf(R"({"blocks":[
        {"t":"h1","runs":[{"text":"A"},{"text":"a","size":10}]},
        {"t":"h2","runs":[{"text":"B"}]},
        {"t":"P","runs":[{"text":"upper"}]},
        {"t":"image","runs":[{"text":"image"}]},
        {"t":"p","runs":[{"text":"C"}]},
        {"t":"p","space":1,"keep":true,"align":"center","runs":[{"text":"D"}]},
        {"t":"p","space":-3},
        {"t":"break"}]})");
    // Splitting at the closing tag leaves each piece without it, so the exact comparisons below
    // end before </w:p>.
    auto paras = split(body, "</w:p>");
    ASSERT_EQ(paras.size(), 7u) << body;  // six paragraphs and what follows the last
    EXPECT_NE(
        paras[0].find(
            R"(<w:pStyle w:val="Heading1"/><w:bidi/><w:spacing w:before="0" w:after="160"/></w:pPr>)"),
        std::string::npos);
    EXPECT_NE(
        paras[0].find(
            R"(<w:sz w:val="44"/><w:szCs w:val="44"/><w:rtl/></w:rPr><w:t xml:space="preserve">A<)"),
        std::string::npos);
    // A run's own size beats that of its block: 10 gives 20 half points inside a heading whose
    // other run has 44.
    EXPECT_NE(
        paras[0].find(
            R"(<w:sz w:val="20"/><w:szCs w:val="20"/><w:rtl/></w:rPr><w:t xml:space="preserve">a<)"),
        std::string::npos);
    EXPECT_NE(
        paras[1].find(
            R"(<w:pStyle w:val="Heading2"/><w:bidi/><w:spacing w:before="0" w:after="120"/>)"),
        std::string::npos);
    EXPECT_NE(paras[1].find(R"(<w:sz w:val="30"/>)"), std::string::npos);
    EXPECT_EQ(body.find("upper"), std::string::npos);
    EXPECT_EQ(body.find("image"), std::string::npos);
    // With no space given, 6 points follow the paragraph, written as 120; a space of 1 gives 20 in
    // the next one.
    EXPECT_NE(paras[2].find(R"(<w:pPr><w:bidi/><w:spacing w:before="0" w:after="120"/></w:pPr>)"),
              std::string::npos);
    EXPECT_NE(paras[2].find(R"(<w:sz w:val="24"/>)"), std::string::npos);
    EXPECT_NE(
        paras[3].find(
            R"(<w:keepNext/><w:bidi/><w:spacing w:before="0" w:after="20"/><w:jc w:val="center"/>)"),
        std::string::npos);
    // A negative space falls back to the same 120, and a paragraph without runs holds nothing but
    // its properties.
    EXPECT_EQ(paras[4], R"(<w:p><w:pPr><w:bidi/><w:spacing w:before="0" w:after="120"/></w:pPr>)");
    // The page break is a paragraph of its own, without any spacing element.
    EXPECT_EQ(paras[5], R"(<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type="page"/></w:r>)");
}

TEST(DocxBody, EmptyListGivesOnlySectionProperties) {
    std::string doc = build("{}")["word/document.xml"];
    // The page is A4 in twentieths of a point. Margins of 850 on both sides leave 11906 - 1700 =
    // 10206 across, just enough for the tables, which are 10200 wide. A change to either number
    // has to respect the other.
    EXPECT_NE(doc.find(R"("><w:body><w:sectPr><w:footerReference w:type="default" r:id="rFoot"/>)"
                       R"(<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="850" w:right="850" )"
                       R"(w:bottom="850" w:left="850" w:header="400" w:footer="400" w:gutter="0"/>)"
                       R"(<w:bidi/></w:sectPr></w:body></w:document>)"),
              std::string::npos)
        << doc;
}

// ---- pictures

TEST(DocxPicture, SizesAndNumbers) {
    // Sizes are given in points and written in EMU, 12700 to the point: 500 by 700 gives 6350000
    // by 8890000. An unusable height takes the width, so 100 by 701 becomes 100 by 100; an
    // unusable width becomes 80 and leaves a good height alone.
    struct {
        long long w, h;
        std::string cx, cy;
    } cases[] = {
        {600, 0, "1016000", "1016000"},  // out of range: 80 pt, and square
        {100, 0, "1270000", "1270000"},   {100, 701, "1270000", "1270000"},
        {500, 700, "6350000", "8890000"}, {0, 50, "1016000", "635000"},
        {1, 1, "12700", "12700"},
    };
    // runXML adds each picture to the shared docPics list. This test calls it directly, so it has
    // to hold docxMu itself for as long as it uses the list.
    std::lock_guard lock(docxMu);
    // Picture numbers follow from the list, so it must be empty for the first one to be number 1.
    docPics.clear();
    int n = 0;
    for (auto& c : cases) {
        DocRun run;
        run.Img = "data:image/png;base64,"s + kPNG;
        run.W = c.w;
        run.H = c.h;
        // Text and bold are set only to show that a run with a usable picture ignores them.
        run.Text = "hidden";
        run.B = true;
        std::string x = runXML(12, run);
        std::string id = std::to_string(++n);
        EXPECT_NE(x.find(R"(<wp:extent cx=")" + c.cx + R"(" cy=")" + c.cy + R"("/>)"),
                  std::string::npos)
            << x;
        EXPECT_NE(x.find(R"(<a:ext cx=")" + c.cx + R"(" cy=")" + c.cy + R"("/>)"),
                  std::string::npos);
        EXPECT_NE(x.find(R"(<wp:docPr id=")" + id + R"(" name="Picture )" + id + R"("/>)"),
                  std::string::npos);
        EXPECT_NE(x.find(R"(<pic:cNvPr id=")" + id + R"(" name="pic)" + id + R"(.png"/>)"),
                  std::string::npos);
        // This id has to match the Relationship of the same name in the document's rels part;
        // otherwise the picture would have no target.
        EXPECT_NE(x.find(R"(<a:blip r:embed="img)" + id + R"("/>)"), std::string::npos);
        EXPECT_TRUE(x.starts_with("<w:r><w:drawing><wp:inline ")) << "no run properties";
        EXPECT_EQ(x.find("hidden"), std::string::npos);
    }
    // The same image is used six times and gives six records, so equal pictures are not merged.
    EXPECT_EQ(docPics.size(), std::size(cases));
    EXPECT_EQ(docPics[0].data, decoded(kPNG));
    // Leaves the shared list empty, so that no picture from here is left over for later users of
    // it.
    docPics.clear();
}

TEST(DocxPicture, UnusableOnesVanishWithoutANumber) {
    const std::string b = ";base64,";
    // The URI has to begin with the exact prefix for png or jpeg, in lower case and with the
    // comma. The payload must be non-empty base64 in full groups of four, with padding only at the
    // end and no whitespace. Each entry breaks one of these rules.
    const std::string uris[] = {
        "data:image/gif" + b + "R0lGODlhAQABAAAAACw=",
        "data:image/PNG" + b + kPNG,
        "data:image/png" + b,
        "data:image/png" + b + "AAA",
        "data:image/png" + b + "AA=A",
        "data:image/png" + b + "====",
        "data:image/png" + b + "AAAA\n",
        "data:image/png" + b + "AA\r\nAA",
        "data:image/png" + b + "AA AA==",
        " data:image/png" + b + kPNG,
        "data:image/png;base64" + std::string(kPNG),
        "data:image/jpg" + b + kJPEG,
    };
    std::lock_guard lock(docxMu);
    docPics.clear();
    for (auto& uri : uris) {
        DocRun run;
        run.Img = uri;
        run.Text = "gone";
        // The run's text is not used as a fallback: a picture that cannot be used removes the
        // whole run.
        EXPECT_EQ(runXML(12, run), "") << uri;
    }
    // Nothing was added for a refused picture, so the next usable one gets the next number without
    // a gap.
    EXPECT_TRUE(docPics.empty());
}

TEST(DocxPackage, PicturesNumberedInDocumentOrderAfterTheParts) {
    const std::string png = "data:image/png;base64,"s + kPNG,
                      jpg = "data:image/jpeg;base64,"s + kJPEG;
    // Two usable pictures with two refused ones between them. The jpeg must still be number 2,
    // which shows that refused pictures use up no number even across block types and table cells.
    Doc d = docOf(R"({"blocks":[
        {"t":"p","runs":[{"text":"before"},{"img":")" +
                  png + R"("}]},
        {"t":"h1","runs":[{"img":"data:image/gif;base64,R0lGODlhAQABAAAAACw=","text":"gif"}]},
        {"t":"table","rows":[[{"paras":[[{"img":"data:image/png;base64,!!!!"}]]},
                              {"paras":[[{"img":")" +
                  jpg + R"(","w":100}]]}]]}]})");
    auto zip = makeDocx(d.Title, d.Credit, d.Blocks);
    ASSERT_TRUE(zip);
    std::vector<std::string> names;
    for (auto& e : unzip(*zip)) names.push_back(e.name);
    // The fixed parts come first and the media files last, in document order. A jpeg is stored
    // with the extension jpg, the one declared in the content types.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                         "word/document.xml", "word/styles.xml", "word/footer1.xml",
                         "docProps/core.xml", "word/media/pic1.png", "word/media/pic2.jpg"}));
    auto parts = partsOf(*zip);
    EXPECT_EQ(parts["word/media/pic1.png"], decoded(kPNG));
    EXPECT_EQ(parts["word/media/pic2.jpg"], decoded(kJPEG));

    std::string rels = parts["word/_rels/document.xml.rels"];
    // The picture relationships follow the fixed ones, one per line, and their targets are
    // relative to the word folder.
    EXPECT_TRUE(rels.ends_with(
        R"(Target="footer1.xml"/>)"
        "\n"
        R"(<Relationship Id="img1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/pic1.png"/>)"
        "\n"
        R"(<Relationship Id="img2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/pic2.jpg"/>)"
        "\n</Relationships>"))
        << rels;

    std::string doc = parts["word/document.xml"];
    auto one = doc.find(R"(r:embed="img1")"), two = doc.find(R"(r:embed="img2")");
    // Checking two alone is enough: if img1 were missing, its position would be npos, the largest
    // value, and the comparison with two below would fail.
    ASSERT_NE(two, std::string::npos);
    EXPECT_LT(doc.find("before"), one);
    EXPECT_LT(one, two);
    EXPECT_NE(doc.find(R"(name="pic2.jpg")"), std::string::npos);
    // Only a width of 100 was given, so the height follows it: 100 * 12700 = 1270000 both ways.
    EXPECT_NE(doc.find(R"(<wp:extent cx="1270000" cy="1270000"/>)"), std::string::npos);
    EXPECT_EQ(doc.find("gif"), std::string::npos);
    EXPECT_EQ(count(doc, "<w:drawing>"), 2u);
}

// ---- tables

TEST(DocxTable, GridWidthsFromPercentOrEqualShares) {
    // A width is a percentage of 10200, so 30 gives 3060 and 70 gives 7140. A missing, zero or
    // negative one gets an equal share, 10200 / 3 = 3400, and nothing is scaled down afterwards.
    // Widths past the last column are ignored.
    struct {
        std::string widths;
        std::vector<std::string> cols;
    } cases[] = {
        {"[30, 70]", {"3060", "7140", "3400"}},  // together wider than the table
        {"[0, -5, 50]", {"3400", "3400", "5100"}},
        {"[]", {"3400", "3400", "3400"}},
        {"[100, 100, 100, 100]", {"10200", "10200", "10200"}},
    };
    // The first row has three cells and so sets three columns in each case; the second has one and
    // must be filled up.
    for (auto& c : cases) {
        Doc d = docOf(R"({"blocks":[{"t":"table","widths":)" + c.widths +
                      R"(,"rows":[[{},{},{}],[{}]]}]})");
        std::string x = tableXML(d.Blocks.at(0));
        std::string grid = "<w:tblGrid>";
        for (auto& w : c.cols) grid += R"(<w:gridCol w:w=")" + w + R"("/>)";
        EXPECT_NE(x.find(grid + "</w:tblGrid>"), std::string::npos) << c.widths << "\n" << x;
        // Every row, the short one filled up, carries the column widths in its cells.
        for (auto& row : split(x, "<w:tr>")) {
            // Piece 0 holds the table's properties and grid, not a row, and is skipped here.
            if (!row.starts_with("<w:trPr>")) continue;
            for (auto& w : c.cols) EXPECT_NE(row.find(R"(<w:tcW w:w=")" + w), std::string::npos);
        }
    }
}

TEST(DocxTable, PropertiesKeepHeadAndFilledUpRows) {
    // The rows differ on purpose: a cell with two paragraphs, a row that is one cell short, and an
    // empty cell in the last row. The second shade has a # and must be ignored.
    Doc d = docOf(R"({"blocks":[{"t":"table","keep":true,"head":true,"height":3,"rows":[
        [{"paras":[[{"text":"a"}],[{"text":"a2"}]],"shade":"D0E0F0"},{"shade":"#D0E0F0"}],
        [{"paras":[[{"text":"b"}]]}],
        [{"paras":[[{"text":"c"}]]},{}]]}]})");
    std::string x = tableXML(d.Blocks.at(0));
    EXPECT_TRUE(x.starts_with(
        R"(<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w="10200" w:type="dxa"/><w:tblBorders>)"
        R"(<w:top w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/>)"
        R"(<w:left w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/>)"
        R"(<w:bottom w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/>)"
        R"(<w:right w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/>)"
        R"(<w:insideH w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/>)"
        R"(<w:insideV w:val="single" w:sz="6" w:space="0" w:color="9A9A9A"/></w:tblBorders>)"
        R"(<w:tblLayout w:type="fixed"/><w:tblCellMar><w:top w:w="60" w:type="dxa"/>)"
        R"(<w:left w:w="100" w:type="dxa"/><w:bottom w:w="60" w:type="dxa"/>)"
        R"(<w:right w:w="100" w:type="dxa"/></w:tblCellMar></w:tblPr>)"))
        << x;
    // A paragraph always follows the table. Without one between them, Word would join two
    // neighbouring tables into one.
    EXPECT_TRUE(x.ends_with(
        R"(</w:tbl><w:p><w:pPr><w:bidi/><w:spacing w:before="0" w:after="80"/></w:pPr></w:p>)"));

    auto rows = split(x, "<w:tr>");
    ASSERT_EQ(rows.size(), 4u);
    // cantSplit stands in every row, so no row is torn apart at a page end.
    const std::string trPr = R"(<w:trPr><w:cantSplit/>)";
    // The height is in points and written in twentieths, 3 * 20 = 60, as a minimum that taller
    // content may exceed.
    const std::string height = R"(<w:trHeight w:val="60" w:hRule="atLeast"/></w:trPr>)";
    // Only the first row is marked as a header, which Word repeats on each page the table runs
    // over.
    EXPECT_TRUE(rows[1].starts_with(trPr + "<w:tblHeader/>" + height));
    EXPECT_TRUE(rows[2].starts_with(trPr + height));
    EXPECT_TRUE(rows[3].starts_with(trPr + height));
    // keepNext on every paragraph of the first two rows, none in the last.
    EXPECT_EQ(count(rows[1], "<w:keepNext/>"), 3u);
    // Two here: the paragraph with "b" and the one in the filled-up cell. The three in the first
    // row are its two texts and the empty paragraph of the second cell.
    EXPECT_EQ(count(rows[2], "<w:keepNext/>"), 2u);
    // keepNext ties a paragraph to the one after it. On the last row it would bind the table to
    // whatever follows, so that row has none.
    EXPECT_EQ(count(rows[3], "<w:keepNext/>"), 0u);
    // Each row as wide as the widest, missing cells with one empty paragraph.
    for (std::size_t j = 1; j < rows.size(); ++j) EXPECT_EQ(count(rows[j], "<w:tc>"), 2u);
    // A w:tc must hold at least one paragraph to be valid, so even a filled-up cell gets one, with
    // the same keepNext and spacing as the others.
    EXPECT_NE(
        rows[2].find(
            R"(</w:tcPr><w:p><w:pPr><w:keepNext/><w:bidi/><w:spacing w:before="0" w:after="40"/></w:pPr></w:p></w:tc></w:tr>)"),
        std::string::npos)
        << rows[2];
    // Two columns without given widths share the table equally, 10200 / 2 = 5100.
    EXPECT_NE(
        rows[1].find(
            R"(<w:tcPr><w:tcW w:w="5100" w:type="dxa"/><w:shd w:val="clear" w:color="auto" w:fill="D0E0F0"/></w:tcPr>)"),
        std::string::npos);
    EXPECT_EQ(count(x, "<w:shd "), 1u);
    // Cell text without its own size is 11 points, written as 22, one point below body paragraphs.
    EXPECT_NE(rows[1].find(R"(<w:sz w:val="22"/>)"), std::string::npos);
    EXPECT_EQ(x.find("vAlign"), std::string::npos);
    EXPECT_EQ(x.find("<w:jc "), std::string::npos);
}

TEST(DocxTable, CentreDashesAndNoHeadOrHeight) {
    // The second table tests the fallbacks: "Dashed" with a capital counts as a plain border, and
    // a height of -2, like the 0 in the first, writes no height at all.
    Doc d = docOf(R"({"blocks":[
        {"t":"table","center":true,"border":"dashed","height":0,"rows":[[{"shade":"abcdef"}],[{}]]},
        {"t":"table","border":"Dashed","height":-2,"rows":[[{}]]}]})");
    std::string x = tableXML(d.Blocks.at(0));
    // Six because the style is set for the four outer edges and for the inner horizontal and
    // vertical lines.
    EXPECT_EQ(count(x, R"(w:val="dashed" w:sz="6")"), 6u);
    // Both counts are unsigned, so a sum of zero means that each is zero.
    EXPECT_EQ(count(x, "<w:tblHeader/>") + count(x, "<w:trHeight"), 0u);
    EXPECT_EQ(
        count(
            x,
            R"(<w:shd w:val="clear" w:color="auto" w:fill="abcdef"/><w:vAlign w:val="center"/></w:tcPr>)"),
        1u);
    // Centring applies to both cells, shaded or not; only the first also has a fill.
    EXPECT_EQ(count(x, R"(<w:vAlign w:val="center"/>)"), 2u);
    EXPECT_EQ(count(x, R"(<w:jc w:val="center"/>)"), 2u)
        << "cell paragraphs only, not the one after";
    std::string y = tableXML(d.Blocks.at(1));
    EXPECT_EQ(count(y, R"(w:val="single" w:sz="6")"), 6u);
    EXPECT_EQ(y.find("<w:trHeight"), std::string::npos);
}

TEST(DocxTable, WithoutCellsNothingAtAll) {
    // No rows, an empty list, and rows that are all empty or null each mean a table without cells.
    // It writes no table and no paragraph after it either, so the one <w:p> is that of the text
    // block.
    std::string body = bodyOf(R"({"blocks":[{"t":"p","runs":[{"text":"x"}]},
        {"t":"table"},{"t":"table","rows":[]},{"t":"table","rows":[[],null,[]],"widths":[50]}]})");
    EXPECT_EQ(count(body, "<w:p>"), 1u) << body;
    EXPECT_EQ(body.find("<w:tbl>"), std::string::npos);
}

// ---- the package

TEST(DocxPackage, PartsInOrderDeflatedWithoutTime) {
    Doc d = docOf(R"({"title":"A & B","credit":"","blocks":[{"t":"p","runs":[{"text":"שלום"}]}]})");
    auto zip = makeDocx(d.Title, d.Credit, d.Blocks);
    ASSERT_TRUE(zip) << zip.error().text();
    auto entries = unzip(*zip);
    std::vector<std::string> names;
    for (auto& e : entries) {
        names.push_back(e.name);
        // Every entry is deflated, and the zero time and date below keep the clock out of the zip
        // headers. The creation time is found only in docProps/core.xml.
        EXPECT_EQ(e.method, 8) << e.name;
        EXPECT_EQ(e.time, 0) << e.name;
        EXPECT_EQ(e.date, 0) << e.name;
        EXPECT_TRUE(
            e.data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"))
            << e.name;
        EXPECT_FALSE(e.data.ends_with("\n")) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels",
                                               "word/_rels/document.xml.rels", "word/document.xml",
                                               "word/styles.xml", "word/footer1.xml",
                                               "docProps/core.xml"}));
    std::map<std::string, std::vector<std::string>> lines;
    for (auto& e : entries) lines[e.name] = split(e.data, "\n");

    auto& types = lines["[Content_Types].xml"];
    ASSERT_EQ(types.size(), 11u);
    EXPECT_EQ(types[1],
              R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)");
    // The image types are declared even though this document has no picture, so this part need not
    // depend on the pictures found.
    EXPECT_EQ(types[5], R"(<Default Extension="jpg" ContentType="image/jpeg"/>)");
    EXPECT_EQ(
        types[6],
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)");
    EXPECT_EQ(types[10], "</Types>");
    auto& rels = lines["_rels/.rels"];
    ASSERT_EQ(rels.size(), 5u);
    EXPECT_NE(rels[2].find(R"(Id="rId1" )"), std::string::npos);
    EXPECT_NE(rels[2].find(R"(Target="word/document.xml")"), std::string::npos);
    EXPECT_NE(rels[3].find(R"(/metadata/core-properties" Target="docProps/core.xml"/>)"),
              std::string::npos);
    auto& docRels = lines["word/_rels/document.xml.rels"];
    ASSERT_EQ(docRels.size(), 5u) << "no picture lines without pictures";
    EXPECT_EQ(docRels[4], "</Relationships>");
    // The document and the footer are each one line after the declaration.
    EXPECT_EQ(lines["word/document.xml"].size(), 2u);
    EXPECT_EQ(lines["word/footer1.xml"].size(), 2u);
    EXPECT_TRUE(lines["word/document.xml"][1].starts_with(
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><w:body>)"));

    auto& st = lines["word/styles.xml"];
    ASSERT_EQ(st.size(), 7u);
    EXPECT_NE(
        st[2].find(
            R"(<w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="he-IL" w:bidi="he-IL"/>)"),
        std::string::npos);
    // With the rule auto, w:line counts 240ths of a line, so 276 is a spacing of 1.15.
    EXPECT_NE(
        st[2].find(
            R"(<w:pPr><w:bidi/><w:spacing w:after="120" w:line="276" w:lineRule="auto"/></w:pPr>)"),
        std::string::npos);
    EXPECT_TRUE(
        st[3].starts_with(R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal">)"));
    // The style's 44 half points, and the 30 of the second heading below, match the sizes that the
    // heading runs carry themselves, so style and direct formatting agree.
    EXPECT_NE(
        st[4].find(
            R"(<w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val="44"/><w:szCs w:val="44"/></w:rPr>)"),
        std::string::npos);
    EXPECT_NE(
        st[5].find(
            R"(<w:spacing w:before="200"/><w:outlineLvl w:val="1"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val="30"/>)"),
        std::string::npos);
    EXPECT_EQ(st[6], "</w:styles>");

    // An empty credit still gives the centred footer run.
    EXPECT_EQ(
        lines["word/footer1.xml"][1],
        R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:p><w:pPr><w:bidi/><w:spacing w:before="0" w:after="0"/><w:jc w:val="center"/></w:pPr>)"
        R"(<w:r><w:rPr><w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial"/><w:color w:val="7A7A86"/>)"
        R"(<w:sz w:val="18"/><w:szCs w:val="18"/><w:rtl/></w:rPr><w:t xml:space="preserve"></w:t></w:r></w:p></w:ftr>)");

    auto& core = lines["docProps/core.xml"];
    ASSERT_EQ(core.size(), 5u);
    // The title is escaped like any other text. The creator is fixed and does not come from the
    // credit, which is empty here.
    EXPECT_EQ(core[2], "<dc:title>A &amp; B</dc:title><dc:creator>Sorvel · Tavrel</dc:creator>");
    EXPECT_EQ(core[4], "</cp:coreProperties>");
}

// The creation time is UTC whatever the zone: formatted here with gmtime, independently.
TEST(DocxPackage, TimesAreEqualAndUTC) {
    // Month, day, hour and minute all have one digit, which checks the padding with zeros.
    EXPECT_EQ(docxTime(std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} +
                       std::chrono::hours{9} + std::chrono::minutes{5}),
              "2025-03-01T09:05:00Z");

    const char* oldTZ = std::getenv("TZ");
    // The value is copied because the setenv below may invalidate the pointer from getenv. After
    // that oldTZ is only tested for null.
    std::string saved = oldTZ ? oldTZ : "";
    // POSIX zone strings count westward, so -5:45 means 5 hours 45 minutes ahead of UTC.
    setenv("TZ", "NPT-5:45", 1);  // Nepal: a zone no rounding hides
    tzset();
    auto utc = [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(buf);
    };
    // The time is taken before and after the build, so the stamp must lie between the two even if
    // a second passes in the meantime.
    std::string before = utc();
    std::string core = build("{}")["docProps/core.xml"];
    std::string after = utc();
    // The zone is put back before anything is checked. A variable that was not set is removed
    // again, since an empty TZ is not the same as none.
    if (oldTZ)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    auto stamp = [&](std::string_view tag) {
        std::string open = "<" + std::string(tag) + R"( xsi:type="dcterms:W3CDTF">)";
        auto at = core.find(open);
        // 20 is the length of a stamp such as 2025-03-01T09:05:00Z. A missing tag gives an empty
        // string, which sorts before every stamp and so fails the lower bound.
        return at == std::string::npos ? "" : core.substr(at + open.size(), 20);
    };
    std::string created = stamp("dcterms:created");
    EXPECT_EQ(created, stamp("dcterms:modified"));
    // Stamps of this fixed-width form sort as text in the order of time, so string comparison is
    // enough.
    EXPECT_LE(before, created);
    EXPECT_LE(created, after);
}

// Independent readers, where installed (unzip, libxml2-utils, python3-docx).
TEST(DocxPackage, ReadersOpenARichDocument) {
    const std::string png = "data:image/png;base64,"s + kPNG;
    Doc d = docOf(R"({"title":"דוח","credit":"נוצר ב-Sorvel","blocks":[
        {"t":"h1","runs":[{"text":"כותרת"}]},
        {"t":"p","runs":[{"text":"שורה\nשנייה <&>","b":true,"color":"AA0000"},{"img":")" +
                  png + R"("}]},
        {"t":"table","head":true,"widths":[40,60],"rows":[[{"paras":[[{"text":"שם"}]]},{"paras":[[{"text":"סכום"}]]}],
                                                       [{"paras":[[{"text":"כהן"}]]}]]},
        {"t":"break"},{"t":"h2","runs":[{"text":"סוף"}]}]})");
    auto zip = makeDocx(d.Title, d.Credit, d.Blocks);
    ASSERT_TRUE(zip);
    std::string tmpl = (std::filesystem::temp_directory_path() / "sorvel-docx-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // tmpl then holds the real folder name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    std::filesystem::path dir = tmpl, file = dir / "rich.docx";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before any reader opens it.
    std::ofstream(file, std::ios::binary) << *zip;
    // Runs a shell command with both its outputs sent to a file, and returns the status with that
    // text. Each call overwrites the file, which is read back before the next call.
    auto run = [&](const std::string& cmd) {
        std::string out = (dir / "out.txt").string();
        int rc = std::system((cmd + " > " + out + " 2>&1").c_str());
        std::ifstream in(out);
        return std::pair{rc, std::string(std::istreambuf_iterator<char>(in), {})};
    };
    bool ranAny = false;

    if (std::filesystem::exists("/usr/bin/unzip")) {
        ranAny = true;
        auto [rc, out] = run("/usr/bin/unzip -t " + file.string());
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    }
    if (std::filesystem::exists("/usr/bin/xmllint")) {
        ranAny = true;
        for (auto& [name, data] : partsOf(*zip)) {
            // Pictures are not XML, so xmllint would reject them.
            if (name.starts_with("word/media/")) continue;
            std::ofstream(dir / "part.xml", std::ios::binary) << data;
            auto [rc, out] = run("/usr/bin/xmllint --noout " + (dir / "part.xml").string());
            EXPECT_EQ(rc, 0) << name << ": " << out;
        }
    }
    // Importing the module is itself the test for it: a missing python3 or a missing docx module
    // both give a non-zero status.
    if (run("/usr/bin/python3 -c 'import docx'").first == 0) {
        ranAny = true;
        std::ofstream(dir / "read.py") << R"(import docx, sys
d = docx.Document(sys.argv[1])
print("P|" + "|".join(p.text for p in d.paragraphs))
for t in d.tables:
    for row in t.rows:
        print("C|" + "|".join(c.text for c in row.cells))
print("I|%d" % len(d.inline_shapes))
print("F|" + d.sections[0].footer.paragraphs[0].text)
print("T|" + d.core_properties.title)
)";
        auto [rc, out] =
            run("/usr/bin/python3 " + (dir / "read.py").string() + " " + file.string());
        EXPECT_EQ(rc, 0) << out;
        // paragraphs lists only those of the body itself, so cell texts appear just in the C
        // lines. The second table row was given one cell, and the filled-up one reads as an empty
        // text after the bar.
        EXPECT_EQ(out,
                  // the spacing paragraph after the table, then the page break read as a line
                  "P|כותרת|שורה\nשנייה <&>||\n|סוף\n"
                  "C|שם|סכום\n"
                  "C|כהן|\n"
                  "I|1\n"
                  "F|נוצר ב-Sorvel\n"
                  "T|דוח\n");
    }
    // The folder goes before the skip, because GTEST_SKIP returns from the test at once.
    std::filesystem::remove_all(dir);
    if (!ranAny) GTEST_SKIP() << "none of unzip, xmllint, python3-docx is installed";
}

// Short rows are filled up to the widest: a small request must not grow into gigabytes.
TEST(DocxPackage, ABodyPastTheLimitFailsQuickly) {
    DocBlock t;
    t.T = "table";
    t.Rows.resize(200'000);
    // Only row 0 has cells, but the widest row sets the column count for all 200,000 rows.
    t.Rows[0].resize(5'000);  // a billion cells once filled up
    auto zip = makeDocx("", "", {t});
    EXPECT_FALSE(zip);
}

TEST(DocxZip, RoundTripsEmptyRepetitiveAndRandomEntries) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(3u << 20, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    std::string same(5u << 20, 'a');
    Zip zip;
    // add returns an error that converts to true on failure, so false is the good result here and
    // true is wanted for the late entry at the end.
    ASSERT_FALSE(zip.add("empty", ""));
    ASSERT_FALSE(zip.add("noise", noise));
    ASSERT_FALSE(zip.add("same", same));
    auto bytes = zip.close();
    ASSERT_TRUE(bytes);
    // Random bytes do not shrink and may even grow a little, so they are allowed their full size.
    // The 5 MiB of one letter must come down to less than one percent, about 52 KB, which also has
    // to cover all headers.
    EXPECT_LT(bytes->size(), noise.size() + same.size() / 100);
    auto entries = unzip(*bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "empty");
    EXPECT_EQ(entries[0].data, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(entries[1].data == noise);
    EXPECT_TRUE(entries[2].data == same);
    EXPECT_TRUE(zip.add("late", "x")) << "nothing is added after close";
}

// ---- the route, in-process against temporary HOME and XDG folders

class DocxRoute : public ::testing::Test {
protected:
    std::filesystem::path root, docs, exports, opened;

    // Gives each test its own home and XDG folders and an xdg-open that only notes what it was
    // asked to open. All of this must be in place before the route is called, as it works through
    // the environment.
    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "sorvel-docxr-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        for (auto [name, sub] : {std::pair{"HOME", "home"},
                                 {"XDG_DATA_HOME", "data"},
                                 {"XDG_CONFIG_HOME", "xdgconfig"},
                                 {"XDG_CACHE_HOME", "cache"}})
            setenv(name, (root / sub).c_str(), 1);
        std::filesystem::create_directories(root / "bin");
        opened = root / "opened.log";
        // The script appends its first argument as one line. It names /bin/sh in full and uses
        // just printf, a builtin in common shells, because PATH will hold no other folder.
        std::ofstream(root / "bin" / "xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
        std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        // Copied before PATH is changed, since setenv may invalidate what getenv returned.
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // PATH is replaced and not extended, so a real xdg-open on the machine cannot be found by
        // name.
        setenv("PATH", (root / "bin").c_str(), 1);
        docs = root / "home" / "Documents";
        exports = docs / "Sorvel";
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Calls the route function directly, without a server or socket in between. The body is passed
    // as raw text, so broken JSON can be sent too.
    Outcome post(std::string body) {
        Request r;
        r.method = "POST";
        r.path = "/api/docx";
        r.body = std::move(body);
        return docxRoute(r);
    }

    // The opener may still be running when the route returns, so the log is read again every 20 ms
    // until it has enough lines, for 200 rounds or about 4 seconds. Asking for 0 lines returns
    // after the first read, without a wait.
    std::vector<std::string> openedLines(std::size_t want) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            // Each round reads the log from its start, so lines from the round before must go or
            // they would count twice.
            lines.clear();
            std::ifstream in(opened);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }

    std::string savedPath;
};

TEST_F(DocxRoute, WritesNewFilesAndOpensThem) {
    // The keys are in mixed case, as the route's own keys are matched without case too. An empty
    // name leads to the default file name.
    const std::string body =
        R"({"Name":"","DOC":{"title":"t","blocks":[{"t":"p","runs":[{"text":"שלום"}]}]}})";
    std::vector<std::string> paths;
    // The same body twice must give a second file and not overwrite the first. The third name
    // contains a slash, and the last body is plain null, which stands for no name and an empty
    // document.
    for (std::string req : {body, body, R"({"name":"דוח/חודשי","doc":null})"s, "null"s}) {
        Outcome out = post(req);
        ASSERT_FALSE(out.error) << *out.error;
        ASSERT_TRUE(out.result);
        paths.push_back(json::parse(*out.result).at("path").get<std::string>());
    }
    EXPECT_EQ(paths[0], platform::u8string(exports / "Sorvel.docx"));
    EXPECT_EQ(paths[1], platform::u8string(exports / "Sorvel (2).docx"));
    // Only the folder is checked: the slash in the name must not lead into a subfolder.
    EXPECT_EQ(platform::u8path(paths[2]).parent_path(), exports);
    EXPECT_EQ(paths[3], platform::u8string(exports / "Sorvel (3).docx"));

    std::ifstream in(platform::u8path(paths[0]), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(partsOf(bytes)["word/document.xml"].find("שלום"), std::string::npos);
    // The opener must have been called once per request, with the returned path and in the same
    // order.
    EXPECT_EQ(openedLines(4), paths);
}

TEST_F(DocxRoute, BodyErrorsAndFailedSaves) {
    // Text that is empty or cut off, a wrong type at the top, and a wrong type deep in the tree
    // all give the same error text.
    for (std::string body : {"", "{", R"({"name":5})", R"([])", R"({"doc":[]})",
                             R"({"doc":{"blocks":[{"t":"table","widths":[50.5]}]}})"})
        EXPECT_EQ(post(body).error.text(), kBodyError) << body;

    // A body past the size limit fails to build; nothing is written.
    std::string wide = R"({"doc":{"blocks":[{"t":"table","rows":[[)";
    // The first row gets 4001 cells and 100,000 empty rows follow. Filled up to the widest, that
    // would be about 400 million cells from a request of only a few hundred kilobytes.
    for (int i = 0; i < 4000; ++i) wide += "{},";
    wide += "{}]";
    for (int i = 0; i < 100'000; ++i) wide += ",[]";
    wide += "]}]}}";
    EXPECT_EQ(post(wide).error.text(), kDocxSaveFailed);
    EXPECT_FALSE(std::filesystem::exists(exports / "Sorvel.docx"));

    // Documents is a regular file: the export folder cannot be made.
    std::filesystem::create_directories(root / "home");
    // Opening this path as a file works only while no Documents folder exists, so it relies on the
    // failed build above having created none.
    std::ofstream(docs) << "a file";
    EXPECT_EQ(post(R"({"name":"a","doc":{}})").error.text(), kDocxSaveFailed);
    // Asks for 0 lines, so the log is read once as it is at this moment.
    EXPECT_TRUE(openedLines(0).empty()) << "nothing opened after a failure";
}

}  // namespace
