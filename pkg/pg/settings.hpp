// The settings of one connection: the string first, then the PG* variables, then defaults,
// checked before anything is sent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.hpp"
#include "pg/conninfo.hpp"

namespace pg {

// The bound on a whole check when neither the string nor PGCONNECT_TIMEOUT sets
// connect_timeout, so that a server that accepts and then stays silent cannot hold the
// start-up for ever.
inline constexpr std::chrono::seconds kDefaultCheckTimeout{10};

struct Settings {
    std::string host;  // a name, an address, or a socket directory (leading '/')
    std::string port;  // decimal, 1 to 65535
    std::string user;
    std::string password;     // empty: none
    std::string dbname;       // empty: the server's default
    std::string sslmode;      // "require", "verify-ca", "verify-full" or "disable"
    std::string sslcert;      // empty: the default file, when it exists
    std::string sslkey;       // empty: the default file, when it exists
    std::string sslrootcert;  // empty: none
    bool sslsni = true;
    std::string applicationName;  // empty: none
    std::string options;          // command-line options for the server, as given
    // Run-time parameters for the server, in order: extra_float_digits and datestyle first,
    // then the variables PGTZ and PGGEQO and every key we do not know, by name.
    std::vector<std::pair<std::string, std::string>> parameters;
    // The bound on the whole check; none when connect_timeout is zero or negative.
    std::optional<std::chrono::seconds> timeout;
};

// The OS account that runs the process: its name is the default user, its home holds the
// default client certificate.
struct Account {
    std::string name;
    std::string home;
};

// The effective account (getpwuid of the effective user id); empty fields when unknown.
[[nodiscard]] Account CurrentAccount();

// Resolves the settings: `given` (from the string) wins over `environment` (from the PG*
// variables), and defaults fill the rest; empty values count as absent. Fails with the texts
// "client_encoding must be absent or 'UTF8'", "setting datestyle must be absent or ISO, MDY;
// got <value>", "invalid value for parameter connect_timeout: <value>", for an sslmode other
// than the four accepted ones, and for a port that is not a number from 1 to 65535.
[[nodiscard]] errors::Result<Settings> ResolveSettings(const ConnValues& given, const ConnValues& environment,
                                                       const Account& account);

}  // namespace pg
