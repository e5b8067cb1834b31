#pragma once
// The transport: a loopback listener that reads HTTP/1.1 requests and hands each to one handler. It
// knows nothing of routes or features (see routes.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t kBodyLimitBytes = 41'943'040;  // 40 MiB

// Told of a request's body while it arrives, so that a route storing it can check and write it
// meanwhile. `more` hears the whole body so far, the bytes of earlier calls unchanged (the buffer
// may have moved), and may go on reading them after it returns: until `settle` has returned, or
// the watch is gone, the buffer neither moves nor goes. The route finds the watch again in the
// request.
struct BodyWatch {
    virtual ~BodyWatch() = default;
    virtual void more(std::string_view body) = 0;
    virtual void settle() {}
};

struct Request {
    std::string method;  // as sent, letter case kept
    std::string path;    // the target up to "?"
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                  // at most kBodyLimitBytes
    bool bodyCut = false;              // more than kBodyLimitBytes were sent
    std::shared_ptr<BodyWatch> watch;  // what watched the body arrive, if anything did

    std::string header(std::string_view name) const;  // "" when absent; name without regard to case
    std::string param(std::string_view name) const;   // a query parameter, "" when absent
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool close = false;  // close the connection after this reply
    // Set by a route that takes the connection over as a WebSocket: called with true once it is
    // open and with false once the other side has gone.
    std::function<void(bool open)> line;
};

// Plain-text reply: the text and a line break, "text/plain; charset=utf-8", "nosniff".
Response plain(int status, std::string_view text);
// 204 without body.
Response noContent();

using Handler = std::function<Response(const Request&)>;
// Given a request without its body yet, the watch for its body, or nullptr for none.
using Watcher = std::function<std::shared_ptr<BodyWatch>(const Request& head)>;

// A listening socket on 127.0.0.1; nullptr when the port cannot be had. Port 0 lets the system
// choose.
struct Listener;
std::shared_ptr<Listener> listenOn(unsigned short port);
unsigned short boundPort(const Listener& listener);

// Serves on the listener, one thread per connection, until accepting fails for good. A request
// must arrive whole within 10 s plus a second per 4 MiB its body claims; at 64 connections the one
// that has waited longest for its request is closed; a connection whose thread or memory cannot be
// had is closed, and nothing else.
// `admit` (when set) is asked once per connection, with the IPv4 address (host order, 0 for any
// other) and port it comes from, before anything is read: false closes it. `watcher` (when set) is
// asked once per request that has a body, with its head, for what watches the body arrive.
using Admit = std::function<bool(std::uint32_t peerAddress, unsigned short peerPort)>;
void serve(Listener& listener, const Handler& handler, const Admit& admit = {},
           const Watcher& watcher = {});
