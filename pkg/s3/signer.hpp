// AWS Signature Version 4 for S3: the string to sign, the signature and the signed request.
//
// Before signing, set Host and X-Amz-Content-Sha256 on the request (and every other header you sign);
// after signing, change none of them, nor the path or the query.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "s3/request.hpp"

namespace s3 {

// Static credentials without a session token. Requests are signed only when both keys are set.
struct Credentials {
    std::string accessKey;
    std::string secretKey;

    [[nodiscard]] bool Signs() const { return !accessKey.empty() && !secretKey.empty(); }
};

inline constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
inline constexpr std::string_view kService = "s3";

// "YYYYMMDDTHHMMSSZ" in UTC.
[[nodiscard]] std::string AmzDate(std::chrono::system_clock::time_point when);

// The algorithm, the time, the scope and the hex SHA-256 of the canonical request, joined by line feeds.
[[nodiscard]] std::string StringToSign(std::string_view amzDate, std::string_view scope,
                                       std::string_view canonicalRequest);

// Hex HMAC-SHA-256 of the string to sign under the signing key.
[[nodiscard]] std::string Signature(std::string_view signingKey, std::string_view stringToSign);

// The Authorization value for `request`, signing `signedHeaders` (any set, lower-case names) at `amzDate`.
[[nodiscard]] std::string Authorization(const Request& request, const std::vector<std::string>& signedHeaders,
                                        const Credentials& credentials, std::string_view region,
                                        std::string_view service, std::string_view amzDate);

// Sets X-Amz-Date and Authorization on `request`, signing host, x-amz-content-sha256 and x-amz-date for
// the service "s3" in `region`.
void Sign(Request& request, const Credentials& credentials, std::string_view region,
          std::chrono::system_clock::time_point when);

}  // namespace s3
