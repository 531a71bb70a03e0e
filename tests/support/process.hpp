// Child processes for black-box tests: a clean environment, captured output, bounded waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A fresh directory under the system's temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child started with exactly `env` (plus PATH and TZ when not given), its standard output
// and error written to files that the test reads. Killed when the object goes.
class Process {
public:
    Process(std::vector<std::string> argv, std::map<std::string, std::string> env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t Pid() const { return pid_; }
    [[nodiscard]] std::string Stdout() const;
    [[nodiscard]] std::string Stderr() const;

    // Waits until standard error holds `text`; false when the time ran out or the child ended.
    bool WaitForStderr(const std::string& text, std::chrono::milliseconds limit = 10s);
    // The exit status once the child has ended within `limit` (-1 after a signal).
    std::optional<int> Wait(std::chrono::milliseconds limit = 10s);
    void Kill();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Path of the service binary under test (from SIMPLE_UPLOAD_BINARY).
std::string ServiceBinary();
// Root of the source tree the tests were built from.
std::filesystem::path SourceDir();

// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace testsupport
