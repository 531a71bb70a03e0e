// The ping against real PostgreSQL 15 clusters (with and without TLS) and against a scripted
// peer for the faults a real server will not produce on demand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cluster.hpp"
#include "fake_server.hpp"
#include "pg/db.hpp"
#include "scoped_env.hpp"
#include "support/process.hpp"

namespace pg {
namespace {

using namespace std::chrono_literals;
using pgtest::FakeServer;

// What happened to one ping: empty on success, else the error's text.
std::string ping(const std::string& connString) {
    const auto got = DB::Open(connString)->Ping();
    return got ? "" : got.error().Text();
}

// Whether the kept connection of `applicationName` uses TLS ("t"/"f"), "" when there is none.
std::string sslOf(const pgtest::Cluster& cluster, const std::string& applicationName) {
    return cluster.Query(
        "SELECT s.ssl FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) WHERE a.application_name = '" +
        applicationName + "'");
}

std::string idleCount(const pgtest::Cluster& cluster, const std::string& applicationName) {
    return cluster.Query("SELECT count(*) FROM pg_stat_activity WHERE state = 'idle' AND application_name = '" +
                         applicationName + "'");
}

TEST(PingTls, EveryAuthenticationMethod) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    struct Case {
        std::string user, password;
    };
    const std::vector<Case> cases = {
        {"trust_user", ""},
        {"password_user", "password-secret"},
        {"md5_user", "md5-secret"},
        {"scram_user", "scram-secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        auto db = DB::Open(cluster.KeyValues("dbname=postgres user=" + c.user + " password='" + c.password +
                                             "' application_name=auth-" + c.user));
        const auto got = db->Ping();
        ASSERT_TRUE(got.has_value()) << got.error().Text();
        EXPECT_EQ(sslOf(cluster, "auth-" + c.user), "t");  // TLS without being asked for
        if (c.password.empty()) continue;

        EXPECT_EQ(ping(cluster.KeyValues("dbname=postgres user=" + c.user + " password=wrong")),
                  "password authentication failed for user \"" + c.user + "\"");
        EXPECT_EQ(ping(cluster.KeyValues("dbname=postgres user=" + c.user)), "fe_sendauth: no password supplied");
    }
}

TEST(PingTls, SslModes) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    const std::string port = std::to_string(cluster.Port());
    const std::string cert = cluster.CertFile();
    const std::string fourModes =
        "\"; accepted values are \"require\" (the default), \"verify-ca\", \"verify-full\" and \"disable\"";
    struct Case {
        std::string host, settings, want, ssl;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", "", "", "t"},
        {"127.0.0.1", "sslmode=require", "", "t"},
        {"127.0.0.1", "sslmode=disable", "", "f"},
        // "require" checks the chain only against a root file that exists.
        {"127.0.0.1", "sslmode=require sslrootcert=" + cert, "", "t"},
        {"127.0.0.1", "sslmode=require sslrootcert=/nonexistent/root.crt", "", "t"},
        {"127.0.0.1", "sslmode=require sslrootcert=" + (pgtest::SourceDir() / "tests/pg/data/other-ca.crt").string(),
         "SSL error: certificate verify failed", ""},
        // The verify modes: the system's roots do not know a self-signed certificate.
        {"localhost", "sslmode=verify-full", "SSL error: certificate verify failed", ""},
        {"localhost", "sslmode=verify-ca", "SSL error: certificate verify failed", ""},
        {"localhost", "sslmode=verify-full sslrootcert=" + cert, "", "t"},
        {"localhost", "sslmode=verify-ca sslrootcert=" + cert, "", "t"},
        // The certificate names localhost: an address host passes verify-ca, not verify-full.
        {"127.0.0.1", "sslmode=verify-ca sslrootcert=" + cert, "", "t"},
        {"127.0.0.1", "sslmode=verify-full sslrootcert=" + cert,
         "server certificate for \"localhost\" does not match host name \"127.0.0.1\"", ""},
        // No fallback in either direction, even though the server offers TLS.
        {"127.0.0.1", "sslmode=prefer", "unsupported sslmode \"prefer" + fourModes, ""},
        {"127.0.0.1", "sslmode=allow", "unsupported sslmode \"allow" + fourModes, ""},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.settings);
        const std::string app = "sslmode-" + std::to_string(row++);
        auto db = DB::Open("host=" + c.host + " port=" + port +
                           " user=scram_user password=scram-secret dbname=postgres application_name=" + app + " " +
                           c.settings);
        const auto got = db->Ping();
        EXPECT_EQ(got ? "" : got.error().Text(), c.want);
        if (got) {
            EXPECT_EQ(sslOf(cluster, app), c.ssl);
        }
    }
}

TEST(PingPlain, TlsIsRequiredUnlessDisabled) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::PlainCluster();
    const std::string login = "user=scram_user password=scram-secret dbname=postgres ";
    EXPECT_EQ(ping(cluster.KeyValues(login)), "server does not support SSL, but SSL was required");
    EXPECT_EQ(ping("postgres://scram_user:scram-secret@127.0.0.1:" + std::to_string(cluster.Port()) + "/postgres"),
              "server does not support SSL, but SSL was required");
    EXPECT_EQ(ping(cluster.KeyValues(login + "sslmode=verify-full")),
              "server does not support SSL, but SSL was required");
    auto db = DB::Open(cluster.KeyValues(login + "sslmode=disable application_name=plain"));
    ASSERT_TRUE(db->Ping().has_value());
    EXPECT_EQ(sslOf(cluster, "plain"), "f");
}

TEST(PingTls, ServerErrorsArePrimaryMessages) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    const std::string login = "user=scram_user password=scram-secret ";
    EXPECT_EQ(ping(cluster.KeyValues(login + "dbname=nope")), "database \"nope\" does not exist");
    EXPECT_EQ(ping(cluster.KeyValues("user=nobody password=x")), "password authentication failed for user \"nobody\"");
    // Unknown keys reach the server as run-time parameters, values intact.
    EXPECT_EQ(ping(cluster.KeyValues(login + "dbname=postgres no_such_setting=1")),
              "unrecognized configuration parameter \"no_such_setting\"");
    EXPECT_EQ(ping(cluster.KeyValues(login + "dbname=postgres lock_timeout='1 x\\\\y'")),
              "invalid value for parameter \"lock_timeout\": \"1 x\\y\"");
    EXPECT_EQ(ping(cluster.KeyValues(login + "dbname=postgres options='-c geqo=maybe'")),
              "parameter \"geqo\" requires a Boolean value");
    EXPECT_EQ(ping(cluster.KeyValues(login + "dbname=postgres search_path='\"my schema\", public' timezone=UTC")), "");
}

TEST(PingTls, QuotedAndEncodedPasswords) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    (void)cluster.Query("DROP ROLE IF EXISTS quoted_user");
    (void)cluster.Query(
        "SET password_encryption = 'scram-sha-256'; "
        "CREATE ROLE quoted_user LOGIN PASSWORD 'it''s a \\ \"secret\" p@ss/w?rd'");
    const std::string port = std::to_string(cluster.Port());
    const std::vector<std::string> cases = {
        "host=127.0.0.1 port=" + port +
            " user=quoted_user dbname=postgres password='it\\'s a \\\\ \"secret\" p@ss/w?rd' "
            "application_name='two words 1'",
        "host = 127.0.0.1\tport=" + port +
            " user=quoted_user dbname=postgres password=it\\'s\\ a\\ \\\\\\ \"secret\"\\ p@ss/w?rd "
            "application_name=two\\ words\\ 2",
        "postgres://quoted_user:it%27s%20a%20%5C%20%22secret%22%20p%40ss%2Fw%3Frd@127.0.0.1:" + port +
            "/postgres?application_name=two+words+3&application_name=ignored",
    };
    int row = 0;
    for (const auto& connString : cases) {
        SCOPED_TRACE(connString);
        auto db = DB::Open(connString);
        const auto got = db->Ping();
        ASSERT_TRUE(got.has_value()) << got.error().Text();
        EXPECT_EQ(idleCount(cluster, "two words " + std::to_string(++row)), "1");
    }
}

TEST(PingTls, KeepsOneIdleConnection) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    auto db = DB::Open("postgres://scram_user:scram-secret@127.0.0.1:" + std::to_string(cluster.Port()) +
                       "/postgres?application_name=kept");
    ASSERT_TRUE(db->Ping().has_value());
    EXPECT_EQ(idleCount(cluster, "kept"), "1");
    const std::string firstPid = cluster.Query("SELECT pid FROM pg_stat_activity WHERE application_name = 'kept'");

    // A second ping uses the kept connection.
    ASSERT_TRUE(db->Ping().has_value());
    EXPECT_EQ(cluster.Query("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE application_name = 'kept'"),
              firstPid);

    // Once that connection is gone, a ping makes a new one.
    (void)cluster.Query("SELECT pg_terminate_backend(" + firstPid + ", 5000)");
    ASSERT_TRUE(db->Ping().has_value());
    EXPECT_EQ(idleCount(cluster, "kept"), "1");
    EXPECT_NE(cluster.Query("SELECT pid FROM pg_stat_activity WHERE application_name = 'kept'"), firstPid);

    // Dropping the handle ends it with Terminate; the server then ends the backend.
    db.reset();
    std::string left = "1";
    for (int i = 0; i < 200 && left != "0"; ++i) {
        std::this_thread::sleep_for(25ms);
        left = cluster.Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'kept'");
    }
    EXPECT_EQ(left, "0");
}

TEST(PingTls, EnvironmentFillsTheGaps) {
    auto& cluster = pgtest::TlsCluster();
    const testsupport::TempDir dir;
    const auto passfile = dir.Path() / "pgpass";
    std::ofstream(passfile) << "*:*:*:scram_user:scram-secret\n";
    std::filesystem::permissions(passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        const pgtest::ScopedPgEnvironment env{{"PGHOST", "localhost"},    {"PGPORT", std::to_string(cluster.Port())},
                                              {"PGUSER", "scram_user"},   {"PGPASSWORD", "scram-secret"},
                                              {"PGDATABASE", "postgres"}, {"PGAPPNAME", "from-env"},
                                              {"PGSSLMODE", "verify-ca"}, {"PGSSLROOTCERT", cluster.CertFile()}};
        EXPECT_EQ(ping("application_name=from-string"), "");
        EXPECT_EQ(ping(""), "");
        // The string wins where both give a value.
        EXPECT_EQ(ping("host=127.0.0.1 sslmode=verify-full"),
                  "server certificate for \"localhost\" does not match host name \"127.0.0.1\"");
        EXPECT_EQ(ping("user=md5_user"), "password authentication failed for user \"md5_user\"");
    }
    {
        // No password file is read, whatever PGPASSFILE says.
        const pgtest::ScopedPgEnvironment env{{"PGPASSFILE", passfile.string()}};
        EXPECT_EQ(ping(cluster.KeyValues("user=scram_user dbname=postgres")), "fe_sendauth: no password supplied");
    }
    {
        const pgtest::ScopedPgEnvironment env{{"PGPORT", std::to_string(cluster.Port())},
                                              {"PGUSER", "scram_user"},
                                              {"PGPASSWORD", "scram-secret"},
                                              {"PGDATABASE", "postgres"},
                                              {"PGDATESTYLE", "German"}};
        EXPECT_EQ(ping("host=127.0.0.1"), "setting datestyle must be absent or ISO, MDY; got German");
    }
}

TEST(PingSocket, SocketDirectoryMeansNoTls) {
    const pgtest::ScopedPgEnvironment env;
    auto& cluster = pgtest::TlsCluster();
    auto db = DB::Open("host=" + cluster.SocketDir() + " port=" + std::to_string(cluster.Port()) +
                       " user=postgres dbname=postgres sslmode=verify-full application_name=socket");
    const auto got = db->Ping();
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    EXPECT_EQ(sslOf(cluster, "socket"), "f");
}

TEST(PingFaults, SilentServerIsGivenUpAtTheDeadline) {
    const pgtest::ScopedPgEnvironment env;
    for (const char* mode : {"require", "disable"}) {
        SCOPED_TRACE(mode);
        const FakeServer server(FakeServer::Script::Silent);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ping("host=127.0.0.1 port=" + std::to_string(server.Port()) + " connect_timeout=1 sslmode=" + mode),
                  "timeout expired");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 900ms);
        EXPECT_LT(took, 5s);
    }
}

TEST(PingFaults, FailureAfterConnectingIsBadConnection) {
    const pgtest::ScopedPgEnvironment env;
    {
        // The query is bounded by the same deadline; the connection is then ended with Terminate.
        FakeServer server(FakeServer::Script::ReadyThenMute);
        EXPECT_EQ(ping("host=127.0.0.1 sslmode=disable connect_timeout=1 port=" + std::to_string(server.Port())),
                  "driver: bad connection");
        EXPECT_EQ(server.Received(), "QX");
    }
    {
        FakeServer server(FakeServer::Script::ReadyThenHangUp);
        EXPECT_EQ(ping("host=127.0.0.1 sslmode=disable port=" + std::to_string(server.Port())),
                  "driver: bad connection");
        EXPECT_EQ(server.Received(), "Q");
    }
}

// What this process writes on standard error while `run` runs.
std::string stderrDuring(const std::function<void()>& run) {
    const testsupport::TempDir dir;
    const std::string path = (dir.Path() / "stderr").string();
    std::fflush(stderr);
    const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    return testsupport::ReadFile(path);
}

TEST(PingFaults, ServerNoticesAreNotPrinted) {
    const pgtest::ScopedPgEnvironment env;
    FakeServer server(FakeServer::Script::ChattyButFine);
    auto db = DB::Open("host=127.0.0.1 sslmode=disable port=" + std::to_string(server.Port()));
    std::string error;
    const std::string printed = stderrDuring([&] {
        const auto got = db->Ping();
        if (!got) error = got.error().Text();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(server.Received(200ms), "Q");  // and the connection stays open
}

TEST(PingFaults, OtherAuthenticationMethodsFail) {
    const pgtest::ScopedPgEnvironment env;
    // Kerberos V5, SCM credentials, GSSAPI, SSPI.
    for (const int method : {2, 6, 7, 9}) {
        SCOPED_TRACE(method);
        FakeServer server(FakeServer::Script::AskMethod, method);
        const std::string got =
            ping("host=127.0.0.1 sslmode=disable connect_timeout=5 port=" + std::to_string(server.Port()));
        EXPECT_NE(got, "");
        EXPECT_NE(got, "timeout expired");
    }
}

TEST(PingFaults, NothingListening) {
    const pgtest::ScopedPgEnvironment env;
    EXPECT_EQ(ping("host=127.0.0.1 port=" + std::to_string(testsupport::FreePort())), "Connection refused");
    // The resolver's own reason varies with the machine (no such name, no network).
    EXPECT_TRUE(ping("host=no-such-host.invalid port=5432 connect_timeout=5")
                    .starts_with("could not translate host name \"no-such-host.invalid\" to address: "));
}

}  // namespace
}  // namespace pg
