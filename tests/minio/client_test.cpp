// NewClient against a scripted loopback endpoint: the two wrapping texts with their causes kept, a bucket
// name the creation refuses, and requests without signature when a key is empty.
#include "minio/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "scripted_endpoint.hpp"
#include "stderr_capture.hpp"
#include "support/process.hpp"

namespace {

using s3test::Reply;
using s3test::ScriptedEndpoint;

const bool kNoProxies = [] {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) ::unsetenv(name);
    return true;
}();

TEST(NewClient, EndpointWithASchemeFailsConstruction) {
    ScriptedEndpoint store;
    const auto client = minio::NewClient("http://" + store.Address(), "key", "secret", "legal-documents", false);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(), "failed to create MinIO client: Endpoint url cannot have fully qualified paths.");
    ASSERT_NE(client.error().Cause(), nullptr);
    EXPECT_EQ(client.error().Cause()->Text(), "Endpoint url cannot have fully qualified paths.");
    EXPECT_TRUE(client.error().Is("InvalidEndpoint"));
    EXPECT_TRUE(store.Requests().empty());
}

TEST(NewClient, BadEndpointsFailConstruction) {
    const std::pair<std::string, std::string> rows[] = {
        {"", "failed to create MinIO client: Endpoint:  does not follow ip address or domain name standards."},
        {"bad_:9000",
         "failed to create MinIO client: Endpoint: bad_:9000 does not follow ip address or domain name "
         "standards."},
    };
    for (const auto& [endpoint, text] : rows) {
        SCOPED_TRACE(endpoint);
        const auto client = minio::NewClient(endpoint, "key", "secret", "legal-documents", true);
        ASSERT_FALSE(client.has_value());
        EXPECT_EQ(client.error().Text(), text);
    }
}

TEST(NewClient, RefusedConnectionKeepsItsCause) {
    const int port = testsupport::FreePort();
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const auto start = std::chrono::steady_clock::now();
    const auto client = minio::NewClient(endpoint, "key", "secret", "legal-documents", false);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(client.has_value());
    EXPECT_TRUE(client.error().Text().starts_with("failed to ensure bucket exists: Get \"http://" + endpoint +
                                                  "/legal-documents/?location=\": "))
        << client.error().Text();
    EXPECT_TRUE(client.error().Is("ECONNREFUSED"));
    EXPECT_EQ(client.error().Root().Code(), "ECONNREFUSED");
    // One attempt: even the shortest run of ten would wait about a second in all, on average.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(NewClient, CapitalsInAMissingBucketFailBeforeThePut) {
    ScriptedEndpoint store({Reply::S3Error(404, "Not Found", "NoSuchBucket", "The specified bucket does not exist"),
                            Reply::Status(200, "OK")});
    const s3test::StderrCapture log;
    const auto client = minio::NewClient(store.Address(), "key", "secret", "Legal-Documents", false);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(), "failed to ensure bucket exists: Bucket name contains invalid characters");
    EXPECT_TRUE(client.error().Is("InvalidBucketName"));
    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(log.Text(), "");
}

TEST(NewClient, StoreErrorsKeepTheirCode) {
    ScriptedEndpoint store({Reply::Location(""), Reply::Status(403, "Forbidden")});
    const auto client = minio::NewClient(store.Address(), "key", "secret", "legal-documents", false);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(), "failed to ensure bucket exists: Access Denied.");
    EXPECT_TRUE(client.error().Is("AccessDenied"));
}

TEST(NewClient, EmptyKeyMeansNoAuthorization) {
    const std::pair<std::string, std::string> rows[] = {{"", "secret"}, {"key", ""}};
    for (const auto& [accessKey, secretKey] : rows) {
        SCOPED_TRACE(accessKey.empty() ? "no access key" : "no secret key");
        ScriptedEndpoint store({Reply::S3Error(404, "Not Found", "NoSuchBucket", "missing"), Reply::Status(200, "OK")});
        const s3test::StderrCapture log;
        const auto client = minio::NewClient(store.Address(), accessKey, secretKey, "legal-documents", false);
        ASSERT_TRUE(client.has_value()) << client.error().Text();
        const auto requests = store.Requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) {
            EXPECT_EQ(r.Header("Authorization"), std::nullopt) << r.method;
            EXPECT_EQ(r.Header("X-Amz-Date"), std::nullopt) << r.method;
        }
        EXPECT_NE(log.Text().find("Created bucket: legal-documents\n"), std::string::npos);
    }
}

TEST(NewClient, SecretKeyStaysOutOfErrors) {
    const std::string secret = "SuperSecretKey/123+abc";
    ScriptedEndpoint store({Reply::S3Error(403, "Forbidden", "SignatureDoesNotMatch", "")});
    const s3test::StderrCapture log;
    const auto client = minio::NewClient(store.Address(), "key", secret, "legal-documents", false);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text().find(secret), std::string::npos);
    EXPECT_EQ(log.Text().find(secret), std::string::npos);
    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& [name, value] : requests[0].headers) {
        EXPECT_EQ(value.find(secret), std::string::npos) << name;
    }
}

}  // namespace
