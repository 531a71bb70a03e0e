// Hiding the password of a connection URI before the URI appears in an error.
#include "pg/mask.hpp"

namespace pg {

std::string MaskPassword(std::string_view uri) {
    const std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::string(uri);
    const std::size_t start = scheme + 3;

    // The password runs from the first ':' to the last '@'. Taking the last '@' of the whole
    // text, rather than of the authority, keeps a password that holds an unencoded '@', '/',
    // '?' or '#' hidden too; the price is masking more than needed when an '@' appears only
    // in the path or the query.
    const std::size_t colon = uri.find(':', start);
    const std::size_t at = uri.rfind('@');
    if (colon == std::string_view::npos || at == std::string_view::npos || at <= colon + 1) {
        return std::string(uri);
    }
    std::string masked(uri.substr(0, colon + 1));
    masked += "xxxxx";
    masked += uri.substr(at);
    return masked;
}

}  // namespace pg
