// Key derivation of AWS Signature Version 4.
#include "s3/signing_key.hpp"

#include "s3/digest.hpp"
#include "s3/text.hpp"

namespace s3 {

std::string CredentialScope(std::string_view date, std::string_view region, std::string_view service) {
    // For example, ("YYYYMMDD", "us-east-1", "s3") gives "YYYYMMDD/us-east-1/s3/aws4_request".
    return text::Concat(date, "/", region, "/", service, "/aws4_request");
}

std::string SigningKey(std::string_view secretKey, std::string_view date, std::string_view region,
                       std::string_view service) {
    // Each step's raw HMAC output keys the next step, with no hex encoding in between. The key is
    // therefore tied to one date, region and service.
    const std::string dateKey = HmacSha256(text::Concat("AWS4", secretKey), date);
    const std::string regionKey = HmacSha256(dateKey, region);
    const std::string serviceKey = HmacSha256(regionKey, service);
    return HmacSha256(serviceKey, "aws4_request");
}

}  // namespace s3
