#pragma once
// What the fuzzers share: a failed claim stops the run with its text, so libFuzzer keeps the input
// that broke it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool ok, const char* claim) {
    if (ok) return;
    std::fprintf(stderr, "claim broken: %s\n", claim);
    std::abort();
}

inline std::string_view text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Well-formed UTF-8 without surrogates or values past U+10FFFF.
inline bool utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80                 ? 1
                        : c >= 0xC2 && c <= 0xDF ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size()) return false;
        unsigned lo = 0x80, hi = 0xBF;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if (d < lo || d > hi) return false;
            lo = 0x80, hi = 0xBF;
        }
        i += n;
    }
    return true;
}

inline std::size_t count(std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// No byte of s could end a script element or a line in an older script parser.
inline bool pageSafe(std::string_view s) {
    return s.find_first_of("<>&") == std::string_view::npos && count(s, "\u2028") == 0 &&
           count(s, "\u2029") == 0;
}

}  // namespace fuzz
