// The ping's query: the empty statement ";" on a connection that is ready.
#pragma once

#include "errors/error.hpp"
#include "pg/conn.hpp"
#include "pg/deadline.hpp"

namespace pg {

// The text of every failure after the connection was made.
inline constexpr const char* kBadConnection = "driver: bad connection";

// Sends ";" and waits, within the deadline, for the empty-query response and the ready
// signal. Any failure is "driver: bad connection" (code "ErrBadConn"); the caller then
// closes the connection, which sends Terminate.
[[nodiscard]] errors::Result<void> SendEmptyQuery(pg_conn* conn, const Deadline& deadline);

}  // namespace pg
