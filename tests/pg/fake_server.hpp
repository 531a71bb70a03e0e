// A loopback peer that speaks just enough of the PostgreSQL protocol to misbehave on demand:
// faults a real server will not produce when asked.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace pgtest {

class FakeServer {
public:
    enum class Script {
        Silent,           // accepts connections (in the kernel) and never says a word
        ReadyThenMute,    // lets the client in, then never answers a query
        ReadyThenHangUp,  // lets the client in, then hangs up when a query comes
        ChattyButFine,    // answers everything, with a notice before each answer
        AskMethod,        // asks for the authentication method `method` and waits
    };

    explicit FakeServer(Script script, int method = 0);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }

    // The types of the messages the client sent after its start-up message ("Q", "X", ...),
    // once the client has hung up or `limit` has passed.
    [[nodiscard]] std::string Received(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    void serve();
    void converse(int fd);

    Script script_;
    int method_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hungUp_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

}  // namespace pgtest
