// The request parser the server runs on every connection: Beast's, keeping only what it needs.
#pragma once

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <string>

namespace http {

// The request line and the fields together may have this many bytes.
inline constexpr std::uint32_t kHeaderLimit = 1 << 20;
// A body the handler left unread is read and dropped up to this size so the connection can
// serve the next request; beyond it the connection is closed.
inline constexpr std::uint64_t kDrainLimit = 256 << 10;

// Beast's parser with callbacks that keep only what the server needs, so that no request
// allocates for its fields. Method and target are copied: the start line is consumed before
// the rest of the head may have arrived.
class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    RequestParser() {
        header_limit(kHeaderLimit);
        body_limit(boost::none);
    }

    std::string method;
    std::string target;
    int version = 11;
    bool expectContinue = false;

private:
    void on_request_impl(boost::beast::http::verb, boost::beast::string_view methodText,
                         boost::beast::string_view targetText, int versionNumber, boost::beast::error_code&) override {
        method.assign(methodText.data(), methodText.size());
        target.assign(targetText.data(), targetText.size());
        version = versionNumber;
        // The parser limits the request line and the fields each on their own; the limit is
        // on both together. The line is method, target and "HTTP/1.x", blank-separated, CRLF.
        header_limit(kHeaderLimit - static_cast<std::uint32_t>(method.size() + target.size() + 12));
    }

    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}

    void on_field_impl(boost::beast::http::field name, boost::beast::string_view, boost::beast::string_view value,
                       boost::beast::error_code&) override {
        switch (name) {
            case boost::beast::http::field::host:
                ++hosts_;
                break;
            case boost::beast::http::field::transfer_encoding:
                transferEncoding_ = true;
                break;
            case boost::beast::http::field::expect:
                expectContinue = boost::beast::iequals(value, "100-continue");
                break;
            default:
                break;
        }
    }

    void on_header_impl(boost::beast::error_code& ec) override {
        // HTTP/1.1 needs exactly one Host; a final coding other than chunked leaves the body's
        // end unknown.
        if ((version >= 11 && hosts_ != 1) || hosts_ > 1 || (transferEncoding_ && !chunked())) {
            ec = boost::beast::http::error::bad_value;
        }
    }

    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}

    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& ec) override {
        return drop(body, ec);
    }

    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                   boost::beast::error_code& ec) override {
        return drop(body, ec);
    }

    void on_finish_impl(boost::beast::error_code&) override {}

    std::size_t drop(boost::beast::string_view body, boost::beast::error_code& ec) {
        bodyBytes_ += body.size();
        if (bodyBytes_ > kDrainLimit) ec = boost::beast::http::error::body_limit;
        return body.size();
    }

    int hosts_ = 0;
    bool transferEncoding_ = false;
    std::uint64_t bodyBytes_ = 0;
};

}  // namespace http
