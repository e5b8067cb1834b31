#pragma once
// The picture of the signature that donation receipts carry: picked by the user in the window,
// kept in the data folder as signature.png or signature.jpg, and given to the printouts inline.

#include <optional>
#include <string>
#include <string_view>

#include "api.h"

inline constexpr std::size_t kSignatureMaxBytes = 1u << 20;  // a scanned signature is far smaller

// "png" or "jpg" by the file's first bytes, nullopt for anything else.
std::optional<std::string_view> pictureKind(std::string_view bytes);

// The stored picture as a data URI, "" when there is none (or it is no longer a picture).
std::string signatureURI();

// "/api/signature": {"data": a data URI} stores the picture in place of the one before (the type
// read from its bytes, never from the URI), {"data": ""} removes it, and {} asks for it. Replies
// {"name": the stored file's name or "", "uri": its data URI or ""}.
Outcome signatureRoute(const Request& req);
