#pragma once
// Page assembly: embedded templates and shared texts filled in at their placeholders.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server.h"

namespace web {
struct File {
    std::string_view name;
    std::string_view bytes;
};
extern const File files[];
extern const std::size_t fileCount;
}  // namespace web

// An embedded text or image of web/ by file name ("main.html", "logo.png"); empty when missing.
std::string_view webFile(std::string_view name);

// "data:" + mime + ";base64," + the bytes in standard Base64.
std::string dataURI(std::string_view mime, std::string_view bytes);
// The bytes of standard Base64 with its padding; nullopt for anything else, line breaks included.
std::optional<std::string> base64Bytes(std::string_view s);

// A template with the shared texts, images, token and identity filled in; data (raw JSON bytes) and
// parts go into __DATA__ and __PARTS__, "null" when absent.
std::string fillPage(std::string_view tmpl, std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts);

// 200 with an assembled page: text/html, no-store, DENY.
Response writePage(std::string page);
