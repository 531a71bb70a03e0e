// The ping's query: the empty statement ";" on a connection that is ready.
#include "pg/ping.hpp"

#include <libpq-fe.h>

#include <memory>

namespace pg {

namespace {

struct ResultCloser {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};

std::unexpected<errors::Error> badConnection() {
    return errors::Fail(kBadConnection, "ErrBadConn");
}

}  // namespace

errors::Result<void> SendEmptyQuery(pg_conn* conn, const Deadline& deadline) {
    // Non-blocking, so that every wait is ours and bounded by the deadline.
    if (PQsetnonblocking(conn, 1) != 0 || PQsendQuery(conn, ";") == 0) return badConnection();
    for (;;) {
        const int pending = PQflush(conn);
        if (pending == 0) break;
        if (pending < 0) return badConnection();
        // libpq may need to read before it can write more (TLS); wait for either.
        if (WaitForSocket(PQsocket(conn), true, deadline) != SocketWait::Ready) return badConnection();
        if (PQconsumeInput(conn) == 0) return badConnection();
    }

    bool emptyQuery = false;
    for (;;) {
        while (PQisBusy(conn) != 0) {
            if (WaitForSocket(PQsocket(conn), false, deadline) != SocketWait::Ready) return badConnection();
            if (PQconsumeInput(conn) == 0) return badConnection();
        }
        const std::unique_ptr<PGresult, ResultCloser> result(PQgetResult(conn));
        if (!result) break;
        if (PQresultStatus(result.get()) != PGRES_EMPTY_QUERY || emptyQuery) return badConnection();
        emptyQuery = true;
    }
    if (!emptyQuery || PQstatus(conn) != CONNECTION_OK) return badConnection();
    return {};
}

}  // namespace pg
