// Error answers: the code and text the client gives each kind of answer, and transport failure texts.
#include "s3/error_response.hpp"

#include <gtest/gtest.h>

#include <string>

#include "s3/retry.hpp"

namespace {

// Tests s3::ParseErrorResponse, s3::TransportError and the retry helpers. Each Row pairs a raw
// s3::Response (status, reason, headers, body) with the code, message and region the parser must
// give. The error made by ToError must carry that message as its text and answer Is() for that
// code. The rows fix the order of sources: x-minio-error-* headers over the XML body, the body
// over status-based defaults, a region header only when the body names none, and a standard
// message when the body gives none. The retry tests fix which codes and statuses are tried again,
// and the wait schedule.
struct Row {
    std::string what;
    s3::Response response;
    std::string code;
    std::string text;
    std::string region;
};

// Wraps the given elements in an Error root after an XML declaration, the form of an S3 error
// body.
std::string errorXml(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>" + inner + "</Error>";
}

TEST(ErrorResponse, CodeAndTextOfEachKindOfAnswer) {
    // Without a usable body, 403, 404 and 409 get a fixed code and text. Other statuses take the
    // reason phrase as the code and "status reason" as the text, as the 500 "Oops" row shows.
    // Non-XML bodies and XML that is not an Error are treated like an empty body. A region with a
    // line break is dropped rather than kept.
    const Row rows[] = {
        {"XML message",
         {400, "Bad Request", {}, errorXml("<Code>InvalidArgument</Code><Message>Bad thing</Message>")},
         "InvalidArgument",
         "Bad thing",
         ""},
        {"XML region",
         {400,
          "Bad Request",
          {},
          errorXml("<Code>AuthorizationHeaderMalformed</Code><Message>m</Message>"
                   "<Region>eu-west-2</Region>")},
         "AuthorizationHeaderMalformed",
         "m",
         "eu-west-2"},
        {"region with a line break is not taken",
         {400,
          "Bad Request",
          {},
          errorXml("<Code>AuthorizationHeaderMalformed</Code><Message>m</Message>"
                   "<Region>eu-west-2\nX-Injected: 1</Region>")},
         "AuthorizationHeaderMalformed",
         "m",
         ""},
        {"region header when the body has none",
         {301,
          "Moved Permanently",
          {{"X-Amz-Bucket-Region", "ap-south-1"}},
          errorXml("<Code>PermanentRedirect</Code><Message>Go elsewhere</Message>")},
         "PermanentRedirect",
         "Go elsewhere",
         "ap-south-1"},
        {"403 without body", {403, "Forbidden", {}, ""}, "AccessDenied", "Access Denied.", ""},
        {"404 without body", {404, "Not Found", {}, ""}, "NoSuchBucket", "The specified bucket does not exist.", ""},
        {"409 without body", {409, "Conflict", {}, ""}, "Conflict", "Bucket not empty.", ""},
        {"503 without body", {503, "Service Unavailable", {}, ""}, "ServiceUnavailable", "503 Service Unavailable", ""},
        {"301 without body",
         {301, "Moved Permanently", {{"Location", "http://elsewhere/"}}, ""},
         "MovedPermanently",
         "301 Moved Permanently",
         ""},
        {"status line as the server wrote it", {500, "Oops", {}, ""}, "Oops", "500 Oops", ""},
        {"body that is not XML", {403, "Forbidden", {}, "<html>denied</html"}, "AccessDenied", "Access Denied.", ""},
        {"XML that is not an error",
         {404, "Not Found", {}, "<?xml version=\"1.0\"?><Other/>"},
         "NoSuchBucket",
         "The specified bucket does not exist.",
         ""},
        {"MinIO headers replace code and message",
         {400,
          "Bad Request",
          {{"x-minio-error-code", "XMinioStorageFull"}, {"x-minio-error-desc", "Disk full"}},
          errorXml("<Code>InternalError</Code><Message>We failed</Message>")},
         "XMinioStorageFull",
         "Disk full",
         ""},
        {"MinIO code on a bodiless answer",
         {503, "Service Unavailable", {{"X-Minio-Error-Code", "SlowDown"}}, ""},
         "SlowDown",
         "503 Service Unavailable",
         ""},
        {"no message: the standard one",
         {503, "Service Unavailable", {}, errorXml("<Code>SlowDown</Code>")},
         "SlowDown",
         "Reduce your request rate.",
         ""},
        {"no message, unknown code",
         {400, "Bad Request", {}, errorXml("<Code>WeirdThing</Code>")},
         "WeirdThing",
         "Error response code WeirdThing.",
         ""},
        {"MinIO code without description",
         {400, "Bad Request", {{"x-minio-error-code", "XMinioOdd"}}, errorXml("<Code>XMinioOdd</Code>")},
         "XMinioOdd",
         "Error response code XMinioOdd.",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const s3::ErrorResponse er = s3::ParseErrorResponse(row.response);
        // The status comes through unchanged, whatever the body says.
        EXPECT_EQ(er.status, row.response.status);
        EXPECT_EQ(er.code, row.code);
        EXPECT_EQ(er.message, row.text);
        EXPECT_EQ(er.region, row.region);
        const errors::Error e = er.ToError();
        EXPECT_EQ(e.Text(), row.text);
        // Is() is checked against the code rather than the text, so callers can test for a kind
        // such as NoSuchBucket.
        EXPECT_TRUE(e.Is(row.code));
    }
}

TEST(ErrorResponse, TransportFailureTexts) {
    // The URL only appears in the texts. TransportError builds its result from the given failure,
    // so nothing here connects to it.
    const std::string url = "http://127.0.0.1:9/legal-documents/?location=";
    const s3::TransportFailure refused{.code = "ECONNREFUSED", .cause = "connection refused", .endOfFile = false};
    // The method shows in the text in title case, so GET gives "Get \"<url>\": connection
    // refused".
    for (const auto& [method, name] : {std::pair{"GET", "Get"}, {"HEAD", "Head"}, {"PUT", "Put"}}) {
        const errors::Error e = s3::TransportError(method, url, refused);
        EXPECT_EQ(e.Text(), std::string(name) + " \"" + url + "\": connection refused");
        // The failure's code becomes the error's code, while its cause becomes the end of the
        // text.
        EXPECT_TRUE(e.Is("ECONNREFUSED"));
    }
    // With endOfFile set, the cause text is not used: the message names the closed connection and
    // the URL and asks for a retry.
    const s3::TransportFailure eof{.code = "EOF", .cause = "Empty reply from server", .endOfFile = true};
    EXPECT_EQ(s3::TransportError("GET", url, eof).Text(),
              "Connection closed by foreign host " + url + ". Retry again.");
}

// Codes and statuses are judged apart: the code ServiceUnavailable is not retried although status
// 503 is, and 499 is retried while 501 and 505 are not.
TEST(Retry, CodesAndStatusesTriedAgain) {
    for (const char* code :
         {"RequestError", "RequestTimeout", "Throttling", "ThrottlingException", "RequestLimitExceeded",
          "RequestThrottled", "InternalError", "ExpiredToken", "ExpiredTokenException", "SlowDown"}) {
        EXPECT_TRUE(s3::IsRetryableCode(code)) << code;
    }
    for (const char* code : {"AccessDenied", "NoSuchBucket", "ServiceUnavailable", "InvalidAccessKeyId", ""}) {
        EXPECT_FALSE(s3::IsRetryableCode(code)) << code;
    }
    for (const int status : {429, 499, 500, 502, 503, 504}) EXPECT_TRUE(s3::IsRetryableStatus(status)) << status;
    for (const int status : {200, 301, 400, 403, 404, 409, 501, 505})
        EXPECT_FALSE(s3::IsRetryableStatus(status)) << status;
}

TEST(Retry, WaitsDoubleUpToOneSecond) {
    using std::chrono::milliseconds;
    // Waits start at 200 ms and double up to a 1000 ms cap: 200, 400, 800, then 1600 is capped to
    // 1000 for every later attempt.
    const milliseconds full[] = {milliseconds(200),  milliseconds(400),  milliseconds(800),  milliseconds(1000),
                                 milliseconds(1000), milliseconds(1000), milliseconds(1000), milliseconds(1000),
                                 milliseconds(1000), milliseconds(1000)};
    std::chrono::nanoseconds total{};
    // full holds ten waits, one per attempt, so reading full[attempt - 1] needs kMaxAttempts to be
    // at most ten.
    for (int attempt = 1; attempt <= s3::kMaxAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(s3::RetryWait(attempt, 1.0), full[attempt - 1]);
        // The second argument scales the wait: at 0.5 the 400 ms second wait becomes 200 ms.
        EXPECT_EQ(s3::RetryWait(attempt, 0.5), full[attempt - 1] / 2);
        total += s3::RetryWait(attempt, 1.0);
    }
    // At factor 1 the waits add up to 200 + 400 + 800 + 7 × 1000 = 8400 ms.
    EXPECT_EQ(total, milliseconds(8400));
    // RandomFactor must lie in (0, 1], so a wait scaled by it is at most the full wait.
    for (int i = 0; i < 1000; ++i) {
        const double f = s3::RandomFactor();
        ASSERT_GT(f, 0.0);
        ASSERT_LE(f, 1.0);
    }
}

}  // namespace
