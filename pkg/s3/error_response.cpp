// Error answers of the store and transport failures as errors.
#include "s3/error_response.hpp"

#include <algorithm>
#include <array>
#include <pugixml.hpp>
#include <utility>

#include "s3/text.hpp"

namespace s3 {

namespace {

// StandardMessage scans this table from the front, so the order of entries does not matter. The
// array length must match the number of entries, and adding an entry without raising it will not
// compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kStandardMessages{{
    {"AccessDenied", "Access Denied."},
    {"AuthorizationHeaderMalformed", "The authorization header is malformed; the region is wrong."},
    {"BadDigest", "The Content-Md5 you specified did not match what we received."},
    {"BucketAlreadyExists",
     "The requested bucket name is not available. The bucket namespace is shared by all users of the system. "
     "Please select a different name and try again."},
    {"BucketAlreadyOwnedByYou", "Your previous request to create the named bucket succeeded and you already own it."},
    {"BucketNotEmpty", "The bucket you tried to delete is not empty."},
    {"ExpiredToken", "The provided token has expired."},
    {"InternalError", "We encountered an internal error, please try again."},
    {"InvalidAccessKeyId", "The access key ID you provided does not exist in our records."},
    {"InvalidBucketName", "The specified bucket is not valid."},
    {"InvalidDigest", "The Content-Md5 you specified is not valid."},
    {"InvalidRegion", "Region does not match."},
    {"MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema."},
    {"MethodNotAllowed", "The specified method is not allowed against this resource."},
    {"MissingContentLength", "You must provide the Content-Length HTTP header."},
    {"NoSuchBucket", "The specified bucket does not exist."},
    {"NoSuchKey", "The specified key does not exist."},
    {"NotImplemented", "A header you provided implies functionality that is not implemented."},
    {"RequestTimeTooSkewed", "The difference between the request time and the server's time is too large."},
    {"RequestTimeout",
     "Your socket connection to the server was not read from or written to within the timeout period."},
    {"SignatureDoesNotMatch",
     "The request signature we calculated does not match the signature you provided. Check your key and signing "
     "method."},
    {"SlowDown", "Reduce your request rate."},
}};

// Code and message of an answer whose body says nothing readable.
std::pair<std::string, std::string> fromStatus(const Response& response) {
    // Only these three statuses get fixed texts. Every other status falls through and is described
    // by its own status line.
    switch (response.status) {
        case 403:
            return {"AccessDenied", "Access Denied."};
        case 404:
            return {"NoSuchBucket", "The specified bucket does not exist."};
        case 409:
            return {"Conflict", "Bucket not empty."};
        default:
            break;
    }
    // The code is the reason phrase with its spaces dropped, so "Service Unavailable" gives
    // "ServiceUnavailable". Only ' ' is removed; tabs stay.
    std::string code;
    for (const char c : response.reason) {
        if (c != ' ') code.push_back(c);
    }
    // With no reason phrase, the code is made from the number, so 503 gives "Status503".
    if (code.empty()) code = text::Concat("Status", std::to_string(response.status));
    // The message is the status line, for example "503 Service Unavailable", or just "503" without
    // a reason. It is never empty, so this path never needs the standard-message fallback.
    std::string line = std::to_string(response.status);
    if (!response.reason.empty()) line.append(" ").append(response.reason);
    return {std::move(code), std::move(line)};
}

}  // namespace

bool UsableRegion(std::string_view region) {
    // The cast to unsigned char keeps bytes 0x80 and above (UTF-8 letters) from reading as
    // negative and being rejected. An empty region has no bad byte and counts as usable.
    return std::ranges::none_of(region, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string_view StandardMessage(std::string_view code) {
    // The returned view points into the static table, so it stays valid for the whole program.
    for (const auto& [key, message] : kStandardMessages) {
        if (key == code) return message;
    }
    return {};
}

ErrorResponse ParseErrorResponse(const Response& response) {
    ErrorResponse er;
    er.status = response.status;

    pugi::xml_document doc;
    // A body counts as readable only if it is non-empty, parses as XML and has a root element
    // named Error. Well-formed XML with any other root falls back to the status.
    const bool readable = !response.body.empty() && doc.load_buffer(response.body.data(), response.body.size()) &&
                          std::string_view(doc.document_element().name()) == "Error";
    if (readable) {
        const pugi::xml_node root = doc.document_element();
        // A missing Code or Message child gives an empty text here. An empty message is filled in
        // further down.
        er.code = root.child("Code").text().get();
        er.message = root.child("Message").text().get();
        er.region = text::Trim(root.child("Region").text().get());
        // A Region with a control character is dropped, so the header below gets its chance.
        if (!UsableRegion(er.region)) er.region.clear();
    } else {
        std::tie(er.code, er.message) = fromStatus(response);
    }
    if (er.region.empty()) {
        // The header is trimmed and checked just as the Region element is. It is consulted only
        // when the body gave no usable region.
        if (const auto header = response.Header("x-amz-bucket-region"); header && UsableRegion(text::Trim(*header))) {
            er.region = text::Trim(*header);
        }
    }
    // These headers win over both the XML body and the status-derived texts.
    if (const auto code = response.Header("x-minio-error-code")) er.code = *code;
    if (const auto desc = response.Header("x-minio-error-desc")) er.message = *desc;
    // For example, code "NoSuchKey" with no message takes the table text. An unknown code "Foo"
    // gets "Error response code Foo.".
    if (er.message.empty()) {
        const std::string_view standard = StandardMessage(er.code);
        er.message = standard.empty() ? text::Concat("Error response code ", er.code, ".") : std::string(standard);
    }
    return er;
}

errors::Error TransportError(std::string_view method, std::string_view url, const TransportFailure& failure) {
    // In this case the code is kept from the failure, and the method and cause are left out of the
    // text.
    if (failure.endOfFile) {
        return errors::Error::New(text::Concat("Connection closed by foreign host ", url, ". Retry again."),
                                  failure.code);
    }
    std::string name = text::ToLower(method);
    if (!name.empty()) name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return errors::Error::New(text::Concat(name, " \"", url, "\": ", failure.cause), failure.code);
}

}  // namespace s3
