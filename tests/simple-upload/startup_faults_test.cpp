// Faults at start-up, one row each, against the real binary: a database or object store that refuses,
// stays silent, lacks TLS, rejects the password, fails every HEAD or cannot be resolved. Each row checks the
// log lines, how long start-up took, the endpoints afterwards, and that no credential is ever printed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>

#include "cluster.hpp"
#include "fake_server.hpp"
#include "scripted_endpoint.hpp"
#include "support/process.hpp"
#include "support/tcp.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::Process;

const std::string kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
// Distinctive, so that any trace of them in the output is found.
const std::string kDbPassword = "pg-pass-Zq81vT";
const std::string kAccessKey = "ACCESS-Kq47Wm";
const std::string kSecretKey = "secret-key-Hx93Lp";
const std::string kUnresolvableHost = "simple-upload-store.invalid";

// Scheduling on a shared two-core machine, the service's own start and the test's polling.
constexpr auto kSlack = 2s;
// The same for the gap between two attempts, which involves no process start.
constexpr auto kGapSlack = 250ms;

enum class Database {
    kAnswering,      // a scripted peer that lets the client in and answers ";"
    kRefused,        // nothing listens
    kSilent,         // accepts (in the kernel), never says a word
    kWithoutTls,     // the real server, without TLS
    kWrongPassword,  // the real server, with TLS, which rejects the password
};

enum class Store {
    kAnswering,     // the bucket exists
    kRefused,       // nothing listens
    kSilent,        // accepts, reads the location query, never answers
    kFailingHead,   // answers the location query, then 500 to every HEAD
    kUnresolvable,  // a host name under .invalid
};

struct Row {
    const char* name;
    Database database;
    const char* dbQuery;  // appended to DATABASE_URL
    Store store;
    // The warning's message, a regex; "<endpoint>" stands for the store's address as written in the log.
    std::string warning;
    Clock::duration atLeast;  // from exec to "Starting HTTP server"
    Clock::duration atMost;
};

const std::string kStoreWarning =
    "Warning: MinIO not available at <endpoint>, continuing without object storage: "
    "failed to ensure bucket exists: ";
const std::string kLocationQuery = R"(Get "http://<endpoint>/legal-documents/\?location=": )";

// The silent store waits out the 60-second header wait; it comes first so that ctest starts it first.
const Row kRows[] = {
    {"StoreSilent", Database::kAnswering, "?sslmode=disable", Store::kSilent,
     kStoreWarning + kLocationQuery + "timeout awaiting response headers", 60s, 60s + 1s + kSlack},
    {"DatabaseSilentWithoutConnectTimeout", Database::kSilent, "", Store::kAnswering,
     "Warning: PostgreSQL ping failed: timeout expired", 10s, 10s + kSlack},
    {"StoreFailsEveryHead", Database::kAnswering, "?sslmode=disable", Store::kFailingHead,
     kStoreWarning + "500 Internal Server Error", 0s, 8400ms + kSlack},
    {"DatabaseSilentWithConnectTimeout", Database::kSilent, "?connect_timeout=1", Store::kAnswering,
     "Warning: PostgreSQL ping failed: timeout expired", 1s, 1s + kSlack},
    {"DatabaseRefused", Database::kRefused, "", Store::kAnswering,
     "Warning: PostgreSQL ping failed: Connection refused", 0s, kSlack},
    {"DatabaseWithoutTls", Database::kWithoutTls, "", Store::kAnswering,
     "Warning: PostgreSQL ping failed: server does not support SSL, but SSL was required", 0s, kSlack},
    {"DatabaseWrongPassword", Database::kWrongPassword, "", Store::kAnswering,
     "Warning: PostgreSQL ping failed: password authentication failed for user \"scram_user\"", 0s, kSlack},
    {"StoreRefused", Database::kAnswering, "?sslmode=disable", Store::kRefused,
     kStoreWarning + kLocationQuery +
         R"(Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: Couldn't connect to server)",
     0s, kSlack},
    {"StoreUnresolvable", Database::kAnswering, "?sslmode=disable", Store::kUnresolvable,
     kStoreWarning + kLocationQuery + R"(Could not resolve host: simple-upload-store\.invalid)", 0s, kSlack},
};

std::string escapeRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::string withEndpoint(std::string pattern, const std::string& endpoint) {
    const std::string placeholder = "<endpoint>";
    for (auto at = pattern.find(placeholder); at != std::string::npos; at = pattern.find(placeholder, at)) {
        const std::string escaped = escapeRegex(endpoint);
        pattern.replace(at, placeholder.size(), escaped);
        at += escaped.size();
    }
    return pattern;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The peers a row needs; the one that is not at fault answers normally.
class Peers {
public:
    explicit Peers(const Row& row) {
        switch (row.database) {
            case Database::kAnswering:
                fakeDb_ = std::make_unique<pgtest::FakeServer>(pgtest::FakeServer::Script::ChattyButFine);
                dbUrl_ = url("app", fakeDb_->Port(), "app");
                break;
            case Database::kRefused:
                dbUrl_ = url("app", testsupport::FreePort(), "app");
                break;
            case Database::kSilent:
                fakeDb_ = std::make_unique<pgtest::FakeServer>(pgtest::FakeServer::Script::Silent);
                dbUrl_ = url("app", fakeDb_->Port(), "app");
                break;
            case Database::kWithoutTls:
                dbUrl_ = url("scram_user", pgtest::PlainCluster().Port(), "postgres");
                break;
            case Database::kWrongPassword:
                dbUrl_ = url("scram_user", pgtest::TlsCluster().Port(), "postgres");
                break;
        }
        dbUrl_ += row.dbQuery;

        switch (row.store) {
            case Store::kAnswering:
                store_ = std::make_unique<s3test::ScriptedEndpoint>(
                    std::vector{s3test::Reply::Location(""), s3test::Reply::Status(200, "OK")});
                endpoint_ = store_->Address();
                break;
            case Store::kRefused:
                endpoint_ = "127.0.0.1:" + std::to_string(testsupport::FreePort());
                break;
            case Store::kSilent:
                store_ = std::make_unique<s3test::ScriptedEndpoint>(std::vector{s3test::Reply::Hang()});
                endpoint_ = store_->Address();
                break;
            case Store::kFailingHead: {
                std::vector<s3test::Reply> script{s3test::Reply::Location("")};
                // Any request past the tenth HEAD is closed without an answer, and shows in the count.
                for (int i = 0; i < 10; ++i) script.push_back(s3test::Reply::Status(500, "Internal Server Error"));
                store_ = std::make_unique<s3test::ScriptedEndpoint>(std::move(script));
                endpoint_ = store_->Address();
                break;
            }
            case Store::kUnresolvable:
                endpoint_ = kUnresolvableHost + ":9000";
                break;
        }
    }

    [[nodiscard]] const std::string& DatabaseUrl() const { return dbUrl_; }
    [[nodiscard]] const std::string& Endpoint() const { return endpoint_; }
    [[nodiscard]] std::vector<s3test::Recorded> StoreRequests() const {
        return store_ ? store_->Requests() : std::vector<s3test::Recorded>{};
    }

private:
    static std::string url(const std::string& user, int port, const std::string& database) {
        return "postgres://" + user + ":" + kDbPassword + "@127.0.0.1:" + std::to_string(port) + "/" + database;
    }

    std::unique_ptr<pgtest::FakeServer> fakeDb_;
    std::unique_ptr<s3test::ScriptedEndpoint> store_;
    std::string dbUrl_;
    std::string endpoint_;
};

// The ten HEADs of a store that fails them all, and the waits between their starts.
void expectTenSpacedHeads(const std::vector<s3test::Recorded>& requests) {
    ASSERT_EQ(requests.size(), 11u) << "one location query and ten HEADs";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/legal-documents/?location=");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(requests[i].method, "HEAD");
        EXPECT_EQ(requests[i].target, "/legal-documents/");
    }
    // Attempt k+1 starts no later than min(1 s, 200 ms * 2^(k-1)) after attempt k; each HEAD arrives a
    // little after its attempt started, the first one after the location query as well.
    for (int k = 1; k < 10; ++k) {
        const auto bound = std::min<Clock::duration>(1s, 200ms * (1 << (k - 1)));
        const auto gap = requests[k + 1].arrival - requests[k].arrival;
        EXPECT_LE(gap, bound + kGapSlack)
            << "between HEAD " << k << " and HEAD " << k + 1 << ": " << seconds(gap) << " s";
    }
    // The tenth failure is returned only after one more wait of at most a second.
    const auto tail = Clock::now() - requests.back().arrival;
    EXPECT_LE(tail, 1s + kSlack) << "from the tenth HEAD to the server's start: " << seconds(tail) << " s";
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class StartupFault : public ::testing::TestWithParam<Row> {};

TEST_P(StartupFault, LogsOneWarningWithinItsTimeAndServes) {
    const Row& row = GetParam();
    SCOPED_TRACE(row.name);
    const bool dbUp = row.database == Database::kAnswering;
    const bool storeUp = row.store == Store::kAnswering;
    ASSERT_NE(dbUp, storeUp) << "each row has one fault";

    Peers peers(row);
    const std::string port = std::to_string(testsupport::FreePort());
    const std::map<std::string, std::string> env = {
        {"DATABASE_URL", peers.DatabaseUrl()}, {"MINIO_ENDPOINT", peers.Endpoint()}, {"MINIO_ACCESS_KEY", kAccessKey},
        {"MINIO_SECRET_KEY", kSecretKey},      {"UPLOAD_SERVICE_PORT", port},
    };

    const auto started = Clock::now();
    Process service({testsupport::ServiceBinary()}, env);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(row.atMost) + 10s;
    const bool serving = service.WaitForStderr("Starting HTTP server", limit);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(serving) << "no start within " << seconds(limit) << " s\n" << service.Stderr();
    EXPECT_GE(took, row.atLeast) << "start-up took " << seconds(took) << " s";
    EXPECT_LE(took, row.atMost) << "start-up took " << seconds(took) << " s";

    const std::string warning = withEndpoint(row.warning, peers.Endpoint());
    const std::string databaseLine = dbUp ? "\u2705 PostgreSQL connected successfully" : warning;
    const std::string storeLine = storeUp ? "\u2705 MinIO connected successfully" : warning;
    const std::regex log(kStamp + databaseLine + "\n" +  //
                         kStamp + "\U0001F527 Attempting to connect to MinIO at " + escapeRegex(peers.Endpoint()) +
                         "\n" +                       //
                         kStamp + storeLine + "\n" +  //
                         kStamp + "Starting HTTP server on :" + port + "\n");
    EXPECT_TRUE(std::regex_match(service.Stderr(), log)) << service.Stderr();
    const std::string flags = std::string("  Database: ") + (dbUp ? "true" : "false") +
                              "\n\U0001F527 MinIO: " + (storeUp ? "true" : "false") + "\n";
    EXPECT_NE(service.Stdout().find(flags), std::string::npos) << service.Stdout();

    if (row.store == Store::kFailingHead) {
        expectTenSpacedHeads(peers.StoreRequests());
    } else if (row.store == Store::kSilent) {
        // A location query that got no answer is not made again.
        EXPECT_EQ(peers.StoreRequests().size(), 1u);
    }

    const auto health = testsupport::Fetch(std::stoi(port), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(health) << "no answer from /health";
    EXPECT_EQ(health->status, 200);
    const std::string healthBody = std::string(R"(\{"db":)") + (dbUp ? "true" : "false") + R"(,"minio":)" +
                                   (storeUp ? "true" : "false") + R"(,"status":"healthy","time":"[^"]+"\}\n)";
    EXPECT_TRUE(std::regex_match(health->body, std::regex(healthBody))) << health->body;

    const auto upload = testsupport::Fetch(std::stoi(port), "GET /upload HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(upload) << "no answer from /upload";
    EXPECT_EQ(upload->status, storeUp ? 200 : 503);

    for (const std::string& output : {service.Stdout(), service.Stderr()}) {
        for (const std::string& credential : {kDbPassword, kAccessKey, kSecretKey}) {
            EXPECT_EQ(output.find(credential), std::string::npos) << credential << " printed in:\n" << output;
        }
    }
}

// Rows are numbered for GoogleTest; ctest shows them by the name that PrintTo gives.
INSTANTIATE_TEST_SUITE_P(Matrix, StartupFault, ::testing::ValuesIn(kRows));

}  // namespace
