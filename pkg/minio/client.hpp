// The service's handle on its bucket in the object store: made once at start-up, the bucket in place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "errors/error.hpp"
#include "s3/client.hpp"

namespace minio {

class Client {
public:
    std::unique_ptr<s3::Client> client;  // owned for the life of the process
    std::string bucketName;

    // Creates the bucket when the store says it is missing; logs "Created bucket: <name>" then.
    // Errors of the store come back unchanged. Used by NewClient alone.
    [[nodiscard]] errors::Result<void> ensureBucket();
};

// Makes the S3 client for `endpoint` (https when `useSSL`), signing with the two keys when both are set,
// and makes sure the bucket exists. Errors are wrapped with "failed to create MinIO client: " or
// "failed to ensure bucket exists: ", their cause kept (see errors::Error::Is).
[[nodiscard]] errors::Result<std::unique_ptr<Client>> NewClient(std::string_view endpoint, std::string_view accessKey,
                                                                std::string_view secretKey, std::string_view bucketName,
                                                                bool useSSL);

}  // namespace minio
