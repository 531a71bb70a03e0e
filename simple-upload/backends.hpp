// The two back-end checks of start-up: each yields its handle, or null and one warning line.
#pragma once

#include <memory>

#include "minio/client.hpp"
#include "pg/db.hpp"
#include "settings.hpp"

namespace service {

// Reads DATABASE_URL; when set, pings the database once and keeps the handle on success.
// Nothing is logged when it is unset.
[[nodiscard]] std::unique_ptr<pg::DB> CheckDatabase();

// Connects to the object store and makes sure its bucket exists.
[[nodiscard]] std::unique_ptr<minio::Client> ConnectObjectStore(const ObjectStoreSettings& store);

}  // namespace service
