// Location answers: the region a bucket is in, or that it is missing, from what the store said.
#include "s3/location.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests s3::ReadLocation, which turns an answer to the location query into a region, a missing
// bucket, or an error with a code and a retryable flag. Each Row gives an answer and the outcome
// expected, where an empty region means missing. A 200 body gives the trimmed region, with empty
// mapped to us-east-1 and EU to eu-west-1. A 404 NoSuchBucket means missing. 403 and 400 answers
// take the region from the error body or the x-amz-bucket-region header, and fall back to
// us-east-1 where a 403 names none. Regions with line breaks or control characters are refused or
// passed over.
struct Row {
    std::string what;
    s3::Response answer;
    std::string region;  // empty: the bucket is missing
    std::string error;   // the code of the error, when reading fails
};

// The region goes in as the element's text without change, so rows can put whitespace and line
// breaks into it.
std::string located(const std::string& region) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<LocationConstraint xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">" +
           region + "</LocationConstraint>";
}

// The Region element is always written, empty when region is empty, so the parser must treat an
// empty one as absent.
std::string error(const std::string& code, const std::string& region) {
    return "<Error><Code>" + code + "</Code><Message>m</Message><Region>" + region + "</Region></Error>";
}

TEST(Location, RegionOrMissingFromTheAnswer) {
    const Row rows[] = {
        {"named", {200, "OK", {}, located("eu-central-1")}, "eu-central-1", ""},
        {"empty: the default", {200, "OK", {}, located("")}, "us-east-1", ""},
        {"EU: its new name", {200, "OK", {}, located("EU")}, "eu-west-1", ""},
        {"laid out on lines", {200, "OK", {}, located("\n  ap-south-1\n")}, "ap-south-1", ""},
        {"not XML", {200, "OK", {}, "not xml <"}, "", "InvalidLocationResponse"},
        {"missing bucket", {404, "Not Found", {}, error("NoSuchBucket", "")}, "", ""},
        {"access denied names the region", {403, "Forbidden", {}, error("AccessDenied", "eu-west-2")}, "eu-west-2", ""},
        {"access denied without one: the default", {403, "Forbidden", {}, ""}, "us-east-1", ""},
        {"region header",
         {400, "Bad Request", {{"x-amz-bucket-region", "sa-east-1"}}, error("AuthorizationHeaderMalformed", "")},
         "sa-east-1",
         ""},
        // A region goes into the Authorization header as it is: a line break in it would start a
        // header of its own in every later request.
        {"line break in the answer's region",
         {200, "OK", {}, located("us-east-1\nX-Injected: 1")},
         "",
         "InvalidLocationResponse"},
        {"line break in an error's region: the header's",
         {400,
          "Bad Request",
          {{"x-amz-bucket-region", "eu-north-1"}},
          error("AuthorizationHeaderMalformed", "eu-north-1\r\nX-Injected: 1")},
         "eu-north-1",
         ""},
        {"control characters in both: the default",
         {403, "Forbidden", {{"x-amz-bucket-region", "eu\x01"}}, error("AccessDenied", "eu\x02")},
         "us-east-1",
         ""},
        {"other error", {500, "Internal Server Error", {}, error("InternalError", "")}, "", "InternalError"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool retryable = false;
        // retryable starts false and is read after the call.
        const auto location = s3::ReadLocation("legal-documents", row.answer, retryable);
        if (!row.error.empty()) {
            ASSERT_FALSE(location.has_value());
            EXPECT_EQ(location.error().Code(), row.error);
            // Only the InternalError row expects retryable set. The InvalidLocationResponse rows
            // must leave it false.
            EXPECT_EQ(retryable, row.error == "InternalError");
            continue;
        }
        ASSERT_TRUE(location.has_value()) << location.error().Text();
        // missing must hold exactly when no region is expected, so a found bucket never has an
        // empty region.
        EXPECT_EQ(location->missing, row.region.empty());
        EXPECT_EQ(location->region, row.region);
        EXPECT_FALSE(retryable);
    }
}

}  // namespace
