// The JSON writer: member order, compact form, escaping, the trailing line feed.
#include "json/json.hpp"

#include <gtest/gtest.h>

namespace {

TEST(JsonEncode, WritesSortedCompactObjectsWithLineFeed) {
    struct Row {
        const char* name;
        json::Object object;
        const char* text;
    };
    const Row rows[] = {
        {"empty", {}, "{}\n"},
        {"sorted by name whatever the insertion",
         {{"time", std::string("t")}, {"db", false}, {"status", std::string("healthy")}, {"minio", true}},
         R"({"db":false,"minio":true,"status":"healthy","time":"t"})"
         "\n"},
        {"html-safe escapes",
         {{"a", std::string("<b> & </b>")}},
         R"({"a":"\u003cb\u003e \u0026 \u003c/b\u003e"})"
         "\n"},
        {"quotes, backslashes and control characters",
         {{"q", std::string("\"\\\n\t\x01")}},
         R"({"q":"\"\\\n\t\u0001"})"
         "\n"},
        {"escapes in names too",
         {{"<&>", true}},
         R"({"\u003c\u0026\u003e":true})"
         "\n"},
        {"UTF-8 passes unchanged", {{"m", std::string("\xE2\x9C\x85 ok")}}, "{\"m\":\"\xE2\x9C\x85 ok\"}\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json::Encode(row.object), row.text);
    }
}

}  // namespace
