// The connection-string reader: URIs and key=value lists, as tables of cases.
#include "pg/conninfo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pg {
namespace {

struct ParseCase {
    std::string input;
    ConnValues want;
};

void expectParses(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto got = ParseConnString(c.input);
        ASSERT_TRUE(got.has_value()) << got.error().Text();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(ParseConnString, URI) {
    expectParses({
        {"postgres://alice:s3cret@db.example.com:6543/orders?sslmode=verify-full&application_name=upload",
         {{"user", "alice"},
          {"password", "s3cret"},
          {"host", "db.example.com"},
          {"port", "6543"},
          {"dbname", "orders"},
          {"sslmode", "verify-full"},
          {"application_name", "upload"}}},
        {"postgresql://bob@localhost/app", {{"user", "bob"}, {"host", "localhost"}, {"dbname", "app"}}},
        {"postgres://", {}},
        {"postgres:///only-db", {{"dbname", "only-db"}}},
        {"postgres://host:/db", {{"host", "host"}, {"dbname", "db"}}},
        // Percent-decoding in every part; '+' is a blank only in the query.
        {"postgres://us%40er:p%40ss%2Fw%3Ard+x@h/my%20db?application_name=a+b%26c",
         {{"user", "us@er"},
          {"password", "p@ss/w:rd+x"},
          {"host", "h"},
          {"dbname", "my db"},
          {"application_name", "a b&c"}}},
        // A password may hold a colon; only the first one separates it from the user.
        {"postgres://u:a:b@h", {{"user", "u"}, {"password", "a:b"}, {"host", "h"}}},
        // IPv6 hosts in brackets, with or without a port; a socket directory percent-encoded.
        {"postgres://[::1]:5433/db", {{"host", "::1"}, {"port", "5433"}, {"dbname", "db"}}},
        {"postgres://u@[fe80::1%25eth0]/db", {{"user", "u"}, {"host", "fe80::1%eth0"}, {"dbname", "db"}}},
        {"postgres://%2Fvar%2Frun%2Fpostgresql/db", {{"host", "/var/run/postgresql"}, {"dbname", "db"}}},
        // The first value of a repeated parameter; parameters override what comes before them.
        {"postgres://h/db?sslmode=disable&sslmode=require&host=other&dbname=x",
         {{"host", "other"}, {"dbname", "x"}, {"sslmode", "disable"}}},
        // Empty pieces and a fragment are ignored; unknown parameters are kept.
        {"postgres://h?&=x&flag&search_path=a,b#frag", {{"host", "h"}, {"flag", ""}, {"search_path", "a,b"}}},
    });
}

TEST(ParseConnString, KeyValues) {
    expectParses({
        {"host=localhost port=5432 user=alice dbname=orders",
         {{"host", "localhost"}, {"port", "5432"}, {"user", "alice"}, {"dbname", "orders"}}},
        {"", {}},
        {"  \t\n ", {}},
        // Blanks around '=' and between pairs, in any number.
        {"  host =  h\t\tport= 1  ", {{"host", "h"}, {"port", "1"}}},
        // Single quotes keep blanks; a backslash takes the next character literally.
        {"password='it\\'s a \\\\ secret' application_name='two words'",
         {{"password", "it's a \\ secret"}, {"application_name", "two words"}}},
        {"password=no\\ quotes\\\\here options=-c\\ geqo=off",
         {{"password", "no quotes\\here"}, {"options", "-c geqo=off"}}},
        {"dbname='' user=''", {{"dbname", ""}, {"user", ""}}},
        // A quote inside an unquoted value is just a character.
        {"password=a'b", {{"password", "a'b"}}},
        // The last of a repeated key counts; unknown keys are kept.
        {"host=a host=b search_path=x", {{"host", "b"}, {"search_path", "x"}}},
        // Only the exact lower-case schemes make a URI.
        {"POSTGRES://x=y", {{"POSTGRES://x", "y"}}},
    });
}

TEST(ParseConnString, Errors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"host=h port", "invalid connection string: missing \"=\" after a key"},
        {"host=h secret", "invalid connection string: missing \"=\" after a key"},
        {"=value", "invalid connection string: a setting has no key before \"=\""},
        {"password='open", "invalid connection string: unterminated quoted value"},
        {"postgres://u:pw@h:port/db", "invalid connection URI \"postgres://u:xxxxx@h:port/db\": invalid port"},
        {"postgres://u:pw@[::1/db", "invalid connection URI \"postgres://u:xxxxx@[::1/db\": missing ']' in the host"},
        {"postgres://u:pw@[::1]x/db",
         "invalid connection URI \"postgres://u:xxxxx@[::1]x/db\": unexpected text after the host"},
        {"postgres://u:pw@::1/db",
         "invalid connection URI \"postgres://u:xxxxx@::1/db\": an IPv6 host must be written in brackets"},
        {"postgres://u:p%zzw@h/db",
         "invalid connection URI \"postgres://u:xxxxx@h/db\": invalid percent-encoding in the password"},
        {"postgres://u%2@h/db",
         "invalid connection URI \"postgres://u%2@h/db\": invalid percent-encoding in the user name"},
        {"postgres://h/d%b",
         "invalid connection URI \"postgres://h/d%b\": invalid percent-encoding in the database name"},
        {"postgres://h/db?x=%",
         "invalid connection URI \"postgres://h/db?x=%\": invalid percent-encoding in the query"},
        // A password with an unencoded '/' cuts the authority short: still masked whole.
        {"postgres://u:se/cr3t@h/db", "invalid connection URI \"postgres://u:xxxxx@h/db\": invalid port"},
    };
    for (const auto& [input, want] : cases) {
        SCOPED_TRACE(input);
        const auto got = ParseConnString(input);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().Text(), want);
    }
}

}  // namespace
}  // namespace pg
