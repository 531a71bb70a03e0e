// The PG* environment variables: the ones that fill settings, and the ones we refuse.
#pragma once

#include "errors/error.hpp"
#include "pg/conninfo.hpp"

namespace pg {

// The settings that PGHOST, PGPORT, PGDATABASE, PGUSER, PGPASSWORD, PGOPTIONS, PGAPPNAME,
// PGSSLMODE, PGSSLCERT, PGSSLKEY, PGSSLROOTCERT, PGSSLSNI, PGCONNECT_TIMEOUT,
// PGCLIENTENCODING, PGDATESTYLE, PGTZ and PGGEQO give, by setting name ("host", ...,
// "timezone", "geqo"). Unset and empty variables give nothing.
[[nodiscard]] ConnValues ReadEnvironment();

// Fails, naming the variable, when one of the PG* variables we do not support is set and
// not empty: PGHOSTADDR, PGSERVICE, PGSERVICEFILE, PGREALM, PGREQUIRESSL, PGSSLCRL,
// PGREQUIREPEER, PGKRBSRVNAME, PGGSSLIB, PGSYSCONFDIR, PGLOCALEDIR. Some of them libpq would
// otherwise act on behind our back, so refusing beats silently ignoring.
[[nodiscard]] errors::Result<void> CheckUnsupportedEnvironment();

}  // namespace pg
