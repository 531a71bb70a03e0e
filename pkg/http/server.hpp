// The HTTP/1.x server: listens on an address such as ":8093" and serves a router.
#pragma once

#include <string_view>

#include "errors/error.hpp"
#include "http/mux.hpp"

namespace http {

// Listens on every interface (IPv4 and IPv6) at `address` (":" followed by a port number or
// service name) and serves `mux` until the process ends, using the calling thread among
// its workers. Returns only when listening or serving fails, with an error such as
// "listen tcp :8093: bind: address already in use".
[[nodiscard]] errors::Error ListenAndServe(std::string_view address, const ServeMux& mux);

}  // namespace http
