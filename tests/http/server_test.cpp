// The HTTP server over real sockets, in-process on loopback with a test router: what clients see.
#include "http/server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using testsupport::Connection;
using testsupport::HttpResponse;
using namespace std::chrono_literals;

// Starts the server once per test process; ListenAndServe never returns while it serves.
int serverPort() {
    // Runs the real http::ListenAndServe on loopback in a detached thread of the test process with
    // a small router, and checks the bytes that clients see. Connection from the test support
    // writes raw bytes and reads responses, so tests control exactly how requests are split,
    // pipelined, half-closed or left hanging. serverPort starts the server on first use and every
    // later test shares that one server; open connects to it, and expectServerHeaders holds
    // framing rules that every answer must keep. The lambda runs once because the function-local
    // static is initialised only on the first call, which C++ makes thread-safe.
    static const int port = [] {
        // Static, so the router still exists for as long as the detached thread may use it.
        static http::ServeMux mux;
        mux.Handle("/health", [](http::Response& w, const http::Request&) {
            w.header.Set("Content-Type", "application/json");
            w.body = "{\"status\":\"healthy\"}\n";
        });
        mux.Handle("/echo", [](http::Response& w, const http::Request& r) {
            // Writes the method, the decoded path and the raw target, so tests can see what the
            // parser made of a request line.
            w.body = std::string(r.method) + " " + std::string(r.path) + " " + std::string(r.target);
        });
        mux.Handle("/a b", [](http::Response& w, const http::Request&) { w.body = "spaced"; });
        // Holds up its worker's loop, so that a test can have bytes arrive while it is busy.
        mux.Handle("/busy", [](http::Response& w, const http::Request&) {
            // Sleeps 200 ms on the connection's loop thread; tests rely on this to make bytes
            // arrive while that loop is busy.
            std::this_thread::sleep_for(200ms);
            w.body = "done";
        });
        const int port = testsupport::FreePort();
        // Detached, so the server runs until the process exits; if ListenAndServe ever returns,
        // its error is printed and the whole test process aborts.
        std::thread([port] {
            const errors::Error err = http::ListenAndServe("127.0.0.1:" + std::to_string(port), mux);
            std::fprintf(stderr, "server ended: %s\n", err.Text().c_str());
            std::abort();
        }).detach();
        // A first connection must succeed before the port is handed out, or the process aborts.
        if (!Connection::Open(port)) std::abort();
        return port;
    }();
    return port;
}

// Throws instead of using ASSERT, which cannot be used in a function that returns a value.
Connection open() {
    auto conn = Connection::Open(serverPort());
    if (!conn) throw std::runtime_error("cannot connect");
    return std::move(*conn);
}

// What every answer carries: one Date, a Content-Length that fits the body, and no Server
// header or chunked coding.
void expectServerHeaders(const HttpResponse& r, bool head = false) {
    // Counts are exact, so a doubled header fails as surely as a missing one.
    EXPECT_EQ(r.Count("Date"), 1U) << r.raw;
    EXPECT_EQ(r.Count("Server"), 0U) << r.raw;
    EXPECT_EQ(r.Count("Transfer-Encoding"), 0U) << r.raw;
    ASSERT_EQ(r.Count("Content-Length"), 1U) << r.raw;
    if (!head) {
        // A HEAD answer's Content-Length describes a body that is not sent, so it is not compared
        // with the empty body.
        EXPECT_EQ(*r.Get("Content-Length"), std::to_string(r.body.size())) << r.raw;
    }
}

std::string get(std::string_view target, std::string_view extra = "") {
    // `extra` is inserted before the blank line and must end with its own CRLF.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

TEST(Server, AnswersRequestsWithExactStatusAndHeaders) {
    struct Case {
        std::string request;
        const char* statusLine;
        const char* contentType;
        const char* body;
        bool closes;
    };
    // "/ech%6F" shows the decoded path "/echo" next to the raw target; "//health?x=1" redirects
    // with its query kept; GET "*" is 400; a request line with an extra space-separated part is
    // 400, while an unsupported version text, 2.0 or 0.9, is 505.
    const Case cases[] = {
        {get("/health"), "HTTP/1.1 200 OK", "application/json", "{\"status\":\"healthy\"}\n", false},
        {get("/health?x=1"), "HTTP/1.1 200 OK", "application/json", "{\"status\":\"healthy\"}\n", false},
        {"DELETE /echo?q HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", nullptr, "DELETE /echo /echo?q", false},
        {"BREW /ech%6F HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", nullptr, "BREW /echo /ech%6F", false},
        {"GET http://elsewhere/echo HTTP/1.1\r\nHost: elsewhere\r\n\r\n", "HTTP/1.1 200 OK", nullptr,
         "GET /echo http://elsewhere/echo", false},
        {get("/a%20b"), "HTTP/1.1 200 OK", nullptr, "spaced", false},
        {get("//health?x=1"), "HTTP/1.1 301 Moved Permanently", "text/html; charset=utf-8",
         "<a href=\"/health?x=1\">Moved Permanently</a>.\n\n", false},
        {get("/nope"), "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "404 page not found\n", false},
        {get("/Health"), "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "404 page not found\n", false},
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", nullptr, "", false},
        {get("/health%zz"), "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "400 Bad Request", true},
        {get("*"), "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "400 Bad Request", true},
        {"GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "400 Bad Request",
         true},
        {"GET /health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8",
         "400 Bad Request", true},
        {"POST /health HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "text/plain; charset=utf-8", "400 Bad Request", true},
        {"GET /health HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 Bad Request",
         "text/plain; charset=utf-8", "400 Bad Request", true},
        {"this is not http\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "400 Bad Request", true},
        {"GET /health HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         "text/plain; charset=utf-8", "505 HTTP Version Not Supported", true},
        {"GET /health HTTP/0.9\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
         "text/plain; charset=utf-8", "505 HTTP Version Not Supported", true},
        {"GET /health HTTP/1.0//x HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8",
         "400 Bad Request", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Connection conn = open();
        ASSERT_TRUE(conn.Send(c.request));
        const auto r = conn.ReadResponse();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->statusLine, c.statusLine);
        expectServerHeaders(*r);
        EXPECT_EQ(r->body, c.body);
        // A null contentType means the answer must have no Content-Type header at all.
        EXPECT_EQ(r->Get("Content-Type"), c.contentType ? std::optional<std::string>(c.contentType) : std::nullopt);
        if (r->status == 301) {
            EXPECT_EQ(r->Get("Location"), "/health?x=1");
        }
        if (r->status == 404) {
            EXPECT_EQ(r->Get("X-Content-Type-Options"), "nosniff");
        }
        // Error answers announce close and nothing follows them before the stream ends; successful
        // 1.1 answers carry no Connection header.
        if (c.closes) {
            EXPECT_EQ(r->Get("Connection"), "close");
            std::string rest;
            EXPECT_TRUE(conn.ReadUntilClosed(&rest));
            EXPECT_EQ(rest, "");
        } else {
            EXPECT_EQ(r->Get("Connection"), std::nullopt);
        }
    }
}

TEST(Server, AnswersHeadLikeGetWithoutTheBody) {
    for (const char* target : {"/health", "//health", "/nope"}) {
        SCOPED_TRACE(target);
        Connection conn = open();
        ASSERT_TRUE(conn.Send(get(target)));
        const auto full = conn.ReadResponse();
        ASSERT_TRUE(full.has_value());
        // The HEAD request and a following GET go in one write, so any body bytes sent after the
        // HEAD answer would appear as the start of the next response.
        ASSERT_TRUE(conn.Send("HEAD " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n\r\n" + get("/echo")));
        // true is passed for the HEAD answer, whose Content-Length does not describe bytes on the
        // wire.
        const auto head = conn.ReadResponse(true);
        ASSERT_TRUE(head.has_value());
        expectServerHeaders(*head, true);
        EXPECT_EQ(head->statusLine, full->statusLine);
        EXPECT_EQ(head->Get("Content-Length"), std::to_string(full->body.size()));
        EXPECT_EQ(head->Get("Content-Type"), full->Get("Content-Type"));
        EXPECT_EQ(head->Get("Location"), full->Get("Location"));
        EXPECT_TRUE(head->raw.ends_with("\r\n\r\n"));
        // The next answer starts right after the head: no body bytes were sent in between.
        const auto next = conn.ReadResponse();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->body, "GET /echo /echo");
    }
}

TEST(Server, LimitsTheRequestHeadTo1MiB) {
    struct Case {
        std::size_t query;
        std::size_t field;
        const char* statusLine;
    };
    // The 1 MiB limit covers the request line and the fields together: a 512 KiB query plus a
    // field 1 KiB under 512 KiB passes, the same plus 1 KiB over fails, and a query alone past 1
    // MiB fails too.
    const Case cases[] = {{0, (1 << 20) - 1024, "HTTP/1.1 200 OK"},
                          {(1 << 19), (1 << 19) - 1024, "HTTP/1.1 200 OK"},
                          {0, (1 << 20) + 1024, "HTTP/1.1 431 Request Header Fields Too Large"},
                          {(1 << 19), (1 << 19) + 1024, "HTTP/1.1 431 Request Header Fields Too Large"},
                          {(1 << 20) + 1024, 0, "HTTP/1.1 431 Request Header Fields Too Large"},
                          {0, 4 << 20, "HTTP/1.1 431 Request Header Fields Too Large"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query << " + " << c.field);
        Connection conn = open();
        const std::string request =
            get("/health?" + std::string(c.query, 'q'), "X-Pad: " + std::string(c.field, 'p') + "\r\n");
        // Sent from a thread: the server may answer 431 before it has read all of it.
        std::thread sender([&conn, &request] { conn.Send(request); });
        const auto r = conn.ReadResponse();
        sender.join();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->statusLine, c.statusLine);
        expectServerHeaders(*r);
        if (r->status == 431) {
            EXPECT_EQ(r->body, "431 Request Header Fields Too Large");
            EXPECT_EQ(r->Get("Connection"), "close");
            EXPECT_TRUE(conn.ReadUntilClosed());
        }
    }
}

TEST(Server, KeepsConnectionsAsTheVersionAndClientAsk) {
    struct Case {
        const char* name;
        std::string request;
        std::optional<std::string> connection;
        bool closes;
    };
    // 1.1 keeps the connection by default and 1.0 closes it by default; a 1.0 client asking for
    // keep-alive, in any letter case of name or value, gets "keep-alive" echoed back.
    const Case cases[] = {
        {"1.1 default", get("/health"), std::nullopt, false},
        {"1.1 close", get("/health", "Connection: close\r\n"), "close", true},
        {"1.0 default", "GET /health HTTP/1.0\r\n\r\n", "close", true},
        {"1.0 keep-alive", "GET /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", false},
        {"1.0 keep-alive, any case", "GET /health HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", "keep-alive", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn = open();
        // Kept connections are used for three rounds, closing ones for a single round.
        for (int round = 0; round < (c.closes ? 1 : 3); ++round) {
            ASSERT_TRUE(conn.Send(c.request));
            const auto r = conn.ReadResponse();
            ASSERT_TRUE(r.has_value()) << "round " << round;
            EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(r->Get("Connection"), c.connection);
            expectServerHeaders(*r);
        }
        if (c.closes) {
            EXPECT_TRUE(conn.ReadUntilClosed());
        }
    }
}

TEST(Server, AnswersAClientThatClosedItsSendingSideThenCloses) {
    // Every request sent before the half-close is answered in order, then the server ends the
    // stream.
    for (const std::string& requests : {get("/health"), get("/health") + get("/echo") + get("/health")}) {
        Connection conn = open();
        ASSERT_TRUE(conn.Send(requests));
        conn.ShutdownWrite();
        std::size_t answers = 0;
        while (conn.ReadResponse(false, 1s).has_value()) ++answers;
        EXPECT_EQ(answers, requests == get("/health") ? 1U : 3U);
        std::string rest;
        EXPECT_TRUE(conn.ReadUntilClosed(&rest));
    }
}

TEST(Server, ClosesWhenTheLastRequestAndTheEndOfStreamComeTogether) {
    // Connections go round-robin to one loop per core: the first and the last of n + 1
    // share a loop.
    const unsigned loops = std::max(1U, std::thread::hardware_concurrency());
    std::vector<Connection> conns;
    for (unsigned i = 0; i <= loops; ++i) {
        // Each connection completes one request before the next is opened, so the server has
        // accepted them in this order.
        conns.push_back(open());
        ASSERT_TRUE(conns.back().Send(get("/health")));
        ASSERT_TRUE(conns.back().ReadResponse().has_value());
    }
    ASSERT_TRUE(conns.front().Send(get("/busy")));
    // 50 ms lets the /busy handler start its 200 ms sleep before the last connection sends
    // anything.
    std::this_thread::sleep_for(50ms);
    // While the loop is busy, the request and the end of stream reach the idle connection.
    Connection& last = conns.back();
    ASSERT_TRUE(last.Send(get("/echo")));
    // The request and the end of stream both reach the blocked loop, which must handle them
    // together once it wakes.
    last.ShutdownWrite();
    const auto busy = conns.front().ReadResponse();
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->body, "done");
    const auto r = last.ReadResponse();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "GET /echo /echo");
    // The server must answer the echo and then close within 2 s rather than wait for more input.
    EXPECT_TRUE(last.ReadUntilClosed(nullptr, 2s));
}

TEST(Server, AnswersPipelinedRequestsInOrder) {
    Connection conn = open();
    std::string batch;
    // 50 pipelined GETs, then HEAD, a POST with a Content-Length body, a chunked PUT, a 404 and a
    // final request asking to close, all in one write.
    for (int i = 0; i < 50; ++i) batch += get("/echo?" + std::to_string(i));
    batch += "HEAD /health HTTP/1.1\r\nHost: a\r\n\r\n";
    batch += "POST /echo?body HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello";
    batch += "PUT /echo?chunked HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    batch += get("/nope") + get("/echo?last", "Connection: close\r\n");
    ASSERT_TRUE(conn.Send(batch));
    for (int i = 0; i < 50; ++i) {
        const auto r = conn.ReadResponse();
        ASSERT_TRUE(r.has_value()) << i;
        EXPECT_EQ(r->body, "GET /echo /echo?" + std::to_string(i));
    }
    // Reading the HEAD answer without a body keeps the following answers aligned.
    const auto head = conn.ReadResponse(true);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->Get("Content-Type"), "application/json");
    const std::pair<int, std::string> rest[] = {{200, "POST /echo /echo?body"},
                                                {200, "PUT /echo /echo?chunked"},
                                                {404, "404 page not found\n"},
                                                {200, "GET /echo /echo?last"}};
    for (const auto& [status, body] : rest) {
        const auto r = conn.ReadResponse();
        ASSERT_TRUE(r.has_value()) << body;
        EXPECT_EQ(r->status, status);
        EXPECT_EQ(r->body, body);
    }
    // The last request asked for Connection: close, so the server ends the stream after it.
    EXPECT_TRUE(conn.ReadUntilClosed());
}

TEST(Server, AssemblesRequestsThatArriveInPieces) {
    Connection conn = open();
    const int on = 1;
    ::setsockopt(conn.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string batch = get("/echo?1") +
                              "POST /echo?2 HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nhello world" +
                              "PUT /echo?3 HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n" +
                              get("/echo?4");
    // Pieces of 1 to 5 bytes, each sent on its own, so that the server reads most requests
    // in several parts.
    for (std::size_t at = 0, size = 1; at < batch.size(); at += size, size = size % 5 + 1) {
        ASSERT_TRUE(conn.Send(std::string_view(batch).substr(at, size)));
        std::this_thread::sleep_for(200us);
    }
    for (const char* body : {"GET /echo /echo?1", "POST /echo /echo?2", "PUT /echo /echo?3", "GET /echo /echo?4"}) {
        const auto r = conn.ReadResponse();
        ASSERT_TRUE(r.has_value()) << body;
        EXPECT_EQ(r->body, body);
        EXPECT_EQ(r->Get("Connection"), std::nullopt);
    }
}

TEST(Server, DrainsSmallUnreadBodiesAndClosesAfterLargeOnes) {
    // 256 KiB, the size up to which a body the handler never reads is drained so the connection
    // can be reused; past it the server answers and then closes.
    const std::size_t limit = 256 << 10;
    // Builds a chunked body from 8192-byte chunks with hex size lines: 50000 bytes gives six
    // chunks of 2000 (8192) and one of 350 (848), then the last-chunk line.
    auto chunked = [](std::size_t size) {
        std::string body;
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 8192);
            char line[32];
            std::snprintf(line, sizeof line, "%zx\r\n", n);
            body.append(line).append(n, 'c').append("\r\n");
            left -= n;
        }
        return body + "0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        bool reused;
    };
    // The echo handler never reads the body. Exactly 262,144 bytes keeps the connection and one
    // byte more closes it; chunked bodies follow the same limit, and a request that waits for
    // 100-continue is answered without its body and then closed.
    const Case cases[] = {
        {"small", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'b'), true},
        {"at the limit",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(limit) + "\r\n\r\n" +
             std::string(limit, 'b'),
         true},
        {"chunked", "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(50000), true},
        {"over the limit",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n" +
             std::string(limit + 1, 'b'),
         false},
        {"chunked over the limit",
         "POST /echo HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(limit + 8192), false},
        {"10 MiB", "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10485760\r\n\r\n" + std::string(10 << 20, 'u'),
         false},
        {"waiting for 100-continue",
         "POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection conn = open();
        // Sent from a thread because a 10 MiB write can block while the server answers and closes;
        // the follow-up GET goes in the same write only for reused cases.
        std::thread sender([&conn, &c] { conn.Send(c.request + (c.reused ? get("/echo?again") : "")); });
        const auto r = conn.ReadResponse();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(r->body, "POST /echo /echo");
        expectServerHeaders(*r);
        if (c.reused) {
            EXPECT_EQ(r->Get("Connection"), std::nullopt);
            const auto again = conn.ReadResponse();
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(again->body, "GET /echo /echo?again");
        } else {
            EXPECT_EQ(r->Get("Connection"), "close");
            std::string rest;
            // Up to 10 s for the close, and `rest` must be empty: no second answer may come.
            EXPECT_TRUE(conn.ReadUntilClosed(&rest, 10s));
            EXPECT_EQ(rest, "");
        }
        sender.join();
    }
}

TEST(Server, ServesEachConnectionIndependently) {
    // Connections stuck halfway through a request hold up nobody else.
    std::vector<Connection> stalled;
    // Twenty connections stop in the middle of the Host field.
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(open());
        ASSERT_TRUE(stalled.back().Send("GET /health HTTP/1.1\r\nHost: "));
    }
    Connection body = open();
    // Declares 1000 body bytes but sends only the 7 of "partial".
    ASSERT_TRUE(body.Send("POST /echo HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\npartial"));
    for (int i = 0; i < 10; ++i) {
        // Fetch opens new connections, each served while the stalled ones wait.
        const auto r = testsupport::Fetch(serverPort(), get("/health"));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
    }
    // The stalled requests complete when their last bytes come, in any order.
    for (auto it = stalled.rbegin(); it != stalled.rend(); ++it) {
        ASSERT_TRUE(it->Send("x\r\n\r\n"));
        const auto r = it->ReadResponse();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
    }
    // 7 + 993 = 1000 bytes completes the declared body.
    ASSERT_TRUE(body.Send(std::string(993, 'b')));
    const auto r = body.ReadResponse();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "POST /echo /echo");
}

}  // namespace
