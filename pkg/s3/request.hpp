// One HTTP exchange with the store as the client sees it: the request it builds and signs, the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace s3 {

using Headers = std::vector<std::pair<std::string, std::string>>;

// First value of header `name` (case-insensitive) in `headers`.
[[nodiscard]] std::optional<std::string_view> FindHeader(const Headers& headers, std::string_view name);

struct Request {
    std::string method;                                      // "GET", "HEAD", "PUT"
    std::string path;                                        // not yet escaped, e.g. "/bucket/"
    std::vector<std::pair<std::string, std::string>> query;  // not yet escaped
    Headers headers;                                         // sent as given, Host included
    std::string body;

    // Replaces every header called `name` (case-insensitive) by one with `value`.
    void SetHeader(std::string_view name, std::string value);
    [[nodiscard]] std::optional<std::string_view> Header(std::string_view name) const {
        return FindHeader(headers, name);
    }
};

struct Response {
    int status = 0;
    std::string reason;  // the reason phrase of the status line
    Headers headers;
    std::string body;

    [[nodiscard]] std::optional<std::string_view> Header(std::string_view name) const {
        return FindHeader(headers, name);
    }
};

// S3's URI encoding: every byte but A-Z a-z 0-9 - . _ ~ as %XX; "/" kept when `keepSlash`.
[[nodiscard]] std::string UriEncode(std::string_view s, bool keepSlash);
// The query as "k=v&k2=v2", encoded and sorted by key then value; a key without value gives "k=".
[[nodiscard]] std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);
// `baseUrl` followed by the encoded path and, when there is one, "?" and the query.
[[nodiscard]] std::string RequestUrl(std::string_view baseUrl, const Request& request);

}  // namespace s3
