// One deadline over a whole check, and waiting on a socket until it passes.
#pragma once

#include <chrono>
#include <optional>

namespace pg {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // A deadline `limit` from now, or none when `limit` is empty.
    static Deadline After(std::optional<std::chrono::seconds> limit);

    [[nodiscard]] bool Expired() const { return at_ && Clock::now() >= *at_; }
    [[nodiscard]] std::optional<Clock::time_point> At() const { return at_; }
    // Milliseconds left for poll(), rounded up; -1 when there is no deadline.
    [[nodiscard]] int PollTimeout() const;

private:
    std::optional<Clock::time_point> at_;
};

enum class SocketWait { Ready, TimedOut, Failed };

// Waits until `fd` can be read (or written, with `forWrite`) or the deadline passes. An error
// or hang-up on the socket counts as ready: the caller's next read or write reports it.
[[nodiscard]] SocketWait WaitForSocket(int fd, bool forWrite, const Deadline& deadline);

}  // namespace pg
