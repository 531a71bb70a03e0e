// Throwaway PostgreSQL clusters for the tests: one with TLS, one without, each started by
// scripts/local-postgres on first use and stopped when the test binary ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/process.hpp"

namespace pgtest {

class Cluster {
public:
    Cluster(bool tls);
    ~Cluster();
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // The directory of the local socket.
    [[nodiscard]] std::string SocketDir() const { return dir_->Path().string(); }
    // The server's self-signed certificate (CN=localhost), for sslrootcert.
    [[nodiscard]] std::string CertFile() const { return (dir_->Path() / "tls" / "server.crt").string(); }
    // "host=127.0.0.1 port=<port> " followed by `rest`.
    [[nodiscard]] std::string KeyValues(const std::string& rest) const;

    // Runs `sql` as the superuser over the local socket; the first column of the first row,
    // or "" when there is none. Throws when the query fails.
    [[nodiscard]] std::string Query(const std::string& sql) const;

    void Stop();

private:
    std::unique_ptr<testsupport::TempDir> dir_;
    int port_ = 0;
    bool running_ = false;
};

// The root of the source tree (scripts/, tests/pg/data/).
std::filesystem::path SourceDir();

// Started on first use; a cluster that cannot start throws, failing the test.
Cluster& TlsCluster();
Cluster& PlainCluster();

}  // namespace pgtest
