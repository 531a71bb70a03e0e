// Reading a connection string: a postgres:// URI or a list of key=value settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "errors/error.hpp"

namespace pg {

// Settings by name, as written (already unquoted and percent-decoded). An empty value is
// kept here; whoever resolves the settings treats it as absent.
using ConnValues = std::map<std::string, std::string, std::less<>>;

// True for the exact, lower-case prefixes "postgres://" and "postgresql://".
[[nodiscard]] bool IsURI(std::string_view connString);

// Parses `connString`. A URI gives user, password, host, port, the database as its path and
// further settings as query parameters (the first value of each; they override the pieces
// before them). Anything else is key=value pairs separated by blanks; a value may be in
// single quotes, and a backslash takes the next character literally; a repeated key keeps
// its last value. Errors never quote the password: a URI is quoted with it masked.
[[nodiscard]] errors::Result<ConnValues> ParseConnString(std::string_view connString);

}  // namespace pg
