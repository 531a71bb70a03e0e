// The two status endpoints, "/health" and "/upload", as closures over the back-end handles.
#pragma once

#include <ctime>
#include <string>

#include "http/mux.hpp"

namespace minio {
class Client;
}
namespace pg {
class DB;
}

namespace service {

// Registers "/health" (reporting both handles) and "/upload" (reporting the object store).
// Only whether a handle is present is ever looked at; null means the back-end is absent.
void RegisterEndpoints(http::ServeMux& mux, const minio::Client* minio, const pg::DB* db);

// `when` in local time as RFC 3339 with whole seconds: "2026-12-15T13:05:40Z" at a zero
// offset, "2026-12-15T14:05:40+01:00" otherwise.
[[nodiscard]] std::string Rfc3339Local(std::time_t when);

}  // namespace service
