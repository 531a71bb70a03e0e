// How sslmode, the host and the certificate settings turn into libpq's TLS settings.
#include "pg/tls.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace pg {
namespace {

Settings withTls(std::string host, std::string mode, std::string rootCert = "", bool sni = true) {
    Settings s;
    s.host = std::move(host);
    s.sslmode = std::move(mode);
    s.sslrootcert = std::move(rootCert);
    s.sslsni = sni;
    return s;
}

TEST(MapTls, Modes) {
    const std::string system = SystemRootCertFile();
    struct Case {
        Settings settings;
        std::string mode, rootCert, sni;
    };
    const std::vector<Case> cases = {
        // No TLS for "disable" nor for a socket directory, whatever the mode.
        {withTls("db.example.com", "disable"), "disable", kNoFile, "0"},
        {withTls("/var/run/postgresql", "verify-full"), "disable", kNoFile, "0"},
        // "require" leaves the chain to libpq, which checks it only when the root file exists;
        // libpq's own default file is never looked at.
        {withTls("db.example.com", "require"), "require", kNoFile, "1"},
        {withTls("db.example.com", "require", "/etc/ca.pem"), "require", "/etc/ca.pem", "1"},
        // verify-ca checks the name too when the host is a DNS name sent for SNI.
        {withTls("db.example.com", "verify-ca", "/etc/ca.pem"), "verify-full", "/etc/ca.pem", "1"},
        {withTls("db.example.com", "verify-ca", "/etc/ca.pem", false), "verify-ca", "/etc/ca.pem", "0"},
        {withTls("10.0.0.7", "verify-ca", "/etc/ca.pem"), "verify-ca", "/etc/ca.pem", "0"},
        {withTls("::1", "verify-ca"), "verify-ca", system, "0"},
        // verify-full always checks the name; no root file means the system's trust store.
        {withTls("db.example.com", "verify-full"), "verify-full", system, "1"},
        {withTls("10.0.0.7", "verify-full", "", false), "verify-full", system, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.host + " " + c.settings.sslmode + " " + c.settings.sslrootcert);
        const TlsParams got = MapTls(c.settings, Account{"svc", ""});
        EXPECT_EQ(got.sslmode, c.mode);
        EXPECT_EQ(got.sslrootcert, c.rootCert);
        EXPECT_EQ(got.sslsni, c.sni);
    }
}

TEST(MapTls, ClientCertificate) {
    const testsupport::TempDir home;
    const Account account{"svc", home.Path().string()};
    Settings s = withTls("db.example.com", "require");

    // No default files: nothing is offered.
    TlsParams got = MapTls(s, account);
    EXPECT_EQ(got.sslcert, kNoFile);
    EXPECT_EQ(got.sslkey, kNoFile);

    // The default files in ~/.postgresql, once they exist.
    std::filesystem::create_directory(home.Path() / ".postgresql");
    std::ofstream(home.Path() / ".postgresql" / "postgresql.crt") << "cert";
    std::ofstream(home.Path() / ".postgresql" / "postgresql.key") << "key";
    got = MapTls(s, account);
    EXPECT_EQ(got.sslcert, (home.Path() / ".postgresql" / "postgresql.crt").string());
    EXPECT_EQ(got.sslkey, (home.Path() / ".postgresql" / "postgresql.key").string());

    // Named files win.
    s.sslcert = "/etc/client.crt";
    s.sslkey = "/etc/client.key";
    got = MapTls(s, account);
    EXPECT_EQ(got.sslcert, "/etc/client.crt");
    EXPECT_EQ(got.sslkey, "/etc/client.key");
}

TEST(IsIPAddress, Literals) {
    for (const char* host : {"127.0.0.1", "::1", "fe80::1%eth0", "2001:db8::7"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(IsIPAddress(host));
    }
    for (const char* host : {"localhost", "db.example.com", "127.0.0.1.nip.io", "", "[::1]"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(IsIPAddress(host));
    }
}

}  // namespace
}  // namespace pg
