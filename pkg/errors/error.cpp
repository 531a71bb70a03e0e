// Errors as values: construction, wrapping and the walk along the chain of causes.
#include "errors/error.hpp"

namespace errors {

Error Error::New(std::string text, std::string code) {
    Error e;
    e.text_ = std::move(text);
    e.code_ = std::move(code);
    return e;
}

Error Error::Wrap(std::string_view context) const {
    Error e;
    e.text_.reserve(context.size() + text_.size());
    // The context goes straight before the text with no separator added, and the new error's code
    // stays empty, so Is finds the old code only through the cause.
    e.text_.append(context).append(text_);
    e.cause_ = std::make_shared<const Error>(*this);
    return e;
}

bool Error::Is(std::string_view code) const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
        // An empty code never matches, so Is("") is false on any chain.
        if (!e->code_.empty() && e->code_ == code) {
            return true;
        }
    }
    return false;
}

const Error& Error::Root() const {
    const Error* e = this;
    while (e->Cause() != nullptr) {
        e = e->Cause();
    }
    return *e;
}

}  // namespace errors
