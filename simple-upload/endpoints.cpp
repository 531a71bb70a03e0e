// The two status endpoints, "/health" and "/upload".
#include "endpoints.hpp"

#include <cstdio>
#include <cstdlib>

#include "json/json.hpp"

namespace service {

namespace {

// Both endpoints call this first, so every answer, the 503 of "/upload" included, is JSON with a
// wildcard CORS origin.
void setCommonHeaders(http::Response& w) {
    w.header.Set("Content-Type", "application/json");
    w.header.Set("Access-Control-Allow-Origin", "*");
}

}  // namespace

std::string Rfc3339Local(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    // The snprintf results add up into n so the offset lands right after the 19-character
    // date-time. The 40-byte buffer holds those 19 characters, the longest suffix "+hh:mm" and the
    // terminator.
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // tm_gmtoff is in seconds east of UTC, truncated here to whole minutes: -19800 gives -330,
    // printed as "-05:30"; 3600 gives 60, printed as "+01:00".
    const long offset = local.tm_gmtoff / 60;
    if (offset == 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "Z");
    } else {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                           std::labs(offset) / 60, std::labs(offset) % 60);
    }
    return std::string(text, static_cast<std::size_t>(n));
}

// Each closure captures the handle pointers by value and only compares them with null, so the
// handles must outlive the mux.
void RegisterEndpoints(http::ServeMux& mux, const minio::Client* minio, const pg::DB* db) {
    mux.Handle("/health", [minio, db](http::Response& w, const http::Request&) {
        setCommonHeaders(w);
        w.body = json::Encode({
            {"status", std::string("healthy")},
            {"time", Rfc3339Local(std::time(nullptr))},
            {"minio", minio != nullptr},
            {"db", db != nullptr},
        });
    });
    mux.Handle("/upload", [minio](http::Response& w, const http::Request&) {
        setCommonHeaders(w);
        if (minio != nullptr) {
            w.status = 200;
            w.body = json::Encode({{"success", true}, {"message", std::string("Upload service ready")}});
        } else {
            w.status = 503;
            w.body = json::Encode({{"success", false}, {"message", std::string("Object storage not available")}});
        }
    });
}

}  // namespace service
