// Requests and answers: headers, URI encoding, the request URL.
#include "s3/request.hpp"

#include <algorithm>

#include "s3/text.hpp"

namespace s3 {

std::optional<std::string_view> FindHeader(const Headers& headers, std::string_view name) {
    // This returns the first match in list order. The view points into `headers`, so it is valid
    // only while that vector is left unchanged.
    for (const auto& [key, value] : headers) {
        if (text::EqualsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

void Request::SetHeader(std::string_view name, std::string value) {
    // Every case-insensitive match is removed first, then one header is appended. The header
    // therefore appears once, at the end, spelled as `name` is now.
    std::erase_if(headers, [name](const auto& h) { return text::EqualsIgnoreCase(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

std::string UriEncode(std::string_view s, bool keepSlash) {
    // Upper-case hex digits, as Signature Version 4 requires.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const bool unreserved =
            text::IsLower(c) || text::IsUpper(c) || text::IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved || (keepSlash && c == '/')) {
            out.push_back(c);
        } else {
            // The cast to unsigned keeps high bytes positive. For example, 0xC3 splits into
            // nibbles 12 and 3, giving "%C3", and a space gives "%20".
            const auto b = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0f]);
        }
    }
    return out;
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    // Keys and values are encoded before sorting, so the order is that of the encoded forms. Pairs
    // sort by key, then by value.
    for (const auto& [key, value] : query) encoded.emplace_back(UriEncode(key, false), UriEncode(value, false));
    std::ranges::sort(encoded);
    std::string out;
    for (const auto& [key, value] : encoded) {
        if (!out.empty()) out.push_back('&');
        // For example, {"b","1"} and {"a b",""} give "a%20b=&b=1". An empty value still writes its
        // "=".
        out.append(key).append("=").append(value);
    }
    return out;
}

std::string RequestUrl(std::string_view baseUrl, const Request& request) {
    std::string url = text::Concat(baseUrl, UriEncode(request.path, true));
    // The query part is the same sorted, encoded text that CanonicalQuery produces.
    if (!request.query.empty()) url.append("?").append(CanonicalQuery(request.query));
    return url;
}

}  // namespace s3
