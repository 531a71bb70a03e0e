// The settings of one connection: the string first, then the PG* variables, then defaults,
// checked before anything is sent.
#include "pg/settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pg {

namespace {

constexpr std::string_view kDateStyle = "ISO, MDY";
constexpr std::string_view kExtraFloatDigits = "2";

// The settings this layer reads itself; every other key goes to the server as a parameter.
constexpr std::string_view kKnownKeys[] = {
    "host",
    "port",
    "user",
    "password",
    "dbname",
    "sslmode",
    "sslcert",
    "sslkey",
    "sslrootcert",
    "sslsni",
    "connect_timeout",
    "client_encoding",
    "datestyle",
    "extra_float_digits",
    "options",
    "application_name",
};

constexpr std::string_view kSSLModes[] = {"require", "verify-ca", "verify-full", "disable"};

// Far beyond any useful wait, and small enough that adding it to the clock cannot overflow.
constexpr std::int64_t kLongestTimeoutSeconds = 1'000'000'000;

bool isKnown(std::string_view key) {
    for (const std::string_view known : kKnownKeys) {
        if (key == known) return true;
    }
    return false;
}

// Lower-cased, with everything but letters and digits dropped: "UTF-8" and "utf8" alike.
std::string encodingName(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) out += static_cast<char>(std::tolower(u));
    }
    return out;
}

// A whole number of seconds, optionally signed; nothing else.
std::optional<std::int64_t> wholeSeconds(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // One sign at most: from_chars would take a second '-' itself.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

bool validPort(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

}  // namespace

Account CurrentAccount() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    return {found->pw_name != nullptr ? found->pw_name : "", found->pw_dir != nullptr ? found->pw_dir : ""};
}

errors::Result<Settings> ResolveSettings(const ConnValues& given, const ConnValues& environment,
                                         const Account& account) {
    const auto lookup = [&](std::string_view key) -> std::optional<std::string> {
        if (const auto it = given.find(key); it != given.end() && !it->second.empty()) return it->second;
        if (const auto it = environment.find(key); it != environment.end() && !it->second.empty()) return it->second;
        return std::nullopt;
    };
    const auto valueOr = [&](std::string_view key, std::string_view fallback) {
        return lookup(key).value_or(std::string(fallback));
    };

    Settings s;
    s.host = valueOr("host", "localhost");
    s.port = valueOr("port", "5432");
    s.user = valueOr("user", account.name);
    s.password = valueOr("password", "");
    s.dbname = valueOr("dbname", "");
    s.sslmode = valueOr("sslmode", "require");
    s.sslcert = valueOr("sslcert", "");
    s.sslkey = valueOr("sslkey", "");
    s.sslrootcert = valueOr("sslrootcert", "");
    s.sslsni = valueOr("sslsni", "1") != "0";
    s.applicationName = valueOr("application_name", "");
    s.options = valueOr("options", "");

    if (const auto encoding = lookup("client_encoding")) {
        const std::string name = encodingName(*encoding);
        if (name != "utf8" && name != "unicode") return errors::Fail("client_encoding must be absent or 'UTF8'");
    }
    if (const auto dateStyle = lookup("datestyle"); dateStyle && *dateStyle != kDateStyle) {
        return errors::Fail("setting datestyle must be absent or " + std::string(kDateStyle) + "; got " + *dateStyle);
    }
    bool acceptedMode = false;
    for (const std::string_view mode : kSSLModes) acceptedMode = acceptedMode || s.sslmode == mode;
    if (!acceptedMode) {
        return errors::Fail("unsupported sslmode \"" + s.sslmode +
                            "\"; accepted values are \"require\" (the default), \"verify-ca\", \"verify-full\" and "
                            "\"disable\"");
    }
    if (const auto timeout = lookup("connect_timeout")) {
        const auto seconds = wholeSeconds(*timeout);
        if (!seconds) return errors::Fail("invalid value for parameter connect_timeout: " + *timeout);
        if (*seconds > 0) s.timeout = std::chrono::seconds(std::min(*seconds, kLongestTimeoutSeconds));
    } else {
        s.timeout = kDefaultCheckTimeout;
    }
    if (!validPort(s.port)) return errors::Fail("invalid port number: \"" + s.port + "\"");
    if (s.user.empty())
        return errors::Fail("cannot determine the user name: no user is set and the account has no name");

    s.parameters.emplace_back("extra_float_digits", valueOr("extra_float_digits", kExtraFloatDigits));
    s.parameters.emplace_back("datestyle", kDateStyle);
    ConnValues others;
    for (const ConnValues* source : {&given, &environment}) {
        for (const auto& [key, value] : *source) {
            if (!isKnown(key) && !value.empty()) others.try_emplace(key, value);
        }
    }
    for (auto& [key, value] : others) s.parameters.emplace_back(key, std::move(value));
    return s;
}

}  // namespace pg
