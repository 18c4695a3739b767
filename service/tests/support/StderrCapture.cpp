/*
 * Wraps GoogleTest's capture of standard error, begun on construction and ended by finish() or the
 * destructor, whichever comes first.
 */
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

namespace corvane::test {

StderrCapture::StderrCapture()
{
    testing::internal::CaptureStderr();
}

StderrCapture::~StderrCapture()
{
    finish();
}

std::string StderrCapture::finish()
{
    // GoogleTest hands over a capture once, so later calls return the kept text.
    if (m_capturing) {
        m_text = testing::internal::GetCapturedStderr();
        m_capturing = false;
    }
    return m_text;
}

} // namespace corvane::test
