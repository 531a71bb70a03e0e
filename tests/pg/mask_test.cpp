// Masking the password of a connection URI, including URIs that do not parse.
#include "pg/mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pg {
namespace {

TEST(MaskPassword, HidesThePasswordOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgres://user:secret@host/db", "postgres://user:xxxxx@host/db"},
        {"postgresql://user:secret@host:5432/db?sslmode=disable",
         "postgresql://user:xxxxx@host:5432/db?sslmode=disable"},
        {"postgres://:secret@host", "postgres://:xxxxx@host"},
        {"postgres://u:s%40cret@[::1]:5432/db", "postgres://u:xxxxx@[::1]:5432/db"},
        // Unencoded '@', '/', '?', '#' in the password: the last '@' still ends it.
        {"postgres://u:p@ss/w?o#rd@host/db", "postgres://u:xxxxx@host/db"},
        {"postgres://u:se/cret@host:bad/db", "postgres://u:xxxxx@host:bad/db"},
        // Nothing to hide.
        {"postgres://user@host:5432/db", "postgres://user@host:5432/db"},
        {"postgres://host:5432/db", "postgres://host:5432/db"},
        {"postgres://user:@host/db", "postgres://user:@host/db"},
        {"host=h password=secret", "host=h password=secret"},
        // An '@' further on makes it hide more than the password, never less.
        {"postgres://host:5432/db?application_name=a@b", "postgres://host:xxxxx@b"},
    };
    for (const auto& [input, want] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(MaskPassword(input), want);
    }
}

}  // namespace
}  // namespace pg
