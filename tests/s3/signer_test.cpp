// AWS Signature Version 4 against AWS's published S3 examples, one case per folder under testdata/:
// the request, its canonical request, the string to sign, the signature and the Authorization value.
#include "s3/signer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "s3/canonical_request.hpp"
#include "s3/digest.hpp"
#include "s3/signing_key.hpp"
#include "support/process.hpp"

namespace {

const std::filesystem::path kTestData = S3_TESTDATA_DIR;

std::string readCase(const std::string& name, const std::string& file) {
    std::string text = testsupport::ReadFile(kTestData / name / file);
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "name: value" lines.
std::map<std::string, std::string> readContext(const std::string& name) {
    std::map<std::string, std::string> out;
    const std::string file = testsupport::ReadFile(kTestData / name / "context");
    std::string_view text = file;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            out[std::string(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
        }
        text = end == std::string_view::npos ? "" : text.substr(end + 1);
    }
    return out;
}

// The request file: a request line, header lines, a blank line and the body.
s3::Request readRequest(const std::string& name) {
    const std::string text = readCase(name, "request");
    s3::Request request;
    const auto headEnd = text.find("\n\n");
    std::string_view head(text.data(), headEnd == std::string::npos ? text.size() : headEnd);
    if (headEnd != std::string::npos) request.body = text.substr(headEnd + 2);

    const auto lineEnd = head.find('\n');
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, sp1));
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        request.query.emplace_back(std::string(pair.substr(0, eq)),
                                   eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
        query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
    }
    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const auto colon = line.find(':');
        // The value keeps its blanks: trimming them is the canonical form's business.
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
        rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    return request;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kTestData)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

std::vector<std::string> headerNames(const s3::Request& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        std::string lower;
        for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        names.push_back(lower);
    }
    return names;
}

std::chrono::system_clock::time_point parseAmzDate(std::string_view amzDate) {
    std::tm tm{};
    const std::string text(trimmed(amzDate));
    strptime(text.c_str(), "%Y%m%dT%H%M%SZ", &tm);
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

class SignerKnownAnswer : public testing::TestWithParam<std::string> {};

TEST_P(SignerKnownAnswer, MatchesPublishedValues) {
    const std::string& name = GetParam();
    const auto context = readContext(name);
    const s3::Request request = readRequest(name);
    const s3::Credentials credentials{context.at("access-key"), context.at("secret-key")};
    const std::string amzDate(trimmed(*request.Header("x-amz-date")));
    const std::string date = amzDate.substr(0, 8);
    const std::vector<std::string> signedHeaders = headerNames(request);

    const std::string canonical = s3::CanonicalRequest(request, signedHeaders);
    EXPECT_EQ(canonical, readCase(name, "canonical-request"));
    const std::string scope = s3::CredentialScope(date, context.at("region"), context.at("service"));
    const std::string toSign = s3::StringToSign(amzDate, scope, canonical);
    EXPECT_EQ(toSign, readCase(name, "string-to-sign"));
    const std::string key = s3::SigningKey(credentials.secretKey, date, context.at("region"), context.at("service"));
    EXPECT_EQ(s3::Signature(key, toSign), readCase(name, "signature"));
    EXPECT_EQ(
        s3::Authorization(request, signedHeaders, credentials, context.at("region"), context.at("service"), amzDate),
        readCase(name, "authorization"));

    // Where the example signs just what the service signs, Sign itself must give the published value.
    std::vector<std::string> sorted = signedHeaders;
    std::ranges::sort(sorted);
    if (sorted == std::vector<std::string>{"host", "x-amz-content-sha256", "x-amz-date"}) {
        s3::Request signedRequest = request;
        std::erase_if(signedRequest.headers, [](const auto& h) { return h.first == "x-amz-date"; });
        s3::Sign(signedRequest, credentials, context.at("region"), parseAmzDate(amzDate));
        EXPECT_EQ(signedRequest.Header("X-Amz-Date"), amzDate);
        EXPECT_EQ(signedRequest.Header("Authorization"), readCase(name, "authorization"));
    }
}

INSTANTIATE_TEST_SUITE_P(Aws, SignerKnownAnswer, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::ranges::replace(n, '-', '_');
                             return n;
                         });

TEST(Signer, AmzDateIsUtc) {
    EXPECT_EQ(s3::AmzDate(std::chrono::system_clock::from_time_t(1369353600)), "20130524T000000Z");
    EXPECT_EQ(s3::AmzDate(std::chrono::system_clock::from_time_t(1369353600 + 86399)), "20130524T235959Z");
}

TEST(Signer, DigestsMatchKnownValues) {
    EXPECT_EQ(s3::Sha256Hex(""), s3::kEmptySha256);
    // RFC 1321's "abc", and RFC 4231 test case 2 for HMAC-SHA-256.
    EXPECT_EQ(s3::Md5Base64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
    EXPECT_EQ(s3::HexEncode(s3::HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(s3::Base64Encode("ab"), "YWI=");
}

}  // namespace
