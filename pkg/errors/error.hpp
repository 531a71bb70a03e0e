// Errors as values: a text with an optional machine-readable code and the cause it wraps.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace errors {

// An error prints as one text ("context: cause"), yet keeps the cause attached so that
// a caller can still ask what went wrong underneath (Is, Cause).
class Error {
public:
    // A new error. `code` names its kind for callers that branch on it ("NoSuchBucket",
    // "ECONNREFUSED", ...); it is not part of the text.
    static Error New(std::string text, std::string code = {});

    // This error with `context` put before its text; the original stays reachable as Cause().
    [[nodiscard]] Error Wrap(std::string_view context) const;

    [[nodiscard]] const std::string& Text() const { return text_; }
    [[nodiscard]] const std::string& Code() const { return code_; }
    [[nodiscard]] const Error* Cause() const { return cause_.get(); }

    // True when this error or any error in its chain of causes carries `code`.
    [[nodiscard]] bool Is(std::string_view code) const;

    // The innermost error of the chain (this one when nothing is wrapped).
    [[nodiscard]] const Error& Root() const;

private:
    std::string text_;
    std::string code_;
    std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function whose result is Result<T>.
inline std::unexpected<Error> Fail(std::string text, std::string code = {}) {
    return std::unexpected(Error::New(std::move(text), std::move(code)));
}

}  // namespace errors
