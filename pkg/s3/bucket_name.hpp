// Bucket-name rules, checked before anything is sent to the store.
#pragma once

#include <string_view>

#include "errors/error.hpp"

namespace s3 {

// The existence question accepts names that the creation refuses (capitals, "_" and ":").
enum class BucketNameRule {
    kLookup,    // letters of either case, digits, ".", "-", "_", ":"
    kCreation,  // lower-case letters, digits, ".", "-"
};

// Fails, with code "InvalidBucketName", on the first rule the name breaks, in this order: empty,
// shorter than 3 bytes, longer than 63, an IP address, "..", ".-" or "-.", then the character rule.
[[nodiscard]] errors::Result<void> CheckBucketName(std::string_view name, BucketNameRule rule);

}  // namespace s3
