// Bucket-name rules: their order, and the two character rules of the existence question and the creation.
#include "s3/bucket_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using s3::BucketNameRule;

struct Row {
    std::string name;
    std::string lookupError;    // "" when the existence question accepts the name
    std::string creationError;  // "" when the creation accepts it
};

const std::string kInvalid = "Bucket name contains invalid characters";

TEST(BucketName, RulesInOrderForBothOperations) {
    const Row rows[] = {
        {"legal-documents", "", ""},
        {"a.b-c.123", "", ""},
        {"abc", "", ""},
        {std::string(63, 'a'), "", ""},
        {"", "Bucket name cannot be empty", "Bucket name cannot be empty"},
        {"   ", "Bucket name cannot be empty", "Bucket name cannot be empty"},
        {"ab", "Bucket name cannot be shorter than 3 characters", "Bucket name cannot be shorter than 3 characters"},
        {std::string(64, 'a'), "Bucket name cannot be longer than 63 characters",
         "Bucket name cannot be longer than 63 characters"},
        {"192.168.1.10", "Bucket name cannot be an ip address", "Bucket name cannot be an ip address"},
        {"1.2.3", "", ""},
        {"1.2.3.4.5", "", ""},
        {"a..b", kInvalid, kInvalid},
        {"a.-b", kInvalid, kInvalid},
        {"a-.b", kInvalid, kInvalid},
        // Capitals, "_" and ":" pass the question only.
        {"Legal-Documents", "", kInvalid},
        {"my_bucket", "", kInvalid},
        {"my:bucket", "", kInvalid},
        // A letter or digit at both ends.
        {"-abc", kInvalid, kInvalid},
        {"abc-", kInvalid, kInvalid},
        {".abc", kInvalid, kInvalid},
        {"abc.", kInvalid, kInvalid},
        {"_abc", kInvalid, kInvalid},
        {"ab c", kInvalid, kInvalid},
        {" abc", kInvalid, kInvalid},
        {"abc/def", kInvalid, kInvalid},
        // The length is counted in bytes: two bytes of UTF-8 are not three characters.
        {"\xc3\xa9", "Bucket name cannot be shorter than 3 characters",
         "Bucket name cannot be shorter than 3 characters"},
        {"ab\xc3\xa9", kInvalid, kInvalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("bucket \"" + row.name + "\"");
        for (const auto rule : {BucketNameRule::kLookup, BucketNameRule::kCreation}) {
            const std::string& want = rule == BucketNameRule::kLookup ? row.lookupError : row.creationError;
            SCOPED_TRACE(rule == BucketNameRule::kLookup ? "existence question" : "creation");
            const auto checked = s3::CheckBucketName(row.name, rule);
            if (want.empty()) {
                EXPECT_TRUE(checked.has_value()) << checked.error().Text();
            } else {
                ASSERT_FALSE(checked.has_value());
                EXPECT_EQ(checked.error().Text(), want);
                EXPECT_EQ(checked.error().Code(), "InvalidBucketName");
            }
        }
    }
}

}  // namespace
