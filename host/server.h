#pragma once
// The transport: a loopback listener that reads HTTP/1.1 requests and hands each to one handler. It
// knows nothing of routes or features (see routes.h).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t kBodyLimitBytes = 41'943'040;  // 40 MiB

namespace platform {
class Room;
class SendFile;
}  // namespace platform

// A request's body. Its room is set aside for all the request claims (up to the limit and a byte)
// before the bytes come, but memory is taken only as they arrive: claims that never come hold
// nothing, and the bytes never move, so a watch can read them while more come.
class BodyBytes {
public:
    BodyBytes();
    BodyBytes(std::string_view bytes);             // a copy, in a room of its own
    BodyBytes& operator=(std::string_view bytes);  // likewise
    BodyBytes(BodyBytes&&) noexcept;
    BodyBytes& operator=(BodyBytes&&) noexcept;
    ~BodyBytes();

    const char* data() const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    operator std::string_view() const { return {data(), size_}; }

    // Sets the room aside, for a body that has none yet; false when there is no address space.
    bool reserve(std::size_t most);
    std::size_t capacity() const;
    // Where the next n bytes go, their memory taken; nullptr when they do not fit in the room or
    // the system has no memory for them. `added` then says how many were written there.
    char* next(std::size_t n);
    void added(std::size_t n) { size_ += n; }
    // Copies what fits; false when not all did, or there was no memory.
    bool append(std::string_view bytes);
    // Keeps the first n bytes.
    void cut(std::size_t n) { size_ = std::min(size_, n); }

private:
    std::unique_ptr<platform::Room> room_;
    std::size_t size_ = 0;
};

// Told of a request's body while it arrives, so that a route storing it can check and write it
// meanwhile. `more` hears the whole body so far and may go on reading it after it returns: the
// bytes stay where they are until the watch is gone. The route finds the watch again in the
// request.
struct BodyWatch {
    virtual ~BodyWatch() = default;
    virtual void more(std::string_view body) = 0;
};

struct Request {
    std::string method;  // as sent, letter case kept
    std::string path;    // the target up to "?"
    std::string query;   // after "?", without it
    std::vector<std::pair<std::string, std::string>> headers;
    BodyBytes body;                    // at most kBodyLimitBytes
    bool bodyCut = false;              // more than kBodyLimitBytes were sent
    std::shared_ptr<BodyWatch> watch;  // what watched the body arrive, if anything did; declared
                                       // after the body, it is gone before the body goes

    std::string header(std::string_view name) const;  // "" when absent; name without regard to case
    std::string param(std::string_view name) const;   // a query parameter, "" when absent
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bytes of an open file that follow body on the wire, then `after`, sent by the system without
    // passing through the program; the length announced counts all three.
    struct FilePart {
        std::shared_ptr<const platform::SendFile> file;
        std::uint64_t offset = 0, length = 0;
        std::string after;
    };
    std::optional<FilePart> file;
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

// The machine-readable "code" beside "error" in a failed API call's reply: the page decides by it,
// the message is for the user and may change.
enum class ErrorCode {
    Stale,     // "stale": a save made from an older revision (the ledger changed in another window)
    Full,      // "full": the disk has no room for the write
    Denied,    // "denied": the system refused the write (permission, a blocking program)
    TooLarge,  // "tooLarge": the body ran past the limit
    Body,      // "body": the body could not be read as the call's request
    NotFound,  // "notFound": what the call names is not there (a backup of that day)
    NoBrowser,  // "noBrowser": no browser was found to make the printout with
    BadLink,    // "badLink": a link the program will not open (only https)
    NoMail,     // "noMail": no mail account is set up yet
    Consent,    // "consent": a donation receipt by mail for a donor who has not agreed to it
    Busy,       // "busy": a list of messages is being sent already
    Join,       // "join": the folder holds a ledger already; the reply describes it
    Failed,     // "failed": any other failure; the message says what
};
const char* codeName(ErrorCode code);
