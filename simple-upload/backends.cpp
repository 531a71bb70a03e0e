// The two back-end checks of start-up. A back-end that fails is one warning, never fatal.
#include "backends.hpp"

#include "logging/logging.hpp"

namespace service {

std::unique_ptr<pg::DB> CheckDatabase() {
    const std::string dbURL = Setting("DATABASE_URL");
    if (dbURL.empty()) {
        return nullptr;
    }
    std::unique_ptr<pg::DB> dbConn = pg::DB::Open(dbURL);
    if (const auto pinged = dbConn->Ping(); !pinged) {
        // The database layer masks any password that its error texts quote.
        logging::Print("Warning: PostgreSQL ping failed: " + pinged.error().Text());
        return nullptr;
    }
    logging::Print("\u2705 PostgreSQL connected successfully");
    return dbConn;
}

std::unique_ptr<minio::Client> ConnectObjectStore(const ObjectStoreSettings& store) {
    logging::Print("\U0001F527 Attempting to connect to MinIO at " + store.endpoint);
    auto mClient = minio::NewClient(store.endpoint, store.accessKey, store.secretKey, store.bucketName, store.useSSL);
    if (!mClient) {
        logging::Print("Warning: MinIO not available at " + store.endpoint +
                       ", continuing without object storage: " + mClient.error().Text());
        return nullptr;
    }
    logging::Print("\u2705 MinIO connected successfully");
    return std::move(*mClient);
}

}  // namespace service
