// The canonical request of AWS Signature Version 4 for S3.
#include "s3/canonical_request.hpp"

#include <algorithm>

#include "s3/digest.hpp"
#include "s3/text.hpp"

namespace s3 {

namespace {

// Lower-cases first and then sorts byte-wise, so {"X-Amz-Date", "host"} becomes {"host",
// "x-amz-date"}. Duplicates are kept.
std::vector<std::string> sortedLower(std::vector<std::string> names) {
    for (auto& n : names) n = text::ToLower(n);
    std::ranges::sort(names);
    return names;
}

// Drops blanks at both ends and folds each inner run of spaces and tabs into one space. For
// example, " a \t b " becomes "a b".
std::string canonicalValue(std::string_view value) {
    value = text::Trim(value);
    std::string out;
    bool blank = false;
    for (const char c : value) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

// The names are joined with ';' and no trailing separator; an empty list gives "".
std::string SignedHeadersList(std::vector<std::string> signedHeaders) {
    std::string out;
    for (const auto& name : sortedLower(std::move(signedHeaders))) {
        if (!out.empty()) out.push_back(';');
        out.append(name);
    }
    return out;
}

std::string CanonicalRequest(const Request& request, std::vector<std::string> signedHeaders) {
    // Sorted once here so that the header lines and the SignedHeadersList below come out in the
    // same order.
    signedHeaders = sortedLower(std::move(signedHeaders));
    std::string out =
        text::Concat(request.method, "\n", UriEncode(request.path, true), "\n", CanonicalQuery(request.query), "\n");
    for (const auto& name : signedHeaders) {
        // Repeated headers are signed as one, their values joined by commas.
        std::string values;
        // Keys match without regard to case, and the values keep request order. A signed name with
        // no matching header still gets a line with an empty value.
        for (const auto& [key, value] : request.headers) {
            if (!text::EqualsIgnoreCase(key, name)) continue;
            if (!values.empty()) values.push_back(',');
            values.append(canonicalValue(value));
        }
        out.append(name).append(":").append(values).append("\n");
    }
    // The header's value wins when present. Otherwise the body is hashed here.
    const auto payloadHash = request.Header("X-Amz-Content-Sha256");
    // The leading "\n" makes the empty line that closes the header block, since each header line
    // already ends with "\n".
    out.append("\n")
        .append(SignedHeadersList(signedHeaders))
        .append("\n")
        .append(payloadHash ? canonicalValue(*payloadHash) : Sha256Hex(request.body));
    return out;
}

}  // namespace s3
