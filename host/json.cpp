// The scanner, the decoder to nlohmann values, the compactor, the writer and the typed readers.

#include "json.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace json {
namespace {

using Object = Value::object_t;
using Slots = Object::Container;  // the ordered map's own vector: appends without a key search

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline const char* skipWs(const char* p, const char* end) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' &&
           (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    return p;
}

using ByteTable = std::array<bool, 256>;

// Bytes that end a run of plain string content while validating.
constexpr ByteTable kStringStop = [] {
    ByteTable t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

// Eight bytes at a time: a bit set in the high bit of each byte that is '"', '\\' or below 0x20.
// Only the lowest set bit is exact, which is the one we use. Most of a ledger is plain text, so
// this decides the validator's speed.
inline std::uint64_t stopBits(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    return below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1) | below(w, 0x20);
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// The place of t's lowest set bit; t is not 0. Written out on x86-64, where the compiler's own adds
// two steps to every token of the walk: a zeroing only some older processors gain from, and the
// widening of a result that is already wide.
inline std::uint64_t lowestBit(std::uint64_t t) {
#if defined(__x86_64__) && defined(__GNUC__)
    std::uint64_t k;
    asm("rep bsfq %1, %0" : "=r"(k) : "r"(t));
    return k;
#else
    return static_cast<std::uint64_t>(std::countr_zero(t));
#endif
}

// Eight bytes from p, the first in the lowest place.
inline std::uint64_t load64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) w = std::byteswap(w);
    return w;
}

// From a backslash in string content to the byte after its escape, or nullptr when it is not one.
inline const char* skipEscape(const char* p, const char* end) {
    if (++p == end) return nullptr;
    switch (*p) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return p + 1;
        case 'u':
            if (end - p < 5 || hexValue(p[1]) < 0 || hexValue(p[2]) < 0 || hexValue(p[3]) < 0 ||
                hexValue(p[4]) < 0)
                return nullptr;
            return p + 5;
        default:
            return nullptr;
    }
}

// From just after an opening quote to the closing quote, or nullptr when the string is malformed.
// Bytes that are not UTF-8 are let through: they are replaced where text is decoded or written.
[[gnu::always_inline]] inline const char* skipString(const char* p, const char* end) {
    for (;;) {
        for (;;) {
            if (end - p < 8) {
                while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
                if (p == end) return nullptr;
                break;
            }
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if constexpr (std::endian::native != std::endian::little) w = std::byteswap(w);
            if (std::uint64_t stop = stopBits(w)) {
                p += std::countr_zero(stop) / 8;
                break;
            }
            p += 8;
        }
        if (*p == '"') return p;
        if (*p != '\\') return nullptr;  // a raw control character
        if (!(p = skipEscape(p, end))) return nullptr;
    }
}

// Greedy, as a streaming reader takes it: "01" is the number 0 followed by other text.
inline const char* skipNumber(const char* p, const char* end) {
    if (*p == '-' && ++p == end) return nullptr;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        do ++p;
        while (p < end && isDigit(*p));
    } else {
        return nullptr;
    }
    if (p < end && *p == '.') {
        if (++p == end || !isDigit(*p)) return nullptr;
        do ++p;
        while (p < end && isDigit(*p));
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        if (++p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return nullptr;
        do ++p;
        while (p < end && isDigit(*p));
    }
    return p;
}

// Whole numbers as a ledger writes them, amounts and counts of fewer than eight digits, told from
// one word; any other number, and one near the end of the text, the byte-wise way.
inline const char* skipNumberFast(const char* p, const char* end) {
    if (end - p >= 8 && isDigit(*p)) {
        const std::uint64_t w = load64(p) ^ (kOnes * '0');
        // The high bit of each byte that is no digit; only the lowest is exact.
        if (const std::uint64_t other = ((w + kOnes * 0x76) | w) & kHighs) {
            const char* e = p + std::countr_zero(other) / 8;
            if (*e != '.' && (*e | 0x20) != 'e') return *p == '0' ? p + 1 : e;
        }
    }
    return skipNumber(p, end);
}

// Which containers are open, one bit each: no recursion and little memory, however deep the text.
// The innermost 64 levels stay in one word, so brackets cost no memory traffic.
class Nest {
public:
    bool empty() const { return n_ == 0; }
    bool inObject() const { return bits_ & 1; }
    void push(bool object) {
        if (n_ == 64) [[unlikely]]
            spill();
        bits_ = (bits_ << 1) | object;
        ++n_;
    }
    void pop() {
        bits_ >>= 1;
        if (--n_ == 0 && !outer_.empty()) [[unlikely]]
            refill();
    }

private:
    [[gnu::noinline]] void spill() {
        outer_.push_back(bits_);
        n_ = 0;
    }
    [[gnu::noinline]] void refill() {
        bits_ = outer_.back();
        outer_.pop_back();
        n_ = 64;
    }

    std::uint64_t bits_ = 0;
    int n_ = 0;
    std::vector<std::uint64_t> outer_;
};

// String content up to its closing quote, or nullptr: a sink that has its own `scanString` checks
// strings as it reads them, in the same pass.
template <class Sink>
[[gnu::always_inline]] inline const char* scanString(const char* p, const char* end, Sink& sink) {
    if constexpr (requires { sink.scanString(p, end); })
        return sink.scanString(p, end);
    else
        return skipString(p, end);
}

// One value from p (white space first allowed); the end of the value, or nullptr. The sink hears
// each token: open/close with the bracket's position, key/string with the content between the
// quotes (already checked), number/literal with their bytes.
template <class Sink>
const char* scanValue(const char* p, const char* end, Sink& sink) {
    Nest nest;
    const char* b;
value:
    p = skipWs(p, end);
    if (p == end) return nullptr;
    switch (*p) {
        case '{':
            sink.open(p);
            p = skipWs(p + 1, end);
            if (p < end && *p == '}') {
                sink.close(p++);
                goto after;
            }
            nest.push(true);
            goto key;
        case '[':
            sink.open(p);
            p = skipWs(p + 1, end);
            if (p < end && *p == ']') {
                sink.close(p++);
                goto after;
            }
            nest.push(false);
            goto value;
        case '"':
            b = ++p;
            if (!(p = scanString(p, end, sink))) return nullptr;
            sink.string(b, p++);
            goto after;
        case 't':
            if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return nullptr;
            sink.literal(p, p + 4);
            p += 4;
            goto after;
        case 'f':
            if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return nullptr;
            sink.literal(p, p + 5);
            p += 5;
            goto after;
        case 'n':
            if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return nullptr;
            sink.literal(p, p + 4);
            p += 4;
            goto after;
        default:
            b = p;
            if (!(p = skipNumber(p, end))) return nullptr;
            sink.number(b, p);
            goto after;
    }
key:
    p = skipWs(p, end);
    if (p == end || *p != '"') return nullptr;
    b = ++p;
    if (!(p = scanString(p, end, sink))) return nullptr;
    sink.key(b, p++);
    p = skipWs(p, end);
    if (p == end || *p != ':') return nullptr;
    sink.colon(p++);
    goto value;
after:
    if (nest.empty()) return p;
    p = skipWs(p, end);
    if (p == end) return nullptr;
    if (*p == ',') {
        sink.comma(p++);
        if (nest.inObject()) goto key;
        goto value;
    }
    if (*p != (nest.inObject() ? '}' : ']')) return nullptr;
    sink.close(p++);
    nest.pop();
    goto after;
}

struct NoSink {
    void open(const char*) {}
    void close(const char*) {}
    void comma(const char*) {}
    void colon(const char*) {}
    void key(const char*, const char*) {}
    void string(const char*, const char*) {}
    void number(const char*, const char*) {}
    void literal(const char*, const char*) {}
};

// The whole text as one value with white space around it.
template <class Sink>
bool scanWhole(std::string_view text, Sink& sink) {
    const char* end = text.data() + text.size();
    const char* p = scanValue(text.data(), end, sink);
    return p && skipWs(p, end) == end;
}

// Length of the well-formed UTF-8 sequence at p, or 0 with `bad` set to the length of its longest
// ill-formed beginning, which becomes one U+FFFD (the usual "maximal subpart" rule).
inline std::size_t utf8Length(const char* s, const char* end, std::size_t& bad) {
    auto p = reinterpret_cast<const unsigned char*>(s);
    unsigned c = p[0];
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i < n && s + i < end; ++i) {
        if (p[i] < lo || p[i] > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    if (i == n) return n;
    bad = i;
    return 0;
}

void putUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

inline std::uint32_t hex4(const char* p) {
    return (hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]);
}

// The text of checked string content (between the quotes): escapes resolved, surrogate pairs
// joined, lone surrogates and bytes that are not UTF-8 as U+FFFD.
std::string decode(const char* p, const char* end) {
    std::string out;
    out.reserve(end - p);
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<unsigned char>(*p) < 0x80 && *p != '\\') ++p;
        out.append(run, p);
        if (p == end) break;
        if (*p != '\\') {
            std::size_t bad, n = utf8Length(p, end, bad);
            if (n) {
                out.append(p, n);
                p += n;
            } else {
                out += kReplacement;
                p += bad;
            }
            continue;
        }
        char c = p[1];
        p += 2;
        switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = hex4(p);
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    std::uint32_t low = hex4(p + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                putUtf8(out, cp);
                break;
            }
            default:
                out += c;  // '"', '\\', '/'
        }
    }
    return out;
}

// Bytes that page-safe output must look at: in checked string content, whose escapes stay as
// written, and in any text, which gets JSON's own escapes too.
constexpr ByteTable kRawSafeStop = [] {
    ByteTable t{};
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    t['<'] = t['>'] = t['&'] = true;
    return t;
}();
constexpr ByteTable kTextSafeStop = [] {
    ByteTable t = kRawSafeStop;
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

}  // namespace

void putEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 15];
    }
}

namespace {

// Any text as the content of a page-safe JSON string.
void putText(std::string& out, const char* p, const char* end) {
    while (p < end) {
        const char* run = p;
        while (p < end && !kTextSafeStop[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, p);
        if (p == end) break;
        auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            std::size_t bad, n = utf8Length(p, end, bad);
            if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
                (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8) {
                out += static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
            } else if (n) {
                out.append(p, n);
            } else {
                out += kReplacement;
                n = bad;
            }
            p += n;
            continue;
        }
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                putEscape(out, c);
        }
        ++p;
    }
}

// Sixteen bytes as the compiler's portable vectors (SSE2 on x86-64, the least any build targets).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Lanes16 = signed char __attribute__((vector_size(16)));  // a comparison's lanes: -1 or 0

// One bit a lane, lane 0 lowest.
inline unsigned laneBits(Lanes16 m) {
#if defined(__SSE2__)
    using Chars16 = char __attribute__((vector_size(16)));
    return unsigned(__builtin_ia32_pmovmskb128(Chars16(m)));
#else
    // A multiply gathers each byte's high bit into the top byte.
    std::uint64_t half[2];
    std::memcpy(half, &m, 16);
    constexpr std::uint64_t highs = 0x8080808080808080ull, gather = 0x0002040810204081ull;
    return unsigned((half[0] & highs) * gather >> 56) | unsigned((half[1] & highs) * gather >> 56)
                                                            << 8;
#endif
}

inline Bytes16 load16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    return v;
}

// ---- the check, sixty-four bytes at a time ----

constexpr std::uint64_t kEvenBits = 0x5555555555555555ull, kOddBits = ~kEvenBits;
constexpr std::size_t kBlock = 64;
constexpr std::size_t kLookahead = 5;  // a \u escape at a block's end has its digits past it

// A bit per byte of a block, lowest first.
struct Classes {
    std::uint64_t quote = 0, backslash = 0, control = 0, space = 0, structure = 0;
    // Only when watching for plain text: "<" ">" "&", bytes from 0x80, continuation bytes and the
    // leads of two-byte sequences.
    std::uint64_t unsafe = 0, high = 0, cont = 0, lead2 = 0;
};

inline std::uint64_t bits64(Lanes16 a, Lanes16 b, Lanes16 c, Lanes16 d) {
    return std::uint64_t(laneBits(a)) | std::uint64_t(laneBits(b)) << 16 |
           std::uint64_t(laneBits(c)) << 32 | std::uint64_t(laneBits(d)) << 48;
}

inline Lanes16 structural(Bytes16 v) {
    const Bytes16 folded = v | 0x20;  // '[' and ']' fold onto '{' and '}'
    return (folded == '{') | (folded == '}') | (v == ':') | (v == ',');
}

// '<' and '>' are the only bytes that become '>' with bit 1 set.
inline Lanes16 unsafeBytes(Bytes16 v) { return ((v | 2) == '>') | (v == '&'); }
// From 0x80 on, bytes compare as signed: one comparison for continuation bytes, two for leads.
inline Lanes16 contBytes(Bytes16 v) { return Lanes16(v) < -64; }
inline Lanes16 lead2Bytes(Bytes16 v) { return (Lanes16(v) > -63) & (Lanes16(v) < -32); }
inline bool anyLane(Lanes16 m) { return laneBits(m) != 0; }

// Control bytes, backslashes and, when watching, "<" ">" "&" and bytes from 0x80 on come in few
// blocks of most texts: one test tells a block has none.
template <bool Watch>
inline Classes classify(const char* p) {
    const Bytes16 a = load16(p), b = load16(p + 16), c = load16(p + 32), d = load16(p + 48);
    Classes k;
    k.quote = bits64(a == '"', b == '"', c == '"', d == '"');
    k.structure = bits64(structural(a), structural(b), structural(c), structural(d));
    k.space = bits64(a == ' ', b == ' ', c == ' ', d == ' ');
    auto rare = [](Bytes16 v) {
        if constexpr (Watch)
            return (v < 0x20) | (v == '\\') | unsafeBytes(v);
        else
            return (v < 0x20) | (v == '\\');
    };
    if (anyLane(rare(a) | rare(b) | rare(c) | rare(d))) [[unlikely]] {
        k.control = bits64(a < 0x20, b < 0x20, c < 0x20, d < 0x20);
        if (k.control) {
            auto other = [](Bytes16 v) { return (v == '\n') | (v == '\r') | (v == '\t'); };
            k.space |= bits64(other(a), other(b), other(c), other(d));
        }
        k.backslash = bits64(a == '\\', b == '\\', c == '\\', d == '\\');
        if constexpr (Watch)
            k.unsafe = bits64(unsafeBytes(a), unsafeBytes(b), unsafeBytes(c), unsafeBytes(d));
    }
    if constexpr (Watch) {
        if (anyLane(Lanes16(a | b | c | d))) {                                // a high bit anywhere
            k.high = bits64(Lanes16(a), Lanes16(b), Lanes16(c), Lanes16(d));  // the sign bits
            k.cont = bits64(contBytes(a), contBytes(b), contBytes(c), contBytes(d));
            k.lead2 = bits64(lead2Bytes(a), lead2Bytes(b), lead2Bytes(c), lead2Bytes(d));
        }
    }
    return k;
}

// The bytes a backslash escapes: each run of backslashes escapes every second byte from its
// second on, and the byte after it when the run is odd. `carry` is 1 when the block's first byte
// is escaped from the block before, and becomes so for the next.
inline std::uint64_t escapedBytes(std::uint64_t backslash, std::uint64_t& carry) {
    if (!(backslash | carry)) return 0;
    const std::uint64_t b = backslash & ~carry;  // an escaped backslash escapes nothing
    const std::uint64_t starts = b & ~(b << 1);
    // Adding at a run's start carries to the byte after it; its place says whether the run was odd.
    const std::uint64_t evenEnds = (b + (starts & kEvenBits)) & ~b;
    std::uint64_t oddSum;
    const bool out = __builtin_add_overflow(b, starts & kOddBits, &oddSum);
    const std::uint64_t oddEnds = oddSum & ~b;
    const std::uint64_t escaped = (evenEnds & kOddBits) | (oddEnds & kEvenBits) | carry;
    carry = out;
    return escaped;
}

// Bit i: the parity of bits 0 to i, which is 1 from an opening quote up to its closing one.
inline std::uint64_t prefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// What may follow a number or literal inside a container.
constexpr ByteTable kAfterScalar = [] {
    ByteTable t{};
    t[' '] = t['\n'] = t['\r'] = t['\t'] = t[','] = t[']'] = t['}'] = true;
    return t;
}();

// Bytes that end a run of number or literal bytes outside strings.
constexpr ByteTable kEndsScalar = [] {
    ByteTable t{};
    t[' '] = t['\n'] = t['\r'] = t['\t'] = t[','] = t[':'] = t['"'] = true;
    t['['] = t[']'] = t['{'] = t['}'] = true;
    return t;
}();

// The bytes of string content the compact writer stops at: the end of plain ASCII.
inline Lanes16 asciiStops(Bytes16 v) {
    return (v < 0x20) | (v >= 0x80) | (v == '"') | (v == '\\') | (v == '<') | (v == '>') |
           (v == '&');
}

// Of sixteen bytes of string content, those the compact writer must look at, one bit each, lowest
// first: bytes that are not plain, and leads whose second byte is not plain. Plain is what needs
// nothing: printable ASCII but quote, backslash and < > &, and each byte of a two-byte UTF-8
// sequence (Hebrew, the bulk of a ledger's text). A lead in the last place is left for the next
// block: `step` is then 15.
struct Block {
    unsigned work;
    int step;
};

inline Block utf8Block(Bytes16 v) {
    const Lanes16 stops = asciiStops(v) & (v < 0x80);
    const Lanes16 cont = (v >= 0x80) & (v < 0xC0);
    const Lanes16 lead2 = (v >= 0xC2) & (v < 0xE0);
    const Lanes16 bad = (v >= 0xC0) & ~lead2;  // C0 C1 (overlong) and the longer sequences' leads
    const Lanes16 last{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
    const Lanes16 leads = lead2 & ~last;
    // __builtin_shufflevector rather than GCC's own __builtin_shuffle: clang has only this one.
    const Lanes16 after = __builtin_shufflevector(leads, Lanes16{}, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                  9, 10, 11, 12, 13, 14);
    const Lanes16 problem = stops | bad | (cont ^ after);
    const Lanes16 next = __builtin_shufflevector(problem, Lanes16{}, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                 11, 12, 13, 14, 15, 16);
    return {laneBits(problem | (leads & next)), 16 - int(laneBits(lead2 & last) >> 15)};
}

// Bytes the compact writer looks at one by one in the last few bytes of a text.
constexpr ByteTable kCompactStop = [] {
    ByteTable t = kStringStop;
    for (int c = 0x80; c < 0x100; ++c) t[c] = true;
    t['<'] = t['>'] = t['&'] = true;
    return t;
}();

// Compacts in the text's own buffer: strings are checked as they are made safe, and bytes are moved
// in runs, broken only by dropped white space and by changed string bytes, so input that is already
// compact and page-safe is read once and moved at most once. Output is written behind the scan,
// never over bytes not yet read; once an escape would overtake the scan, the rest of the output
// goes to `spill`.
struct CompactSink {
    char* w;           // where the next byte of output goes, while not spilling
    const char* from;  // the start of bytes kept but not yet moved
    const char* at;    // the end of the last token
    const char* end;   // the end of the input
    std::string spill{};
    bool spilling = false;

    void put(const char* b, const char* e) {
        if (spilling) {
            spill.append(b, e);
        } else {
            if (w != b) std::memmove(w, b, static_cast<std::size_t>(e - b));
            w += e - b;
        }
    }
    void token(const char* b, const char* e) {
        if (b != at) {
            put(from, at);
            from = b;
        }
        at = e;
    }
    void finish(std::string& text) {
        put(from, at);
        text.resize(static_cast<std::size_t>(w - text.data()));
        text += spill;
    }
    // `with` takes the place of the bytes from b to e.
    void replace(const char* b, const char* e, std::string_view with) {
        put(from, b);
        if (!spilling && w + with.size() > e) {
            spilling = true;
            spill.reserve(static_cast<std::size_t>(end - e) + 4096);
        }
        if (spilling) {
            spill += with;
        } else {
            std::memcpy(w, with.data(), with.size());
            w += with.size();
        }
        from = e;
    }

    void open(const char* p) { token(p, p + 1); }
    void close(const char* p) { token(p, p + 1); }
    void comma(const char* p) { token(p, p + 1); }
    void colon(const char* p) { token(p, p + 1); }
    void key(const char*, const char* e) { at = e + 1; }
    void string(const char*, const char* e) { at = e + 1; }
    void number(const char* b, const char* e) { token(b, e); }
    void literal(const char* b, const char* e) { token(b, e); }

    // From just after an opening quote to the closing quote, or nullptr when malformed; what must
    // change on the way out is replaced here.
    [[gnu::always_inline]] const char* scanString(const char* p, const char* end) {
        token(p - 1, p);
        for (;;) {
            for (;;) {
                if (end - p < 16) {
                    while (p < end && !kCompactStop[static_cast<unsigned char>(*p)]) ++p;
                    if (p == end) return nullptr;
                    break;
                }
                // Ids, dates and kinds: ASCII up to the closing quote, told on the short path.
                Bytes16 v = load16(p);
                unsigned stops = laneBits(asciiStops(v));
                if (stops & -stops & laneBits(v == '"')) return p + std::countr_zero(stops);
                Block block = utf8Block(v);
                if (block.work) {
                    p += std::countr_zero(block.work);
                    break;
                }
                p += block.step;
            }
            if (*p == '"') return p;
            if (!(p = act(p, end))) return nullptr;
        }
    }

    // The byte at p is one to act on and not the closing quote: the end of what it starts, or
    // nullptr when the string is malformed there.
    [[gnu::noinline]] const char* act(const char* p, const char* end) {
        auto c = static_cast<unsigned char>(*p);
        if (c == '\\') return skipEscape(p, end);
        if (c < 0x20) return nullptr;
        if (c < 0x80) {
            replace(p, p + 1, c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
            return p + 1;
        }
        std::size_t bad, n = utf8Length(p, end, bad);
        if (n == 3 && c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xA8)
            replace(p, p + 3, p[2] == '\xA8' ? "\\u2028" : "\\u2029");
        else if (!n)
            replace(p, p + (n = bad), kReplacement);
        return p + n;
    }
};

// Records the members of the top-level value when it is an object.
struct MemberSink {
    std::vector<Member>& out;
    std::size_t depth = 0;
    bool object = false;
    const char* start = nullptr;

    bool atTop() const { return depth == 1 && object; }
    void open(const char* p) {
        if (depth == 0) object = *p == '{';
        if (atTop()) start = p;
        ++depth;
    }
    void close(const char* p) {
        --depth;
        if (atTop()) out.back().value = {start, static_cast<std::size_t>(p + 1 - start)};
    }
    void comma(const char*) {}
    void colon(const char*) {}
    void key(const char* b, const char* e) {
        if (atTop()) out.push_back({decode(b, e), {}});
    }
    void string(const char* b, const char* e) { scalar(b - 1, e + 1); }
    void number(const char* b, const char* e) { scalar(b, e); }
    void literal(const char* b, const char* e) { scalar(b, e); }
    void scalar(const char* b, const char* e) {
        if (atTop()) out.back().value = {b, static_cast<std::size_t>(e - b)};
    }
};

// The decimal exponent of a number's leading digit, roughly: tells overflow from underflow.
long long magnitude(const char* p, const char* end) {
    if (*p == '-') ++p;
    long long intDigits = 0, fracZeros = 0;
    while (p < end && *p == '0') ++p;
    for (; p < end && isDigit(*p); ++p) ++intDigits;
    if (p < end && *p == '.') {
        ++p;
        if (intDigits == 0)
            for (; p < end && *p == '0'; ++p) ++fracZeros;
        while (p < end && isDigit(*p)) ++p;
    }
    long long exp = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        for (; p < end; ++p) exp = std::min(exp * 10 + (*p - '0'), 1'000'000'000LL);
        if (neg) exp = -exp;
    }
    return (intDigits > 0 ? intDigits - 1 : -(fracZeros + 1)) + exp;
}

Value number(const char* b, const char* e) {
    bool integral = true;
    for (const char* p = b; p < e; ++p)
        if (*p == '.' || *p == 'e' || *p == 'E') integral = false;
    if (integral) {
        std::int64_t i;
        if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return i;
        std::uint64_t u;
        if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) return u;
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
        d = magnitude(b, e) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        if (*b == '-') d = -d;
    }
    return d;
}

// Of keys that repeat exactly, the last stays at its own place, so that a walk in order meets each
// key's winning value where the document last gave it.
void dropRepeats(Object& obj) {
    auto& slots = static_cast<Slots&>(obj);
    std::size_t n = slots.size();
    if (n < 2) return;
    std::vector<bool> drop(n);
    bool any = false;
    if (n <= 16) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n && !drop[i]; ++j)
                if (slots[i].first == slots[j].first) drop[i] = any = true;
    } else {
        std::unordered_map<std::string_view, std::size_t> last;
        last.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto [it, fresh] = last.try_emplace(slots[i].first, i);
            if (!fresh) {
                drop[it->second] = any = true;
                it->second = i;
            }
        }
    }
    if (!any) return;
    Object kept;
    auto& keptSlots = static_cast<Slots&>(kept);
    keptSlots.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!drop[i]) keptSlots.emplace_back(slots[i].first, std::move(slots[i].second));
    obj = std::move(kept);
}

struct TreeSink {
    Value root;
    std::vector<Value*> open_;  // the containers being filled, innermost last
    std::string key_;
    int skip_ = 0;  // inside a container cut for depth: how many levels

    Value* place(Value&& v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        Value& top = *open_.back();
        if (top.is_array()) {
            auto& a = top.get_ref<Value::array_t&>();
            a.push_back(std::move(v));
            return &a.back();
        }
        auto& slots = static_cast<Slots&>(top.get_ref<Object&>());
        slots.emplace_back(std::move(key_), std::move(v));
        return &slots.back().second;
    }
    void open(const char* p) {
        if (skip_) {
            ++skip_;
        } else if (open_.size() >= static_cast<std::size_t>(kTreeDepth)) {
            place(nullptr);
            skip_ = 1;
        } else {
            open_.push_back(place(*p == '{' ? Value::object() : Value::array()));
        }
    }
    void close(const char*) {
        if (skip_) {
            --skip_;
            return;
        }
        if (open_.back()->is_object()) dropRepeats(open_.back()->get_ref<Object&>());
        open_.pop_back();
    }
    void comma(const char*) {}
    void colon(const char*) {}
    void key(const char* b, const char* e) {
        if (!skip_) key_ = decode(b, e);
    }
    void string(const char* b, const char* e) {
        if (!skip_) place(decode(b, e));
    }
    void number(const char* b, const char* e) {
        if (!skip_) place(json::number(b, e));
    }
    void literal(const char* b, const char*) {
        if (skip_) return;
        if (*b == 'n')
            place(nullptr);
        else
            place(*b == 't');
    }
};

void putDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
    // Written back, 50.0 must stay a double, as the tree held it.
    if (std::string_view(buf, r.ptr - buf).find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

template <class Int>
void putInt(std::string& out, Int i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

void put(std::string& out, const Value& v, int depth) {
    using T = Value::value_t;
    switch (v.type()) {
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            putInt(out, v.get<std::int64_t>());
            return;
        case T::number_unsigned:
            putInt(out, v.get<std::uint64_t>());
            return;
        case T::number_float:
            putDouble(out, v.get<double>());
            return;
        case T::string: {
            auto& s = v.get_ref<const std::string&>();
            out += '"';
            putText(out, s.data(), s.data() + s.size());
            out += '"';
            return;
        }
        case T::array:
        case T::object:
            if (depth >= 2 * kTreeDepth) break;  // a tree no parse made, deep past any record
            if (v.is_array()) {
                out += '[';
                bool first = true;
                for (auto& e : v.get_ref<const Value::array_t&>()) {
                    if (!first) out += ',';
                    first = false;
                    put(out, e, depth + 1);
                }
                out += ']';
            } else {
                out += '{';
                bool first = true;
                for (auto& [k, e] : v.get_ref<const Object&>()) {
                    if (!first) out += ',';
                    first = false;
                    out += '"';
                    putText(out, k.data(), k.data() + k.size());
                    out += "\":";
                    put(out, e, depth + 1);
                }
                out += '}';
            }
            return;
        default:
            break;  // null, and kinds JSON has no text for
    }
    out += "null";
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The field for a typed read: false when obj cannot be a record at all.
bool lookup(const Value& obj, std::string_view key, const Value*& hit) {
    hit = field(obj, key);
    return obj.is_object() || obj.is_null();
}

}  // namespace

template <bool Watch>
std::uint64_t Check::refill() {
    const char* const base = text_;
    const std::size_t avail = avail_;
    const bool final = final_;
    for (;;) {
        // Every token before next_ is walked and the value goes on: a wrong byte there is in it.
        if (firstError_ < next_) {
            stop_ = true;
            return 0;
        }
        const std::size_t left = next_ < avail ? avail - next_ : 0;
        const char* bytes = base + next_;
        char pad[kBlock];
        if (left < kBlock + kLookahead && !(final && left >= kBlock)) [[unlikely]] {
            if (!final || left == 0) {
                stop_ = final;
                return 0;
            }
            std::memset(pad, ' ', kBlock);
            std::memcpy(pad, bytes, left);
            bytes = pad;
        }
        const Classes c = classify<Watch>(bytes);
        const std::uint64_t escaped = escapedBytes(c.backslash, escaped_);
        const std::uint64_t quotes = c.quote & ~escaped;
        const std::uint64_t in = prefixXor(quotes) ^ inString_;
        inString_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(in) >> 63);
        std::uint64_t bad = c.control & in;
        for (std::uint64_t e = escaped & in; e; e &= e - 1) {
            const std::size_t at = next_ + std::countr_zero(e);
            if (!skipEscape(base + at - 1, base + avail)) {
                bad |= e & -e;
                break;
            }
        }
        if (bad) firstError_ = std::min(firstError_, next_ + std::countr_zero(bad));
        if constexpr (Watch) {
            // In a well-formed value, control bytes are white space between tokens, and so are
            // spaces outside strings; a continuation byte must follow a two-byte lead and only one.
            const std::uint64_t after = (c.lead2 << 1) | lead_;
            lead_ = c.lead2 >> 63;
            const std::uint64_t unplain = c.control | (c.space & ~in) | c.unsafe |
                                          (c.high & ~c.cont & ~c.lead2) | (c.cont ^ after);
            if (unplain) firstUnplain_ = std::min(firstUnplain_, next_ + std::countr_zero(unplain));
        }
        const std::uint64_t scalar = ~(in | quotes | c.space | c.structure);
        const std::uint64_t starts = scalar & ~((scalar << 1) | scalar_);
        scalar_ = scalar >> 63;
        block_ = next_;
        next_ += kBlock;
        if (std::uint64_t tokens = (c.structure & ~in) | (quotes & in) | starts) return tokens;
    }
}

// The innermost word is full: it goes out to outer_, and a fresh one takes the next level.
[[gnu::noinline]] std::uint64_t Check::spill(std::uint64_t nest) {
    outer_.push_back(nest);
    return 1;
}

std::uint64_t Check::openArrays(std::uint64_t nest, std::size_t levels) {
    for (std::size_t room; levels > (room = std::countl_zero(nest));) {
        outer_.push_back(nest << room);
        nest = 1;
        levels -= room;
    }
    return nest << levels;
}

// Arrays in arrays, after the bracket at p: the brackets right after it open arrays too. They are
// looked at eight at a time, and whole blocks of them are taken without classifying them, so deep
// nesting costs a few steps per block, not several per level.
[[gnu::noinline]] Check::Run Check::openRun(const char* p, std::uint64_t t, std::uint64_t nest) {
    const char* const base = text_;
    const std::size_t avail = avail_;
    const char* const blk = base + block_;
    const std::size_t at = static_cast<std::size_t>(p - blk) + 1;
    const std::size_t room = std::min(kBlock, avail - block_);
    std::size_t run = 0;
    for (;;) {
        if (at + run + 8 > room) {
            while (at + run < room && p[1 + run] == '[') ++run;
            break;
        }
        if (const std::uint64_t other = load64(p + 1 + run) ^ (kOnes * '[')) {
            run += static_cast<std::size_t>(std::countr_zero(other)) / 8;
            break;
        }
        run += 8;
    }
    if (run) t &= ~(((std::uint64_t(1) << run) - 1) << at);
    std::size_t levels = run + 1;
    if (at + run == kBlock) {
        // The block ends in brackets, so nothing carries into the next (no string, escape, number
        // or character goes on): a block of brackets alone needs no classifying either.
        auto brackets = [](const char* q) {
            std::uint64_t other = 0;
            for (std::size_t i = 0; i < kBlock; i += 8) other |= load64(q + i) ^ (kOnes * '[');
            return other == 0;
        };
        for (; next_ + kBlock <= avail && brackets(base + next_); next_ += kBlock) levels += kBlock;
    }
    return {t, openArrays(nest, levels)};
}

Check::Status Check::feed(std::string_view text, bool final) {
    if (status_ != Status::More) return status_;
    const char* const base = text.data();
    const std::size_t avail = text.size();
    const char* const end = base + avail;
    if (state_ == kStart) {
        const char* p = skipWs(base + begin_, end);
        begin_ = static_cast<std::size_t>(p - base);
        if (p == end) return final ? status_ = Status::Bad : Status::More;
        if (*p != '{' && *p != '[') {
            // A lone string, number or literal: told once it is all there.
            if (!final) return Status::More;
            NoSink sink;
            const char* e = scanValue(p, end, sink);
            if (!e) return status_ = Status::Bad;
            end_ = static_cast<std::size_t>(e - base);
            if (watch_ && compact(std::string_view(p, e - p)) != std::string_view(p, e - p))
                firstUnplain_ = begin_;
            return status_ = Status::Value;
        }
        state_ = kValue;
        next_ = begin_;
    }

    // The text is read through members from here on: kept out of registers, it leaves them to the
    // walk's own state, also across the calls.
    text_ = base;
    avail_ = avail;
    final_ = final;
    std::uint64_t t = tokens_;
    const char* blk = base + block_;  // the block whose tokens t holds
    std::uint64_t nest = nest_;
    const char* p;
    char c;

// The next token's place and byte; pauses in `resume` when none is there yet.
#define SORVEL_NEXT_TOKEN(resume)                               \
    if (!t) [[unlikely]] {                                      \
        if (!(t = watch_ ? refill<true>() : refill<false>())) { \
            state_ = resume;                                    \
            goto pause;                                         \
        }                                                       \
        blk = text_ + block_;                                   \
    }                                                           \
    p = blk + lowestBit(t);                                     \
    t &= t - 1;                                                 \
    c = *p;

    switch (state_) {
        case kFirstValue:
            goto firstValue;
        case kKey:
            goto key;
        case kFirstKey:
            goto firstKey;
        case kColon:
            goto colon;
        case kAfter:
            goto after;
        default:
            goto value;
    }

openObject:
    if (static_cast<std::int64_t>(nest) < 0) [[unlikely]]
        nest = spill(nest);
    nest = nest * 2 + 1;
firstKey:
    SORVEL_NEXT_TOKEN(kFirstKey);
    if (c == '}') goto close;
    goto keyToken;
key:
    SORVEL_NEXT_TOKEN(kKey);
keyToken:
    if (c != '"') goto bad;
colon:
    SORVEL_NEXT_TOKEN(kColon);
    if (c != ':') goto bad;
value:
    SORVEL_NEXT_TOKEN(kValue);
valueToken:
    if (c == '"') goto after;
    // '{' is '[' with bit 5 set; tested so, the tests stay two branches, not a jump table.
    if ((c & ~0x20) == '[') {
        if (c & 0x20) goto openObject;
        if (static_cast<std::int64_t>(nest) < 0) [[unlikely]]
            nest = spill(nest);
        nest *= 2;
        goto firstValue;
    }
    {
        const char* const end = text_ + avail_;
        const char* e = nullptr;
        if (c == 't' || c == 'n') {
            if (end - p >= 4 && std::memcmp(p, c == 't' ? "true" : "null", 4) == 0) e = p + 4;
        } else if (c == 'f') {
            if (end - p >= 5 && std::memcmp(p, "false", 5) == 0) e = p + 5;
        } else {
            e = skipNumberFast(p, end);
        }
        if (!e || e == end) [[unlikely]] {
            // Cut by the end of what has come so far, a number may go on in what follows.
            const char* q = p;
            while (q < end && !kEndsScalar[static_cast<unsigned char>(*q)]) ++q;
            if (final_ || q < end) goto bad;
            t |= std::uint64_t(1) << (p - blk);
            state_ = kValue;
            goto pause;
        }
        if (!kAfterScalar[static_cast<unsigned char>(*e)]) goto bad;
    }
after:
    SORVEL_NEXT_TOKEN(kAfter);
    if (c == ',') {
        if (nest & 1) goto key;
        goto value;
    }
    // '}' is ']' with bit 5 set.
    if (c != (']' | static_cast<char>((nest & 1) << 5))) goto bad;
close:
    nest >>= 1;
    if (nest == 1) [[unlikely]] {
        if (outer_.empty()) {
            end_ = static_cast<std::size_t>(p + 1 - text_);
            return status_ = firstError_ < end_ ? Status::Bad : Status::Value;
        }
        nest = outer_.back();
        outer_.pop_back();
    }
    goto after;
firstValue:
    SORVEL_NEXT_TOKEN(kFirstValue);
    if ((c & ~0x20) == '[') {
        if (c & 0x20) goto openObject;
        const Run run = openRun(p, t, nest);
        t = run.tokens;
        nest = run.nest;
        goto firstValue;
    }
    if (c == ']') goto close;
    goto valueToken;
#undef SORVEL_NEXT_TOKEN

pause:
    if (stop_ || final_) goto bad;
    tokens_ = t;
    block_ = static_cast<std::size_t>(blk - text_);
    nest_ = nest;
    return Status::More;
bad:
    outer_.clear();
    return status_ = Status::Bad;
}

std::optional<std::string_view> firstValue(std::string_view text) {
    Check check;
    if (check.feed(text, true) != Check::Status::Value) return std::nullopt;
    return text.substr(check.begin(), check.end() - check.begin());
}

bool wholeValue(std::string_view text) {
    Check check;
    if (check.feed(text, true) != Check::Status::Value) return false;
    const char* end = text.data() + text.size();
    return skipWs(text.data() + check.end(), end) == end;
}

std::vector<Member> members(std::string_view valid) {
    std::vector<Member> out;
    MemberSink sink{out};
    if (!scanWhole(valid, sink)) out.clear();
    return out;
}

Value parse(std::string_view valid) {
    TreeSink sink;
    if (!scanWhole(valid, sink)) return nullptr;
    return std::move(sink.root);
}

bool compactInPlace(std::string& text, std::size_t to, std::size_t from) {
    std::string_view value = std::string_view(text).substr(from);
    const char* start = skipWs(value.data(), value.data() + value.size());
    CompactSink sink{text.data() + to, start, start, value.data() + value.size()};
    if (!scanWhole(value, sink)) return false;
    sink.finish(text);
    return true;
}

std::string compact(std::string_view valid) {
    // Room in front, as a stored file is read with, so that a few escapes copy nothing.
    const std::size_t room = valid.size() / 32 + 64;
    std::string out(room, '\0');
    out += valid;
    return compactInPlace(out, 0, room) ? out : std::string();
}

std::string write(const Value& v) {
    std::string out;
    put(out, v, 0);
    return out;
}

bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

const Value* field(const Value& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const Value* hit = nullptr;
    for (auto& [k, v] : obj.get_ref<const Object&>())
        if (sameKey(k, key)) hit = &v;
    return hit && !hit->is_null() ? hit : nullptr;
}

bool read(const Value& obj, std::string_view key, std::string& out) {
    const Value* v;
    if (!lookup(obj, key, v)) return false;
    if (!v) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool read(const Value& obj, std::string_view key, bool& out) {
    const Value* v;
    if (!lookup(obj, key, v)) return false;
    if (!v) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

bool read(const Value& obj, std::string_view key, long long& out) {
    const Value* v;
    if (!lookup(obj, key, v)) return false;
    if (!v) return true;
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
        out = static_cast<long long>(u);
        return true;
    }
    if (!v->is_number_integer()) return false;
    out = v->get<std::int64_t>();
    return true;
}

bool read(const Value& obj, std::string_view key, std::optional<std::vector<std::string>>& out) {
    const Value* v;
    if (!lookup(obj, key, v)) return false;
    if (!v) return true;
    if (!v->is_array()) return false;
    std::vector<std::string> list;
    list.reserve(v->size());
    for (auto& e : *v) {
        if (!e.is_string()) return false;
        list.push_back(e.get<std::string>());
    }
    out = std::move(list);
    return true;
}

std::optional<Body> Body::of(std::string_view text) {
    const char* end = text.data() + text.size();
    const char* p = skipWs(text.data(), end);
    Body body;
    MemberSink sink{body.members_};
    const char* e = scanValue(p, end, sink);
    if (!e) return std::nullopt;
    body.value_ = std::string_view(p, e - p);
    return body;
}

const Value& Body::tree() const {
    if (!tree_) tree_ = parse(value_);
    return *tree_;
}

std::optional<std::string_view> Body::raw(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (sameKey(it->key, key)) return it->value;
    return std::nullopt;
}

}  // namespace json
