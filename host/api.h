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

// What an operation gives back: an error text, or a result as JSON text (none: {"ok":true}).
struct Outcome {
    Failure error;
    std::optional<std::string> result;  // compact JSON text
};
inline Outcome ok() { return {}; }
inline Outcome ok(const json::Value& v) { return {std::nullopt, json::write(v)}; }
inline Outcome okJSON(std::string text) { return {std::nullopt, std::move(text)}; }
inline Outcome fail(std::string message) { return {std::move(message), std::nullopt}; }

using Operation = std::function<Outcome(const Request&)>;

// The request body's first JSON value; nullopt for an empty, malformed or over-long body (the
// caller answers kBodyError). Records then read their typed fields from tree() and raw ones with
// raw().
inline std::optional<json::Body> readBody(const Request& req) { return json::Body::of(req.body); }
