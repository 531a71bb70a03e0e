// Turning libpq's text about a failed connection into one short line.
#pragma once

#include <string>
#include <string_view>

namespace pg {

// From libpq's connection error message: the last attempt's message without its
// "connection to server at ... failed: " prefix, on one line. When the server sent the
// error, only its primary message is left (libpq is told to write errors tersely, as
// "SEVERITY:  primary message").
[[nodiscard]] std::string ConnectionErrorText(std::string_view message);

}  // namespace pg
