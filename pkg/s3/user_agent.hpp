// The User-Agent every request to the store carries.
#pragma once

#include <string>

namespace s3 {

// "simple-upload/<version> (<operating system>; <architecture>)", the last two from uname.
[[nodiscard]] std::string UserAgent();

}  // namespace s3
