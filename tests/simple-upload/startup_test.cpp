// The service binary from the outside: settings, banner, log lines, fatal start-up paths.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using testsupport::Process;
using namespace std::chrono_literals;

// Regex for the timestamp prefix that starts each log line on standard error: year/month/day, then
// hour:minute:second, then one space. It is placed in front of every expected log line below.
const std::string kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";

// Builds the exact four lines the service prints to standard output before serving, with each flag
// written as the word "true" or "false". Tests compare standard output to this text byte for byte,
// so any change to the banner's wording or spacing must be made here too.
std::string banner(const std::string& port, const std::string& endpoint, bool db, bool minio) {
    return "\xF0\x9F\x9A\x80 Simple upload service starting on port " + port + "\n" +
           "\xF0\x9F\x93\x81 MinIO endpoint: " + endpoint + "\n" +
           "\xF0\x9F\x97\x84\xEF\xB8\x8F  Database: " + (db ? "true" : "false") + "\n" +
           "\xF0\x9F\x94\xA7 MinIO: " + (minio ? "true" : "false") + "\n";
}

// An object store address where nothing listens: its check fails at once.
std::string refusedEndpoint() {
    // FreePort binds a loopback socket and then closes it, so nothing listens on this port. A
    // connection to it is refused at once instead of waiting for a time-out.
    return "127.0.0.1:" + std::to_string(testsupport::FreePort());
}

// The map is the child's whole environment; Process adds only PATH and TZ. Any setting not listed
// here is therefore absent for the service.
Process start(std::map<std::string, std::string> env) {
    return Process({testsupport::ServiceBinary()}, std::move(env));
}

// A listener on every IPv4 interface, which keeps the port taken for the service.
class TakenPort {
public:
    TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        // With sin_addr and sin_port left zero, the socket binds to every IPv4 address on a port
        // the kernel picks. getsockname then reports which port that was.
        addr.sin_family = AF_INET;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // sin_port is in network byte order, so it is converted before it is stored.
        port_ = ntohs(addr.sin_port);
    }
    // The port stays taken until the object is destroyed at the end of the test, so it covers
    // every row that relies on it.
    ~TakenPort() { ::close(fd_); }
    [[nodiscard]] int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(Startup, WithoutBackEndsPrintsBannerLogsInOrderAndServes) {
    const std::string port = std::to_string(testsupport::FreePort());
    const std::string store = refusedEndpoint();
    Process service = start({{"UPLOAD_SERVICE_PORT", port}, {"MINIO_ENDPOINT", store}, {"DATABASE_URL", ""}});
    // This line comes last in the expected log, so once it appears the banner and both store lines
    // have already been written.
    ASSERT_TRUE(service.WaitForStderr("Starting HTTP server")) << service.Stderr();

    EXPECT_EQ(service.Stdout(), banner(port, store, false, false));
    // regex_match must cover all of standard error, so these three lines must be the only output,
    // in this order. The reason after "bucket exists: " varies, so [^\n]+ accepts any text on that
    // line.
    const std::regex log(kStamp + "\xF0\x9F\x94\xA7 Attempting to connect to MinIO at " + store + "\n" +  //
                         kStamp + "Warning: MinIO not available at " + store +
                         ", continuing without object storage: failed to ensure bucket exists: [^\n]+\n" +  //
                         kStamp + "Starting HTTP server on :" + port + "\n");
    EXPECT_TRUE(std::regex_match(service.Stderr(), log)) << service.Stderr();

    const auto upload = testsupport::Fetch(std::stoi(port), "GET /upload HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(upload);
    // Without object storage the upload route answers 503 with a JSON error, while /health below
    // still answers 200.
    EXPECT_EQ(upload->status, 503);
    EXPECT_EQ(upload->body, "{\"message\":\"Object storage not available\",\"success\":false}\n");
    const auto health = testsupport::Fetch(std::stoi(port), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // The time field is only checked for digits, T, colons and dashes ending in Z, so its actual
    // value does not matter.
    EXPECT_TRUE(std::regex_match(
        health->body, std::regex(R"(\{"db":false,"minio":false,"status":"healthy","time":"[0-9T:-]+Z"\}\n)")))
        << health->body;
}

TEST(Startup, FailureToListenIsFatalAfterTheBanner) {
    const TakenPort taken;
    struct Row {
        std::string port;
        std::string error;
    };
    // Three ways listen can fail: the port held by TakenPort is already in use, a non-numeric name
    // is an unknown port, and 70000 is above the largest port number, 65535.
    const Row rows[] = {
        {std::to_string(taken.Port()),
         "listen tcp :" + std::to_string(taken.Port()) + ": bind: address already in use"},
        {"not-a-service", "listen tcp :not-a-service: unknown port"},
        {"70000", "listen tcp :70000: invalid port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        const std::string store = refusedEndpoint();
        Process service = start({{"UPLOAD_SERVICE_PORT", row.port}, {"MINIO_ENDPOINT", store}});
        // Wait returns nothing if the child is still running after 20 seconds, and then this
        // expectation fails.
        EXPECT_EQ(service.Wait(20s), 1);
        EXPECT_EQ(service.Stdout(), banner(row.port, store, false, false));
        // [\s\S]* skips any earlier lines, such as the store messages, because "." in std::regex
        // does not match a newline. Nothing may follow the failure line.
        const std::regex tail("[\\s\\S]*" + kStamp + "Starting HTTP server on :" + row.port + "\n" + kStamp +
                              "Server failed to start: " + row.error + "\n");
        EXPECT_TRUE(std::regex_match(service.Stderr(), tail)) << service.Stderr();
    }
}

// Empty values count as unset: every default applies (port 8093, localhost:9000).
TEST(Startup, EmptyValuesTakeTheDefaults) {
    // A zero limit makes exactly one connect attempt. If something already accepts on 8093, the
    // service could not own that port, so the test is skipped.
    if (testsupport::Connection::Open(8093, 0ms)) {
        GTEST_SKIP() << "port 8093 is taken on this machine";
    }
    Process service = start({{"UPLOAD_SERVICE_PORT", ""},
                             {"MINIO_ENDPOINT", ""},
                             {"MINIO_BUCKET", ""},
                             {"MINIO_USE_SSL", ""},
                             {"DATABASE_URL", ""}});
    // This wait is longer than the 10-second default so the service has more time to finish its
    // start-up with the default store address.
    ASSERT_TRUE(service.WaitForStderr("Starting HTTP server on :8093\n", 40s)) << service.Stderr();
    // The last line depends on whether some store answers at localhost:9000 on this machine.
    const std::string expected = banner("8093", "localhost:9000", false, false);
    // rfind finds where the last banner line begins, so firstThree holds only the port, endpoint
    // and database lines.
    const std::string firstThree = expected.substr(0, expected.rfind("\xF0\x9F\x94\xA7"));
    EXPECT_EQ(service.Stdout().substr(0, firstThree.size()), firstThree);
    // Only the arrival of a response matters here; its content depends on which back ends answer.
    EXPECT_TRUE(testsupport::Fetch(8093, "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
}

// Only the exact word "true" turns TLS on; the scheme shows in the error of a refused store.
TEST(Startup, UseSslIsTrueOnlyForLowerCaseTrue) {
    struct Row {
        const char* value;
        const char* scheme;
    };
    // Only the lower-case "true" gives https. Other capitalizations, "1" and "yes" all stay on
    // http.
    const Row rows[] = {
        {"true", "https://"}, {"True", "http://"}, {"TRUE", "http://"}, {"1", "http://"}, {"yes", "http://"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        const std::string store = refusedEndpoint();
        Process service = start({{"UPLOAD_SERVICE_PORT", std::to_string(testsupport::FreePort())},
                                 {"MINIO_ENDPOINT", store},
                                 {"MINIO_USE_SSL", row.value}});
        ASSERT_TRUE(service.WaitForStderr("Starting HTTP server")) << service.Stderr();
        // The store error is expected to quote the URL as scheme, endpoint and slash, so finding
        // that quoted text shows which scheme was chosen.
        EXPECT_NE(service.Stderr().find("\"" + std::string(row.scheme) + store + "/"), std::string::npos)
            << service.Stderr();
    }
}

}  // namespace
