// Endpoint parsing and checking: the base address, default ports, and the texts of each refusal.
#include "s3/endpoint.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Table-driven tests of s3::ParseEndpoint and s3::IsValidDomain. Each Row gives an endpoint text,
// whether TLS is wanted, and either the expected base URL or the expected refusal. Accepted rows
// must have baseUrl equal to scheme + "://" + hostHeader, with a port equal to the scheme's
// default (80 plain, 443 TLS) dropped and any other port kept, even 80 under TLS. A refusal whose
// expected text starts with "parse " is matched by prefix and must carry code InvalidURL; every
// other refusal must match in full and carry InvalidEndpoint.
struct Row {
    std::string endpoint;
    bool secure;
    std::string baseUrl;  // when accepted
    std::string error;    // when refused: the whole text, or its start for a parse failure
};

// A bad-host refusal reads "Endpoint: ", then the endpoint as given, then this tail, so for the
// empty endpoint the tail follows "Endpoint: " directly.
const std::string kBadHost = " does not follow ip address or domain name standards.";
const std::string kPaths = "Endpoint url cannot have fully qualified paths.";

TEST(Endpoint, AcceptsHostsAndLeavesDefaultPortsOut) {
    const Row rows[] = {
        {"localhost:9000", false, "http://localhost:9000", ""},
        {"localhost", false, "http://localhost", ""},
        {"localhost", true, "https://localhost", ""},
        {"localhost:80", false, "http://localhost", ""},
        {"localhost:443", true, "https://localhost", ""},
        {"localhost:80", true, "https://localhost:80", ""},
        {"localhost:443", false, "http://localhost:443", ""},
        {"localhost:", false, "http://localhost", ""},
        {"minio.example.com:9000/", false, "http://minio.example.com:9000", ""},
        {"minio.example.com.", true, "https://minio.example.com.", ""},
        {"my_host-1.internal:9000", false, "http://my_host-1.internal:9000", ""},
        {"127.0.0.1:9000", false, "http://127.0.0.1:9000", ""},
        {"[::1]:9000", false, "http://[::1]:9000", ""},
        {"[::1]", true, "https://[::1]", ""},
        {"[2001:db8::7]:443", true, "https://[2001:db8::7]", ""},
    };
    for (const auto& row : rows) {
        // The trace marks TLS rows, because the same endpoint text appears with both settings and
        // gives different results.
        SCOPED_TRACE(row.endpoint + (row.secure ? " (TLS)" : ""));
        const auto ep = s3::ParseEndpoint(row.endpoint, row.secure);
        // ASSERT ends this row before ep-> is read on a refusal, and the streamed text shows why
        // it was refused.
        ASSERT_TRUE(ep.has_value()) << ep.error().Text();
        EXPECT_EQ(ep->baseUrl, row.baseUrl);
        // The host header follows the same default-port rule as the base URL: plain "localhost:80"
        // gives "localhost", while "localhost:80" with TLS keeps ":80".
        EXPECT_EQ(ep->scheme + "://" + ep->hostHeader, row.baseUrl);
    }
}

// The port to connect to always holds a number, unlike baseUrl: 80 or 443 by scheme when none is
// written. host keeps the IPv6 brackets but drops the port.
TEST(Endpoint, ConnectsToTheGivenOrDefaultPort) {
    EXPECT_EQ(s3::ParseEndpoint("localhost", false)->port, 80);
    EXPECT_EQ(s3::ParseEndpoint("localhost", true)->port, 443);
    EXPECT_EQ(s3::ParseEndpoint("localhost:9000", true)->port, 9000);
    EXPECT_EQ(s3::ParseEndpoint("[::1]:9001", false)->host, "[::1]");
}

TEST(Endpoint, RefusesWithTheExactTexts) {
    // A name of 256 characters is refused and one of 255 is accepted, which pins the length limit
    // between them.
    const std::string longName(256, 'a');
    const std::string longestName(255, 'a');
    const Row rows[] = {
        {"http://localhost:9000", false, "", kPaths},
        {"https://localhost:9000", true, "", kPaths},
        {"localhost:9000/bucket", false, "", kPaths},
        {"localhost:9000/?x=1", false, "", kPaths},
        {"localhost:9000?x=1", false, "", kPaths},
        {"", false, "", "Endpoint: " + kBadHost},
        {"-minio:9000", false, "", "Endpoint: -minio:9000" + kBadHost},
        {"minio-:9000", false, "", "Endpoint: minio-:9000" + kBadHost},
        {"_minio", false, "", "Endpoint: _minio" + kBadHost},
        {"minio_", false, "", "Endpoint: minio_" + kBadHost},
        {".minio", false, "", "Endpoint: .minio" + kBadHost},
        {"mi!nio:9000", false, "", "Endpoint: mi!nio:9000" + kBadHost},
        {"user@minio:9000", false, "", "Endpoint: user@minio:9000" + kBadHost},
        {"[zz]:9000", false, "", "Endpoint: [zz]:9000" + kBadHost},
        {":9000", false, "", "Endpoint: :9000" + kBadHost},
        {longName, false, "", "Endpoint: " + longName + kBadHost},
        {longestName, false, "http://" + longestName, ""},
        {"localhost:abc", false, "", "parse \"http://localhost:abc\": invalid port \":abc\" after host"},
        {"localhost:99999", false, "", "parse \"http://localhost:99999\": invalid port"},
        {"local host:9000", false, "", "parse \"http://local host:9000\": invalid character"},
        {"[::1:9000", false, "", "parse \"http://[::1:9000\": missing ']'"},
        {"minio\x01:9000", false, "", "parse \"http://minio\x01:9000\": invalid control character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("endpoint \"" + row.endpoint + "\"");
        const auto ep = s3::ParseEndpoint(row.endpoint, row.secure);
        // An empty error marks a row that must be accepted, so the 255-character boundary can sit
        // in this refusal table.
        if (row.error.empty()) {
            ASSERT_TRUE(ep.has_value()) << ep.error().Text();
            EXPECT_EQ(ep->baseUrl, row.baseUrl);
            continue;
        }
        // On an unexpected acceptance, the streamed baseUrl shows what was made of the endpoint.
        ASSERT_FALSE(ep.has_value()) << ep->baseUrl;
        // Parse failures are compared by prefix only, since their text may go on past what the row
        // gives, as for "invalid port" with "localhost:99999".
        if (row.error.starts_with("parse ")) {
            EXPECT_TRUE(ep.error().Text().starts_with(row.error)) << ep.error().Text();
            EXPECT_EQ(ep.error().Code(), "InvalidURL");
        } else {
            EXPECT_EQ(ep.error().Text(), row.error);
            EXPECT_EQ(ep.error().Code(), "InvalidEndpoint");
        }
    }
}

// Blanks around the name are trimmed before judging: "  minio.local " passes, an all-blank text
// leaves nothing and fails, and " -minio" fails on its leading hyphen.
TEST(Endpoint, DomainRuleTrimsBlanks) {
    EXPECT_TRUE(s3::IsValidDomain("  minio.local "));
    EXPECT_FALSE(s3::IsValidDomain("   "));
    EXPECT_FALSE(s3::IsValidDomain(" -minio"));
}

}  // namespace
