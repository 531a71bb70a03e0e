// A raw TCP client and a small HTTP/1.x response reader.
#include "support/tcp.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace testsupport {

namespace {

// Casting to unsigned char before tolower keeps bytes above 127 from being passed as negative
// values.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Turns the deadline into the millisecond timeout that poll expects. A deadline already passed
// gives 0, so poll returns at once instead of blocking.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Scans headers in arrival order, so the first of repeated headers is the one returned.
std::optional<std::string> HttpResponse::Get(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (equalFold(k, name)) return v;
    }
    return std::nullopt;
}

// Counts every header with the given name, so tests can detect duplicates that Get does not show.
std::size_t HttpResponse::Count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& h : headers) n += equalFold(h.first, name) ? 1 : 0;
    return n;
}

std::optional<Connection> Connection::Open(int port, std::chrono::milliseconds limit, const std::string& host) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICHOST accepts only a numeric address, with no name lookup. A host name makes
        // getaddrinfo fail, and Open then returns nothing without retrying.
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* res = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return std::nullopt;
        const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Only the first address returned is tried.
        const int rc = ::connect(fd, res->ai_addr, res->ai_addrlen);
        ::freeaddrinfo(res);
        if (rc == 0) return Connection(fd);
        ::close(fd);
        // A refused connection is retried every 5 ms until the deadline, so a zero limit means one
        // attempt.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// The source's descriptor is set to -1 so its destructor does not close the socket this object now
// owns.
Connection::Connection(Connection&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
    other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // This object's own socket is closed before it takes the other one's, so that socket is
        // not lost.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        other.fd_ = -1;
    }
    return *this;
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

bool Connection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes sending to a closed peer return an error instead of raising SIGPIPE,
        // which would end the test process. After a partial send, the loop sends the rest.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A half-close: the peer sees end of stream, but this side can still read.
void Connection::ShutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

// Appends what arrives before the deadline; false on end of stream, error or time-out.
bool Connection::fill(std::chrono::steady_clock::time_point deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
    // Each call does one recv; callers loop until they have enough bytes.
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<HttpResponse> Connection::ReadResponse(bool head, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    // buffer_ may still hold bytes left over from an earlier read on this connection, and those
    // are parsed first.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(deadline)) return std::nullopt;
    }
    HttpResponse r;
    const std::string headText = buffer_.substr(0, end);
    std::size_t pos = headText.find("\r\n");
    r.statusLine = headText.substr(0, pos);
    // In "HTTP/1.1 200 OK" the status code starts at offset 9, and a length of at least 12 ensures
    // all three digits are present. A shorter line leaves status at 0.
    if (r.statusLine.size() >= 12) r.status = std::atoi(r.statusLine.c_str() + 9);
    // headText ends before the blank line, so its last line has no CRLF. There next becomes npos,
    // which ends the loop.
    while (pos != std::string::npos && pos < headText.size()) {
        const std::size_t start = pos + 2;
        std::size_t next = headText.find("\r\n", start);
        const std::string line = headText.substr(start, next == std::string::npos ? std::string::npos : next - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Only spaces after the colon are skipped; tabs and trailing spaces stay in the value.
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            r.headers.emplace_back(line.substr(0, colon), line.substr(v));
        }
        pos = next;
    }
    std::size_t bodyLen = 0;
    // Without Content-Length the body is taken as empty. HEAD, 204 and 304 responses also get no
    // body, whatever the header says.
    if (const auto cl = r.Get("Content-Length"); cl && !head && r.status != 304 && r.status != 204) {
        bodyLen = std::strtoul(cl->c_str(), nullptr, 10);
    }
    // Example: a head ending at offset 100 with Content-Length 10 gives total 114, with the body
    // at offsets 104 to 113.
    const std::size_t total = end + 4 + bodyLen;
    while (buffer_.size() < total) {
        if (!fill(deadline)) return std::nullopt;
    }
    r.raw = buffer_.substr(0, total);
    r.body = buffer_.substr(end + 4, bodyLen);
    // Only the consumed bytes are erased, so a next response already received stays for the next
    // call.
    buffer_.erase(0, total);
    return r;
}

// Appends incoming data after anything ReadResponse left in buffer_. When the peer closes, rest
// receives all of it.
bool Connection::ReadUntilClosed(std::string* rest, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // A time-out or poll error returns false and leaves rest unchanged.
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (rest != nullptr) *rest = buffer_;
            return true;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The connection is closed when conn goes out of scope, after one response has been read.
std::optional<HttpResponse> Fetch(int port, std::string_view request, bool head) {
    auto conn = Connection::Open(port);
    if (!conn || !conn->Send(request)) return std::nullopt;
    return conn->ReadResponse(head);
}

}  // namespace testsupport
