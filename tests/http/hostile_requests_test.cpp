// Hostile and malformed requests against the service binary: each gets its answer, the
// connection is closed where the protocol is broken, and other clients are served throughout.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using testsupport::Connection;
using testsupport::Process;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Starts the service binary once for the whole suite and sends it a table of malformed or hostile
// requests, each on its own new connection. Each Row holds the bytes to send, the status expected
// back (0 means no answer is read) and whether the server must then close the connection. After
// every row a bystander connection, opened before the first row, asks for /health, so a crash or a
// stuck server shows up at the row that caused it. A second test cuts a body short with a
// half-close and checks that the server keeps answering.
struct Row {
    const char* what;
    std::string request;
    int status;   // 0: no answer at all
    bool closed;  // the server closes the connection after it
};

// The rows holding a NUL are built from "..."s literals, whose length includes the embedded \0; a
// plain char literal would stop at the NUL and drop the rest of the request. The table is built
// anew on each call, including several requests of more than 1 MiB.
std::vector<Row> rows() {
    // Shared Host line; the "two Hosts" row simply appends it twice.
    const std::string host = "Host: x\r\n";
    return {
        {"garbage line", "GARBAGE\r\n\r\n", 400, true},
        {"NUL in the path", "GET /hea\0lth HTTP/1.1\r\n"s + host + "\r\n", 400, true},
        {"NUL in a field value", "GET /health HTTP/1.1\r\n"s + host + "X-A: a\0b\r\n\r\n"s, 400, true},
        {"bare CR inside the head", "GET /health HTTP/1.1\r\nHost: x\rX-B: y\r\n\r\n", 400, true},
        {"field without colon", "GET /health HTTP/1.1\r\n" + host + "NoColon\r\n\r\n", 400, true},
        {"blank before the colon", "GET /health HTTP/1.1\r\nHost : x\r\n\r\n", 400, true},
        {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n", 400, true},
        {"two Hosts", "GET /health HTTP/1.1\r\n" + host + host + "\r\n", 400, true},
        {"Content-Length and Transfer-Encoding together",
         "POST /upload HTTP/1.1\r\n" + host + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400,
         true},
        {"two different Content-Lengths",
         "POST /upload HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, true},
        {"negative Content-Length", "POST /upload HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400, true},
        {"Content-Length not a number", "POST /upload HTTP/1.1\r\n" + host + "Content-Length: 1x\r\n\r\n", 400, true},
        {"Transfer-Encoding other than chunked", "POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n",
         400, true},
        {"chunk size that overflows",
         "POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n", 400, true},
        {"chunk size that is not hex", "POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         400, true},
        {"chunked body within the drain limit",
         "POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 503, false},
        {"chunk far beyond the drain limit",
         "POST /upload HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\n" +
             std::string(300 << 10, 'z'),
         503, true},
        {"HTTP/2.0 request line", "GET /health HTTP/2.0\r\n" + host + "\r\n", 505, true},
        {"HTTP/0.9 style request line", "GET /health\r\n\r\n", 400, true},
        {"absurd method", "X-FOOBAR-METHOD /upload HTTP/1.1\r\n" + host + "\r\n", 503, false},
        {"method with a separator", "G@T /upload HTTP/1.1\r\n" + host + "\r\n", 400, true},
        {"percent-encoded non-ASCII path", "GET /%C3%A9 HTTP/1.1\r\n" + host + "\r\n", 404, false},
        {"percent-encoded path to an endpoint", "GET /%68ealth HTTP/1.1\r\n" + host + "\r\n", 200, false},
        {"broken percent escape", "GET /%zz HTTP/1.1\r\n" + host + "\r\n", 400, true},
        {"raw non-ASCII path", "GET /h\xC3\xA9 HTTP/1.1\r\n" + host + "\r\n", 404, false},
        {"request line beyond 1 MiB", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 431, true},
        {"fields beyond 1 MiB", "GET /health HTTP/1.1\r\n" + host + "X-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n",
         431, true},
        {"many small fields beyond 1 MiB",
         [] {
             // The Host line is written out here because the lambda does not capture `host`.
             std::string r = "GET /health HTTP/1.1\r\nHost: x\r\n";
             // For i from 10000 on, each line is 3 + 5 + 2 + 20 + 2 = 32 bytes, so those 30000
             // lines alone come to 960,000 bytes, and with the shorter ones the head passes 1 MiB
             // (1,048,576 bytes) although no single field is large.
             for (int i = 0; i < 40000; ++i) r += "X-F" + std::to_string(i) + ": yyyyyyyyyyyyyyyyyyyy\r\n";
             return r + "\r\n";
         }(),
         431, true},
    };
}

// All tests in the suite share one running service, kept in static members and set up and torn
// down once per suite.
class HostileRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The free port is handed to the binary through UPLOAD_SERVICE_PORT.
        port_ = testsupport::FreePort();
        service_ = new Process({testsupport::ServiceBinary()},
                               {{"UPLOAD_SERVICE_PORT", std::to_string(port_)}, {"MINIO_ENDPOINT", "127.0.0.1:1"}});
        // Waiting for the start-up line keeps the first Connection::Open from running before the
        // server listens; a failed wait stops the suite set-up.
        ASSERT_TRUE(service_->WaitForStderr("Starting HTTP server"));
    }
    static void TearDownTestSuite() { delete service_; }

    static int port_;
    static Process* service_;
};
// Out-of-class definitions of the static members; SetUpTestSuite fills them.
int HostileRequests::port_ = 0;
Process* HostileRequests::service_ = nullptr;

TEST_F(HostileRequests, GetTheirAnswerAndOthersAreServedThroughout) {
    // A client that stays connected across every hostile request and is answered after each.
    auto bystander = Connection::Open(port_);
    // The bystander stays open across every row, so it also shows that one idle keep-alive
    // connection is not dropped because of other clients' errors.
    ASSERT_TRUE(bystander);
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        auto conn = Connection::Open(port_);
        ASSERT_TRUE(conn);
        // The send result is not checked: for the oversized rows the server may answer and close
        // before all bytes are written.
        conn->Send(row.request);
        if (row.status != 0) {
            const auto answer = conn->ReadResponse();
            ASSERT_TRUE(answer) << "no answer";
            EXPECT_EQ(answer->status, row.status) << answer->statusLine;
            // Every answer, errors included, must be framed by Content-Length and never with
            // chunked coding.
            EXPECT_TRUE(answer->Get("Content-Length")) << answer->raw;
            EXPECT_FALSE(answer->Get("Transfer-Encoding"));
        }
        // For closed rows the server must end the stream itself; for kept rows a follow-up request
        // on the same socket must get 200, which shows the server stopped exactly at the end of
        // the bad request, for example after the 5-byte chunked body and its last-chunk line.
        if (row.closed) {
            EXPECT_TRUE(conn->ReadUntilClosed()) << "the connection stayed open";
        } else {
            // The same connection serves the next request.
            conn->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
            const auto next = conn->ReadResponse();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->status, 200);
        }
        // Checked after every row, so a server that is wedged or down fails on the row that caused
        // it.
        ASSERT_TRUE(bystander->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto served = bystander->ReadResponse();
        ASSERT_TRUE(served) << "the other client was not served";
        EXPECT_EQ(served->status, 200);
    }
    // Wait(0ms) having a value would mean the process has exited; it must still be running after
    // the whole table.
    EXPECT_FALSE(service_->Wait(0ms).has_value()) << "the service ended";
}

// A body cut short by the client ending its side: nothing is left to answer, and the
// connection ends without taking the server down.
TEST_F(HostileRequests, TruncatedBodyEndsTheConnectionOnly) {
    auto conn = Connection::Open(port_);
    ASSERT_TRUE(conn);
    // Content-Length promises 100 bytes but only 3 are sent.
    conn->Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
    // Half-closing makes the server see end of stream 97 bytes short of the body.
    conn->ShutdownWrite();
    std::string rest;
    // Whatever the server writes before it closes is collected in `rest` but not checked.
    EXPECT_TRUE(conn->ReadUntilClosed(&rest));
    // A fresh connection answered 200 shows that only the truncated connection ended.
    const auto health = testsupport::Fetch(port_, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

}  // namespace
