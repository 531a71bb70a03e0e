// Reading the answer to a location query.
#include "s3/location.hpp"

#include <pugixml.hpp>

#include "s3/error_response.hpp"
#include "s3/retry.hpp"
#include "s3/text.hpp"

namespace s3 {

namespace {

// A location answer's region: an empty one is the default region, "EU" the old name of eu-west-1.
std::string normalizeRegion(std::string_view region) {
    region = text::Trim(region);
    if (region.empty()) return std::string(kDefaultRegion);
    if (region == "EU") return "eu-west-1";
    return std::string(region);
}

// Error codes of a location query that still tell the region.
bool namesRegion(std::string_view code) {
    return code == "AccessDenied" || code == "InvalidRegion" || code == "AuthorizationHeaderMalformed";
}

}  // namespace

errors::Result<Location> ReadLocation(std::string_view bucket, const Response& answer, bool& retryable) {
    retryable = false;
    if (answer.status == 200) {
        pugi::xml_document doc;
        const auto parsed = doc.load_buffer(answer.body.data(), answer.body.size());
        if (!parsed || !doc.document_element()) {
            return errors::Fail(text::Concat("cannot read the location of bucket ", bucket, ": ", parsed.description()),
                                "InvalidLocationResponse");
        }
        std::string region = normalizeRegion(doc.document_element().child_value());
        if (!UsableRegion(region)) {
            return errors::Fail(
                text::Concat("cannot read the location of bucket ", bucket, ": the region holds a control character"),
                "InvalidLocationResponse");
        }
        return Location{.missing = false, .region = std::move(region)};
    }
    const ErrorResponse er = ParseErrorResponse(answer);
    if (er.code == "NoSuchBucket") return Location{.missing = true, .region = {}};
    if (namesRegion(er.code)) {
        return Location{.missing = false, .region = er.region.empty() ? std::string(kDefaultRegion) : er.region};
    }
    retryable = IsRetryableCode(er.code);
    return std::unexpected(er.ToError());
}

}  // namespace s3
