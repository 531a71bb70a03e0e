// "/health" and "/upload" as the router hands them out: statuses, headers and exact bodies.
#include "endpoints.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "support/time_zone.hpp"

namespace {

// Only presence is looked at, so any non-null address stands for a present handle.
const char kHandle = 0;
const auto* const kSomeStore = reinterpret_cast<const minio::Client*>(&kHandle);
const auto* const kSomeDb = reinterpret_cast<const pg::DB*>(&kHandle);

http::Response serve(const http::ServeMux& mux, std::string_view method, std::string_view path) {
    http::Response response;
    mux.Serve(response, http::Request{method, path, path});
    return response;
}

TEST(TimeZone, Rfc3339LocalWritesZOnlyAtZeroOffset) {
    testsupport::ScopedTimeZone zone("UTC0");
    const std::time_t when = 1781521200;  // 2026-06-15 11:00:00 UTC
    struct Row {
        const char* tz;
        const char* text;
    };
    const Row rows[] = {
        {"UTC0", "2026-06-15T11:00:00Z"},
        {"<+0545>-05:45", "2026-06-15T16:45:00+05:45"},
        {"<-0330>03:30", "2026-06-15T07:30:00-03:30"},
        {"<-12>12", "2026-06-14T23:00:00-12:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        testsupport::ScopedTimeZone::Use(row.tz);
        EXPECT_EQ(service::Rfc3339Local(when), row.text);
    }
}

TEST(Endpoints, UploadReportsTheStoreForEveryMethod) {
    struct Row {
        const minio::Client* store;
        int status;
        const char* body;
    };
    const Row rows[] = {
        {kSomeStore, 200, "{\"message\":\"Upload service ready\",\"success\":true}\n"},
        {nullptr, 503, "{\"message\":\"Object storage not available\",\"success\":false}\n"},
    };
    for (const Row& row : rows) {
        http::ServeMux mux;
        service::RegisterEndpoints(mux, row.store, kSomeDb);
        for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
            SCOPED_TRACE(std::string(method) + " store=" + (row.store ? "present" : "absent"));
            const http::Response r = serve(mux, method, "/upload");
            EXPECT_EQ(r.status, row.status);
            EXPECT_EQ(r.body, row.body);
            ASSERT_EQ(r.header.All().size(), 2u);  // CORS allows the origin and nothing more
            EXPECT_EQ(*r.header.Get("Content-Type"), "application/json");
            EXPECT_EQ(*r.header.Get("Access-Control-Allow-Origin"), "*");
        }
    }
}

TEST(Endpoints, UploadBodiesHaveTheirDocumentedLengths) {
    http::ServeMux with, without;
    service::RegisterEndpoints(with, kSomeStore, nullptr);
    service::RegisterEndpoints(without, nullptr, nullptr);
    EXPECT_EQ(serve(with, "GET", "/upload").body.size(), 50u);
    EXPECT_EQ(serve(without, "GET", "/upload").body.size(), 59u);
}

TEST(Endpoints, HealthReportsEachHandleAndTheTime) {
    testsupport::ScopedTimeZone zone("UTC0");
    struct Row {
        const minio::Client* store;
        const pg::DB* db;
        const char* flags;
        std::size_t length;
    };
    const Row rows[] = {
        {nullptr, nullptr, R"("db":false,"minio":false)", 76},
        {kSomeStore, nullptr, R"("db":false,"minio":true)", 75},
        {nullptr, kSomeDb, R"("db":true,"minio":false)", 75},
        {kSomeStore, kSomeDb, R"("db":true,"minio":true)", 74},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        http::ServeMux mux;
        service::RegisterEndpoints(mux, row.store, row.db);
        const http::Response r = serve(mux, "POST", "/health");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(*r.header.Get("Content-Type"), "application/json");
        EXPECT_EQ(*r.header.Get("Access-Control-Allow-Origin"), "*");
        const std::regex body("\\{" + std::string(row.flags) +
                              R"(,"status":"healthy","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}\n)");
        EXPECT_TRUE(std::regex_match(r.body, body)) << r.body;
        EXPECT_EQ(r.body.size(), row.length);
    }
}

}  // namespace
