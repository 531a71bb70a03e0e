// The store's base address: parsing and checking an endpoint ("host[:port]") before any request.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace s3 {

struct Endpoint {
    std::string scheme;      // "http" or "https"
    std::string host;        // as written in a URL: a name, an IPv4 address or a bracketed IPv6 address
    int port = 0;            // the port connected to, the scheme's default when none was given
    std::string hostHeader;  // host, plus ":port" unless the port is the scheme's default
    std::string baseUrl;     // scheme "://" hostHeader, without a trailing "/"
};

// Parses "scheme://" + `endpoint`, where the scheme is https when `secure` is set. Touches no network.
// Fails when the address does not parse, when anything but "/" follows the host ("Endpoint url cannot
// have fully qualified paths.") and when the host is neither an IP address nor a valid domain name.
[[nodiscard]] errors::Result<Endpoint> ParseEndpoint(std::string_view endpoint, bool secure);

// True for a name that may stand as a host: trimmed of blanks, 1 to 255 characters, no "-" or "_" at
// either end, no "." in front, and none of the characters that cannot appear in a host name.
[[nodiscard]] bool IsValidDomain(std::string_view host);

}  // namespace s3
