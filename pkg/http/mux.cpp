// The router: exact, case-sensitive paths to handlers, for every method and host.
#include "http/mux.hpp"

#include "http/target.hpp"

namespace http {

namespace {

// Escapes the five characters that matter in HTML text and attributes: "/a?x=1&y=2" becomes
// "/a?x=1&amp;y=2".
void appendHtmlEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&#34;");
                break;
            case '\'':
                out.append("&#39;");
                break;
            default:
                out.push_back(c);
        }
    }
}

// The Location header carries the target as built, while the body's link carries it escaped.
void redirect(Response& response, const Request& request, const std::string& location) {
    response.status = 301;
    response.header.Set("Location", location);
    // HEAD gets the headers of GET; the server leaves the body out.
    if (request.method == "GET" || request.method == "HEAD") {
        response.header.Set("Content-Type", "text/html; charset=utf-8");
        response.body.append("<a href=\"");
        appendHtmlEscaped(response.body, location);
        response.body.append("\">Moved Permanently</a>.\n\n");
    }
}

void notFound(Response& response) {
    response.status = 404;
    response.header.Set("Content-Type", "text/plain; charset=utf-8");
    response.header.Set("X-Content-Type-Options", "nosniff");
    response.body = "404 page not found\n";
}

// An encoded slash makes a segment that no registered path can hold.
bool hasEncodedSlash(std::string_view raw) {
    // The loop goes on only while two characters follow the '%', so a trailing "%2" is not read
    // past. "a%2Fb" and "a%2fb" both match.
    for (std::size_t i = raw.find('%'); i != std::string_view::npos && raw.size() - i >= 3; i = raw.find('%', i + 1)) {
        if (raw[i + 1] == '2' && (raw[i + 2] == 'f' || raw[i + 2] == 'F')) return true;
    }
    return false;
}

}  // namespace

void ServeMux::Handle(std::string path, Handler handler) {
    // Handling the same path again replaces its earlier handler.
    routes_[std::move(path)] = std::move(handler);
}

void ServeMux::Serve(Response& response, const Request& request) const {
    const auto parts = SplitTarget(request.method, request.target);
    // A target that SplitTarget cannot split gets a 404, not a 400.
    if (!parts) {
        notFound(response);
        return;
    }
    // "OPTIONS *" asks about the server as a whole; there is nothing to say beyond 200.
    if (parts->path == "*") {
        response.status = 200;
        return;
    }
    // CONNECT is never redirected. The query is carried over after a '?', so "/a//b?x=1" keeps
    // "?x=1".
    if (request.method != "CONNECT" && !parts->path.empty() && !IsCleanPath(parts->path)) {
        std::string location = CleanPath(parts->path);
        if (!parts->query.empty()) location.append("?").append(parts->query);
        redirect(response, request, location);
        return;
    }
    if (hasEncodedSlash(parts->path)) {
        notFound(response);
        return;
    }
    // The lookup uses the decoded path, exact and case-sensitive; the transparent hash finds it
    // from the view without building a string.
    const auto route = routes_.find(request.path);
    if (route == routes_.end()) {
        notFound(response);
        return;
    }
    route->second(response, request);
}

ServeMux& DefaultServeMux() {
    // Built on the first call; every later call returns the same router.
    static ServeMux mux;
    return mux;
}

}  // namespace http
