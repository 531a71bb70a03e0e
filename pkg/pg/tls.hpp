// How our sslmode and certificate settings map onto libpq's, so that it does exactly what
// we promise and none of its own defaults (prefer, ~/.postgresql/root.crt) creep in.
#pragma once

#include <string>

#include "pg/settings.hpp"

namespace pg {

// A path that cannot exist (/dev/null is no directory): handed to libpq for a file we mean
// not to use, since libpq treats an empty setting as unset and looks for its default.
inline constexpr const char* kNoFile = "/dev/null/none";

// The libpq settings for TLS, all of them always set.
struct TlsParams {
    std::string sslmode;
    std::string sslrootcert;
    std::string sslcert;
    std::string sslkey;
    std::string sslsni;  // "1" or "0"
};

// True for a literal IPv4 or IPv6 address (an IPv6 zone suffix allowed).
[[nodiscard]] bool IsIPAddress(const std::string& host);

// The CA file of the system's trust store (SSL_CERT_FILE when set, else OpenSSL's default).
[[nodiscard]] std::string SystemRootCertFile();

// The mapping:
// - a socket directory or "disable": no TLS;
// - "require": TLS; libpq checks the chain only when sslrootcert names an existing file;
// - "verify-ca": the chain, and the host name when the host is a DNS name sent for SNI
//   (libpq's verify-ca never checks the name, so that case becomes verify-full);
// - "verify-full": the chain and the host name.
// Without sslrootcert, the verify modes check against the system's trust store. The client
// certificate and key default to ~/.postgresql/postgresql.crt and .key when they exist.
[[nodiscard]] TlsParams MapTls(const Settings& settings, const Account& account);

}  // namespace pg
