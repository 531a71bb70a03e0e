// Fuzzes the reading of the store's answers: error answers (XML body, status, x-minio-* headers)
// and location answers. An input is written like an HTTP answer: "<status> <reason>", header
// lines "Name: value", an empty line, then the body.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "s3/error_response.hpp"
#include "s3/location.hpp"
#include "s3/request.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::string_view nextLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

s3::Response readAnswer(std::string_view input) {
    s3::Response answer;
    std::string_view rest = input;
    const std::string_view statusLine = nextLine(rest);
    const std::size_t blank = statusLine.find(' ');
    const std::string_view code = statusLine.substr(0, blank);
    std::from_chars(code.data(), code.data() + code.size(), answer.status);
    if (blank != std::string_view::npos) answer.reason = statusLine.substr(blank + 1);
    while (!rest.empty()) {
        const std::string_view line = nextLine(rest);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        answer.headers.emplace_back(line.substr(0, colon), value);
    }
    answer.body = rest;
    return answer;
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void checkErrorResponse(const s3::Response& answer) {
    const s3::ErrorResponse er = s3::ParseErrorResponse(answer);
    require(er.status == answer.status, "the status is kept");
    require(!er.message.empty(), "every error answer is told by a message");
    if (const auto code = answer.Header("x-minio-error-code")) require(er.code == *code, "x-minio-error-code wins");
    if (const auto desc = answer.Header("x-minio-error-desc"); desc && !desc->empty()) {
        require(er.message == *desc, "x-minio-error-desc wins");
    }
    // A region named by an error answer may be signed for, as the creation's second try does.
    require(std::ranges::none_of(er.region, isControl), "a named region holds no control character");
    require(er.region.empty() || (!isBlank(er.region.front()) && !isBlank(er.region.back())),
            "a named region is trimmed");
    const errors::Error error = er.ToError();
    require(error.Text() == er.message && error.Code() == er.code, "the error carries message and code");
}

void checkLocation(const s3::Response& answer) {
    bool retryable = true;
    const auto location = s3::ReadLocation("legal-documents", answer, retryable);
    if (!location) {
        require(!location.error().Text().empty(), "a location error has a text");
        require(!retryable || answer.status != 200, "a 200 answer that cannot be read is not tried again");
        return;
    }
    require(!retryable, "a location found is not tried again");
    if (location->missing) {
        require(answer.status != 200, "only an error answer says the bucket is missing");
        return;
    }
    // The region is signed for and kept per bucket: never empty, never padded, and never with a
    // control character, since it goes into the Authorization header as it is.
    require(!location->region.empty(), "a found region is not empty");
    require(std::ranges::none_of(location->region, isControl), "a found region holds no control character");
    require(!isBlank(location->region.front()) && !isBlank(location->region.back()), "a found region is trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const s3::Response answer = readAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    checkErrorResponse(answer);
    checkLocation(answer);
    return 0;
}
