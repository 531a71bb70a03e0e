// The request-target of an HTTP/1.x request: its path and query, percent-decoding and clean form.
#include "http/target.hpp"

#include <vector>

namespace http {

namespace {

// Gives the value 0 to 15 of one hex digit in either case, and -1 for any other character, which
// DecodePath treats as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "." or "..", also percent-encoded ("%2e", "%2E."): 1 for one dot, 2 for two, else 0.
int dotSegment(std::string_view segment) {
    int dots = 0;
    std::size_t i = 0;
    while (i < segment.size()) {
        if (segment[i] == '.') {
            ++i;
        } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
                   (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            i += 3;
        } else {
            return 0;
        }
        // Each plain or "%2e" dot counts once, so "%2e." gives 2, while "..." or "a." return 0 and
        // stay ordinary segments.
        if (++dots > 2) return 0;
    }
    return dots;
}

}  // namespace

std::optional<TargetParts> SplitTarget(std::string_view method, std::string_view target) {
    std::string_view rest = target;
    std::string_view query;
    if (const std::size_t q = target.find('?'); q != std::string_view::npos) {
        rest = target.substr(0, q);
        query = target.substr(q + 1);
    }
    if (rest.starts_with('/')) return TargetParts{rest, query};
    // This compares the whole target, so "*?x" is not asterisk form.
    if (target == "*") return TargetParts{target, {}};
    // Requiring scheme > 0 means something must come before "://", so "://x" is not taken as
    // absolute form.
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos && scheme > 0) {
        const std::size_t slash = rest.find('/', scheme + 3);
        return TargetParts{slash == std::string_view::npos ? std::string_view{} : rest.substr(slash), query};
    }
    if (method == "CONNECT" && !target.empty()) return TargetParts{{}, {}};
    return std::nullopt;
}

std::optional<std::string> DecodePath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out.push_back(raw[i]);
            continue;
        }
        // A "%" with fewer than two characters after it, as in "/a%2", makes the whole decode
        // fail.
        if (raw.size() - i < 3) return std::nullopt;
        const int hi = hexValue(raw[i + 1]);
        const int lo = hexValue(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, "%2F" gives 2*16+15 = 47, which is "/".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool IsCleanPath(std::string_view raw) {
    if (!raw.starts_with('/')) return false;
    // Segments start after the leading slash, so "/" yields one empty final segment and counts as
    // clean.
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = raw.find('/', start);
        const std::string_view segment = raw.substr(start, end == std::string_view::npos ? end : end - start);
        if (dotSegment(segment) != 0) return false;
        if (end == std::string_view::npos) return true;
        // An empty segment is a doubled slash; only the final one (a trailing slash) is clean.
        if (segment.empty()) return false;
        start = end + 1;
    }
}

std::string CleanPath(std::string_view raw) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    bool trailingSlash = false;
    // Using "<=" visits the empty segment after a final "/", which is how the trailing slash is
    // seen.
    while (start <= raw.size()) {
        const std::size_t end = raw.find('/', start);
        const std::string_view segment = raw.substr(start, end == std::string_view::npos ? end : end - start);
        // This is reassigned on every segment, so only the last one counts: "/a/b/" keeps a and b
        // and returns "/a/b/".
        trailingSlash = segment.empty() && end == std::string_view::npos;
        if (const int dots = dotSegment(segment); dots == 2) {
            // A ".." at the root has nothing to drop and is ignored, so "/.." becomes "/".
            if (!kept.empty()) kept.pop_back();
        } else if (dots == 0 && !segment.empty()) {
            kept.push_back(segment);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out;
    for (const std::string_view segment : kept) {
        out.append("/").append(segment);
    }
    // When every segment was dropped, as in "/a/..", the result is "/".
    if (out.empty() || trailingSlash) out.push_back('/');
    return out;
}

}  // namespace http
