#pragma once

#include "console/ConsoleWriter.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>

#include <unistd.h>

/** A console writer on a temporary file, as --trace has on standard output. */
class TraceFile
{
public:
    /** Every line written so far, once the writer has written what it was given. */
    juce::StringArray lines()
    {
        writer.flush(std::chrono::steady_clock::now() + std::chrono::seconds(2));
        juce::MemoryOutputStream text;
        char buffer[4096];
        for (off_t at = 0;;)
        {
            const auto n = ::pread(fileno(stream), buffer, sizeof buffer, at);
            if (n <= 0)
                break;
            text.write(buffer, (size_t) n);
            at += n;
        }
        return juce::StringArray::fromLines(text.toUTF8().trimEnd());
    }

    bool has(const juce::String& text) { return lines().joinIntoString("\n").contains(text); }

private:
    std::FILE* const stream = std::tmpfile();

public:
    ConsoleWriter writer{ fileno(stream) };
};
