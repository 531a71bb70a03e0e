// The User-Agent every request to the store carries.
#include "s3/user_agent.hpp"

#include <sys/utsname.h>

#include "s3/text.hpp"

#ifndef SIMPLE_UPLOAD_VERSION
#error "SIMPLE_UPLOAD_VERSION is set by the build"
#endif

namespace s3 {

std::string UserAgent() {
    utsname info{};
    if (::uname(&info) != 0) return text::Concat("simple-upload/", SIMPLE_UPLOAD_VERSION);
    return text::Concat("simple-upload/", SIMPLE_UPLOAD_VERSION, " (", info.sysname, "; ", info.machine, ")");
}

}  // namespace s3
