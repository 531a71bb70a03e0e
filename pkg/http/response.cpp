// Writing HTTP/1.1 responses as bytes: status line, headers, Date, Content-Length, body.
#include "http/response.hpp"

#include <charconv>
#include <cstdio>

namespace http {

namespace {

// 24 bytes hold the at most 20 digits of a 64-bit value, so to_chars cannot run short.
void appendNumber(std::string& out, std::size_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendStatusLine(std::string& out, int status) {
    out.append("HTTP/1.1 ");
    // The code is written digit by digit: 404 gives '4', '0', '4' and a space.
    char code[4] = {static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                    static_cast<char>('0' + status % 10), ' '};
    out.append(code, sizeof code);
    const std::string_view text = StatusText(status);
    // A code StatusText does not know still gets a reason: 299 reads "HTTP/1.1 299 status code
    // 299".
    if (text.empty()) {
        out.append("status code ");
        appendNumber(out, static_cast<std::size_t>(status));
    } else {
        out.append(text);
    }
    out.append("\r\n");
}

}  // namespace

std::string_view StatusText(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Requested Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            // Unlisted codes give an empty view, which appendStatusLine replaces with "status
            // code" and the number.
            return {};
    }
}

std::string DateLine::Format(std::time_t when) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // gmtime_r gives UTC. tm_wday counts from Sunday and tm_mon from January, matching the two
    // name tables, and tm_year counts from 1900.
    gmtime_r(&when, &utc);
    char text[64];
    const int n =
        std::snprintf(text, sizeof text, "Date: %s, %02d %s %04d %02d:%02d:%02d GMT\r\n", kDays[utc.tm_wday],
                      utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // snprintf returns the length it wrote: 37 for a four-digit year. The string takes exactly
    // that, without the terminator.
    return std::string(text, static_cast<std::size_t>(n));
}

std::string_view DateLine::Now() {
    const std::time_t now = std::time(nullptr);
    // The line is formatted only when the second changes, and second_ starts at -1 so the first
    // call always formats. The returned view points into text_, so a caller that keeps it sees it
    // rewritten at a later second's call.
    if (now != second_) {
        const std::string line = Format(now);
        // copy stops at text_'s 40 bytes, which the 37-byte line fits.
        size_ = line.copy(text_, sizeof text_);
        second_ = now;
    }
    return {text_, size_};
}

void AppendResponse(std::string& out, const Response& response, bool head, Persistence persistence,
                    std::string_view dateLine) {
    // The response is appended, not assigned, so the answers to one read collect in one buffer.
    appendStatusLine(out, response.status);
    // Fields go out in the order they were first set, each as "name: value" and CRLF.
    for (const auto& [name, value] : response.header.All()) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
    switch (persistence) {
        case Persistence::keep:
            // Persistence::keep adds no Connection header, leaving HTTP/1.1's default.
            break;
        case Persistence::keepAlive:
            out.append("Connection: keep-alive\r\n");
            break;
        case Persistence::close:
            out.append("Connection: close\r\n");
            break;
    }
    // 1xx and 204 answers have neither length nor body, 304 answers no body.
    const bool bodiless = response.status / 100 == 1 || response.status == 204;
    if (!bodiless) {
        out.append("Content-Length: ");
        appendNumber(out, response.body.size());
        out.append("\r\n");
    }
    // dateLine ends in its own CRLF; the extra CRLF is the blank line that ends the head.
    out.append(dateLine).append("\r\n");
    // HEAD keeps the Content-Length of the body it would have had but sends no body; 304 likewise
    // sends none.
    if (!head && !bodiless && response.status != 304) out.append(response.body);
}

void AppendErrorResponse(std::string& out, int status, std::string_view dateLine) {
    Response response;
    response.status = status;
    response.header.Set("Content-Type", "text/plain; charset=utf-8");
    // The body is the code and its phrase with no newline, e.g. "431 Request Header Fields Too
    // Large", and the answer always closes the connection.
    response.body.append(std::to_string(status)).append(" ").append(StatusText(status));
    AppendResponse(out, response, false, Persistence::close, dateLine);
}

}  // namespace http
