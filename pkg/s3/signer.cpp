// AWS Signature Version 4 for S3.
#include "s3/signer.hpp"

#include <cstdio>
#include <ctime>

#include "s3/canonical_request.hpp"
#include "s3/digest.hpp"
#include "s3/signing_key.hpp"
#include "s3/text.hpp"

namespace s3 {

std::string AmzDate(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    // gmtime_r gives the fields in UTC, so the machine's time zone has no effect on the result.
    gmtime_r(&t, &utc);
    char out[32];
    // Years and months are offset as std::tm stores them: years from 1900, months from 0.
    const int n = std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return {out, static_cast<std::size_t>(n)};
}

std::string StringToSign(std::string_view amzDate, std::string_view scope, std::string_view canonicalRequest) {
    // The four parts are joined by line feeds with no trailing one. The canonical request enters
    // only as its hex SHA-256.
    return text::Concat(kAlgorithm, "\n", amzDate, "\n", scope, "\n", Sha256Hex(canonicalRequest));
}

std::string Signature(std::string_view signingKey, std::string_view stringToSign) {
    return HexEncode(HmacSha256(signingKey, stringToSign));
}

std::string Authorization(const Request& request, const std::vector<std::string>& signedHeaders,
                          const Credentials& credentials, std::string_view region, std::string_view service,
                          std::string_view amzDate) {
    // The first eight characters of "YYYYMMDDTHHMMSSZ" are the date. That same date feeds both the
    // scope and the key, so the two always agree.
    const std::string_view date = amzDate.substr(0, 8);
    const std::string scope = CredentialScope(date, region, service);
    const std::string toSign = StringToSign(amzDate, scope, CanonicalRequest(request, signedHeaders));
    // The signing key is derived anew on every call from the secret, date, region and service.
    const std::string signature = Signature(SigningKey(credentials.secretKey, date, region, service), toSign);
    return text::Concat(kAlgorithm, " Credential=", credentials.accessKey, "/", scope,
                        ",SignedHeaders=", SignedHeadersList(signedHeaders), ",Signature=", signature);
}

void Sign(Request& request, const Credentials& credentials, std::string_view region,
          std::chrono::system_clock::time_point when) {
    const std::string amzDate = AmzDate(when);
    // X-Amz-Date must be set before Authorization is computed, because x-amz-date is one of the
    // signed headers. SetHeader replaces any earlier values, so signing the same request again
    // replaces both headers.
    request.SetHeader("X-Amz-Date", amzDate);
    // These names are lower-case and in sorted order. Authorization itself is not among them.
    static const std::vector<std::string> kSigned = {"host", "x-amz-content-sha256", "x-amz-date"};
    request.SetHeader("Authorization", Authorization(request, kSigned, credentials, region, kService, amzDate));
}

}  // namespace s3
