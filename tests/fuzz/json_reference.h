// The JSON check as it stood before it classified sixteen bytes at a time: a byte-wise scanner
// with eight-byte runs in strings. Kept for tests only: the reference the fast check must agree
// with exactly (the fuzzer, the conformance data) and the benchmark's baseline.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace json_reference {
namespace detail {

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

}  // namespace detail

inline std::optional<std::string_view> firstValue(std::string_view text) {
    using namespace detail;
    const char* end = text.data() + text.size();
    const char* p = skipWs(text.data(), end);
    NoSink sink;
    const char* e = scanValue(p, end, sink);
    if (!e) return std::nullopt;
    return std::string_view(p, e - p);
}

inline bool wholeValue(std::string_view text) {
    using namespace detail;
    const char* end = text.data() + text.size();
    NoSink sink;
    const char* p = scanValue(text.data(), end, sink);
    return p && skipWs(p, end) == end;
}

}  // namespace json_reference
