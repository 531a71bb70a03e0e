// The HTTP/1.x server: an event-driven loop per core on Asio; each connection's bytes go through its Exchange.
#include "http/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "http/exchange.hpp"
#include "http/listen.hpp"
#include "logging/logging.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr std::size_t kReadBufferSize = 64 << 10;
// Reads (and accepts) per turn before other connections of the thread get theirs.
constexpr int kReadsPerTurn = 16;
constexpr int kAcceptsPerTurn = 64;
// After the last response on a connection that is being closed, what the client still sends
// is read and dropped for this long, so that the close does not reset the response away.
constexpr auto kLingerTime = 2s;
constexpr std::chrono::milliseconds kFirstAcceptDelay = 5ms;
constexpr std::chrono::milliseconds kMaxAcceptDelay = 1s;

class Session;

// One event loop with the connections it serves and the buffers they share; only its own
// thread touches it. Connections sit in an epoll set of the worker's own, registered once,
// edge-triggered, for reading and writing; the loop watches that set as one descriptor. So a
// request costs a read and a write, where a wait per request on each socket would also cost
// a re-arming call.
class Worker {
public:
    explicit Worker(const ServeMux& m) : exchange(m), connections_(context) {
        const int fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0) throw boost::system::system_error(errno, boost::system::system_category(), "epoll_create1");
        connections_.assign(fd);
        watch();
    }

    // Starts serving the accepted socket `fd`.
    void Serve(int fd);

    asio::io_context context{1};
    ExchangeContext exchange;
    std::unique_ptr<char[]> readBuffer = std::make_unique<char[]>(kReadBufferSize);

private:
    void watch() {
        connections_.async_wait(asio::posix::stream_descriptor::wait_read, [this](const boost::system::error_code& ec) {
            if (!ec) dispatch();
        });
    }

    void dispatch();

    asio::posix::stream_descriptor connections_;
};

// One connection. While idle it holds no buffer: readiness comes from its worker's epoll
// set and it reads into the worker's buffer, keeping bytes of its own only for a partial
// request or a response the socket did not take at once.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Worker& worker, int fd) : worker_(worker), fd_(fd), exchange_(worker.exchange, [this] { return peer(); }) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Registers with the worker's epoll set `poller` and reads what may already be there.
    void Start(int poller) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.ptr = this;
        if (::epoll_ctl(poller, EPOLL_CTL_ADD, fd_, &event) != 0) return;
        registered_ = shared_from_this();
        readAvailable();
    }

    void OnEvents(std::uint32_t events) {
        // The peer's end of stream may come with its last request, in one edge: reading then
        // goes on past a short read, to the end.
        if ((events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) peerClosed_ = true;
        if (fd_ >= 0 && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && !unsent_.empty()) {
            continueWrite();
        }
        if (fd_ >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0 && unsent_.empty()) {
            if (linger_) {
                discard();
            } else {
                readAvailable();
            }
        }
    }

private:
    // Reads until the socket is drained, or for a bounded number of reads before the other
    // connections of the worker have their turn. A short read means drained: data that comes
    // later brings a new edge.
    void readAvailable() {
        for (int reads = 0;; ++reads) {
            if (reads == kReadsPerTurn) {
                asio::post(worker_.context, [self = shared_from_this()] {
                    if (self->fd_ >= 0 && self->unsent_.empty() && !self->linger_) self->readAvailable();
                });
                return;
            }
            const ssize_t n = ::recv(fd_, worker_.readBuffer.get(), kReadBufferSize, 0);
            if (n > 0) {
                exchange_.Process(worker_.readBuffer.get(), static_cast<std::size_t>(n));
                if (!sendOutput()) return;
                if (exchange_.CloseAfterWrite()) {
                    lingerClose();
                    return;
                }
                if (static_cast<std::size_t>(n) < kReadBufferSize && !peerClosed_) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            close();  // the peer closed or the connection broke: the session ends here
            return;
        }
    }

    std::string peer() {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return "unknown";
        char host[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET6) {
            const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr);
            ::inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
            return std::string("[") + host + "]:" + std::to_string(ntohs(a6.sin6_port));
        }
        const auto& a4 = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &a4.sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(a4.sin_port));
    }

    // Writes the worker's output; false when the rest waits for the socket or the peer is gone.
    bool sendOutput() {
        std::string& out = worker_.exchange.out;
        std::size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The rest goes at the socket's next writable edge.
                unsent_.assign(out, sent);
                out.clear();
                return false;
            } else if (errno != EINTR) {
                out.clear();  // the client went away; nothing to report
                close();
                return false;
            }
        }
        out.clear();
        return true;
    }

    void continueWrite() {
        while (!unsent_.empty()) {
            const ssize_t n = ::send(fd_, unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
            if (n >= 0) {
                unsent_.erase(0, static_cast<std::size_t>(n));
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            } else if (errno != EINTR) {
                close();
                return;
            }
        }
        std::string().swap(unsent_);
        if (exchange_.CloseAfterWrite()) {
            lingerClose();
        } else {
            // Reading paused while the socket pushed back; what came meanwhile brought no edge.
            readAvailable();
        }
    }

    // Ends the connection without losing the last response: the send side is shut, then
    // whatever the client still sends is dropped until it closes or the linger time ends.
    void lingerClose() {
        exchange_.Discard();
        ::shutdown(fd_, SHUT_WR);
        linger_ = std::make_unique<asio::steady_timer>(worker_.context, kLingerTime);
        linger_->async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec) self->close();
        });
        discard();
    }

    void discard() {
        for (;;) {
            const ssize_t n = ::recv(fd_, worker_.readBuffer.get(), kReadBufferSize, 0);
            if (n > 0 || (n < 0 && errno == EINTR)) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            close();
            return;
        }
    }

    // Closing the descriptor also takes it out of the epoll set; the session ends with the
    // last handler that holds it.
    void close() {
        if (fd_ < 0) return;
        ::close(fd_);
        fd_ = -1;
        if (linger_) linger_->cancel();
        registered_.reset();
    }

    Worker& worker_;
    int fd_;
    std::shared_ptr<Session> registered_;  // keeps the session while the epoll set points at it
    Exchange exchange_;
    bool peerClosed_ = false;
    std::string unsent_;
    std::unique_ptr<asio::steady_timer> linger_;
};

void Worker::Serve(int fd) {
    std::make_shared<Session>(*this, fd)->Start(connections_.native_handle());
}

void Worker::dispatch() {
    epoll_event events[256];
    const int n = ::epoll_wait(connections_.native_handle(), events, 256, 0);
    for (int i = 0; i < n; ++i) {
        // Held for the call, so that a session that closes ends only after it returns.
        const auto session = static_cast<Session*>(events[i].data.ptr)->shared_from_this();
        session->OnEvents(events[i].events);
    }
    watch();
}

// Errors that say the listening socket itself is broken; any other failure is retried.
bool brokenListener(int err) {
    return err == EBADF || err == EINVAL || err == ENOTSOCK || err == EOPNOTSUPP || err == EFAULT;
}

// Errors that belong to one pending connection, which the next accept skips.
bool connectionFailed(int err) {
    return err == EINTR || err == ECONNABORTED || err == EPROTO || err == ENETDOWN || err == ENOPROTOOPT ||
           err == EHOSTDOWN || err == ENONET || err == EHOSTUNREACH || err == ENETUNREACH;
}

// Accepts on worker 0's loop and hands the connections round-robin to all workers.
class Acceptor {
public:
    Acceptor(std::vector<std::unique_ptr<Worker>>& workers, ListenSocket listener)
        : workers_(workers), acceptor_(workers[0]->context), retry_(workers[0]->context), address_(listener.Address()) {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&bound), &length);
        protocol_ = bound.ss_family == AF_INET6 ? tcp::v6() : tcp::v4();
        acceptor_.assign(protocol_, listener.Release());
    }

    void Start() { acceptReady(); }

    [[nodiscard]] const std::optional<errors::Error>& Failure() const { return failure_; }

private:
    void acceptReady() {
        for (int i = 0; i < kAcceptsPerTurn; ++i) {
            const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                delay_ = 0ms;
                handOff(fd);
                continue;
            }
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                acceptor_.async_wait(tcp::acceptor::wait_read, [this](const boost::system::error_code& ec) {
                    if (!ec) acceptReady();
                });
                return;
            }
            if (connectionFailed(err)) continue;
            const std::string text = "accept tcp " + address_ + ": accept4: " + SystemErrorText(err);
            if (brokenListener(err)) {
                failure_ = errors::Error::New(text);
                for (auto& worker : workers_) worker->context.stop();
                return;
            }
            delay_ = delay_ == 0ms ? kFirstAcceptDelay : std::min(delay_ * 2, kMaxAcceptDelay);
            logging::Print("http: Accept error: " + text + "; retrying in " + FormatDelay(delay_));
            retry_.expires_after(delay_);
            retry_.async_wait([this](const boost::system::error_code& ec) {
                if (!ec) acceptReady();
            });
            return;
        }
        asio::post(acceptor_.get_executor(), [this] { acceptReady(); });
    }

    void handOff(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Worker& worker = *workers_[next_];
        next_ = (next_ + 1) % workers_.size();
        if (&worker == workers_[0].get()) {
            worker.Serve(fd);
        } else {
            asio::post(worker.context, [&worker, fd] { worker.Serve(fd); });
        }
    }

    std::vector<std::unique_ptr<Worker>>& workers_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::string address_;
    tcp protocol_ = tcp::v6();
    std::chrono::milliseconds delay_{0};
    std::size_t next_ = 0;
    std::optional<errors::Error> failure_;
};

// Runs a worker's loop until the server stops. An exception from one connection (such as
// std::bad_alloc) is logged and the loop goes on with the others.
void run(Worker& worker) {
    const auto busy = asio::make_work_guard(worker.context);
    for (;;) {
        try {
            worker.context.run();
            return;
        } catch (const std::exception& e) {
            logging::Print(std::string("http: ") + e.what());
        }
    }
}

errors::Error serve(ListenSocket listener, const ServeMux& mux) {
    const unsigned count = std::max(1U, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers.push_back(std::make_unique<Worker>(mux));
    Acceptor acceptor(workers, std::move(listener));
    acceptor.Start();

    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers.size(); ++i) {
        threads.emplace_back([&worker = *workers[i]] { run(worker); });
    }
    run(*workers[0]);
    for (auto& worker : workers) worker->context.stop();
    for (auto& thread : threads) thread.join();
    return acceptor.Failure().value_or(errors::Error::New("http: server stopped"));
}

}  // namespace

errors::Error ListenAndServe(std::string_view address, const ServeMux& mux) {
    auto listener = Listen(address);
    if (!listener) return listener.error();
    try {
        return serve(std::move(*listener), mux);
    } catch (const std::exception& e) {
        return errors::Error::New("serve tcp " + std::string(address) + ": " + e.what());
    }
}

}  // namespace http
