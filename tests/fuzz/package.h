/*
 * Two separate readers that report through check and keep no state between calls. An archive is
 * located from its end record, then its local entries and directory records are walked in step,
 * and each packed body is inflated into an owned copy. An XML document is split at each "<", with
 * a stack of open tags deciding what may follow; text between tags and attribute values go through
 * the same reference check. Code after a check takes its condition as true, including for bounds.
 */
#pragma once
// What the fuzzers of the packages share: the ZIP container read back entry by entry against its
// central directory, and XML checked for the form our writers give it.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace fuzz {

// Little-endian, built byte by byte so that host order and alignment do not matter: bytes 50 4b
// give 0x4b50. The casts keep bytes from 0x80 up from turning negative.
inline std::uint32_t get16(std::string_view s, std::size_t at) {
    check(at + 2 <= s.size(), "a ZIP field past the end");
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
inline std::uint32_t get32(std::string_view s, std::size_t at) {
    return get16(s, at) | get16(s, at + 2) << 16;
}

inline std::string inflateRaw(std::string_view packed, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate: a ZIP entry has no zlib header or trailer.
    check(inflateInit2(&z, -MAX_WBITS) == Z_OK, "inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(size);
    // One call is enough, since all the input and room for the recorded size are there; a stream
    // that yields more does not reach Z_STREAM_END.
    int rc = inflate(&z, Z_FINISH);
    // Output left over means the recorded size is too large; input left over means bytes behind
    // the end of the stream.
    bool whole = rc == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    check(whole, "an entry does not inflate to its recorded size");
    return out;
}

struct Entry {
    std::string name, data;
};

// The entries in archive order, each checked against the central directory.
inline std::vector<Entry> unzip(std::string_view zip) {
    check(zip.size() >= 22, "no end record");
    // 22 bytes is an end record without a comment, so an archive that carries one fails the
    // signature check.
    std::size_t end = zip.size() - 22;
    check(get32(zip, end) == 0x06054b50, "the archive does not end with its end record");
    std::size_t count = get16(zip, end + 10), dirSize = get32(zip, end + 12),
                dirAt = get32(zip, end + 16);
    check(dirAt + dirSize == end, "the central directory does not meet the end record");
    std::vector<Entry> entries;
    // at walks the local entries from the start, rec the directory. Each record must point at
    // exactly at, so entries can neither overlap, leave gaps nor come in another order.
    std::size_t at = 0, rec = dirAt;
    for (std::size_t i = 0; i < count; ++i) {
        check(get32(zip, rec) == 0x02014b50, "a central record's signature");
        check(get32(zip, rec + 42) == at, "a central record points elsewhere");
        check(get32(zip, at) == 0x04034b50, "a local header's signature");
        check(get16(zip, at + 8) == 8, "an entry that is not deflated");
        std::uint32_t crc = get32(zip, at + 14), packed = get32(zip, at + 18),
                      size = get32(zip, at + 22);
        std::size_t nameLen = get16(zip, at + 26), extra = get16(zip, at + 28);
        check(get32(zip, rec + 16) == crc && get32(zip, rec + 20) == packed &&
                  get32(zip, rec + 24) == size && get16(zip, rec + 28) == nameLen,
              "central record and local header disagree");
        // With a five-byte name and no extra field, the data begins 35 bytes after the local
        // header.
        std::size_t dataAt = at + 30 + nameLen + extra;
        check(dataAt + packed <= dirAt, "an entry runs into the central directory");
        Entry e{std::string(zip.substr(at + 30, nameLen)),
                inflateRaw(zip.substr(dataAt, packed), size)};
        check(zip.substr(rec + 46, nameLen) == e.name, "central and local names differ");
        check(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                    static_cast<uInt>(e.data.size())) == crc,
              "an entry's checksum");
        entries.push_back(std::move(e));
        at = dataAt + packed;
        // A record's length varies with its name, extra field and comment; the last two are
        // skipped unread.
        rec += 46 + nameLen + get16(zip, rec + 30) + get16(zip, rec + 32);
    }
    // With a count of zero this holds only if the archive is nothing but its end record.
    check(at == dirAt && rec == end, "bytes between the entries or records");
    return entries;
}

inline bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}
inline bool nameChar(char c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Returns the index just past the name, which has at least one character. Only ASCII names pass.
inline std::size_t name(std::string_view x, std::size_t i) {
    check(i < x.size() && nameStart(x[i]), "an XML name");
    while (i < x.size() && nameChar(x[i])) ++i;
    return i;
}

// Character data or an attribute value: every "&" begins a reference, and no "<".
inline void chars(std::string_view s) {
    check(s.find('<') == std::string_view::npos, "a \"<\" in character data");
    for (auto amp = s.find('&'); amp != std::string_view::npos; amp = s.find('&', amp + 1)) {
        auto semi = s.find(';', amp);
        check(semi != std::string_view::npos, "an unfinished reference");
        // For "&amp;" at 0, semi is 4 and ref is "amp".
        std::string_view ref = s.substr(amp + 1, semi - amp - 1);
        bool known = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
        if (!known && ref.starts_with("#x"))
            known =
                ref.size() > 2 && ref.find_first_not_of("0123456789abcdefABCDEF", 2) == ref.npos;
        else if (!known && ref.starts_with("#"))
            known = ref.size() > 1 && ref.find_first_not_of("0123456789", 1) == ref.npos;
        check(known, "an unknown reference");
    }
}

// Well-formed XML as the writer makes it: a declaration, one root, elements with quoted
// attributes, no comments, processing instructions or sections of other kinds.
inline void wellFormed(std::string_view x) {
    check(fuzz::utf8(x), "XML that is not UTF-8");
    for (unsigned char c : x)
        check(c >= 0x20 || c == '\t' || c == '\n' || c == '\r', "a control character in XML");
    check(fuzz::count(x, "\xEF\xBF\xBE") + fuzz::count(x, "\xEF\xBF\xBF") == 0,
          "a non-character in XML");
    check(x.starts_with("<?xml "), "no XML declaration");
    std::size_t i = x.find("?>");
    check(i != x.npos, "an unfinished declaration");
    i += 2;
    // Names of the open elements, innermost last, as views into x.
    std::vector<std::string_view> open;
    int roots = 0;
    while (i < x.size()) {
        auto lt = x.find('<', i);
        std::string_view text = x.substr(i, lt == x.npos ? x.npos : lt - i);
        if (open.empty())
            check(text.find_first_not_of(" \t\r\n") == text.npos, "text outside the root");
        else
            chars(text);
        if (lt == x.npos) break;
        i = lt + 1;
        if (i < x.size() && x[i] == '/') {
            std::size_t e = name(x, i + 1);
            check(!open.empty() && open.back() == x.substr(i + 1, e - i - 1),
                  "a closing tag that does not match");
            open.pop_back();
            check(e < x.size() && x[e] == '>', "an unfinished closing tag");
            i = e + 1;
            continue;
        }
        // A comment, section or processing instruction fails here, as "!" and "?" cannot start a
        // name.
        std::size_t e = name(x, i);
        std::string_view tag = x.substr(i, e - i);
        if (open.empty()) ++roots;
        std::vector<std::string_view> attrs;
        for (;;) {
            // Where the spaces begin, so that a="1"b="2" is caught. Only the space character
            // separates attributes.
            std::size_t s = e;
            while (e < x.size() && x[e] == ' ') ++e;
            check(e < x.size(), "an unfinished tag");
            if (x[e] == '>' || x.substr(e, 2) == "/>") break;
            check(e > s, "attributes without space between them");
            std::size_t ne = name(x, e);
            std::string_view attr = x.substr(e, ne - e);
            for (auto a : attrs) check(a != attr, "an attribute given twice");
            attrs.push_back(attr);
            check(x.substr(ne, 2) == "=\"", "an attribute value that is not quoted");
            auto q = x.find('"', ne + 2);
            check(q != x.npos, "an unfinished attribute value");
            chars(x.substr(ne + 2, q - ne - 2));
            e = q + 1;
        }
        // Otherwise the tag ended in "/>": it is two characters long and leaves nothing open.
        if (x[e] == '>') {
            open.push_back(tag);
            i = e + 1;
        } else {
            i = e + 2;
        }
    }
    check(open.empty(), "elements left open");
    check(roots == 1, "not exactly one root element");
}

}  // namespace fuzz
