// Writing HTTP/1.1 responses as bytes: status line, headers, Date, Content-Length, body.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "http/handler.hpp"

namespace http {

// What the Connection header of a response says.
enum class Persistence {
    keep,       // HTTP/1.1 default: no header
    keepAlive,  // an HTTP/1.0 client asked to keep the connection: "Connection: keep-alive"
    close,      // the server closes after this response: "Connection: close"
};

// The reason phrase of a status code; empty for codes without one.
[[nodiscard]] std::string_view StatusText(int status);

// "Date: Mon, 02 Jan 2006 15:04:05 GMT\r\n" for the current second, formatted once a second.
// One per thread: it is not synchronised.
class DateLine {
public:
    [[nodiscard]] std::string_view Now();
    [[nodiscard]] static std::string Format(std::time_t when);

private:
    std::time_t second_ = -1;
    char text_[40] = {};
    std::size_t size_ = 0;
};

// Appends `response` to `out`, with Content-Length and the body (not for `head`, nor where
// the status allows none: 1xx, 204, and 304 without body).
void AppendResponse(std::string& out, const Response& response, bool head, Persistence persistence,
                    std::string_view dateLine);

// Appends the server's own answer to a request it could not take (400, 431, 505): a short
// plain text naming the status, and "Connection: close".
void AppendErrorResponse(std::string& out, int status, std::string_view dateLine);

}  // namespace http
