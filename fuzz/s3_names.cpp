// Fuzzes the checks made before anything is sent to the store: the endpoint, the domain-name
// rule and the two bucket-name rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "s3/bucket_name.hpp"
#include "s3/endpoint.hpp"

namespace {

// Aborts so that the fuzzer records a crash, after printing which property broke; every check
// below goes through it.
void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The cast to unsigned char keeps bytes from 0x80 up out of the first test, since a signed char
// would be negative and so below 0x20.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

void checkEndpoint(std::string_view input, bool secure) {
    const auto endpoint = s3::ParseEndpoint(input, secure);
    if (!endpoint) {
        require(!endpoint.error().Text().empty(), "an endpoint error has a text");
        return;
    }
    // The expected scheme comes only from the flag, which is why the entry point checks the same
    // input once as plain HTTP and once as HTTPS.
    const std::string_view scheme = secure ? "https" : "http";
    require(endpoint->scheme == scheme, "the scheme follows the TLS flag");
    require(!endpoint->host.empty(), "a parsed endpoint has a host");
    require(endpoint->host.find('/') == std::string::npos, "the host holds no '/'");
    // The host goes into the Host header and the URL as it is.
    require(std::ranges::none_of(endpoint->hostHeader, [](char c) { return isControl(c) || c == ' '; }),
            "the Host header holds no blank or control character");
    require(endpoint->port >= 0 && endpoint->port <= 65535, "the port is within 0 to 65535");
    // Port 443 with TLS, or 80 without it, is left out of the Host header; port 9000 without TLS
    // must give the host followed by ":9000".
    const bool defaultPort = endpoint->port == (secure ? 443 : 80);
    require(
        endpoint->hostHeader == (defaultPort ? endpoint->host : endpoint->host + ":" + std::to_string(endpoint->port)),
        "the Host header leaves out only the scheme's own port");
    require(endpoint->baseUrl == std::string(scheme) + "://" + endpoint->hostHeader,
            "the base address is scheme, \"://\" and the Host header");
    // What parsed once parses again, to the same.
    const auto again = s3::ParseEndpoint(endpoint->hostHeader, secure);
    // Parsing the Host header again must give the same base address and port, so a Host header
    // that parses to something else fails here.
    require(again && again->baseUrl == endpoint->baseUrl && again->port == endpoint->port,
            "the Host header parses back to the same endpoint");
}

void checkBucketName(std::string_view name) {
    const auto lookup = s3::CheckBucketName(name, s3::BucketNameRule::kLookup);
    const auto creation = s3::CheckBucketName(name, s3::BucketNameRule::kCreation);
    // Both results go through the same loop by pointer: each accepted name has 3 to 63 bytes and
    // no "..", and each refusal carries the code InvalidBucketName.
    for (const auto* result : {&lookup, &creation}) {
        if (*result) {
            require(name.size() >= 3 && name.size() <= 63, "an accepted name has 3 to 63 bytes");
            require(name.find("..") == std::string_view::npos, "an accepted name has no \"..\"");
        } else {
            require(result->error().Code() == "InvalidBucketName", "a refused name has the code InvalidBucketName");
        }
    }
    // Creation is the stricter rule: lookup must accept whatever creation accepts, and creation
    // accepts only lower-case letters, digits, '.' and '-'.
    if (creation) {
        require(lookup.has_value(), "a name fit for creation is fit for the existence question");
        require(
            std::ranges::all_of(
                name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }),
            "a name fit for creation has only lower-case letters, digits, '.' and '-'");
    }
    // Both rules refuse for the same reason up to the character rule.
    if (!lookup && !creation && lookup.error().Text() != "Bucket name contains invalid characters") {
        // When both rules refuse and lookup's reason is not the character rule, the two texts must
        // be equal.
        require(lookup.error().Text() == creation.error().Text(), "the rules agree before the character rule");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkEndpoint(input, false);
    checkEndpoint(input, true);
    // The domain properties are checked only for inputs that IsValidDomain accepts; an empty or
    // all-whitespace input would make trimmed npos.
    if (s3::IsValidDomain(input)) {
        const auto trimmed = input.find_first_not_of(" \t\n\v\f\r");
        require(trimmed != std::string_view::npos, "a valid domain is not blank");
        require(input.find_first_of("`~!@#$%^&*()+={}[]|\\\"';:><?/") == std::string_view::npos,
                "a valid domain holds none of the refused characters");
    }
    checkBucketName(input);
    return 0;
}
