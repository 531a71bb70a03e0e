// Parsing and checking the store's endpoint.
#include "s3/endpoint.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "s3/text.hpp"

namespace s3 {

namespace {

using text::Concat;

// Any one of these characters anywhere in a host makes it an invalid domain.
constexpr std::string_view kNotInDomain = "`~!@#$%^&*()+={}[]|\\\"';:><?/";

bool isIPv4(std::string_view host) {
    // Copied because inet_pton needs a NUL-terminated string, which a string_view does not
    // promise.
    const std::string copy(host);
    in_addr addr{};
    return ::inet_pton(AF_INET, copy.c_str(), &addr) == 1;
}

bool isBracketedIPv6(std::string_view host) {
    // Only the text between the brackets is parsed, so "[::1]" is tested as "::1" and a bare "::1"
    // fails here.
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
    const std::string inner(host.substr(1, host.size() - 2));
    in6_addr addr{};
    return ::inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
}

std::unexpected<errors::Error> parseError(std::string_view base, std::string_view reason) {
    return errors::Fail(Concat("parse \"", base, "\": ", reason), "InvalidURL");
}

}  // namespace

bool IsValidDomain(std::string_view host) {
    host = text::Trim(host);
    if (host.empty() || host.size() > 255) return false;
    // A leading or trailing "-" or "_" fails, for example "-minio" or "minio_".
    if (host.front() == '-' || host.back() == '-' || host.front() == '_' || host.back() == '_') return false;
    if (host.front() == '.') return false;
    return host.find_first_of(kNotInDomain) == std::string_view::npos;
}

errors::Result<Endpoint> ParseEndpoint(std::string_view endpoint, bool secure) {
    Endpoint ep;
    ep.scheme = secure ? "https" : "http";
    const std::string base = Concat(ep.scheme, "://", endpoint);

    // Checked on the whole endpoint before splitting, so a control byte in the path is caught as
    // well.
    if (std::ranges::any_of(endpoint, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return parseError(base, "invalid control character in URL");
    }

    // The authority ends at the first "/", "?" or "#". For example, "minio:9000/" splits into
    // "minio:9000" and "/".
    const auto authorityEnd = endpoint.find_first_of("/?#");
    const std::string_view authority = endpoint.substr(0, authorityEnd);
    const std::string_view rest = authorityEnd == std::string_view::npos ? "" : endpoint.substr(authorityEnd);
    if (authority.find(' ') != std::string_view::npos) {
        return parseError(base, "invalid character \" \" in host name");
    }

    // Split host and port; a bracketed IPv6 address carries colons of its own.
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    // "[::1]:9000" gives host "[::1]" and port "9000". "[::1]x" fails, because only ':' may follow
    // the bracket.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return parseError(base, "missing ']' in host");
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return parseError(base, Concat("invalid port \"", after, "\" after host"));
            port = after.substr(1);
            hasPort = true;
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        hasPort = true;
    }
    ep.port = secure ? 443 : 80;
    // "host:" with nothing after the colon keeps the default port.
    if (hasPort && !port.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The digit test turns away "+80" and "-1". from_chars reports out of range for very long
        // digit strings, and "70000" fails the bound.
        if (!std::ranges::all_of(port, text::IsDigit) || ec != std::errc() || end != port.data() + port.size() ||
            value > 65535) {
            return parseError(base, Concat("invalid port \":", port, "\" after host"));
        }
        ep.port = value;
    }

    // A lone "/" is accepted. "/path", "?x" or "#f" after the host are refused.
    if (!rest.empty() && rest != "/") {
        return errors::Fail("Endpoint url cannot have fully qualified paths.", "InvalidEndpoint");
    }
    // An empty host, as from ":9000", fails all three tests.
    if (!isBracketedIPv6(host) && !isIPv4(host) && !IsValidDomain(host)) {
        return errors::Fail(Concat("Endpoint: ", authority, " does not follow ip address or domain name standards."),
                            "InvalidEndpoint");
    }

    ep.host = std::string(host);
    const bool defaultPort = ep.port == (secure ? 443 : 80);
    ep.hostHeader = defaultPort ? ep.host : Concat(ep.host, ":", std::to_string(ep.port));
    ep.baseUrl = Concat(ep.scheme, "://", ep.hostHeader);
    return ep;
}

}  // namespace s3
