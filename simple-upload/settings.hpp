// The service's settings: environment variables, each read once at its step of start-up.
#pragma once

#include <string>
#include <string_view>

namespace service {

// The variable's value, or `fallback` when it is unset or empty.
[[nodiscard]] std::string Setting(const char* name, std::string_view fallback = {});

struct ObjectStoreSettings {
    std::string endpoint;
    std::string accessKey;
    std::string secretKey;
    std::string bucketName;
    bool useSSL = false;
};

// MINIO_ENDPOINT, MINIO_ACCESS_KEY, MINIO_SECRET_KEY, MINIO_BUCKET and MINIO_USE_SSL, in
// this order, with their defaults. The keys have none: without them requests go unsigned.
[[nodiscard]] ObjectStoreSettings ReadObjectStoreSettings();

}  // namespace service
