// One connection's exchange without a socket: the same bytes give the same answers however
// the reads cut them.
#include "http/exchange.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const http::ServeMux& testMux() {
    static const http::ServeMux mux = [] {
        http::ServeMux m;
        m.Handle("/health", [](http::Response& w, const http::Request&) { w.body = "ok\n"; });
        return m;
    }();
    return mux;
}

struct Served {
    std::string out;
    bool close = false;
};

// Feeds `input` in reads of `piece` bytes until the exchange ends the connection.
Served serve(std::string_view input, std::size_t piece) {
    http::ExchangeContext context(testMux());
    http::Exchange exchange(context, [] { return std::string("test"); });
    for (std::size_t at = 0; at < input.size() && !exchange.CloseAfterWrite(); at += piece) {
        const std::string_view read = input.substr(at, piece);
        exchange.Process(read.data(), read.size());
    }
    return {context.out, exchange.CloseAfterWrite()};
}

std::string statusLines(const std::string& out) {
    std::string lines;
    for (std::size_t at = out.find("HTTP/1.1 "); at != std::string::npos; at = out.find("HTTP/1.1 ", at + 1)) {
        lines += out.substr(at, out.find("\r\n", at) - at) + "\n";
    }
    return lines;
}

TEST(HttpExchange, VersionsAnsweredAlikeInOneReadOrByteByByte) {
    struct Case {
        const char* request;
        const char* statusLines;
        bool closes;
    };
    const Case cases[] = {
        {"GET /health HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK\n", false},
        {"GET /health HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\n", true},
        {"GET /health HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\n", true},
        {"GET /health HTTP/0.9\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\n", true},
        // The version is the field after the target, not the last of the line: read at once, this
        // was once told apart by its last field (505), read in pieces by what had come (400).
        {"GET /health HTTP/1.0//x HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request\n", true},
        {"GET /health HTTP/1.1 HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request\n", true},
        // The parser refuses a foreign version before it reads on, so what follows cannot count.
        {"GET /health HTTP/2.0 x\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\n", true},
        {"GET /health HTTPS/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request\n", true},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::string_view(c.request).size(), std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.request) + " in reads of " + std::to_string(piece));
            const Served served = serve(c.request, piece);
            EXPECT_EQ(statusLines(served.out), c.statusLines);
            EXPECT_EQ(served.close, c.closes);
        }
    }
}

TEST(HttpExchange, BrokenHeadRefusedOnceItsEndHasCome) {
    // Beast checks a head that came in several reads only once it is whole.
    const std::string head = "GET /health HTTP/1.1\r\nHost: a\rb\r\n";
    EXPECT_EQ(statusLines(serve(head, head.size()).out), "HTTP/1.1 400 Bad Request\n");
    EXPECT_EQ(statusLines(serve(head, 1).out), "");
    const Served whole = serve(head + "\r\n", 1);
    EXPECT_EQ(statusLines(whole.out), "HTTP/1.1 400 Bad Request\n");
    EXPECT_TRUE(whole.close);
}

TEST(HttpExchange, PipelinedRequestsAnsweredInOrderAcrossReads) {
    const std::string requests =
        "HEAD /health HTTP/1.1\r\nHost: a\r\n\r\n"
        "POST /health HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
        "PUT /health HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
        "GET /nope HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"
        "GET /health HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string expected = "HTTP/1.1 200 OK\nHTTP/1.1 200 OK\nHTTP/1.1 200 OK\nHTTP/1.1 404 Not Found\n";
    for (const std::size_t piece : {requests.size(), std::size_t{1}, std::size_t{13}}) {
        SCOPED_TRACE(piece);
        const Served served = serve(requests, piece);
        EXPECT_EQ(statusLines(served.out), expected);
        EXPECT_TRUE(served.close);
        // The HEAD answer carries the length of the body it leaves out.
        EXPECT_TRUE(served.out.starts_with("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nDate: ")) << served.out;
    }
}

}  // namespace
