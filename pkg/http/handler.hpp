// What a handler sees of a request and builds of its response.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// Response headers in the order they were first set; Set replaces any earlier value.
class Header {
public:
    void Set(std::string_view name, std::string_view value);
    [[nodiscard]] const std::string* Get(std::string_view name) const;
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
    std::string_view method;
    std::string_view target;  // as sent: path and query
    std::string_view path;    // percent-decoded, without the query
};

struct Response {
    int status = 200;
    Header header;
    std::string body;
};

using Handler = std::function<void(Response&, const Request&)>;

}  // namespace http
