// A test's own PG* environment: every PG* variable cleared, the given ones set, all restored
// when the object goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace pgtest {

// Saves each "PG"-prefixed entry that holds an '=', removes those variables and sets the given
// pairs. The destructor removes the given names and restores the saved values. Copies are deleted
// so restoration runs once.
class ScopedPgEnvironment {
public:
    ScopedPgEnvironment(std::initializer_list<std::pair<const std::string, std::string>> set = {}) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::size_t eq = entry.find('=');
            // The split is at the first '=', so "PGOPTIONS=-c geqo=off" saves the value "-c
            // geqo=off".
            if (entry.starts_with("PG") && eq != std::string::npos) saved_[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // Removal waits until the walk over environ has ended.
        for (const auto& [name, value] : saved_) ::unsetenv(name.c_str());
        for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
        set_ = std::map<std::string, std::string>(set);
    }
    ~ScopedPgEnvironment() {
        // Given names go first, so a name that was both saved and set ends with its saved value.
        for (const auto& [name, value] : set_) ::unsetenv(name.c_str());
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ScopedPgEnvironment(const ScopedPgEnvironment&) = delete;
    ScopedPgEnvironment& operator=(const ScopedPgEnvironment&) = delete;

private:
    std::map<std::string, std::string> saved_;
    std::map<std::string, std::string> set_;
};

}  // namespace pgtest
