// Bucket-name rules.
#include "s3/bucket_name.hpp"

#include <algorithm>

#include "s3/text.hpp"

namespace s3 {

namespace {

// One text serves both the forbidden-sequence check and the character check.
constexpr std::string_view kInvalidCharacters = "Bucket name contains invalid characters";

// Four groups of digits joined by dots.
bool looksLikeIPAddress(std::string_view name) {
    int groups = 0;
    while (true) {
        const auto dot = name.find('.');
        const std::string_view group = name.substr(0, dot);
        if (group.empty() || !std::ranges::all_of(group, text::IsDigit)) return false;
        ++groups;
        if (dot == std::string_view::npos) break;
        name.remove_prefix(dot + 1);
    }
    return groups == 4;
}

bool isAlnum(char c, BucketNameRule rule) {
    // Capitals pass only under kLookup, so "MyBucket" can be looked up but not created.
    return text::IsLower(c) || text::IsDigit(c) || (rule == BucketNameRule::kLookup && text::IsUpper(c));
}

bool isInner(char c, BucketNameRule rule) {
    if (isAlnum(c, rule) || c == '.' || c == '-') return true;
    return rule == BucketNameRule::kLookup && (c == '_' || c == ':');
}

errors::Result<void> fail(std::string text) {
    return errors::Fail(std::move(text), "InvalidBucketName");
}

}  // namespace

errors::Result<void> CheckBucketName(std::string_view name, BucketNameRule rule) {
    // The emptiness test is on the trimmed name, so "   " gets this message. The length limits
    // that follow count the untrimmed bytes.
    if (text::Trim(name).empty()) return fail("Bucket name cannot be empty");
    if (name.size() < 3) return fail("Bucket name cannot be shorter than 3 characters");
    if (name.size() > 63) return fail("Bucket name cannot be longer than 63 characters");
    if (looksLikeIPAddress(name)) return fail("Bucket name cannot be an ip address");
    if (name.find("..") != std::string_view::npos || name.find(".-") != std::string_view::npos ||
        name.find("-.") != std::string_view::npos) {
        return fail(std::string(kInvalidCharacters));
    }
    // The first and last bytes must be letters or digits, so "-abc" and "abc." fail here with the
    // character message.
    const bool ends = isAlnum(name.front(), rule) && isAlnum(name.back(), rule);
    const bool inner = std::ranges::all_of(name, [rule](char c) { return isInner(c, rule); });
    if (!ends || !inner) return fail(std::string(kInvalidCharacters));
    return {};
}

}  // namespace s3
