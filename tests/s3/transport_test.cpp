// The S3 client's transport: refused and silent peers, its own time-outs, TLS against a plain HTTP peer,
// cookies, and proxies from the environment.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "s3/client.hpp"
#include "scripted_endpoint.hpp"
#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
using s3test::Reply;
using s3test::ScriptedEndpoint;
using Clock = std::chrono::steady_clock;

constexpr const char* kBucket = "legal-documents";
constexpr const char* kProxyVariables[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                           "https_proxy", "NO_PROXY",   "no_proxy"};

// Sets proxy variables for one test and puts the old values back afterwards.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kProxyVariables) {
            if (const char* old = std::getenv(name)) saved_[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const char* name : kProxyVariables) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::map<std::string, std::string> saved_;
};

struct Made {
    std::unique_ptr<s3::Client> client;
    std::shared_ptr<std::atomic<int>> waits = std::make_shared<std::atomic<int>>(0);
};

// A client whose waits between attempts are counted (and kept short).
Made makeClient(const std::string& endpoint, bool secure = false, s3::TransportLimits limits = {}) {
    Made made;
    s3::Options options;
    options.credentials = {"AKIDEXAMPLE", "SECRETEXAMPLE"};
    options.secure = secure;
    options.limits = limits;
    options.jitter = [waits = made.waits] {
        ++*waits;
        return 0.001;
    };
    auto client = s3::Client::New(endpoint, std::move(options));
    EXPECT_TRUE(client.has_value());
    if (client) made.client = std::move(*client);
    return made;
}

// Answers whatever arrives with a plain HTTP 400, as a plain HTTP server does with a TLS hello.
class PlainHttpPeer {
public:
    PlainHttpPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int conn = ::accept(fd_, nullptr, nullptr);
                if (conn < 0) continue;
                ++connections_;
                char buffer[4096];
                (void)::recv(conn, buffer, sizeof buffer, 0);
                const std::string_view answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(conn);
            }
        });
    }
    ~PlainHttpPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    PlainHttpPeer(const PlainHttpPeer&) = delete;
    PlainHttpPeer& operator=(const PlainHttpPeer&) = delete;
    [[nodiscard]] std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] int Connections() const { return connections_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

TEST(Transport, RefusedPortEndsTheQuestionAfterOneAttempt) {
    const ProxyEnvironment noProxies({});
    const int port = testsupport::FreePort();
    auto made = makeClient("127.0.0.1:" + std::to_string(port));
    const auto exists = made.client->BucketExists(kBucket);
    ASSERT_FALSE(exists.has_value());
    EXPECT_TRUE(exists.error().Is("ECONNREFUSED")) << exists.error().Code();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/legal-documents/?location=";
    EXPECT_TRUE(exists.error().Text().starts_with("Get \"" + url + "\": ")) << exists.error().Text();
    EXPECT_EQ(*made.waits, 0);
}

TEST(Transport, RefusedPutIsMadeTenTimes) {
    const ProxyEnvironment noProxies({});
    const int port = testsupport::FreePort();
    auto made = makeClient("127.0.0.1:" + std::to_string(port));
    const auto result = made.client->MakeBucket(kBucket);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().Is("ECONNREFUSED"));
    EXPECT_TRUE(
        result.error().Text().starts_with("Put \"http://127.0.0.1:" + std::to_string(port) + "/legal-documents/\": "))
        << result.error().Text();
    // A wait after each of the ten attempts, the last included.
    EXPECT_EQ(*made.waits, 10);
}

TEST(Transport, GivesUpWaitingForResponseHeaders) {
    const ProxyEnvironment noProxies({});
    ScriptedEndpoint store({Reply::Hang()});
    s3::TransportLimits limits;
    limits.responseHeaders = 300ms;
    auto made = makeClient(store.Address(), false, limits);
    const auto start = Clock::now();
    const auto exists = made.client->BucketExists(kBucket);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(exists.has_value());
    EXPECT_EQ(exists.error().Text(),
              "Get \"http://" + store.Address() + "/legal-documents/?location=\": timeout awaiting response headers");
    EXPECT_TRUE(exists.error().Is("ResponseHeaderTimeout"));
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_EQ(store.Requests().size(), 1u);
}

TEST(Transport, GivesUpOnASilentTlsHandshake) {
    const ProxyEnvironment noProxies({});
    ScriptedEndpoint silent;  // reads the TLS hello as the start of a request that never ends
    s3::TransportLimits limits;
    limits.tlsHandshake = 300ms;
    auto made = makeClient(silent.Address(), true, limits);
    const auto start = Clock::now();
    const auto exists = made.client->BucketExists(kBucket);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(exists.has_value());
    EXPECT_EQ(exists.error().Text(),
              "Get \"https://" + silent.Address() + "/legal-documents/?location=\": TLS handshake timeout");
    EXPECT_TRUE(exists.error().Is("TLSHandshakeTimeout"));
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 5s);
}

TEST(Transport, PlainHttpAnswerToTlsIsNotTriedAgain) {
    const ProxyEnvironment noProxies({});
    PlainHttpPeer peer;
    auto made = makeClient(peer.Address(), true);
    const auto result = made.client->MakeBucket(kBucket);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().Text().starts_with("Put \"https://" + peer.Address() + "/legal-documents/\": "))
        << result.error().Text();
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_EQ(*made.waits, 0);
}

TEST(Transport, SendsCookiesBack) {
    const ProxyEnvironment noProxies({});
    Reply location = Reply::Location("");
    location.headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
    ScriptedEndpoint store({location, Reply::Status(200, "OK")});
    auto made = makeClient(store.Address());
    ASSERT_EQ(made.client->BucketExists(kBucket), true);
    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[1].Header("Cookie"), "session=abc123");
}

TEST(Transport, TakesProxiesFromTheEnvironment) {
    ScriptedEndpoint proxy({Reply::Location(""), Reply::Status(200, "OK")});
    const std::string proxyUrl = "http://" + proxy.Address();
    struct Row {
        std::string what;
        std::map<std::string, std::string> env;
        bool viaProxy;
    };
    const Row rows[] = {
        {"HTTP_PROXY", {{"HTTP_PROXY", proxyUrl}}, true},
        {"http_proxy", {{"http_proxy", proxyUrl}}, true},
        {"empty HTTP_PROXY counts as unset", {{"HTTP_PROXY", ""}, {"http_proxy", proxyUrl}}, true},
        {"NO_PROXY", {{"HTTP_PROXY", proxyUrl}, {"NO_PROXY", "127.0.0.1"}}, false},
        {"no_proxy", {{"http_proxy", proxyUrl}, {"no_proxy", "127.0.0.1"}}, false},
        {"HTTPS_PROXY is for https", {{"HTTPS_PROXY", proxyUrl}}, false},
        {"none", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedEndpoint direct({Reply::Location(""), Reply::Status(200, "OK")});
        ScriptedEndpoint proxy({Reply::Location(""), Reply::Status(200, "OK")});
        std::map<std::string, std::string> env = row.env;
        for (auto& [name, value] : env) {
            if (value == proxyUrl) value = "http://" + proxy.Address();
        }
        const ProxyEnvironment scoped(env);
        auto made = makeClient(direct.Address());
        ASSERT_EQ(made.client->BucketExists(kBucket), true);
        const auto& used = row.viaProxy ? proxy : direct;
        const auto& unused = row.viaProxy ? direct : proxy;
        ASSERT_EQ(used.Requests().size(), 2u);
        EXPECT_TRUE(unused.Requests().empty());
        if (row.viaProxy) {
            // A proxy gets the whole URL; the Host header still names the store.
            EXPECT_EQ(used.Requests()[0].target, "http://" + direct.Address() + "/legal-documents/?location=");
            EXPECT_EQ(used.Requests()[0].Header("Host"), direct.Address());
        }
    }
}

}  // namespace
