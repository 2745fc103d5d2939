#pragma once

#include "console/ConsoleWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

/** GoogleTest's capture of standard output around the program's own writer for it, which
    writes on a thread of its own (ConsoleWriter): what it was given before the capture began
    is written first, and what it was given up to the end is in what the capture returns. */
inline void waitForStdoutWriter()
{
    ConsoleWriter::standardOutput().flush(std::chrono::steady_clock::now() +
                                          std::chrono::seconds(2));
}

inline void captureStdout()
{
    waitForStdoutWriter();
    testing::internal::CaptureStdout();
}

inline std::string capturedStdout()
{
    waitForStdoutWriter();
    return testing::internal::GetCapturedStdout();
}
