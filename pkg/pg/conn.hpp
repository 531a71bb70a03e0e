// Ownership of a libpq connection.
#pragma once

#include <memory>

extern "C" {
struct pg_conn;
}

namespace pg {

// Closes with PQfinish, which sends Terminate first when the connection is up.
struct ConnCloser {
    void operator()(pg_conn* conn) const noexcept;
};

using Conn = std::unique_ptr<pg_conn, ConnCloser>;

}  // namespace pg
