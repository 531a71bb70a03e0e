// A scripted HTTP/1.1 endpoint on 127.0.0.1: answers requests from a list, in order, and records them.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace s3test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    enum class Action {
        kAnswer,  // write the answer below
        kClose,   // close the connection without a word
        kHang,    // say nothing and keep the connection open
        kRaw,     // write `body` as it is, then close the connection
    };
    Action action = Action::kAnswer;
    int status = 200;
    std::string reason = "OK";
    Headers headers;
    std::string body;

    static Reply Status(int status, std::string reason, Headers headers = {}, std::string body = {});
    // An S3 error document with `code`, `message` and, when given, `region`.
    static Reply S3Error(int status, std::string reason, std::string_view code, std::string_view message,
                         std::string_view region = {}, Headers headers = {});
    static Reply Location(std::string_view region);  // a 200 answer to the location query
    static Reply Close() { return Only(Action::kClose); }
    static Reply Hang() { return Only(Action::kHang); }
    static Reply Raw(std::string bytes) {
        Reply r = Only(Action::kRaw);
        r.body = std::move(bytes);
        return r;
    }

private:
    static Reply Only(Action action) {
        Reply r;
        r.action = action;
        return r;
    }
};

struct Recorded {
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    std::chrono::steady_clock::time_point arrival;

    [[nodiscard]] std::optional<std::string> Header(std::string_view name) const;
};

class ScriptedEndpoint {
public:
    explicit ScriptedEndpoint(std::vector<Reply> script = {});
    ~ScriptedEndpoint();
    ScriptedEndpoint(const ScriptedEndpoint&) = delete;
    ScriptedEndpoint& operator=(const ScriptedEndpoint&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // "127.0.0.1:<port>", the form of an endpoint.
    [[nodiscard]] std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] std::vector<Recorded> Requests() const;

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::deque<Reply> script_;
    std::vector<Recorded> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace s3test
