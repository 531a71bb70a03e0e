// Response headers: ordered, with Set replacing any earlier value of the same name.
#include <algorithm>
#include <cctype>

#include "http/handler.hpp"

namespace http {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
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
