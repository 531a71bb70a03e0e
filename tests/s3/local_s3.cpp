// The local S3-compatible store on a free loopback port, for one test.
#include "local_s3.hpp"

#include <cstdlib>
#include <stdexcept>

#include "support/tcp.hpp"

namespace s3test {

namespace {

// Starts the local S3-compatible store for one test and makes TLS material for it. LocalS3 picks a
// free loopback port, runs the scripts/local-s3 script under bash with host, port, its own data
// directory and any extra arguments, then waits until the port accepts a connection. Child
// processes get only PATH and HOME from the test's environment. MakeTestCertificate runs openssl
// to write a self-signed certificate and key for 127.0.0.1.
std::map<std::string, std::string> childEnvironment() {
    std::map<std::string, std::string> env;
    if (const char* path = std::getenv("PATH")) env["PATH"] = path;
    if (const char* home = std::getenv("HOME")) env["HOME"] = home;
    return env;
}

}  // namespace

std::filesystem::path SourceRoot() {
    // S3_TEST_SOURCE_DIR is set at build time, and scripts are found relative to it.
    return S3_TEST_SOURCE_DIR;
}

LocalS3::LocalS3(std::vector<std::string> extraArgs) {
    port_ = testsupport::FreePort();
    std::vector<std::string> argv = {"/bin/bash",           (SourceRoot() / "scripts" / "local-s3").string(),
                                     "127.0.0.1",           std::to_string(port_),
                                     data_.Path().string(), "--silent"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<testsupport::Process>(argv, childEnvironment());
    // Node takes a moment to start, more on a busy machine.
    started_ = testsupport::Connection::Open(port_, std::chrono::seconds(20)).has_value();
}

TestCertificate MakeTestCertificate(const std::filesystem::path& dir) {
    TestCertificate out{dir / "cert.pem", dir / "key.pem"};
    testsupport::Process openssl(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", out.key.string(),
         "-out", out.cert.string()},
        childEnvironment());
    // A non-zero exit throws, carrying openssl's stderr so the cause shows in the test log.
    if (openssl.Wait(std::chrono::seconds(20)) != 0) {
        throw std::runtime_error("openssl could not make a certificate: " + openssl.Stderr());
    }
    return out;
}

}  // namespace s3test
