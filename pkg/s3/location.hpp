// Reading the answer to a location query: the bucket's region, or that the bucket is missing.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "s3/request.hpp"

namespace s3 {

inline constexpr std::string_view kDefaultRegion = "us-east-1";

// What the location query found out.
struct Location {
    bool missing = false;  // NoSuchBucket: the existence question is answered
    std::string region;    // otherwise the bucket's region
};

// Reads `answer`, the store's answer to the location query for `bucket`. A 200 answer names
// the region as the text of its XML root ("" is us-east-1, "EU" eu-west-1); the error codes
// AccessDenied, InvalidRegion and AuthorizationHeaderMalformed still tell it (their Region, else
// us-east-1); NoSuchBucket means missing. Any other answer is an error, and `retryable` tells
// whether its code is one that another attempt may mend.
[[nodiscard]] errors::Result<Location> ReadLocation(std::string_view bucket, const Response& answer, bool& retryable);

}  // namespace s3
