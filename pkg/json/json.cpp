// The JSON writer on Boost.JSON, with the HTML-safe escaping that browsers expect.
#include "json/json.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace json {

namespace {

// "<", ">" and "&" can only appear inside strings of a serialised document, so escaping
// them over the whole text never touches the structure.
std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string Encode(const Object& object) {
    // Boost.JSON keeps insertion order, and the std::map hands the members over sorted.
    boost::json::object doc;
    doc.reserve(object.size());
    for (const auto& [name, value] : object) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            doc.emplace(name, *text);
        } else {
            doc.emplace(name, std::get<bool>(value));
        }
    }
    std::string out = escapeHtml(boost::json::serialize(doc));
    out.push_back('\n');
    return out;
}

}  // namespace json
