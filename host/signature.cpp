// The signature's picture in the data folder.

#include "signature.h"

#include <array>
#include <system_error>

#include "files.h"
#include "pages.h"
#include "platform.h"

namespace {

constexpr const char* kNotPicture = "הקובץ אינו תמונה מסוג PNG או JPEG";
constexpr const char* kTooLarge = "התמונה גדולה מדי: עד מגה-בייט אחד. הקטינו אותה ונסו שוב.";
// Each kind is also the file's extension, and the order matters: stored() tries png first, so a
// valid signature.png hides a signature.jpg.
constexpr std::array<std::string_view, 2> kKinds = {"png", "jpg"};

fs::path pathOf(std::string_view kind) {
    return platform::configDir() / ("signature." + std::string(kind));
}

struct Stored {
    std::string name;
    std::string uri;
};

// Reads the disk on each call. A file that is missing, over the limit or whose bytes do not match
// its extension is passed over; with none left, both fields are empty.
Stored stored() {
    for (auto kind : kKinds) {
        auto bytes = readFile(pathOf(kind));
        if (!bytes || bytes->size() > kSignatureMaxBytes || pictureKind(*bytes) != kind) continue;
        return {"signature." + std::string(kind),
                dataURI(kind == "png" ? "image/png" : "image/jpeg", *bytes)};
    }
    return {};
}

Outcome reply(const Stored& s) { return ok(json::Value{{"name", s.name}, {"uri", s.uri}}); }

}  // namespace

std::optional<std::string_view> pictureKind(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return kKinds[0];
    if (bytes.starts_with("\xFF\xD8\xFF")) return kKinds[1];
    return std::nullopt;
}

std::string signatureURI() { return stored().uri; }

Outcome signatureRoute(const Request& req) {
    auto body = readBody(req);
    if (!body || !isRecord(*body)) return fail(ErrorCode::Body, kBodyError);
    // An absent "data" only asks; an empty one, handled below, deletes.
    if (!body->raw("data")) return reply(stored());
    std::string uri;
    if (!readMember(*body, "data", uri)) return fail(ErrorCode::Body, kBodyError);
    std::error_code ec;
    if (uri.empty()) {
        for (auto kind : kKinds) fs::remove(pathOf(kind), ec);
        return reply({});
    }
    auto comma = uri.find(',');
    // In "data:image/png;base64,AAAA" the comma is at 21 and ";base64" must stand before it; the
    // media type named there is ignored.
    if (!uri.starts_with("data:") || comma == std::string::npos ||
        std::string_view(uri).substr(0, comma).find(";base64") == std::string_view::npos)
        return fail(ErrorCode::Body, kBodyError);
    auto bytes = base64Bytes(std::string_view(uri).substr(comma + 1));
    if (!bytes) return fail(ErrorCode::Body, kBodyError);
    // The limit applies to the decoded bytes, not to the longer base64 text; exactly 1,048,576
    // bytes still pass.
    if (bytes->size() > kSignatureMaxBytes) return fail(ErrorCode::TooLarge, kTooLarge);
    auto kind = pictureKind(*bytes);
    if (!kind) return fail(ErrorCode::Failed, kNotPicture);
    if (auto err = writeFileSafe(pathOf(*kind), *bytes)) return writeFailed(*err);
    // Only after the write has succeeded: a failed one returns above with the other kind
    // untouched. Left in place, an old PNG would be found before a new JPEG.
    for (auto other : kKinds)
        if (other != *kind) fs::remove(pathOf(other), ec);
    return reply(stored());
}
