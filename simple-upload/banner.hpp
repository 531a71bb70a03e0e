// The four console lines written to standard output before the server starts.
#pragma once

#include <string>
#include <string_view>

namespace service {

[[nodiscard]] std::string Banner(std::string_view port, std::string_view endpoint, bool db, bool minio);

}  // namespace service
