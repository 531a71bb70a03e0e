// Pings that fail on the settings alone, before any connection is tried.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pg/db.hpp"
#include "scoped_env.hpp"

namespace pg {
namespace {

TEST(DBPing, FailsOnSettingsBeforeConnecting) {
    const pgtest::ScopedPgEnvironment env;
    const std::string modes =
        "\"; accepted values are \"require\" (the default), \"verify-ca\", \"verify-full\" and \"disable\"";
    // Port 1 on loopback: were any of these to connect, the error would differ.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgres://u:pw@127.0.0.1:1/db?sslmode=prefer", "unsupported sslmode \"prefer" + modes},
        {"host=127.0.0.1 port=1 sslmode=allow", "unsupported sslmode \"allow" + modes},
        {"host=127.0.0.1 port=1 client_encoding=LATIN1", "client_encoding must be absent or 'UTF8'"},
        {"host=127.0.0.1 port=1 datestyle='SQL, DMY'", "setting datestyle must be absent or ISO, MDY; got SQL, DMY"},
        {"postgres://127.0.0.1:1/db?connect_timeout=soon", "invalid value for parameter connect_timeout: soon"},
        {"host=127.0.0.1 port='1 2'", "invalid port number: \"1 2\""},
    };
    for (const auto& [connString, want] : cases) {
        SCOPED_TRACE(connString);
        auto db = DB::Open(connString);
        ASSERT_NE(db, nullptr);
        const auto got = db->Ping();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().Text(), want);
    }
}

TEST(DBPing, MalformedURINeverShowsThePassword) {
    const pgtest::ScopedPgEnvironment env;
    for (const std::string connString :
         {"postgres://admin:Sup3rS3cret@db.example.com:54x2/app", "postgres://admin:Sup3rS3cret@[::1/app",
          "postgresql://admin:Sup/3rS3cret@db.example.com/app", "postgres://admin:Sup3r%S3cret@db.example.com/app"}) {
        SCOPED_TRACE(connString);
        auto db = DB::Open(connString);
        const auto got = db->Ping();
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().Text().find("3rS3cret"), std::string::npos) << got.error().Text();
        EXPECT_NE(got.error().Text().find("admin:xxxxx@"), std::string::npos) << got.error().Text();
    }
}

TEST(DBPing, RefusesUnsupportedVariables) {
    const pgtest::ScopedPgEnvironment env{{"PGSERVICE", "billing"}};
    const auto got = DB::Open("host=127.0.0.1 port=1")->Ping();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Text(), "environment variable PGSERVICE is not supported; unset it");
}

}  // namespace
}  // namespace pg
