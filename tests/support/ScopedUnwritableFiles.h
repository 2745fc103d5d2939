#pragma once

#include <sys/resource.h>

/** Makes writing any regular file fail, for every user root included, while it lives.
    Root ignores permission bits, and root in a container may usually neither mount read-only
    nor set the immutable flag, but everyone is bound by the file-size limit: at zero, every
    write of a byte fails with EFBIG ("File too large") while reading still works. Hold it only
    around the step under test, so that a stray later write would show. */
class ScopedUnwritableFiles
{
public:
    ScopedUnwritableFiles();
    ~ScopedUnwritableFiles();

    ScopedUnwritableFiles(const ScopedUnwritableFiles&) = delete;
    ScopedUnwritableFiles& operator=(const ScopedUnwritableFiles&) = delete;

    /** False when the limit could not be set: the test must not go on. */
    bool ok = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
