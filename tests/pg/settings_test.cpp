// Resolving settings: the string over the PG* variables over defaults, and the checks.
#include "pg/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pg/environment.hpp"
#include "scoped_env.hpp"

namespace pg {
namespace {

using namespace std::chrono_literals;

// Account passed to every resolution; its name "svc" is the user that Defaults expects when none
// is given.
const Account kAccount{"svc", "/home/svc"};

// Resolves the given values over the environment for kAccount. On failure it records a test
// failure with the error text and returns default Settings, so the later checks still run.
Settings resolve(const ConnValues& given, const ConnValues& environment = {}) {
    auto got = ResolveSettings(given, environment, kAccount);
    // The text after << is evaluated only when the expectation fails, so error() is read only on a
    // failed result.
    EXPECT_TRUE(got.has_value()) << got.error().Text();
    return got.value_or(Settings{});
}

// With nothing given, host, port, sslmode, sslsni and timeout come from defaults, and the user
// comes from the account name.
TEST(ResolveSettings, Defaults) {
    const Settings s = resolve({});
    EXPECT_EQ(s.host, "localhost");
    EXPECT_EQ(s.port, "5432");
    EXPECT_EQ(s.user, "svc");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.dbname, "");
    EXPECT_EQ(s.sslmode, "require");
    EXPECT_TRUE(s.sslsni);
    EXPECT_EQ(s.timeout, kDefaultCheckTimeout);
    // Two session parameters are present by default, in this order.
    const std::vector<std::pair<std::string, std::string>> parameters = {{"extra_float_digits", "2"},
                                                                         {"datestyle", "ISO, MDY"}};
    EXPECT_EQ(s.parameters, parameters);
}

// A key is taken from the string when present and non-empty, else from the environment, else from
// the default.
TEST(ResolveSettings, StringOverEnvironmentOverDefaults) {
    const Settings s = resolve({{"host", "from-string"},
                                {"user", ""},
                                {"timezone", "UTC"},
                                {"extra_float_digits", "3"},
                                {"search_path", "a b"}},
                               {{"host", "from-env"},
                                {"port", "6000"},
                                {"user", "env-user"},
                                {"password", "env-pw"},
                                {"sslsni", "0"},
                                {"timezone", "Europe/Paris"},
                                {"geqo", "off"}});
    EXPECT_EQ(s.host, "from-string");
    // The string has no port, so the environment's 6000 is used.
    EXPECT_EQ(s.port, "6000");
    EXPECT_EQ(s.user, "env-user");  // an empty value in the string counts as absent
    EXPECT_EQ(s.password, "env-pw");
    // The environment's "0" turns SNI off.
    EXPECT_FALSE(s.sslsni);
    // The defaulted entries keep their slots, and extra_float_digits takes the string's "3". After
    // them come geqo from the environment, then search_path and timezone from the string (its
    // "UTC" over "Europe/Paris"), here in name order.
    const std::vector<std::pair<std::string, std::string>> parameters = {
        {"extra_float_digits", "3"}, {"datestyle", "ISO, MDY"}, {"geqo", "off"},
        {"search_path", "a b"},      {"timezone", "UTC"},
    };
    EXPECT_EQ(s.parameters, parameters);
}

TEST(ResolveSettings, ConnectTimeout) {
    // Absent or empty means kDefaultCheckTimeout. A positive count, with an optional '+', gives
    // that many seconds. Zero or a negative count gives no timeout.
    const std::vector<std::pair<ConnValues, std::optional<std::chrono::seconds>>> cases = {
        {{}, kDefaultCheckTimeout},
        {{{"connect_timeout", "5"}}, 5s},
        {{{"connect_timeout", "+7"}}, 7s},
        {{{"connect_timeout", "0"}}, std::nullopt},
        {{{"connect_timeout", "-3"}}, std::nullopt},
        {{{"connect_timeout", ""}}, kDefaultCheckTimeout},
    };
    for (const auto& [given, want] : cases) {
        SCOPED_TRACE(testing::PrintToString(given));
        EXPECT_EQ(resolve(given).timeout, want);
    }
    // The environment's "0" removes the timeout when the string has none, and the string's "4"
    // overrides it.
    EXPECT_EQ(resolve({}, {{"connect_timeout", "0"}}).timeout, std::nullopt);
    EXPECT_EQ(resolve({{"connect_timeout", "4"}}, {{"connect_timeout", "0"}}).timeout, 4s);
}

TEST(ResolveSettings, AcceptedValues) {
    // These four spellings of the encoding all resolve without error.
    for (const char* encoding : {"UTF8", "utf-8", "Unicode", "u_t_f_8"}) {
        SCOPED_TRACE(encoding);
        EXPECT_TRUE(ResolveSettings({{"client_encoding", encoding}}, {}, kAccount).has_value());
    }
    for (const char* mode : {"require", "verify-ca", "verify-full", "disable"}) {
        SCOPED_TRACE(mode);
        // Each accepted mode passes through unchanged.
        EXPECT_EQ(resolve({{"sslmode", mode}}).sslmode, mode);
    }
    EXPECT_TRUE(ResolveSettings({{"datestyle", "ISO, MDY"}}, {}, kAccount).has_value());
}

TEST(ResolveSettings, Errors) {
    // Appended after the rejected mode, this closes its quote and lists the accepted modes.
    const std::string modes =
        "\"; accepted values are \"require\" (the default), \"verify-ca\", \"verify-full\" and \"disable\"";
    // Datestyle is compared case-sensitively. connect_timeout refuses a leading space, a fraction,
    // an overflowing count and more than one sign. Port refuses 0, 65536 and trailing letters.
    // sslmode refuses other modes and capitals.
    const std::vector<std::pair<ConnValues, std::string>> cases = {
        {{{"client_encoding", "latin1"}}, "client_encoding must be absent or 'UTF8'"},
        {{{"client_encoding", "utf16"}}, "client_encoding must be absent or 'UTF8'"},
        {{{"datestyle", "German"}}, "setting datestyle must be absent or ISO, MDY; got German"},
        {{{"datestyle", "iso, mdy"}}, "setting datestyle must be absent or ISO, MDY; got iso, mdy"},
        {{{"connect_timeout", "abc"}}, "invalid value for parameter connect_timeout: abc"},
        {{{"connect_timeout", "1.5"}}, "invalid value for parameter connect_timeout: 1.5"},
        {{{"connect_timeout", " 5"}}, "invalid value for parameter connect_timeout:  5"},
        {{{"connect_timeout", "99999999999999999999"}},
         "invalid value for parameter connect_timeout: 99999999999999999999"},
        // One sign at most; the doubled minus once negated the smallest 64-bit number.
        {{{"connect_timeout", "--5"}}, "invalid value for parameter connect_timeout: --5"},
        {{{"connect_timeout", "+-5"}}, "invalid value for parameter connect_timeout: +-5"},
        {{{"connect_timeout", "--9223372036854775808"}},
         "invalid value for parameter connect_timeout: --9223372036854775808"},
        {{{"sslmode", "prefer"}}, "unsupported sslmode \"prefer" + modes},
        {{{"sslmode", "allow"}}, "unsupported sslmode \"allow" + modes},
        {{{"sslmode", "REQUIRE"}}, "unsupported sslmode \"REQUIRE" + modes},
        {{{"port", "0"}}, "invalid port number: \"0\""},
        {{{"port", "65536"}}, "invalid port number: \"65536\""},
        {{{"port", "54x"}}, "invalid port number: \"54x\""},
    };
    for (const auto& [given, want] : cases) {
        SCOPED_TRACE(testing::PrintToString(given));
        const auto got = ResolveSettings(given, {}, kAccount);
        // ASSERT ends the test at the first case that wrongly succeeds, before error() could be
        // read on a value.
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().Text(), want);
    }
    // The variables are checked the same way as the string.
    const auto fromEnvironment = ResolveSettings({}, {{"sslmode", "prefer"}}, kAccount);
    ASSERT_FALSE(fromEnvironment.has_value());
    EXPECT_EQ(fromEnvironment.error().Text(), "unsupported sslmode \"prefer" + modes);
}

// Sets each supported variable plus PGSSLCRLDIR and PGPASSFILE. The expected map renames
// variables, such as PGAPPNAME to application_name and PGTZ to timezone, and holds nothing for
// those last two, so they are dropped.
TEST(ReadEnvironment, SupportedVariables) {
    const pgtest::ScopedPgEnvironment env{{"PGHOST", "h"},
                                          {"PGPORT", "1"},
                                          {"PGDATABASE", "d"},
                                          {"PGUSER", "u"},
                                          {"PGPASSWORD", "p"},
                                          {"PGOPTIONS", "-c geqo=off"},
                                          {"PGAPPNAME", "a"},
                                          {"PGSSLMODE", "disable"},
                                          {"PGSSLCERT", "c"},
                                          {"PGSSLKEY", "k"},
                                          {"PGSSLROOTCERT", "r"},
                                          {"PGSSLSNI", "0"},
                                          {"PGCONNECT_TIMEOUT", "3"},
                                          {"PGCLIENTENCODING", "UTF8"},
                                          {"PGDATESTYLE", "ISO, MDY"},
                                          {"PGTZ", "UTC"},
                                          {"PGGEQO", "on"},
                                          {"PGSSLCRLDIR", "ignored"},
                                          {"PGPASSFILE", "ignored"}};
    const ConnValues want = {
        {"host", "h"},
        {"port", "1"},
        {"dbname", "d"},
        {"user", "u"},
        {"password", "p"},
        {"options", "-c geqo=off"},
        {"application_name", "a"},
        {"sslmode", "disable"},
        {"sslcert", "c"},
        {"sslkey", "k"},
        {"sslrootcert", "r"},
        {"sslsni", "0"},
        {"connect_timeout", "3"},
        {"client_encoding", "UTF8"},
        {"datestyle", "ISO, MDY"},
        {"timezone", "UTC"},
        {"geqo", "on"},
    };
    // Whole-map equality, so any extra or missing key fails.
    EXPECT_EQ(ReadEnvironment(), want);
}

TEST(CheckUnsupportedEnvironment, NamesTheVariable) {
    // Each name is set once to "x", which must be refused with the name in the text, then to "",
    // which must pass.
    for (const char* name : {"PGHOSTADDR", "PGSERVICE", "PGSERVICEFILE", "PGREALM", "PGREQUIRESSL", "PGSSLCRL",
                             "PGREQUIREPEER", "PGKRBSRVNAME", "PGGSSLIB", "PGSYSCONFDIR", "PGLOCALEDIR"}) {
        SCOPED_TRACE(name);
        {
            // The inner block restores the environment before the empty-value scope is made, so
            // the two never stack.
            const pgtest::ScopedPgEnvironment env{{name, "x"}};
            const auto got = CheckUnsupportedEnvironment();
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().Text(), "environment variable " + std::string(name) + " is not supported; unset it");
        }
        const pgtest::ScopedPgEnvironment empty{{name, ""}};
        // An empty value counts as unset for this check.
        EXPECT_TRUE(CheckUnsupportedEnvironment().has_value());
    }
}

}  // namespace
}  // namespace pg
