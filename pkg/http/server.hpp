// The HTTP/1.x server: listens on an address such as ":8093" and serves a router.
#pragma once

#include <string_view>

#include "errors/error.hpp"
#include "http/mux.hpp"

namespace http {

// Listens on every interface (IPv4 and IPv6) at `address` (":" followed by a port number or
// service name; "127.0.0.1:8093" or "[::1]:8093" binds one address only) and serves `mux`
// until the process ends, with one event loop per core, the calling thread running the
// first. Handlers run on those loops and must not block. Returns only when listening or
// serving fails, with an error such as "listen tcp :8093: bind: address already in use".
[[nodiscard]] errors::Error ListenAndServe(std::string_view address, const ServeMux& mux);

}  // namespace http
