#pragma once
// The local server's request flow: the Host guard wraps the route table, `apiRoute` wraps each API
// operation, and an operation reads like the steps of its algorithm.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"

inline constexpr std::size_t kBodyLimitBytes = 41'943'040;  // 40 MiB

inline constexpr const char* kBodyError = "המידע שנשלח לא תקין";

struct Request {
    std::string method;  // as sent, letter case kept
    std::string path;    // the target up to "?"
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;      // at most kBodyLimitBytes
    bool bodyCut = false;  // more than kBodyLimitBytes were sent

    std::string header(std::string_view name) const;  // "" when absent; name without regard to case
    std::string param(std::string_view name) const;   // a query parameter, "" when absent
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close = false;  // close the connection after this reply
};

// Plain-text reply: the text and a line break, "text/plain; charset=utf-8", "nosniff".
Response plain(int status, std::string_view text);
// 204 without body.
Response noContent();

// What an operation gives back: an error text, or a result as JSON text (none: {"ok":true}).
struct Outcome {
    std::optional<std::string> error;
    std::optional<std::string> result;  // compact JSON text
};
inline Outcome ok() { return {}; }
inline Outcome ok(const json::Value& v) { return {std::nullopt, json::write(v)}; }
inline Outcome okJSON(std::string text) { return {std::nullopt, std::move(text)}; }
inline Outcome fail(std::string message) { return {std::move(message), std::nullopt}; }

using Operation = std::function<Outcome(const Request&)>;
using Handler = std::function<Response(const Request&)>;

// The token check, the method rule, the body limit and the JSON envelope around one operation.
Handler apiRoute(Operation op);

// The request body's first JSON value; nullopt for an empty, malformed or over-long body (the
// caller answers kBodyError). Records then read their typed fields from tree() and raw ones with
// raw().
std::optional<json::Body> readBody(const Request& req);

struct Route {
    std::string path;
    Handler handler;
};

// The Host guard wrapped around the route table, in the table's order. `quit` ends the process.
Handler handler(std::function<void()> quit);

// A listening socket on 127.0.0.1; nullptr when the port cannot be had. Port 0 lets the system
// choose.
struct Listener;
std::shared_ptr<Listener> listenOn(unsigned short port);
unsigned short boundPort(const Listener& listener);

// Serves on the listener, one thread per connection, until accepting fails for good. The header of
// a request must arrive within 10 s; nothing else is timed.
void serve(Listener& listener, const Handler& handler);
