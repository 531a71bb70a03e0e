// The service with real back-ends: a throwaway PostgreSQL cluster and the local S3 store.
#include <gtest/gtest.h>

#include <regex>

#include "cluster.hpp"
#include "local_s3.hpp"
#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using testsupport::Process;
using namespace std::chrono_literals;

const std::string kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
const std::string kDbPassword = "scram-secret";
const std::string kStoreSecret = "store-secret-never-printed";

struct Service {
    std::string port = std::to_string(testsupport::FreePort());
    Process process;

    explicit Service(std::map<std::string, std::string> env)
        : process({testsupport::ServiceBinary()}, withPort(std::move(env), port)) {}

    static std::map<std::string, std::string> withPort(std::map<std::string, std::string> env,
                                                       const std::string& port) {
        env["UPLOAD_SERVICE_PORT"] = port;
        return env;
    }
    std::optional<testsupport::HttpResponse> Get(const std::string& path) {
        return testsupport::Fetch(std::stoi(port), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
};

std::string databaseUrl(const std::string& password) {
    return "postgres://scram_user:" + password + "@127.0.0.1:" + std::to_string(pgtest::TlsCluster().Port()) +
           "/postgres";
}

TEST(Backends, BothUpAreReportedEverywhereAndTheBucketIsCreatedOnce) {
    s3test::LocalS3 store;
    ASSERT_TRUE(store.Started()) << store.Log();
    const std::map<std::string, std::string> env = {{"DATABASE_URL", databaseUrl(kDbPassword)},
                                                    {"MINIO_ENDPOINT", store.Endpoint()},
                                                    {"MINIO_ACCESS_KEY", s3test::kLocalAccessKey},
                                                    {"MINIO_SECRET_KEY", kStoreSecret}};
    Service first(env);
    ASSERT_TRUE(first.process.WaitForStderr("Starting HTTP server", 30s)) << first.process.Stderr();
    const std::regex log(kStamp + "\u2705 PostgreSQL connected successfully\n" +  //
                         kStamp + "\U0001F527 Attempting to connect to MinIO at " + store.Endpoint() + "\n" + kStamp +
                         "Created bucket: legal-documents\n" +               //
                         kStamp + "\u2705 MinIO connected successfully\n" +  //
                         kStamp + "Starting HTTP server on :" + first.port + "\n");
    EXPECT_TRUE(std::regex_match(first.process.Stderr(), log)) << first.process.Stderr();
    EXPECT_NE(first.process.Stdout().find("  Database: true\n\xF0\x9F\x94\xA7 MinIO: true\n"), std::string::npos)
        << first.process.Stdout();

    const auto health = first.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body.substr(0, 24), R"({"db":true,"minio":true,)");
    const auto upload = first.Get("/upload");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 200);
    EXPECT_EQ(upload->body, "{\"message\":\"Upload service ready\",\"success\":true}\n");

    // The check's connection stays open and idle while the service runs.
    EXPECT_EQ(pgtest::TlsCluster().Query(
                  "SELECT count(*) FROM pg_stat_activity WHERE usename = 'scram_user' AND state = 'idle'"),
              "1");

    // A second start finds the bucket and leaves it alone.
    Service second(env);
    ASSERT_TRUE(second.process.WaitForStderr("Starting HTTP server", 30s)) << second.process.Stderr();
    EXPECT_EQ(second.process.Stderr().find("Created bucket"), std::string::npos) << second.process.Stderr();
    EXPECT_NE(second.process.Stderr().find("MinIO connected successfully"), std::string::npos);

    for (const Service* s : {&first, &second}) {
        const std::string output = s->process.Stdout() + s->process.Stderr();
        EXPECT_EQ(output.find(kDbPassword), std::string::npos);
        EXPECT_EQ(output.find(kStoreSecret), std::string::npos);
    }
}

// A database that refuses the login is one warning with the server's reason, never the password.
TEST(Backends, DatabaseFailureIsOneWarningWithoutThePassword) {
    struct Row {
        std::string url;
        std::string reason;
    };
    const Row rows[] = {
        {databaseUrl("wrong-password-123"), "password authentication failed for user \"scram_user\""},
        {"postgres://scram_user:wrong-password-123@127.0.0.1:" + std::to_string(pgtest::PlainCluster().Port()) +
             "/postgres",
         ""},  // no sslmode against a server without TLS: no plain fallback
        {databaseUrl("wrong-password-123") + "?sslmode=prefer", "disable"},
        {"postgres://scram_user:wrong-password-123@[::1/postgres", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        Service service({{"DATABASE_URL", row.url}, {"MINIO_ENDPOINT", "127.0.0.1:1"}});
        ASSERT_TRUE(service.process.WaitForStderr("Starting HTTP server", 30s)) << service.process.Stderr();
        const std::string err = service.process.Stderr();
        const std::regex first(kStamp + "Warning: PostgreSQL ping failed: [^\n]+\n" + kStamp +
                               "\U0001F527 Attempting[\\s\\S]*");
        EXPECT_TRUE(std::regex_match(err, first)) << err;
        EXPECT_NE(err.find(row.reason), std::string::npos) << err;
        EXPECT_EQ(err.find("wrong-password-123"), std::string::npos) << err;
        EXPECT_NE(service.process.Stdout().find("  Database: false\n"), std::string::npos);
    }
}

}  // namespace
