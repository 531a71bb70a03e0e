// Fuzzes the HTTP request path: bytes from a client through the server's parser, router and the
// service's real endpoints, to the bytes the server would write back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endpoints.hpp"
#include "http/exchange.hpp"
#include "http/mux.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

const http::ServeMux& serviceMux() {
    static const http::ServeMux mux = [] {
        http::ServeMux m;
        service::RegisterEndpoints(m, nullptr, nullptr);
        return m;
    }();
    return mux;
}

struct Outcome {
    std::string out;
    bool close = false;
};

// Feeds `input` to one connection's exchange in reads of `piece` bytes, as a socket might
// deliver them, until the exchange ends the connection.
Outcome serve(std::string_view input, std::size_t piece) {
    http::ExchangeContext context(serviceMux());
    http::Exchange exchange(context, [] { return std::string("fuzz"); });
    Outcome outcome;
    for (std::size_t at = 0; at < input.size() && !exchange.CloseAfterWrite(); at += piece) {
        const std::string_view read = input.substr(at, piece);
        exchange.Process(read.data(), read.size());
        outcome.out += context.out;
        context.out.clear();
    }
    outcome.close = exchange.CloseAfterWrite();
    return outcome;
}

// The answers without what depends on the clock: the Date field and the "/health" time.
std::string withoutClock(std::string text) {
    for (const std::string_view mark : {std::string_view("\r\nDate: "), std::string_view("\"time\":\"")}) {
        const std::string_view end = mark.starts_with('\r') ? "\r\n" : "\"";
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            const std::size_t from = at + mark.size();
            const std::size_t to = text.find(end, from);
            if (to == std::string::npos) break;
            text.erase(from, to - from);
        }
    }
    return text;
}

struct Head {
    int status = 0;
    std::size_t dates = 0;
    std::size_t lengths = 0;
    std::size_t length = 0;
    bool close = false;
    bool json = false;
    bool anyOrigin = false;
    bool server = false;
};

Head readHead(std::string_view head) {
    Head h;
    require(head.starts_with("HTTP/1.1 ") && head.size() >= 13 && head[12] == ' ',
            "an answer starts \"HTTP/1.1 ddd \"");
    for (std::size_t i = 9; i < 12; ++i) require(head[i] >= '0' && head[i] <= '9', "the status is three digits");
    h.status = (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
    std::size_t at = head.find("\r\n") + 2;
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at);
        const std::string_view line = head.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(": ");
        require(colon != std::string_view::npos && colon > 0, "every field is \"Name: value\"");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        require(value.find_first_of("\r\n") == std::string_view::npos, "a field value holds no line break");
        if (name == "Date") ++h.dates;
        if (name == "Content-Length") {
            ++h.lengths;
            require(!value.empty() && value.size() < 10 && value.find_first_not_of("0123456789") == std::string::npos,
                    "Content-Length is a number");
            h.length = std::stoul(std::string(value));
        }
        if (name == "Connection" && value == "close") h.close = true;
        if (name == "Content-Type" && value == "application/json") h.json = true;
        if (name == "Access-Control-Allow-Origin" && value == "*") h.anyOrigin = true;
        if (name == "Server") h.server = true;
    }
    return h;
}

// Walks the answers one by one and checks what every client may rely on.
void checkAnswers(const Outcome& outcome) {
    std::string_view rest = outcome.out;
    bool lastCloses = false;
    while (!rest.empty()) {
        require(!lastCloses, "nothing is written after an answer that closes the connection");
        const std::size_t headEnd = rest.find("\r\n\r\n");
        require(headEnd != std::string_view::npos, "every answer has a whole head");
        const Head h = readHead(rest.substr(0, headEnd + 2));
        rest.remove_prefix(headEnd + 4);

        require(h.status == 200 || h.status == 301 || h.status == 400 || h.status == 404 || h.status == 431 ||
                    h.status == 503 || h.status == 505,
                "the status is one the service gives");
        require(h.dates == 1, "every answer has one Date");
        require(h.lengths == 1, "every answer has one Content-Length");
        require(!h.server, "no Server field");
        if (h.status == 400 || h.status == 431 || h.status == 505) require(h.close, "a refused request closes");
        if (h.json) require(h.anyOrigin, "the endpoints allow any origin");

        // No body of this service starts like an answer, so a head followed by the next answer
        // (or by nothing) answered a HEAD; any other body is exactly Content-Length bytes.
        if (!rest.empty() && !rest.starts_with("HTTP/1.1 ")) {
            require(rest.size() >= h.length, "the body is as long as Content-Length says");
            const std::string_view body = rest.substr(0, h.length);
            rest.remove_prefix(h.length);
            require(rest.empty() || rest.starts_with("HTTP/1.1 "), "the body ends where Content-Length says");
            if (h.json)
                require(body.starts_with('{') && body.ends_with("}\n"), "a JSON body is one object and a line feed");
        }
        lastCloses = h.close;
    }
    require(outcome.close == lastCloses, "the connection closes exactly when the last answer says so");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Outcome whole = serve(input, input.size() + 1);
    checkAnswers(whole);

    // How TCP cuts the stream must not change the answers. One difference is Beast's: a head
    // that came in several reads is checked only once its end has come, so a head that breaks
    // the protocol before an end that never comes is refused when read at once, and waited on
    // when read in pieces.
    const Outcome pieces = serve(input, 1 + size % 61);
    const std::string atOnce = withoutClock(whole.out);
    const std::string inPieces = withoutClock(pieces.out);
    if (atOnce != inPieces || whole.close != pieces.close) {
        const std::string_view refusal =
            atOnce.starts_with(inPieces) ? std::string_view(atOnce).substr(inPieces.size()) : std::string_view{};
        const bool onlyRefusalMissing = whole.close && !pieces.close &&
                                        (refusal.starts_with("HTTP/1.1 400 ") || refusal.starts_with("HTTP/1.1 431 ") ||
                                         refusal.starts_with("HTTP/1.1 505 ")) &&
                                        refusal.find("HTTP/1.1 ", 1) == std::string_view::npos;
        if (!onlyRefusalMissing) {
            std::fprintf(stderr, "read at once (close %d):\n%s\nread in pieces of %zu (close %d):\n%s\n", whole.close,
                         atOnce.c_str(), 1 + size % 61, pieces.close, inPieces.c_str());
        }
        require(onlyRefusalMissing, "the same bytes in other reads give other answers");
    }
    return 0;
}
