// The service binary's HTTP side: both endpoints for every method, listen failures, dual stack, accept back-off.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using testsupport::Connection;
using testsupport::Process;
using namespace std::chrono_literals;

// The service with no back-ends: its object store is a refused loopback port, so start-up
// is quick and "/upload" answers 503.
std::unique_ptr<Process> startService(const std::string& port, std::vector<std::string> prefix = {}) {
    // The prefix, such as a prlimit wrapper, comes before the binary in the command, so the
    // service runs under it.
    prefix.push_back(testsupport::ServiceBinary());
    return std::make_unique<Process>(
        prefix, std::map<std::string, std::string>{{"UPLOAD_SERVICE_PORT", port}, {"MINIO_ENDPOINT", "127.0.0.1:1"}});
}

// A listening socket of the test itself, holding a loopback port.
class HeldPort {
public:
    // sin_port stays zero from the value-initialisation, so bind lets the kernel pick a free
    // loopback port, which getsockname then reads back. The socket keeps listening for the
    // object's lifetime, so the service's own bind to that port fails.
    HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd_, 1) != 0) {
            throw std::runtime_error("cannot hold a port");
        }
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// True when the IPv6 wildcard address on `port` can be bound. SO_REUSEADDR keeps a port that only
// has leftover connections from counting as taken. If the socket cannot be made, the bind on -1
// fails and the port counts as taken.
bool portFree(int port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

// True only when an IPv6 socket can be made and bound to ::1.
bool loopbackIpv6() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

TEST(ServiceHttp, AnswersBothEndpointsToEveryMethod) {
    const int port = testsupport::FreePort();
    const auto service = startService(std::to_string(port));
    ASSERT_TRUE(Connection::Open(port, 10s).has_value()) << service->Stderr();
    // Methods the service never names, such as PURGE and TRACE, must get the same answers as GET.
    // The 4-byte body "file" goes with every request.
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "PURGE"}) {
        for (const auto& [target, status, bodyStart] : std::vector<std::tuple<std::string, int, std::string>>{
                 {"/health", 200, "{\"db\":false,\"minio\":false,\"status\":\"healthy\",\"time\":\""},
                 {"/health?probe=1", 200, "{\"db\":false,\"minio\":false,\"status\":\"healthy\",\"time\":\""},
                 {"/upload", 503, "{\"message\":\"Object storage not available\",\"success\":false}\n"}}) {
            SCOPED_TRACE(std::string(method) + " " + target);
            const bool head = std::string_view(method) == "HEAD";
            const auto r = testsupport::Fetch(
                port,
                std::string(method) + " " + target +
                    " HTTP/1.1\r\nHost: localhost\r\nOrigin: http://x\r\nContent-Length: 4\r\n\r\nfile",
                head);
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->status, status);
            EXPECT_EQ(r->Get("Content-Type"), "application/json");
            EXPECT_EQ(r->Get("Access-Control-Allow-Origin"), "*");
            // No preflight headers are sent, not even for OPTIONS.
            EXPECT_EQ(r->Count("Access-Control-Allow-Methods") + r->Count("Access-Control-Allow-Headers"), 0U);
            EXPECT_EQ(r->Count("Date"), 1U);
            EXPECT_EQ(r->Count("Server"), 0U);
            if (head) {
                EXPECT_EQ(r->body, "");
                // The HEAD length is that of the body left out. The "/upload" body is 59 bytes.
                // The "/health" body is 53 bytes of prefix, 19 of date-time, "Z" and 3 closing
                // bytes, 76 in all, so this holds only when the local zone has a zero offset.
                EXPECT_EQ(r->Get("Content-Length"), target == "/upload" ? "59" : "76");
            } else {
                EXPECT_TRUE(r->body.starts_with(bodyStart)) << r->body;
                EXPECT_EQ(r->Get("Content-Length"), std::to_string(r->body.size()));
            }
        }
    }
    // A zero-wait check that the service is still running after every request.
    EXPECT_EQ(service->Wait(0ms), std::nullopt);
}

TEST(ServiceHttp, EndsWithStatus1WhenItCannotListen) {
    const HeldPort held;
    struct Case {
        std::string port;
        std::string line;
    };
    // A port the test holds, a name that is not a service, a number above 65535 and a negative
    // number all fail the listen.
    const Case cases[] = {
        {std::to_string(held.Port()),
         "Server failed to start: listen tcp :" + std::to_string(held.Port()) + ": bind: address already in use\n"},
        {"foo", "Server failed to start: listen tcp :foo: unknown port\n"},
        {"70000", "Server failed to start: listen tcp :70000: invalid port\n"},
        {"-1", "Server failed to start: listen tcp :-1: invalid port\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const auto service = startService(c.port);
        EXPECT_EQ(service->Wait(), 1);
        const std::string log = service->Stderr();
        // The blank before the text allows for whatever Print writes ahead of its message. The
        // stdout check shows the banner came out before the failed listen.
        EXPECT_NE(log.find(" Starting HTTP server on :" + c.port + "\n"), std::string::npos) << log;
        EXPECT_TRUE(log.ends_with(c.line)) << log;
        EXPECT_NE(service->Stdout().find("starting on port " + c.port + "\n"), std::string::npos);
    }
}

TEST(ServiceHttp, ResolvesAServiceNameToItsPort) {
    if (!portFree(80)) GTEST_SKIP() << "port 80 is taken";
    // "http" is taken as a service name and must be resolved to port 80. The test is skipped when
    // port 80 is taken or cannot be bound without privilege.
    const auto service = startService("http");
    auto conn = Connection::Open(80, 10s);
    if (!conn && service->Stderr().find("permission denied") != std::string::npos) {
        GTEST_SKIP() << "no permission to listen on port 80";
    }
    ASSERT_TRUE(conn.has_value()) << service->Stderr();
    ASSERT_TRUE(conn->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto r = conn->ReadResponse();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
}

TEST(ServiceHttp, ListensOnIpv4AndIpv6Alike) {
    const int port = testsupport::FreePort();
    const auto service = startService(std::to_string(port));
    std::vector<std::string> hosts = {"127.0.0.1"};
    if (loopbackIpv6()) hosts.push_back("::1");
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        auto conn = Connection::Open(port, 10s, host);
        ASSERT_TRUE(conn.has_value()) << service->Stderr();
        ASSERT_TRUE(conn->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto r = conn->ReadResponse();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, 200);
    }
    // The skip comes after the IPv4 check, so that check still runs and counts.
    if (hosts.size() == 1) GTEST_SKIP() << "no IPv6 loopback on this machine";
}

TEST(ServiceHttp, BacksOffWhileOutOfDescriptorsAndRecovers) {
    const int port = testsupport::FreePort();
    // prlimit caps the service at 32 descriptors, below the 48 connections opened later.
    const auto service = startService(std::to_string(port), {"/usr/bin/prlimit", "--nofile=32:32", "--"});
    // Served first, on every worker (connections go round-robin): under the sanitizers a
    // thread that first runs while descriptors are exhausted fails the sanitizer's own checks.
    for (int i = 0; i < 4; ++i) {
        auto conn = Connection::Open(port, 10s);
        ASSERT_TRUE(conn.has_value()) << service->Stderr();
        ASSERT_TRUE(conn->Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(conn->ReadResponse().has_value());
    }
    // The listener's address in the log is the IPv6 wildcard when IPv6 works here, the IPv4 one
    // otherwise.
    const std::string address = loopbackIpv6() ? "[::]:" : "0.0.0.0:";
    const std::string prefix =
        "http: Accept error: accept tcp " + address + std::to_string(port) + ": accept4: too many open files; ";

    // Waits until `line` has been logged `times` times (or more: descriptors freed while the
    // server is out of them reset the wait).
    auto logged = [&](const std::string& line, int times) {
        // Polls stderr every 5ms for up to 10s. Counting goes on from the last match, so earlier
        // rounds' lines count too.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string log = service->Stderr();
            int count = 0;
            for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
            if (count >= times) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    auto exhaust = [&](int round) {
        std::vector<Connection> held;
        // Opening more connections than the limit allows makes the server's accept4 fail with too
        // many open files.
        for (int i = 0; i < 48; ++i) {
            auto conn = Connection::Open(port, 10s);
            if (!conn) throw std::runtime_error("cannot connect");
            held.push_back(std::move(*conn));
        }
        // The waits double from 5ms; each round starts again from 5ms.
        for (const char* delay : {"5ms", "10ms", "20ms", "40ms"}) {
            // The log keeps earlier rounds, so round 2 needs each back-off line a second time. A
            // 5ms line seen twice proves the wait started over.
            EXPECT_TRUE(logged(prefix + "retrying in " + delay + "\n", round)) << service->Stderr();
        }
    };
    // Two rounds show that the server recovers and that its back-off resets between exhaustions.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        exhaust(round);
        // With the descriptors back, a new connection is served.
        const auto r = testsupport::Fetch(port, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(r.has_value()) << service->Stderr();
        EXPECT_EQ(r->status, 200);
    }
    // The service must still be running after both exhaustions.
    EXPECT_EQ(service->Wait(0ms), std::nullopt);
}

}  // namespace
