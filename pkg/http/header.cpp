// Response headers: ordered, with Set replacing any earlier value of the same name.
#include <strings.h>

#include "http/handler.hpp"

namespace http {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

void Header::Set(std::string_view name, std::string_view value) {
    for (auto& [k, v] : fields_) {
        if (sameName(k, name)) {
            v = value;
            return;
        }
    }
    fields_.emplace_back(name, value);
}

const std::string* Header::Get(std::string_view name) const {
    for (const auto& [k, v] : fields_) {
        if (sameName(k, name)) {
            return &v;
        }
    }
    return nullptr;
}

}  // namespace http
