// How our sslmode and certificate settings map onto libpq's.
#include "pg/tls.hpp"

#include <arpa/inet.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pg {

namespace {

// The error_code overload makes a path that cannot be inspected count as absent instead of
// throwing, so a missing or unreadable default certificate simply falls back to kNoFile.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

bool IsIPAddress(const std::string& host) {
    // Sized for the larger address family, so one buffer serves both inet_pton calls.
    unsigned char buffer[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, host.c_str(), buffer) == 1) return true;
    // inet_pton rejects a zone suffix, so everything from '%' is cut before the IPv6 test. For
    // example, "fe80::1%eth0" is tested as "fe80::1". Without a '%', find gives npos and substr
    // keeps the whole host.
    const std::string address = host.substr(0, host.find('%'));
    return ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

std::string SystemRootCertFile() {
    // An empty value counts as unset and falls through to the compiled-in default file.
    const char* fromEnvironment = std::getenv(X509_get_default_cert_file_env());
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return X509_get_default_cert_file();
}

TlsParams MapTls(const Settings& settings, const Account& account) {
    // Both cases fill every file with kNoFile and set sni to "0", so libpq gets nothing of its own
    // to fall back on.
    if (settings.host.starts_with('/') || settings.sslmode == "disable") {
        return {"disable", kNoFile, kNoFile, kNoFile, "0"};
    }

    const bool sni = settings.sslsni && !IsIPAddress(settings.host);
    const bool checkName = settings.sslmode == "verify-full" || (settings.sslmode == "verify-ca" && sni);
    std::string mode = checkName ? std::string("verify-full") : settings.sslmode;

    std::string rootCert = settings.sslrootcert;
    // "require" gets kNoFile so that libpq does not look for its own root.crt. The verify modes
    // need some chain to check, so they fall back to the system store.
    if (rootCert.empty()) rootCert = mode == "require" ? std::string(kNoFile) : SystemRootCertFile();

    // A path given explicitly is used as it stands, even if it does not exist. The default under
    // home is used only when the file is there.
    const auto fileOrDefault = [&account](const std::string& given, const char* name) -> std::string {
        if (!given.empty()) return given;
        if (account.home.empty()) return kNoFile;
        std::string path = account.home + "/.postgresql/" + name;
        return exists(path) ? path : kNoFile;
    };
    return {std::move(mode), std::move(rootCert), fileOrDefault(settings.sslcert, "postgresql.crt"),
            fileOrDefault(settings.sslkey, "postgresql.key"), std::string(sni ? "1" : "0")};
}

}  // namespace pg
