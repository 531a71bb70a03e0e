// Small text helpers shared by the S3 client's files.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace s3::text {

// Joins texts without the temporaries of a chain of operator+.
template <typename... Parts>
[[nodiscard]] std::string Concat(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

inline constexpr std::string_view kBlanks = " \t\n\v\f\r";

// An empty or all-blank input gives an empty view. The result views into `s`, so `s` must outlive
// it; for example, "  eu \n" gives "eu".
[[nodiscard]] inline std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

[[nodiscard]] inline char LowerChar(char c) {
    // This covers ASCII only and does not depend on the locale. Every other byte is returned
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ToLower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), LowerChar);
    return out;
}

[[nodiscard]] inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Comparing two whole ranges, inputs of different lengths are never equal.
    return std::ranges::equal(a, b, [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

// These plain range tests, unlike <cctype>, depend on no locale and take a negative char without
// trouble.
[[nodiscard]] inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
[[nodiscard]] inline bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
[[nodiscard]] inline bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace s3::text
