// When a request to the store is made again, and how long to wait before it.
#include "s3/retry.hpp"

#include <algorithm>
#include <array>
#include <random>

namespace s3 {

namespace {

constexpr std::array<std::string_view, 10> kRetryableCodes = {
    "RequestError",     "RequestTimeout", "Throttling",   "ThrottlingException",   "RequestLimitExceeded",
    "RequestThrottled", "InternalError",  "ExpiredToken", "ExpiredTokenException", "SlowDown",
};
constexpr std::array<int, 6> kRetryableStatuses = {429, 499, 500, 502, 503, 504};

constexpr std::chrono::milliseconds kUnit{200};
constexpr std::chrono::milliseconds kCap{1000};

}  // namespace

bool IsRetryableCode(std::string_view code) {
    return std::ranges::find(kRetryableCodes, code) != kRetryableCodes.end();
}

bool IsRetryableStatus(int status) {
    return std::ranges::find(kRetryableStatuses, status) != kRetryableStatuses.end();
}

std::chrono::nanoseconds RetryWait(int attempt, double factor) {
    // Past the fourth attempt the cap holds; stopping the doubling there also keeps the shift small.
    const int shift = std::clamp(attempt - 1, 0, 4);
    const std::chrono::nanoseconds base = std::min<std::chrono::nanoseconds>(kCap, kUnit * (1 << shift));
    return std::chrono::nanoseconds(
        static_cast<std::chrono::nanoseconds::rep>(static_cast<double>(base.count()) * factor));
}

double RandomFactor() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // [0, 1) turned into (0, 1]; the loop guards against a draw rounded up to 1.
    double factor = 0.0;
    while (factor <= 0.0) factor = 1.0 - uniform(engine);
    return factor;
}

}  // namespace s3
