#pragma once
// What an API operation sees and gives back: the request, its JSON body, and an outcome that the
// route table wraps in the envelope ({"error": ...} or the result). An operation reads like the
// steps of its algorithm.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "failure.h"
#include "json.h"
#include "server.h"

inline constexpr const char* kBodyError = "המידע שנשלח לא תקין";

// What an operation gives back: an error text with its code, or a result as JSON text (none:
// {"ok":true}).
struct Outcome {
    Failure error;
    ErrorCode code = ErrorCode::Failed;  // when error is set
    std::optional<std::string> result;   // compact JSON text
    // With result: the bytes of a file that follow it, and the rest of the text after them.
    std::optional<Response::FilePart> file;
    // With error: more members of the failure's reply, beside "error" and "code" (what a caller
    // is shown before it decides).
    std::optional<json::Value> detail;
};
inline Outcome ok() { return {}; }
inline Outcome ok(const json::Value& v) { return {{}, {}, json::write(v), std::nullopt, {}}; }
inline Outcome okJSON(std::string text) { return {{}, {}, std::move(text), std::nullopt, {}}; }
inline Outcome fail(ErrorCode code, std::string message) {
    return {std::move(message), code, std::nullopt, std::nullopt, {}};
}

using Operation = std::function<Outcome(const Request&)>;

// The code of a failed write, from the system's error text: full, denied, or failed.
ErrorCode writeCode(std::string_view error);
// A route's answer to a write that failed with the system's error text, passed on as it is.
inline Outcome writeFailed(std::string error) {
    ErrorCode code = writeCode(error);
    return fail(code, std::move(error));
}

// The request body's first value, as exact bytes; nullopt for an empty or malformed body, and for
// a value that may run on past the body limit: one that reaches the cut (a number there could have
// more digits).
inline bool reachesTheCut(const Request& req, std::string_view value) {
    return req.bodyCut && value.data() + value.size() == req.body.data() + req.body.size();
}
inline std::optional<std::string_view> bodyValue(const Request& req) {
    auto value = json::firstValue(req.body);
    if (value && reachesTheCut(req, *value)) return std::nullopt;
    return value;
}

// The request body's first JSON value; nullopt where bodyValue has none (the caller answers
// kBodyError). Records then read their typed fields with readMember, or from tree() when small,
// and raw ones with raw().
inline std::optional<json::Body> readBody(const Request& req) {
    auto value = bodyValue(req);
    if (!value) return std::nullopt;
    return json::Body::of(*value);
}

// Whether the body can be read as a record: an object, or null, which holds no fields.
inline bool isRecord(const json::Body& body) {
    return body.value().starts_with('{') || body.value() == "null";
}

// One typed field of a record, read from that member's own bytes as json::read reads it from the
// tree (absent or null: `out` untouched, success), so that the members beside it, a ledger of tens
// of megabytes, never become a tree.
template <class T>
bool readMember(const json::Body& body, std::string_view key, T& out) {
    auto raw = body.raw(key);
    if (!raw) return true;
    json::Value one = json::Value::object();
    one["v"] = json::parse(*raw);
    return json::read(one, "v", out);
}
