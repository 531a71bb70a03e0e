// The request-target of an HTTP/1.x request: its path and query, percent-decoding and clean form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// The pieces of a request-target as sent, still percent-encoded.
struct TargetParts {
    std::string_view path;   // "/a/b" for origin form; empty for authority form or "http://host"
    std::string_view query;  // after the first "?", without it
};

// Splits an origin-form ("/p?q"), absolute-form ("http://host/p?q"), asterisk-form ("*", path
// "*") or, for CONNECT, authority-form ("host:443") target. Nothing for anything else.
[[nodiscard]] std::optional<TargetParts> SplitTarget(std::string_view method, std::string_view target);

// `raw` with every "%XY" replaced by its byte; nothing when an escape is malformed.
[[nodiscard]] std::optional<std::string> DecodePath(std::string_view raw);

// True when `raw` starts with "/" and has no empty segment (a doubled slash) and no "." or
// ".." segment (also when spelled with "%2e"); a trailing slash is clean.
[[nodiscard]] bool IsCleanPath(std::string_view raw);

// `raw` with empty, "." and ".." segments resolved, rooted at "/", keeping a trailing slash
// (except after a final "." or ".."). The segments stay encoded as they came.
[[nodiscard]] std::string CleanPath(std::string_view raw);

}  // namespace http
