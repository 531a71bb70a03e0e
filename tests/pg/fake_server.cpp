// A loopback peer that speaks just enough of the PostgreSQL protocol to misbehave on demand.
#include "fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace pgtest {

namespace {

constexpr std::uint32_t kSSLRequest = 80877103;

// Reads exactly `n` bytes, or nothing when the peer hangs up or `stop` is set.
std::optional<std::string> readExactly(int fd, std::size_t n, const std::atomic<bool>& stop) {
    std::string out;
    while (out.size() < n) {
        pollfd entry{fd, POLLIN, 0};
        if (stop) return std::nullopt;
        if (::poll(&entry, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, n - out.size()));
        if (got <= 0) return std::nullopt;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string message(char type, const std::string& body) {
    std::string out(1, type);
    const std::uint32_t length = static_cast<std::uint32_t>(body.size() + 4);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift & 0xff);
    return out + body;
}

std::string int32(std::uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
    return out;
}

// A NoticeResponse with severity WARNING and `text` as its primary message.
std::string notice(const std::string& text) {
    using namespace std::string_literals;
    return message('N', "SWARNING\0VWARNING\0C01000\0M"s + text + "\0\0"s);
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

FakeServer::FakeServer(Script script, int method) : script_(script), method_(method) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        throw std::runtime_error("fake server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    if (script_ != Script::Silent) thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::string FakeServer::Received(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!hungUp_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::lock_guard lock(mutex_);
    return received_;
}

void FakeServer::serve() {
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        converse(fd);
        ::close(fd);
        hungUp_ = true;
        return;
    }
}

void FakeServer::converse(int fd) {
    // The start-up message, after an SSLRequest that is turned down.
    for (;;) {
        const auto head = readExactly(fd, 8, stop_);
        if (!head) return;
        const auto rest = readExactly(fd, bigEndian(*head, 0) - 8, stop_);
        if (!rest) return;
        if (bigEndian(*head, 4) != kSSLRequest) break;
        sendAll(fd, "N");
    }

    if (script_ == Script::AskMethod) {
        sendAll(fd, message('R', int32(static_cast<std::uint32_t>(method_))));
    } else {
        std::string ready = message('R', int32(0)) + message('K', int32(1) + int32(2));
        if (script_ == Script::ChattyButFine) ready += notice("collation version mismatch");
        sendAll(fd, ready + message('Z', "I"));
    }

    for (;;) {
        const auto head = readExactly(fd, 5, stop_);
        if (!head) return;
        const auto body = readExactly(fd, bigEndian(*head, 1) - 4, stop_);
        {
            const std::lock_guard lock(mutex_);
            received_ += (*head)[0];
        }
        if (!body) return;
        if ((*head)[0] == 'Q' && script_ == Script::ReadyThenHangUp) return;
        if ((*head)[0] == 'Q' && script_ == Script::ChattyButFine) {
            sendAll(fd, notice("there is no transaction in progress") + message('I', "") + message('Z', "I"));
        }
    }
}

}  // namespace pgtest
