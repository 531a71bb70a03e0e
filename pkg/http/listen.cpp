// Opening the listening socket, with error texts that name the operation, the address and the reason.
#include "http/listen.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace http {

namespace {

// Every listen failure reads "listen tcp <address>: <what>", with the address as the caller gave
// it, e.g. "listen tcp :8093: bind: address already in use".
errors::Error listenError(std::string_view address, std::string_view what) {
    return errors::Error::New("listen tcp " + std::string(address) + ": " + std::string(what));
}

// Puts the failing call's name before the system's message.
errors::Error systemError(std::string_view address, std::string_view call, int errnum) {
    return listenError(address, std::string(call) + ": " + SystemErrorText(errnum));
}

std::string formatAddress(const sockaddr_storage& addr) {
    char host[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr);
        ::inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
        std::string text = "[";
        text.append(host).append("]:").append(std::to_string(ntohs(a6.sin6_port)));
        return text;
    }
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a4.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a4.sin_port));
}

// The host part as a socket address with `port`; an empty host is the IPv6 wildcard, which
// also takes IPv4 once IPV6_V6ONLY is off.
errors::Result<sockaddr_storage> hostAddress(std::string_view address, const std::string& host, std::uint16_t port,
                                             bool ipv6) {
    sockaddr_storage addr{};
    if (host.empty()) {
        if (ipv6) {
            auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
            a6.sin6_family = AF_INET6;
            a6.sin6_addr = in6addr_any;
            a6.sin6_port = htons(port);
        } else {
            auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
            a4.sin_family = AF_INET;
            a4.sin_addr.s_addr = htonl(INADDR_ANY);
            a4.sin_port = htons(port);
        }
        return addr;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    // No family is asked for, so the first result decides between IPv4 and IPv6, and only that
    // result is used.
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
        std::string reason = ::gai_strerror(rc);
        // The first letter is lower-cased so the text reads on inside the longer message, as
        // SystemErrorText does for errno texts.
        if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return std::unexpected(listenError(address, "lookup " + host + ": " + reason));
    }
    // The address is copied out before freeaddrinfo releases the list. Its port is set afterwards
    // because the lookup was made without a service.
    std::memcpy(&addr, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (addr.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(port);
    }
    return addr;
}

}  // namespace

ListenSocket::~ListenSocket() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SystemErrorText(int errnum) {
    char buffer[256];
    // The message strerror_r points to is copied into the string at once.
    std::string text = ::strerror_r(errnum, buffer, sizeof buffer);
    // "Address already in use" reads "address already in use" after a colon; leave acronyms be.
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1]))) {
        // Only a capital followed by a non-capital is lowered, so a text that starts with two
        // capitals keeps its case.
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string FormatDelay(std::chrono::milliseconds delay) {
    // Whole seconds print as seconds: 1000 gives "1s". Everything else prints as milliseconds:
    // 1500 gives "1500ms", and 0 gives "0ms".
    if (delay.count() % 1000 == 0 && delay.count() != 0) return std::to_string(delay.count() / 1000) + "s";
    return std::to_string(delay.count()) + "ms";
}

errors::Result<std::uint16_t> ResolvePort(std::string_view port) {
    std::string_view digits = port;
    const bool negative = digits.starts_with('-');
    // One leading sign is taken: "+80" gives 80, while "-80" and even "-0" are refused as invalid.
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    const bool numeric = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (numeric) {
        unsigned long value = 0;
        for (const char c : digits) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
            // Stopping once past 65535 keeps a long digit string such as "99999999999999999999"
            // from overflowing; it then fails as invalid.
            if (value > 65535) break;
        }
        if (negative || value > 65535) return errors::Fail("invalid port");
        return static_cast<std::uint16_t>(value);
    }
    // An empty port gives 0, which lets bind pick a free port; getsockname below reports the port
    // it picked.
    if (port.empty()) return std::uint16_t{0};
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    const std::string name(port);
    // A non-numeric port is looked up as a TCP service, using the local buffer as scratch. A null
    // result means there is no such service.
    if (::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return errors::Fail("unknown port");
    }
    return ntohs(static_cast<std::uint16_t>(found->s_port));
}

errors::Result<ListenSocket> Listen(std::string_view address) {
    // The last colon splits host from port, so IPv6 literals keep their own colons: "[::1]:80"
    // gives host "::1" once the brackets go, and ":8093" gives an empty host.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        return std::unexpected(listenError(address, "address " + std::string(address) + ": missing port in address"));
    }
    std::string host(address.substr(0, colon));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto port = ResolvePort(address.substr(colon + 1));
    if (!port) return std::unexpected(listenError(address, port.error().Text()));

    // Prefer one IPv6 socket that takes IPv4 too; a machine without IPv6 gets plain IPv4.
    bool ipv6 = host.empty();
    int fd = -1;
    if (ipv6) {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Only EAFNOSUPPORT (no IPv6 on this machine) falls back to IPv4; any other socket failure
        // is returned.
        if (fd < 0 && errno != EAFNOSUPPORT) return std::unexpected(systemError(address, "socket", errno));
        if (fd < 0) ipv6 = false;
    }
    auto addr = hostAddress(address, host, *port, ipv6);
    if (!addr) return std::unexpected(addr.error());
    // There is still no descriptor here when a host was named or the IPv6 attempt fell back; the
    // new socket takes the resolved address's family.
    if (fd < 0) {
        fd = ::socket(addr->ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(systemError(address, "socket", errno));
    }
    // Owning the descriptor here closes it on every early return below; Release hands it on at the
    // end.
    ListenSocket socket(fd, {});
    const int off = 0;
    const int on = 1;
    // IPv4 is accepted on the IPv6 socket only for the wildcard; a named IPv6 host keeps the
    // system default.
    if (addr->ss_family == AF_INET6 && host.empty() &&
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
        return std::unexpected(systemError(address, "setsockopt", errno));
    }
    // A restart must not wait for the previous run's connections in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return std::unexpected(systemError(address, "setsockopt", errno));
    }
    const socklen_t length = addr->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), length) != 0) {
        return std::unexpected(systemError(address, "bind", errno));
    }
    if (::listen(fd, SOMAXCONN) != 0) return std::unexpected(systemError(address, "listen", errno));
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    return ListenSocket(socket.Release(), formatAddress(bound));
}

}  // namespace http
