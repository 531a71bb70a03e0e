// Turning libpq's text about a failed connection into one short line.
#include "pg/errortext.hpp"

#include <vector>

namespace pg {

namespace {

constexpr std::string_view kAttempt = "connection to server ";
constexpr std::string_view kFailed = " failed: ";
constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// "FATAL:  text" -> "text": a severity is one word followed by a colon and two blanks,
// which libpq's own messages never start with.
std::string_view withoutSeverity(std::string_view line) {
    const std::size_t mark = line.find(":  ");
    if (mark == std::string_view::npos || mark == 0) return line;
    if (line.substr(0, mark).find_first_of(" \t:") != std::string_view::npos) return line;
    return line.substr(mark + 3);
}

}  // namespace

std::string ConnectionErrorText(std::string_view message) {
    std::vector<std::string_view> lines;
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        lines.push_back(message.substr(0, end));
        message = end == std::string_view::npos ? std::string_view{} : message.substr(end + 1);
    }

    // Each address tried adds "connection to server ... failed: <why>"; the last one counts.
    std::string_view chosen;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->starts_with(kAttempt)) continue;
        const std::size_t failed = it->find(kFailed);
        if (failed != std::string_view::npos) chosen = it->substr(failed + kFailed.size());
        break;
    }
    if (trim(chosen).empty()) {
        for (const std::string_view line : lines) {
            if (!trim(line).empty()) {
                chosen = line;
                break;
            }
        }
    }
    const std::string_view text = trim(withoutSeverity(trim(chosen)));
    return text.empty() ? std::string("could not connect to server") : std::string(text);
}

}  // namespace pg
