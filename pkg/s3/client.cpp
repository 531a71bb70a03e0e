// The S3 client: whether a bucket exists, and its creation.
#include "s3/client.hpp"

#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "s3/bucket_name.hpp"
#include "s3/digest.hpp"
#include "s3/error_response.hpp"
#include "s3/location.hpp"
#include "s3/retry.hpp"
#include "s3/text.hpp"
#include "s3/user_agent.hpp"

namespace s3 {

namespace {

// Path-style addressing: the bucket is the first path segment, with a trailing "/".
std::string bucketPath(std::string_view bucket) {
    return text::Concat("/", bucket, "/");
}

// Written raw and without an XML declaration, so the body is a single line. Its exact bytes feed
// Content-Md5 and X-Amz-Content-Sha256, so it is built once per PUT.
std::string createBucketConfiguration(std::string_view region) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("CreateBucketConfiguration");
    root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
    root.append_child("LocationConstraint").text() = std::string(region).c_str();
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

}  // namespace

Client::Client(Endpoint endpoint, Options options, std::unique_ptr<Transport> transport)
    : endpoint_(std::move(endpoint)), options_(std::move(options)), transport_(std::move(transport)) {}

errors::Result<std::unique_ptr<Client>> Client::New(std::string_view endpoint, Options options) {
    auto parsed = ParseEndpoint(endpoint, options.secure);
    if (!parsed) return std::unexpected(parsed.error());
    auto transport = Transport::New(options.secure, options.limits, UserAgent());
    if (!transport) return std::unexpected(transport.error());
    // Filled here so that waitBeforeNext can always call jitter without checking for empty.
    if (!options.jitter) options.jitter = RandomFactor;
    // Built with new because the constructor is private.
    return std::unique_ptr<Client>(new Client(std::move(*parsed), std::move(options), std::move(*transport)));
}

std::optional<std::string> Client::BucketRegion(std::string_view bucketName) const {
    // Readers share the lock. The region is returned by copy, so nothing points into the map once
    // the lock is released.
    const std::shared_lock lock(regionsMutex_);
    const auto it = regions_.find(bucketName);
    if (it == regions_.end()) return std::nullopt;
    return it->second;
}

void Client::rememberRegion(std::string_view bucket, std::string region) {
    const std::unique_lock lock(regionsMutex_);
    // A later region replaces the one kept before, as when MakeBucket succeeds in a region the
    // store named.
    regions_.insert_or_assign(std::string(bucket), std::move(region));
}

void Client::waitBeforeNext(std::chrono::steady_clock::time_point attemptStart, int attempt) {
    // The wait counts from the start of the attempt, so time already spent on it is subtracted. An
    // attempt that ran past the wait sleeps not at all.
    std::this_thread::sleep_until(attemptStart + RetryWait(attempt, options_.jitter()));
}

std::expected<Response, Client::Failure> Client::send(Request request, std::string_view region) {
    // `request` is a copy for each call, so Host is added exactly once per attempt. Every attempt
    // is also signed afresh with the current time.
    request.headers.insert(request.headers.begin(), {"Host", endpoint_.hostHeader});
    const Credentials& credentials = options_.credentials;
    if (credentials.Signs()) {
        Sign(request, credentials, region, std::chrono::system_clock::now());
    } else {
        // Unsigned requests do not send the payload-hash header at all.
        std::erase_if(request.headers,
                      [](const auto& h) { return text::EqualsIgnoreCase(h.first, "X-Amz-Content-Sha256"); });
    }
    const std::string url = RequestUrl(endpoint_.baseUrl, request);
    auto answer = transport_->RoundTrip(request, url);
    if (!answer) {
        return std::unexpected(Failure{TransportError(request.method, url, answer.error()), answer.error().retryable});
    }
    return std::move(*answer);
}

errors::Result<Location> Client::locate(std::string_view bucket, bool& retryable) {
    retryable = false;
    Request get{.method = "GET", .path = bucketPath(bucket), .query = {{"location", ""}}, .headers = {}, .body = {}};
    // GET and HEAD carry no body, so the fixed empty-payload hash is set without hashing.
    get.SetHeader("X-Amz-Content-Sha256", std::string(kEmptySha256));
    // The bucket's region is not known yet, so the location query is signed for the default
    // region.
    auto answer = send(std::move(get), kDefaultRegion);
    // A location query that got no answer is not tried again.
    if (!answer) return std::unexpected(answer.error().error);
    // ReadLocation alone decides whether a failed answer may be tried again.
    return ReadLocation(bucket, *answer, retryable);
}

errors::Result<bool> Client::BucketExists(std::string_view bucketName) {
    if (auto valid = CheckBucketName(bucketName, BucketNameRule::kLookup); !valid) {
        return std::unexpected(valid.error());
    }
    std::optional<errors::Error> last;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::string> region = BucketRegion(bucketName);
        // The location query is part of the first attempt, and of later ones only while it fails with a
        // code that is tried again.
        if (!region) {
            bool retryable = false;
            auto location = locate(bucketName, retryable);
            if (!location) {
                if (!retryable) return std::unexpected(location.error());
                last = location.error();
                waitBeforeNext(start, attempt);
                continue;
            }
            // A bucket the location query reports missing ends the check without a HEAD.
            if (location->missing) return false;
            // Kept so that later calls, and later attempts of this one, skip the location query.
            rememberRegion(bucketName, location->region);
            region = location->region;
        }

        Request head{.method = "HEAD", .path = bucketPath(bucketName), .query = {}, .headers = {}, .body = {}};
        head.SetHeader("X-Amz-Content-Sha256", std::string(kEmptySha256));
        auto answer = send(std::move(head), *region);
        if (!answer) {
            if (!answer.error().retryable) return std::unexpected(answer.error().error);
            last = answer.error().error;
        } else if (answer->status == 200) {
            return true;
        } else {
            const ErrorResponse er = ParseErrorResponse(*answer);
            if (er.code == "NoSuchBucket") return false;
            // Tried again when either the code or the status is retryable. Otherwise the error is
            // returned at once.
            if (!IsRetryableCode(er.code) && !IsRetryableStatus(er.status)) return std::unexpected(er.ToError());
            last = er.ToError();
        }
        waitBeforeNext(start, attempt);
    }
    return std::unexpected(*last);
}

errors::Result<void> Client::putBucket(std::string_view bucket, std::string_view region, std::string& namedRegion) {
    Request put{.method = "PUT", .path = bucketPath(bucket), .query = {}, .headers = {}, .body = {}};
    // The default region takes no location constraint; any other is named in the body.
    if (region == kDefaultRegion) {
        put.SetHeader("X-Amz-Content-Sha256", "UNSIGNED-PAYLOAD");
    } else {
        put.body = createBucketConfiguration(region);
        put.SetHeader("Content-Md5", Md5Base64(put.body));
        put.SetHeader("X-Amz-Content-Sha256", Sha256Hex(put.body));
    }

    std::optional<errors::Error> last;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        // `put` is copied into each send, so the prepared headers and body stay unchanged across
        // attempts.
        auto answer = send(put, region);
        if (!answer) {
            if (!answer.error().retryable) return std::unexpected(answer.error().error);
            last = answer.error().error;
        } else if (answer->status == 200) {
            return {};
        } else {
            const ErrorResponse er = ParseErrorResponse(*answer);
            if (!IsRetryableCode(er.code) && !IsRetryableStatus(er.status)) {
                // The store's region is copied out only on this final, non-retryable path, and
                // MakeBucket reads it.
                if (er.code == "AuthorizationHeaderMalformed") namedRegion = er.region;
                return std::unexpected(er.ToError());
            }
            last = er.ToError();
        }
        waitBeforeNext(start, attempt);
    }
    return std::unexpected(*last);
}

errors::Result<void> Client::MakeBucket(std::string_view bucketName) {
    if (auto valid = CheckBucketName(bucketName, BucketNameRule::kCreation); !valid) return valid;
    std::string region(kDefaultRegion);
    std::string namedRegion;
    auto created = putBucket(bucketName, region, namedRegion);
    // At most one more PUT. A second AuthorizationHeaderMalformed is returned as the result.
    if (!created && !namedRegion.empty()) {
        region = namedRegion;
        namedRegion.clear();
        created = putBucket(bucketName, region, namedRegion);
    }
    if (!created) return created;
    // Whichever region the bucket was created in is remembered, so BucketExists can skip the
    // location query.
    rememberRegion(bucketName, std::move(region));
    return {};
}

}  // namespace s3
