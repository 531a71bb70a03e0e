// The socket-free half of a connection: requests parsed, routed, handled and answered.
#include "http/exchange.hpp"

#include <boost/asio/buffer.hpp>
#include <cctype>
#include <exception>

#include "http/target.hpp"
#include "logging/logging.hpp"

namespace http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// A partial request keeps its bytes between reads; a buffer grown past this is freed once used.
constexpr std::size_t kKeptCapacity = 4 << 10;

// True when the request line in `line` names, right after its target, a well-formed version
// "HTTP/d.d" other than 1.0 and 1.1: the parser takes only those two, and any other is answered
// as unsupported. What follows the version is not looked at, since the parser refuses a version
// as soon as it has its eight bytes, whether or not the rest of the line has come.
bool foreignVersion(std::string_view line) {
    line = line.substr(0, line.find('\n'));
    const std::size_t afterMethod = line.find(' ');
    if (afterMethod == std::string_view::npos) return false;
    const std::size_t afterTarget = line.find(' ', afterMethod + 1);
    if (afterTarget == std::string_view::npos) return false;
    const std::string_view version = line.substr(afterTarget + 1, 8);
    return version.size() == 8 && version.starts_with("HTTP/") &&
           std::isdigit(static_cast<unsigned char>(version[5])) && version[6] == '.' &&
           std::isdigit(static_cast<unsigned char>(version[7])) && version != "HTTP/1.0" && version != "HTTP/1.1";
}

}  // namespace

void Exchange::Process(const char* data, std::size_t size) {
    if (pending_.empty()) {
        const std::size_t used = consume(data, size);
        if (used < size && !closeAfterWrite_) pending_.assign(data + used, size - used);
        return;
    }
    pending_.append(data, size);
    const std::size_t used = consume(pending_.data(), pending_.size());
    pending_.erase(0, closeAfterWrite_ ? pending_.size() : used);
    if (pending_.empty() && pending_.capacity() > kKeptCapacity) std::string().swap(pending_);
}

// Parses and answers every complete request in `data`; returns the bytes used.
std::size_t Exchange::consume(const char* data, std::size_t size) {
    std::size_t used = 0;
    while (!closeAfterWrite_ && used < size) {
        if (!parser_) {
            parser_.emplace();
            headerDone_ = false;
        }
        beast::error_code ec;
        const std::size_t n = parser_->put(asio::const_buffer(data + used, size - used), ec);
        used += n;
        if (ec == beast::http::error::need_more) break;
        if (ec == beast::http::error::body_limit) {
            finish(false);
            break;
        }
        if (ec) {
            refuse(ec, std::string_view(data + used, size - used));
            break;
        }
        if (!headerDone_) {
            headerDone_ = true;
            if (!startBody()) break;
        }
        if (parser_->is_done()) {
            finish(true);
        } else if (n == 0) {
            break;
        }
    }
    return used;
}

// Decides, once the head is read, whether a body that follows is drained: not when the
// client waits for "100 Continue" or announces more than the drain limit.
bool Exchange::startBody() {
    RequestParser& p = *parser_;
    if (p.is_done()) return true;
    const auto length = p.content_length();
    if (p.expectContinue || (length && *length > kDrainLimit)) {
        answer(p.method, p.target, false, p.version);
        parser_.reset();
        return false;
    }
    return true;
}

// Answers the request whose body has been drained (or that had none).
void Exchange::finish(bool drained) {
    answer(parser_->method, parser_->target, drained && parser_->keep_alive(), parser_->version);
    parser_.reset();
}

// Answers a request the parser rejected; `rest` starts where parsing stopped.
void Exchange::refuse(const beast::error_code& ec, std::string_view rest) {
    int status = 400;
    if (ec == beast::http::error::header_limit) status = 431;
    if (ec == beast::http::error::bad_version && foreignVersion(rest)) status = 505;
    AppendErrorResponse(context_.out, status, context_.date.Now());
    parser_.reset();
    closeAfterWrite_ = true;
}

void Exchange::answer(std::string_view method, std::string_view target, bool keepAlive, int version) {
    const auto parts = SplitTarget(method, target);
    if (!parts || (parts->path == "*" && method != "OPTIONS")) {
        AppendErrorResponse(context_.out, 400, context_.date.Now());
        closeAfterWrite_ = true;
        return;
    }
    std::string_view path = parts->path.empty() && method != "CONNECT" ? "/" : parts->path;
    if (path.find('%') != std::string_view::npos) {
        auto decoded = DecodePath(path);
        if (!decoded) {
            AppendErrorResponse(context_.out, 400, context_.date.Now());
            closeAfterWrite_ = true;
            return;
        }
        context_.decodedPath = std::move(*decoded);
        path = context_.decodedPath;
    }
    Response response;
    try {
        context_.mux.Serve(response, Request{method, target, path});
    } catch (const std::exception& e) {
        // A failing handler costs its connection, not the process.
        logging::Print("http: panic serving " + peer_() + ": " + e.what());
        closeAfterWrite_ = true;
        return;
    }
    Persistence persistence = Persistence::keep;
    if (!keepAlive) {
        persistence = Persistence::close;
        closeAfterWrite_ = true;
    } else if (version == 10) {
        persistence = Persistence::keepAlive;
    }
    AppendResponse(context_.out, response, method == "HEAD", persistence, context_.date.Now());
}

void Exchange::Discard() {
    std::string().swap(pending_);
    parser_.reset();
}

}  // namespace http
