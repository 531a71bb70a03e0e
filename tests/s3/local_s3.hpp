// The local S3-compatible store (scripts/local-s3, i.e. s3rver) on a free loopback port, for one test.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace s3test {

// s3rver's one key pair.
inline constexpr const char* kLocalAccessKey = "S3RVER";
inline constexpr const char* kLocalSecretKey = "S3RVER";

class LocalS3 {
public:
    // Starts the store on 127.0.0.1 with a fresh data directory; `extraArgs` go to s3rver (e.g. TLS files).
    // Waits until it accepts connections.
    explicit LocalS3(std::vector<std::string> extraArgs = {});

    [[nodiscard]] std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    [[nodiscard]] const std::filesystem::path& DataDir() const { return data_.Path(); }
    [[nodiscard]] bool Started() const { return started_; }
    [[nodiscard]] std::string Log() const { return process_->Stdout() + process_->Stderr(); }

private:
    testsupport::TempDir data_;
    int port_ = 0;
    bool started_ = false;
    std::unique_ptr<testsupport::Process> process_;
};

// A self-signed certificate for 127.0.0.1 and its key, written by the openssl command into `dir`.
struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};
[[nodiscard]] TestCertificate MakeTestCertificate(const std::filesystem::path& dir);

// Path of the source tree's root.
[[nodiscard]] std::filesystem::path SourceRoot();

}  // namespace s3test
