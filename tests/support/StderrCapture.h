#pragma once

#include <juce_core/juce_core.h>

/** Catches everything the process writes to stderr (file descriptor 2) while it lives, through
    a pipe, so that writing works even where files cannot be written (ScopedUnwritableFiles).
    Holds up to the pipe's capacity (64 KiB) between two calls of lines(). */
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /** Every non-empty line written so far. */
    juce::StringArray lines();

private:
    int savedStderr = -1;
    int readEnd = -1;
    juce::MemoryBlock received;
};
