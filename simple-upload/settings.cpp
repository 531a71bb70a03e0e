// The service's settings: environment variables, each read once at its step of start-up.
#include "settings.hpp"

#include <cstdlib>

namespace service {

std::string Setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::string(fallback);
    }
    return value;
}

ObjectStoreSettings ReadObjectStoreSettings() {
    ObjectStoreSettings s;
    s.endpoint = Setting("MINIO_ENDPOINT", "localhost:9000");
    s.accessKey = Setting("MINIO_ACCESS_KEY");
    s.secretKey = Setting("MINIO_SECRET_KEY");
    s.bucketName = Setting("MINIO_BUCKET", "legal-documents");
    // Only the exact lower-case word turns TLS on; "TRUE", "1" or "yes" do not.
    s.useSSL = Setting("MINIO_USE_SSL") == "true";
    return s;
}

}  // namespace service
