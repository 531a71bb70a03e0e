// The PG* environment variables: the ones that fill settings, and the ones we refuse.
#include "pg/environment.hpp"

#include <cstdlib>
#include <string_view>

namespace pg {

namespace {

struct EnvSetting {
    const char* variable;
    const char* setting;
};

constexpr EnvSetting kSupported[] = {
    {"PGHOST", "host"},
    {"PGPORT", "port"},
    {"PGDATABASE", "dbname"},
    {"PGUSER", "user"},
    {"PGPASSWORD", "password"},
    {"PGOPTIONS", "options"},
    {"PGAPPNAME", "application_name"},
    {"PGSSLMODE", "sslmode"},
    {"PGSSLCERT", "sslcert"},
    {"PGSSLKEY", "sslkey"},
    {"PGSSLROOTCERT", "sslrootcert"},
    {"PGSSLSNI", "sslsni"},
    {"PGCONNECT_TIMEOUT", "connect_timeout"},
    {"PGCLIENTENCODING", "client_encoding"},
    {"PGDATESTYLE", "datestyle"},
    {"PGTZ", "timezone"},
    {"PGGEQO", "geqo"},
};

constexpr const char* kUnsupported[] = {
    "PGHOSTADDR",    "PGSERVICE",    "PGSERVICEFILE", "PGREALM",      "PGREQUIRESSL", "PGSSLCRL",
    "PGREQUIREPEER", "PGKRBSRVNAME", "PGGSSLIB",      "PGSYSCONFDIR", "PGLOCALEDIR",
};

}  // namespace

ConnValues ReadEnvironment() {
    ConnValues values;
    for (const auto& [variable, setting] : kSupported) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') values.emplace(setting, value);
    }
    return values;
}

errors::Result<void> CheckUnsupportedEnvironment() {
    for (const char* variable : kUnsupported) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return errors::Fail("environment variable " + std::string(variable) + " is not supported; unset it");
        }
    }
    return {};
}

}  // namespace pg
