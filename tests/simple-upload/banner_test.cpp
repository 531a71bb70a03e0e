// The banner's exact bytes, pictographs included.
#include "banner.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Banner, WritesFourLinesByteForByte) {
    EXPECT_EQ(service::Banner("8093", "localhost:9000", false, true),
              "\xF0\x9F\x9A\x80 Simple upload service starting on port 8093\n"
              "\xF0\x9F\x93\x81 MinIO endpoint: localhost:9000\n"
              "\xF0\x9F\x97\x84\xEF\xB8\x8F  Database: false\n"
              "\xF0\x9F\x94\xA7 MinIO: true\n");
    EXPECT_EQ(service::Banner("http", "s3.example:443", true, false),
              "\xF0\x9F\x9A\x80 Simple upload service starting on port http\n"
              "\xF0\x9F\x93\x81 MinIO endpoint: s3.example:443\n"
              "\xF0\x9F\x97\x84\xEF\xB8\x8F  Database: true\n"
              "\xF0\x9F\x94\xA7 MinIO: false\n");
}

}  // namespace
