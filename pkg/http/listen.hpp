// Opening the listening socket, with error texts that name the operation, the address and the reason.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.hpp"

namespace http {

// A listening TCP socket, closed when the object goes unless Release() took it.
class ListenSocket {
public:
    ListenSocket(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}
    ListenSocket(ListenSocket&& other) noexcept : fd_(other.Release()), address_(std::move(other.address_)) {}
    ListenSocket& operator=(ListenSocket&&) = delete;
    ~ListenSocket();

    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
    // The bound address as "[::]:8093" or "127.0.0.1:8093", for accept error texts.
    [[nodiscard]] const std::string& Address() const { return address_; }

private:
    int fd_;
    std::string address_;
};

// Listens on `address`: "host:port" or ":port", where an empty host means every interface,
// IPv4 and IPv6 alike, and the port is a number or a service name. The error reads
// "listen tcp :8093: bind: address already in use".
[[nodiscard]] errors::Result<ListenSocket> Listen(std::string_view address);

// The port number for a number or a TCP service name ("http" is 80); errors "unknown port"
// and "invalid port" (above 65535 or negative).
[[nodiscard]] errors::Result<std::uint16_t> ResolvePort(std::string_view port);

// The system's message for `errnum`, lower-cased as a sentence inside a longer text:
// "address already in use".
[[nodiscard]] std::string SystemErrorText(int errnum);

// A wait as "5ms", "640ms" or "1s".
[[nodiscard]] std::string FormatDelay(std::chrono::milliseconds delay);

}  // namespace http
