// Reducing libpq's connection error messages to one line: the server's primary message, or
// libpq's reason without the "connection to server ... failed: " prefix.
#include "pg/errortext.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pg {
namespace {

TEST(ConnectionErrorText, OneShortLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication failed for user "
         "\"alice\"\n",
         "password authentication failed for user \"alice\""},
        {"connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  database \"nope\" does not exist\n",
         "database \"nope\" does not exist"},
        // A server in another language still has a one-word severity.
        {"connection to server at \"db\" (10.0.0.7), port 5432 failed: SCHWERWIEGEND:  Datenbank existiert nicht\n",
         "Datenbank existiert nicht"},
        // Several addresses: the last attempt is the one that counts.
        {"connection to server at \"localhost\" (::1), port 5432 failed: Connection refused\n"
         "\tIs the server running on that host and accepting TCP/IP connections?\n"
         "connection to server at \"localhost\" (127.0.0.1), port 5432 failed: FATAL:  no pg_hba.conf entry for "
         "host \"127.0.0.1\", user \"x\", database \"y\", no encryption\n",
         "no pg_hba.conf entry for host \"127.0.0.1\", user \"x\", database \"y\", no encryption"},
        // libpq's own reasons keep their words, without the prefix and the hint lines.
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
         "\tIs the server running on that host and accepting TCP/IP connections?\n",
         "Connection refused"},
        {"connection to server at \"127.0.0.1\", port 5432 failed: server does not support SSL, but SSL was "
         "required\n",
         "server does not support SSL, but SSL was required"},
        {"connection to server at \"localhost\" (127.0.0.1), port 5432 failed: root certificate file \"/x\" does "
         "not exist\nEither provide the file or change sslmode to disable server certificate verification.\n",
         "root certificate file \"/x\" does not exist"},
        {"connection to server at \"127.0.0.1\", port 5432 failed: fe_sendauth: no password supplied\n",
         "fe_sendauth: no password supplied"},
        // Messages that are not about an attempt: their first line.
        {"invalid sslmode value: \"x\"\n", "invalid sslmode value: \"x\""},
        {"", "could not connect to server"},
    };
    for (const auto& [message, want] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(ConnectionErrorText(message), want);
    }
}

}  // namespace
}  // namespace pg
