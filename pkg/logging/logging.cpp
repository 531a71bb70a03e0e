// The one logger of the process: time-stamped lines on standard error.
#include "logging/logging.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace logging {

namespace {
// Serialises writers so that one line, even when it takes several write calls, is never split by
// another thread's line.
std::mutex writeMutex;
}  // namespace

std::string FormatLine(std::string_view message, std::time_t when) {
    std::tm local{};
    // localtime_r fills the caller's own struct, so concurrent calls do not share a static buffer.
    localtime_r(&when, &local);
    char stamp[32];
    const int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string line;
    line.reserve(static_cast<std::size_t>(n) + message.size() + 1);
    line.append(stamp, static_cast<std::size_t>(n)).append(message);
    // An empty message still gets its line feed.
    if (message.empty() || message.back() != '\n') {
        line.push_back('\n');
    }
    return line;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // An interrupted call is retried; any other error drops the rest of the text.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A short write removes only the bytes written, and the loop sends the remainder.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Print(std::string_view message) {
    // Formatting happens before the lock, so the lock is held only while writing.
    const std::string line = FormatLine(message, std::time(nullptr));
    const std::lock_guard lock(writeMutex);
    WriteAll(STDERR_FILENO, line);
}

}  // namespace logging
