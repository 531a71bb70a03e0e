// Looking up a host name within the check's deadline (libpq's own lookup blocks).
#pragma once

#include <string>
#include <vector>

#include "errors/error.hpp"
#include "pg/deadline.hpp"

namespace pg {

// The numeric addresses of `host` for TCP, in the resolver's order, without repeats. A host
// that is already an address comes back as it is. Gives up with "timeout expired" when the
// deadline passes first; the lookup then finishes in the background and is dropped.
[[nodiscard]] errors::Result<std::vector<std::string>> LookUpHost(const std::string& host, const std::string& port,
                                                                  const Deadline& deadline);

}  // namespace pg
