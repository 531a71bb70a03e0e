// The S3 client against a scripted loopback endpoint: the requests it sends, regions, error answers,
// attempts and their waits, and unsigned requests.
#include "s3/client.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "s3/digest.hpp"
#include "s3/retry.hpp"
#include "scripted_endpoint.hpp"

namespace {

using namespace std::chrono_literals;
using s3test::Reply;
using s3test::ScriptedEndpoint;
using Clock = std::chrono::steady_clock;

// Its name appears in every expected target, as in "GET /legal-documents/?location=".
constexpr const char* kBucket = "legal-documents";
// Both keys are non-empty, so requests made with them carry signing headers; the Unsigned test
// empties one or both.
const s3::Credentials kKeys{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
// Room for a busy machine above a computed wait.
constexpr auto kSlack = 400ms;

// Proxies of the machine running the tests must not stand between the client and the loopback endpoint.
const bool kNoProxies = [] {
    // Runs once during static initialization, before any test, removing both spellings of each
    // proxy variable.
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
        ::unsetenv(name);
    }
    return true;
}();

// The jitter function always returns the given factor, and the retry tests bound their gaps by
// RetryWait(k, factor), so the small default keeps waits short. If construction fails, it records
// the error and returns nullptr, which the ASSERT_TRUE(client) checks catch.
std::unique_ptr<s3::Client> makeClient(const std::string& endpoint, s3::Credentials keys = kKeys, double jitter = 0.001,
                                       s3::TransportLimits limits = {}, bool secure = false) {
    s3::Options options;
    options.credentials = std::move(keys);
    options.secure = secure;
    options.limits = limits;
    // Capturing the factor by value keeps the lambda valid after makeClient returns.
    options.jitter = [jitter] { return jitter; };
    auto client = s3::Client::New(endpoint, std::move(options));
    EXPECT_TRUE(client.has_value()) << client.error().Text();
    return client ? std::move(*client) : nullptr;
}

// Turns recorded requests into "METHOD target" strings, so order and targets compare in one
// assertion.
std::vector<std::string> methods(const std::vector<s3test::Recorded>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.method + " " + r.target);
    return out;
}

// The region named in the credential scope of a recorded request's Authorization.
std::string signedRegion(const s3test::Recorded& request) {
    // An unsigned request has no Authorization or no Credential=, and the result is "".
    const std::string auth = request.Header("Authorization").value_or("");
    const auto credential = auth.find("Credential=");
    if (credential == std::string::npos) return "";
    const auto first = auth.find('/', credential);  // after the access key
    const auto second = auth.find('/', first + 1);  // after the date
    const auto third = auth.find('/', second + 1);  // after the region
    // For "Credential=AKIDEXAMPLE/D/us-east-1/s3/aws4_request", the second and third slashes
    // surround "us-east-1", which is returned.
    return auth.substr(second + 1, third - second - 1);
}

// The request as the endpoint saw it, in the signer's terms.
s3::Request asSigned(const s3test::Recorded& recorded) {
    s3::Request request;
    request.method = recorded.method;
    const auto question = recorded.target.find('?');
    request.path = recorded.target.substr(0, question);
    if (question != std::string::npos) {
        const std::string query = recorded.target.substr(question + 1);
        const auto eq = query.find('=');
        // Only one query pair is built, split at its first '='. "location=" gives the name
        // "location" with an empty value, which covers the targets these tests send.
        request.query.emplace_back(query.substr(0, eq), eq == std::string::npos ? "" : query.substr(eq + 1));
    }
    request.headers = recorded.headers;
    request.body = recorded.body;
    return request;
}

TEST(BucketExists, AsksForTheLocationThenSendsASignedHead) {
    // Replies in order: the location with an empty region, 200 to the HEAD, and 200 to the second
    // call's HEAD.
    ScriptedEndpoint store({Reply::Location(""), Reply::Status(200, "OK"), Reply::Status(200, "OK")});
    auto client = makeClient(store.Address());
    ASSERT_TRUE(client);
    const auto exists = client->BucketExists(kBucket);
    ASSERT_TRUE(exists.has_value()) << exists.error().Text();
    EXPECT_TRUE(*exists);

    const auto requests = store.Requests();
    ASSERT_EQ(methods(requests),
              (std::vector<std::string>{"GET /legal-documents/?location=", "HEAD /legal-documents/"}));
    utsname info{};
    ::uname(&info);
    // Expected User-Agent, built from the build's version macro and uname's system name and
    // machine.
    const std::string userAgent =
        std::string("simple-upload/") + SIMPLE_UPLOAD_VERSION + " (" + info.sysname + "; " + info.machine + ")";
    for (const auto& r : requests) {
        SCOPED_TRACE(r.method);
        // The Host header is the endpoint address with its port, and it is signed as "host".
        EXPECT_EQ(r.Header("Host"), store.Address());
        // BucketExists signs the SHA-256 of the empty body rather than UNSIGNED-PAYLOAD.
        EXPECT_EQ(r.Header("X-Amz-Content-Sha256"), std::string(s3::kEmptySha256));
        EXPECT_EQ(r.Header("User-Agent"), userAgent);
        EXPECT_EQ(r.Header("Accept-Encoding"), std::nullopt);
        // An empty location answer means us-east-1.
        EXPECT_EQ(signedRegion(r), "us-east-1");
        const std::string amzDate = r.Header("X-Amz-Date").value_or("");
        // Sixteen characters: eight date digits, 'T', six time digits and 'Z'.
        ASSERT_EQ(amzDate.size(), 16u);
        // The signature holds for what arrived: host, path, query and headers as sent.
        EXPECT_EQ(r.Header("Authorization"),
                  s3::Authorization(asSigned(r), {"host", "x-amz-content-sha256", "x-amz-date"}, kKeys, "us-east-1",
                                    "s3", amzDate));
    }
    // The region learned by the location query is kept for the bucket.
    EXPECT_EQ(client->BucketRegion(kBucket), "us-east-1");

    // The region is kept: the next question is the HEAD alone.
    ASSERT_TRUE(client->BucketExists(kBucket).value_or(false));
    // Three requests in all: there is no second location query.
    EXPECT_EQ(store.Requests().size(), 3u);
    EXPECT_EQ(store.Requests().back().method, "HEAD");
}

// Each row's first reply answers the location query and decides the region the HEAD is signed for.
// That region is the body's location (with "EU" meaning eu-west-1), an error's Region element or
// the x-amz-bucket-region header, or us-east-1 when none names one.
TEST(BucketExists, LearnsTheRegionFromTheLocationAnswer) {
    struct Row {
        std::string what;
        Reply reply;
        std::string region;
    };
    const Row rows[] = {
        {"empty location", Reply::Location(""), "us-east-1"},
        {"EU", Reply::Location("EU"), "eu-west-1"},
        {"named region", Reply::Location("ap-south-1"), "ap-south-1"},
        {"AccessDenied with Region", Reply::S3Error(403, "Forbidden", "AccessDenied", "Denied", "eu-central-1"),
         "eu-central-1"},
        {"InvalidRegion with the region header",
         Reply::S3Error(400, "Bad Request", "InvalidRegion", "Wrong region", "",
                        {{"x-amz-bucket-region", "sa-east-1"}}),
         "sa-east-1"},
        {"AuthorizationHeaderMalformed naming none",
         Reply::S3Error(400, "Bad Request", "AuthorizationHeaderMalformed", "Malformed"), "us-east-1"},
        {"403 without body, region header", Reply::Status(403, "Forbidden", {{"x-amz-bucket-region", "us-west-2"}}),
         "us-west-2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The second reply, 200, answers the HEAD.
        ScriptedEndpoint store({row.reply, Reply::Status(200, "OK")});
        auto client = makeClient(store.Address());
        ASSERT_TRUE(client);
        const auto exists = client->BucketExists(kBucket);
        ASSERT_TRUE(exists.has_value()) << exists.error().Text();
        EXPECT_TRUE(*exists);
        const auto requests = store.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // requests[1] is the HEAD; it must be signed for the learned region, and that region is
        // also kept.
        EXPECT_EQ(signedRegion(requests[1]), row.region);
        EXPECT_EQ(client->BucketRegion(kBucket), row.region);
    }
}

TEST(BucketExists, AnswersAbsentOnNoSuchBucket) {
    {
        SCOPED_TRACE("location query says NoSuchBucket: no HEAD");
        // NoSuchBucket on the location query answers false at once and keeps no region.
        ScriptedEndpoint store(
            {Reply::S3Error(404, "Not Found", "NoSuchBucket", "The specified bucket does not exist")});
        auto client = makeClient(store.Address());
        // Absence is the value false, not an error.
        EXPECT_EQ(client->BucketExists(kBucket), false);
        EXPECT_EQ(store.Requests().size(), 1u);
        EXPECT_EQ(client->BucketRegion(kBucket), std::nullopt);
    }
    {
        SCOPED_TRACE("HEAD answers 404");
        // Here the location succeeds, and the HEAD's 404 gives false.
        ScriptedEndpoint store({Reply::Location(""), Reply::Status(404, "Not Found")});
        auto client = makeClient(store.Address());
        EXPECT_EQ(client->BucketExists(kBucket), false);
        EXPECT_EQ(store.Requests().size(), 2u);
    }
    {
        SCOPED_TRACE("capitals pass the question");
        // The lookup rule lets capitals through, so the request is sent with the name as given.
        ScriptedEndpoint store({Reply::S3Error(404, "Not Found", "NoSuchBucket", "gone")});
        auto client = makeClient(store.Address());
        EXPECT_EQ(client->BucketExists("Legal-Documents"), false);
        EXPECT_EQ(methods(store.Requests()), std::vector<std::string>{"GET /Legal-Documents/?location="});
    }
}

// Any location failure other than NoSuchBucket ends BucketExists after one request. The 503 row
// shows that a retry status alone, without a retry code, is not retried on this query.
TEST(BucketExists, LocationFailuresEndTheQuestionAtOnce) {
    struct Row {
        std::string what;
        Reply reply;
        std::string code;
        std::string text;  // "%URL%" stands for the request's URL
    };
    // In these rows, a bodyless answer gets a code that is the reason phrase without spaces
    // ("Service Unavailable" gives ServiceUnavailable) and a text that is the status line, except
    // 409, which gets a fixed text. MinIO headers override the XML code and message, and a reply
    // cut anywhere gives EOF naming the URL.
    const Row rows[] = {
        {"error answer", Reply::S3Error(400, "Bad Request", "InvalidArgument", "Bad argument"), "InvalidArgument",
         "Bad argument"},
        {"retry status without a code", Reply::Status(503, "Service Unavailable"), "ServiceUnavailable",
         "503 Service Unavailable"},
        {"redirect, not followed", Reply::Status(301, "Moved Permanently", {{"Location", "http://127.0.0.1:1/"}}),
         "MovedPermanently", "301 Moved Permanently"},
        {"MinIO headers",
         Reply::S3Error(400, "Bad Request", "InvalidArgument", "Bad argument", "",
                        {{"x-minio-error-code", "XMinioServerNotInitialized"},
                         {"x-minio-error-desc", "Server not initialized, please try again."}}),
         "XMinioServerNotInitialized", "Server not initialized, please try again."},
        {"400 without body", Reply::Status(400, "Bad Request"), "BadRequest", "400 Bad Request"},
        {"409 without body", Reply::Status(409, "Conflict"), "Conflict", "Bucket not empty."},
        {"dropped connection", Reply::Close(), "EOF", "Connection closed by foreign host %URL%. Retry again."},
        {"closed inside the head", Reply::Raw("HTTP/1.1 200 OK\r\nContent-"), "EOF",
         "Connection closed by foreign host %URL%. Retry again."},
        {"closed inside the body", Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<Loc"), "EOF",
         "Connection closed by foreign host %URL%. Retry again."},
        {"unreadable location", Reply::Status(200, "OK", {}, "not xml <"), "InvalidLocationResponse", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedEndpoint store({row.reply, Reply::Status(200, "OK")});
        auto client = makeClient(store.Address(), kKeys, 1.0);
        const auto exists = client->BucketExists(kBucket);
        ASSERT_FALSE(exists.has_value());
        // Is() compares the code; on a mismatch, the actual code is printed.
        EXPECT_TRUE(exists.error().Is(row.code)) << exists.error().Code();
        // An empty expected text, as for the unreadable location, leaves the text unchecked.
        if (!row.text.empty()) {
            std::string text = row.text;
            if (const auto at = text.find("%URL%"); at != std::string::npos) {
                // 5 is the length of "%URL%", which is replaced by the full location URL.
                text.replace(at, 5, "http://" + store.Address() + "/legal-documents/?location=");
            }
            EXPECT_EQ(exists.error().Text(), text);
        }
        // The spare 200 must never be requested.
        EXPECT_EQ(store.Requests().size(), 1u);
    }
}

// SlowDown and InternalError answers to the location query are retried, unlike bare retry
// statuses. The third answer names eu-north-1, which then signs the HEAD.
TEST(BucketExists, RepeatsTheLocationQueryForRetryCodes) {
    constexpr double kJitter = 0.25;
    ScriptedEndpoint store({Reply::S3Error(503, "Service Unavailable", "SlowDown", "Reduce your request rate."),
                            Reply::S3Error(500, "Internal Server Error", "InternalError", "Oops"),
                            Reply::Location("eu-north-1"), Reply::Status(200, "OK")});
    auto client = makeClient(store.Address(), kKeys, kJitter);
    // The call succeeds after two failed location answers.
    ASSERT_EQ(client->BucketExists(kBucket), true);
    const auto requests = store.Requests();
    ASSERT_EQ(methods(requests),
              (std::vector<std::string>{"GET /legal-documents/?location=", "GET /legal-documents/?location=",
                                        "GET /legal-documents/?location=", "HEAD /legal-documents/"}));
    EXPECT_EQ(signedRegion(requests[3]), "eu-north-1");
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const auto gap = requests[k].arrival - requests[k - 1].arrival;
        // Gap k is RetryWait(k, kJitter), with 20 ms allowed below and kSlack above.
        EXPECT_GE(gap, s3::RetryWait(k, kJitter) - 20ms);
        EXPECT_LE(gap, s3::RetryWait(k, kJitter) + kSlack);
    }
}

// One location answer, then ten 503s to the HEAD. That makes ten attempts in all, so the final 200
// is never asked for and eleven requests arrive.
TEST(BucketExists, HeadIsMadeTenTimesWithGrowingWaits) {
    constexpr double kJitter = 0.05;
    std::vector<Reply> script = {Reply::Location("")};
    for (int i = 0; i < 10; ++i) script.push_back(Reply::Status(503, "Service Unavailable"));
    script.push_back(Reply::Status(200, "OK"));  // never reached
    ScriptedEndpoint store(script);
    auto client = makeClient(store.Address(), kKeys, kJitter);

    const auto start = Clock::now();
    const auto exists = client->BucketExists(kBucket);
    const auto end = Clock::now();
    ASSERT_FALSE(exists.has_value());
    // The last answer's status line becomes the error text.
    EXPECT_EQ(exists.error().Text(), "503 Service Unavailable");

    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 11u);
    for (int k = 1; k <= 9; ++k) {
        SCOPED_TRACE(k);
        // requests[k] is HEAD attempt k (requests[0] is the location query), so the gap to k+1 is
        // the wait after attempt k.
        const auto gap = requests[k + 1].arrival - requests[k].arrival;
        EXPECT_GE(gap, s3::RetryWait(k, kJitter) - 20ms);
        EXPECT_LE(gap, s3::RetryWait(k, kJitter) + kSlack);
    }
    // The wait after the tenth attempt runs out before the failure comes back.
    EXPECT_GE(end - requests[10].arrival, s3::RetryWait(10, kJitter) - 20ms);
    // The whole call stays under a bound that scales with the factor, plus kSlack per attempt.
    EXPECT_LT(end - start, 8400ms * kJitter + 10 * kSlack);
}

// With the client's own random factor, the waits after the first and second HEAD failures stay
// below 200 ms and 400 ms plus kSlack, whatever factor is drawn.
TEST(BucketExists, WaitsWithTheRandomFactorStayWithinTheirBounds) {
    ScriptedEndpoint store({Reply::Location(""), Reply::Status(503, "Service Unavailable"),
                            Reply::Status(502, "Bad Gateway"), Reply::Status(200, "OK")});
    s3::Options options;
    options.credentials = kKeys;  // and the default random factor
    auto client = s3::Client::New(store.Address(), std::move(options));
    ASSERT_TRUE(client.has_value());
    ASSERT_EQ((*client)->BucketExists(kBucket), true);
    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // requests[1] and requests[2] are the first two HEADs.
    EXPECT_LE(requests[2].arrival - requests[1].arrival, 200ms + kSlack);
    EXPECT_LE(requests[3].arrival - requests[2].arrival, 400ms + kSlack);
}

// Retried answers are statuses 429, 499, 500, 502, 503 and 504, a dropped connection, and a 400
// whose x-minio-error-code is SlowDown. Statuses 400, 403, 405 and 501 and other MinIO codes end
// the call after one HEAD.
TEST(BucketExists, HeadRetriesExactlyTheListedAnswers) {
    struct Row {
        std::string what;
        Reply reply;
        bool retried;
    };
    std::vector<Row> rows;
    for (const int status : {429, 499, 500, 502, 503, 504}) {
        rows.push_back({std::to_string(status), Reply::Status(status, "Retry Me"), true});
    }
    for (const int status : {400, 403, 405, 501}) {
        rows.push_back({std::to_string(status), Reply::Status(status, "No Retry"), false});
    }
    rows.push_back(
        {"retry code in MinIO header", Reply::Status(400, "Bad Request", {{"x-minio-error-code", "SlowDown"}}), true});
    rows.push_back({"other code in MinIO header",
                    Reply::Status(400, "Bad Request", {{"x-minio-error-code", "InvalidArgument"}}), false});
    // A closed connection is retried for the HEAD, whereas on the location query it ended the
    // call.
    rows.push_back({"dropped connection", Reply::Close(), true});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The location answer closes its connection, so that the HEAD goes out on a fresh one: libcurl itself
        // resends a request whose reused connection turned out to be closed, and that is not what is tested.
        Reply location = Reply::Location("");
        location.headers.emplace_back("Connection", "close");
        ScriptedEndpoint store({location, row.reply, Reply::Status(200, "OK")});
        auto client = makeClient(store.Address());
        const auto exists = client->BucketExists(kBucket);
        // A retried row succeeds on the spare 200, so success and three requests go together.
        EXPECT_EQ(exists.has_value(), row.retried);
        EXPECT_EQ(store.Requests().size(), row.retried ? 3u : 2u);
    }
}

// The default region needs no body. The PUT has Content-Length 0 and UNSIGNED-PAYLOAD instead of
// the empty-body hash that BucketExists sends, and it has neither Content-Md5 nor Expect.
TEST(MakeBucket, PutsWithoutBodyForTheDefaultRegion) {
    ScriptedEndpoint store({Reply::Status(200, "OK")});
    auto client = makeClient(store.Address());
    const auto made = client->MakeBucket(kBucket);
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    const auto requests = store.Requests();
    ASSERT_EQ(methods(requests), std::vector<std::string>{"PUT /legal-documents/"});
    const auto& put = requests[0];
    EXPECT_EQ(put.body, "");
    EXPECT_EQ(put.Header("Content-Length"), "0");
    EXPECT_EQ(put.Header("X-Amz-Content-Sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(put.Header("Content-Md5"), std::nullopt);
    EXPECT_EQ(put.Header("Expect"), std::nullopt);
    EXPECT_EQ(signedRegion(put), "us-east-1");
    EXPECT_EQ(put.Header("Authorization"),
              s3::Authorization(asSigned(put), {"host", "x-amz-content-sha256", "x-amz-date"}, kKeys, "us-east-1", "s3",
                                put.Header("X-Amz-Date").value_or("")));
    // A made bucket has its region kept.
    EXPECT_EQ(client->BucketRegion(kBucket), "us-east-1");
}

// AuthorizationHeaderMalformed naming eu-west-2 makes the client PUT once more, signed for that
// region and with a CreateBucketConfiguration body whose MD5 and SHA-256 are sent in headers.
TEST(MakeBucket, PutsOnceMoreForTheRegionTheStoreNames) {
    ScriptedEndpoint store(
        {Reply::S3Error(400, "Bad Request", "AuthorizationHeaderMalformed",
                        "The authorization header is malformed; the region 'us-east-1' is wrong; expecting 'eu-west-2'",
                        "eu-west-2"),
         Reply::Status(200, "OK")});
    auto client = makeClient(store.Address());
    const auto made = client->MakeBucket(kBucket);
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& second = requests[1];
    EXPECT_EQ(second.method, "PUT");
    EXPECT_EQ(second.body,
              "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
              "<LocationConstraint>eu-west-2</LocationConstraint></CreateBucketConfiguration>");
    EXPECT_EQ(second.Header("Content-Md5"), s3::Md5Base64(second.body));
    EXPECT_EQ(second.Header("X-Amz-Content-Sha256"), s3::Sha256Hex(second.body));
    EXPECT_EQ(signedRegion(second), "eu-west-2");
    EXPECT_EQ(second.Header("Authorization"),
              s3::Authorization(asSigned(second), {"host", "x-amz-content-sha256", "x-amz-date"}, kKeys, "eu-west-2",
                                "s3", second.Header("X-Amz-Date").value_or("")));
    EXPECT_EQ(client->BucketRegion(kBucket), "eu-west-2");
}

// Every status but 200 fails, including 204. Bodyless 403, 404 and 409 answers get fixed texts,
// and others get the status line. The redirect is not followed, and each row sends one request and
// keeps no region.
TEST(MakeBucket, OnlyOkIsSuccess) {
    struct Row {
        std::string what;
        Reply reply;
        std::string text;
    };
    const Row rows[] = {
        {"204", Reply::Status(204, "No Content"), "204 No Content"},
        {"AuthorizationHeaderMalformed naming no region",
         Reply::S3Error(400, "Bad Request", "AuthorizationHeaderMalformed", "Malformed"), "Malformed"},
        {"already owned", Reply::S3Error(409, "Conflict", "BucketAlreadyOwnedByYou", ""),
         "Your previous request to create the named bucket succeeded and you already own it."},
        {"403 without body", Reply::Status(403, "Forbidden"), "Access Denied."},
        {"404 without body", Reply::Status(404, "Not Found"), "The specified bucket does not exist."},
        {"409 without body", Reply::Status(409, "Conflict"), "Bucket not empty."},
        {"302", Reply::Status(302, "Found", {{"Location", "http://127.0.0.1:1/"}}), "302 Found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptedEndpoint store({row.reply, Reply::Status(200, "OK")});
        auto client = makeClient(store.Address());
        const auto made = client->MakeBucket(kBucket);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().Text(), row.text);
        EXPECT_EQ(store.Requests().size(), 1u);
        EXPECT_EQ(client->BucketRegion(kBucket), std::nullopt);
    }
}

// The creation rule refuses capitals before any request goes out.
TEST(MakeBucket, RefusesCapitalsBeforeSending) {
    ScriptedEndpoint store({Reply::Status(200, "OK")});
    auto client = makeClient(store.Address());
    const auto made = client->MakeBucket("Legal-Documents");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().Text(), "Bucket name contains invalid characters");
    EXPECT_TRUE(store.Requests().empty());
}

// An empty access key or secret key gives requests with no Authorization, X-Amz-Date or
// X-Amz-Content-Sha256, while User-Agent stays.
TEST(Unsigned, NoSigningHeadersWhenEitherKeyIsEmpty) {
    const s3::Credentials rows[] = {{"", kKeys.secretKey}, {kKeys.accessKey, ""}, {"", ""}};
    for (const auto& keys : rows) {
        // The trace shows only whether the secret is empty, never its value.
        SCOPED_TRACE("access key \"" + keys.accessKey + "\", secret " + (keys.secretKey.empty() ? "empty" : "set"));
        // Replies: the location, a 404 to the HEAD, and 200 to the PUT.
        ScriptedEndpoint store({Reply::Location(""), Reply::Status(404, "Not Found"), Reply::Status(200, "OK")});
        auto client = makeClient(store.Address(), keys);
        ASSERT_EQ(client->BucketExists(kBucket), false);
        ASSERT_TRUE(client->MakeBucket(kBucket).has_value());
        const auto requests = store.Requests();
        // The PUT follows the HEAD with no location query of its own.
        ASSERT_EQ(requests.size(), 3u);
        for (const auto& r : requests) {
            SCOPED_TRACE(r.method);
            EXPECT_EQ(r.Header("Authorization"), std::nullopt);
            EXPECT_EQ(r.Header("X-Amz-Date"), std::nullopt);
            EXPECT_EQ(r.Header("X-Amz-Content-Sha256"), std::nullopt);
            EXPECT_TRUE(r.Header("User-Agent").has_value());
        }
    }
}

TEST(Client, ConstructionSendsNothingAndChecksTheEndpoint) {
    // No replies are scripted, and construction must record no request.
    ScriptedEndpoint store;
    EXPECT_TRUE(makeClient(store.Address()) != nullptr);
    EXPECT_TRUE(store.Requests().empty());
    const auto bad = s3::Client::New("http://" + store.Address(), {});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().Text(), "Endpoint url cannot have fully qualified paths.");
}

}  // namespace
