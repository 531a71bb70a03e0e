// Opens N keep-alive connections to a loopback HTTP server, makes one request on each, then
// holds them idle until standard input closes; reports how many are still open at the end.
// Used by scripts/bench-connections to measure what idle connections cost a server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Sends one GET /health and reads its answer.
bool oneRequest(int fd) {
    static const char kRequest[] = "GET /health HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != sizeof kRequest - 1) return false;
    std::string got;
    char buffer[1024];
    // The body of "/health" is one JSON line: its end is the end of the answer.
    while (!got.ends_with("}\n")) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got.starts_with("HTTP/1.1 200");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT COUNT\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    rlimit limit{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        std::perror("setrlimit");
        return 1;
    }
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(port);
        if (fd < 0 || !oneRequest(fd)) {
            std::fprintf(stderr, "connection %d failed: %s\n", i, std::strerror(errno));
            return 1;
        }
        fds.push_back(fd);
    }
    std::printf("holding %d\n", count);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    // A connection the server closed reads as end of stream at once.
    int open = 0;
    for (const int fd : fds) {
        char b;
        open += ::recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN ? 1 : 0;
    }
    std::printf("still open %d\n", open);
    return open == count ? 0 : 1;
}
