// The router: exact, case-sensitive paths to handlers, for every method and host.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/handler.hpp"

namespace http {

class ServeMux {
public:
    void Handle(std::string path, Handler handler);

    // Answers `request`: the handler of its exact path, a 301 to the cleaned path for a
    // path with "//", "." or "..", else 404. Pure: no I/O.
    void Serve(Response& response, const Request& request) const;

private:
    // Lets lookups take the decoded path as a view, without building a string.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Handler, PathHash, std::equal_to<>> routes_;
};

// The process-wide router that the service registers its endpoints on.
ServeMux& DefaultServeMux();

}  // namespace http
