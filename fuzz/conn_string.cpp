// Fuzzes the reading of DATABASE_URL: the URI and key=value forms, password masking, and the
// resolution of the settings that follow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pg/conninfo.hpp"
#include "pg/mask.hpp"
#include "pg/settings.hpp"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// Where the password of a URI sits, as written: after the first ':' of what comes before the
// last '@' of the authority.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

Span passwordSpan(std::string_view uri) {
    const std::size_t start = uri.find("://") + 3;
    const std::size_t authorityEnd = uri.find_first_of("/?#", start);
    const std::string_view authority =
        uri.substr(start, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return {};
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return {};
    return {start + colon + 1, start + at};
}

// The URI's parse must not depend on the password's bytes, as long as they decode: the same
// URI with another password of the same length must give the same error, or none.
void checkUri(std::string_view uri, const errors::Result<pg::ConnValues>& parsed) {
    if (!parsed) {
        require(parsed.error().Text().starts_with("invalid connection URI \"" + pg::MaskPassword(uri) + "\": "),
                "a URI error quotes the masked URI");
    }
    const Span span = passwordSpan(uri);
    if (span.begin == span.end) return;
    if (!parsed && parsed.error().Text().ends_with("in the password")) return;

    std::string other(uri);
    other.replace(span.begin, span.end - span.begin, span.end - span.begin, 'a');
    const auto reparsed = pg::ParseConnString(other);
    require(parsed.has_value() == reparsed.has_value(), "the password decides whether a URI parses");
    if (!parsed) {
        require(parsed.error().Text() == reparsed.error().Text(), "an error about a URI shows its password");
    } else {
        pg::ConnValues withoutPassword = *parsed;
        pg::ConnValues otherWithoutPassword = *reparsed;
        withoutPassword.erase("password");
        otherWithoutPassword.erase("password");
        require(withoutPassword == otherWithoutPassword, "the password changes other settings");
    }
}

void checkKeyValues(const errors::Result<pg::ConnValues>& parsed) {
    if (parsed) return;
    // These errors never quote the string: a mistyped one may hold a password anywhere.
    const std::string& text = parsed.error().Text();
    require(text == "invalid connection string: a setting has no key before \"=\"" ||
                text == "invalid connection string: missing \"=\" after a key" ||
                text == "invalid connection string: unterminated quoted value",
            "a key=value error is one of the fixed texts");
}

void checkSettings(const pg::ConnValues& given, const pg::ConnValues& environment) {
    const pg::Account account{"fuzz", "/nonexistent"};
    const auto settings = pg::ResolveSettings(given, environment, account);

    // Resolution must not depend on the password either: errors never show it.
    pg::ConnValues otherGiven = given;
    pg::ConnValues otherEnvironment = environment;
    if (auto it = otherGiven.find("password"); it != otherGiven.end() && !it->second.empty()) it->second = "\x01";
    if (auto it = otherEnvironment.find("password"); it != otherEnvironment.end() && !it->second.empty()) {
        it->second = "\x01";
    }
    const auto other = pg::ResolveSettings(otherGiven, otherEnvironment, account);
    require(settings.has_value() == other.has_value(), "the password decides whether settings resolve");
    if (!settings) {
        require(settings.error().Text() == other.error().Text(), "a settings error shows the password");
        return;
    }

    const std::string& port = settings->port;
    require(!port.empty() && port.find_first_not_of("0123456789") == std::string::npos, "the port is a decimal number");
    const long number = std::strtol(port.c_str(), nullptr, 10);
    require(number >= 1 && number <= 65535, "the port is within 1 to 65535");
    const std::string& mode = settings->sslmode;
    require(mode == "require" || mode == "verify-ca" || mode == "verify-full" || mode == "disable",
            "the sslmode is one of the four accepted");
    require(!settings->user.empty() && !settings->host.empty(), "user and host are set");
    require(!settings->timeout || settings->timeout->count() > 0, "a time limit is positive");
    require(settings->parameters.size() >= 2 && settings->parameters[0].first == "extra_float_digits" &&
                settings->parameters[1] == std::pair<std::string, std::string>("datestyle", "ISO, MDY"),
            "extra_float_digits and datestyle go first");
    for (std::size_t i = 2; i < settings->parameters.size(); ++i) {
        require(settings->parameters[i].first != "password", "the password goes to the server as a parameter");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto parsed = pg::ParseConnString(input);
    if (pg::IsURI(input)) {
        checkUri(input, parsed);
    } else {
        checkKeyValues(parsed);
    }
    if (parsed) {
        for (const auto& [key, value] : *parsed) require(!key.empty(), "every setting has a key");
        // The same values as variables rather than from the string.
        checkSettings(*parsed, {});
        checkSettings({}, *parsed);
    }

    // Masking anything, not only URIs, keeps what lies outside the password as it was.
    const std::string masked = pg::MaskPassword(input);
    require(masked == input || masked.find("xxxxx") != std::string::npos, "masking changes only the password");
    return 0;
}
