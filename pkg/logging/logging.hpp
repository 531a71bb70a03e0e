// The one logger of the process: time-stamped lines on standard error.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace logging {

// Writes "YYYY/MM/DD HH:MM:SS message" in local time, adding a line feed only when the
// message lacks one. Each line goes out in one piece, so concurrent lines never interleave.
void Print(std::string_view message);

// The line Print would write for `message` at `when`; exposed for tests.
[[nodiscard]] std::string FormatLine(std::string_view message, std::time_t when);

// Writes `text` to `fd` whole, retrying short writes and interrupted calls. Errors are
// dropped: there is nowhere left to report a failure to write a log line.
void WriteAll(int fd, std::string_view text);

}  // namespace logging
