// The transport: the loopback listener, one thread per connection, HTTP/1.1 framing, and the
// request and reply records the handlers see.

#include "server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr std::size_t kReadBytes = 65'536;         // one read of a request from the socket, at most
constexpr std::size_t kBodyReadBytes = 1'048'576;  // one read of a body of announced length
// A whole request must arrive within the header's time plus its body's at this rate: loopback
// moves a hundred times more even on a busy machine, so only a sender that stalls runs out of time
// (a full 40 MiB body gets 20 s in all).
constexpr std::uint64_t kSlowBytesPerSecond = 4 * 1'048'576;
// The window needs a handful; at the cap the connection that has waited longest for a request to
// be whole is closed, so stalled connections can never keep the window out.
constexpr std::size_t kConnectionLimit = 64;

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescapeQuery(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
                   hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equalFold(k, name)) return v;
    return {};
}

std::string Request::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        auto eq = pair.find('=');
        if (unescapeQuery(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string{}
                                                : unescapeQuery(pair.substr(eq + 1));
    }
    return {};
}

BodyBytes::BodyBytes() = default;
BodyBytes::BodyBytes(std::string_view bytes) { *this = bytes; }
BodyBytes::BodyBytes(BodyBytes&&) noexcept = default;
BodyBytes& BodyBytes::operator=(BodyBytes&&) noexcept = default;
BodyBytes::~BodyBytes() = default;

BodyBytes& BodyBytes::operator=(std::string_view bytes) {
    BodyBytes copy;
    if (!copy.reserve(bytes.size()) || !copy.append(bytes)) throw std::bad_alloc();
    return *this = std::move(copy);
}

const char* BodyBytes::data() const { return room_ ? room_->data() : ""; }

std::size_t BodyBytes::capacity() const { return room_ ? room_->size() : 0; }

bool BodyBytes::reserve(std::size_t most) {
    if (room_ || most == 0) return !room_ || room_->size() >= most;
    auto room = std::make_unique<platform::Room>(most);
    if (!room->data()) return false;
    room_ = std::move(room);
    return true;
}

char* BodyBytes::next(std::size_t n) {
    if (n > capacity() - size_ || (n && !room_->take(size_ + n))) return nullptr;
    return room_ ? room_->data() + size_ : nullptr;
}

bool BodyBytes::append(std::string_view bytes) {
    if (bytes.empty()) return true;
    char* at = next(bytes.size());
    if (!at) return false;
    std::memcpy(at, bytes.data(), bytes.size());
    added(bytes.size());
    return true;
}

Response plain(int status, std::string_view text) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                 {"X-Content-Type-Options", "nosniff"}};
    r.body = std::string(text) + "\n";
    return r;
}

Response noContent() {
    Response r;
    r.status = 204;
    return r;
}

const char* codeName(ErrorCode code) {
    switch (code) {
        case ErrorCode::Stale:
            return "stale";
        case ErrorCode::Full:
            return "full";
        case ErrorCode::Denied:
            return "denied";
        case ErrorCode::TooLarge:
            return "tooLarge";
        case ErrorCode::Body:
            return "body";
        case ErrorCode::NotFound:
            return "notFound";
        case ErrorCode::NoBrowser:
            return "noBrowser";
        case ErrorCode::BadLink:
            return "badLink";
        case ErrorCode::NoMail:
            return "noMail";
        case ErrorCode::Consent:
            return "consent";
        case ErrorCode::Busy:
            return "busy";
        case ErrorCode::Join:
            return "join";
        case ErrorCode::Failed:
            break;
    }
    return "failed";
}

// ---- the listener and the connection loop ----

struct Listener {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
};

std::shared_ptr<Listener> listenOn(unsigned short port) {
    auto l = std::make_shared<Listener>();
    boost::system::error_code ec;
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    l->acceptor.open(ep.protocol(), ec);
    if (!ec && platform::reuseAddressIsSafe())
        l->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) l->acceptor.bind(ep, ec);
    if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return nullptr;
    return l;
}

unsigned short boundPort(const Listener& l) {
    boost::system::error_code ec;
    auto ep = l.acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

namespace {

// Runs one asynchronous operation on the connection's own context and waits for it: the stream's
// timer works only for asynchronous operations, and one thread per connection keeps handlers
// simple.
template <class Start>
boost::system::error_code await(asio::io_context& ioc, Start start) {
    boost::system::error_code result;
    start([&](boost::system::error_code ec, std::size_t) { result = ec; });
    ioc.restart();
    ioc.run();
    return result;
}

// The parser's body: into a BodyBytes whose room is what the request claims, or the limit and a
// byte for a body without a length. Bytes past the room are dropped: the body is then past the
// limit, and the request is cut there.
struct RequestBody {
    using value_type = BodyBytes;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, BodyBytes& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
            ec = {};
            const std::uint64_t most =
                std::min<std::uint64_t>(length.value_or(kBodyLimitBytes + 1), kBodyLimitBytes + 1);
            if (!body_.capacity() && !body_.reserve(static_cast<std::size_t>(most)))
                ec = make_error_code(std::errc::not_enough_memory);
        }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            std::size_t n = 0;
            for (auto b : beast::buffers_range_ref(buffers)) {
                const std::string_view bytes(static_cast<const char*>(b.data()), b.size());
                const std::size_t fits = std::min(bytes.size(), body_.capacity() - body_.size());
                if (!body_.append(bytes.substr(0, fits))) {
                    ec = make_error_code(std::errc::not_enough_memory);
                    return n;
                }
                n += b.size();
            }
            return n;
        }

        void finish(beast::error_code& ec) { ec = {}; }

    private:
        BodyBytes& body_;
    };
};

// The request line and the header fields.
Request headOf(http::request_parser<RequestBody>& parser) {
    auto& m = parser.get();
    Request req;
    req.method = std::string(m.method_string());
    std::string_view target = m.target();
    auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    for (const auto& f : m)
        req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    return req;
}

Request toRequest(http::request_parser<RequestBody>& parser, Request req, bool cut) {
    req.body = std::move(parser.get().body());
    if (cut) req.body.cut(kBodyLimitBytes);
    req.bodyCut = cut;
    return req;
}

// A line's pings go out when it has been quiet for half the idle limit, and a peer that answers
// nothing for the whole of it counts as gone: a browser answers pings even for a frozen page.
constexpr auto kLineHandshake = std::chrono::seconds(10);
constexpr auto kLineIdle = std::chrono::seconds(40);

// Runs the connection's context until the operation `start` began has finished. Unlike await it
// does not wait for the rest of the context's work: the line's own ping timer always has some.
template <class Start>
boost::system::error_code awaitOne(asio::io_context& ioc, Start start) {
    std::optional<boost::system::error_code> result;
    start([&](boost::system::error_code ec, std::size_t = 0) { result = ec; });
    ioc.restart();
    while (!result && ioc.run_one()) {
    }
    return result.value_or(asio::error::operation_aborted);
}

// Accepts the WebSocket the request asked for and holds it until the other side goes; whatever it
// sends is read and dropped.
template <class Message>
void holdLine(asio::io_context& ioc, beast::tcp_stream stream, const Message& req,
              const std::function<void(bool)>& line) {
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    websocket::stream_base::timeout limits{kLineHandshake, kLineIdle, true};
    ws.set_option(limits);
    if (awaitOne(ioc, [&](auto h) { ws.async_accept(req, h); })) return;
    line(true);
    beast::flat_buffer in;
    while (!awaitOne(ioc, [&](auto h) { ws.async_read(in, h); })) in.clear();
    line(false);
}

// The open connections. Each says whether it is waiting for a request to be whole, and since when.
// One past the cap closes the one that has waited longest, the newcomer too when every other is
// busy with a request it has read. The closing runs on that connection's own thread (its socket is
// used there only), and only if it is still waiting then: one whose request came whole meanwhile
// is kept.
class Connections {
public:
    struct Entry {
        asio::io_context* ioc;
        tcp::socket* socket;
        bool waiting = true;
        bool closing = false;
        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    };
    using Handle = std::list<Entry>::iterator;

    // The newcomer's place, or none when it is the one to go.
    std::optional<Handle> add(asio::io_context& ioc, tcp::socket& socket) {
        std::lock_guard lock(mu_);
        auto me = open_.insert(open_.end(), Entry{&ioc, &socket});
        std::size_t live = 0;
        for (auto& e : open_) live += !e.closing;
        if (live <= kConnectionLimit) return me;
        auto oldest = me;
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->waiting && !it->closing && it->since < oldest->since) oldest = it;
        if (oldest == me) {
            open_.erase(me);
            return std::nullopt;
        }
        oldest->closing = true;
        asio::post(*oldest->ioc, [this, oldest] {
            std::lock_guard lock(mu_);
            if (!oldest->closing) return;
            boost::system::error_code ec;
            oldest->socket->shutdown(tcp::socket::shutdown_both, ec);
            oldest->socket->close(ec);
        });
        return me;
    }
    // Waiting for a request from now on (true), or holding one that came whole (false).
    void waiting(Handle h, bool w) {
        std::lock_guard lock(mu_);
        h->waiting = w;
        if (w)
            h->since = std::chrono::steady_clock::now();
        else
            h->closing = false;
    }
    void remove(Handle h) {
        std::lock_guard lock(mu_);
        open_.erase(h);
    }

private:
    std::mutex mu_;
    std::list<Entry> open_;
};

Connections connections;

// One connection: its own context, its stream, and its place among the open ones, taken as it is
// accepted (before its thread is made, so that the cap holds even when threads cannot be had).
struct Connection {
    asio::io_context ioc{1};
    beast::tcp_stream stream{ioc};
    std::optional<Connections::Handle> place;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (place) connections.remove(*place);
    }
};

void session(Connection& c, const Handler& handle, const Admit& admit, const Watcher& watcher) {
    asio::io_context& ioc = c.ioc;
    beast::tcp_stream& stream = c.stream;
    if (admit) {
        boost::system::error_code ec;
        auto peer = stream.socket().remote_endpoint(ec);
        if (ec) return;
        auto a = peer.address();
        if (!admit(a.is_v4() ? a.to_v4().to_uint() : 0, peer.port())) return;
    }
    beast::flat_buffer buffer;
    // Beast reads no more than the buffer's free room at a time, which starts at 512 bytes: a 1 MiB
    // save took 2,048 reads.
    buffer.reserve(kReadBytes);
    for (;;) {
        connections.waiting(*c.place, true);
        http::request_parser<RequestBody> parser;
        parser.body_limit(boost::none);  // the body rule is ours: read up to the limit, then stop
        auto began = std::chrono::steady_clock::now();
        stream.expires_at(began + kHeaderTimeout);
        if (await(ioc, [&](auto h) { http::async_read_header(stream, buffer, parser, h); })) return;
        // The body's time: what it claims (or the limit, for a body without a length) at the slow
        // rate, counted from the start of the request.
        std::uint64_t claimed = std::min<std::uint64_t>(
            parser.content_length().value_or(kBodyLimitBytes), kBodyLimitBytes + 1);
        stream.expires_at(began + kHeaderTimeout +
                          std::chrono::seconds(claimed / kSlowBytesPerSecond));
        if (equalFold(parser.get()[http::field::expect], "100-continue")) {
            static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
            boost::system::error_code ec;
            asio::write(stream.socket(), asio::buffer(cont), ec);
            if (ec) return;
        }
        Request req = headOf(parser);
        std::shared_ptr<BodyWatch> watch;  // after the parser: gone before the body it watches
        // A watch that fails leaves the body to be taken whole.
        auto tell = [&](auto step) {
            try {
                step();
            } catch (const std::exception&) {
                watch.reset();
            }
        };
        if (watcher && !parser.is_done()) tell([&] { watch = watcher(req); });
        bool cut = false;
        BodyBytes& body = parser.get().body();
        const bool straight = !parser.is_done() && !parser.chunked() && parser.content_length();
        if (straight) {
            // A body of announced length goes from the socket straight into its room, a megabyte
            // a read: no copy through the parser, and few calls to the watch. Where there is no
            // room or memory for it, the connection goes, and nothing else.
            const auto want = static_cast<std::size_t>(claimed);
            if (!body.capacity() && !body.reserve(want)) return;
            const std::size_t early = std::min(buffer.size(), want - std::min(want, body.size()));
            if (!body.append({static_cast<const char*>(buffer.data().data()), early})) return;
            buffer.consume(early);
            while (body.size() < want) {
                const std::size_t chunk = std::min(want - body.size(), kBodyReadBytes);
                char* at = body.next(chunk);
                if (!at) return;
                std::size_t got = 0;
                if (await(ioc, [&](auto h) {
                        stream.async_read_some(
                            asio::buffer(at, chunk),
                            [&got, h](boost::system::error_code ec, std::size_t n) mutable {
                                got = n;
                                h(ec, n);
                            });
                    }))
                    return;
                body.added(got);
                if (watch && body.size() < want) tell([&] { watch->more(body); });
            }
            cut = body.size() > kBodyLimitBytes;
        }
        while (!straight && !parser.is_done()) {
            if (await(ioc, [&](auto h) { http::async_read_some(stream, buffer, parser, h); }))
                return;
            if (body.size() > kBodyLimitBytes) {
                cut = true;
                break;
            }
            if (watch) tell([&] { watch->more(body); });
        }
        stream.expires_never();
        connections.waiting(*c.place, false);
        bool keepAlive = parser.get().keep_alive();
        bool head = parser.get().method() == http::verb::head;
        req = toRequest(parser, std::move(req), cut);
        req.watch = std::move(watch);
        Response r;
        try {
            r = handle(req);
        } catch (const std::exception&) {
            r = plain(500, "internal error");
            r.close = true;
        }
        if (r.line) {
            holdLine(ioc, std::move(stream), parser.get(), r.line);
            return;
        }
        http::response<http::string_body> res{static_cast<http::status>(r.status), 11};
        for (auto& [k, v] : r.headers) res.set(k, v);
        res.body() = std::move(r.body);
        // A 204 carries neither a body nor a length.
        if (r.status == 204)
            res.body().clear();
        else
            res.prepare_payload();
        // A body not read whole leaves its rest on the connection, where it would be read as the
        // next request.
        bool close = r.close || !keepAlive || cut;
        res.keep_alive(!close);
        boost::system::error_code ec;
        if (r.file && r.status != 204) {
            res.content_length(res.body().size() + r.file->length + r.file->after.size());
            std::ostringstream header;
            header << res.base();
            if (head) {
                asio::write(stream.socket(), asio::buffer(header.str()), ec);
            } else {
                // Half a reply cannot be mended: the connection ends with it.
                const std::string before = header.str() + res.body();
                if (!r.file->file->sendTo(stream.socket().native_handle(), before, r.file->offset,
                                          r.file->length, r.file->after))
                    ec = asio::error::broken_pipe;
            }
        } else if (head) {
            http::response_serializer<http::string_body> sr{res};
            http::write_header(stream.socket(), sr, ec);
        } else {
            http::write(stream.socket(), res, ec);
        }
        if (ec || close) {
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            return;
        }
    }
}

bool transient(const boost::system::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
           ec == asio::error::no_buffer_space || ec == asio::error::interrupted ||
           ec == asio::error::try_again || ec == asio::error::connection_reset;
}

}  // namespace

void serve(Listener& listener, const Handler& handle, const Admit& admit, const Watcher& watcher) {
    for (;;) {
        // Out of memory, descriptors or threads: this connection is closed (or never taken), and
        // the next one is tried a moment later.
        try {
            auto c = std::make_unique<Connection>();
            boost::system::error_code ec;
            listener.acceptor.accept(c->stream.socket(), ec);
            if (ec) {
                if (!transient(ec)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            c->place = connections.add(c->ioc, c->stream.socket());
            if (!c->place) continue;
            std::thread([c = std::move(c), &handle, &admit, &watcher] {
                try {
                    session(*c, handle, admit, watcher);
                } catch (const std::exception&) {
                }
            }).detach();
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}
