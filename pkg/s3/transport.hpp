// HTTP/1.1 to the store on libcurl: time-outs, proxies from the environment, TLS roots, cookies.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "s3/error_response.hpp"
#include "s3/request.hpp"

namespace s3 {

using namespace std::chrono_literals;

struct TransportLimits {
    std::chrono::milliseconds connect = 30s;          // name resolution included
    std::chrono::seconds keepAlive = 30s;             // TCP keep-alive probes
    std::chrono::milliseconds tlsHandshake = 10s;     // from the TCP connection to the end of the handshake
    std::chrono::milliseconds responseHeaders = 60s;  // from the request sent to the end of the answer's head
    std::chrono::seconds idleConnection = 60s;        // an idle connection older than this is not used again
    std::chrono::milliseconds expectContinue = 10s;   // the wait for "100 Continue"
    long maxIdleConnections = 256;
};

// Proxies as the standard variables give them (upper case first, then lower case); empty when unset.
struct ProxySettings {
    std::string http;
    std::string https;
    std::string noProxy;
};
[[nodiscard]] ProxySettings ProxyFromEnvironment();

// One libcurl handle, used by one request at a time; its connections and cookies last as long as it does.
class Transport {
public:
    // Reads the proxy variables and, with TLS, the certificates of SSL_CERT_FILE, once. No network I/O.
    static errors::Result<std::unique_ptr<Transport>> New(bool secure, TransportLimits limits, std::string userAgent);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Sends `request` to `url` and reads the whole answer, whatever its status. No redirect is followed.
    [[nodiscard]] std::expected<Response, TransportFailure> RoundTrip(const Request& request, const std::string& url);

    struct Impl;  // the libcurl handle and the settings read at construction

private:
    explicit Transport(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

}  // namespace s3
