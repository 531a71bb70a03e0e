// When a request to the store is made again, and how long to wait before it.
#pragma once

#include <chrono>
#include <string_view>

namespace s3 {

// Attempts in all for a HEAD or a PUT.
inline constexpr int kMaxAttempts = 10;

// Error codes of the store that another attempt may cure.
[[nodiscard]] bool IsRetryableCode(std::string_view code);
// HTTP statuses that another attempt may cure.
[[nodiscard]] bool IsRetryableStatus(int status);

// The wait after attempt `attempt` (from 1), counted from that attempt's start:
// min(1 s, 200 ms x 2^(attempt-1)) x `factor`, where the factor lies in (0, 1].
[[nodiscard]] std::chrono::nanoseconds RetryWait(int attempt, double factor);

// A random factor in (0, 1].
[[nodiscard]] double RandomFactor();

}  // namespace s3
