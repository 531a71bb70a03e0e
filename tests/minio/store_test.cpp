// NewClient against the local S3-compatible store (s3rver): a missing bucket is created once and logged,
// an existing one is left alone, signed and unsigned requests, and TLS with a root from SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "local_s3.hpp"
#include "minio/client.hpp"
#include "stderr_capture.hpp"

namespace {

constexpr const char* kBucket = "legal-documents";

const bool kNoProxies = [] {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) ::unsetenv(name);
    return true;
}();

// Sets or clears SSL_CERT_FILE for one test.
class CertFileEnvironment {
public:
    explicit CertFileEnvironment(const std::string& value) {
        if (const char* old = std::getenv("SSL_CERT_FILE")) saved_ = old;
        if (value.empty()) {
            ::unsetenv("SSL_CERT_FILE");
        } else {
            ::setenv("SSL_CERT_FILE", value.c_str(), 1);
        }
    }
    ~CertFileEnvironment() {
        if (saved_) {
            ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    CertFileEnvironment(const CertFileEnvironment&) = delete;
    CertFileEnvironment& operator=(const CertFileEnvironment&) = delete;

private:
    std::optional<std::string> saved_;
};

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Store, MissingBucketIsCreatedOnceAndLogged) {
    const s3test::LocalS3 store;
    ASSERT_TRUE(store.Started()) << store.Log();
    ASSERT_FALSE(std::filesystem::exists(store.DataDir() / kBucket));
    {
        const s3test::StderrCapture log;
        const auto client =
            minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, kBucket, false);
        ASSERT_TRUE(client.has_value()) << client.error().Text();
        EXPECT_EQ((*client)->bucketName, kBucket);
        EXPECT_NE((*client)->client, nullptr);
        const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Created bucket: legal-documents\n)");
        EXPECT_TRUE(std::regex_match(log.Text(), line)) << log.Text();
    }
    EXPECT_TRUE(std::filesystem::is_directory(store.DataDir() / kBucket));
    {
        SCOPED_TRACE("second start-up: the bucket is there now");
        const s3test::StderrCapture log;
        const auto client =
            minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, kBucket, false);
        ASSERT_TRUE(client.has_value()) << client.error().Text();
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(Store, ExistingBucketIsLeftAlone) {
    const s3test::LocalS3 store({"--configure-bucket", kBucket});
    ASSERT_TRUE(store.Started()) << store.Log();
    const s3test::StderrCapture log;
    const auto client =
        minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, kBucket, false);
    ASSERT_TRUE(client.has_value()) << client.error().Text();
    EXPECT_EQ(log.Text(), "");
    // The store keeps its buckets as folders: still exactly the one that was there.
    int buckets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store.DataDir())) buckets += entry.is_directory();
    EXPECT_EQ(buckets, 1);
}

TEST(Store, SignedRequestsNeedAKeyTheStoreKnows) {
    // s3rver reads the access key of a signed request (it does not check the signature itself).
    const s3test::LocalS3 store;
    ASSERT_TRUE(store.Started()) << store.Log();
    const s3test::StderrCapture log;
    const auto refused = minio::NewClient(store.Endpoint(), "NOTAKEY", "whatever", kBucket, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Text(),
              "failed to ensure bucket exists: The AWS Access Key Id you provided does not exist in our records.");
    EXPECT_TRUE(refused.error().Is("InvalidAccessKeyId"));
    EXPECT_FALSE(std::filesystem::exists(store.DataDir() / kBucket));
    EXPECT_EQ(log.Text(), "");
}

TEST(Store, UnsignedRequestsAreServed) {
    // s3rver lets requests without any Authorization through: the bucket is made as for a signed one.
    const s3test::LocalS3 store;
    ASSERT_TRUE(store.Started()) << store.Log();
    const s3test::StderrCapture log;
    const auto client = minio::NewClient(store.Endpoint(), "", "", kBucket, false);
    ASSERT_TRUE(client.has_value()) << client.error().Text();
    EXPECT_EQ(countOf(log.Text(), "Created bucket: legal-documents\n"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(store.DataDir() / kBucket));
}

TEST(Store, CapitalsInAMissingBucketFailTheCreation) {
    const s3test::LocalS3 store;
    ASSERT_TRUE(store.Started()) << store.Log();
    const auto client =
        minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, "Legal-Documents", false);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(), "failed to ensure bucket exists: Bucket name contains invalid characters");
    EXPECT_TRUE(std::filesystem::is_empty(store.DataDir()));
}

TEST(Store, TlsTrustsTheRootsOfSslCertFile) {
    const testsupport::TempDir certs;
    const auto cert = s3test::MakeTestCertificate(certs.Path());
    const s3test::LocalS3 store({"--cert", cert.cert.string(), "--key", cert.key.string()});
    ASSERT_TRUE(store.Started()) << store.Log();
    {
        SCOPED_TRACE("without the root: the location query fails once");
        const CertFileEnvironment env("");
        const auto client =
            minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, kBucket, true);
        ASSERT_FALSE(client.has_value());
        EXPECT_TRUE(client.error().Text().starts_with("failed to ensure bucket exists: Get \"https://" +
                                                      store.Endpoint() + "/legal-documents/?location=\": "))
            << client.error().Text();
        EXPECT_FALSE(std::filesystem::exists(store.DataDir() / kBucket));
    }
    {
        SCOPED_TRACE("with SSL_CERT_FILE naming it");
        const CertFileEnvironment env(cert.cert.string());
        const s3test::StderrCapture log;
        const auto client =
            minio::NewClient(store.Endpoint(), s3test::kLocalAccessKey, s3test::kLocalSecretKey, kBucket, true);
        ASSERT_TRUE(client.has_value()) << client.error().Text();
        EXPECT_EQ(countOf(log.Text(), "Created bucket: legal-documents\n"), 1);
        EXPECT_TRUE(std::filesystem::is_directory(store.DataDir() / kBucket));
    }
}

}  // namespace
