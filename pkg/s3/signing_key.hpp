// Key derivation of AWS Signature Version 4: the signing key for one day, region and service.
#pragma once

#include <string>
#include <string_view>

namespace s3 {

// "date/region/service/aws4_request"; `date` is YYYYMMDD.
[[nodiscard]] std::string CredentialScope(std::string_view date, std::string_view region, std::string_view service);

// HMAC chain from "AWS4" + secret over date, region, service and "aws4_request". The result is raw bytes
// and as secret as the key it comes from: never log it.
[[nodiscard]] std::string SigningKey(std::string_view secretKey, std::string_view date, std::string_view region,
                                     std::string_view service);

}  // namespace s3
