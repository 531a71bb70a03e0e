// HTTP/1.1 to the store on libcurl.
//
// libcurl has no setting for two of the limits: the TLS handshake time-out and the wait for response
// headers. Both are kept by the progress callback, which libcurl calls at least once a second while a
// transfer runs. The handshake is timed from the SSL context callback, which libcurl calls once the TCP
// connection stands and just before the handshake starts; the header wait from the moment the request
// is out (pre-transfer time set, body sent) until the head of the final answer has been read.
#include "s3/transport.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "s3/text.hpp"

namespace s3 {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string firstSet(const char* upper, const char* lower) {
    std::string value = env(upper);
    return value.empty() ? env(lower) : value;
}

// The certificates of a PEM file; none when it cannot be read.
std::vector<std::unique_ptr<X509, X509Deleter>> loadPem(const std::string& path) {
    std::vector<std::unique_ptr<X509, X509Deleter>> certs;
    const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(path.c_str(), "r"));
    if (bio) {
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
    }
    ERR_clear_error();  // the end of the file reads as an error too
    return certs;
}

bool containsIgnoreCase(std::string_view haystack, std::string_view needle) {
    return !std::ranges::search(haystack, needle, [](char a, char b) {
                return text::LowerChar(a) == text::LowerChar(b);
            }).empty();
}

std::string curlCodeName(CURLcode rc) {
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "CURLE_UNSUPPORTED_PROTOCOL";
        case CURLE_URL_MALFORMAT:
            return "CURLE_URL_MALFORMAT";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "CURLE_COULDNT_RESOLVE_PROXY";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "CURLE_COULDNT_RESOLVE_HOST";
        case CURLE_COULDNT_CONNECT:
            return "CURLE_COULDNT_CONNECT";
        case CURLE_WEIRD_SERVER_REPLY:
            return "CURLE_WEIRD_SERVER_REPLY";
        case CURLE_HTTP2:
            return "CURLE_HTTP2";
        case CURLE_PARTIAL_FILE:
            return "CURLE_PARTIAL_FILE";
        case CURLE_OPERATION_TIMEDOUT:
            return "CURLE_OPERATION_TIMEDOUT";
        case CURLE_SSL_CONNECT_ERROR:
            return "CURLE_SSL_CONNECT_ERROR";
        case CURLE_ABORTED_BY_CALLBACK:
            return "CURLE_ABORTED_BY_CALLBACK";
        case CURLE_GOT_NOTHING:
            return "CURLE_GOT_NOTHING";
        case CURLE_SEND_ERROR:
            return "CURLE_SEND_ERROR";
        case CURLE_RECV_ERROR:
            return "CURLE_RECV_ERROR";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "CURLE_PEER_FAILED_VERIFICATION";
        case CURLE_SSL_CACERT_BADFILE:
            return "CURLE_SSL_CACERT_BADFILE";
        default:
            return text::Concat("CURLE_", std::to_string(static_cast<int>(rc)));
    }
}

}  // namespace

ProxySettings ProxyFromEnvironment() {
    return {firstSet("HTTP_PROXY", "http_proxy"), firstSet("HTTPS_PROXY", "https_proxy"),
            firstSet("NO_PROXY", "no_proxy")};
}

struct Transport::Impl {
    std::unique_ptr<CURL, CurlDeleter> curl;
    bool secure = false;
    TransportLimits limits;
    std::string userAgent;
    std::string proxy;
    std::string noProxy;
    std::vector<std::unique_ptr<X509, X509Deleter>> extraRoots;
};

namespace {

// The state of one request, shared with libcurl's callbacks.
struct Exchange {
    CURL* curl = nullptr;
    const Request* request = nullptr;
    const Transport::Impl* impl = nullptr;
    std::size_t bodySent = 0;
    Response response;
    bool headersDone = false;
    bool headCut = false;
    Clock::time_point start;
    std::optional<Clock::time_point> handshakeStart;
    std::optional<Clock::time_point> requestSentAt;
    std::string abortCause;
    std::string abortCode;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t total = size * count;
    // libcurl hands over a line cut short by the peer closing as if it were whole.
    if (total == 0 || data[total - 1] != '\n') {
        ex.headCut = true;
        return total;
    }
    std::string_view line(data, total);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new head (after "100 Continue", say): only the last one counts.
        ex.response = Response{};
        ex.headersDone = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view rest = line.substr(space + 1);
            const auto reasonAt = rest.find(' ');
            const std::string_view digits = rest.substr(0, reasonAt);
            int status = 0;
            for (const char c : digits) status = text::IsDigit(c) ? status * 10 + (c - '0') : status;
            ex.response.status = status;
            if (reasonAt != std::string_view::npos) ex.response.reason = text::Trim(rest.substr(reasonAt + 1));
        }
    } else if (line.empty()) {
        if (ex.response.status >= 200) ex.headersDone = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        ex.response.headers.emplace_back(std::string(text::Trim(line.substr(0, colon))),
                                         std::string(text::Trim(line.substr(colon + 1))));
    }
    return total;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    ex.response.body.append(data, size * count);
    return size * count;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::string& body = ex.request->body;
    const size_t n = std::min(size * count, body.size() - ex.bodySent);
    // A request body is raw bytes for libcurl to send, not a C string.
    body.copy(buffer, n, ex.bodySent);
    ex.bodySent += n;
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& ex = *static_cast<Exchange*>(user);
    const auto now = Clock::now();
    curl_off_t pretransferUs = 0;
    curl_easy_getinfo(ex.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransferUs);
    const auto& limits = ex.impl->limits;

    // A handshake begun but not yet ready to send.
    if (ex.handshakeStart && pretransferUs == 0 && now - *ex.handshakeStart > limits.tlsHandshake) {
        ex.abortCause = "TLS handshake timeout";
        ex.abortCode = "TLSHandshakeTimeout";
        return 1;
    }
    if (pretransferUs > 0 && !ex.headersDone) {
        if (!ex.requestSentAt && ex.bodySent >= ex.request->body.size()) ex.requestSentAt = now;
        if (ex.requestSentAt && now - *ex.requestSentAt > limits.responseHeaders) {
            ex.abortCause = "timeout awaiting response headers";
            ex.abortCode = "ResponseHeaderTimeout";
            return 1;
        }
    }
    return 0;
}

CURLcode onSslContext(CURL*, void* sslContext, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    ex.handshakeStart = Clock::now();
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    for (const auto& cert : ex.impl->extraRoots) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();  // a root that is already in the store is reported as an error
    return CURLE_OK;
}

TransportFailure classify(CURL* curl, CURLcode rc, const char* errorBuffer, const Exchange& ex) {
    TransportFailure failure;
    const bool ownAbort = rc == CURLE_ABORTED_BY_CALLBACK && !ex.abortCause.empty();
    failure.cause = ownAbort ? ex.abortCause : (errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
    failure.code = ownAbort ? ex.abortCode : curlCodeName(rc);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    const bool socketLevel = rc == CURLE_COULDNT_CONNECT || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
                             rc == CURLE_OPERATION_TIMEDOUT;
    if (socketLevel && osErrno != 0) {
        if (const char* name = strerrorname_np(static_cast<int>(osErrno))) failure.code = name;
    }
    failure.endOfFile = rc == CURLE_GOT_NOTHING || rc == CURLE_PARTIAL_FILE || containsIgnoreCase(failure.cause, "eof");
    if (failure.endOfFile) failure.code = "EOF";
    // A certificate that does not verify, a plain HTTP answer to a TLS hello, or a URL that libcurl refuses
    // will be the same on the next attempt.
    const bool plainHttpAnswer =
        rc == CURLE_SSL_CONNECT_ERROR && containsIgnoreCase(failure.cause, "wrong version number");
    failure.retryable = !(plainHttpAnswer || rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                          rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL);
    return failure;
}

}  // namespace

Transport::Transport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transport::~Transport() = default;

errors::Result<std::unique_ptr<Transport>> Transport::New(bool secure, TransportLimits limits, std::string userAgent) {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    auto impl = std::make_unique<Impl>();
    impl->curl.reset(curl_easy_init());
    if (!impl->curl) return errors::Fail("cannot create an HTTP client handle", "CURLE_FAILED_INIT");
    impl->secure = secure;
    impl->limits = limits;
    impl->userAgent = std::move(userAgent);
    const ProxySettings proxies = ProxyFromEnvironment();
    impl->proxy = secure ? proxies.https : proxies.http;
    impl->noProxy = proxies.noProxy;
    if (secure) {
        if (const std::string file = env("SSL_CERT_FILE"); !file.empty()) impl->extraRoots = loadPem(file);
    }

    // What stays the same for every request is set once. The handle is never reset: curl_easy_reset
    // would lose the cookie engine's setting (and leak the list libcurl keeps for it).
    CURL* curl = impl->curl.get();
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, static_cast<long>(limits.keepAlive.count()));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, static_cast<long>(limits.keepAlive.count()));
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.idleConnection.count()));
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, limits.maxIdleConnections);
    curl_easy_setopt(curl, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(limits.expectContinue.count()));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");              // the cookie engine, in memory only
    curl_easy_setopt(curl, CURLOPT_PROXY, impl->proxy.c_str());  // "" means no proxy, whatever libcurl reads
    curl_easy_setopt(curl, CURLOPT_NOPROXY, impl->noProxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, impl->userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (secure) {
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
    }
    return std::unique_ptr<Transport>(new Transport(std::move(impl)));
}

namespace {

// Points the handle at one request's state, or (with nulls) at nothing.
void attach(CURL* curl, Exchange* ex, curl_slist* headers, char* errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, ex);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, ex);
    curl_easy_setopt(curl, CURLOPT_READDATA, ex);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, ex);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, ex);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

}  // namespace

std::expected<Response, TransportFailure> Transport::RoundTrip(const Request& request, const std::string& url) {
    const std::lock_guard lock(mutex_);
    CURL* curl = impl_->curl.get();

    Exchange ex;
    ex.curl = curl;
    ex.request = &request;
    ex.impl = impl_.get();
    std::array<char, CURL_ERROR_SIZE> errorBuffer{};

    curl_slist* raw = nullptr;
    for (const auto& [name, value] : request.headers) {
        raw = curl_slist_append(raw, text::Concat(name, ": ", value).c_str());
    }
    // Nothing that was not asked for: no "Accept: */*", and no "Expect: 100-continue" for small bodies.
    raw = curl_slist_append(raw, "Accept:");
    raw = curl_slist_append(raw, "Expect:");
    const std::unique_ptr<curl_slist, SlistDeleter> headerList(raw);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // HTTPGET undoes whatever the previous request's method left behind (NOBODY, UPLOAD).
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    attach(curl, &ex, headerList.get(), errorBuffer.data());

    ex.start = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    std::expected<Response, TransportFailure> result;
    if (rc == CURLE_OK && (!ex.headersDone || ex.headCut)) {
        // libcurl takes a head cut short by the peer closing for a whole answer.
        result = std::unexpected(
            TransportFailure{.code = "EOF", .cause = "unexpected EOF", .endOfFile = true, .retryable = true});
    } else if (rc == CURLE_OK) {
        result = std::move(ex.response);
    } else {
        result = std::unexpected(classify(curl, rc, errorBuffer.data(), ex));
    }
    // The handle must not keep pointers to this call's buffers and callback state.
    attach(curl, nullptr, nullptr, nullptr);
    return result;
}

}  // namespace s3
