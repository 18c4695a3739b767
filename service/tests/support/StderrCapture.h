#pragma once

#include <string>

namespace corvane::test {

// Everything the process writes to standard error while it lives (any thread), for tests that
// read the service's log.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture (once) and gives what was written.
    std::string finish();

private:
    bool m_capturing = true;
    std::string m_text;
};

} // namespace corvane::test
