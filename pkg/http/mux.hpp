// The router: exact, case-sensitive paths to handlers, for every method and host.
#pragma once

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
    std::unordered_map<std::string, Handler> routes_;
};

// The process-wide router that the service registers its endpoints on.
ServeMux& DefaultServeMux();

}  // namespace http
