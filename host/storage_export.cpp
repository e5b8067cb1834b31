// The export folder: safe names, free names, exclusive creation, and the routes that export.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "docx.h"
#include "json.h"
#include "platform.h"
#include "storage.h"
#include "xlsx.h"

namespace {

inline constexpr std::size_t kNameLimit = 60;  // code points, before the number and the extension
inline constexpr char32_t kBadChar = 0xFFFD;
// A partial export this old belongs to no write still running: the longest, a PDF export, is
// limited to two minutes.
inline constexpr auto kLeftoverAge = std::chrono::minutes(10);

// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF are not characters; each byte
// of such a sequence becomes U+FFFD.
std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += b;
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        bool good = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; good && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) good = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (good) {
            out += cp;
            i += len;
        } else {
            out += kBadChar;
            ++i;
        }
    }
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters no file name of ours may hold: Windows refuses them, or they name folders.
bool replaced(char32_t c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
           c == '|' || c == '?' || c == '*';
}

// White space in the Unicode sense (the White_Space property).
bool space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Windows opens a device, not a file, for these names whatever extension follows them, so an
// export under such a name would vanish.
bool deviceName(std::u32string_view s) {
    auto stem = s.substr(0, s.find(U'.'));
    while (!stem.empty() && stem.back() == U' ') stem.remove_suffix(1);
    std::string up;
    for (char32_t c : stem) {
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c == 0xB9 || c == 0xB2 || c == 0xB3) c = '1';  // superscript digits count too
        if (c >= 0x80) return false;
        up += static_cast<char>(c);
    }
    if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
    return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' &&
           up[3] <= '9';
}

// Tries base + ext, base + " (2)" + ext and on until `put` succeeds or fails for a reason other
// than the name having been taken since it was checked.
template <class Put>
Result<fs::path> placeUnderFreeName(std::string_view name, std::string_view ext, Put put) {
    const fs::path dir = outputDir();
    const std::string base = safeName(name, app.Title);
    for (int n = 1; n <= kFreePathTries; ++n) {
        fs::path path = numberedPath(dir, base, ext, n);
        if (!nothingAt(path)) continue;
        Failure err = put(path);
        if (!err) return path;
        if (!err.is(Failure::Kind::Taken)) return std::unexpected(std::move(err));
    }
    return std::unexpected(Failure(kSaveError));
}

}  // namespace

std::string safeName(std::string_view name, std::string_view fallback) {
    const std::u32string in = decode(name);

    // Runs of replaced characters become one space.
    std::u32string s;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!replaced(in[i])) {
            s += in[i];
        } else if (i == 0 || !replaced(in[i - 1])) {
            s += U' ';
        }
    }

    // Trim, and collapse every inner run of white space into one space.
    std::u32string t;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!space(s[i])) {
            t += s[i];
        } else if (!t.empty() && t.back() != U' ') {
            t += U' ';
        }
    }
    if (!t.empty() && t.back() == U' ') t.pop_back();

    // Trailing dots and spaces, in any mix.
    while (!t.empty() && (t.back() == U'.' || t.back() == U' ')) t.pop_back();

    if (t.size() > kNameLimit) t.resize(kNameLimit);  // not trimmed again
    if (t.empty()) return std::string(fallback);
    if (deviceName(t)) {
        t.insert(t.begin(), U'_');
        if (t.size() > kNameLimit) t.resize(kNameLimit);
    }
    return encode(t);
}

std::optional<fs::path> writeExport(std::string_view name, std::string_view ext,
                                    std::string_view bytes) {
    // Written whole under a temporary name first, so a crash never leaves part of an export under
    // a name of the user's.
    const fs::path dir = outputDir();
    const fs::path beside = dir / platform::u8path(safeName(name, app.Title) + std::string(ext));
    for (int n = 0; n < kTempTries; ++n) {
        auto temp = tempName(beside, ".part");
        if (!temp) return std::nullopt;
        if (auto err = platform::createExclusive(*temp, bytes, true)) {
            if (err.is(Failure::Kind::Taken)) continue;
            return std::nullopt;
        }
        auto placed = placeExport(*temp, name, ext);
        std::error_code ec;
        if (!placed) fs::remove(*temp, ec);
        if (!placed) return std::nullopt;
        return *placed;
    }
    return std::nullopt;
}

Result<fs::path> placeExport(const fs::path& from, std::string_view name, std::string_view ext) {
    return placeUnderFreeName(
        name, ext, [&](const fs::path& path) { return platform::renameNew(from, path); });
}

namespace {

Outcome pathReply(const fs::path& path) {
    json::Value v = json::Value::object();
    v["path"] = platform::u8string(path);
    return ok(v);
}

// The "name" of an export request, read from its own member; nullopt for the body error (a body of
// null names nothing).
std::optional<std::string> readName(const json::Body& body) {
    std::string name;
    if (!isRecord(body) || !readMember(body, "name", name)) return std::nullopt;
    return name;
}

// name is stem + "." + a run of at least kTempDigits lower-case hexadecimal digits + suffix, and
// stem ends in stemEnd: the name tempName gives.
bool tempOf(std::string_view name, std::string_view suffix, std::string_view stemEnd) {
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    auto digits = name.substr(dot + 1);
    if (digits.size() < kTempDigits || digits.find_first_not_of("0123456789abcdef") != digits.npos)
        return false;
    return name.substr(0, dot).ends_with(stemEnd);
}

// Removes the regular files of dir whose names `ours` claims, once they are `age` old.
void sweep(const fs::path& dir, const std::function<bool(std::string_view)>& ours,
           fs::file_time_type::duration age) {
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        if (!ours(platform::u8string(it->path().filename()))) continue;
        if (age.count() > 0) {
            auto made = it->last_write_time(e);
            if (e || now - made < age) continue;
        }
        fs::remove(it->path(), e);
    }
}

}  // namespace

void removeTemporaries() {
    // name.json + ".tmp" is what earlier versions used.
    auto stored = [](std::string_view n) {
        return tempOf(n, ".tmp", ".json") || n.ends_with(".json.tmp");
    };
    sweep(platform::configDir(), stored, {});
    sweep(backupDir(), stored, {});
}

void removeLeftovers() {
    auto exported = [](std::string_view n) {
        return tempOf(n, ".part", app.Ext) || tempOf(n, ".part", ".csv") ||
               tempOf(n, ".part.pdf", ".pdf") || n.ends_with(".pdf.part.pdf");
    };
    sweep(platform::documentsDir() / platform::u8path(app.Folder), exported, kLeftoverAge);
}

Outcome backupFileRoute(const Request& req) {
    auto body = readBody(req);
    if (!body) return fail(ErrorCode::Body, kBodyError);
    auto name = readName(*body);
    if (!name) return fail(ErrorCode::Body, kBodyError);
    // The document's exact bytes; a request without "data" gives an empty file. With "rev"
    // instead, the stored ledger itself as of that revision: a ledger near the body limit does
    // not fit in a request with anything around it.
    std::string rev;
    if (!readMember(*body, "rev", rev)) return fail(ErrorCode::Body, kBodyError);
    std::optional<std::string> stored;
    if (!rev.empty()) {
        auto ledger = storedLedger(rev);
        if (!ledger && ledger.error().is(Failure::Kind::Stale))
            return fail(ErrorCode::Stale, kSaveStale);
        if (!ledger) return fail(ErrorCode::Failed, kSaveError);
        stored = std::move(*ledger);
    }
    auto data = stored ? std::optional<std::string_view>(*stored) : body->raw("data");
    auto path = writeExport(*name, app.Ext, data.value_or(std::string_view{}));
    if (!path) return fail(ErrorCode::Failed, kSaveError);
    // The copy kept before a restore is made on the way, not asked for: no Explorer then.
    bool quiet = false;
    json::read(body->tree(), "quiet", quiet);
    if (!quiet) platform::selectInFolder(*path);
    return pathReply(*path);
}

Outcome csvRoute(const Request& req) {
    auto body = readBody(req);
    if (!body) return fail(ErrorCode::Body, kBodyError);
    auto name = readName(*body);
    std::string text;
    if (!name || !readMember(*body, "text", text)) return fail(ErrorCode::Body, kBodyError);
    return openExport(*name, ".csv", "\xEF\xBB\xBF" + text,
                      kSaveError);  // the byte-order mark first
}

Outcome openExport(std::string_view name, std::string_view ext, std::string_view bytes,
                   const char* failed) {
    auto path = writeExport(name, ext, bytes);
    if (!path) return fail(ErrorCode::Failed, failed);
    platform::openFile(*path);
    return pathReply(*path);
}

namespace {

// A file the page describes under `member` (nothing there: an empty one), made by `make`.
template <class T>
Outcome madeExport(const Request& req, const char* member,
                   std::optional<T> (*read)(const json::Value&),
                   const std::function<Result<std::string>(const T&)>& make, std::string_view ext,
                   const char* failed) {
    auto body = readBody(req);
    if (!body) return fail(ErrorCode::Body, kBodyError);
    const json::Value& tree = body->tree();
    if (!tree.is_object() && !tree.is_null()) return fail(ErrorCode::Body, kBodyError);
    std::string name;
    if (!json::read(tree, "name", name)) return fail(ErrorCode::Body, kBodyError);
    T described{};
    if (const json::Value* d = json::field(tree, member)) {
        auto got = read(*d);
        if (!got) return fail(ErrorCode::Body, kBodyError);
        described = std::move(*got);
    }
    auto bytes = make(described);
    if (!bytes) return fail(ErrorCode::Failed, failed);
    return openExport(name, ext, *bytes, failed);
}

}  // namespace

Outcome docxRoute(const Request& req) {
    return madeExport<Doc>(
        req, "doc", readDoc, [](const Doc& d) { return makeDocx(d.Title, d.Credit, d.Blocks); },
        ".docx", kDocxSaveFailed);
}

Outcome xlsxRoute(const Request& req) {
    return madeExport<Sheet>(req, "sheet", readSheet, makeXlsx, ".xlsx", kXlsxSaveFailed);
}

Outcome folderRoute(const Request&) {
    platform::openFile(outputDir());
    return ok();
}
