// The log line format and whole-line writes under concurrency.
#include "logging/logging.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/time_zone.hpp"

namespace {

// A fixed +05:45 zone shows that the local clock is used.
class LocalZone : public ::testing::Test {
protected:
    testsupport::ScopedTimeZone zone_{"<+0545>-05:45"};
};

TEST_F(LocalZone, FormatLineStampsLocalTimeAndEndsWithOneLineFeed) {
    const std::time_t when = 1781521200;  // 2026-06-15 11:00:00 UTC
    struct Row {
        const char* message;
        const char* line;
    };
    const Row rows[] = {
        {"Starting HTTP server on :8093", "2026/06/15 16:45:00 Starting HTTP server on :8093\n"},
        {"already ends\n", "2026/06/15 16:45:00 already ends\n"},
        {"", "2026/06/15 16:45:00 \n"},
        {"two\n\n", "2026/06/15 16:45:00 two\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_EQ(logging::FormatLine(row.message, when), row.line);
    }
}

TEST_F(LocalZone, FormatLinePadsEveryField) {
    const std::time_t when = 946684799 - 5 * 3600 - 45 * 60;  // 1999-12-31 23:59:59 local
    EXPECT_EQ(logging::FormatLine("x", when), "1999/12/31 23:59:59 x\n");
    EXPECT_EQ(logging::FormatLine("x", 3600 * 24 * 31 + 60), "1970/02/01 05:46:00 x\n");
}

// Many threads log long lines at once to a file; every line must come out whole.
TEST(Logging, ConcurrentLinesNeverInterleave) {
    testsupport::TempDir dir;
    const std::string path = (dir.Path() / "stderr").string();
    const int saved = ::dup(STDERR_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ::dup2(fileno(file), STDERR_FILENO);

    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string body(3000, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) logging::Print(body);
        });
    }
    for (auto& th : threads) th.join();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);

    std::istringstream in(testsupport::ReadFile(path));
    const std::regex whole(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([a-h])\1{2999})");
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) {
        ASSERT_TRUE(std::regex_match(line, whole)) << "broken line " << count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
