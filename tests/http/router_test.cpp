// The pure layer of the HTTP server: request-targets, routing answers, response bytes, listen texts.
#include <gtest/gtest.h>

#include <cerrno>

#include "http/listen.hpp"
#include "http/mux.hpp"
#include "http/response.hpp"
#include "http/target.hpp"

namespace {

// Tests the HTTP layer's socket-free parts: splitting a request-target into path and query by its
// form, percent-decoding and cleaning paths, ServeMux routing with its 404, redirect and OPTIONS *
// answers, the exact bytes written by AppendResponse and AppendErrorResponse, and port resolution
// and listen-failure texts. Most tests walk a table of cases under SCOPED_TRACE so that a failure
// names its case. The Router fixture feeds the mux the way the server test's requests show it:
// SplitTarget first, then DecodePath on the path, with the raw target passed alongside.
TEST(Target, SplitsEachForm) {
    struct Case {
        const char* method;
        const char* target;
        bool ok;
        const char* path;
        const char* query;
    };
    // Origin-form splits at the first '?', so "/a?b?c" keeps "b?c" as its query; absolute-form
    // drops scheme and authority and yields an empty path when none follows; authority-form is
    // accepted with CONNECT but rejected with GET; a target with no leading slash is rejected.
    const Case cases[] = {
        {"GET", "/health", true, "/health", ""},
        {"GET", "/health?x=1&y=2", true, "/health", "x=1&y=2"},
        {"GET", "/a?b?c", true, "/a", "b?c"},
        {"GET", "http://example.com/health?x=1", true, "/health", "x=1"},
        {"GET", "http://example.com", true, "", ""},
        {"OPTIONS", "*", true, "*", ""},
        {"CONNECT", "example.com:443", true, "", ""},
        {"GET", "example.com:443", false, "", ""},
        {"GET", "health", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const auto parts = http::SplitTarget(c.method, c.target);
        // ASSERT stops the case before `parts` is dereferenced when the optional is empty.
        ASSERT_EQ(parts.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts->path, c.path);
        EXPECT_EQ(parts->query, c.query);
    }
}

TEST(Target, DecodesPercentEscapes) {
    struct Case {
        const char* raw;
        std::optional<std::string> decoded;
    };
    // Hex digits may be either case, "%2F" decodes to a real '/' (so "/a%20b/%2Fc" becomes "/a
    // b//c"), '+' stays a plus, and an escape that is not hex or is cut short ("%4", "%") makes
    // the whole decode fail.
    const Case cases[] = {
        {"/health", "/health"}, {"/heal%74h", "/health"}, {"/a%20b/%2Fc", "/a b//c"}, {"/%e2%9c%85", "/\xe2\x9c\x85"},
        {"/a+b", "/a+b"},       {"/%zz", std::nullopt},   {"/%4", std::nullopt},      {"/%", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(http::DecodePath(c.raw), c.decoded);
    }
}

TEST(Target, CleansPaths) {
    struct Case {
        const char* raw;
        bool clean;
        const char* cleaned;
    };
    // Repeated slashes collapse, "." segments drop, ".." removes the segment before it but never
    // climbs above the root ("/../../health" gives "/health"), and a trailing slash survives
    // ("/a/b/../" gives "/a/") while a trailing ".." or "." leaves none ("/a/b/.." gives "/a").
    // "..d" is an ordinary segment. Escaped dots count as dots, yet "%20" stays encoded, and the
    // empty path cleans to "/".
    const Case cases[] = {
        {"/", true, "/"},
        {"/health", true, "/health"},
        {"/health/", true, "/health/"},
        {"/a/b.c/..d", true, "/a/b.c/..d"},
        {"//health", false, "/health"},
        {"/a//b", false, "/a/b"},
        {"/health//", false, "/health/"},
        {"/./health", false, "/health"},
        {"/a/../health", false, "/health"},
        {"/a/b/..", false, "/a"},
        {"/a/b/../", false, "/a/"},
        {"/a/.", false, "/a"},
        {"/..", false, "/"},
        {"/../../health", false, "/health"},
        {"/%2e%2E/health", false, "/health"},
        {"/a/%2e/b", false, "/a/b"},
        {"/a%20b//c", false, "/a%20b/c"},
        {"", false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(http::IsCleanPath(c.raw), c.clean);
        // In every row `clean` is true exactly when `cleaned` equals the raw input.
        EXPECT_EQ(http::CleanPath(c.raw), c.cleaned);
    }
}

// A router with two routes whose handlers leave their mark.
class Router : public testing::Test {
protected:
    Router() {
        // The body echoes the method, so each result proves which request reached the handler.
        mux_.Handle("/health", [](http::Response& w, const http::Request& r) {
            w.header.Set("Content-Type", "application/json");
            w.body = "health " + std::string(r.method);
        });
        mux_.Handle("/a b", [](http::Response& w, const http::Request&) { w.body = "spaced"; });
    }

    // Serves `target` the way the server does: path percent-decoded, query left out.
    http::Response serve(std::string_view method, std::string_view target) {
        const auto parts = http::SplitTarget(method, target);
        // A target that cannot be split gives an empty path; the optional from DecodePath is
        // dereferenced as it is, so every target passed to serve must decode.
        std::string path = parts ? *http::DecodePath(parts->path) : "";
        http::Response response;
        // The Request carries the method, the raw target and the decoded path, in that order.
        mux_.Serve(response, http::Request{method, target, path});
        return response;
    }

    http::ServeMux mux_;
};

TEST_F(Router, MatchesExactDecodedPathForEveryMethod) {
    // Routing ignores the method (even "BREW" reaches the handler), the query and an absolute-form
    // host, and "/heal%74h" matches because matching uses the decoded path.
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        for (const char* target : {"/health", "/health?x=1", "/heal%74h", "http://other.host/health"}) {
            SCOPED_TRACE(std::string(method) + " " + target);
            const http::Response r = serve(method, target);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, "health " + std::string(method));
        }
    }
    // The "/a b" route is reached through "%20", which decodes to the space.
    EXPECT_EQ(serve("GET", "/a%20b").body, "spaced");
}

TEST_F(Router, AnswersUnknownPaths404) {
    // Matching is exact and case-sensitive: a trailing slash, a different case or a suffix misses,
    // "/health%2F" decodes to the unregistered "/health/", "/a%2Fb" decodes to "/a/b" rather than
    // "/a b", and "/" has no catch-all.
    for (const char* target : {"/", "/HEALTH", "/health/", "/healthz", "/health%2F", "/a%2Fb", "/upload"}) {
        SCOPED_TRACE(target);
        const http::Response r = serve("GET", target);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, "404 page not found\n");
        ASSERT_NE(r.header.Get("Content-Type"), nullptr);
        EXPECT_EQ(*r.header.Get("Content-Type"), "text/plain; charset=utf-8");
        ASSERT_NE(r.header.Get("X-Content-Type-Options"), nullptr);
        EXPECT_EQ(*r.header.Get("X-Content-Type-Options"), "nosniff");
    }
}

// An unclean path gets a 301 to its cleaned form with the query put back, whatever the method, and
// before any handler runs. Only GET and HEAD get an HTML body, in whose href '&' becomes "&amp;"
// and '"' becomes "&#34;" while Location keeps them raw; other methods get an empty body and no
// Content-Type. HEAD still gets the body in the Response object.
TEST_F(Router, RedirectsUncleanPathsBeforeAnyHandler) {
    struct Case {
        const char* method;
        const char* target;
        const char* location;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "//health", "/health", "<a href=\"/health\">Moved Permanently</a>.\n\n"},
        {"GET", "/a/../health?x=1&y=\"2\"", "/health?x=1&y=\"2\"",
         "<a href=\"/health?x=1&amp;y=&#34;2&#34;\">Moved Permanently</a>.\n\n"},
        {"HEAD", "/./health", "/health", "<a href=\"/health\">Moved Permanently</a>.\n\n"},
        {"GET", "/nothing/../../here/", "/here/", "<a href=\"/here/\">Moved Permanently</a>.\n\n"},
        {"POST", "//health", "/health", ""},
        {"PUT", "/x/..", "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const http::Response r = serve(c.method, c.target);
        EXPECT_EQ(r.status, 301);
        ASSERT_NE(r.header.Get("Location"), nullptr);
        EXPECT_EQ(*r.header.Get("Location"), c.location);
        EXPECT_EQ(r.body, c.body);
        const std::string* type = r.header.Get("Content-Type");
        // The first character tells whether the expected body is empty.
        if (*c.body != '\0') {
            ASSERT_NE(type, nullptr);
            EXPECT_EQ(*type, "text/html; charset=utf-8");
        } else {
            EXPECT_EQ(type, nullptr);
        }
    }
}

// No handler is registered for "*", so this 200 with an empty body comes from the mux itself.
TEST_F(Router, AnswersAsteriskOptionsWithEmpty200) {
    const http::Response r = serve("OPTIONS", "*");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body.empty());
}

// One response object is written three ways to show how `head` and the Persistence value change
// the bytes.
TEST(ResponseWriter, WritesStatusHeadersLengthAndDate) {
    http::Response r;
    r.status = 503;
    r.header.Set("Content-Type", "text/plain");
    r.header.Set("X-A", "1");
    // Set matches names case-insensitively: this replaces the earlier value while the output keeps
    // the first spelling "Content-Type" and its place before X-A.
    r.header.Set("content-type", "application/json");
    r.body = "{}\n";
    // Format returns the whole header line with its CRLF; it is computed once and passed to each
    // AppendResponse call.
    const std::string date = http::DateLine::Format(0);
    EXPECT_EQ(date, "Date: Thu, 01 Jan 1970 00:00:00 GMT\r\n");

    struct Case {
        bool head;
        http::Persistence persistence;
        const char* expected;
    };
    // Order is status line, handler headers, Connection, Content-Length, Date. keep writes no
    // Connection header, keepAlive writes "keep-alive", close writes "close"; with head set,
    // Content-Length stays 3 but the body is left out.
    const Case cases[] = {
        {false, http::Persistence::keep,
         "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nX-A: 1\r\n"
         "Content-Length: 3\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n{}\n"},
        {true, http::Persistence::keepAlive,
         "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nX-A: 1\r\n"
         "Connection: keep-alive\r\nContent-Length: 3\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n"},
        {false, http::Persistence::close,
         "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nX-A: 1\r\n"
         "Connection: close\r\nContent-Length: 3\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n{}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The "before|" prefix shows that AppendResponse appends to the buffer and keeps what was
        // already there.
        std::string out = "before|";
        http::AppendResponse(out, r, c.head, c.persistence, date);
        EXPECT_EQ(out, std::string("before|") + c.expected);
    }
}

TEST(ResponseWriter, LeavesLengthOrBodyOutWhereTheStatusAllowsNone) {
    const std::string date = http::DateLine::Format(0);
    // 204 drops both Content-Length and body; 304 keeps the length of the body it does not send (4
    // for "body").
    const std::pair<int, const char*> cases[] = {
        {204, "HTTP/1.1 204 No Content\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n"},
        {304, "HTTP/1.1 304 Not Modified\r\nContent-Length: 4\r\nDate: Thu, 01 Jan 1970 00:00:00 GMT\r\n\r\n"},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        http::Response r;
        r.status = status;
        r.body = "body";
        std::string out;
        http::AppendResponse(out, r, false, http::Persistence::keep, date);
        EXPECT_EQ(out, expected);
    }
}

TEST(ResponseWriter, WritesErrorsAndUnknownStatuses) {
    const std::string date = http::DateLine::Format(1'700'000'000);
    EXPECT_EQ(date, "Date: Tue, 14 Nov 2023 22:13:20 GMT\r\n");
    std::string out;
    // Error answers are text/plain, carry Connection: close, and have the status and reason as
    // their body: "431 Request Header Fields Too Large" is 35 bytes.
    http::AppendErrorResponse(out, 431, date);
    EXPECT_EQ(out,
              "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Connection: close\r\nContent-Length: 35\r\n" +
                  date + "\r\n431 Request Header Fields Too Large");
    out.clear();
    http::Response r;
    // A status with no known reason gets the reason "status code 599".
    r.status = 599;
    http::AppendResponse(out, r, false, http::Persistence::keep, date);
    EXPECT_TRUE(out.starts_with("HTTP/1.1 599 status code 599\r\n")) << out;
}

TEST(Listen, ResolvesPorts) {
    struct Case {
        const char* port;
        std::optional<std::uint16_t> number;
        const char* error;
    };
    // Decimal ports from 0 to 65535, with an optional '+', and the names "http" and "https"
    // resolve. Numbers past 65535, negatives, and a value too large for 64 bits give "invalid
    // port"; text that is not a number, even with a numeric prefix such as "80a", gives "unknown
    // port".
    const Case cases[] = {
        {"8093", 8093, ""},
        {"0", 0, ""},
        {"65535", 65535, ""},
        {"+80", 80, ""},
        {"http", 80, ""},
        {"https", 443, ""},
        {"65536", {}, "invalid port"},
        {"70000", {}, "invalid port"},
        {"99999999999999999999999", {}, "invalid port"},
        {"-1", {}, "invalid port"},
        {"foo", {}, "unknown port"},
        {"80a", {}, "unknown port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const auto port = http::ResolvePort(c.port);
        if (c.number) {
            // gtest builds the streamed message only when the assertion fails, so error() is
            // called only when the optional holds an error.
            ASSERT_TRUE(port.has_value()) << port.error().Text();
            EXPECT_EQ(*port, *c.number);
        } else {
            ASSERT_FALSE(port.has_value());
            EXPECT_EQ(port.error().Text(), c.error);
        }
    }
}

TEST(Listen, NamesTheAddressAndReasonOfAFailure) {
    // Failures read "listen tcp <address>: <reason>"; an address without a colon, such as "8093",
    // gets the inner reason "address 8093: missing port in address".
    for (const auto& [address, text] : std::vector<std::pair<std::string, std::string>>{
             {":foo", "listen tcp :foo: unknown port"},
             {":70000", "listen tcp :70000: invalid port"},
             {":-5", "listen tcp :-5: invalid port"},
             {"8093", "listen tcp 8093: address 8093: missing port in address"},
         }) {
        SCOPED_TRACE(address);
        const auto listener = http::Listen(address);
        ASSERT_FALSE(listener.has_value());
        EXPECT_EQ(listener.error().Text(), text);
    }
    // Port 0 lets the system choose; Address reports the port actually bound, taken here from
    // after the last ':'.
    auto first = http::Listen("127.0.0.1:0");
    ASSERT_TRUE(first.has_value()) << first.error().Text();
    const std::string port = first->Address().substr(first->Address().rfind(':') + 1);
    EXPECT_EQ(first->Address(), "127.0.0.1:" + port);
    // `first` still holds the port, so binding it again must fail with the errno text of the bind
    // call.
    const auto second = http::Listen("127.0.0.1:" + port);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().Text(), "listen tcp 127.0.0.1:" + port + ": bind: address already in use");
}

TEST(Listen, WritesSystemErrorsAndDelaysAsTheLogShowsThem) {
    // SystemErrorText gives fixed lowercase phrases for these errno values.
    EXPECT_EQ(http::SystemErrorText(EADDRINUSE), "address already in use");
    EXPECT_EQ(http::SystemErrorText(EMFILE), "too many open files");
    EXPECT_EQ(http::SystemErrorText(EACCES), "permission denied");
    // Delays under a second print as milliseconds, 0 included; 1000 ms prints as "1s".
    const std::pair<int, const char*> delays[] = {{5, "5ms"}, {640, "640ms"}, {1000, "1s"}, {0, "0ms"}};
    for (const auto& [ms, text] : delays) {
        EXPECT_EQ(http::FormatDelay(std::chrono::milliseconds(ms)), text);
    }
}

}  // namespace
