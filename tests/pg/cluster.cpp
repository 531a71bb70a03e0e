// Throwaway PostgreSQL clusters for the tests, started by scripts/local-postgres.
#include "cluster.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <optional>
#include <stdexcept>

namespace pgtest {

namespace {

using namespace std::chrono_literals;

std::string script() {
    return (SourceDir() / "scripts" / "local-postgres").string();
}

std::optional<Cluster> tlsCluster;
std::optional<Cluster> plainCluster;

// Stops what was started once every test has run.
class ClusterEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (tlsCluster) tlsCluster->Stop();
        if (plainCluster) plainCluster->Stop();
    }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

}  // namespace

std::filesystem::path SourceDir() {
    return PG_TEST_SOURCE_DIR;
}

Cluster::Cluster(bool tls) {
    // Another test binary may take the port between FreePort and the server's bind: try again.
    std::string why;
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        dir_ = std::make_unique<testsupport::TempDir>();
        port_ = testsupport::FreePort();
        std::vector<std::string> argv = {script(), "start", dir_->Path().string(), std::to_string(port_)};
        if (tls) argv.emplace_back("--tls");
        testsupport::Process start(argv, {});
        const auto status = start.Wait(60s);
        if (status == 0) {
            running_ = true;
        } else {
            why = start.Stderr();
            Stop();
        }
    }
    if (!running_) throw std::runtime_error("local-postgres start failed: " + why);
}

Cluster::~Cluster() {
    Stop();
}

void Cluster::Stop() {
    if (!dir_) return;
    testsupport::Process stop({script(), "stop", dir_->Path().string()}, {});
    (void)stop.Wait(30s);
    dir_.reset();
    running_ = false;
}

std::string Cluster::KeyValues(const std::string& rest) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " " + rest;
}

std::string Cluster::Query(const std::string& sql) const {
    const std::string port = std::to_string(port_);
    const std::string dir = SocketDir();
    // Every setting given, so that a test's PG* variables change nothing here.
    const char* keys[] = {"host", "port", "user", "dbname", "sslmode", "application_name", "options", nullptr};
    const char* values[] = {dir.c_str(), port.c_str(),       "postgres",   "postgres",
                            "disable",   "pg-test-observer", "-c geqo=on", nullptr};
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error(std::string("observer cannot connect: ") + PQerrorMessage(conn.get()));
    }
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        throw std::runtime_error("query failed: " + sql + ": " + PQresultErrorMessage(result.get()));
    }
    if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return "";
    return PQgetvalue(result.get(), 0, 0);
}

Cluster& TlsCluster() {
    if (!tlsCluster) tlsCluster.emplace(true);
    return *tlsCluster;
}

Cluster& PlainCluster() {
    if (!plainCluster) plainCluster.emplace(false);
    return *plainCluster;
}

}  // namespace pgtest
