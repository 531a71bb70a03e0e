// Child processes for black-box tests.
#include "support/process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

// Binding to port 0 lets the kernel choose an unused loopback port. The socket is closed after
// getsockname, so another process could take the port before the caller uses it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the pattern must
    // be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "simple-upload-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode returns the bytes unchanged, including multibyte text in the banner.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    // try_emplace inserts only when the key is missing, so a PATH or TZ given by the caller wins.
    // Defaulting TZ to UTC keeps log timestamps independent of the machine's time zone.
    env.try_emplace("PATH", "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    env.try_emplace("TZ", "UTC");
    // args and envp hold pointers into argv and envText, so those strings must stay alive until
    // posix_spawn returns.
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) {
        envText.push_back(k + "=" + v);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null so the child never reads the test's terminal. Output
    // goes to truncated files in dir_, which Stdout and Stderr can still read after the child has
    // ended.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir_.Path() / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_.Path() / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dir_ is declared before pid_, so the directory already exists when the output files are
    // opened here. A nonzero rc means no child was created.
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

Process::~Process() {
    // The destructor body runs before dir_ is destroyed, so the child is killed and reaped before
    // its output directory is removed.
    Kill();
}

std::string Process::Stdout() const {
    return ReadFile(dir_.Path() / "stdout");
}
std::string Process::Stderr() const {
    return ReadFile(dir_.Path() / "stderr");
}

// Rereads the whole error file every 5 ms. Once the child has ended, one final read catches output
// written just before it exited.
bool Process::WaitForStderr(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Stderr().find(text) != std::string::npos) return true;
        if (Wait(0ms).has_value()) return Stderr().find(text) != std::string::npos;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
    // A stored status means the child was already reaped, and waiting on the same pid again would
    // not report it, so the cached value is returned.
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // An exit caused by a signal, such as Kill's SIGKILL, is recorded as -1.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        // The deadline is checked only after one waitpid, so a zero limit still makes one
        // non-blocking check; WaitForStderr relies on this.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

void Process::Kill() {
    // Only a child that is still running is signalled. The bounded wait reaps it so it does not
    // linger as a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        Wait(5s);
    }
}

std::string ServiceBinary() {
    const char* path = std::getenv("SIMPLE_UPLOAD_BINARY");
    // An unset variable gives an empty path.
    return path != nullptr ? path : "";
}

std::filesystem::path SourceDir() {
    // SIMPLE_UPLOAD_SOURCE_DIR must be defined as a macro when the tests are compiled.
    return SIMPLE_UPLOAD_SOURCE_DIR;
}

}  // namespace testsupport
