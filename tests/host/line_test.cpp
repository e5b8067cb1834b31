// The window's line: a WebSocket that holds the process while it is open, opened only by our page.

#include <boost/beast/websocket.hpp>

#include "harness.h"

using namespace harness;
namespace websocket = beast::websocket;

namespace {

// A line to the host as a window opens it; `ok` is false when the handshake was refused.
struct Line {
    asio::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    bool ok = false;
    int refusedWith = 0;
    std::thread reader;

    Line(unsigned short port, const std::string& token, const std::string& origin) {
        beast::get_lowest_layer(ws).connect({asio::ip::make_address("127.0.0.1"), port});
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
        websocket::response_type res;
        beast::error_code ec;
        ws.handshake(res, "127.0.0.1:" + std::to_string(port), "/api/line?token=" + token, ec);
        ok = !ec;
        refusedWith = res.result_int();
        // Reading answers the host's pings, as a browser does.
        if (ok)
            reader = std::thread([this] {
                beast::flat_buffer b;
                beast::error_code e;
                while (!e) ws.read(b, e);
            });
    }
    void close() {
        if (!ok) return;
        beast::get_lowest_layer(ws).socket().shutdown(asio::ip::tcp::socket::shutdown_both);
        reader.join();
        ok = false;
    }
    ~Line() {
        if (ok) close();
    }
};

std::string originOf(const Host& h) { return "http://127.0.0.1:" + std::to_string(h.port()); }

}  // namespace

TEST(Line, RefusedToOtherPagesAndWithoutTheToken) {
    Host host;
    host.startServing();
    struct {
        std::string token, origin;
    } cases[] = {
        {"", originOf(host)},
        {std::string(48, '0'), originOf(host)},
        {host.token(), "http://evil.example"},
        {host.token(), "null"},
        {host.token(), ""},
    };
    for (auto& c : cases) {
        Line l(host.port(), c.token, c.origin);
        EXPECT_FALSE(l.ok) << c.origin << " " << c.token;
        EXPECT_EQ(l.refusedWith, 403) << c.origin << " " << c.token;
    }
    Line good(host.port(), host.token(), originOf(host));
    EXPECT_TRUE(good.ok);
    // A plain request to the route is not a line.
    EXPECT_EQ(
        request(host.port(), "GET", "/api/line?token=" + host.token(), {{"Origin", originOf(host)}})
            .status,
        400);
}

// Nothing but the open line for longer than the idle limit, then the line closes: the process
// ends 45 to 50 s after that, as after the last request.
TEST(Line, HoldsTheProcessWhileOpenAndTheIdleTimeCountsFromItsEnd) {
    Host host;
    host.startServing();
    auto line = std::make_unique<Line>(host.port(), host.token(), originOf(host));
    ASSERT_TRUE(line->ok);
    EXPECT_FALSE(host.waitExit(60s)) << "the host ended with a window's line open";
    line->close();
    auto closed = std::chrono::steady_clock::now();
    auto code = host.waitExit(20s + 45s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(host.endedAt() - closed);
    EXPECT_GE(idle.count(), 45'000);
    EXPECT_LE(idle.count(), 50'500);
}

// The lines open now, which a window asks for to tell a lock left over by a closed window from
// the lock of one still open: each line counts while it is open, and goes as it closes.
TEST(Line, CountedWhileOpen) {
    Host host;
    host.startServing();
    auto open = [&] {
        auto r = host.api("/api/lines");
        EXPECT_EQ(r.status, 200);
        return r.body;
    };
    auto becomes = [&](const std::string& want) {
        for (int i = 0; i < 100 && open().find(want) == std::string::npos; ++i)
            std::this_thread::sleep_for(20ms);
        return open();
    };
    EXPECT_EQ(becomes("\"open\":0"), "{\"open\":0}\n");
    auto one = std::make_unique<Line>(host.port(), host.token(), originOf(host));
    auto two = std::make_unique<Line>(host.port(), host.token(), originOf(host));
    ASSERT_TRUE(one->ok && two->ok);
    EXPECT_EQ(becomes("\"open\":2"), "{\"open\":2}\n");
    one->close();
    EXPECT_EQ(becomes("\"open\":1"), "{\"open\":1}\n");
    two->close();
    EXPECT_EQ(becomes("\"open\":0"), "{\"open\":0}\n");
    // Without the token, nothing is told.
    EXPECT_EQ(request(host.port(), "GET", "/api/lines", {}).status, 403);
}
