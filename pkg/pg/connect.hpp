// One connection attempt, driven by us so that a single deadline covers all of it.
#pragma once

#include "errors/error.hpp"
#include "pg/conn.hpp"
#include "pg/deadline.hpp"
#include "pg/settings.hpp"

namespace pg {

// Connects as `settings` say: host lookup, TCP (or the local socket), TLS, the start-up
// message, authentication, and waiting until the server is ready for queries. Every libpq
// setting is given explicitly, so that neither its defaults nor the environment add anything.
// Fails with "timeout expired" when the deadline passes, else with one short line: the
// server's primary message when the server refused, libpq's reason otherwise.
[[nodiscard]] errors::Result<Conn> Connect(const Settings& settings, const Account& account, const Deadline& deadline);

}  // namespace pg
