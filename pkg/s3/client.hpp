// The S3 client: whether a bucket exists, and its creation, with the attempts and regions these need.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "s3/endpoint.hpp"
#include "s3/location.hpp"
#include "s3/signer.hpp"
#include "s3/transport.hpp"

namespace s3 {

struct Options {
    Credentials credentials;  // requests go unsigned when either key is empty
    bool secure = false;      // https instead of http
    TransportLimits limits;
    // The random factor in (0, 1] applied to every wait between attempts; RandomFactor when empty.
    std::function<double()> jitter;
};

// Addresses buckets path-style (scheme://host[:port]/bucket/). Safe to share between threads.
class Client {
public:
    // Checks the endpoint and prepares the transport; sends nothing.
    [[nodiscard]] static errors::Result<std::unique_ptr<Client>> New(std::string_view endpoint, Options options);

    // True when the bucket exists, false when the store says it does not. Learns and keeps the bucket's
    // region first (the location query) unless it is known already.
    [[nodiscard]] errors::Result<bool> BucketExists(std::string_view bucketName);

    // Creates the bucket in the store's default region; once more in the region the store names when it
    // answers AuthorizationHeaderMalformed. Only a 200 answer is success.
    [[nodiscard]] errors::Result<void> MakeBucket(std::string_view bucketName);

    // The region kept for `bucketName`, if one was learned.
    [[nodiscard]] std::optional<std::string> BucketRegion(std::string_view bucketName) const;

    [[nodiscard]] const Endpoint& GetEndpoint() const { return endpoint_; }

private:
    // A request that got no answer, and whether another attempt may help.
    struct Failure {
        errors::Error error;
        bool retryable = false;
    };

    Client(Endpoint endpoint, Options options, std::unique_ptr<Transport> transport);

    errors::Result<Location> locate(std::string_view bucket, bool& retryable);
    std::expected<Response, Failure> send(Request request, std::string_view region);
    errors::Result<void> putBucket(std::string_view bucket, std::string_view region, std::string& namedRegion);
    void waitBeforeNext(std::chrono::steady_clock::time_point attemptStart, int attempt);
    void rememberRegion(std::string_view bucket, std::string region);

    Endpoint endpoint_;
    Options options_;
    std::unique_ptr<Transport> transport_;
    mutable std::shared_mutex regionsMutex_;
    std::map<std::string, std::string, std::less<>> regions_;
};

}  // namespace s3
