// Sets the process's local time zone (TZ) for a test, and unsets it again when it goes.
#pragma once

#include <cstdlib>
#include <ctime>

namespace testsupport {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) { Use(tz); }
    ~ScopedTimeZone() {
        ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // A POSIX zone such as "UTC0" or "<+0545>-05:45" needs no zone database.
    static void Use(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
};

}  // namespace testsupport
