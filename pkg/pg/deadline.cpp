// One deadline over a whole check, and waiting on a socket until it passes.
#include "pg/deadline.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace pg {

Deadline Deadline::After(std::optional<std::chrono::seconds> limit) {
    Deadline deadline;
    if (limit) deadline.at_ = Clock::now() + *limit;
    return deadline;
}

int Deadline::PollTimeout() const {
    if (!at_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

SocketWait WaitForSocket(int fd, bool forWrite, const Deadline& deadline) {
    if (fd < 0) return SocketWait::Failed;
    for (;;) {
        pollfd entry{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int timeout = deadline.PollTimeout();
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return SocketWait::Ready;
        if (ready == 0) {
            // A long deadline is waited for in slices of INT_MAX milliseconds.
            if (deadline.Expired()) return SocketWait::TimedOut;
            continue;
        }
        if (errno != EINTR) return SocketWait::Failed;
    }
}

}  // namespace pg
