// Captures what this process writes to file descriptor 2 (the log) while the object lives.
#pragma once

#include <string>

#include "support/process.hpp"

namespace s3test {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    [[nodiscard]] std::string Text() const;

private:
    testsupport::TempDir dir_;
    int saved_ = -1;
};

}  // namespace s3test
