// Hiding the password of a connection URI before the URI appears in an error.
#pragma once

#include <string>
#include <string_view>

namespace pg {

// `uri` with its password replaced by "xxxxx" ("postgres://user:xxxxx@host/db"). Meant for
// URIs that did not parse, so it errs on the side of hiding: everything between the first
// ':' after "://" and the last '@' counts as the password.
[[nodiscard]] std::string MaskPassword(std::string_view uri);

}  // namespace pg
