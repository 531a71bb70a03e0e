// A scripted HTTP/1.1 endpoint on 127.0.0.1 for the S3 client's tests.
#include "scripted_endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace s3test {

namespace {

// Test HTTP server on an ephemeral loopback port. A background thread accepts connections and
// serves each on its own thread. Every request read off any connection is recorded and takes the
// next Reply from the shared script under mutex_, so replies go out in arrival order across all
// connections. A Reply may answer, close without a word, hang, or write raw bytes and close; once
// the script runs out, the connection is closed. The destructor sets stop_, which every loop
// rechecks within its 20 ms poll timeout, then joins the acceptor and all connection threads.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Strips spaces and tabs at both ends and a trailing carriage return, for header names and values.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// send may write only part of the data, so this loops until all of it is sent. MSG_NOSIGNAL makes
// a peer's close return an error instead of raising SIGPIPE. Returns false on an error or a
// zero-byte send.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Reply Reply::Status(int status, std::string reason, Headers headers, std::string body) {
    return Reply{.action = Action::kAnswer,
                 .status = status,
                 .reason = std::move(reason),
                 .headers = std::move(headers),
                 .body = std::move(body)};
}

Reply Reply::S3Error(int status, std::string reason, std::string_view code, std::string_view message,
                     std::string_view region, Headers headers) {
    // Message and Region are left out when empty, so tests can build bodies that lack them.
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + std::string(code) + "</Code>";
    if (!message.empty()) body += "<Message>" + std::string(message) + "</Message>";
    if (!region.empty()) body += "<Region>" + std::string(region) + "</Region>";
    body += "<RequestId>4442587FB7D0A2F9</RequestId></Error>";
    // Content-Type is added after the caller's headers.
    headers.emplace_back("Content-Type", "application/xml");
    return Status(status, std::move(reason), std::move(headers), std::move(body));
}

Reply Reply::Location(std::string_view region) {
    return Status(200, "OK", {{"Content-Type", "application/xml"}},
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<LocationConstraint xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" +
                      std::string(region) + "</LocationConstraint>");
}

// Returns the first header whose name matches without regard to case, so later duplicates are not
// seen.
std::optional<std::string> Recorded::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

// The script is held as a deque so that serving threads can pop replies from the front.
ScriptedEndpoint::ScriptedEndpoint(std::vector<Reply> script) : script_(script.begin(), script.end()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays zero from the value-initialised addr, so bind picks a free port, which
    // getsockname then reads back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error("scripted endpoint: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The acceptor starts last, after listenFd_ and port_ are set.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ScriptedEndpoint::~ScriptedEndpoint() {
    // stop_ must be set before the joins, or the polling loops would never end.
    stop_ = true;
    acceptor_.join();
    // Only the acceptor thread appends to connections_, and it has been joined, so the vector no
    // longer changes here.
    for (auto& t : connections_) t.join();
    ::close(listenFd_);
}

std::vector<Recorded> ScriptedEndpoint::Requests() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy under the lock, since serving threads push to requests_ at the same time.
    return requests_;
}

void ScriptedEndpoint::acceptLoop() {
    while (!stop_) {
        pollfd p{.fd = listenFd_, .events = POLLIN, .revents = 0};
        // The 20 ms timeout lets the loop recheck stop_ even when no client comes.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

// Reads requests off one connection and answers each with the next reply of the script.
void ScriptedEndpoint::serve(int fd) {
    std::string buffer;
    bool hanging = false;
    // fill appends one received chunk to buffer. It returns false when the peer closes, on an
    // error, or once stop_ is set.
    auto fill = [&]() -> bool {
        while (!stop_) {
            pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        return false;
    };

    while (!stop_) {
        // After a Hang reply, the connection keeps reading only to notice the peer's close or
        // stop_, and answers nothing more.
        if (hanging) {
            if (!fill()) break;
            continue;
        }
        std::size_t headEnd;
        // Reads until the blank line that ends the header block.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                ::close(fd);
                return;
            }
        }
        const auto arrival = std::chrono::steady_clock::now();
        Recorded request;
        request.arrival = arrival;
        std::string_view head(buffer.data(), headEnd);
        const auto lineEnd = head.find("\r\n");
        std::string_view requestLine = head.substr(0, lineEnd);
        // The request line reads "METHOD target version": the method runs up to the first space
        // and the target up to the second.
        const auto sp1 = requestLine.find(' ');
        const auto sp2 = requestLine.find(' ', sp1 + 1);
        request.method = std::string(requestLine.substr(0, sp1));
        request.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
        std::size_t contentLength = 0;
        std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
        while (!rest.empty()) {
            const auto end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string name(trim(line.substr(0, colon)));
                const std::string value(trim(line.substr(colon + 1)));
                // Content-Length decides how many body bytes to wait for. Without it the body is
                // empty, and strtoul gives 0 for a value that is not a number.
                if (equalsIgnoreCase(name, "Content-Length")) contentLength = std::strtoul(value.c_str(), nullptr, 10);
                request.headers.emplace_back(name, value);
            }
            rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
        }
        // The + 4 also drops the blank line. What is left in buffer is the body, then any next
        // request sent on the same connection.
        buffer.erase(0, headEnd + 4);
        while (buffer.size() < contentLength) {
            if (!fill()) {
                ::close(fd);
                return;
            }
        }
        request.body = buffer.substr(0, contentLength);
        buffer.erase(0, contentLength);

        std::optional<Reply> reply;
        {
            const std::lock_guard lock(mutex_);
            // The request is recorded before its reply is chosen, so requests met by Close, Hang
            // or an empty script are counted too.
            requests_.push_back(request);
            if (!script_.empty()) {
                reply = std::move(script_.front());
                script_.pop_front();
            }
        }
        // An empty script ends the connection the same way as a Close reply.
        if (!reply || reply->action == Reply::Action::kClose) break;
        if (reply->action == Reply::Action::kHang) {
            hanging = true;
            continue;
        }
        if (reply->action == Reply::Action::kRaw) {
            writeAll(fd, reply->body);
            break;
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply->status);
        if (!reply->reason.empty()) out += " " + reply->reason;
        out += "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : reply->headers) {
            out += name + ": " + value + "\r\n";
            hasLength = hasLength || equalsIgnoreCase(name, "Content-Length");
        }
        // The length is taken from the body only when the reply sets none, so a script can send a
        // Content-Length that differs from the body.
        if (!hasLength) out += "Content-Length: " + std::to_string(reply->body.size()) + "\r\n";
        out += "\r\n";
        // A HEAD answer keeps the headers, including the body's length, but leaves out the body.
        if (request.method != "HEAD") out += reply->body;
        if (!writeAll(fd, out)) break;
    }
    ::close(fd);
}

}  // namespace s3test
