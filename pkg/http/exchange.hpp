// The socket-free half of a connection: the bytes of requests in, the bytes of the answers out,
// through the request parser, the router and the handlers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "http/mux.hpp"
#include "http/request_parser.hpp"
#include "http/response.hpp"

namespace http {

// What the exchanges of one thread share: the router, the answers to one read, scratch space
// for a decoded path, and the Date line. Only that thread touches it.
struct ExchangeContext {
    explicit ExchangeContext(const ServeMux& m) : mux(m) {}

    const ServeMux& mux;
    std::string out;  // the answers to one read, written in one go
    std::string decodedPath;
    DateLine date;
};

// One connection's requests, answered one after the other.
class Exchange {
public:
    // `peer` names the client in the log line of a failing handler; it is called only then.
    Exchange(ExchangeContext& context, std::function<std::string()> peer) : context_(context), peer_(std::move(peer)) {}

    // Takes bytes read from the connection: answers every complete request among them and
    // among the bytes an earlier call kept, appending the answers to the context's `out`, and
    // keeps the start of a request that is not yet whole.
    void Process(const char* data, std::size_t size);

    // True once an answer ends the connection: what follows is not read as requests.
    [[nodiscard]] bool CloseAfterWrite() const { return closeAfterWrite_; }

    // Drops a partial request, when the connection is being closed.
    void Discard();

private:
    std::size_t consume(const char* data, std::size_t size);
    bool startBody();
    void finish(bool drained);
    void refuse(const boost::beast::error_code& ec, std::string_view rest);
    void answer(std::string_view method, std::string_view target, bool keepAlive, int version);

    ExchangeContext& context_;
    std::function<std::string()> peer_;
    std::optional<RequestParser> parser_;
    bool headerDone_ = false;
    bool closeAfterWrite_ = false;
    std::string pending_;
};

}  // namespace http
