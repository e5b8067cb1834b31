// The embedded files of web/ and the filling of their placeholders.

#include "pages.h"

#include <array>
#include <utility>

#include "app.h"
#include "instance.h"
#include "json.h"
#include "signature.h"

namespace {

// Builds the HTML pages from the files embedded in the program and the values of the current run.
// fillPage first puts the shared pieces into the template, then fills the placeholders that the
// template and those pieces contain. Data meant for scripts is escaped before it goes in, and
// images become base64 data URIs so that the page carries them itself. The finished text can then
// be wrapped by writePage as a response with its headers. The base64 decoder stands apart from
// this path.
struct Fill {
    std::string_view placeholder;
    // Only a view: the text behind it must live until substitute returns.
    std::string_view value;
};

// One scan from the start: each placeholder found is replaced by its value, and the scan goes on
// after it, so nothing a value brings in is ever searched again in the same pass.
template <std::size_t N>
std::string substitute(std::string_view text, const std::array<Fill, N>& fills) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find("__"); at != std::string_view::npos; at = text.find("__", at)) {
        const Fill* hit = nullptr;
        // The scan does not stop at the first match, so the last fitting entry would win. The
        // closing underscores keep one placeholder from being the start of another.
        for (const auto& f : fills)
            if (text.substr(at).starts_with(f.placeholder)) hit = &f;
        if (!hit) {
            // Moves on by one byte, not two, so that in "___TOKEN__" the placeholder starting at
            // the second underscore is still found.
            ++at;
            continue;
        }
        out.append(text.substr(from, at - from));
        out.append(hit->value);
        at += hit->placeholder.size();
        from = at;
    }
    out.append(text.substr(from));
    return out;
}

// `what` must not be empty, or the search would find the same position forever. Inserted text is
// not searched again, so `with` may contain `what`.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

// JSON text made safe inside a script element: no "</script>" can close it early, and the two line
// separators that older script parsers took for line ends are escaped.
std::string scriptSafe(std::string_view text) {
    std::string out = replaceAll(text, "<", "\\u003c");
    out = replaceAll(out, "\u2028", "\\u2028");
    return replaceAll(out, "\u2029", "\\u2029");
}

}  // namespace

// An unknown name gives an empty view and no error, so a misspelt file name would simply leave its
// place in the page blank.
std::string_view webFile(std::string_view name) {
    for (std::size_t i = 0; i < web::fileCount; ++i)
        if (web::files[i].name == name) return web::files[i].bytes;
    return {};
}

std::string dataURI(std::string_view mime, std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:" + std::string(mime) + ";base64,";
    // Every three bytes begun take four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over their
        // neighbours. The 24 bits are then cut into four groups of six: "Man" gives "TWFu".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        // One or two bytes are left. The missing ones count as zero bits and "=" fills the group:
        // "M" gives "TQ==", "Ma" gives "TWE=".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[v >> 12 & 63];
        out += rest == 2 ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict: empty input, a length that is not a multiple of four, or a character outside the
// alphabet, blanks and line ends included, gives nullopt.
std::optional<std::string> base64Bytes(std::string_view s) {
    if (s.empty() || s.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::size_t pad = s.ends_with("==") ? 2 : s.ends_with('=') ? 1 : 0;
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        bool last = i + 4 == s.size();
        std::uint32_t quad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding is let through only at the very end. An "=" anywhere else gets -1 from value
            // and refuses the whole text, as in "TQ==TWFu".
            int v = last && k >= 4 - pad ? 0 : value(s[i + k]);
            if (v < 0) return std::nullopt;
            quad = (quad << 6) | static_cast<std::uint32_t>(v);
        }
        out += static_cast<char>(quad >> 16);
        // Each padding character drops one byte from the last group: "TQ==" yields only "M", and
        // "TWE=" yields "Ma".
        if (!last || pad < 2) out += static_cast<char>((quad >> 8) & 0xFF);
        if (!last || pad < 1) out += static_cast<char>(quad & 0xFF);
    }
    return out;
}

std::string fillPage(std::string_view tmpl, std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts) {
    // The pieces go in before any values, because they may hold placeholders of their own, which
    // the last pass then fills.
    std::string page = substitute(tmpl, std::array<Fill, 5>{{
                                            {"__BASEHTML__", webFile("base.html")},
                                            {"__BASECSS__", webFile("theme.css")},
                                            {"__BASEJS__", webFile("base.js")},
                                            {"__CORE__", webFile("core.js")},
                                            {"__WINDOW__", webFile("window.js")},
                                        }});
    // Done before the search for __SIGNATURE__ below, so that a placeholder brought in by sig.html
    // is seen there.
    page = replaceAll(page, "__SIG__", webFile("sig.html"));

    // The images never change during a run: encoded once, not on every kit page.
    static const std::string emblem = dataURI("image/png", webFile("emblem.png"));
    static const std::string logo = dataURI("image/png", webFile("logo.png"));
    std::string dataText = scriptSafe(data ? *data : "null");
    std::string partsText = "null";
    // No list stays null for the page's script, while an empty list is written as an empty array.
    if (parts) {
        json::Value list = json::Value::array();
        for (const auto& p : *parts) list.push_back(p);
        partsText = json::write(list);
    }
    partsText = scriptSafe(partsText);
    // Read from the data folder only for the printouts that carry it.
    std::string signature =
        page.find("__SIGNATURE__") != std::string::npos ? signatureURI() : std::string();
    // Data enters only in this last pass, which never searches what it inserts: a "__TOKEN__"
    // typed into a record stays plain text and is not replaced by the token. Temporaries among the
    // values live until the end of this statement, long enough for their views.
    return substitute(page, std::array<Fill, 13>{{
                                {"__TOKEN__", token()},
                                {"__SITE__", SORVEL_SITE_DEFAULT},
                                {"__WHATSAPP__", SORVEL_WHATSAPP},
                                {"__KEPTKEY__", windowKeyHex()},
                                {"__KEPTNEW__", windowKeyMade() ? "1" : ""},
                                {"__EMBLEM__", emblem},
                                {"__LOGO__", logo},
                                {"__TITLE__", app.Title},
                                {"__VERSION__", app.Version},
                                {"__APPID__", app.ID},
                                {"__DATA__", dataText},
                                {"__PARTS__", partsText},
                                {"__SIGNATURE__", signature},
                            }});
}

Response writePage(std::string page) {
    Response r;
    // The page can carry the token and the user's data, so no-store keeps it out of caches, and
    // DENY stops other pages from showing it in a frame.
    r.headers = {{"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-store"},
                 {"X-Frame-Options", "DENY"}};
    r.body = std::move(page);
    return r;
}
