// The service's handle on its bucket in the object store.
#include "minio/client.hpp"

#include "logging/logging.hpp"

namespace minio {

errors::Result<void> Client::ensureBucket() {
    // An error from asking whether the bucket exists is returned as it is.
    const auto exists = client->BucketExists(bucketName);
    if (!exists) return std::unexpected(exists.error());
    // An existing bucket means nothing is created or logged.
    if (*exists) return {};
    // A failure to create the bucket comes back unchanged, and nothing is logged.
    if (auto made = client->MakeBucket(bucketName); !made) return made;
    logging::Print("Created bucket: " + bucketName);
    return {};
}

errors::Result<std::unique_ptr<Client>> NewClient(std::string_view endpoint, std::string_view accessKey,
                                                  std::string_view secretKey, std::string_view bucketName,
                                                  bool useSSL) {
    s3::Options options;
    options.credentials = {.accessKey = std::string(accessKey), .secretKey = std::string(secretKey)};
    options.secure = useSSL;
    auto s3Client = s3::Client::New(endpoint, std::move(options));
    if (!s3Client) return std::unexpected(s3Client.error().Wrap("failed to create MinIO client: "));

    // Both fields are set before ensureBucket runs, because it reads them.
    auto result = std::make_unique<Client>();
    result->client = std::move(*s3Client);
    result->bucketName = std::string(bucketName);
    // On failure the new client is destroyed along with its S3 client.
    if (auto ensured = result->ensureBucket(); !ensured) {
        return std::unexpected(ensured.error().Wrap("failed to ensure bucket exists: "));
    }
    return result;
}

}  // namespace minio
