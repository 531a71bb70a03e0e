// The database handle: a connection string, and the one connection a successful ping keeps.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "errors/error.hpp"
#include "pg/conn.hpp"

namespace pg {

class DB {
public:
    // Creating the handle neither parses the string nor contacts the server; it never fails.
    static std::unique_ptr<DB> Open(std::string connString);

    // Reads the settings (the string, then the PG* variables, then defaults), makes one
    // connection attempt and runs the empty statement ";", all within one deadline (the
    // string's connect_timeout, else kDefaultCheckTimeout). On success the connection stays
    // open and idle in the handle for its life; a later ping uses it first. Errors: the
    // server's primary message, a short reason of our own or libpq's, "timeout expired",
    // or "driver: bad connection" for any failure after the connection was made. The
    // password never appears in them. Logs nothing.
    [[nodiscard]] errors::Result<void> Ping();

    DB(const DB&) = delete;
    DB& operator=(const DB&) = delete;
    ~DB();

private:
    explicit DB(std::string connString) : connString_(std::move(connString)) {}

    const std::string connString_;
    std::mutex mutex_;
    Conn idle_;
};

}  // namespace pg
