// The JSON writer: flat objects whose members are texts or booleans.
#pragma once

#include <map>
#include <string>
#include <variant>

namespace json {

using Value = std::variant<std::string, bool>;
using Object = std::map<std::string, Value, std::less<>>;

// One compact line: members in ascending name order, no blanks between tokens, "<", ">"
// and "&" escaped as \u003c, \u003e and \u0026 (safe to embed in HTML), then a line feed.
[[nodiscard]] std::string Encode(const Object& object);

}  // namespace json
