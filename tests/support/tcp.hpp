// A raw TCP client and a small HTTP/1.x response reader, for tests that must see the bytes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

struct HttpResponse {
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;  // head and body as received

    // First value of a header, by case-insensitive name.
    [[nodiscard]] std::optional<std::string> Get(std::string_view name) const;
    [[nodiscard]] std::size_t Count(std::string_view name) const;
};

class Connection {
public:
    // Connects to host:port, retrying until `limit` passes (the server may still be starting).
    static std::optional<Connection> Open(int port, std::chrono::milliseconds limit = 5s,
                                          const std::string& host = "127.0.0.1");
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    bool Send(std::string_view bytes);
    // Reads one response; `head` says it answers HEAD (no body whatever Content-Length says).
    std::optional<HttpResponse> ReadResponse(bool head = false, std::chrono::milliseconds limit = 5s);
    // Reads until the peer closes; true when it closed within `limit`.
    bool ReadUntilClosed(std::string* rest = nullptr, std::chrono::milliseconds limit = 5s);
    void ShutdownWrite();
    [[nodiscard]] int Fd() const { return fd_; }

private:
    explicit Connection(int fd) : fd_(fd) {}
    bool fill(std::chrono::steady_clock::time_point deadline);
    int fd_ = -1;
    std::string buffer_;
};

// One request on a new connection; the answer, or nothing when none came.
std::optional<HttpResponse> Fetch(int port, std::string_view request, bool head = false);

}  // namespace testsupport
