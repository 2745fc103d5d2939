/*
 * Points descriptor 2 at a non-blocking pipe and puts the saved one back at the end. Reading and
 * restoring both flush first, so that lines still on their way reach the pipe.
 */
#include "support/StderrCapture.h"

#include "console/ConsoleWriter.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    int ends[2];
    // On failure both descriptors stay -1: stderr is left as it was and lines() returns nothing.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    std::fflush(stderr);
    savedStderr = ::dup(2);
    ::dup2(ends[1], 2);
    ::close(ends[1]);
    readEnd = ends[0];
}

namespace
{
/** The program's lines to stderr go out on a thread of their own: what was said is waited for. */
void flushStderr()
{
    std::fflush(stderr);
    ConsoleWriter::standardError().flush(std::chrono::steady_clock::now() +
                                         std::chrono::seconds(2));
}
} // namespace

StderrCapture::~StderrCapture()
{
    flushStderr();
    if (savedStderr >= 0)
    {
        ::dup2(savedStderr, 2);
        ::close(savedStderr);
    }
    if (readEnd >= 0)
        ::close(readEnd);
}

juce::StringArray StderrCapture::lines()
{
    flushStderr();
    char buffer[4096];
    ssize_t got = 0;

    // The write end stays open as descriptor 2, so there is no end of file; an empty pipe ends the
    // loop with -1 because it is non-blocking.
    while (readEnd >= 0 && (got = ::read(readEnd, buffer, sizeof(buffer))) > 0)
        received.append(buffer, (size_t) got);

    juce::StringArray result;
    result.addLines(received.toString());
    result.removeEmptyStrings();
    return result;
}
