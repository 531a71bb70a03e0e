// The database handle: a connection string, and the one connection a successful ping keeps.
#include "pg/db.hpp"

#include "pg/connect.hpp"
#include "pg/conninfo.hpp"
#include "pg/deadline.hpp"
#include "pg/environment.hpp"
#include "pg/ping.hpp"
#include "pg/settings.hpp"

namespace pg {

std::unique_ptr<DB> DB::Open(std::string connString) {
    return std::unique_ptr<DB>(new DB(std::move(connString)));
}

DB::~DB() = default;

errors::Result<void> DB::Ping() {
    const std::lock_guard lock(mutex_);

    const auto given = ParseConnString(connString_);
    if (!given) return std::unexpected(given.error());
    if (auto unsupported = CheckUnsupportedEnvironment(); !unsupported) return unsupported;
    const Account account = CurrentAccount();
    const auto settings = ResolveSettings(*given, ReadEnvironment(), account);
    if (!settings) return std::unexpected(settings.error());
    const Deadline deadline = Deadline::After(settings->timeout);

    // The kept connection first; when it has gone bad it is closed and a new one is made.
    if (idle_) {
        if (SendEmptyQuery(idle_.get(), deadline)) return {};
        idle_.reset();
    }

    auto conn = Connect(*settings, account, deadline);
    if (!conn) return std::unexpected(conn.error());
    if (auto ran = SendEmptyQuery(conn->get(), deadline); !ran) return ran;  // closing sends Terminate
    idle_ = std::move(*conn);
    return {};
}

}  // namespace pg
