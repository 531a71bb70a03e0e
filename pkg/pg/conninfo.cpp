// Reading a connection string: a postgres:// URI or a list of key=value settings.
#include "pg/conninfo.hpp"

#include <cctype>
#include <optional>

#include "pg/mask.hpp"

namespace pg {

namespace {

constexpr std::string_view kSchemes[] = {"postgres://", "postgresql://"};

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; in a query, '+' also stands for a blank (form encoding).
std::optional<std::string> percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

errors::Result<ConnValues> parseURI(std::string_view uri, std::string_view scheme) {
    const auto fail = [uri](std::string_view reason) {
        return errors::Fail("invalid connection URI \"" + MaskPassword(uri) + "\": " + std::string(reason));
    };

    std::string_view rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    std::string_view query;
    if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    std::string_view path;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }

    ConnValues values;
    std::string_view hostPort = rest;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        hostPort = rest.substr(at + 1);
        const std::size_t colon = userInfo.find(':');
        const auto user = percentDecode(userInfo.substr(0, colon), false);
        if (!user) return fail("invalid percent-encoding in the user name");
        if (!user->empty()) values["user"] = *user;
        if (colon != std::string_view::npos) {
            const auto password = percentDecode(userInfo.substr(colon + 1), false);
            if (!password) return fail("invalid percent-encoding in the password");
            if (!password->empty()) values["password"] = *password;
        }
    }

    std::string_view host = hostPort;
    std::string_view port;
    if (hostPort.starts_with('[')) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in the host");
        host = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) return fail("unexpected text after the host");
            port = after.substr(1);
        }
    } else if (const std::size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return fail("an IPv6 host must be written in brackets");
    }
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return fail("invalid port");
    }
    const auto decodedHost = percentDecode(host, false);
    if (!decodedHost) return fail("invalid percent-encoding in the host");
    if (!decodedHost->empty()) values["host"] = *decodedHost;
    if (!port.empty()) values["port"] = std::string(port);

    if (!path.empty()) {
        const auto dbname = percentDecode(path.substr(1), false);
        if (!dbname) return fail("invalid percent-encoding in the database name");
        if (!dbname->empty()) values["dbname"] = *dbname;
    }

    // Query parameters override everything above; of a repeated one, the first counts.
    ConnValues parameters;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq), true);
        const auto value = percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (!key || !value) return fail("invalid percent-encoding in the query");
        if (key->empty()) continue;
        parameters.try_emplace(*key, *value);
    }
    for (auto& [key, value] : parameters) values[key] = std::move(value);
    return values;
}

errors::Result<ConnValues> parseKeyValues(std::string_view text) {
    ConnValues values;
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && isBlank(text[i])) ++i;
    };
    for (;;) {
        skipBlanks();
        if (i == text.size()) return values;

        const std::size_t keyStart = i;
        while (i < text.size() && !isBlank(text[i]) && text[i] != '=') ++i;
        std::string key(text.substr(keyStart, i - keyStart));
        skipBlanks();
        // Keys are not quoted in errors: a mistyped string may have a password there.
        if (key.empty()) return errors::Fail("invalid connection string: a setting has no key before \"=\"");
        if (i == text.size() || text[i] != '=') {
            return errors::Fail("invalid connection string: missing \"=\" after a key");
        }
        ++i;
        skipBlanks();

        std::string value;
        if (i < text.size() && text[i] == '\'') {
            ++i;
            for (;;) {
                if (i == text.size()) return errors::Fail("invalid connection string: unterminated quoted value");
                const char c = text[i++];
                if (c == '\'') break;
                if (c == '\\' && i < text.size()) {
                    value += text[i++];
                } else {
                    value += c;
                }
            }
        } else {
            while (i < text.size() && !isBlank(text[i])) {
                const char c = text[i++];
                if (c == '\\') {
                    if (i < text.size()) value += text[i++];
                } else {
                    value += c;
                }
            }
        }
        values[std::move(key)] = std::move(value);
    }
}

}  // namespace

bool IsURI(std::string_view connString) {
    for (const std::string_view scheme : kSchemes) {
        if (connString.starts_with(scheme)) return true;
    }
    return false;
}

errors::Result<ConnValues> ParseConnString(std::string_view connString) {
    for (const std::string_view scheme : kSchemes) {
        if (connString.starts_with(scheme)) return parseURI(connString, scheme);
    }
    return parseKeyValues(connString);
}

}  // namespace pg
